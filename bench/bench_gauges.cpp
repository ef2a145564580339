// Gauge painting: each kind at the size the add-gauge menu gives it, and the
// default screen (two digital read-outs, four 200 x 200 dials and the
// 400 x 400 engine-speed dial on the black screen) painted as one frame, each
// both ways: dials' still parts from their pictures, and every layer
// directly. The display tick repaints every 33 ms on a board many times
// slower than this machine, so the whole screen should stay well under 3 ms
// here; and the pictures a full screen of 32 gauges keeps.
#include "benchmain.h"
#include "benchscreen.h"
#include "gauges/qmeter.h"
#include "support/temproot.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct KindCase {
    qmeter_gaugetype kind;
    int width;
    int height;
};

const KindCase kKinds[] = {
    {QMETER_ANALOG, 200, 200},  {QMETER_BARGRAPH, 200, 80},     {QMETER_DIGITAL, 120, 60},
    {QMETER_AFR, 200, 200},     {QMETER_THIN_ANALOG, 200, 200}, {QMETER_STATUS_LED, 45, 45},
    {QMETER_RPM_BAR, 750, 100}, {QMETER_DIGITAL2, 120, 60},     {QMETER_SYMBOL, 45, 45},
    {QMETER_GRAPH, 200, 200},   {QMETER_GMETER, 200, 200},
};

void paintInto(QWidget &widget, QImage &image)
{
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
}

// Range 1: 1 paints the still parts from their picture, 0 paints every layer
// directly.
void BM_PaintKind(benchmark::State &state)
{
    TempRoot root;
    writeLamps(root);
    const KindCase &c = kKinds[state.range(0)];
    QMeter gauge(c.width, c.height, c.kind, nullptr, false);
    gauge.setStillLayerCached(state.range(1) != 0);
    gauge.setChannel(3);
    gauge.setLabel(QStringLiteral("Oil"));
    gauge.setUnits(QStringLiteral("psi"));
    gauge.setStartAngle(-135);
    gauge.setEndAngle(135);
    gauge.setNumericIndicatorEnabled(c.kind != QMETER_RPM_BAR);
    QImage image(gauge.size(), QImage::Format_ARGB32_Premultiplied);
    double v = 0;
    for (auto _ : state) {
        v = v >= 100 ? 0 : v + 1.7;
        gauge.setValue(v);
        paintInto(gauge, image);
    }
    state.SetLabel(QStringLiteral("kind %1, %2 x %3")
                       .arg(int(c.kind))
                       .arg(gauge.width())
                       .arg(gauge.height())
                       .toStdString());
}
BENCHMARK(BM_PaintKind)
    ->ArgNames({"kind", "cached"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(kKinds)) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The screen a display shows before anybody customised it.
struct DefaultScreen {
    QWidget screen;
    QList<QMeter *> gauges;

    DefaultScreen()
    {
        // The main window's black scene behind the gauges.
        screen.resize(800, 480);
        screen.setAutoFillBackground(true);
        QPalette black = screen.palette();
        black.setColor(QPalette::Window, Qt::black);
        screen.setPalette(black);
        const auto add = [this](qmeter_gaugetype kind, int w, int h, int x, int y, int channel,
                                const char *label, const char *units, double min, double max) {
            auto *g = new QMeter(w, h, kind, &screen, false);
            g->move(x, y);
            g->setChannel(channel);
            g->setLabel(QString::fromLatin1(label));
            g->setUnits(QString::fromLatin1(units));
            g->setMinValue(min);
            g->setMaxValue(max);
            g->setNumericIndicatorEnabled(true);
            gauges.append(g);
            return g;
        };
        QMeter *cts = add(QMETER_DIGITAL, 101, 50, 211, 0, 34, "CTS",
                          "\xB0"
                          "F",
                          -20, 300);
        cts->setLabelDisplayEnabled(true);
        cts->setMaxThresholdEnabled(true);
        cts->setNormalMax(240);
        cts->setCautionMax(240);
        cts->setBackground(QColor(72, 72, 96, 50));
        QMeter *battery = add(QMETER_DIGITAL, 101, 50, 488, 0, 36, "Battery", " V", 8, 18);
        battery->setPrecision(1);
        battery->setLabelDisplayEnabled(true);
        battery->setNormalMin(8.5);
        battery->setCautionMin(0);
        battery->setMinThresholdEnabled(true);
        battery->setBackground(QColor(72, 72, 96, 50));
        const auto dial = [](QMeter *g, int steps, double start, double end) {
            g->setSteps(steps);
            g->setStartAngle(start);
            g->setEndAngle(end);
        };
        dial(add(QMETER_ANALOG, 200, 200, 17, 232, 258, "Speed", "MPH", 0, 150), 6, -180, 90);
        QMeter *oil = add(QMETER_ANALOG, 200, 200, 578, 232, 37, "Oil", "PSI", 0, 100);
        dial(oil, 5, -180, 45);
        oil->setMaxPeakIndicatorEnabled(true);
        oil->setMinPeakIndicatorEnabled(true);
        QMeter *coolant = add(QMETER_ANALOG, 200, 200, 25, 31, 34, "Coolant", "F", 100, 250);
        dial(coolant, 3, -110, 80);
        coolant->setMaxThresholdEnabled(true);
        coolant->setNormalMax(247);
        coolant->setCautionMax(247);
        QMeter *afr = add(QMETER_AFR, 200, 200, 577, 31, 6, "AFR", "AFR", 10.7, 15.7);
        afr->setPrecision(1);
        dial(afr, 2, -60, 60);
        afr->setTarget(13.7);
        afr->setLabelDisplayEnabled(true);
        QMeter *rpm = add(QMETER_ANALOG, 400, 400, 200, 40, 1, "RPM", "RPM", 0, 8000);
        dial(rpm, 8, -205, 45);
        rpm->setScalingDivisor(1000);
        rpm->setMaxThresholdEnabled(true);
        rpm->setNormalMax(6500);
        rpm->setCautionMax(7000);
        rpm->setBackground(QColor(8, 8, 8, 255));
        rpm->setCautionColorEnabled(true);
    }

    void feed(double t)
    {
        for (QMeter *g : gauges)
            g->setValue(g->minValue() + (g->maxValue() - g->minValue()) * t);
    }

    void setCached(bool on)
    {
        for (QMeter *g : gauges)
            g->setStillLayerCached(on);
    }
};

qint64 pictureBytes(const QList<QMeter *> &gauges)
{
    qint64 bytes = 0;
    for (const QMeter *g : gauges)
        bytes += g->cachedPictureBytes();
    return bytes;
}

// Range 0: 1 paints the dials' still parts from their pictures, 0 paints
// every layer directly.
void BM_PaintDefaultScreen(benchmark::State &state)
{
    DefaultScreen s;
    s.setCached(state.range(0) != 0);
    QImage frame(s.screen.size(), QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        t = t >= 1 ? 0 : t + 0.013;
        s.feed(t);
        s.screen.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    state.counters["pictures_kB"] = double(pictureBytes(s.gauges)) / 1024;
}
BENCHMARK(BM_PaintDefaultScreen)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The pictures a full screen of 32 gauges keeps between paints, once each
// has been painted through a sweep of its range: the default screen and 25
// more 200 x 200 dials (the largest gauges the add-gauge menu makes besides
// the engine-speed dial), with bands, numbers and units.
void BM_FullScreenPictures(benchmark::State &state)
{
    DefaultScreen s;
    for (int i = 0; i < 25; ++i) {
        auto *g = new QMeter(200, 200, i % 2 ? QMETER_ANALOG : QMETER_AFR, &s.screen, false);
        g->move(200 * (i % 4), 120 * (i / 8));
        g->setChannel(10 + i);
        g->setUnits(QStringLiteral("psi"));
        g->setMaxThresholdEnabled(true);
        g->setNormalMax(80);
        g->setCautionMax(90);
        g->setNumericIndicatorEnabled(true);
        s.gauges.append(g);
    }
    s.setCached(state.range(0) != 0);
    QImage frame(s.screen.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (double t = 0; t <= 1; t += 0.05) {
            s.feed(t);
            s.screen.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        }
    }
    state.counters["gauges"] = double(s.gauges.size());
    state.counters["pictures_MB"] = double(pictureBytes(s.gauges)) / (1024 * 1024);
}
BENCHMARK(BM_FullScreenPictures)
    ->ArgName("cached")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, false);
}
