// What a frame costs while the display shows a drive: the main window with
// the default layout, its CAN link on a socket pair whose far end plays the
// controller simulator's drive (the simulator's broadcast schedule: engine
// speed every 20 ms, the clock every 50 ms, the other channels every 50 to
// 500 ms), run in real time on the window's own timers for a fixed number of
// display ticks. Reported per case:
// - main_ms/tick: the main thread's CPU time per display tick, and main_%
//   the same as a share of one core;
// - frames/s: frames of the main window painted per second of the run;
// - px/tick and px/frame: pixels of the main window repainted (the union of
//   the paint events' regions in each frame) per tick and per frame;
//   painted_px/tick counts every widget's paint region, so a pixel painted
//   by a gauge and by the view beneath it counts twice;
// - rx_% and pool_%: the receive thread's and Qt's pooled threads' share of
//   a core.
// Cases: the default screen, the same drive on a screen with no gauges, and
// the default screen with the main menu open over it. Two more cases show
// the receive thread alone: a silent bus, and a bus kept full of frames.
//
// FRAMECOST_TICKS sets the number of display ticks of a case (300 by default,
// about ten seconds).
#include "benchmain.h"
#include "benchscreen.h"
#include "configblocks.h"
#include "enginerun.h"
#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "link/canlink.h"
#include "link/datalog.h"
#include "link/monitor.h"
#include "mainwindow/mainwindow.h"
#include "menus/dlgfilebrowser.h"
#include "platform/canport.h"
#include "support/datalogfile.h"
#include "support/eventwait.h"
#include "support/temproot.h"
#include "support/threaduse.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t kSerial = 0x0C5;

// The simulator's broadcast channels and their periods.
struct Channel {
    uint32_t index;
    int periodMs;
    float EngineState::*value;
};
const Channel kChannels[] = {
    {1, 20, &EngineState::rpm},       {29, 20, &EngineState::throttle},
    {5, 50, &EngineState::targetAfr}, {6, 50, &EngineState::afr},
    {8, 50, &EngineState::afr},       {34, 100, &EngineState::oil},
    {220, 100, &EngineState::speed},  {299, 100, &EngineState::speed},
    {31, 500, &EngineState::coolant}, {33, 500, &EngineState::battery},
};
constexpr int kClockPeriodMs = 50;
// The drive starts a second into the pull through the gears, so that the
// needles move during the run.
constexpr double kDriveStart = 6.0;

int ticksPerCase()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("FRAMECOST_TICKS", &ok);
    return ok && n > 0 ? n : 300;
}

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double threadCpuSeconds(pthread_t thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0)
        return 0;
    return cpuSeconds(clock);
}

// CPU seconds of Qt's pooled worker threads (as /proc counts them, in ticks
// of the kernel's clock).
double pooledThreadSeconds()
{
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("Thread (pooled)"))
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The fields after the command name, which is in parentheses.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            seconds += (f[11].toDouble() + f[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

qint64 area(const QRegion &region)
{
    qint64 pixels = 0;
    for (const QRect &r : region)
        pixels += qint64(r.width()) * r.height();
    return pixels;
}

// Counts the frames of one top-level window and the pixels they repaint: a
// frame starts with the window's update request, and the paint events that
// follow, in window coordinates, make up its region.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    void reset()
    {
        endFrame();
        frames = 0;
        unionPixels = paintedPixels = 0;
    }
    void finish() { endFrame(); }

    int frames = 0;
    qint64 unionPixels = 0;
    qint64 paintedPixels = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest &&
            (watched == m_window || watched == m_window->windowHandle())) {
            endFrame();
        } else if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->window() == m_window) {
                const QRegion region = static_cast<QPaintEvent *>(event)->region().translated(
                    widget->mapTo(m_window, QPoint(0, 0)));
                m_frame += region;
                paintedPixels += area(region);
            }
        }
        return false;
    }

private:
    void endFrame()
    {
        if (m_frame.isEmpty())
            return;
        ++frames;
        unionPixels += area(m_frame);
        m_frame = QRegion();
    }

    QWidget *m_window;
    QRegion m_frame;
};

// The display on a socket pair with the simulated controller at the far end.
class Display {
public:
    Display()
    {
        writeLamps(m_root);
        canlink_reset();
        if (platform::canSocketPair(m_fds) != 0)
            return;
        canid_serialnumber = 0x123;
        CAN_UsePortForTests("can0", m_fds[0]);
        ecu = std::make_unique<FakeController>(m_fds[1], m_fds[0], kSerial);
        queries = std::make_unique<FakeQueries>(*ecu);
        blocks = std::make_unique<FakeBlocks>(*ecu);
        installConfigurationBlocks(*blocks);
        queries->setSystemInfo(kSerial, 0x06000000, 1);
        ecu->start();
        window = std::make_unique<MainWindow>();
        window->setGeometry(0, 0, 800, 480);
        window->Initialize(QStringLiteral("0"));
        ecu->announce();
    }
    ~Display()
    {
        stopFeeding();
        window.reset();
        blocks.reset();
        queries.reset();
        ecu.reset();
        platform::canClose(m_fds[1]);
    }

    // The simulator's drive, on its own thread; returns once the display has
    // found the controller (or after 5 s).
    void startDrive()
    {
        m_feeding = true;
        m_feeder = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            int64_t clockDue = 0;
            int64_t due[std::size(kChannels)] = {};
            while (m_feeding && ecu->connected()) {
                const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count();
                const EngineState engine = engineAt(kDriveStart + double(now) / 1000.0);
                if (now >= clockDue) {
                    timeval tv{};
                    gettimeofday(&tv, nullptr);
                    ecu->broadcastClock(localClockMs(tv.tv_sec, long(tv.tv_usec)));
                    clockDue = now + kClockPeriodMs;
                }
                for (size_t i = 0; i < std::size(kChannels); ++i) {
                    if (now < due[i])
                        continue;
                    ecu->broadcastChannel(kChannels[i].index, engine.*kChannels[i].value);
                    due[i] = now + kChannels[i].periodMs;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // Until the controller is known and its status pass is over.
        QElapsedTimer waited;
        waited.start();
        while (!window->zarnFound() && waited.elapsed() < 5000)
            runFor(50);
    }

    // Frames as fast as the bus takes them.
    void startFlood()
    {
        m_feeding = true;
        m_feeder = std::thread([this] {
            uint32_t n = 0;
            while (m_feeding && ecu->connected()) {
                if (ecu->broadcastChannel(29, float(n % 100)))
                    ++flooded;
                ++n;
            }
        });
    }

    void stopFeeding()
    {
        m_feeding = false;
        if (m_feeder.joinable())
            m_feeder.join();
    }

    // Runs the event loop for `ticks` display ticks.
    void runTicks(int ticks)
    {
        QEventLoop loop;
        int seen = 0;
        const auto connection =
            QObject::connect(window->m_displayTimer, &QTimer::timeout, &loop, [&] {
                if (++seen >= ticks)
                    loop.quit();
            });
        loop.exec();
        QObject::disconnect(connection);
    }

    // Runs the event loop for `ms` milliseconds.
    static void runFor(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    TempRoot &root() { return m_root; }

    std::unique_ptr<FakeController> ecu;
    std::unique_ptr<FakeQueries> queries;
    std::unique_ptr<FakeBlocks> blocks;
    std::unique_ptr<MainWindow> window;
    std::atomic<uint64_t> flooded{0};

private:
    TempRoot m_root;
    int m_fds[2] = {-1, -1};
    std::thread m_feeder;
    std::atomic<bool> m_feeding{false};
};

enum Case { DefaultScreen, NoGauges, MenuOpen };

void BM_FrameCost(benchmark::State &state)
{
    const Case which = Case(state.range(0));
    const int ticks = ticksPerCase();
    Display display;
    if (!display.window) {
        state.SkipWithError("no socket pair");
        return;
    }
    MainWindow &window = *display.window;
    display.startDrive();
    if (which == NoGauges)
        window.clearwidgets();
    if (which == MenuOpen)
        window.startMainMenu();
    display.runTicks(30);

    PaintCounter counter(&window);
    for (auto _ : state) {
        counter.reset();
        const pthread_t rx = canrx_thread_p.native_handle();
        const double rx0 = threadCpuSeconds(rx);
        const double pool0 = pooledThreadSeconds();
        const double main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        display.runTicks(ticks);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double main = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
        const double rxCpu = threadCpuSeconds(rx) - rx0;
        const double pool = pooledThreadSeconds() - pool0;
        counter.finish();
        state.SetIterationTime(seconds);
        state.counters["main_ms/tick"] = main * 1000 / ticks;
        state.counters["main_%"] = main / seconds * 100;
        state.counters["rx_%"] = rxCpu / seconds * 100;
        state.counters["pool_%"] = pool / seconds * 100;
        state.counters["frames/s"] = counter.frames / seconds;
        state.counters["px/tick"] = double(counter.unionPixels) / ticks;
        state.counters["px/frame"] =
            counter.frames ? double(counter.unionPixels) / counter.frames : 0.0;
        state.counters["painted_px/tick"] = double(counter.paintedPixels) / ticks;
    }
    if (which == MenuOpen)
        window.mainMenuExitHook();
}
BENCHMARK(BM_FrameCost)
    ->ArgName("screen")
    ->Arg(DefaultScreen)
    ->Arg(NoGauges)
    ->Arg(MenuOpen)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The receive thread's share of a core on a silent bus (arg 0) and on a bus
// kept full of broadcasts (arg 1, with the frames taken per second).
void BM_ReceiveThread(benchmark::State &state)
{
    const bool flood = state.range(0) != 0;
    Display display;
    if (!display.window) {
        state.SkipWithError("no socket pair");
        return;
    }
    // The display's own timers would blur the figure: only the thread runs.
    display.window->m_displayTimer->stop();
    display.window->m_localTimer->stop();
    Display::runFor(200);
    if (flood)
        display.startFlood();
    for (auto _ : state) {
        const pthread_t rx = canrx_thread_p.native_handle();
        const uint32_t frames0 = canreceivedframes;
        const double rx0 = threadCpuSeconds(rx);
        QElapsedTimer wall;
        wall.start();
        Display::runFor(3000);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double rxCpu = threadCpuSeconds(rx) - rx0;
        const double frames = double(canreceivedframes - frames0);
        state.SetIterationTime(seconds);
        state.counters["rx_%"] = rxCpu / seconds * 100;
        state.counters["frames/s"] = frames / seconds;
        state.counters["rx_us/frame"] = frames > 0 ? rxCpu * 1e6 / frames : 0.0;
    }
    display.stopFeeding();
}
BENCHMARK(BM_ReceiveThread)
    ->ArgName("flood")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A log of the simulator's drive as the recorder writes it: one record per
// clock broadcast, the channels where the display's decoder puts them.
QByteArray driveLog(int seconds)
{
    QByteArray log = dataLogStart();
    const int records = seconds * 1000 / kClockPeriodMs;
    for (int n = 0; n < records; ++n) {
        float_channel m[MONITOR_ENTRIES];
        for (float_channel &e : m)
            e = {0.0f, CHANNEL_STATUS_NODATA};
        const uint64_t clock = 1700000000000ULL + uint64_t(n) * kClockPeriodMs;
        const uint32_t low = uint32_t(clock);
        std::memcpy(&m[0].value, &low, 4);
        m[0].status = uint32_t(clock >> 32);
        const EngineState e = engineAt(kDriveStart + double(n) * kClockPeriodMs / 1000.0);
        for (const Channel &c : kChannels)
            m[getDecodedFloatchPtr(0x06000000, c.index) - Monitor] = {e.*c.value, 0};
        log += QByteArray(reinterpret_cast<const char *>(m), sizeof m);
    }
    return log;
}

// Playback against driving, in one run: the default screen driven by the
// simulator's drive, then the same screen playing a recording of that drive
// (chosen in the playback file chooser, as a user does) while the controller
// goes on broadcasting. Per phase: the whole process's share of a core
// (proc_%), the main thread's CPU per tick, and the times a second the
// receive thread (rx_wakes/s) and the playback thread (play_wakes/s) went to
// sleep; play/drive is the ratio of the two phases' proc_%.
void BM_PlaybackBesideDriving(benchmark::State &state)
{
    const int ticks = ticksPerCase();
    Display display;
    if (!display.window) {
        state.SkipWithError("no socket pair");
        return;
    }
    MainWindow &window = *display.window;
    const int logSeconds = ticks * 33 / 1000 + 15;
    if (!display.root().writeFile(QStringLiteral("/internal/logs/drive.dl"),
                                  driveLog(logSeconds))) {
        state.SkipWithError("cannot write the log");
        return;
    }
    display.startDrive();
    display.runTicks(30);

    struct Phase {
        double proc = 0, main = 0, seconds = 0;
        ThreadUse rx, play;
    };
    const auto measure = [&] {
        Phase p;
        const ThreadUse rx0 = threadUse("canrx");
        const ThreadUse play0 = threadUse("playback");
        const double proc0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        display.runTicks(ticks);
        p.seconds = double(wall.nsecsElapsed()) / 1e9;
        p.main = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
        p.proc = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - proc0;
        const ThreadUse rx1 = threadUse("canrx");
        const ThreadUse play1 = threadUse("playback");
        p.rx = {rx1.cpuSeconds - rx0.cpuSeconds, rx1.sleeps - rx0.sleeps};
        p.play = {play1.cpuSeconds - play0.cpuSeconds, play1.sleeps - play0.sleeps};
        return p;
    };
    const auto report = [&](const char *name, const Phase &p) {
        const std::string n(name);
        state.counters[n + "_proc_%"] = p.proc / p.seconds * 100;
        state.counters[n + "_main_ms/tick"] = p.main * 1000 / ticks;
        state.counters[n + "_rx_wakes/s"] = double(p.rx.sleeps) / p.seconds;
        state.counters[n + "_play_wakes/s"] = double(p.play.sleeps) / p.seconds;
        state.counters[n + "_play_%"] = p.play.cpuSeconds / p.seconds * 100;
    };

    for (auto _ : state) {
        const Phase drive = measure();
        answerNextModal([](QWidget *w) {
            auto *chooser = qobject_cast<dlgFileBrowser *>(w);
            if (!chooser)
                return;
            chooser->internalButton()->setChecked(true);
            for (const char *step : {"logs", "drive.dl"}) {
                const auto found =
                    chooser->fileList()->findItems(QLatin1String(step), Qt::MatchExactly);
                if (found.isEmpty())
                    break;
                chooser->fileList()->setCurrentItem(found.first());
                chooser->itemClicked(found.first());
            }
            chooser->action1Button()->click();
        });
        window.handlePlaybackMenu();
        if (!window.isSimulatorRunning()) {
            state.SkipWithError("the playback did not start");
            return;
        }
        display.runTicks(30);
        const Phase play = measure();
        state.SetIterationTime(drive.seconds + play.seconds);
        report("drive", drive);
        report("play", play);
        state.counters["play/drive"] = drive.proc > 0 ? play.proc / drive.proc : 0.0;
        if (!window.isSimulatorRunning())
            state.SkipWithError("the playback ended before the measurement did");
        answerNextMessageBox();      // "Playback complete"
        window.handlePlaybackMenu(); // stop
        waitUntil([&] { return !window.isSimulatorRunning(); });
    }
    display.stopFeeding();
}
BENCHMARK(BM_PlaybackBesideDriving)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
