// The CAN link under load: the cost of one controller broadcast through
// CAN_RX0_IRQHandler, and the receive thread's share of a core while a peer
// on the socket pair plays a saturated 1 Mbit/s bus of broadcasts.
#include "link/canlink.h"
#include "link/monitor.h"
#include "platform/canport.h"
#include "support/temproot.h"

#include <QCoreApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <time.h>

namespace {

constexpr uint32_t controllerSerial = 0x2A;
// A 29-bit extended frame with 8 data bytes is about 131 bits with stuffing:
// some 7,600 frames a second fill a 1 Mbit/s bus.
constexpr int saturatedBus = 7600;

can_frame broadcast(uint32_t index)
{
    can_frame f{};
    f.can_id = CAN_EFF_FLAG | canid_make(1, CANDEV_ALL, index, CANDEV_CONTROLLER, controllerSerial);
    f.can_dlc = 8;
    const float value = 1234.5f;
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        f.data[i] = uint8_t(bits >> (24 - 8 * i));
    return f;
}

// Broadcast index n of a round: the clock first, then channels 1 to 514.
can_frame roundFrame(uint32_t n)
{
    return broadcast(n % 515);
}

int64_t nowNs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// Decoding one broadcast alone, from a frame already read.
static void BM_DispatchBroadcast(benchmark::State &state)
{
    canlink_reset();
    monitor_reset();
    can_frame frames[64];
    for (int i = 0; i < 64; ++i)
        frames[i] = broadcast(uint32_t(1 + i * 7));
    size_t n = 0;
    for (auto _ : state)
        canrx_dispatch(&frames[n++ & 63]);
}
BENCHMARK(BM_DispatchBroadcast);

// Decoding one broadcast, including the read from the port. Frames are queued
// in batches outside the timed part.
static void BM_DecodeBroadcast(benchmark::State &state)
{
    TempRoot root;
    canlink_reset();
    monitor_reset();
    int fds[2];
    platform::canSocketPair(fds);
    can_socket = fds[0];
    constexpr int batch = 64;
    can_frame frames[batch];
    for (int i = 0; i < batch; ++i)
        frames[i] = broadcast(uint32_t(1 + i * 7));
    for (auto _ : state) {
        for (const can_frame &f : frames)
            platform::canWrite(fds[1], &f);
        const int64_t start = nowNs(CLOCK_MONOTONIC);
        for (int i = 0; i < batch; ++i)
            CAN_RX0_IRQHandler();
        state.SetIterationTime(double(nowNs(CLOCK_MONOTONIC) - start) / 1e9);
    }
    state.counters["per_frame"] = benchmark::Counter(
        batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    can_socket = 0;
    platform::canClose(fds[0]);
    platform::canClose(fds[1]);
}
BENCHMARK(BM_DecodeBroadcast)->UseManualTime();

// The receive thread's CPU time while the bus is saturated for a few seconds.
static void BM_ReceiveThreadLoad(benchmark::State &state)
{
    TempRoot root;
    canlink_reset();
    const int seconds = int(state.range(0));
    const int framesPerSecond = int(state.range(1));
    const int64_t slotUs = state.range(2);
    for (auto _ : state) {
        int fds[2];
        platform::canSocketPair(fds);
        CAN_UsePortForTests("can0", fds[0]);
        CAN_Initialize();
        clockid_t rxClock;
        pthread_getcpuclockid(canrx_thread_p.native_handle(), &rxClock);

        std::atomic<uint32_t> sent{0};
        uint32_t refused = 0;
        const int64_t wallStart = nowNs(CLOCK_MONOTONIC);
        const int64_t cpuStart = nowNs(rxClock);
        std::thread peer([&] {
            // Each frame at its own time, as on the wire; with `slotUs` above
            // the frame time, the frames of a slot go out together.
            const int64_t slotNs = slotUs * 1000;
            const int64_t end = nowNs(CLOCK_MONOTONIC) + int64_t(seconds) * 1000000000;
            timespec next;
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (int64_t slot = 1;; ++slot) {
                int64_t t = int64_t(next.tv_sec) * 1000000000 + next.tv_nsec + slotNs;
                if (t > end)
                    break;
                next.tv_sec = t / 1000000000;
                next.tv_nsec = t % 1000000000;
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                const uint32_t due = uint32_t(slot * slotNs * framesPerSecond / 1000000000);
                for (; sent < due; ++sent) {
                    const can_frame f = roundFrame(sent);
                    if (platform::canWrite(fds[1], &f) != ssize_t(sizeof(f)))
                        ++refused; // the display fell behind by a whole socket buffer
                }
            }
        });
        peer.join();
        // Let the thread take what is still queued.
        while (canreceivedframes < sent - refused &&
               nowNs(CLOCK_MONOTONIC) - wallStart < 60000000000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t cpu = nowNs(rxClock) - cpuStart;
        const int64_t wall = nowNs(CLOCK_MONOTONIC) - wallStart;
        CAN_DeInitialize();
        platform::canClose(fds[1]);
        state.SetIterationTime(double(wall) / 1e9);
        state.counters["rx_cpu_percent"] = 100.0 * double(cpu) / double(wall);
        state.counters["frames_per_s"] = double(sent) * 1e9 / double(wall);
        state.counters["frames_lost"] = double(sent) - double(canreceivedframes);
        state.counters["frames_refused"] = double(refused);
        if (sent)
            state.counters["cpu_per_frame_us"] = double(cpu) / 1000.0 / double(sent);
    }
    canlink_reset();
}
BENCHMARK(BM_ReceiveThreadLoad)
    ->ArgNames({"seconds", "frames_per_s", "slot_us"})
    ->Args({5, saturatedBus, 131})
    ->Args({5, saturatedBus, 1000})
    ->Args({3, 0, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
