// One display tick of a full screen: 32 gauges of mixed kinds (dials, thin
// dials, bars, read-outs, lamps, the air-fuel meter, a graph, a G-meter, an
// engine-speed dial fed by the engine-speed push) with new values in Monitor
// each time, the push and the tick's pass over every gauge, then the whole
// 800 x 480 window painted into an image. The display timer runs every
// 33 ms on a board many times slower than this machine: the target here is
// under 5 ms. A second case leaves out the painting. Memory is the
// process's resident size with the full screen up.
#include "benchmain.h"
#include "benchscreen.h"
#include "gauges/qmeter.h"
#include "link/monitor.h"
#include "mainwindow/mainwindow.h"
#include "support/temproot.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <unistd.h>

namespace {

// The 32 gauges of the screen: eight columns of four rows, 100 x 120 cells.
const qmeter_gaugetype kKinds[32] = {
    QMETER_ANALOG,   QMETER_ANALOG,      QMETER_BARGRAPH,   QMETER_DIGITAL, QMETER_THIN_ANALOG,
    QMETER_DIGITAL2, QMETER_STATUS_LED,  QMETER_BARGRAPH,   QMETER_ANALOG,  QMETER_THIN_ANALOG,
    QMETER_DIGITAL,  QMETER_DIGITAL,     QMETER_BARGRAPH,   QMETER_GRAPH,   QMETER_GMETER,
    QMETER_ANALOG,   QMETER_AFR,         QMETER_ANALOG,     QMETER_DIGITAL, QMETER_BARGRAPH,
    QMETER_SYMBOL,   QMETER_THIN_ANALOG, QMETER_DIGITAL2,   QMETER_ANALOG,  QMETER_ANALOG,
    QMETER_BARGRAPH, QMETER_DIGITAL,     QMETER_STATUS_LED, QMETER_ANALOG,  QMETER_THIN_ANALOG,
    QMETER_DIGITAL,  QMETER_DIGITAL,
};

class FullScreen {
public:
    FullScreen()
    {
        writeLamps(m_root);
        window = std::make_unique<MainWindow>();
        window->setGeometry(0, 0, 800, 480);
        window->Initialize(QStringLiteral("0"));
        // The benchmark drives the tick itself.
        window->m_displayTimer->stop();
        window->m_localTimer->stop();
        window->hide();
        window->clearwidgets(); // the start screen's layout makes way
        for (int i = 0; i < 32; ++i) {
            const qmeter_gaugetype kind = kKinds[i];
            const bool round = kind == QMETER_ANALOG || kind == QMETER_THIN_ANALOG ||
                               kind == QMETER_AFR || kind == QMETER_GRAPH || kind == QMETER_GMETER;
            const QSize size = round                                               ? QSize(100, 100)
                               : kind == QMETER_BARGRAPH                           ? QSize(100, 40)
                               : kind == QMETER_DIGITAL || kind == QMETER_DIGITAL2 ? QSize(100, 50)
                                                                                   : QSize(45, 45);
            auto *g = new QMeter(size.width(), size.height(), kind, window.get(), false);
            g->move(100 * (i % 8), 120 * (i / 8));
            // Entry 1 (engine speed) for the first dial, the others spread
            // over the channels.
            const int entry = i == 0 ? 1 : kind == QMETER_AFR ? 6 : 20 + 7 * i;
            g->setChannel(entry);
            g->setFloatchptr(&Monitor[entry]);
            g->setMinValue(0);
            g->setMaxValue(i == 0 ? 8000 : 100);
            g->setSteps(5);
            g->setStartAngle(-135);
            g->setEndAngle(135);
            g->setLabel(QStringLiteral("Ch %1").arg(entry));
            g->setUnits(QStringLiteral("psi"));
            g->setNumericIndicatorEnabled(true);
            g->setMaxPeakIndicatorEnabled(i % 3 == 0);
            g->show();
            window->m_gauges[window->m_gaugeCount++] = g;
            if (i == 0)
                window->m_rpmGauges[0] = g;
            if (kind == QMETER_AFR) {
                g->setMinValue(10);
                g->setMaxValue(20);
                window->m_afrMeter = g;
            }
        }
    }

    // New values as a drive would bring them, then the push and the tick.
    void tick()
    {
        ++m_step;
        const float phase = float(m_step % 100) / 100.0f;
        {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            for (int entry = 2; entry < MONITOR_ENTRIES; ++entry)
                Monitor[entry] = float_channel{100.0f * phase, 0};
            Monitor[1] = float_channel{800.0f + 6000.0f * phase, 0};
            Monitor[6] = float_channel{12.0f + 4.0f * phase, 0};
            Monitor[14] = float_channel{float(m_step % 2), 0};
            rawrtc += 33;
        }
        window->handleRPMUpdate(800.0f + 6000.0f * phase);
        window->handleupdateParameters();
    }

    std::unique_ptr<MainWindow> window;

private:
    TempRoot m_root;
    int m_step = 0;
};

void BM_DisplayTickFullScreen(benchmark::State &state)
{
    FullScreen screen;
    QImage frame(800, 480, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        screen.tick();
        screen.window->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["resident_MB"] = residentMegabytes();
}
BENCHMARK(BM_DisplayTickFullScreen)->Unit(benchmark::kMillisecond);

void BM_DisplayTickValuesOnly(benchmark::State &state)
{
    FullScreen screen;
    for (auto _ : state)
        screen.tick();
}
BENCHMARK(BM_DisplayTickValuesOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, false);
}
