// The gauge model and its value path: construction by kind, sizes and fonts,
// channel math, averaging, read-out pacing, states and the alarm latch, the
// warning flash, peaks with their decay, and the target's dial rotation.
#include "gauges/qmeter.h"
#include "platform/clock.h"
#include "support/lamppicture.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include <QAbstractEventDispatcher>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>

// The data tables store each cell as a typed value and read it back by that type, so an enum has
// to be declared as a meta-type at file scope before addColumn or QFETCH can name it.
Q_DECLARE_METATYPE(qmeter_gaugetype)
Q_DECLARE_METATYPE(qmeter_averagingmode)
Q_DECLARE_METATYPE(warnFlashRates)
Q_DECLARE_METATYPE(gaugeState)

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Both ends are included, so range(1, 20) holds 20 values and range(11, 50) holds 40. The
// averaging rows count on this when they pick the last samples of a window. A start above the end
// gives an empty list.
QList<double> range(int from, int to)
{
    QList<double> values;
    for (int v = from; v <= to; ++v)
        values << v;
    return values;
}

// The plain average the gauge's own averaging is checked against, summed afresh on each call. The
// list must not be empty, since the sum is divided by its size.
double mean(const QList<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / values.size();
}

// A gauge whose level settings make the thresholds easy to read: low alarm
// 10, low caution 20, high caution 90, high alarm 100.
void setLevels(QMeter &m)
{
    // The setters name the edges of the bands. Caution runs outward from the normal edges 20 and
    // 90, alarm from the caution edges 10 and 100. An edge belongs to the outer band: the
    // threshold rows expect caution at exactly 20 and 90, and alarm at exactly 100.
    m.setCautionMin(10);
    m.setNormalMin(20);
    m.setNormalMax(90);
    m.setCautionMax(100);
}

} // namespace

// Qt Test runs each private slot as a test, in the order declared here, and calls the slot of the
// same name ending in _data first to fill its table. A new test must therefore be declared in this
// section, or it is never run.
class TestQMeter : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and every data row, also when a check has failed and returned early. A
    // test can therefore switch to the fake clock and leave it on without stopping time for the
    // tests after it.
    void cleanup() { platform::useRealClock(); }

    void construction_data();
    void construction();
    void sizesByKind();
    void sizeBounded_data();
    void sizeBounded();
    void verticalBarGraph();
    void statusLampSizedByItsPicture();
    void tickMetricsAndFonts_data();
    void tickMetricsAndFonts();
    void rangeErrors();
    void invertedRangeStaysFinite();
    void setterRules();

    void channelMath_data();
    void channelMath();
    void averaging_data();
    void averaging();
    void nonFiniteSamplesStayOutOfTheRing();
    void shrunkWindowDropsOldSamples();
    void glideStepsReachTheGaugeOnce();
    void glideFollowsTheTicks_data();
    void glideFollowsTheTicks();
    void glideSettles_data();
    void glideSettles();
    void glideRepaintsOnlyWhatMoves_data();
    void glideRepaintsOnlyWhatMoves();
    void targetGlideSettles();
    void updateRateClamps_data();
    void updateRateClamps();
    void readOutPacing();

    void thresholds_data();
    void thresholds();
    void flashRates_data();
    void flashRates();
    void flashPhase_data();
    void flashPhase();

    void peaks_data();
    void peaks();
    void targetTurnsTheDial_data();
    void targetTurnsTheDial();

    void textOutlinesAreTheToolkits_data();
    void textOutlinesAreTheToolkits();

private:
    // The lamp kinds look for their pictures under the root folder.
    TempRoot m_root;
};

// --- Construction --------------------------------------------------------------

void TestQMeter::construction_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QColor>("normal");
    QTest::addColumn<QColor>("highCaution");
    QTest::addColumn<QColor>("highAlarm");
    QTest::addColumn<QColor>("background");
    // The alpha of 223 is part of what is checked, because QColor's equality compares the alpha as
    // well as the three colours.
    const QColor red(255, 0, 0, 223), yellow(255, 255, 0, 223);
    const QColor grey = QColor(Qt::white).darker(400);
    QTest::newRow("analog") << QMETER_ANALOG << false << grey << yellow << red << QColor(Qt::black);
    QTest::newRow("bar graph") << QMETER_BARGRAPH << true << QColor(0, 0, 255) << yellow << red
                               << QColor(32, 32, 96, 192);
    QTest::newRow("digital") << QMETER_DIGITAL << true << grey << yellow << red
                             << QColor(Qt::black);
    QTest::newRow("digital 2") << QMETER_DIGITAL2 << false << grey << yellow << red
                               << QColor(Qt::black);
    // This kind uses its own scheme: green for normal, red already for caution and blue for alarm,
    // where the other rows have yellow and red.
    QTest::newRow("rpm bar") << QMETER_RPM_BAR << false << QColor(Qt::green) << QColor(Qt::red)
                             << QColor(Qt::blue) << QColor(Qt::black);
    QTest::newRow("graph") << QMETER_GRAPH << false << QColor(Qt::white) << yellow << red
                           << QColor(Qt::black);
    QTest::newRow("g meter") << QMETER_GMETER << false << grey << yellow << red
                             << QColor(Qt::black);
}

// Checks what a gauge has before any setter is called. The columns hold what differs between
// kinds; the literals below are the defaults that all the listed kinds share.
void TestQMeter::construction()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(bool, numeric);
    QFETCH(QColor, normal);
    QFETCH(QColor, highCaution);
    QFETCH(QColor, highAlarm);
    QFETCH(QColor, background);
    QMeter m(200, 100, kind, nullptr, false);
    QCOMPARE(m.gaugeType(), kind);
    QCOMPARE(m.isNumericIndicatorEnabled(), numeric);
    QCOMPARE(m.stateColor(GAUGE_NORMAL), normal);
    QCOMPARE(m.stateColor(GAUGE_HIGH_CAUTION), highCaution);
    QCOMPARE(m.stateColor(GAUGE_HIGH_ALARM), highAlarm);
    QCOMPARE(m.background(), background);
    QCOMPARE(m.foreground(), QColor(Qt::white));
    // The middle of the default range of 0 to 100.
    QCOMPARE(m.target(), 50.0);
    QCOMPARE(m.startAngle(), 180.0);
    QCOMPARE(m.endAngle(), 0.0);
    QCOMPARE(m.steps(), 10);
    QCOMPARE(m.currentState(), GAUGE_NORMAL);
    QCOMPARE(m.updatesPerSec(), 6);
    QCOMPARE(m.averagingMode(), AVERAGING_NONE);
    QCOMPARE(m.channel(), 0);
    QVERIFY(!m.floatchptr());
    QVERIFY(m.isCrownEnabled() && m.isUnitsDisplayEnabled() && m.isScaleTextValuesEnabled());
    QVERIFY(!m.isLabelDisplayEnabled());
    QCOMPARE(m.sizeHint(), QSize(-1, -1)); // no resize event yet
    // The G-meter always carries its round mask.
    QCOMPARE(!m.mask().isEmpty(), kind == QMETER_GMETER);
}

// Three ways of sizing are checked in turn: kinds that keep the size asked for, the bar graph and
// read-out that add room for their texts, and the symbol that is sized by its label. Text sizes
// depend on the installed fonts, so those checks mostly compare one size with another instead of
// naming pixels.
void TestQMeter::sizesByKind()
{
    for (qmeter_gaugetype kind :
         {QMETER_ANALOG, QMETER_AFR, QMETER_THIN_ANALOG, QMETER_RPM_BAR, QMETER_GMETER}) {
        QMeter m(300, 120, kind, nullptr, false);
        QCOMPARE(m.size(), QSize(300, 120));
    }

    QMeter bar(200, 80, QMETER_BARGRAPH, nullptr, false);
    QCOMPARE(bar.width(), 200);
    const int withScale = bar.height();
    QVERIFY(withScale > 40);
    bar.setScaleTextValuesEnabled(false);
    // Without the scale's numbers the bar gives back the height they took.
    QVERIFY(bar.height() < withScale && bar.height() > 40);

    QMeter digital(120, 60, QMETER_DIGITAL, nullptr, false);
    QCOMPARE(digital.height(), 60);
    const int bare = digital.width();
    digital.setUnits(QStringLiteral("psi"));
    QVERIFY(digital.width() > bare);
    digital.setUnitsDisplayEnabled(false);
    // Units take up width only while they are shown. Hiding them must give back exactly the
    // earlier width, with nothing left over from the text that is still set.
    QCOMPARE(digital.width(), bare);
    // A shown label is never wider than the box: width at least label + 30.
    const QString label = QStringLiteral("A rather long label for a read-out");
    digital.setLabel(label);
    digital.setLabelDisplayEnabled(true);
    const int labelWidth = qRound(QFontMetricsF(digital.font()).horizontalAdvance(label));
    // The check asks for one pixel less than the label plus 30, because the label's width is
    // rounded here and the two roundings may differ.
    QVERIFY(digital.width() >= labelWidth + 29);
    // Setting the label also sets the widget's object name.
    QCOMPARE(digital.objectName(), label);

    QMeter symbol(45, 45, QMETER_SYMBOL, nullptr, false);
    // The 45 pixels asked for do not count for a symbol: without a label it is 10 wide, and a
    // label widens it.
    QCOMPARE(symbol.width(), 10);
    QVERIFY(symbol.height() >= 10);
    symbol.setLabel(QStringLiteral("OIL"));
    QVERIFY(symbol.width() > 10);
}

void TestQMeter::sizeBounded_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<bool>("widest"); // the widest numbers, texts and font a layout may set
    // Steps through the kinds by their numbers, so a kind added between the two ends is covered
    // without a new row, while one placed after QMETER_GMETER is not.
    for (int k = QMETER_ANALOG; k <= QMETER_GMETER; ++k)
        QTest::addRow("kind %d", k) << qmeter_gaugetype(k) << false;
    QTest::newRow("read-out, widest") << QMETER_DIGITAL << true;
    QTest::newRow("second read-out, widest") << QMETER_DIGITAL2 << true;
}

// Whatever size it is asked for, a gauge is at most 1000 pixels a side
// (more than the screen), so that it never paints pictures of gigabytes; a
// read-out that widens with its font and numbers stays within it too.
void TestQMeter::sizeBounded()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(bool, widest);
    const QSize asked(100000, 100000);
    QMeter m(200, 200, kind, nullptr, false);
    m.resize(asked);
    if (widest) {
        // The minimum goes first and the maximum second, as a maximum is refused unless it lies
        // above the minimum. With three decimals, -1e9 is written with 15 characters, which
        // together with the 480-pixel font asks for far more than the bound.
        m.setMinValue(-1e9);
        m.setMaxValue(1e9);
        m.setPrecision(3);
        m.setOrientation(true);
        QFont font = m.font();
        font.setPixelSize(480);
        m.setFont(font);
        m.setUnits(QString(128, QLatin1Char('W')));
        m.setUnitsDisplayEnabled(true);
        m.setLabel(QString(128, QLatin1Char('W')));
        m.setLabelDisplayEnabled(true);
        // As large as a layout makes it: the numbers and the font widen it.
        m.resize(QSize(1000, 1000));
    }
    const QSize bound(1000, 1000);
    // boundedTo takes the smaller of the two widths and of the two heights, so the result equals
    // the size itself only if neither side is over 1000. A plain comparison of areas would let a
    // long, thin gauge through.
    QVERIFY2(m.size().boundedTo(bound) == m.size(), qPrintable(QDebug::toString(m.size())));
    QVERIFY2(m.sizeHint().boundedTo(bound) == m.sizeHint(),
             qPrintable(QDebug::toString(m.sizeHint())));
}

void TestQMeter::verticalBarGraph()
{
    QMeter bar(200, 40, QMETER_BARGRAPH, nullptr, false);
    const int horizontalExtent = bar.height();
    bar.setOrientation(true);
    // Turned upright, the bar stands on its former width: the 200 asked for as width becomes the
    // height, and the room for the scale's numbers is now added to the width.
    QCOMPARE(bar.height(), 200);
    QVERIFY(bar.width() > 40);
    QVERIFY(bar.width() != horizontalExtent); // grows by the text width now
    QVERIFY(bar.orientation());
}

// Works through the lamp without its pictures, then with them, then with a label. The order
// matters: the pictures may be written only after the first block, which needs them to be missing.
void TestQMeter::statusLampSizedByItsPicture()
{
    TempRoot root;
    {
        // Without its picture a lamp is still a lamp of the picture's size,
        // and the loss is told.
        OutputCapture err;
        // The capture above is already in place when the lamps are built and painted, so a message
        // from either step is caught. It ends with this block.
        QMeter missing(45, 45, QMETER_STATUS_LED, nullptr, false);
        // The small lamp is 44 pixels a side although 45 were asked for, and it has the same size
        // further down once its 45-pixel picture exists. A lost picture thus does not shift a
        // layout.
        QCOMPARE(missing.size(), QSize(44, 44));
        QMeter missingLarge(45, 45, QMETER_STATUS_LED, nullptr, true);
        QCOMPARE(missingLarge.size(), QSize(90, 90));
        const QImage drawn = missing.grab().toImage();
        // The pixel at 22, 22 is the middle of the 44-pixel lamp. An alpha of 0 there would mean
        // that nothing had been painted.
        QVERIFY(drawn.pixelColor(22, 22).alpha() > 0);
        QVERIFY(err.text().contains("missing lamp picture /opt/veltrand/content/black_led.png"));
        QVERIFY(
            err.text().contains("missing lamp picture /opt/veltrand/content/black_led_90px.png"));
    }
    const QColor grey(128, 128, 128);
    QVERIFY(writeLampPicture(root, "black_led.png", 45, grey));
    QVERIFY(writeLampPicture(root, "black_led_90px.png", 90, grey));
    // Sized by its picture from the start, not only once a label is set.
    QMeter lamp(45, 45, QMETER_STATUS_LED, nullptr, false);
    QCOMPARE(lamp.size(), QSize(44, 44));
    QMeter large(45, 45, QMETER_STATUS_LED, nullptr, true);
    QCOMPARE(large.size(), QSize(90, 90));
    large.setLabelDisplayEnabled(true);
    // Here the label is shown first and given its text afterwards; further down the text is
    // already set when the label is shown again. Both orders must end at the same height.
    large.setLabel(QStringLiteral("Fan"));
    const int withLabel = large.height();
    QVERIFY(withLabel > 90);
    // Showing or hiding the label resizes the lamp whatever the order.
    large.setLabelDisplayEnabled(false);
    QCOMPARE(large.size(), QSize(90, 90));
    large.setLabelDisplayEnabled(true);
    QCOMPARE(large.height(), withLabel);
}

void TestQMeter::tickMetricsAndFonts_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("metrics"); // minor pen, major pen, minor length, major length
    QTest::addColumn<int>("scalePixels");
    // The widths stand on both sides of the steps: 150 and 200 still belong to the lower group,
    // 151 and 201 to the next. The scale font is a tenth of the width in whole pixels, but at
    // least 12, so 100 gives 12 and 151 gives 15.
    QTest::newRow("100") << 100 << QList<int>{2, 3, 5, 10} << 12;
    QTest::newRow("150") << 150 << QList<int>{2, 3, 5, 10} << 15;
    QTest::newRow("151") << 151 << QList<int>{2, 3, 10, 15} << 15;
    QTest::newRow("200") << 200 << QList<int>{2, 3, 10, 15} << 20;
    QTest::newRow("201") << 201 << QList<int>{4, 8, 14, 20} << 20;
}

void TestQMeter::tickMetricsAndFonts()
{
    QFETCH(int, width);
    QFETCH(QList<int>, metrics);
    QFETCH(int, scalePixels);
    QMeter m(width, width, QMETER_ANALOG, nullptr, false);
    // The size hint is unset until a resize event has arrived, and showing the window delivers
    // one. The test waits for the window so that the sizes are read after that.
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    QCOMPARE(m.sizeHint(), QSize(width, width));
    QCOMPARE((QList<int>{m.m_minorTickWidth, m.m_majorTickWidth, m.m_minorTickLength,
                         m.m_majorTickLength}),
             metrics);
    QCOMPARE(m.m_scaleFont.pixelSize(), scalePixels);
    // Whole-number division with a floor of 12 pixels: a width of 201 gives 25 for the number and
    // 16 for the units, while 100 gives 12 for both, as 100 / 12 would be only 8.
    QCOMPARE(m.m_numericFont.pixelSize(), qMax(12, width / 8));
    QCOMPARE(m.m_unitsFont.pixelSize(), qMax(12, width / 12));
}

// Error code 1 stands for a refused maximum, code 8 for a value outside the range. The first
// changes nothing in the gauge, the second is only a report: the value is still taken.
void TestQMeter::rangeErrors()
{
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    QSignalSpy errors(&m, &QMeter::errorSignal);
    m.setMinValue(10);
    // With the minimum at 10, both 5 and 10 are refused, because the maximum must lie strictly
    // above it. The old maximum of 100 stays, and each refusal sends one signal.
    m.setMaxValue(5);
    m.setMaxValue(10);
    QCOMPARE(m.maxValue(), 100.0);
    QCOMPARE(errors.count(), 2);
    QCOMPARE(errors.at(0).at(0).toInt(), 1);

    errors.clear();
    // The range is now 10 to 100, so 150, 5 and the secondary -1 are reported and 50 is not: three
    // signals from four calls.
    m.setValue(150);
    m.setValue(5);
    m.setValue(50);
    m.setSecondaryValue(-1);
    QCOMPARE(errors.count(), 3);
    for (const QList<QVariant> &e : errors)
        QCOMPARE(e.at(0).toInt(), 8);
    QCOMPARE(m.value(), 50.0); // stored unclamped, the last one being in range
    m.setValue(150);
    QCOMPARE(m.value(), 150.0);
}

// A minimum set at or above the maximum is kept (a layout sets the minimum
// first), but nothing divides by the empty span.
void TestQMeter::invertedRangeStaysFinite()
{
    QMeter m(200, 200, QMETER_AFR, nullptr, false);
    // With a sweep set, setTarget turns the dial by the target's share of the span, which is the
    // division that an empty or negative span would spoil.
    m.setStartAngle(-135);
    m.setEndAngle(135);
    m.setMinValue(150);
    QCOMPARE(m.minValue(), 150.0);
    // 100 - 150 would be -50. Any span that is not above zero is replaced by 1.
    QCOMPARE(m.valueSpan(), 1.0);
    m.setTarget(120);
    // With the range upside down, the minimum wins when the target is clamped, so 120 becomes 150
    // and not the maximum of 100.
    QCOMPARE(m.target(), 150.0);
    QVERIFY(std::isfinite(m.startAngle()) && std::isfinite(m.endAngle()));
    // A target on the minimum lies 0 of the way into the sweep, so the dial is turned until its
    // start stands at 0.
    QCOMPARE(m.startAngle(), 0.0);
    m.setMinValue(100); // equal to the maximum
    QCOMPARE(m.valueSpan(), 1.0);
    m.setTarget(100);
    QVERIFY(std::isfinite(m.startAngle()) && std::isfinite(m.endAngle()));
    m.setMaxValue(300);
    // As soon as the maximum is above the minimum again, the true span is back: 300 - 100.
    QCOMPARE(m.valueSpan(), 200.0);
}

void TestQMeter::setterRules()
{
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    // A negative count becomes 1, but 0 is kept as it is, so code that divides by the steps has to
    // allow for 0.
    m.setSteps(-3);
    QCOMPARE(m.steps(), 1);
    m.setSteps(0);
    QCOMPARE(m.steps(), 0);
    // Neither 0 nor a negative divisor is taken over; the divisor remains 1, so it can be divided
    // by at any time.
    m.setScalingDivisor(0);
    m.setScalingDivisor(-2);
    QCOMPARE(m.scalingDivisor(), 1);
    m.setScalingDivisor(1000);
    QCOMPARE(m.scalingDivisor(), 1000);
    // 7 is not a state. Setting its colour is ignored, and reading it gives an invalid QColor,
    // which is what QColor() compares equal to.
    m.setStateColor(gaugeState(7), Qt::cyan);
    QCOMPARE(m.stateColor(gaugeState(7)), QColor());
    m.setStateColor(GAUGE_LOW_ALARM, Qt::cyan);
    QCOMPARE(m.stateColor(GAUGE_LOW_ALARM), QColor(Qt::cyan));
}

// --- Value path ----------------------------------------------------------------

void TestQMeter::channelMath_data()
{
    // The three numbers are a, b and c of a*x*x + b*x + c. For the quadratic row that is 1*4 + 2*2
    // + 3 = 11.
    QTest::addColumn<QList<double>>("abc");
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::addColumn<double>("storedB");
    QTest::newRow("identity") << QList<double>{0, 1, 0} << 7.5 << 7.5 << 1.0;
    // All three at zero select a conversion of their own instead of a result that is always 0:
    // (212 - 32) * 5 / 9 = 100. The stored b stays 0 here.
    QTest::newRow("F to C") << QList<double>{0, 0, 0} << 212.0 << 100.0 << 0.0;
    // If only a and b are zero, b is taken and stored as 1, so the channel becomes a plain offset:
    // 1 + 5 = 6.
    QTest::newRow("b 0 means 1") << QList<double>{0, 0, 5} << 1.0 << 6.0 << 1.0;
    QTest::newRow("quadratic") << QList<double>{1, 2, 3} << 2.0 << 11.0 << 2.0;
    QTest::newRow("scale") << QList<double>{0, 0.1, -5} << 100.0 << 5.0 << 0.1;
}

void TestQMeter::channelMath()
{
    QFETCH(QList<double>, abc);
    QFETCH(double, in);
    QFETCH(double, out);
    QFETCH(double, storedB);
    QMeter m(200, 200, QMETER_DIGITAL, nullptr, false);
    m.setValueMutiplier(abc[0], abc[1], abc[2]);
    QCOMPARE(m.valueMultiplierB(), storedB);
    m.setValue(in);
    // The raw value is the input before the channel math, so it stays readable next to the
    // converted one.
    QCOMPARE(m.rawValue(), in);
    QVERIFY(qFuzzyCompare(m.value(), out));
    m.setSecondaryValue(in);
    QVERIFY(qFuzzyCompare(m.secondaryValue(), out));
}

void TestQMeter::averaging_data()
{
    // Modes are given as plain numbers so that a row can also pass one that does not exist. Mode i
    // is set just before run i; a row with fewer modes than runs leaves the mode alone for the
    // rest.
    QTest::addColumn<QList<int>>("modes"); // one mode per run of values
    QTest::addColumn<QList<QList<double>>>("runs");
    QTest::addColumn<double>("expected");
    QTest::newRow("fresh gauge does not average")
        << QList<int>{} << QList<QList<double>>{{1, 9}} << 9.0;
    // Of the 20 samples only the last 15 count, 6 to 20, and their mean is 13.
    QTest::newRow("very fast over 15")
        << QList<int>{4} << QList<QList<double>>{range(1, 20)} << 13.0;
    QTest::newRow("fast over 40") << QList<int>{3} << QList<QList<double>>{range(1, 50)}
                                  << mean(range(11, 50));
    QTest::newRow("medium over 150")
        << QList<int>{2} << QList<QList<double>>{range(1, 151)} << mean(range(2, 151));
    // 400 samples are 25 more than the window holds, so the mean runs from 26 to 400. This also
    // exercises the longest window in the table.
    QTest::newRow("slow over 375")
        << QList<int>{1} << QList<QList<double>>{range(1, 400)} << mean(range(26, 400));
    // The sum is divided by the samples present and not by the window: (2 + 4 + 9) / 3 = 5.
    QTest::newRow("fewer samples than window")
        << QList<int>{1} << QList<QList<double>>{{2, 4, 9}} << 5.0;
    QTest::newRow("mode 0 passes through")
        << QList<int>{1, 0} << QList<QList<double>>{{1, 2, 3}, {100}} << 100.0;
    // The 100 given in mode 0 is shown but not stored. When averaging resumes, the ring still
    // holds 1, 2 and 3, and with 4 the mean is 2.5.
    QTest::newRow("mode 0 keeps the ring")
        << QList<int>{1, 0, 1} << QList<QList<double>>{{1, 2, 3}, {100}, {4}} << 2.5;
    // Mode 4 sets the window of 15 with an empty run, then 9 is set. The result is the same 13 as
    // in the very fast row, so 9 has changed nothing.
    QTest::newRow("unknown mode keeps the window")
        << QList<int>{4, 9} << QList<QList<double>>{{}, range(1, 20)} << 13.0;
}

void TestQMeter::averaging()
{
    QFETCH(QList<int>, modes);
    QFETCH(QList<QList<double>>, runs);
    QFETCH(double, expected);
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    for (int i = 0; i < runs.size(); ++i) {
        if (i < modes.size())
            m.setAveragingMode(qmeter_averagingmode(modes[i]));
        for (double v : runs[i])
            m.setValue(v);
    }
    QVERIFY2(qFuzzyCompare(m.value(), expected), qPrintable(QString::number(m.value())));
}

void TestQMeter::nonFiniteSamplesStayOutOfTheRing()
{
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    m.setAveragingMode(AVERAGING_VERY_FAST);
    for (double v : {1.0, 2.0, 3.0})
        m.setValue(v);
    m.setValue(NaN);
    QVERIFY(std::isnan(m.value())); // shown as it is: the needle disappears
    m.setValue(Inf);
    QVERIFY(!std::isfinite(m.value()));
    m.setValue(-Inf);
    m.setValue(6.0);
    // The ring holds only 1, 2, 3 and 6, so the mean is 12 / 4 = 3. One stored NaN or infinity
    // would have kept the average non-finite for as long as it stayed in the window.
    QCOMPARE(m.value(), 3.0);
}

void TestQMeter::shrunkWindowDropsOldSamples()
{
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    m.setAveragingMode(AVERAGING_SLOW);
    for (double v : range(1, 200))
        m.setValue(v);
    m.setAveragingMode(AVERAGING_VERY_FAST);
    m.setValue(1000);
    // The ring held 200 samples when the window shrank to 15. The new sample leaves room for the
    // 14 newest old ones, 187 to 200, so the average is (2709 + 1000) / 15, about 247.3.
    QCOMPARE(m.value(), (mean(range(187, 200)) * 14 + 1000) / 15);
    m.setValue(1000);
    // Each new sample pushes out exactly one old one: 187 has gone, leaving 188 to 200 and two
    // samples of 1000.
    QCOMPARE(m.value(), (mean(range(188, 200)) * 13 + 2000) / 15);
}

// Every step of the glide reaches the gauge once: one sample of the average
// a display tick.
void TestQMeter::glideStepsReachTheGaugeOnce()
{
    // The fake clock is switched on before the gauge exists, so no time from the real clock can
    // get into the glide.
    platform::useFakeClock();
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    m.setAveragingMode(AVERAGING_VERY_FAST);
    m.setSmoothedValue(10, 100);
    // Counts the samples held in the ring. The head may have wrapped round below the tail, so the
    // ring's size is added before the remainder is taken to keep the result from going negative.
    const auto samples = [&m] {
        return (m.m_head - m.m_tail + QMeter::AVERAGING_RING) % QMeter::AVERAGING_RING;
    };
    const int before = samples();
    // The clock counts in microseconds, so this is 50 ms, half of the 100 ms glide from 0 to 10.
    // The repeated call moves the glide on to 5 and does not start it again.
    platform::advanceFakeClock(50000);
    m.setSmoothedValue(10, 100);
    QCOMPARE(samples(), before + 1);
    QCOMPARE(m.rawValue(), 5.0);
}

void TestQMeter::glideFollowsTheTicks_data()
{
    QTest::addColumn<int>("tickMs");
    // With 25 ms one tick falls exactly on the end of the 75 ms; with 33 ms the end lies between
    // two ticks. The late tick at 70 ms comes just before the end and the next one well after it.
    QTest::newRow("30 ticks a second") << 33;
    QTest::newRow("40 ticks a second") << 25;
    QTest::newRow("a late tick") << 70;
}

// A needle fed a new value stands, at each display tick, where the 75 ms
// line from its old value puts it at that tick, and on the value from 75 ms
// on. Between ticks nothing moves it, and nothing wakes the program for it:
// no timer of its own or of its parts runs, whatever clock it would read.
void TestQMeter::glideFollowsTheTicks()
{
    QFETCH(int, tickMs);
    platform::useFakeClock();
    QMeter m(400, 400, QMETER_ANALOG, nullptr, false);
    // The timer events that reach the meter or anything it owns, and the
    // timers those have running.
    struct Timers : QObject {
        QObject *meter;
        int events = 0;
        explicit Timers(QObject *owner) : meter(owner) { qApp->installEventFilter(this); }
        ~Timers() override { qApp->removeEventFilter(this); }
        // Installed on the application, the filter sees the events of every object, so it walks up
        // the parents and counts only timers of the meter or something below it. Returning false
        // lets each event go on to its receiver.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Timer)
                for (QObject *o = watched; o; o = o->parent())
                    events += o == meter;
            return false;
        }
        // Lists timers that are running even if they have not fired yet, which the event count
        // alone would miss. The meter is put in front because findChildren returns only what lies
        // below it.
        QStringList running() const
        {
            QStringList found;
            QObjectList owned = meter->findChildren<QObject *>();
            owned.prepend(meter);
            for (QObject *o : std::as_const(owned))
                for (const auto &timer : QAbstractEventDispatcher::instance()->registeredTimers(o))
                    found << QStringLiteral("%1 every %2 ms")
                                 .arg(QString::fromLatin1(o->metaObject()->className()))
                                 .arg(timer.interval);
            return found;
        }
    } timers(&m);
    // Sets the start of the glide at once, without gliding to it.
    m.setValue(20);
    for (int at = 0; at <= 150; at += tickMs) {
        m.setSmoothedValue(80, 75);
        // The line from 20 to 80, held at 80 from 75 ms on. At 33 ms it gives 20 + 60 * 0.44 =
        // 46.4. The clock is advanced only at the end of the loop, so it always agrees with the
        // variable at.
        const double expected = 20 + 60 * qMin(1.0, at / 75.0);
        QVERIFY2(
            qFuzzyCompare(m.rawValue(), expected),
            qPrintable(
                QStringLiteral("at %1 ms %2, not %3").arg(at).arg(m.rawValue()).arg(expected)));
        QVERIFY2(timers.running().isEmpty(), qPrintable(timers.running().join(", ")));
        // The first wait takes 120 ms of real time, longer than the whole glide, so movement
        // driven by a real timer would show in the next check. Later passes only handle pending
        // events.
        QTest::qWait(at == 0 ? 120 : 0); // time passes, the fake clock stands
        QVERIFY(qFuzzyCompare(m.rawValue(), expected));
        platform::advanceFakeClock(tickMs * 1000);
    }
    QCOMPARE(m.rawValue(), 80.0);
    QVERIFY(!m.m_valueGlide.running);
    // Read after the loop, so it covers the events handled in every wait above.
    QCOMPARE(timers.events, 0);
}

void TestQMeter::glideSettles_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("precision");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::newRow("engine speed") << 400 << 8000.0 << 0 << 1200.0 << 6400.0;
    QTest::newRow("small dial, fine read-out") << 150 << 100.0 << 2 << 10.0 << 90.0;
    QTest::newRow("downward") << 200 << 150.0 << 1 << 120.0 << 3.0;
}

// The display tick hands the needle the newest value on every tick, so a
// value that stopped changing is handed over again and again. The needle
// arrives on it and the gauge stops asking for repaints.
void TestQMeter::glideSettles()
{
    QFETCH(int, side);
    QFETCH(double, maximum);
    QFETCH(int, precision);
    QFETCH(double, from);
    QFETCH(double, to);
    platform::useFakeClock();
    QMeter m(side, side, QMETER_ANALOG, nullptr, false);
    m.setMaxValue(maximum);
    m.setPrecision(precision);
    m.setNumericIndicatorEnabled(true);
    m.setValue(from);
    // A display tick: the new value handed over, then 33 ms pass.
    const auto tick = [&m, to] {
        m.setSmoothedValue(to, 75);
        platform::advanceFakeClock(33000);
    };
    int ticks = 0;
    // Compared exactly on purpose: a glide that only comes ever closer to its value would never
    // end this loop by itself. The limit of 200 ticks then stops it, and the check below fails.
    while (m.value() != to && ticks < 200) {
        tick();
        ++ticks;
    }
    QVERIFY(m.value() == to);
    // The 75 ms are over at the fourth call, 99 ms after the first, so 20 ticks leave ample room
    // while still catching a glide that starts over.
    QVERIFY2(ticks <= 20, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
    // Settled: further ticks leave the value alone.
    for (int i = 0; i < 5; ++i) {
        tick();
        QVERIFY(m.value() == to);
        QVERIFY(!m.m_valueGlide.running);
    }
}

void TestQMeter::glideRepaintsOnlyWhatMoves_data()
{
    QTest::addColumn<double>("step"); // in pixels at the needle's tip
    QTest::addColumn<int>("repaints");
    QTest::newRow("the same value") << 0.0 << 0;
    // The rest is under half a pixel from the start, so the first tick puts the needle on the
    // value, with one repaint.
    QTest::newRow("under half a pixel: put on it") << 0.3 << 1;
    // After 33 ms the needle has covered 0.44 of the way, 0.66 pixels, with 0.84 left. At 66 ms
    // only 0.18 would be left, so it is put on the value: two repaints in all.
    QTest::newRow("a pixel and a half") << 1.5 << 2;
    // At 66 ms 4.8 of the 40 pixels are still to go, too much to skip, so the arrival at 99 ms
    // costs a third repaint.
    QTest::newRow("far") << 40.0 << 3;
}

// A paced dial is handed a new value and then the same one on every display
// tick. It asks for a repaint only on the ticks where the needle moves by
// something the screen shows: it glides over its 75 ms, and once the rest is
// under half a pixel it is put on the value, with no step left that would
// repaint it for nothing.
void TestQMeter::glideRepaintsOnlyWhatMoves()
{
    QFETCH(double, step);
    QFETCH(int, repaints);
    platform::useFakeClock();
    QWidget screen;
    screen.resize(300, 300);
    // The meter belongs to the window on the stack, which deletes it at the end of the test, so it
    // must not be deleted here.
    auto *m = new QMeter(200, 200, QMETER_ANALOG, &screen, false);
    m->setRepaintsPaced(true);
    m->setStartAngle(-135);
    m->setEndAngle(135);
    m->setValue(30);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // Delivers what has been posted and then handles events, three times over, because handling
    // one repaint request can post the next. A paint left pending would be counted on the wrong
    // tick or not at all.
    const auto deliver = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    // Gets the paints caused by showing and setting up out of the way. The counter is installed
    // only after this, so it starts from a dial at rest.
    m->flushRepaint();
    deliver();
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } count;
    m->installEventFilter(&count);
    // The needle's tip lies 74 pixels from the centre of a 200-pixel dial.
    const double to = 30 + step * 100 / (qDegreesToRadians(270.0) * 74);
    // Eight ticks cover 264 ms, far more than the glide, so the later ones check that a needle at
    // rest asks for nothing. Each tick sets the value, lets the paced repaint out, delivers it and
    // only then moves the clock.
    for (int tick = 0; tick < 8; ++tick) {
        m->setSmoothedValue(to, 75);
        m->flushRepaint();
        deliver();
        platform::advanceFakeClock(33000);
    }
    QCOMPARE(m->value(), to);
    QCOMPARE(count.paints, repaints);
}

// In closed loop the display tick hands the air-fuel meter the same target
// on every tick; the target's 2 s glide must still arrive and then rest,
// not start over each tick and creep toward it for ever.
void TestQMeter::targetGlideSettles()
{
    platform::useFakeClock();
    QMeter m(200, 200, QMETER_AFR, nullptr, false);
    m.setMinValue(10);
    m.setMaxValue(20);
    // Gives the glide a starting point at once, without animating and without turning the dial.
    m.setTargetNoRotate(12.0);
    int ticks = 0;
    while (!qFuzzyCompare(m.target(), 14.7) && ticks < 200) {
        m.setTargetAnimate(14.7);
        platform::advanceFakeClock(33000);
        ++ticks;
    }
    QCOMPARE(m.target(), 14.7);
    // Call n comes (n - 1) * 33 ms after the first, so the 62nd, at 2013 ms, is the first one past
    // the 2 s. 2000 / 33 + 2 is 60 + 2, exactly that number.
    QVERIFY2(ticks <= 2000 / 33 + 2, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
    // Resting on the target, the same target starts nothing.
    m.setTargetAnimate(14.7);
    QVERIFY(!m.m_targetGlide.running);
    // A new target glides again.
    m.setTargetAnimate(13.0);
    QVERIFY(m.m_targetGlide.running);
}

void TestQMeter::updateRateClamps_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("stored");
    QTest::newRow("25") << 25 << 10;
    QTest::newRow("10") << 10 << 10;
    QTest::newRow("3") << 3 << 3;
    // 0 is a rate of its own, not an error: with it only a paint brings the read-out up to date,
    // as the pacing test shows. Negative rates end up here too.
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("-1") << -1 << 0;
}

void TestQMeter::updateRateClamps()
{
    QFETCH(int, requested);
    QFETCH(int, stored);
    QMeter m(200, 80, QMETER_BARGRAPH, nullptr, false);
    m.setUpdatesPerSec(requested);
    QCOMPARE(m.updatesPerSec(), stored);
}

void TestQMeter::readOutPacing()
{
    platform::useFakeClock();
    QMeter bar(200, 80, QMETER_BARGRAPH, nullptr, false); // read-out on
    // Five updates a second are one every 200 ms, so the steps of 210 ms below each just reach the
    // next one.
    bar.setUpdatesPerSec(5);
    bar.setValue(1);
    // The new value has been stored, but the read-out's interval is not over, so it still shows 0.
    QCOMPARE(bar.shownValue(), 0.0);
    platform::advanceFakeClock(210000);
    bar.setValue(2);
    QCOMPARE(bar.shownValue(), 2.0);
    bar.setValue(3);
    // The read-out changed only just before this, so 3 has to wait although it is already the
    // gauge's value.
    QCOMPARE(bar.shownValue(), 2.0);
    platform::advanceFakeClock(210000);
    bar.grab(); // a paint catches up with the last value
    QCOMPARE(bar.shownValue(), 3.0);

    bar.setUpdatesPerSec(0);
    bar.setValue(4);
    // At rate 0 setting a value never moves the read-out; the paint that follows does.
    QCOMPARE(bar.shownValue(), 3.0);
    bar.grab();
    QCOMPARE(bar.shownValue(), 4.0);

    QMeter dial(200, 200, QMETER_ANALOG, nullptr, false); // read-out off: immediate
    dial.setValue(7);
    QCOMPARE(dial.shownValue(), 7.0);
}

// --- States, alarm and flash -----------------------------------------------------

void TestQMeter::thresholds_data()
{
    QTest::addColumn<QString>("flags"); // h: high threshold, l: low, c: caution colour
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<gaugeState>("state");
    // The caution flag is set by a value in the caution band and survives a further rise to alarm,
    // but an alarm reached directly does not set it. 95 then 100 ends with it on, 100 alone with
    // it off, and a normal value clears it.
    QTest::addColumn<bool>("caution");
    // The arguments of the alarm signals in the order sent: true when the alarm is raised, false
    // when it is cleared.
    QTest::addColumn<QList<bool>>("alarms");
    QTest::newRow("high caution") << "h" << QList<double>{95} << GAUGE_HIGH_CAUTION << true
                                  << QList<bool>{};
    QTest::newRow("caution level itself")
        << "h" << QList<double>{90} << GAUGE_HIGH_CAUTION << true << QList<bool>{};
    // 100, 105 and 110 are all in alarm, but the latch lets only the first one send a signal.
    QTest::newRow("alarm latched once")
        << "h" << QList<double>{95, 100, 105, 110} << GAUGE_HIGH_ALARM << true << QList<bool>{true};
    QTest::newRow("alarm cleared by normal") << "h" << QList<double>{95, 100, 105, 80}
                                             << GAUGE_NORMAL << false << QList<bool>{true, false};
    // Falling back to caution is enough to clear the alarm; the value need not become normal.
    QTest::newRow("alarm to caution")
        << "h" << QList<double>{100, 95} << GAUGE_HIGH_CAUTION << true << QList<bool>{true, false};
    QTest::newRow("no flags") << "" << QList<double>{105, 5} << GAUGE_NORMAL << false
                              << QList<bool>{};
    // The caution colour alone, with neither threshold enabled, still makes the high side count,
    // alarm signal included.
    QTest::newRow("caution colour judges the high side")
        << "c" << QList<double>{100} << GAUGE_HIGH_ALARM << false << QList<bool>{true};
    QTest::newRow("high flag ignores the low side")
        << "h" << QList<double>{5} << GAUGE_NORMAL << false << QList<bool>{};
    QTest::newRow("low caution") << "l" << QList<double>{20} << GAUGE_LOW_CAUTION << true
                                 << QList<bool>{};
    QTest::newRow("low alarm") << "l" << QList<double>{15, 10, 3} << GAUGE_LOW_ALARM << true
                               << QList<bool>{true};
    // One latch serves both sides. Jumping from one alarm to the other changes the state, but
    // sends neither a clearing signal nor a second raise.
    QTest::newRow("low alarm straight to high alarm")
        << "hl" << QList<double>{3, 105} << GAUGE_HIGH_ALARM << false << QList<bool>{true};
    QTest::newRow("high alarm straight to low alarm")
        << "hl" << QList<double>{105, 3} << GAUGE_LOW_ALARM << false << QList<bool>{true};
    QTest::newRow("low alarm cleared")
        << "hl" << QList<double>{3, 50} << GAUGE_NORMAL << false << QList<bool>{true, false};
}

void TestQMeter::thresholds()
{
    QFETCH(QString, flags);
    QFETCH(QList<double>, values);
    QFETCH(gaugeState, state);
    QFETCH(bool, caution);
    QFETCH(QList<bool>, alarms);
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    setLevels(m);
    m.setMaxThresholdEnabled(flags.contains('h'));
    m.setMinThresholdEnabled(flags.contains('l'));
    m.setCautionColorEnabled(flags.contains('c'));
    // Attached after the levels and flags are set, so only signals caused by the values are
    // recorded.
    QSignalSpy spy(&m, &QMeter::thresholdAlarm);
    for (double v : values)
        m.setValue(v);
    QCOMPARE(m.currentState(), state);
    QCOMPARE(m.isCautionActive(), caution);
    QList<bool> seen;
    for (const QList<QVariant> &s : spy)
        seen << s.at(0).toBool();
    QCOMPARE(seen, alarms);
    // The latch must agree with the last signal sent, and be off if there was none.
    QCOMPARE(m.isAlarmRaised(), !alarms.isEmpty() && alarms.last());
}

void TestQMeter::flashRates_data()
{
    QTest::addColumn<warnFlashRates>("rate");
    QTest::addColumn<int>("interval"); // 0: stopped
    QTest::newRow("off") << FLASH_OFF << 0;
    QTest::newRow("slow") << FLASH_SLOW << 500;
    QTest::newRow("medium") << FLASH_MEDIUM << 250;
    QTest::newRow("fast") << FLASH_FAST << 30;
    // An unknown rate is stored as given but flashes at the slow interval.
    QTest::newRow("unknown") << warnFlashRates(7) << 500;
}

void TestQMeter::flashRates()
{
    QFETCH(warnFlashRates, rate);
    QFETCH(int, interval);
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    // Starts from a running timer at another interval, so that a rate that failed to stop or
    // retime it would be noticed.
    m.setWarnFlashRate(FLASH_FAST);
    m.setWarnFlashRate(rate);
    QCOMPARE(m.warnFlashRate(), rate);
    // The timer is looked up by its object name, so renaming it in the gauge breaks this test.
    auto *timer = m.findChild<QTimer *>(QStringLiteral("flashTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->isActive(), interval != 0);
    if (interval)
        QCOMPARE(timer->interval(), interval);
}

void TestQMeter::flashPhase_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<QList<double>>("valueBeforeToggle");
    QTest::addColumn<QList<bool>>("phases");
    QTest::newRow("alarm flashes")
        << QMETER_ANALOG << QList<double>{100, 100, 100} << QList<bool>{true, false, true};
    QTest::newRow("caution flashes")
        << QMETER_BARGRAPH << QList<double>{95, 95} << QList<bool>{true, false};
    QTest::newRow("normal stays dark")
        << QMETER_ANALOG << QList<double>{50, 50} << QList<bool>{false, false};
    QTest::newRow("alarm ends the flash")
        << QMETER_ANALOG << QList<double>{100, 50} << QList<bool>{true, false};
    // On this kind caution is a steady colour: by itself it never starts the flash.
    QTest::newRow("rpm bar caution does not flash")
        << QMETER_RPM_BAR << QList<double>{95, 95} << QList<bool>{false, false};
    // Once an alarm has lit the phase, caution keeps it lit on this kind, where another gauge
    // would go on toggling as in the rows above.
    QTest::newRow("rpm bar keeps caution lit")
        << QMETER_RPM_BAR << QList<double>{100, 95, 95} << QList<bool>{true, true, true};
}

void TestQMeter::flashPhase()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(QList<double>, valueBeforeToggle);
    QFETCH(QList<bool>, phases);
    QMeter m(200, 200, kind, nullptr, false);
    setLevels(m);
    m.setMaxThresholdEnabled(true);
    QList<bool> seen;
    for (double v : valueBeforeToggle) {
        m.setValue(v);
        // Calls the flash step by its name, which needs it to be a slot or otherwise invokable.
        // The call runs at once, and as no events are handled between the steps, the gauge's own
        // timer cannot add one.
        QMetaObject::invokeMethod(&m, "toggleFlash");
        seen << m.flashPhase();
    }
    QCOMPARE(seen, phases);
}

// --- Peaks and target --------------------------------------------------------------

void TestQMeter::peaks_data()
{
    QTest::addColumn<bool>("maxPeak");
    QTest::addColumn<bool>("reduction");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("then");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<double>("peak");
    // The peak rows at 4900 and 5500 ms stand on either side of the 5 s hold. By 5500 ms the peak
    // has come all the way down to the current value.
    QTest::newRow("max holds") << true << true << 80.0 << 50.0 << 4900 << 80.0;
    QTest::newRow("max decays after 5 s") << true << true << 80.0 << 50.0 << 5500 << 50.0;
    QTest::newRow("max without reduction") << true << false << 80.0 << 50.0 << 60000 << 80.0;
    QTest::newRow("max follows up") << true << true << 80.0 << 90.0 << 0 << 90.0;
    // 150 lies outside the range of 0 to 100, so it must not become a peak, although the gauge
    // does store it as its value.
    QTest::newRow("above maximum ignored") << true << true << 80.0 << 150.0 << 0 << 80.0;
    QTest::newRow("min holds") << false << true << 20.0 << 50.0 << 4900 << 20.0;
    QTest::newRow("min decays after 5 s") << false << true << 20.0 << 50.0 << 5500 << 50.0;
    QTest::newRow("min without reduction") << false << false << 20.0 << 50.0 << 60000 << 20.0;
    QTest::newRow("below minimum ignored") << false << true << 20.0 << -5.0 << 0 << 20.0;
}

void TestQMeter::peaks()
{
    QFETCH(bool, maxPeak);
    QFETCH(bool, reduction);
    QFETCH(double, first);
    QFETCH(double, then);
    QFETCH(int, afterMs);
    QFETCH(double, peak);
    platform::useFakeClock();
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    m.setValue(50);
    if (maxPeak)
        m.setMaxPeakIndicatorEnabled(true);
    else
        m.setMinPeakIndicatorEnabled(true);
    // A peak indicator starts from the value at the moment it is enabled, not from the end of the
    // scale.
    QCOMPARE(maxPeak ? m.maxPeak() : m.minPeak(), 50.0);
    m.setPeakReductionEnabled(reduction);
    m.setValue(first);
    m.grab(); // peaks move when a round dial paints
    m.setValue(then);
    // 5500 ms become 5,500,000 microseconds. The paint after this is what lets the peak notice the
    // time that has passed.
    platform::advanceFakeClock(qint64(afterMs) * 1000);
    m.grab();
    QCOMPARE(maxPeak ? m.maxPeak() : m.minPeak(), peak);
    // Puts both peaks on the current value, whichever of them is enabled, held to the range: after
    // 150 they are 100, after -5 they are 0.
    m.resetThreshold();
    QCOMPARE(m.maxPeak(), m.clampToRange(then));
    QCOMPARE(m.minPeak(), m.clampToRange(then));
}

void TestQMeter::targetTurnsTheDial_data()
{
    // The dial turns by the target's share of the 270-degree sweep, so that start = -share * 270
    // and end = start + 270. For 25 the share is 0.25, which gives -67.5 and 202.5.
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::newRow("middle") << 50.0 << 50.0 << -135.0 << 135.0;
    // The target is clamped to the minimum first, so the dial is turned as for 0.
    QTest::newRow("below minimum") << -10.0 << 0.0 << 0.0 << 270.0;
    QTest::newRow("maximum") << 100.0 << 100.0 << -270.0 << 0.0;
    QTest::newRow("quarter") << 25.0 << 25.0 << -67.5 << 202.5;
}

void TestQMeter::targetTurnsTheDial()
{
    QFETCH(double, target);
    QFETCH(double, stored);
    QFETCH(double, start);
    QFETCH(double, end);
    QMeter m(200, 200, QMETER_AFR, nullptr, false);
    m.setStartAngle(-135);
    m.setEndAngle(135);
    m.setTarget(target);
    QCOMPARE(m.target(), stored);
    QCOMPARE(m.startAngle(), start);
    QCOMPARE(m.endAngle(), end);
    // The target stands mid-sweep of the unturned dial.
    const double a = m.startAngle() + (stored - 0) / 100 * (m.endAngle() - m.startAngle());
    // The fuzzy comparison has no tolerance around zero, so the sum has to come out exactly. It
    // does for these rows, for example -67.5 + 0.25 * 270.
    QCOMPARE(a + 0.0, 0.0);

    // Moves the target alone: the dial keeps the turn it got from the earlier target.
    m.setTargetNoRotate(80);
    QCOMPARE(m.target(), 80.0);
    QCOMPARE(m.startAngle(), start);
    // Returns to the angles that were set, so turning the dial must not have overwritten them.
    m.resetDialRotation();
    QCOMPARE(m.startAngle(), -135.0);
    QCOMPARE(m.endAngle(), 135.0);
}

// Expands to a main() that creates the application object and runs the tests. The slots defined
// further down still take part, since the class declaration is what lists them.
QTEST_MAIN(TestQMeter)
// --- Texts -------------------------------------------------------------------------

void TestQMeter::textOutlinesAreTheToolkits_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("text");
    QFont digits(QStringLiteral("DejaVu Sans"));
    digits.setPixelSize(34);
    digits.setBold(true);
    QFont label(QStringLiteral("Roboto"));
    label.setPointSizeF(11.5);
    QFont underlined = label;
    underlined.setUnderline(true);
    QTest::newRow("read-out") << digits << QStringLiteral("-1234.56");
    // The same characters as the row before in another order, so glyph outlines kept from that row
    // have to be put in new places.
    QTest::newRow("the same digits again") << digits << QStringLiteral("6543.21-");
    QTest::newRow("label") << label << QStringLiteral("Oil Temp (\u00b0F) AVq");
    // Mixes Latin and Hebrew letters in one text, so the outline has to hold up when the font
    // cannot supply every glyph itself and when the direction changes.
    QTest::newRow("a glyph from another font") << label << QStringLiteral("Oil \u05e9\u05dc");
    QTest::newRow("right to left") << digits << QStringLiteral("\u05e9\u05dc\u05d5\u05dd");
    // The underline is part of the outline the toolkit makes, though it belongs to no single
    // glyph.
    QTest::newRow("underlined") << underlined << QStringLiteral("AFR 14.7");
    QTest::newRow("empty") << digits << QString();
}

// A text's outline, kept glyph by glyph, is the one the toolkit makes of the
// whole text: the same place, and painted, the same pixels.
void TestQMeter::textOutlinesAreTheToolkits()
{
    QFETCH(QFont, font);
    QFETCH(QString, text);
    // A baseline off the whole pixels, so that rounding the position anywhere would shift the
    // bounds and the edges.
    const QPointF baseline(7.25, 61.5);
    QPainterPath toolkits;
    toolkits.addText(baseline, font, text);
    const QRectF bounds = QMeter::textPathBounds(baseline, font, text);
    const QRectF expected = toolkits.boundingRect();
    // Opposite corners are compared within a tiny tolerance, because adding up glyph by glyph may
    // round differently in the last digits.
    for (const auto &[got, want] : {std::pair{bounds.topLeft(), expected.topLeft()},
                                    {bounds.bottomRight(), expected.bottomRight()}})
        QVERIFY2(std::abs(got.x() - want.x()) < 1e-9 && std::abs(got.y() - want.y()) < 1e-9,
                 qPrintable(QStringLiteral("(%1, %2) against (%3, %4)")
                                .arg(got.x())
                                .arg(got.y())
                                .arg(want.x())
                                .arg(want.y())));
    // Gives both sides the same image, background and antialiasing, so the pictures can differ
    // only through what draw paints.
    const auto paint = [&](const std::function<void(QPainter *)> &draw) {
        QImage image(420, 90, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(&p);
        return image;
    };
    const QPen pen(QColor(250, 60, 20), 1.5);
    const QBrush brush(QColor(240, 240, 200));
    const QImage ours = paint([&](QPainter *p) {
        QMeter::drawTextPath(p, baseline, font, text, pen, brush);
        // The second call with the same font and text checks that a kept outline is moved
        // correctly to another baseline.
        QMeter::drawTextPath(p, baseline + QPointF(0, 20), font, text, pen, brush); // kept
    });
    const QImage theirs = paint([&](QPainter *p) {
        p->setPen(pen);
        p->setBrush(brush);
        p->drawPath(toolkits);
        // The shift matches the second call above. In the 34-pixel font the two copies overlap, so
        // they must also be painted in the same order.
        p->drawPath(toolkits.translated(0, 20));
    });
    // Compares every pixel with no tolerance, so an outline that is even slightly off at its
    // antialiased edges fails.
    QVERIFY(ours == theirs);
}

#include "tst_qmeter.moc"
