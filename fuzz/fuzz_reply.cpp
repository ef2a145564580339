// The frames of a reply as the receiving half of an exchange reads them from
// the receive queue: the result is one of the exchange's codes, nothing lands
// past the length the caller gave, success never reports more than that, and
// the byte reversal changes nothing but the order of the bytes copied.
//
// Input: the length the caller expects (2 bytes), then queued frames of 16
// bytes (the receive queue's record; a length above 8 never reaches the
// queue and is folded into 0 to 8).
#include "fuzz/fuzzsupport.h"
#include "link/canlink.h"
#include "link/canprotocol.h"
#include "link/rxqueue.h"
#include "platform/clock.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {
// A failed step waits for 100 ms of silence on the queue; the fake clock,
// moved on by this thread, lets that pass at once.
std::atomic<bool> clockRunning{false};

void startClock()
{
    if (clockRunning.exchange(true))
        return;
    platform::useFakeClock();
    std::thread([] {
        for (;;) {
            platform::advanceFakeClock(50000);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }).detach();
}

bool validResult(int r)
{
    return r == CANCMD_OK || (r >= CANCMD_RX_NO_START && r <= CANCMD_RX_CRC) ||
           r > CANCMD_DEVICE_ERROR;
}

int receive(const std::vector<ZarnCanMsg> &frames, std::vector<uint8_t> &buffer, uint32_t *length,
            int swap)
{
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
    return 0;
}
