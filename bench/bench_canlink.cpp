// The CAN link under load: the cost of one controller broadcast through
// CAN_RX0_IRQHandler, and the receive thread's share of a core while a peer
// on the socket pair plays a saturated 1 Mbit/s bus of broadcasts mixed with
// sensor-device frames, the receive thread sampling the accelerometer on
// every tick.
#include "link/candevices.h"
#include "link/canlink.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "platform/canport.h"
#include "support/temproot.h"

#include <QCoreApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <poll.h>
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

constexpr uint32_t egt1Serial = 0x51, egt4Serial = 0x52, egt8Serial = 0x53, afrSerial = 0x54;

can_frame sensorFrame(uint32_t canid29)
{
    can_frame f{};
    f.can_id = CAN_EFF_FLAG | canid29;
    f.can_dlc = 8;
    const uint8_t data[8] = {0x81, 0x0E, 0x80, 0x30, 0x1F, 0x40, 0x12, 0x34};
    std::memcpy(f.data, data, 8);
    return f;
}

// The sensor devices' frames of a round: an air-fuel packet, a one- and a
// four-channel temperature module with rows, an eight-channel one without.
can_frame sensorRoundFrame(uint32_t n)
{
    switch (n % 5) {
    case 0:
        return sensorFrame(canid_make(0, 0, 144, CANDEV_SENSOR, afrSerial));
    case 1:
        return sensorFrame(canid_make(1, CANDEV_ALL, 72, CANDEV_SENSOR, egt1Serial));
    case 2:
        return sensorFrame(canid_make(1, CANDEV_ALL, 80, CANDEV_SENSOR, egt4Serial));
    case 3:
        return sensorFrame(canid_make(1, CANDEV_ALL, 88, CANDEV_SENSOR, egt8Serial));
    default:
        return sensorFrame(canid_make(1, CANDEV_ALL, 89, CANDEV_SENSOR, egt8Serial));
    }
}

// Frame n of a round: the clock first, then channels 1 to 514, then 25
// sensor-device frames (some 5% of the bus).
// Without sensors, the controller's broadcasts alone.
bool withSensors = true;
can_frame roundFrame(uint32_t n)
{
    if (!withSensors)
        return broadcast(n % 515);
    const uint32_t i = n % 540;
    return i < 515 ? broadcast(i) : sensorRoundFrame(i - 515);
}

// Rows for the sensor devices and an accelerometer sampled on every 10 ms
// tick (not sent on the bus); or none of them.
void setUpSensors(const TempRoot &root, bool on)
{
    withSensors = on;
    local_to_zarn_reset();
    candevices_reset();
    if (!on)
        return;
    root.writeFile("/sys/class/input/event3/device/device/cur", " -2048,   100,   300\n");
    local_to_zarn.records[LOCAL_ROW_ACC_LON].word_b = 1;
    add_device_to_can_sensor_map(zarnmsg_id_word(canid_make(0, 0, 0, CANDEV_SENSOR, egt1Serial)),
                                 CANSENSOR_EGT1);
    add_device_to_can_sensor_map(zarnmsg_id_word(canid_make(0, 0, 0, CANDEV_SENSOR, egt4Serial)),
                                 CANSENSOR_EGT4);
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

// Decoding one sensor-device frame of the round (rows mapped), from a frame
// already read.
static void BM_DispatchSensorFrame(benchmark::State &state)
{
    TempRoot root;
    canlink_reset();
    setUpSensors(root, true);
    can_frame frames[5];
    for (uint32_t i = 0; i < 5; ++i)
        frames[i] = sensorRoundFrame(i);
    size_t n = 0;
    for (auto _ : state)
        canrx_dispatch(&frames[n++ % 5]);
    candevices_reset();
}
BENCHMARK(BM_DispatchSensorFrame);

// One accelerometer step that reads the sample (the receive thread takes one
// every 10 ms tick at a period of 1).
static void BM_AccelerometerStep(benchmark::State &state)
{
    TempRoot root;
    canlink_reset();
    setUpSensors(root, true);
    openLocalSensors();
    for (auto _ : state)
        processLocalSensors();
    state.counters["acc_z_g"] = double(local_to_zarn.records[2].data.value);
    candevices_reset();
}
BENCHMARK(BM_AccelerometerStep);

// Reading and decoding one broadcast, the way the receive thread takes them:
// one read per frame (as on a kernel without recvmmsg) and one system call
// for every frame waiting (batched), by turns in every iteration so that a
// noisy machine weighs on both alike. Range 0: 1 decodes what was read, 0
// only reads (the floor the system calls set on this machine). Times are the
// reading thread's CPU time, which a preemption does not inflate.
static void BM_DecodeBroadcast(benchmark::State &state)
{
    TempRoot root;
    canlink_reset();
    monitor_reset();
    int fds[2];
    platform::canSocketPair(fds);
    can_socket = fds[0];
    constexpr int burst = 64;
    can_frame frames[burst];
    for (int i = 0; i < burst; ++i)
        frames[i] = broadcast(uint32_t(1 + i * 7));
    const bool decode = state.range(0) != 0;
    int64_t spent[2] = {0, 0}; // one read per frame, batched
    for (auto _ : state) {
        for (int batched = 0; batched < 2; ++batched) {
            platform::canSetSingleReads(batched == 0);
            for (const can_frame &f : frames)
                platform::canWrite(fds[1], &f);
            can_frame in[burst];
            bool ended;
            const int64_t start = nowNs(CLOCK_THREAD_CPUTIME_ID);
            if (decode)
                CAN_RX0_ReadBatch();
            else
                platform::canReadBatch(fds[0], in, burst, &ended);
            spent[batched] += nowNs(CLOCK_THREAD_CPUTIME_ID) - start;
        }
    }
    platform::canSetSingleReads(false);
    if (canreceivedframes != (decode ? uint32_t(state.iterations()) * 2 * burst : 0u))
        state.SkipWithError("frames went missing");
    const double frameCount = double(state.iterations()) * burst;
    state.counters["single_ns"] = double(spent[0]) / frameCount;
    state.counters["batched_ns"] = double(spent[1]) / frameCount;
    state.counters["ratio"] = double(spent[0]) / double(spent[1]);
    can_socket = 0;
    platform::canClose(fds[0]);
    platform::canClose(fds[1]);
}
BENCHMARK(BM_DecodeBroadcast)->ArgName("decode")->Arg(0)->Arg(1);

namespace {

struct PeerResult {
    uint32_t sent = 0;
    uint32_t refused = 0; // the reader fell behind by a whole socket buffer
};

// Plays the bus for `seconds`: each frame at its own time, as on the wire, or,
// with `slotUs` above the frame time, the frames of a slot together.
PeerResult playBus(int fd, int seconds, int framesPerSecond, int64_t slotUs)
{
    PeerResult r;
    const int64_t slotNs = slotUs * 1000;
    const int64_t start = nowNs(CLOCK_MONOTONIC);
    for (int64_t slot = 1; slot * slotNs <= int64_t(seconds) * 1000000000; ++slot) {
        const int64_t t = start + slot * slotNs;
        const timespec next{time_t(t / 1000000000), long(t % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        const uint32_t due = uint32_t(slot * slotNs * framesPerSecond / 1000000000);
        for (; r.sent < due; ++r.sent) {
            const can_frame f = roundFrame(r.sent);
            if (platform::canWrite(fd, &f) != ssize_t(sizeof(f)))
                ++r.refused;
        }
    }
    return r;
}

void report(benchmark::State &state, const PeerResult &peer, uint32_t received, int64_t cpu,
            int64_t wall)
{
    state.SetIterationTime(double(wall) / 1e9);
    state.counters["rx_cpu_percent"] = 100.0 * double(cpu) / double(wall);
    state.counters["frames_per_s"] = double(peer.sent) * 1e9 / double(wall);
    state.counters["frames_lost"] = double(peer.sent) - double(received);
    state.counters["frames_refused"] = double(peer.refused);
}

void waitFor(const std::atomic<uint32_t> &received, uint32_t count, int64_t since)
{
    while (received < count && nowNs(CLOCK_MONOTONIC) - since < 60000000000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// The receive thread's CPU time while a peer plays the bus for a few seconds.
// Plays the bus on `peerFd` as the benchmark's arguments say and reports the
// CPU time of `reader` until it has counted every frame that went out.
static void measureUnderLoad(benchmark::State &state, int peerFd, pthread_t reader,
                             const std::atomic<uint32_t> &received)
{
    clockid_t rxClock;
    pthread_getcpuclockid(reader, &rxClock);
    const int64_t wallStart = nowNs(CLOCK_MONOTONIC);
    const int64_t cpuStart = nowNs(rxClock);
    const PeerResult peer =
        playBus(peerFd, int(state.range(0)), int(state.range(1)), state.range(2));
    waitFor(received, peer.sent - peer.refused, wallStart);
    const int64_t cpu = nowNs(rxClock) - cpuStart;
    const int64_t wall = nowNs(CLOCK_MONOTONIC) - wallStart;
    report(state, peer, received, cpu, wall);
}

// Range 3: 1 reads every wake's frames with one system call, 0 one read per
// frame. Range 4: 1 adds sensor frames to the bus and the accelerometer.
static void BM_ReceiveThreadLoad(benchmark::State &state)
{
    TempRoot root;
    canlink_reset();
    setUpSensors(root, state.range(4) != 0);
    platform::canSetSingleReads(state.range(3) == 0);
    for (auto _ : state) {
        int fds[2];
        platform::canSocketPair(fds);
        CAN_UsePortForTests("can0", fds[0]);
        CAN_Initialize();
        measureUnderLoad(state, fds[1], canrx_thread_p.native_handle(), canreceivedframes);
        CAN_DeInitialize();
        platform::canClose(fds[1]);
    }
    platform::canSetSingleReads(false);
    canlink_reset();
    candevices_reset();
    // Signs that the sensors were taken: about 1 g vertical, a temperature.
    state.counters["acc_z_g"] = double(local_to_zarn.records[2].data.value);
    state.counters["egt_value"] = double(local_to_zarn.records[27].data.value);
    withSensors = true;
}

// The floor on this machine under the same conditions: a thread that only
// waits, reads (one way or the other) and holds off as the receive thread
// does, decoding nothing.
static void BM_BareReceiveLoop(benchmark::State &state)
{
    platform::canSetSingleReads(state.range(3) == 0);
    for (auto _ : state) {
        int fds[2];
        platform::canSocketPair(fds);
        std::atomic<bool> stop{false};
        std::atomic<uint32_t> received{0};
        std::thread reader([&] {
            pollfd p{fds[0], POLLIN, 0};
            while (!stop) {
                const int ready = ::poll(&p, 1, 1);
                timespec wake;
                clock_gettime(CLOCK_MONOTONIC, &wake);
                can_frame f[64];
                bool ended;
                for (int n; ready > 0 && (n = platform::canReadBatch(fds[0], f, 64, &ended)) > 0;)
                    received += uint32_t(n);
                wake.tv_nsec += 1000000;
                if (wake.tv_nsec >= 1000000000) {
                    wake.tv_nsec -= 1000000000;
                    ++wake.tv_sec;
                }
                if (ready > 0)
                    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
            }
        });
        measureUnderLoad(state, fds[1], reader.native_handle(), received);
        stop = true;
        reader.join();
        platform::canClose(fds[0]);
        platform::canClose(fds[1]);
    }
    platform::canSetSingleReads(false);
}

#define LOAD_CASES(batched)                                                                        \
    ArgNames({"seconds", "frames_per_s", "slot_us", "batched", "sensors"})                         \
        ->Args({5, saturatedBus, 131, batched, 1})                                                 \
        ->Args({5, saturatedBus, 1000, batched, 1})                                                \
        ->Args({3, 0, 1000, batched, 1})                                                           \
        ->Iterations(1)                                                                            \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kSecond)
// One read per frame first, then batched, so that the ratio holds on a
// noisy machine.
BENCHMARK(BM_ReceiveThreadLoad)->LOAD_CASES(0);
BENCHMARK(BM_ReceiveThreadLoad)->LOAD_CASES(1);
// The same bus batched without sensor frames and the accelerometer, to see
// what they add.
BENCHMARK(BM_ReceiveThreadLoad)
    ->ArgNames({"seconds", "frames_per_s", "slot_us", "batched", "sensors"})
    ->Args({5, saturatedBus, 131, 1, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_BareReceiveLoop)->LOAD_CASES(0);
BENCHMARK(BM_BareReceiveLoop)->LOAD_CASES(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
