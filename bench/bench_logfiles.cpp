// Listing 200 logs stored on the controller, as the Data Log button does:
// the status query, one record query per log, the dialog with its progress
// windows and the list. Beside the whole listing it times the same 201
// exchanges alone (the waits on the bus and on the controller), and counts
// the main thread's CPU time, so the display's own share shows apart from
// the waits.
#include "benchmain.h"
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "link/canqueries.h"
#include "menus/logfiledialog.h"
#include "support/temproot.h"

#include <QApplication>
#include <QListWidget>
#include <benchmark/benchmark.h>
#include <time.h>

namespace {

constexpr int kLogs = 200;

double nowMs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Controller {
    TempRoot root;
    FakeControllerLink link;
    FakeQueries queries{link.ecu()};
    Controller()
    {
        for (const char *p : {"/media/sda1", "/media/sdb1", "/media/mmcblk1p1"})
            root.shell().script(QStringLiteral("mount | grep \"%1\"").arg(QLatin1String(p)), 1);
        std::vector<FakeQueries::LogFile> logs;
        for (int i = 0; i < kLogs; ++i)
            logs.push_back({QStringLiteral("LOG%1.DLZ").arg(i, 5, 10, QLatin1Char('0')).toLatin1(),
                            QByteArray(64, 'x')});
        queries.setLogs(logs);
    }
};

void report(benchmark::State &state, double wallMs, double cpuMs)
{
    const double n = double(state.iterations());
    state.counters["wall_ms"] = wallMs / n;
    state.counters["main_cpu_ms"] = cpuMs / n;
    state.counters["cpu_share"] = wallMs > 0 ? cpuMs / wallMs : 0;
}

void BM_ListStoredLogs(benchmark::State &state)
{
    Controller c;
    if (!c.link.isReady()) {
        state.SkipWithError("link not ready");
        return;
    }
    QWidget menu;
    menu.resize(800, 480);
    double wall = 0, cpu = 0;
    int rows = 0;
    for (auto _ : state) {
        const double w0 = nowMs(CLOCK_MONOTONIC), c0 = nowMs(CLOCK_THREAD_CPUTIME_ID);
        LogFileDialog dialog(&menu);
        rows = dialog.fileList()->count();
        wall += nowMs(CLOCK_MONOTONIC) - w0;
        cpu += nowMs(CLOCK_THREAD_CPUTIME_ID) - c0;
        benchmark::DoNotOptimize(rows);
    }
    report(state, wall, cpu);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ListStoredLogs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same exchanges without the dialog.
void BM_ListQueriesOnly(benchmark::State &state)
{
    Controller c;
    if (!c.link.isReady()) {
        state.SkipWithError("link not ready");
        return;
    }
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double w0 = nowMs(CLOCK_MONOTONIC), c0 = nowMs(CLOCK_THREAD_CPUTIME_ID);
        zarn_log_status status;
        int r = CAN_LOG_GetStatus(&status);
        for (uint32_t i = 0; i < status.numfiles; ++i) {
            zarn_log_file_info info;
            r |= CAN_LOG_GetLogFileInfo(&info, i);
        }
        wall += nowMs(CLOCK_MONOTONIC) - w0;
        cpu += nowMs(CLOCK_THREAD_CPUTIME_ID) - c0;
        benchmark::DoNotOptimize(r);
    }
    report(state, wall, cpu);
}
BENCHMARK(BM_ListQueriesOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
