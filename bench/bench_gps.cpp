// The GPS receiver: the cost of parsing one sentence, and the main thread's
// share of a core polling a receiver on a pseudo-terminal every 100 ms, each
// poll one read of what has arrived, while the receiver sends a full set of
// sentences ten times a second.
#include "sensors/gps.h"
#include "support/nmeasentence.h"
#include "support/temproot.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// One fix's worth of sentences: about 480 bytes.
QList<QByteArray> fixSentences()
{
    return {sentence("GPRMC,123519.000,A,4807.0380,N,01131.0000,E,22.40,84.40,230394,,,A"),
            sentence("GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"),
            sentence("GPGSA,A,3,04,05,09,12,,,24,,,,,,2.5,1.3,2.1"),
            sentence("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00"),
            sentence("GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,296,40,19,40,246,00"),
            sentence("GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,244,00"),
            sentence("GPVTG,84.40,T,,M,22.40,N,41.48,K")};
}

int64_t nowNs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

static void BM_NmeaParse(benchmark::State &state)
{
    const QList<QByteArray> sentences = fixSentences();
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    size_t n = 0;
    for (auto _ : state) {
        const QByteArray &s = sentences[qsizetype(n++ % size_t(sentences.size()))];
        benchmark::DoNotOptimize(nmea_parse(s.constData(), int(s.size()), &info));
    }
    benchmark::DoNotOptimize(info);
}
BENCHMARK(BM_NmeaParse);

// gps::run every 100 ms for `range(0)` seconds; reports the CPU time of the
// polls as a share of one core. The receiver sends every sentence with every
// fix (range(1) 0, the worst case), or as the display configures it (1): the
// position with every fix, the rest with every tenth.
static void BM_GpsRunReceiver(benchmark::State &state)
{
    TempRoot root;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    ::symlink(::ptsname(master), root.real("/dev/ttyUSB0").toLocal8Bit().constData());

    const QList<QByteArray> sentences = fixSentences();
    QByteArray full;
    for (const QByteArray &s : sentences)
        full += s;
    const bool configured = state.range(1) != 0;
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        int64_t next = nowNs(CLOCK_MONOTONIC);
        char sink[256];
        for (int fix = 0; !stop; ++fix) {
            next += 100000000;
            const timespec at{time_t(next / 1000000000), long(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const QByteArray &burst = !configured || fix % 10 == 0 ? full : sentences[0];
            (void)::write(master, burst.constData(), size_t(burst.size()));
            ::fcntl(master, F_SETFL, O_NONBLOCK);
            while (::read(master, sink, sizeof(sink)) > 0) {
            }
        }
    });
    gps g;
    if (!g.initialize()) {
        state.SkipWithError("receiver not found");
        stop = true;
        receiver.join();
        return;
    }
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    const int polls = int(state.range(0)) * 10;
    for (auto _ : state) {
        int64_t cpu = 0;
        int64_t sentences = 0;
        const int64_t wallStart = nowNs(CLOCK_MONOTONIC);
        int64_t next = wallStart;
        for (int i = 0; i < polls; ++i) {
            next += 100000000;
            const timespec at{time_t(next / 1000000000), long(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const int64_t c0 = nowNs(CLOCK_THREAD_CPUTIME_ID);
            const int r = g.run(&info);
            cpu += nowNs(CLOCK_THREAD_CPUTIME_ID) - c0;
            sentences += r > 0 ? r : 0;
        }
        const int64_t wall = nowNs(CLOCK_MONOTONIC) - wallStart;
        state.SetIterationTime(double(cpu) / 1e9);
        state.counters["run_cpu_percent"] = 100.0 * double(cpu) / double(wall);
        state.counters["sentences_per_s"] = double(sentences) * 1e9 / double(wall);
        state.counters["us_per_poll"] = double(cpu) / 1000.0 / polls;
    }
    stop = true;
    receiver.join();
    g.deInitialize();
    ::close(master);
}
BENCHMARK(BM_GpsRunReceiver)
    ->ArgNames({"seconds", "configured"})
    ->Args({5, 0})
    ->Args({5, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
