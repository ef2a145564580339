// The frames of a reply, read by a whole exchange (the reply arrives after
// the request, as from a controller) and by the receiving half alone: the
// result is one of the exchange's codes, nothing lands past the length the
// caller gave, success never reports more than that, and the byte reversal
// changes nothing but the order of the bytes copied.
//
// Input: the length the caller expects (2 bytes), then queued frames of 16
// bytes (the receive queue's record; a length above 8 never reaches the
// queue and is folded into 0 to 8).
#include "fuzz/fuzzsupport.h"
#include "link/canlink.h"
#include "link/canprotocol.h"
#include "link/crc32.h"
#include "link/rxqueue.h"
#include "platform/canport.h"
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <poll.h>
#include <thread>
#include <vector>

namespace {
// Plays the controller: once the display's request ends (its empty end
// frame), the reply waiting in `pending` goes into the receive queue as the
// receive thread would put it there.
std::mutex pendingLock;
std::vector<ZarnCanMsg> pending;
bool armed = false;
// Set while a reply waits for its request: the clock stands still meanwhile,
// so that no time-out can pass before the reply is there.
std::atomic<bool> waitingForRequest{false};
int farEnd = -1;

void startResponder()
{
    int fds[2];
    if (platform::canSocketPair(fds) != 0)
        fuzz::fail("socket pair", __FILE__, __LINE__);
    set_can_socket(fds[0]);
    farEnd = fds[1];
    std::thread([] {
        for (;;) {
            pollfd p{farEnd, POLLIN, 0};
            ::poll(&p, 1, 5);
            can_frame f;
            while (platform::canRead(farEnd, &f) == ssize_t(sizeof f)) {
                if (f.can_dlc != 0)
                    continue;
                std::lock_guard<std::mutex> guard(pendingLock);
                if (!armed)
                    continue;
                armed = false;
                std::lock_guard<std::mutex> queue(lock);
                for (const ZarnCanMsg &m : pending) {
                    RxQueue[RxQueue_FillIndex] = m;
                    RxQueue_FillIndex = (RxQueue_FillIndex + 1) % RXQUEUE_SIZE;
                }
                waitingForRequest = false;
            }
        }
    }).detach();
}

// A failed step waits for 100 ms of silence on the queue, and a missing
// frame for the time-out; the fake clock, moved on by this thread whenever
// no reply is on its way, lets both pass at once.
std::atomic<bool> clockRunning{false};

void startClock()
{
    if (clockRunning.exchange(true))
        return;
    platform::useFakeClock();
    startResponder();
    std::thread([] {
        for (;;) {
            if (!waitingForRequest)
                platform::advanceFakeClock(500000);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }).detach();
}

bool validResult(int r)
{
    return r == CANCMD_OK || (r >= CANCMD_RX_NO_START && r <= CANCMD_RX_CRC) ||
           r > CANCMD_DEVICE_ERROR;
}

int exchange(const std::vector<ZarnCanMsg> &frames, std::vector<uint8_t> &buffer, uint32_t asked,
             int swap)
{
    // Each call is a reply of its own: no earlier error reply's tail pending.
    canprotocol_reset();
    rxqueue_reset();
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        pending = frames;
        armed = true;
        waitingForRequest = true;
    }
    USBCommandHeaderStruct header{0x100C9, 7, 0, asked};
    // The clock stands until the reply is queued, so any time-out will do.
    const int r = CAN_TargetedCommand(CANDEV_CONTROLLER, 0x1A5, &header, nullptr, 0, 1,
                                      buffer.data(), asked, swap, 3000, 1);
    std::lock_guard<std::mutex> guard(pendingLock);
    armed = false;
    waitingForRequest = false;
    return r;
}

int receive(const std::vector<ZarnCanMsg> &frames, std::vector<uint8_t> &buffer, uint32_t *length,
            int swap)
{
    // Each call is a reply of its own: no earlier error reply's tail pending.
    canprotocol_reset();
    rxqueue_reset();
    {
        std::lock_guard<std::mutex> guard(lock);
        for (size_t i = 0; i < frames.size(); ++i)
            RxQueue[i] = frames[i];
        RxQueue_FillIndex = int(frames.size());
    }
    USBCommandHeaderStruct header{};
    return CAN_TargetedCommandRxOnly(buffer.data(), length, &header, swap, 0, 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    startClock();
    if (size < 2)
        return 0;
    const uint32_t asked = uint32_t(data[0] | data[1] << 8) % (CAN_MAX_BLOCKSIZE + 1);
    std::vector<ZarnCanMsg> frames;
    for (size_t at = 2; at + sizeof(ZarnCanMsg) <= size && frames.size() < RXQUEUE_SIZE - 1;
         at += sizeof(ZarnCanMsg)) {
        ZarnCanMsg m;
        std::memcpy(&m, data + at, sizeof m);
        m.dlc %= 9;
        frames.push_back(m);
    }
    const size_t room = asked + 16;
    std::vector<uint8_t> plain(room, 0xA5), swapped(room, 0xA5);
    uint32_t plainLength = asked, swappedLength = asked;
    const int r = receive(frames, plain, &plainLength, 0);
    FUZZ_CHECK(validResult(r));
    FUZZ_CHECK(receive(frames, swapped, &swappedLength, 1) == r);
    FUZZ_CHECK(plainLength == swappedLength);
    FUZZ_CHECK(cancommandlock.try_lock());
    cancommandlock.unlock();
    if (r == CANCMD_OK)
        FUZZ_CHECK(plainLength <= asked);
    const uint32_t copied = r == CANCMD_OK ? plainLength : 0;
    for (size_t i = copied; i < room; ++i)
        FUZZ_CHECK(plain[i] == 0xA5 && swapped[i] == 0xA5);
    std::vector<uint8_t> reordered(copied + 1);
    memcpy_SwapBytes_32(reordered.data(), plain.data(), copied);
    FUZZ_CHECK(std::memcmp(reordered.data(), swapped.data(), copied) == 0);

    // The whole exchange copies at most the length asked, and only on success.
    std::fill(plain.begin(), plain.end(), 0xA5);
    std::fill(swapped.begin(), swapped.end(), 0xA5);
    const int e = exchange(frames, plain, asked, 0);
    FUZZ_CHECK(validResult(e));
    FUZZ_CHECK(exchange(frames, swapped, asked, 1) == e);
    FUZZ_CHECK(cancommandlock.try_lock());
    cancommandlock.unlock();
    for (size_t i = e == CANCMD_OK ? asked : 0; i < room; ++i)
        FUZZ_CHECK(plain[i] == 0xA5 && swapped[i] == 0xA5);
    return 0;
}
