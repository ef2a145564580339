/*
 * Serves the display's configuration blocks from images held in memory. The constructor registers
 * one handler per block and operation, and all of them lead to answer(), which picks a forced
 * error, a range error or the real result and logs the exchange. log() and traffic() are worked
 * out afterwards from that log. Handlers run with the controller's own mutex held and then take
 * m_mutex, so nothing here may call into the controller while holding m_mutex.
 */
#include "fakecontroller/fakeblocks.h"

#include "link/crc32.h"
#include "tuning/mirror/icf.h"

#include <QtEndian>
#include <cstring>

namespace {

using Reply = FakeController::Reply;

// Payload bytes and frames of one block with `data` bytes, its CRC in a
// frame of its own.
void addBlock(FakeBlocks::Traffic &t, uint64_t data)
{
    // Start frame and two header frames, the data in eights rounded up, then CRC and end frame.
    // Twelve data bytes make 3 + 2 + 2 = 7 frames and 24 + 12 + 4 = 40 bytes.
    t.frames += 3 + (data + 7) / 8 + 2;
    t.bytes += 24 + data + 4;
}

const char *opName(FakeBlocks::Op op)
{
    switch (op) {
    case FakeBlocks::Read:
        return "read";
    case FakeBlocks::Write:
        return "write";
    case FakeBlocks::Crc:
        break;
    }
    return "crc";
}

// Every block the display mirrors, the hand-held record included.
std::vector<uint32_t> blockIds()
{
    std::vector<uint32_t> ids;
    // The table ends at a row with id 0; the hand-held record is added separately below.
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        ids.push_back(row->id);
    ids.push_back(ICF_HANDHELD);
    return ids;
}

} // namespace

FakeBlocks::FakeBlocks(FakeController &ecu) : m_ecu(ecu)
{
    for (uint32_t id : blockIds()) {
        m_images[id] = QByteArray(int(icf_mirror_size(id)), '\0');
        for (Op op : {Read, Write, Crc}) {
            const uint32_t command = icf_command(id, icf_op(op));
            m_commands.push_back(command);
            // The handler keeps a plain `this`, which is why the destructor has to replace every
            // one of them.
            m_ecu.setHandler(command, [this, id, op](const FakeController::Request &r) {
                return answer(id, op, r);
            });
        }
    }
}

FakeBlocks::~FakeBlocks()
{
    // setHandler() waits for the controller's mutex, under which handlers run, so an answer in
    // progress on another thread finishes before its handler is replaced.
    for (uint32_t command : m_commands)
        m_ecu.setHandler(command, [](const FakeController::Request &) {
            return Reply::error(FakeController::UnknownCommand);
        });
}

void FakeBlocks::setImage(uint32_t id, const QByteArray &image)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    QByteArray sized = image;
    sized.resize(int(icf_mirror_size(id)), '\0');
    m_images[id] = sized;
}

QByteArray FakeBlocks::image(uint32_t id) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto i = m_images.find(id);
    return i == m_images.end() ? QByteArray() : i->second;
}

void FakeBlocks::setWord(uint32_t id, uint32_t offset, uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    QByteArray &img = m_images[id];
    // Summed in 64 bits so that an offset near the 32-bit limit cannot wrap round and pass. A word
    // that does not fit entirely is ignored.
    if (uint64_t(offset) + 4 <= uint64_t(img.size()))
        qToLittleEndian(value, img.data() + offset);
}

void FakeBlocks::copyFromMirrors()
{
    // The lock is taken block by block inside setImage(), so a request may be answered between two
    // copies.
    for (uint32_t id : blockIds())
        setImage(id, QByteArray(reinterpret_cast<const char *>(getIcfPointer(int(id))),
                                int(icf_mirror_size(id))));
}

// One failure is kept per command word: a second call replaces the first, whatever its offset.
void FakeBlocks::failCommand(uint32_t command, uint32_t number, int count, int64_t offset)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (number == 0)
        m_failures.erase(command);
    else
        m_failures[command] = {number, count, offset};
}

Reply FakeBlocks::answer(uint32_t id, Op op, const FakeController::Request &request)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const uint32_t offset = request.header.offset;
    // A write is measured by the data that arrived, not by the length its header claims.
    const uint32_t length = op == Write ? uint32_t(request.data.size()) : request.header.length;
    Reply reply;
    auto failure = m_failures.find(request.header.command);
    QByteArray &img = m_images[id];
    // Forced errors come before the range check, so they also apply to requests that would be out
    // of range. A count of 0 is used up, and a negative count is never decremented and so lasts.
    if (failure != m_failures.end() && failure->second.count != 0 &&
        (failure->second.offset < 0 || failure->second.offset == int64_t(offset))) {
        reply = Reply::error(failure->second.number);
        if (failure->second.count > 0)
            --failure->second.count;
    } else if (uint64_t(offset) + length > uint64_t(img.size())) {
        reply = Reply::error(FakeController::OutOfRange);
    } else if (op == Read) {
        reply = Reply::ok(FakeController::swapped(img.mid(int(offset), int(length))));
    } else if (op == Write) {
        // Replaces as many bytes as it removes, so the image keeps its size.
        img.replace(int(offset), int(length), FakeController::swapped(request.data));
        reply = Reply::ok();
    } else {
        uint32_t reg;
        // The final 1 starts a new CRC, so `reg` needs no value beforehand.
        const uint32_t crc = CRC32_Block_EndianSwap(img.constData() + offset, length, &reg, 1);
        QByteArray word(4, '\0');
        qToBigEndian(crc, word.data());
        reply = Reply::ok(word);
    }
    Exchange x;
    x.id = id;
    x.op = op;
    x.offset = offset;
    // The header's length is logged even for a write; sentBytes holds what really came.
    x.length = request.header.length;
    x.sentBytes = uint32_t(request.data.size());
    x.replyBytes = uint32_t(reply.data.size());
    // An error reply carries its number in the length field, as Reply::error() sets it.
    x.error = reply.status == CAN_REPLY_STATUS_ERROR ? uint32_t(reply.length) : 0;
    m_log.push_back(x);
    return reply;
}

std::vector<FakeBlocks::Exchange> FakeBlocks::exchanges() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_log;
}

QStringList FakeBlocks::log() const
{
    QStringList lines;
    // exchanges() locks and returns a copy; locking here as well would deadlock, as m_mutex is not
    // recursive.
    for (const Exchange &x : exchanges()) {
        QString line = QStringLiteral("%1 %2 %3 %4")
                           .arg(QLatin1String(opName(x.op)))
                           .arg(x.id, 0, 16)
                           .arg(x.offset)
                           .arg(x.length);
        if (x.error)
            line += QStringLiteral(" err %1").arg(x.error);
        lines << line;
    }
    return lines;
}

void FakeBlocks::clearLog()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_log.clear();
}

FakeBlocks::Traffic FakeBlocks::traffic() const
{
    Traffic t;
    for (const Exchange &x : exchanges()) {
        ++t.exchanges;
        // Each exchange is two blocks. Reading 12 bytes costs 5 frames for the empty request and 7
        // for the reply, 12 frames and 28 + 40 = 68 bytes in all.
        addBlock(t, x.sentBytes);
        addBlock(t, x.replyBytes);
        if (x.op == Read)
            t.dataBytesRead += x.replyBytes;
    }
    return t;
}

// The caller keeps offset + 4 within the image, here and in the two setters below. Copying the
// bytes allows offsets that are not aligned for a float.
float imageFloat(const QByteArray &image, uint32_t offset)
{
    float f;
    std::memcpy(&f, image.constData() + offset, 4);
    return f;
}

void putImageFloat(QByteArray &image, uint32_t offset, float value)
{
    std::memcpy(image.data() + offset, &value, 4);
}

void putImageWord(QByteArray &image, uint32_t offset, uint32_t value)
{
    std::memcpy(image.data() + offset, &value, 4);
}
