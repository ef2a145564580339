// Data logs of an hour of the controller simulator's drive at 20 records a
// second (the simulator's clock broadcast every 50 ms):
// - the cost of one record as the receive thread pays it on a clock
//   broadcast (logging_writerecord), compressed and plain, with the sizes of
//   the hour's files;
// - opening that hour for playback, and the playback thread's share of a
//   core while it paces the records (the process does nothing else then).
#include "enginerun.h"
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "link/canlink.h"
#include "link/datalog.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/playback.h"
#include "support/temproot.h"

#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <thread>

namespace {

constexpr int kRecordsPerHour = 3600 * 20;
constexpr int kStepMs = 50;
constexpr uint32_t kFirmware = 0x06000000;

// The channels the simulator broadcasts, by broadcast index.
struct Channel {
    int index;
    float EngineState::*value;
};
const Channel kChannels[] = {
    {1, &EngineState::rpm},      {29, &EngineState::throttle}, {5, &EngineState::targetAfr},
    {6, &EngineState::afr},      {8, &EngineState::afr},       {34, &EngineState::oil},
    {220, &EngineState::speed},  {299, &EngineState::speed},   {31, &EngineState::coolant},
    {33, &EngineState::battery},
};

TempRoot *root()
{
    static TempRoot r;
    return &r;
}

QString hourFile(bool compressed)
{
    return root()->real(compressed ? "/internal/logs/hour.dlz" : "/internal/logs/hour.dl");
}

// Monitor as the drive leaves it at record n.
void driveAt(int n)
{
    const EngineState e = engineAt(double(n) * kStepMs / 1000.0);
    const uint64_t clock = 1700000000000ULL + uint64_t(n) * kStepMs;
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    const uint32_t low = uint32_t(clock);
    std::memcpy(&Monitor[0].value, &low, 4);
    Monitor[0].status = uint32_t(clock >> 32);
    for (const Channel &c : kChannels)
        *getDecodedFloatchPtr(kFirmware, c.index) = {e.*c.value, 0};
}

void prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QDir().mkpath(root()->real("/internal/logs"));
    CAN_Lookup_Reset();
    local_to_zarn_reset();
    monitor_reset();
    set_zarn_found(1);
    // Two own channels logged beside the controller's.
    local_to_zarn.records[LOCAL_ROW_ODOMETER].io_type = 1;
    local_to_zarn.records[LOCAL_ROW_FIRST_PIN].io_type = 2;
}

double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

// One record each iteration; an hour of them makes the file.
static void BM_RecordHour(benchmark::State &state)
{
    prepare();
    const bool compressed = state.range(0) != 0;
    const QString path = hourFile(compressed);
    if (logging_start(path.toUtf8().constData()) != 0) {
        state.SkipWithError("cannot start recording");
        return;
    }
    int n = 0;
    int failures = 0;
    for (auto _ : state) {
        driveAt(n++);
        const auto start = std::chrono::steady_clock::now();
        failures += logging_writerecord(0) != 1;
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    logging_stop();
    if (failures)
        state.SkipWithError("a record failed");
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["records"] = n;
}
BENCHMARK(BM_RecordHour)
    ->ArgName("compressed")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kRecordsPerHour)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The receive thread's processor time per controller clock broadcast, with
// no recording (0), recording compressed (1) or plain (2): the difference is
// what a record costs the receive thread itself. Batches of 100 broadcasts
// from the fake controller on a socket pair.
static void BM_ReceiveThreadClock(benchmark::State &state)
{
    prepare();
    const int mode = int(state.range(0));
    FakeControllerLink link;
    if (!link.isReady()) {
        state.SkipWithError("link did not open");
        return;
    }
    FakeQueries queries(link.ecu()); // answers the configuration read of the start
    driveAt(600);                    // the drive under way
    const QString path = root()->real(mode == 1 ? "/internal/logs/rx.dlz" : "/internal/logs/rx.dl");
    if (mode && logging_start(path.toUtf8().constData()) != 0) {
        state.SkipWithError("cannot start recording");
        return;
    }
    clockid_t rx;
    pthread_getcpuclockid(canrx_thread_p.native_handle(), &rx);
    uint64_t clock = 1700000000000ULL;
    double cpu = 0;
    for (auto _ : state) {
        const double before = seconds(rx);
        for (int i = 0; i < 100; ++i)
            link.ecu().broadcastClock(clock += kStepMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(monitoraccess_lock);
                if (rawrtc == clock)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        cpu += seconds(rx) - before;
    }
    logging_stop();
    state.counters["rx_us_per_clock"] = cpu / double(state.iterations() * 100) * 1e6;
}
BENCHMARK(BM_ReceiveThreadClock)->ArgName("recording")->Arg(0)->Arg(1)->Arg(2)->Iterations(200);

// Opening the hour's file: header, map and configuration read, thread made.
static void BM_OpenHour(benchmark::State &state)
{
    const QString path = hourFile(state.range(0) != 0);
    if (!QFile::exists(path)) {
        state.SkipWithError("record the hour first");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FILE *f = cansimulator_open(path.toUtf8().constData());
        const auto end = std::chrono::steady_clock::now();
        if (!f) {
            state.SkipWithError("open failed");
            return;
        }
        cansimulator_close();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["records"] = double(cansim_totalrecords.load());
}
BENCHMARK(BM_OpenHour)
    ->ArgName("compressed")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Five seconds of the hour played at its pace (100 records); the process
// CPU time over that span is the playback thread's, as nothing else runs.
static void BM_PlaybackPacing(benchmark::State &state)
{
    const QString path = hourFile(state.range(0) != 0);
    if (!QFile::exists(path)) {
        state.SkipWithError("record the hour first");
        return;
    }
    double cpu = 0;
    double wall = 0;
    unsigned long played = 0;
    for (auto _ : state) {
        if (!cansimulator_open(path.toUtf8().constData())) {
            state.SkipWithError("open failed");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // past the first reads
        const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double wall0 = seconds(CLOCK_MONOTONIC);
        const unsigned long read0 = cansim_recordsread;
        std::this_thread::sleep_for(std::chrono::seconds(5));
        cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        wall += seconds(CLOCK_MONOTONIC) - wall0;
        played += cansim_recordsread - read0;
        cansimulator_close();
    }
    state.counters["cpu_%"] = cpu / wall * 100.0;
    state.counters["records_per_s"] = double(played) / wall;
}
BENCHMARK(BM_PlaybackPacing)
    ->ArgName("compressed")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
