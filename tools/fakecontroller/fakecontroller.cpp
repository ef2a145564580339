/*
 * Plays a controller at the far end of a socket pair and can spoil its answers on demand. pump(),
 * called directly or by the thread that start() makes, reads frames; assemble() joins them into
 * requests, and answer() gets a reply from replyFor(), cuts it into frames and sends them. Between
 * cutting and sending, the faults set by a test may alter, delay, repeat or split the frames.
 * Frames are handled under one recursive mutex, so handlers and observers can call back into the
 * controller, while calls from other threads wait until the current frame is dealt with.
 */
#include "fakecontroller/fakecontroller.h"

#include "link/byteorder.h"

#include "link/canlink.h"
#include "link/crc32.h"
#include "link/devicetable.h"
#include "link/rxqueue.h"
#include "platform/canport.h"
#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <thread>

namespace {

// The longest sendFrame() waits for room in the socket before it gives up.
constexpr int kWriteWaitMs = 1000;

// A real bus carries a frame every ~130 us while the display empties its
// receive queue every millisecond, so the queue never fills. A socket pair
// carries frames as fast as they are written; when the machine is busy the
// display's queue could overflow where on a bus it never would. The fake
// therefore holds back while the display has this many frames waiting, and
// gives up holding back when the queue is not read for a while (a test that
// reads nothing on purpose).
constexpr int kBusBacklog = 512;
constexpr int kBacklogPatienceMs = 200;

int displayQueueDepth()
{
    std::lock_guard<std::mutex> guard(lock);
    // The ring's size is added so that a wrapped fill index does not give a negative depth: in a
    // ring of 1024, fill 3 and empty 1020 give 7 waiting frames.
    return (RxQueue_FillIndex - RxQueue_EmptyIndex + RXQUEUE_SIZE) % RXQUEUE_SIZE;
}

void waitForBusRoom()
{
    int waited = 0;
    for (int depth = displayQueueDepth(); depth > kBusBacklog && waited < kBacklogPatienceMs;
         ++waited) {
        ::poll(nullptr, 0, 1);
        // Patience restarts whenever the queue shrank since the last look, so a slow reader is
        // waited for and only a stalled one runs into the limit.
        const int now = displayQueueDepth();
        if (now < depth)
            waited = 0;
        depth = now;
    }
}

// Packs two words big-endian, as the headers, channel values and clock go on the wire.
QByteArray words(uint32_t a, uint32_t b)
{
    QByteArray out(8, '\0');
    putBE32(reinterpret_cast<uint8_t *>(out.data()), a);
    putBE32(reinterpret_cast<uint8_t *>(out.data()) + 4, b);
    return out;
}

// Turns a breaker's index into a position, negative ones counting from the end: of six frames, -1
// is 5 and -2 is 4, while -7 or 6 gives -1, which the breakers take as nothing to do.
int resolve(const FakeController::Frames &frames, int index)
{
    const int i = index < 0 ? int(frames.size()) + index : index;
    return i >= 0 && i < int(frames.size()) ? i : -1;
}

// The magic fills the second half; the first half is the block's total, so it cannot help to
// recognise the frame.
bool isStartFrame(const can_frame &f)
{
    return f.can_dlc == 8 && std::memcmp(f.data + 4, CAN_BLOCK_MAGIC, 4) == 0;
}

} // namespace

FakeController::Reply FakeController::Reply::ok(const QByteArray &data)
{
    Reply r;
    r.data = data;
    return r;
}

FakeController::Reply FakeController::Reply::error(uint32_t number)
{
    Reply r;
    r.status = CAN_REPLY_STATUS_ERROR;
    // The error number travels in the header's length word; no data follows it.
    r.length = number;
    return r;
}

FakeController::Reply FakeController::Reply::none()
{
    Reply r;
    r.silent = true;
    return r;
}

// Serials are cut to 11 bits. `displayFd` is the display's own end of the pair and is needed only
// by acceptOnly().
FakeController::FakeController(int fd, int displayFd, uint32_t serial)
    : m_fd(fd), m_displayFd(displayFd), m_serial(serial & 0x7FFu)
{
}

FakeController::~FakeController()
{
    stop();
}

void FakeController::start()
{
    // The thread stays joinable until stop() joins it, so a repeated start() does nothing.
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

// Takes effect once the current pump() returns. Handlers and observers running on the thread must
// not call this, as a thread cannot join itself.
void FakeController::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void FakeController::run()
{
    while (!m_stop && m_connected)
        pump(5);
}

int FakeController::pump(int waitMs)
{
    // While stalled nothing may be read, since each frame taken would make room for the display to
    // send another.
    if (m_stalled) {
        ::poll(nullptr, 0, waitMs);
        return 0;
    }
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return 0;
    int count = 0;
    for (;;) {
        // Locked afresh for each frame, so other threads can change handlers or faults between two
        // frames. A stall set in such a gap is noticed by the check below.
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (m_stalled)
            break;
        can_frame f;
        const ssize_t n = platform::canRead(m_fd, &f);
        if (n == ssize_t(sizeof(f))) {
            handleFrame(f);
            ++count;
            continue;
        }
        // Zero means the other end was closed. An empty socket or an interrupted call merely ends
        // this round.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            m_connected = false;
        break;
    }
    return count;
}

void FakeController::handleFrame(const can_frame &f)
{
    // The observer sees each frame before filtering, fillers and malformed ones included.
    if (m_observer)
        m_observer(f);
    if (!(f.can_id & CAN_EFF_FLAG) || (f.can_id & (CAN_RTR_FLAG | CAN_ERR_FLAG)))
        return; // filler of acceptOnly(), or nothing a controller reads
    const uint32_t id = f.can_id & CAN_EFF_MASK;
    // Without the data bit a frame is an announcement or a request for one. Only the request, sent
    // to all with serial 1, gets an answer.
    if (canid_data_bit(id) == 0) {
        if (canid_target_type(id) == CANDEV_ALL && canid_target_serial(id) == 1 &&
            m_answerAnnounceRequests)
            announce();
        return;
    }
    if (canid_source_type(id) == CANDEV_DISPLAY && canid_target_type(id) != CANDEV_ALL)
        assemble(f);
}

// Takes one frame of a block: state 0 waits for the start frame, 1 and 2 for the two header
// halves, 3 gathers data and CRC, and 4 expects the empty end frame.
void FakeController::assemble(const can_frame &f)
{
    Assembly &a = m_assembly;
    const uint32_t id = f.can_id & CAN_EFF_MASK;
    // Counts the error and drops the block. If the offending frame starts a new block it is taken
    // as such at once, so a block cut short does not cost the next one. The recursion ends there,
    // because state 0 accepts a start frame.
    auto broken = [&] {
        ++m_protocolErrors;
        a = Assembly();
        if (isStartFrame(f))
            assemble(f);
    };
    switch (a.state) {
    case 0:
        if (!isStartFrame(f)) {
            ++m_protocolErrors;
            return;
        }
        a.request.total = getBE32(f.data);
        a.request.sourceSerial = canid_source_serial(id);
        a.request.targetType = canid_target_type(id);
        a.request.targetSerial = canid_target_serial(id);
        // The total includes the 24 bytes of start frame and headers: 36 announces 12 data bytes.
        // A smaller total than 24 counts as no data.
        a.expected = a.request.total < 24 ? 0 : a.request.total - 24;
        a.state = 1;
        return;
    case 1:
    case 2:
        if (f.can_dlc != 8)
            return broken();
        if (a.state == 1) {
            a.request.header.command = getBE32(f.data);
            a.request.header.tag = getBE32(f.data + 4);
        } else {
            a.request.header.offset = getBE32(f.data);
            a.request.header.length = getBE32(f.data + 4);
        }
        // The CRC begins with the first header half; the start frame is not covered.
        CRC32_Block(f.data, 8, &a.crc, a.state == 1);
        a.state = a.state == 1 ? 2 : 3;
        return;
    case 3: {
        // Bytes still missing, CRC included. Data and CRC are gathered as one stream, so the CRC
        // may share the last data frame or have its own: 12 data bytes can come as 8 + 8 or as 8 +
        // 4 + 4. A block with over a megabyte to come is refused.
        const uint64_t want = uint64_t(a.expected) + 4 - uint64_t(a.stream.size());
        if (f.can_dlc == 0 || want > (1u << 20))
            return broken();
        // Bytes beyond the expected end are dropped.
        const int n = int(std::min<uint64_t>(std::min<int>(f.can_dlc, 8), want));
        a.stream.append(reinterpret_cast<const char *>(f.data), n);
        if (uint64_t(a.stream.size()) == uint64_t(a.expected) + 4)
            a.state = 4;
        return;
    }
    default:
        if (f.can_dlc != 0)
            return broken();
        break;
    }
    Request request = a.request;
    request.data = a.stream.left(int(a.expected));
    CRC32_Block(request.data.constData(), uint32_t(request.data.size()), &a.crc, 0);
    // The register holds the CRC before its final inversion, hence the `~`. A mismatch only clears
    // crcOk: the request is still recorded and answered.
    request.crcOk =
        ~a.crc == getBE32(reinterpret_cast<const uint8_t *>(a.stream.constData()) + a.expected);
    // Reset before answering, so the next frame finds state 0 whatever the handler does.
    a = Assembly();
    m_requests.push_back(request);
    // The mutex is still held here, so a waiter on another thread wakes only after the answer
    // below has been dealt with.
    m_changed.notify_all();
    if (request.targetType == CANDEV_CONTROLLER && request.targetSerial == m_serial)
        answer(request);
}

// Queued replies win over handlers, handlers over images, and a command with none of these gets an
// error. Queued ones are used up in order, each for its own number of requests.
FakeController::Reply FakeController::replyFor(const Request &request)
{
    if (!m_queuedReplies.empty()) {
        const Reply r = m_queuedReplies.front().first;
        if (--m_queuedReplies.front().second == 0)
            m_queuedReplies.erase(m_queuedReplies.begin());
        return r;
    }
    const uint32_t command = request.header.command;
    if (auto h = m_handlers.find(command); h != m_handlers.end())
        return h->second(request);
    if (auto i = m_images.find(command); i != m_images.end()) {
        const uint64_t end = uint64_t(request.header.offset) + request.header.length;
        if (end > uint64_t(i->second.size()))
            return Reply::error(OutOfRange);
        // Sent as stored, without swapping, so these images must already be in wire order.
        return Reply::ok(i->second.mid(int(request.header.offset), int(request.header.length)));
    }
    return Reply::error(UnknownCommand);
}

void FakeController::answer(const Request &request)
{
    // Frames held back from earlier replies go out first, so the display, waiting for its new
    // answer, meets the old one.
    if (!m_heldTail.empty()) {
        Frames tail;
        tail.swap(m_heldTail);
        sendFrames(tail);
    }
    if (!m_lateReply.empty()) {
        Frames late;
        late.swap(m_lateReply);
        sendFrames(late);
    }
    const Reply reply = replyFor(request);
    // A silent reply leaves here, before any breaker or fault count is used up.
    if (reply.silent)
        return;
    const uint32_t id =
        canid_make(1, CANDEV_DISPLAY, request.sourceSerial, CANDEV_CONTROLLER, m_serial);
    Frames frames = blockFrames(id, request.header.command, request.header.tag, reply);
    // Only the front breaker acts on a reply. One with a negative count is never removed, so those
    // queued behind it do not get a turn until clearFaults().
    if (!m_breakers.empty()) {
        m_breakers.front().first(frames);
        if (m_breakers.front().second > 0 && --m_breakers.front().second == 0)
            m_breakers.erase(m_breakers.begin());
    }
    // The whole reply waits for the next request, so the display gets nothing for this one.
    if (m_lagReplies.due()) {
        m_lateReply = std::move(frames);
        return;
    }
    // The copy is taken after the breaker has run, so the repeat carries the same damage.
    if (m_repeatReplies.due())
        m_lateReply = frames;
    // Splits the reply: of seven frames with two held, five go now. The tail follows after the
    // delay or, if that is negative, at the next request.
    if (m_holdTailFrames > 0) {
        const size_t k = std::min(frames.size(), size_t(m_holdTailFrames));
        Frames tail(frames.end() - std::ptrdiff_t(k), frames.end());
        frames.resize(frames.size() - k);
        const int delayMs = m_holdTailDelayMs;
        // Cleared at once: holdTail() works for a single reply.
        m_holdTailFrames = 0;
        sendFrames(frames);
        if (delayMs < 0) {
            m_heldTail = std::move(tail);
            return;
        }
        // The mutex stays held while sleeping, so other threads' calls that need it wait too.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        sendFrames(tail);
        return;
    }
    sendFrames(frames);
}

// Sends in order and stops at the first failure. Pacing falls between frames, so a single frame is
// not delayed by it.
bool FakeController::sendFrames(const Frames &frames)
{
    bool first = true;
    for (const can_frame &f : frames) {
        if (!first && m_pacingUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(m_pacingUs.load()));
        first = false;
        waitForBusRoom();
        if (!sendFrame(f))
            return false;
    }
    return true;
}

bool FakeController::sendFrame(const can_frame &frame)
{
    for (;;) {
        if (platform::canWrite(m_fd, &frame) == ssize_t(sizeof(frame)))
            return true;
        // A full socket is waited for and tried again; other errors mark the link as gone, which
        // ends run(). Running out of time below fails this frame but leaves the link up.
        if (errno != EAGAIN && errno != ENOBUFS && errno != EINTR) {
            m_connected = false;
            return false;
        }
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, kWriteWaitMs) == 0)
            return false;
    }
}

// An empty handler removes the entry, so the command falls back to its image, if it has one, or to
// an error.
void FakeController::setHandler(uint32_t command, Handler handler)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (handler)
        m_handlers[command] = std::move(handler);
    else
        m_handlers.erase(command);
}

void FakeController::setImage(uint32_t command, const QByteArray &image)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_images[command] = image;
}

QByteArray FakeController::image(uint32_t command) const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    auto i = m_images.find(command);
    return i == m_images.end() ? QByteArray() : i->second;
}

void FakeController::replyNext(const Reply &reply, int count)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (count > 0)
        m_queuedReplies.emplace_back(reply, count);
}

// A negative count keeps the breaker in place; 0 is ignored.
void FakeController::breakReplies(Breaker breaker, int count)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (count != 0)
        m_breakers.emplace_back(std::move(breaker), count);
}

// Leaves the display room for just this many frames. Without the display's descriptor it does
// nothing.
void FakeController::acceptOnly(int frames)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_displayFd < 0)
        return;
    // Take in what the display has sent so far, then fill its transmit queue
    // and make room for exactly `frames` frames of the same size.
    can_frame f;
    while (platform::canRead(m_fd, &f) == ssize_t(sizeof(f)))
        handleFrame(f);
    // Set before filling, so that pump() does not empty the socket again.
    m_stalled = true;
    can_frame filler{};
    filler.can_id = 0x7FF;
    // Writes until the socket refuses more. The fillers have standard ids, so handleFrame() skips
    // them once reading resumes.
    while (platform::canWrite(m_displayFd, &filler) == ssize_t(sizeof(filler))) {
    }
    // Each filler read away frees one place.
    for (int i = 0; i < frames; ++i)
        platform::canRead(m_fd, &f);
}

void FakeController::resume()
{
    m_stalled = false;
}

void FakeController::setFramePacing(int microseconds)
{
    m_pacingUs = std::max(0, microseconds);
}

void FakeController::holdTail(int frames, int delayMs)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_holdTailFrames = frames;
    m_holdTailDelayMs = delayMs;
}

// Steps one fault's counters for a reply and tells whether it applies. With count 2 and after 1,
// successive replies give no, yes, yes, no; a negative count never runs out.
bool FakeController::ReplyCount::due()
{
    if (count == 0)
        return false;
    if (after > 0) {
        --after;
        return false;
    }
    if (count > 0)
        --count;
    return true;
}

void FakeController::repeatReplies(int count, int after)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_repeatReplies = {count, after};
}

void FakeController::lagReplies(int count, int after)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_lagReplies = {count, after};
}

// Frames still held back are thrown away, not sent. Handlers, images, the observer and recorded
// requests stay.
void FakeController::clearFaults()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_repeatReplies = {};
    m_lagReplies = {};
    m_lateReply.clear();
    m_queuedReplies.clear();
    m_breakers.clear();
    m_holdTailFrames = 0;
    m_heldTail.clear();
    m_pacingUs = 0;
    m_stalled = false;
}

void FakeController::setAnswerAnnounceRequests(bool on)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_answerAnnounceRequests = on;
}

void FakeController::setFrameObserver(Observer observer)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_observer = std::move(observer);
}

bool FakeController::announce()
{
    return sendFrame(frame(canid_make(0, CANDEV_ALL, 0, CANDEV_CONTROLLER, m_serial), {}));
}

// A broadcast has no addressee, so the index takes the place of the target serial.
bool FakeController::broadcast(uint32_t index, const QByteArray &data)
{
    return sendFrame(frame(canid_make(1, CANDEV_ALL, index, CANDEV_CONTROLLER, m_serial), data));
}

// The float's bits go out unchanged as the first word, the status as the second.
bool FakeController::broadcastChannel(uint32_t index, float value, uint32_t status)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return broadcast(index, words(bits, status));
}

bool FakeController::broadcastClock(uint64_t milliseconds)
{
    // High word first: 5,000,000,000 ms goes out as 1 and 705,032,704.
    return broadcast(0, words(uint32_t(milliseconds >> 32), uint32_t(milliseconds)));
}

// Sends a block nobody asked for. Breakers and reply faults do not touch it; only frame pacing
// applies.
bool FakeController::sendBlock(uint32_t targetType, uint32_t targetSerial, const Reply &block,
                               uint32_t command, uint32_t tag)
{
    const uint32_t id = canid_make(1, targetType, targetSerial, CANDEV_CONTROLLER, m_serial);
    return sendFrames(blockFrames(id, command, tag, block));
}

std::vector<FakeController::Request> FakeController::requests() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_requests;
}

void FakeController::clearRequests()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_requests.clear();
}

// Counts every request recorded since the last clearRequests(), including those for other targets
// or with a bad CRC. Returns false if time runs out first.
bool FakeController::waitForRequests(size_t count, int timeoutMs) const
{
    std::unique_lock<std::recursive_mutex> guard(m_mutex);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

int FakeController::protocolErrors() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_protocolErrors;
}

can_frame FakeController::frame(uint32_t canid29, const QByteArray &data)
{
    can_frame f{};
    f.can_id = CAN_EFF_FLAG | (canid29 & CAN_EFF_MASK);
    // Data beyond eight bytes is cut off.
    f.can_dlc = uint8_t(std::min<int>(int(data.size()), 8));
    std::memcpy(f.data, data.constData(), f.can_dlc);
    return f;
}

FakeController::Frames FakeController::blockFrames(uint32_t canid29, uint32_t command, uint32_t tag,
                                                   const Reply &block)
{
    const QByteArray &data = block.data;
    // A reply may state its own total or length to mislead the display; a negative value means the
    // true one. Twelve data bytes give total 36 and length 12.
    const uint32_t total = block.total >= 0 ? uint32_t(block.total) : uint32_t(data.size() + 24);
    const uint32_t length = block.length >= 0 ? uint32_t(block.length) : uint32_t(data.size());
    Frames frames;
    frames.push_back(
        frame(canid29, words(total, 0).left(4) +
                           QByteArray(reinterpret_cast<const char *>(CAN_BLOCK_MAGIC), 4)));
    const QByteArray h1 = words(command, tag);
    const QByteArray h2 = words(block.status, length);
    frames.push_back(frame(canid29, h1));
    frames.push_back(frame(canid29, h2));
    uint32_t crc = 0;
    CRC32_Block(h1.constData(), 8, &crc, 1);
    CRC32_Block(h2.constData(), 8, &crc, 0);
    const uint32_t sum = CRC32_Block(data.constData(), uint32_t(data.size()), &crc, 0);
    QByteArray crcBytes(4, '\0');
    putBE32(reinterpret_cast<uint8_t *>(crcBytes.data()), sum);
    for (int pos = 0; pos < data.size(); pos += 8)
        frames.push_back(frame(canid29, data.mid(pos, 8)));
    // The CRC can share the last data frame only if four bytes are free there: 12 data bytes leave
    // 4 in it and fit, 13 leave 5 and need another frame. Empty data always gets a separate CRC
    // frame.
    const int lastData = int(data.size()) % 8 == 0 ? 8 : int(data.size()) % 8;
    if (block.crcAppended && !data.isEmpty() && lastData <= 4) {
        can_frame &last = frames.back();
        std::memcpy(last.data + last.can_dlc, crcBytes.constData(), 4);
        last.can_dlc = uint8_t(last.can_dlc + 4);
    } else {
        frames.push_back(frame(canid29, crcBytes));
    }
    frames.push_back(frame(canid29, QByteArray()));
    return frames;
}

// Reverses each four-byte word and, on its own, a shorter rest: 1 2 3 4 5 6 becomes 4 3 2 1 6 5.
// Applying it twice restores the input.
QByteArray FakeController::swapped(const QByteArray &data)
{
    QByteArray out = data;
    for (int i = 0; i + 4 <= out.size(); i += 4)
        std::reverse(out.begin() + i, out.begin() + i + 4);
    std::reverse(out.begin() + (out.size() / 4) * 4, out.end());
    return out;
}

// Removes up to `count` frames, stopping at the block's end: from -2 with count 5, just the last
// two go.
FakeController::Breaker FakeController::dropFrames(int index, int count)
{
    return [=](Frames &frames) {
        const int i = resolve(frames, index);
        if (i >= 0)
            frames.erase(frames.begin() + i,
                         frames.begin() + std::min<int>(i + count, int(frames.size())));
    };
}

// Only ever shortens; a count beyond the block changes nothing.
FakeController::Breaker FakeController::keepFirst(int count)
{
    return [=](Frames &frames) {
        if (count >= 0 && size_t(count) < frames.size())
            frames.resize(size_t(count));
    };
}

FakeController::Breaker FakeController::duplicateFrame(int index)
{
    return [=](Frames &frames) {
        const int i = resolve(frames, index);
        if (i >= 0)
            frames.insert(frames.begin() + i, frames[size_t(i)]);
    };
}

FakeController::Breaker FakeController::insertFrame(int index, const can_frame &extra)
{
    return [=](Frames &frames) {
        // Unlike resolve(), this allows the place after the last frame: with six frames, -1 gives
        // 6 and appends.
        const int i = index < 0 ? int(frames.size()) + index + 1 : index;
        if (i >= 0 && i <= int(frames.size())) {
            can_frame f = extra;
            if (!f.can_id && !frames.empty())
                f.can_id = frames.front().can_id; // same sender and target as the block
            frames.insert(frames.begin() + i, f);
        }
    };
}

// Breakers run after the CRC was computed, so changing a covered byte to another value makes the
// block fail its check.
FakeController::Breaker FakeController::setByte(int index, int byte, uint8_t value)
{
    return [=](Frames &frames) {
        const int i = resolve(frames, index);
        if (i >= 0 && byte >= 0 && byte < 8)
            frames[size_t(i)].data[byte] = value;
    };
}

FakeController::Breaker FakeController::setLength(int index, uint8_t dlc)
{
    return [=](Frames &frames) {
        const int i = resolve(frames, index);
        if (i >= 0)
            frames[size_t(i)].can_dlc = std::min<uint8_t>(dlc, 8);
    };
}

FakeController::Breaker FakeController::corruptCrc()
{
    return [](Frames &frames) {
        // The CRC is the last 4 bytes before the end frame.
        const int i = resolve(frames, -2);
        if (i >= 0 && frames[size_t(i)].can_dlc >= 4)
            frames[size_t(i)].data[frames[size_t(i)].can_dlc - 1] ^= 0xFF;
    };
}

// Each breaker sees what the previous one left, so later indexes refer to the altered block.
FakeController::Breaker FakeController::chain(std::vector<Breaker> breakers)
{
    return [breakers](Frames &frames) {
        for (const Breaker &b : breakers)
            b(frames);
    };
}

// The serial and port are set before the link opens, and the controller is already running then,
// so it can answer the announcement request.
FakeControllerLink::FakeControllerLink(uint32_t displaySerial)
{
    canlink_reset();
    if (platform::canSocketPair(m_fds) != 0)
        return;
    canid_serialnumber = displaySerial & 0x7FFu;
    CAN_UsePortForTests("can0", m_fds[0]);
    m_ecu = new FakeController(m_fds[1], m_fds[0]);
    m_ecu->start();
    // Opening the link asks every device to announce itself; the controller answers.
    m_ready = CAN_Initialize() == 0 && waitUntilKnown();
}

FakeControllerLink::~FakeControllerLink()
{
    CAN_DeInitialize(); // closes the display's end
    // Deleting the controller joins its thread; only then may its descriptor be closed, or the
    // thread could still be reading from it.
    delete m_ecu;
    platform::canClose(m_fds[1]);
}

// Looks every 2 ms for the controller in the device table and announces it again every 200 ms, the
// first time at once, so one lost announcement does not fail the setup.
bool FakeControllerLink::waitUntilKnown(int timeoutMs)
{
    const int64_t until = platform::monotonicMs() + timeoutMs;
    for (int64_t next = 0; platform::monotonicMs() < until; ::poll(nullptr, 0, 2)) {
        if (CAN_Lookup_Search(CANDEV_CONTROLLER, uint16_t(m_ecu->serial())) >= 0)
            return true;
        if (platform::monotonicMs() >= next) {
            m_ecu->announce();
            next = platform::monotonicMs() + 200;
        }
    }
    return false;
}
