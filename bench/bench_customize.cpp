// Leaving customize mode with a full screen (32 gauges, 32 labels, 17
// switches): from the press of the save button until the layout is in the
// settings file, with the window's repaints on the way. The save's closing
// system-level sync is answered by the temporary root's shell recorder.
#include "benchmain.h"
#include "mainwindow/mainwindow.h"
#include "platform/clock.h"
#include "support/temproot.h"

#include <QApplication>
#include <QSettings>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Stores a full layout in the settings, builds a window from it, then repeatedly enters edit mode
// off the clock and times the button press that leaves it. The layout has to be written before the
// window initializes.
void writeFullScreen(int screen)
{
    QSettings s(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    s.beginGroup(QStringLiteral("Layout%1").arg(screen));
    s.setValue(QStringLiteral("v"), 6);
    s.beginWriteArray(QStringLiteral("analogMeters"));
    for (int i = 0; i < MAX_SCREEN_GAUGES; ++i) {
        s.setArrayIndex(i);
        // Kinds cycle from 0 to 10: gauges 6, 17 and 28 get the wide size, gauges 10 and 21
        // channel 2001.
        const int kind = i % 11;
        s.setValue(QStringLiteral("gaugeType"), kind);
        s.setValue(QStringLiteral("size"),
                   kind == 6 ? QStringLiteral("(750,100)") : QStringLiteral("(150,150)"));
        // Eight to a row: gauge 13 lands at (500,120). The 150-pixel gauges overlap their
        // neighbours, as the steps are only 100 and 120.
        s.setValue(QStringLiteral("pos"),
                   QStringLiteral("(%1,%2)").arg(i % 8 * 100).arg(i / 8 * 120));
        s.setValue(QStringLiteral("label"), QStringLiteral("Gauge %1").arg(i));
        s.setValue(QStringLiteral("minValue"), 0.0);
        s.setValue(QStringLiteral("maxValue"), 100.0);
        s.setValue(QStringLiteral("channel"), kind == 10 ? 2001 : 10 + i);
    }
    s.endArray();
    s.beginWriteArray(QStringLiteral("labels"));
    for (int i = 0; i < MAX_SCREEN_LABELS; ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("text"), QStringLiteral("Label %1").arg(i));
        s.setValue(QStringLiteral("pos"),
                   QStringLiteral("(%1,%2)").arg(i % 8 * 100).arg(i / 8 * 30));
    }
    s.endArray();
    s.beginWriteArray(QStringLiteral("outputs"));
    for (int i = 0; i < MAX_SCREEN_SWITCHES; ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("text"), QStringLiteral("Out %1").arg(i + 1));
        // Nine to a row: the last of 17 switches, i = 16, lands at (616,390).
        s.setValue(QStringLiteral("pos"),
                   QStringLiteral("(%1,%2)").arg(i % 9 * 88).arg(300 + i / 9 * 90));
        s.setValue(QStringLiteral("channel"), i + 1);
    }
    s.endArray();
    s.endGroup();
}

void BM_LeaveCustomizeFullScreen(benchmark::State &state)
{
    TempRoot root;
    writeFullScreen(1);
    // Declared after the root, so the window is destroyed before it.
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(QStringLiteral("1"));
    // The button's one-second debounce is passed on the fake clock.
    platform::useFakeClock();
    for (auto _ : state) {
        state.PauseTiming();
        // The timed press leaves edit mode, so each iteration has to enter it again first.
        window->setAllGaugeEditMode(true);
        // In microseconds: 1.1 s, just past the debounce, so that a press soon after the previous
        // one still counts.
        platform::advanceFakeClock(1100000);
        state.ResumeTiming();
        window->handleCustomizeButton();
    }
    platform::useRealClock();
    // These show that the layout really loaded; lower counts than were written would mean a
    // lighter screen was timed.
    state.counters["gauges"] = window->m_gaugeCount;
    state.counters["labels"] = window->m_labelCount;
    state.counters["switches"] = window->m_switchCount;
}
BENCHMARK(BM_LeaveCustomizeFullScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, false);
}
