/*
 * Plays the controller's side of the information, soft switch, clock and log queries by loading
 * images and command handlers into a FakeController. The configuration setters edit the stored
 * images, and the controller answers reads from them, so a change shows in the next reply. Clock
 * and log commands run handlers that compute replies from members guarded by m_mutex, which test
 * code can change while the controller's thread is pumping. Records are built in host order and
 * word-swapped for the wire, except log names, which go in after the swap.
 */
#include "fakecontroller/fakequeries.h"

#include <cstring>
#include <ctime>

namespace {

enum : uint32_t {
    SystemInfo = 83,
    DisplayConfig = 66,
    GetClock = 75,
    SetClock = 76,
    ReadSwitch = 210,
    WriteSwitch = 211,
    LogStatus = 37,
    LogInfo = 38,
    LogDelete = 39,
    LogDeleteAll = 40,
    LogPiece = 41,
    LogStart = 204,
    LogStop = 205,
};

constexpr int kSystemInfoSize = 2348;
constexpr int kDisplayConfigSize = 8752;
constexpr int kNameSize = 24;
constexpr uint32_t kUnknownCommand = FakeController::UnknownCommand;
constexpr uint32_t kOutOfRange = FakeController::OutOfRange;

// Writes in host order, so the record must pass through swapped() before it is sent. Nothing
// checks the offset: offset + 4 must lie within the record.
void putWord(QByteArray &record, int offset, uint32_t value)
{
    std::memcpy(record.data() + offset, &value, 4);
}

// Request data stays in wire order, so its words are put together from big-endian bytes whatever
// the host's order.
uint32_t getBE(const QByteArray &data, int offset)
{
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData() + offset);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Cuts or zero-pads the text to exactly `size` bytes, so replace() keeps the record's length and
// later fields stay in place. A text that fills the field has no terminating zero.
void putText(QByteArray &record, int offset, int size, const QByteArray &text)
{
    record.replace(offset, size, text.left(size).leftJustified(size, '\0'));
}

QByteArray paddedName(const QByteArray &name)
{
    return name.left(kNameSize).leftJustified(kNameSize, '\0');
}

FakeController::Reply wordReply(uint32_t value)
{
    QByteArray host(4, '\0');
    putWord(host, 0, value);
    return FakeController::Reply::ok(FakeController::swapped(host));
}

} // namespace

FakeQueries::FakeQueries(FakeController &ecu) : m_ecu(ecu)
{
    // The images must exist before the setters below run, because those edit a stored image in
    // place. The 120 bytes hold ten switch records of 12 bytes.
    m_ecu.setImage(DisplayConfig, QByteArray(kDisplayConfigSize, '\0'));
    m_ecu.setImage(ReadSwitch, QByteArray(120, '\0'));
    setSystemInfo(1, 0x06000000, 1);
    for (int channel = 1; channel <= 10; ++channel)
        setSoftSwitch(channel, 0xFFFFFFFFu, 0.0f);
    install();
    // The record comes whole whatever length the request names: the display
    // asks for it with its length and also with none. The handler holds only
    // the controller, so it outlives this object.
    FakeController &controller = m_ecu;
    m_ecu.setHandler(SystemInfo, [&controller](const Request &) {
        return Reply::ok(controller.image(SystemInfo));
    });
}

// The handlers from install() capture this object, and the controller may live longer, so each is
// replaced by one that captures nothing. The images and the SystemInfo handler stay and keep
// answering.
FakeQueries::~FakeQueries()
{
    for (uint32_t command : {GetClock, SetClock, WriteSwitch, LogStatus, LogInfo, LogDelete,
                             LogDeleteAll, LogPiece, LogStart, LogStop})
        m_ecu.setHandler(command, [](const Request &) { return Reply::error(kUnknownCommand); });
}

void FakeQueries::install()
{
    m_ecu.setHandler(GetClock, [this](const Request &) { return clock(); });
    m_ecu.setHandler(SetClock, [this](const Request &r) { return setClock(r); });
    m_ecu.setHandler(WriteSwitch, [this](const Request &r) { return writeSoftSwitch(r); });
    m_ecu.setHandler(LogStatus, [this](const Request &) { return logStatus(); });
    m_ecu.setHandler(LogInfo, [this](const Request &r) { return logFileInfo(r); });
    m_ecu.setHandler(LogDelete, [this](const Request &r) { return logDelete(r); });
    m_ecu.setHandler(LogDeleteAll, [this](const Request &) {
        setLogs({});
        return Reply::ok();
    });
    m_ecu.setHandler(LogPiece, [this](const Request &r) { return logPiece(r); });
    m_ecu.setHandler(LogStart, [this](const Request &) {
        setLogging(true);
        return Reply::ok();
    });
    m_ecu.setHandler(LogStop, [this](const Request &) {
        setLogging(false);
        return Reply::ok();
    });
}

// Edits the image of a command in the display's order.
template <typename Edit> void FakeQueries::editImage(uint32_t command, Edit edit)
{
    // The image is stored as wire bytes, so it is swapped to host order for the edit and back
    // again afterwards. The offsets used by `edit` must fit the image already set.
    QByteArray host = FakeController::swapped(m_ecu.image(command));
    edit(host);
    m_ecu.setImage(command, FakeController::swapped(host));
}

// Builds a new zeroed record, so words set earlier with setSystemInfoWord() are lost; call this
// one first.
void FakeQueries::setSystemInfo(uint32_t serial, uint32_t firmware, int32_t type, uint32_t datecode)
{
    QByteArray info(kSystemInfoSize, '\0');
    putWord(info, 0, serial);
    putWord(info, 4, datecode);
    putWord(info, 8, firmware);
    putWord(info, 24, uint32_t(type));
    m_ecu.setImage(SystemInfo, FakeController::swapped(info));
}

void FakeQueries::setSystemInfoWord(int offset, uint32_t value)
{
    editImage(SystemInfo, [&](QByteArray &info) { putWord(info, offset, value); });
}

void FakeQueries::setInput(int number, const QByteArray &name, bool inUse)
{
    editImage(DisplayConfig, [&](QByteArray &config) {
        // Numbers start at 1: input 1 is at byte 1680, input 2 at 1736. Input 80 ends at 6160,
        // where the outputs begin, so a higher number would overwrite them.
        const int record = 1680 + 56 * (number - 1);
        putText(config, record, kNameSize, name);
        putWord(config, record + 24, inUse ? 1 : 0);
        // Set even when inUse is false. It is word 4 of the image, so setGroupFlag(4, 0) clears it
        // again.
        putWord(config, 16, 1);
    });
}

void FakeQueries::setInputUnits(int number, const QByteArray &units)
{
    editImage(DisplayConfig, [&](QByteArray &config) {
        putText(config, 1680 + 56 * (number - 1) + 40, 16, units);
    });
}

void FakeQueries::setOutput(int number, const QByteArray &name)
{
    editImage(DisplayConfig, [&](QByteArray &config) {
        const int record = 6160 + 72 * (number - 1);
        putText(config, record, kNameSize, name);
        putWord(config, record + 24, 1);
    });
}

// `word` counts 32-bit words, not bytes: word 4 is byte offset 16.
void FakeQueries::setGroupFlag(int word, uint32_t value)
{
    editImage(DisplayConfig, [&](QByteArray &config) { putWord(config, 4 * word, value); });
}

void FakeQueries::setSoftSwitchName(int channel, const QByteArray &name)
{
    // Channel 10 starts at 8716 and ends at 8752, exactly the end of the image, so channels run
    // from 1 to 10.
    editImage(DisplayConfig,
              [&](QByteArray &config) { putText(config, 8392 + 36 * (channel - 1), 36, name); });
}

void FakeQueries::setSoftSwitch(int channel, uint32_t identifier, float value)
{
    editImage(ReadSwitch, [&](QByteArray &records) {
        uint32_t bits;
        // The float is stored as its bit pattern, so it is swapped like any other word.
        std::memcpy(&bits, &value, 4);
        putWord(records, 12 * (channel - 1), identifier);
        putWord(records, 12 * (channel - 1) + 8, bits);
    });
}

// Reads the same image that writeSoftSwitch() changes, so a value written by the display shows up
// here.
float FakeQueries::softSwitchValue(int channel) const
{
    const QByteArray records = FakeController::swapped(m_ecu.image(ReadSwitch));
    float value;
    std::memcpy(&value, records.constData() + 12 * (channel - 1) + 8, 4);
    return value;
}

FakeController::Reply FakeQueries::writeSoftSwitch(const Request &r)
{
    // Added in 64 bits, since an offset near the 32-bit limit would wrap round and pass the range
    // check. The last offset accepted is 116.
    const uint64_t end = uint64_t(r.header.offset) + uint64_t(r.data.size());
    QByteArray records = m_ecu.image(ReadSwitch);
    if (r.data.size() != 4 || end > uint64_t(records.size()))
        return Reply::error(kOutOfRange);
    // Request data and image are both wire bytes, so no swap is needed. The value of channel 3 is
    // at offset 12 * 2 + 8 = 32.
    records.replace(int(r.header.offset), 4, r.data);
    m_ecu.setImage(ReadSwitch, records);
    return Reply::ok();
}

void FakeQueries::setClockSkew(int64_t seconds)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_clockSkew = seconds;
}

uint32_t FakeQueries::lastClockSet() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastClockSet;
}

FakeController::Reply FakeQueries::clock() const
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::lock_guard<std::mutex> guard(m_mutex);
    // The reply is local time as a count of seconds, plus the skew. It is worked out for each
    // request, so a clock that was set keeps running.
    return wordReply(uint32_t(now + local.tm_gmtoff + m_clockSkew));
}

FakeController::Reply FakeQueries::setClock(const Request &r)
{
    if (r.data.size() != 4)
        return Reply::error(kOutOfRange);
    const uint32_t value = getBE(r.data, 0);
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::function<void(uint32_t)> listener;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lastClockSet = value;
        // Keeps the difference from local time rather than the value: setting a clock 1000 seconds
        // ahead stores 1000, and clock() adds it from then on.
        m_clockSkew = int64_t(value) - (now + local.tm_gmtoff);
        listener = m_clockListener;
    }
    // Called on a copy after m_mutex is released, so the listener may call lastClockSet() or
    // setClockSkew() without deadlock.
    if (listener)
        listener(value);
    return Reply::ok();
}

void FakeQueries::setClockListener(std::function<void(uint32_t)> listener)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_clockListener = std::move(listener);
}

// Order matters: logFileInfo() looks files up by index, and the last one counts as being written
// while logging is on.
void FakeQueries::setLogs(const std::vector<LogFile> &files)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_logs = files;
}

// Makes logStatus() report this count instead of the real one; 0 returns to the real count.
void FakeQueries::setClaimedLogCount(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_claimedLogs = count;
}

std::vector<FakeQueries::LogFile> FakeQueries::logs() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_logs;
}

void FakeQueries::setLogging(bool on)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_logging = on;
}

bool FakeQueries::logging() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_logging;
}

void FakeQueries::setLogRate(uint32_t framesPerSecond)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_rate = framesPerSecond;
}

// blockSize must not be 0, because logStatus() divides by it.
void FakeQueries::setLogMemory(uint32_t blocks, uint32_t blockSize)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_blocks = blocks;
    m_blockSize = blockSize;
}

void FakeQueries::failPieces(int count, uint32_t error)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failPieces = count;
    m_pieceError = error;
}

FakeController::Reply FakeQueries::logStatus() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    uint32_t used = 0;
    // Each file takes whole blocks, rounded up: with 512-byte blocks, 1025 bytes take 3, and an
    // empty file takes none.
    for (const LogFile &f : m_logs)
        used += (uint32_t(f.contents.size()) + m_blockSize - 1) / m_blockSize;
    QByteArray host(88, '\0');
    putWord(host, 0, m_claimedLogs ? m_claimedLogs : uint32_t(m_logs.size()));
    putWord(host, 4, used);
    // Stops at 0, since the unsigned difference would wrap to a huge number when the files need
    // more than m_blocks.
    putWord(host, 8, m_blocks > used ? m_blocks - used : 0);
    putWord(host, 12, m_blockSize);
    putWord(host, 16, m_logging ? 1 : 0);
    putWord(host, 44, m_rate);
    QByteArray wire = FakeController::swapped(host);
    // Names travel in plain byte order, so this one is written after the swap. It fills bytes 20
    // to 43, just before the rate word.
    if (m_logging && !m_logs.empty())
        wire.replace(20, kNameSize, paddedName(m_logs.back().name));
    return Reply::ok(wire);
}

FakeController::Reply FakeQueries::logFileInfo(const Request &r) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The offset word is used here as an index into the log list, starting at 0, not as a byte
    // offset.
    if (r.header.offset >= m_logs.size())
        return Reply::error(kOutOfRange);
    const LogFile &f = m_logs[r.header.offset];
    QByteArray host(28, '\0');
    putWord(host, 24, uint32_t(f.contents.size()));
    QByteArray wire = FakeController::swapped(host);
    wire.replace(0, kNameSize, paddedName(f.name));
    return Reply::ok(wire);
}

// The caller must hold m_mutex; locking it again here would deadlock. Names are compared as 24
// padded bytes, so longer names that start alike match the first such file.
int FakeQueries::findLog(const QByteArray &wireName) const
{
    for (size_t i = 0; i < m_logs.size(); ++i)
        if (paddedName(m_logs[i].name) == wireName)
            return int(i);
    return -1;
}

FakeController::Reply FakeQueries::logDelete(const Request &r)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const int i = r.data.size() == kNameSize ? findLog(r.data) : -1;
    if (i < 0)
        return Reply::error(kOutOfRange);
    // Later files move down one place, so their logFileInfo() indices change.
    m_logs.erase(m_logs.begin() + i);
    return Reply::ok();
}

FakeController::Reply FakeQueries::logPiece(const Request &r)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Comes before the other checks, so even a malformed request uses up one of the failures set
    // by failPieces().
    if (m_failPieces > 0) {
        --m_failPieces;
        return Reply::error(m_pieceError);
    }
    // The request is a 24-byte name, then the position and the length as big-endian words.
    if (r.data.size() != 32)
        return Reply::error(kOutOfRange);
    const int i = findLog(r.data.left(kNameSize));
    if (i < 0)
        return Reply::error(kOutOfRange);
    if (m_logging && i == int(m_logs.size()) - 1)
        return Reply::error(ActiveLogError);
    const uint32_t position = getBE(r.data, 24);
    const uint32_t length = getBE(r.data, 28);
    const QByteArray &contents = m_logs[size_t(i)].contents;
    // The sum is made in 64 bits so it cannot wrap. A piece may end exactly at the file's end, but
    // one reaching past it is refused, not shortened.
    if (uint64_t(position) + length > uint64_t(contents.size()))
        return Reply::error(kOutOfRange);
    // The display reverses every word it receives, so the contents are swapped here to reach it in
    // file order.
    return Reply::ok(FakeController::swapped(contents.mid(int(position), int(length))));
}
