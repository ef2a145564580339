// The arithmetic of gauge drawing: dial angles, Qt arc angles, ticks, clock
// texts, the engine-speed lamps and the bar of a bar graph.
#include "gauges/gaugegeometry.h"

#include <QtTest>
#include <cmath>
#include <limits>

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
// With NaN this covers the values that ordinary range checks miss: each ordered comparison with
// NaN is false, and infinity stays infinite through scaling.
const double Inf = std::numeric_limits<double>::infinity();
} // namespace

class TestGeometry : public QObject {
    Q_OBJECT
private slots:
    void dialAngle_data();
    void dialAngle();
    void qtArcAngles();
    void ticks_data();
    void ticks();
    void clockTexts_data();
    void clockTexts();
    void rpmLamps_data();
    void rpmLamps();
    void bar_data();
    void bar();
};

void TestGeometry::dialAngle_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("angle");
    QTest::newRow("middle") << 50.0 << 0.0 << 100.0 << 0.0;
    QTest::newRow("minimum") << 0.0 << 0.0 << 100.0 << -135.0;
    QTest::newRow("maximum") << 100.0 << 0.0 << 100.0 << 135.0;
    // The angle goes on linearly past the end of the scale: -135 + 150 / 100 * 270 = 270.
    QTest::newRow("beyond, not clamped") << 150.0 << 0.0 << 100.0 << 270.0;
    // With min equal to max the scale has no length to divide by, so the expected angle is the
    // start of the dial.
    QTest::newRow("empty range") << 7.0 << 5.0 << 5.0 << -135.0;
    QTest::newRow("not a number") << NaN << 0.0 << 100.0 << -135.0;
    QTest::newRow("infinite") << Inf << 0.0 << 100.0 << -135.0;
    // 45296 s is 12:34:56. The minutes, 34.93, become 6.987 on a scale of 12, and the angle is
    // -135 + 6.987 * 22.5 = 22.2 degrees.
    QTest::newRow("clock minutes") << std::fmod(45296.0 / 60, 60) * 12 / 60 << 0.0 << 12.0
                                   << -135 + std::fmod(45296.0 / 60, 60) * 12 / 60 * 270 / 12;
}

void TestGeometry::dialAngle()
{
    QFETCH(double, v);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, angle);
    // QCOMPARE on doubles is relative, so an expected 0 would allow almost no rounding error.
    // Adding 1000 to both sides turns it into a small absolute tolerance.
    QCOMPARE(gauge::dialAngle(v, min, max, -135, 135) + 1000, angle + 1000);
}

void TestGeometry::qtArcAngles()
{
    // Qt counts arcs in sixteenths of a degree, anticlockwise from 3 o'clock, while the dial
    // counts clockwise from 12. The start is therefore (90 - angle) * 16.
    QCOMPARE(gauge::qtArcStart(0), 90 * 16);     // 12 o'clock
    QCOMPARE(gauge::qtArcStart(-135), 225 * 16); // down-left
    // A clockwise sweep is negative in Qt: 270 degrees give -4320, and the half degree below gives
    // -8.
    QCOMPARE(gauge::qtArcSpan(-135, 135), -270 * 16);
    QCOMPARE(gauge::qtArcSpan(10, 10.5), -8);
    // Angles far outside any dial stay inside int.
    QVERIFY(gauge::qtArcStart(-1e300) > 0);
    // Converting a double that is out of range to int is undefined in C++, so the value must be
    // limited first. Only the sign is checked here.
    QVERIFY(gauge::qtArcSpan(0, 1e300) < 0);
    // NaN has no nearest bound and goes to the lower one. Finite values inside the range lose
    // their fraction, and infinities end at the bound on their side.
    QCOMPARE(gauge::toInt(NaN, -5, 5), -5);
    QCOMPARE(gauge::toInt(3.9, -5, 5), 3);
    QCOMPARE(gauge::toInt(-Inf, -5, 5), -5);
    QCOMPARE(gauge::toInt(Inf, -5, 5), 5);
}

void TestGeometry::ticks_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("perStep");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("majors");
    // The count is steps * perStep + 1, as both ends carry a tick: 10 * 2 + 1 = 21.
    QTest::newRow("dial") << 10 << 2 << 21 << QList<int>{0, 2, 4, 20};
    QTest::newRow("clock") << 4 << 3 << 13 << QList<int>{0, 3, 6, 12};
    QTest::newRow("clock 10") << 10 << 3 << 31 << QList<int>{0, 3, 30};
    // Zero or negative steps must give an empty list. The loops in the test then have nothing to
    // index or divide by.
    QTest::newRow("no steps") << 0 << 2 << 0 << QList<int>{};
    QTest::newRow("negative") << -4 << 2 << 0 << QList<int>{};
}

void TestGeometry::ticks()
{
    QFETCH(int, steps);
    QFETCH(int, perStep);
    QFETCH(int, count);
    QFETCH(QList<int>, majors);
    const QVector<gauge::DialTick> ticks = gauge::dialTicks(steps, perStep, -135, 135);
    QCOMPARE(ticks.size(), count);
    int majorCount = 0;
    for (int i = 0; i < ticks.size(); ++i) {
        QCOMPARE(ticks[i].major, i % perStep == 0);
        majorCount += ticks[i].major;
        // For the "dial" row, tick 5 stands at -135 + 5 * 270 / 10 / 2 = -67.5 degrees.
        QCOMPARE(ticks[i].angle, -135.0 + i * 270.0 / steps / perStep);
    }
    for (int i : majors)
        QVERIFY(ticks[i].major);
    // An empty list has no major ticks, so steps + 1 holds only when there are ticks at all.
    if (count)
        QCOMPARE(majorCount, steps + 1);
}

void TestGeometry::clockTexts_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("dial");
    QTest::addColumn<QString>("digital");
    QTest::addColumn<QString>("ampm");
    QTest::newRow("12:34:56") << 45296.0 << "12:34:56"
                              << "12:34:56"
                              << "PM";
    // The hour is padded with a space, not a zero. Hour 0 stays 0 on the dial but reads 12 AM in
    // the 12-hour text.
    QTest::newRow("00:05:09") << 309.0 << " 0:05:09"
                              << "12:05:09"
                              << "AM";
    QTest::newRow("13:00:00") << 46800.0 << "13:00:00"
                              << " 1:00:00"
                              << "PM";
    QTest::newRow("11:59:59") << 43199.0 << "11:59:59"
                              << "11:59:59"
                              << "AM";
    QTest::newRow("23:59:59") << 86399.0 << "23:59:59"
                              << "11:59:59"
                              << "PM";
    // Fractions of a second are cut off, not rounded: 61.75 s shows as 1:01.
    QTest::newRow("fraction") << 61.75 << " 0:01:01"
                              << "12:01:01"
                              << "AM";
}

void TestGeometry::clockTexts()
{
    QFETCH(double, seconds);
    QFETCH(QString, dial);
    QFETCH(QString, digital);
    QFETCH(QString, ampm);
    QCOMPARE(gauge::clockText(seconds, 0), dial);
    QString units;
    // The AM or PM part comes back through the pointer, separate from the digits.
    QCOMPARE(gauge::clockText12(seconds, 0, &units), digital);
    QCOMPARE(units, ampm);
}

void TestGeometry::rpmLamps_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("lit");
    QTest::addColumn<int>("caution");
    // The rows fit five lamps, rounded to the nearest: 6000 is halfway from 5000 to 7000, so 2.5
    // becomes 3 caution lamps. Likewise 2500 of 5000 lights 3, and 400 lights none.
    QTest::newRow("6000") << 6000.0 << 5 << 3;
    QTest::newRow("at caution") << 5000.0 << 5 << 0;
    QTest::newRow("2500") << 2500.0 << 3 << 0;
    QTest::newRow("400") << 400.0 << 0 << 0;
    QTest::newRow("minimum") << 0.0 << 0 << 0;
    QTest::newRow("below") << -100.0 << 0 << 0;
    QTest::newRow("alarm") << 7000.0 << 5 << 5;
    QTest::newRow("not a number") << NaN << 0 << 0;
    // Infinity counts as beyond the alarm value and lights everything, whereas NaN lights nothing.
    QTest::newRow("infinite") << Inf << 5 << 5;
}

void TestGeometry::rpmLamps()
{
    QFETCH(double, v);
    const gauge::RpmLamps lamps = gauge::rpmLampCounts(v, 0, 5000, 7000);
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    QTEST(lamps.lit, "lit");
    QTEST(lamps.caution, "caution");
}

void TestGeometry::bar_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");
    // Track of a 210-pixel bar graph: x from -100, 200 pixels long.
    QTest::newRow("half") << 50.0 << 0.0 << 100.0 << -100 << 99;
    QTest::newRow("minimum") << 0.0 << 0.0 << 100.0 << -100 << 0;
    // A full bar is 199 wide, one less than the track, and half of that is cut to 99.
    QTest::newRow("full") << 100.0 << 0.0 << 100.0 << -100 << 199;
    QTest::newRow("above: track end") << 150.0 << 0.0 << 100.0 << -100 << 199;
    QTest::newRow("below") << -20.0 << 0.0 << 100.0 << -100 << 0;
    QTest::newRow("not a number") << NaN << 0.0 << 100.0 << -100 << 0;
    QTest::newRow("infinite") << Inf << 0.0 << 100.0 << -100 << 199;
    // When the range spans zero the bar grows from the zero point, here x = 0. At zero itself a
    // mark two pixels wide remains, from -1 to 1.
    QTest::newRow("zero centred") << 0.0 << -50.0 << 50.0 << -1 << 2;
    // -25 lies a quarter along the track, at -100 + 0.25 * 200 = -50, and the bar runs from there
    // to zero.
    QTest::newRow("left of zero") << -25.0 << -50.0 << 50.0 << -50 << 50;
    QTest::newRow("right of zero") << 25.0 << -50.0 << 50.0 << 0 << 50;
    QTest::newRow("far left") << -Inf << -50.0 << 50.0 << -100 << 100;
    // Zero lies past the right end, so the bar starts from that end instead: -30 is halfway, x =
    // 0, and the width reaches to 100.
    QTest::newRow("zero beyond the end") << -30.0 << -50.0 << -10.0 << 0 << 100;
    QTest::newRow("empty range") << 5.0 << 5.0 << 5.0 << -100 << 0;
}

void TestGeometry::bar()
{
    QFETCH(double, v);
    QFETCH(double, min);
    QFETCH(double, max);
    const gauge::BarSpan span = gauge::barSpan(v, min, max, -100, 100, 200);
    QTEST(span.x, "x");
    QTEST(span.width, "width");
    // Whatever the value, the bar must stay within the track, including for infinite and NaN
    // input.
    QVERIFY(span.x >= -100 && span.x + span.width <= 100);
}

QTEST_MAIN(TestGeometry)
#include "tst_geometry.moc"
