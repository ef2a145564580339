// Restore and save of a full screen: 32 gauges, 32 labels and 17 switches in
// the settings file. The save's closing system-level sync is answered by the
// temporary root's shell recorder, so the figure is the program's own work.
#include "benchmain.h"
#include "mainwindow/mainwindow.h"
#include "support/temproot.h"

#include <QApplication>
#include <QSettings>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Prepares a densely filled screen layout in the settings, then times a MainWindow restoring and
// saving it. writeFullScreen() stores three arrays, for gauges, labels and switches, under the
// group of the given screen number. Screen writes them first and only then creates and initializes
// the window. Both benchmarks build one such window outside the loop and repeat a single call on
// it.
void writeFullScreen(int screen)
{
    // As a local object it writes its pending changes out when the function returns, which is
    // before the window is created.
    QSettings s(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    s.beginGroup(QStringLiteral("Layout%1").arg(screen));
    s.setValue(QStringLiteral("v"), 6);
    s.setValue(QStringLiteral("Background"), QString());
    // No size is passed, so QSettings derives the stored count from the highest index written; the
    // same holds for the two arrays below.
    s.beginWriteArray(QStringLiteral("analogMeters"));
    for (int i = 0; i < MAX_SCREEN_GAUGES; ++i) {
        s.setArrayIndex(i);
        // Cycles through kinds 0 to 10, so a full screen mixes them: over 32 gauges, kinds 0 to 9
        // come three times and kind 10 twice.
        const int kind = i % 11;
        s.setValue(QStringLiteral("gaugeType"), kind);
        s.setValue(QStringLiteral("size"),
                   kind == 6 ? QStringLiteral("(750,100)") : QStringLiteral("(150,150)"));
        // Eight columns 100 apart and rows 120 apart: gauge 13 lands at (500,120). The usual size
        // of 150 is larger than that spacing, so neighbours overlap.
        s.setValue(QStringLiteral("pos"),
                   QStringLiteral("(%1,%2)").arg(i % 8 * 100).arg(i / 8 * 120));
        s.setValue(QStringLiteral("label"), QStringLiteral("Gauge %1").arg(i));
        s.setValue(QStringLiteral("units"), QStringLiteral("psi"));
        s.setValue(QStringLiteral("minValue"), 0.0);
        s.setValue(QStringLiteral("maxValue"), 100.0);
        s.setValue(QStringLiteral("steps"), 5);
        s.setValue(QStringLiteral("startAngle"), -120.0);
        s.setValue(QStringLiteral("endAngle"), 120.0);
        // Kind 10 gets channel 2001; the others use 10 + i, so no two of them share a channel.
        s.setValue(QStringLiteral("channel"), kind == 10 ? 2001 : 10 + i);
        s.setValue(QStringLiteral("numericIndicatorEnabled"), true);
        s.setValue(QStringLiteral("crown"), true);
    }
    s.endArray();
    s.beginWriteArray(QStringLiteral("labels"));
    for (int i = 0; i < MAX_SCREEN_LABELS; ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("text"), QStringLiteral("Label %1").arg(i));
        // The same eight columns with rows 30 apart; label 13 lands at (500,30).
        s.setValue(QStringLiteral("pos"),
                   QStringLiteral("(%1,%2)").arg(i % 8 * 100).arg(i / 8 * 30));
        s.setValue(QStringLiteral("fontSize"), 16);
    }
    s.endArray();
    s.beginWriteArray(QStringLiteral("outputs"));
    for (int i = 0; i < MAX_SCREEN_SWITCHES; ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("text"), QStringLiteral("Out %1").arg(i + 1));
        // Nine to a row, starting at y = 300: switch index 16 lands at (616,390). Channels count
        // from 1, one above the index.
        s.setValue(QStringLiteral("pos"),
                   QStringLiteral("(%1,%2)").arg(i % 9 * 88).arg(300 + i / 9 * 90));
        s.setValue(QStringLiteral("channel"), i + 1);
        s.setValue(QStringLiteral("style"), i % 3);
    }
    s.endArray();
    s.endGroup();
}

// root is declared first, so it exists before the settings are written and outlives the window,
// which is destroyed before it.
struct Screen {
    TempRoot root;
    std::unique_ptr<MainWindow> window;
    Screen()
    {
        writeFullScreen(1);
        window = std::make_unique<MainWindow>();
        window->setGeometry(0, 0, 800, 480);
        // The same number as in writeFullScreen(1), whose group is Layout1; change the two
        // together.
        window->Initialize(QStringLiteral("1"));
    }
};

void BM_RestoreFullScreen(benchmark::State &state)
{
    Screen screen;
    for (auto _ : state) {
        // The window was already initialized by Screen, so this measures repeated restores into an
        // existing window and not its construction.
        screen.window->restoreSettings(screen.window.get(), QString());
        benchmark::DoNotOptimize(screen.window->m_gaugeCount);
    }
    // Taken after the last pass, these show how much was really restored; counts below those
    // written mean a lighter screen was timed.
    state.counters["gauges"] = screen.window->m_gaugeCount;
    state.counters["labels"] = screen.window->m_labelCount;
    state.counters["switches"] = screen.window->m_switchCount;
}
BENCHMARK(BM_RestoreFullScreen)->Unit(benchmark::kMillisecond);

void BM_SaveFullScreen(benchmark::State &state)
{
    Screen screen;
    // Nothing changes the window between passes, so every save starts from the same contents.
    for (auto _ : state)
        screen.window->saveSettings(false, QString());
}
BENCHMARK(BM_SaveFullScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, false);
}
