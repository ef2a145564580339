// Start-up in host mode: the start-up defaults, the main window built and
// initialised and its first frame painted, in a fresh root (the first start,
// which writes the default configuration) and in one that already holds it.
// Memory is the process's resident size after the window is up.
#include "benchmain.h"
#include "benchscreen.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "support/temproot.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <benchmark/benchmark.h>
#include <memory>
#include <unistd.h>

namespace {

void startOnce()
{
    QString screen;
    mainlineGetDefaultSettings(&screen);
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(screen);
    QImage frame(800, 480, QImage::Format_ARGB32_Premultiplied);
    window->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

void BM_StartupFirstStart(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_unique<TempRoot>();
        state.ResumeTiming();
        startOnce();
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupFirstStart)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupLaterStart(benchmark::State &state)
{
    TempRoot root;
    startOnce();
    for (auto _ : state)
        startOnce();
    state.counters["resident_MB"] = residentMegabytes();
}
BENCHMARK(BM_StartupLaterStart)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, false);
}
