// The graph gauge's trace: a rise between two columns is one stroke, and the
// trace outlives the chart's picture (the gauge made again when its screen
// is shown again, a change of its look) for as long as the chart spans.
#include "gauges/graphtrace.h"
#include "gauges/qmeter.h"
#include "platform/clock.h"

#include <QImage>
#include <QtTest>
#include <cmath>
#include <memory>

namespace {

constexpr int64_t kStepUs = 60000; // a little more than one column (about 52 ms)

std::unique_ptr<QMeter> makeGraph(floatch *channel)
{
    auto graph = std::make_unique<QMeter>(200, 200, QMETER_GRAPH, nullptr, false);
    graph->setBackground(Qt::black);
    graph->setForeground(Qt::white);
    graph->setStateColor(GAUGE_NORMAL, Qt::red);
    graph->setMinValue(0);
    graph->setMaxValue(100);
    graph->setScaleTextValuesEnabled(false); // the plot area: all but 6 columns
    graph->setFloatchptr(channel);
    return graph;
}

QImage shot(QMeter &m)
{
    QImage image(m.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    m.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

bool isTrace(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}

// The rows of column range [x0, x1] that hold trace.
QList<int> traceRows(const QImage &image, int x0, int x1)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x <= x1; ++x)
            if (isTrace(image.pixel(x, y))) {
                rows << y;
                break;
            }
    return rows;
}

// Columns of [x0, x1] that hold trace.
int traceColumns(const QImage &image, int x0, int x1)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (isTrace(image.pixel(x, y))) {
                ++n;
                break;
            }
    return n;
}

// Paints the graph through `steps` columns at `value`.
void run(QMeter &graph, double value, int steps)
{
    graph.setValue(value);
    for (int i = 0; i < steps; ++i) {
        platform::advanceFakeClock(kStepUs);
        shot(graph);
    }
}

} // namespace

class TestGraphTrace : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void riseIsOneStroke();
    void traceKeptWhenTheChartIsMadeAgain_data();
    void traceKeptWhenTheChartIsMadeAgain();
    void timeWithoutDataIsAGap();
    void noReadingBeforeTheFirstValue_data();
    void noReadingBeforeTheFirstValue();
    void historyGoesOnWhileAway_data();
    void historyGoesOnWhileAway();
};

void TestGraphTrace::init()
{
    platform::useFakeClock();
    resetGraphTraces();
}

void TestGraphTrace::cleanup()
{
    resetGraphTraces();
    platform::useRealClock();
}

void TestGraphTrace::riseIsOneStroke()
{
    floatch channel{0, 0};
    auto graph = makeGraph(&channel);
    run(*graph, 10, 10);
    const QImage flat = shot(*graph);
    const QList<int> low = traceRows(flat, 190, 199);
    QVERIFY(!low.isEmpty());
    run(*graph, 90, 1);
    const QImage risen = shot(*graph);
    const QList<int> high = traceRows(risen, 197, 199);
    QVERIFY(!high.isEmpty());
    QVERIFY(high.first() < low.first() - 100); // 80 of 100 on a chart about 170 high
    // Every row between the two levels is crossed by the trace in the last
    // columns: no gap between the old level and the new one.
    const QList<int> rise = traceRows(risen, 194, 199);
    for (int y = high.first(); y <= low.last(); ++y)
        QVERIFY2(rise.contains(y), qPrintable(QStringLiteral("row %1 not crossed").arg(y)));
}

void TestGraphTrace::traceKeptWhenTheChartIsMadeAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int64_t>("awayUs");
    QTest::addColumn<bool>("kept");
    QTest::newRow("screen shown again") << "again" << int64_t(1500000) << true;
    QTest::newRow("look changed") << "look" << int64_t(0) << true;
    QTest::newRow("another graph of the channel") << "other" << int64_t(500000) << true;
    QTest::newRow("shown again after the chart's span") << "again" << int64_t(11000000) << false;
}

void TestGraphTrace::traceKeptWhenTheChartIsMadeAgain()
{
    QFETCH(QString, how);
    QFETCH(int64_t, awayUs);
    QFETCH(bool, kept);
    floatch channel{0, 0};
    auto graph = makeGraph(&channel);
    run(*graph, 20, 40);
    run(*graph, 70, 40); // about 80 columns of a chart about 190 wide
    const QImage before = shot(*graph);
    QVERIFY(traceColumns(before, 100, 199) > 90);

    platform::advanceFakeClock(awayUs);
    std::unique_ptr<QMeter> other;
    if (how == "again")
        graph = makeGraph(&channel);
    else if (how == "other")
        other = makeGraph(&channel);
    else
        graph->setForeground(Qt::yellow); // the chart is made anew
    const QImage after = shot(other ? *other : *graph);
    const int away = int(awayUs / 51000);
    const int shown = traceColumns(after, 0, 199);
    if (kept) {
        // The trace stands where it stood, moved on by the time away.
        QVERIFY2(shown > 70, qPrintable(QString::number(shown)));
        QVERIFY(traceColumns(after, 100 - away, 190 - away) > 80);
    } else {
        QVERIFY2(shown <= 2, qPrintable(QString::number(shown)));
    }
}

// The controller silent for a while: its channels read 0 with status "no
// data". The trace stops and starts again with the data, with nothing drawn
// near the bottom of the chart and no stroke across the silent time.
void TestGraphTrace::timeWithoutDataIsAGap()
{
    floatch channel{50, 0};
    auto graph = makeGraph(&channel);
    graph->setChannel(3);
    run(*graph, 50, 30);
    channel = floatch{0, CHANNEL_STATUS_NODATA};
    run(*graph, 0, 60);
    channel = floatch{50, 0};
    run(*graph, 50, 30);
    const QImage image = shot(*graph);
    // A column is about 52 ms: the last 35 columns have data, the 70
    // before them none, and the 35 before those data again.
    QVERIFY(traceColumns(image, 165, 199) > 25);
    QCOMPARE(traceColumns(image, 100, 158), 0);
    QVERIFY(traceColumns(image, 60, 92) > 25);
    // The value 50 stands about halfway up; 0 would be the chart's bottom.
    const QList<int> rows = traceRows(image, 0, 199);
    QVERIFY(!rows.isEmpty());
    QVERIFY2(rows.last() < 150, qPrintable(QString::number(rows.last())));
}

void TestGraphTrace::noReadingBeforeTheFirstValue_data()
{
    QTest::addColumn<bool>("paced");
    QTest::newRow("repainted at once") << false;
    // The frame the clock took before the value came is what the paint
    // shows until the clock takes the next one.
    QTest::newRow("paced") << true;
}

// A graph made while its channel reads (a layout read in customize mode)
// paints before it is given its first value: its channel's trace gets no
// 0 the channel never read, only a gap until the value comes.
void TestGraphTrace::noReadingBeforeTheFirstValue()
{
    QFETCH(bool, paced);
    floatch channel{50, 0};
    auto graph = makeGraph(&channel);
    graph->setChannel(3);
    graph->setRepaintsPaced(paced);
    graph->show();
    for (int i = 0; i < 5; ++i) {
        platform::advanceFakeClock(kStepUs);
        graph->flushRepaint();
        shot(*graph);
    }
    run(*graph, 50, 5);
    graph->flushRepaint();
    run(*graph, 50, 5);
    const std::deque<GraphPoint> &trace = graphTraceFor(&channel)->points();
    QVERIFY(!trace.empty());
    for (const GraphPoint &point : trace)
        QVERIFY2(std::isnan(point.value) || point.value == 50,
                 qPrintable(QString::number(point.value)));
    QCOMPARE(trace.back().value, 50.0);
}

void TestGraphTrace::historyGoesOnWhileAway_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("awaySteps"); // display ticks of 60 ms
    QTest::newRow("screen away 3 s") << "again" << 50;
    QTest::newRow("screen covered 3 s") << "covered" << 50;
    QTest::newRow("screen away longer than the chart") << "again" << 200;
    QTest::newRow("screen covered longer than the chart") << "covered" << 200;
}

// The graph's screen away (the graph made again when it comes back) or
// covered (the graph not painted): the display tick goes on, and the graph
// shown again has the time away in its history on the same time axis as
// before: no gap for it, and no old stretch standing apart from the new.
void TestGraphTrace::historyGoesOnWhileAway()
{
    QFETCH(QString, how);
    QFETCH(int, awaySteps);
    floatch channel{20, 0};
    auto graph = makeGraph(&channel);
    graph->setChannel(3);
    run(*graph, 20, 40);
    if (how == "again")
        graph.reset();
    channel = floatch{70, 0};
    for (int i = 0; i < awaySteps; ++i) {
        platform::advanceFakeClock(kStepUs);
        sampleGraphTraces(platform::monotonicUs());
    }
    if (!graph)
        graph = makeGraph(&channel);
    graph->setChannel(3);
    graph->setValue(70);
    const QImage image = shot(*graph);
    const int awayColumns = qMin(180, awaySteps * 60 / 52);
    // The time away is drawn, at the level of the value then.
    const int drawn = traceColumns(image, 195 - awayColumns, 199);
    QVERIFY2(drawn >= awayColumns - 4,
             qPrintable(QStringLiteral("%1 of %2").arg(drawn).arg(awayColumns)));
    const QList<int> level = traceRows(image, 205 - awayColumns, 199);
    QVERIFY(!level.isEmpty() && level.last() - level.first() < 6);
    if (awayColumns >= 180) {
        // Only that level over the whole chart: nothing of before stands
        // beside it.
        const QList<int> all = traceRows(image, 0, 199);
        QCOMPARE(all.first(), level.first());
        QCOMPARE(all.last(), level.last());
    } else {
        // Before it, the value of before the time away, lower down.
        const QList<int> older = traceRows(image, 0, 190 - awayColumns);
        QVERIFY(!older.isEmpty());
        QVERIFY(older.first() > level.last() + 40);
    }
}

QTEST_MAIN(TestGraphTrace)
#include "tst_graphtrace.moc"
