#pragma once
// A stand-in engine controller on the far end of a CAN socket pair.
//
// It speaks the command-block protocol as the controller (device type 2)
// does: it assembles the blocks the display sends, answers those addressed to
// it from a handler per command word or from a block image, sends broadcasts
// (clock, channel values) on request, announces itself (also whenever the
// display asks for announcements) so that it enters the display's device
// table, and can be told to break any step of a reply or of the display's
// sending.
//
// Typical use in a test:
//
//     int fds[2];
//     platform::canSocketPair(fds);            // fds[0]: the display's end
//     FakeController ecu(fds[1], fds[0]);
//     ecu.setImage(83, FakeController::swapped(systemInfoInHostOrder));
//     ecu.start();                             // or call ecu.pump() yourself
//     ecu.announce();
//     ... CAN_Command(...) ...
//     QCOMPARE(ecu.requests().size(), size_t(1));
//
// Byte order: every word travels big-endian. The display reverses each 32-bit
// word of its data (the swap flag of its commands), so a record the display
// holds in host order is, on the wire and in this class, the same record with
// every word byte-reversed: `swapped()` converts either way. Request data,
// reply data and images are always the wire bytes.
//
// Answering: a request addressed to this controller (target type 2, its
// serial) is answered by, in this order: a reply queued with replyNext(); the
// handler set for its command word; the image set for its command word (the
// bytes from the request's offset word, as many as its length word asks; a
// range outside the image gives error reply OutOfRange); else error reply
// UnknownCommand. A handler may return Reply::none() to stay silent. Handlers
// run on the thread that pumps, with the controller's lock held (they may call
// this object's setters).
//
// Breaking steps:
// - replies: breakReplies() edits the frames of the next replies before they
//   go out; the helpers below drop, truncate, duplicate, insert or alter frames
//   (wrong magic, lengths, CRC, data in the end frame, ...). Frame indices:
//   0 start, 1 header 1, 2 header 2, then the data; negative indices count from
//   the end (-1 the end frame, -2 the CRC frame unless the CRC is appended).
// - error replies with any number, short or long replies: replyNext(Reply).
// - the display's sending: acceptOnly(n) lets exactly n more frames of the
//   display through and then leaves its transmit queue full (as on a bus where
//   nobody acknowledges), so the display's (n+1)-th frame fails; resume() ends
//   it. This needs the display's end of the pair (second constructor argument).
//
// Issue-specific command handlers (configuration blocks, clock, logs) belong
// in the tests or tools that need them: setHandler(command, ...) per word.
#include "link/canprotocol.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <linux/can.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class FakeController {
public:
    enum : uint32_t { DefaultSerial = 0x1A5 };
    // Error numbers of the default answers.
    enum : uint32_t { UnknownCommand = 1, OutOfRange = 2 };

    // One block the display sent, as received.
    struct Request {
        USBCommandHeaderStruct header{}; // host order
        QByteArray data;                 // wire bytes (the start frame's total - 24)
        uint32_t total = 0;              // from the start frame
        bool crcOk = false;
        uint32_t sourceSerial = 0; // the display's serial
        uint32_t targetType = 0;
        uint32_t targetSerial = 0;
    };

    struct Reply {
        uint32_t status = 0;      // the reply's offset word
        QByteArray data;          // wire bytes
        int64_t length = -1;      // the length word; -1: data.size()
        int64_t total = -1;       // the start frame's total; -1: data.size() + 24
        bool crcAppended = false; // CRC in the last data frame when it has room
        bool silent = false;      // send nothing at all

        static Reply ok(const QByteArray &data = QByteArray());
        static Reply error(uint32_t number);
        static Reply none();
    };

    using Handler = std::function<Reply(const Request &)>;
    using Frames = std::vector<can_frame>;
    using Breaker = std::function<void(Frames &)>;

    // fd: the far end (the controller's side). displayFd: the display's end,
    // needed only by acceptOnly(). Neither descriptor is closed here.
    explicit FakeController(int fd, int displayFd = -1, uint32_t serial = DefaultSerial);
    ~FakeController();
    FakeController(const FakeController &) = delete;
    FakeController &operator=(const FakeController &) = delete;

    uint32_t serial() const { return m_serial; }

    // Runs a thread that pumps until stop() or destruction.
    void start();
    void stop();
    // Handles what arrives within waitMs (0: only what is there); returns the
    // number of frames read. For tests that do not want a thread.
    int pump(int waitMs = 0);
    // False once the display's end is gone.
    bool connected() const { return m_connected; }

    // An empty handler removes the one set for `command`.
    void setHandler(uint32_t command, Handler handler);
    void setImage(uint32_t command, const QByteArray &image);
    QByteArray image(uint32_t command) const;
    // Answers the next `count` requests with `reply` whatever their command.
    void replyNext(const Reply &reply, int count = 1);
    // Edits the frames of the next `count` replies (-1: all) before sending.
    void breakReplies(Breaker breaker, int count = 1);
    void acceptOnly(int frames);
    void resume();
    // Paces the frames this controller sends `microseconds` apart, as a bus
    // does (0, the default: as fast as the socket takes them).
    void setFramePacing(int microseconds);
    // Holds back the last `frames` frames of the next reply: they go out
    // `delayMs` after the rest, or, with a negative delay, only once the next
    // request has arrived, just before it is answered.
    void holdTail(int frames, int delayMs = -1);
    // After `after` more replies, each of the next `count` replies (-1: all)
    // goes out again just before the answer to the request after it, as from
    // a controller that answers twice: the display meets an answer to its
    // previous request first.
    void repeatReplies(int count = 1, int after = 0);
    // After `after` more replies, each of the next `count` replies goes out
    // only when the request after it arrives, just before that one's answer,
    // as from a controller that answers past the display's time-out: a lagged
    // first try is answered at its retry, and the retry's own answer comes at
    // the next request.
    void lagReplies(int count = 1, int after = 0);
    // Forgets queued replies, breakers, held tails, repeated and lagged
    // replies and ends acceptOnly().
    void clearFaults();
    // Whether announce requests are answered (on by default).
    void setAnswerAnnounceRequests(bool on);
    // Sees every frame read from the bus before this controller handles it
    // (on the pumping thread, with the lock held), so that other devices can
    // share the bus.
    using Observer = std::function<void(const can_frame &)>;
    void setFrameObserver(Observer observer);

    // Network management and broadcasts, sent at once.
    bool announce();
    bool broadcast(uint32_t index, const QByteArray &data);
    bool broadcastChannel(uint32_t index, float value, uint32_t status = 0);
    bool broadcastClock(uint64_t milliseconds);
    // Sends a block as this controller (for example an unsolicited one).
    bool sendBlock(uint32_t targetType, uint32_t targetSerial, const Reply &block,
                   uint32_t command = 0, uint32_t tag = 0);
    bool sendFrame(const can_frame &frame);

    std::vector<Request> requests() const;
    void clearRequests();
    // Waits until `count` requests were received in total.
    bool waitForRequests(size_t count, int timeoutMs = 2000) const;
    // Frames that broke the block being assembled.
    int protocolErrors() const;

    // The frames of one block with the given identifier (without the flag).
    static Frames blockFrames(uint32_t canid29, uint32_t command, uint32_t tag, const Reply &block);
    static QByteArray swapped(const QByteArray &data);
    static can_frame frame(uint32_t canid29, const QByteArray &data);

    // Breakers.
    static Breaker dropFrames(int index, int count = 1);
    static Breaker keepFirst(int frames);
    static Breaker duplicateFrame(int index);
    static Breaker insertFrame(int index, const can_frame &frame);
    static Breaker setByte(int index, int byte, uint8_t value);
    static Breaker setLength(int index, uint8_t dlc);
    static Breaker corruptCrc();
    static Breaker chain(std::vector<Breaker> breakers);

private:
    struct Assembly {
        int state = 0; // 0 start, 1 header 1, 2 header 2, 3 data and CRC, 4 end
        Request request;
        uint32_t expected = 0;
        QByteArray stream;
        uint32_t crc = 0;
    };

    void handleFrame(const can_frame &f);
    void assemble(const can_frame &f);
    void answer(const Request &request);
    Reply replyFor(const Request &request);
    bool sendFrames(const Frames &frames);
    void run();

    const int m_fd;
    const int m_displayFd;
    const uint32_t m_serial;
    mutable std::recursive_mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    std::map<uint32_t, Handler> m_handlers;
    std::map<uint32_t, QByteArray> m_images;
    std::vector<std::pair<Reply, int>> m_queuedReplies;
    std::vector<std::pair<Breaker, int>> m_breakers;
    std::atomic<int> m_pacingUs{0};
    int m_holdTailFrames = 0;
    int m_holdTailDelayMs = -1;
    Frames m_heldTail;
    struct ReplyCount {
        int count = 0;
        int after = 0;
        bool due(); // whether this reply is one of those counted
    };
    ReplyCount m_repeatReplies;
    ReplyCount m_lagReplies;
    Frames m_lateReply; // goes out before the next answer
    std::vector<Request> m_requests;
    Assembly m_assembly;
    int m_protocolErrors = 0;
    bool m_answerAnnounceRequests = true;
    Observer m_observer;
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_connected{true};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The display's link opened on a socket pair with a started FakeController
// on the far end that has announced itself and sits in the device table. Make
// one per test case (for example in initTestCase), inside a TempRoot: opening
// the link runs shell commands. The link is closed again on destruction.
class FakeControllerLink {
public:
    explicit FakeControllerLink(uint32_t displaySerial = 0x123);
    ~FakeControllerLink();
    FakeControllerLink(const FakeControllerLink &) = delete;
    FakeControllerLink &operator=(const FakeControllerLink &) = delete;

    // True when the link opened and the display has learnt the controller.
    bool isReady() const { return m_ready; }
    FakeController &ecu() { return *m_ecu; }
    // Waits until the display's device table holds the controller again (for
    // example after a test cleared it): announces and waits.
    bool waitUntilKnown(int timeoutMs = 2000);

private:
    int m_fds[2] = {-1, -1};
    FakeController *m_ecu = nullptr;
    bool m_ready = false;
};
