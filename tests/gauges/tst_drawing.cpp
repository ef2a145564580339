// Gauges painted offscreen into images, probed at points the geometry fixes:
// needle, threshold bands, the end of a bar, status texts, the clock's
// AM/PM, the graph's pacing, the engine-speed lamps; and every kind painted
// with values that are not finite or ranges that are empty.
#include "gauges/qmeter.h"
#include "platform/clock.h"
#include "support/eventwait.h"
#include "support/lamppicture.h"
#include "support/temproot.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

Q_DECLARE_METATYPE(qmeter_gaugetype)

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
const QColor kUnpainted(255, 0, 255);

QImage shot(QMeter &m)
{
    QImage image(m.size(), QImage::Format_ARGB32);
    image.fill(kUnpainted);
    m.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

bool isBlue(const QColor &c)
{
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}

int count(const QImage &image, bool (*match)(const QColor &))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixelColor(x, y));
    return n;
}

// A point at dial angle `angle` and `radius` from the centre of a
// 200 x 200 round gauge.
QPoint onDial(double angle, double radius)
{
    const double a = qDegreesToRadians(angle);
    return QPoint(qRound(100 + radius * std::sin(a)), qRound(100 - radius * std::cos(a)));
}

// A plain 0 .. 100 dial sweeping -135 .. 135 degrees, without bezel, ticks
// or numbers, bound to a channel.
void plainDial(QMeter &m)
{
    m.setCrownEnabled(false);
    m.setStartAngle(-135);
    m.setEndAngle(135);
    m.setSteps(0);
    m.setScaleTextValuesEnabled(false);
    m.setChannel(2);
}

} // namespace

class TestDrawing : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { platform::useRealClock(); }

    void needle_data();
    void needle();
    void markersStandAtTheirAngles_data();
    void markersStandAtTheirAngles();
    void thresholdBands();
    void bezelFollowsTheBackground();
    void barEnd_data();
    void barEnd();
    void statusInPlaceOfTheValue_data();
    void statusInPlaceOfTheValue();
    void statusIsReadUnderTheLock();
    void statusTextOnAReadOutInAlarm();
    void barScaleNumbersStayApart_data();
    void barScaleNumbersStayApart();
    void symbolNameInEditModeIsShortened();
    void thinDialValueColour_data();
    void thinDialValueColour();
    void thinDialParksWithoutData();
    void opaqueCoverIsOpaque_data();
    void opaqueCoverIsOpaque();
    void partPaintsAsAWhole_data();
    void partPaintsAsAWhole();
    void gMeterTrailFadesOncePerPaint();
    void editMaskHoldsTheWholeDial_data();
    void editMaskHoldsTheWholeDial();
    void thinDialFaceIsItsRoundArea_data();
    void thinDialFaceIsItsRoundArea();
    void digitalClockTakesAmPm();
    void longNumberKeepsItsLeadingDigits();
    void gMeterShowsItsLabel();
    void graphAdvancesByTheMonotonicClock();
    void engineSpeedLamps();
    void awkwardValuesPaintSafely_data();
    void awkwardValuesPaintSafely();
};

void TestDrawing::needle_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("angle"); // where the needle must point; NaN: no needle
    QTest::newRow("middle") << 50.0 << 0.0;
    QTest::newRow("minimum") << 0.0 << -135.0;
    QTest::newRow("maximum") << 100.0 << 135.0;
    QTest::newRow("above: clamped") << 150.0 << 135.0;
    QTest::newRow("below: clamped") << -40.0 << -135.0;
    QTest::newRow("not a number") << NaN << NaN;
}

void TestDrawing::needle()
{
    QFETCH(double, value);
    QFETCH(double, angle);
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    plainDial(m);
    m.setValue(value);
    const QImage image = shot(m);
    if (std::isnan(angle)) {
        QCOMPARE(count(image, isRed), 0);
        return;
    }
    // Along the needle up to its tip at radius h - 26 = 74, and not beyond.
    for (double r : {20.0, 50.0, 72.0})
        QVERIFY2(isRed(image.pixelColor(onDial(angle, r))), qPrintable(QString::number(r)));
    QVERIFY(!isRed(image.pixelColor(onDial(angle, 80))));
    QVERIFY(!isRed(image.pixelColor(onDial(angle + 90, 50))));
}

void TestDrawing::markersStandAtTheirAngles_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<int>("marker"); // 0 the highest value, 1 the lowest, 2 the target
    QTest::addColumn<double>("at");
    QTest::addColumn<QColor>("colour"); // the fill at the marker's middle
    QTest::addRow("highest value") << QMETER_ANALOG << 0 << 80.0 << QColor(255, 100, 100);
    QTest::addRow("lowest value") << QMETER_ANALOG << 1 << 20.0 << QColor(100, 100, 255);
    QTest::addRow("target") << QMETER_AFR << 2 << 30.0 << QColor(100, 255, 100);
}

// The peak and target markers stand between radii 76 and 86 of a 200-pixel
// dial at the angle of their value, filled with their colour; the needle,
// which ends at radius 74, has since moved elsewhere.
void TestDrawing::markersStandAtTheirAngles()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(int, marker);
    QFETCH(double, at);
    QFETCH(QColor, colour);
    QMeter m(200, 200, kind, nullptr, false);
    plainDial(m);
    m.setValue(at);
    m.setMaxPeakIndicatorEnabled(marker == 0);
    m.setMinPeakIndicatorEnabled(marker == 1);
    shot(m);
    m.setValue(50);
    m.setTargetNoRotate(marker == 2 ? at : 50);
    const QImage image = shot(m);
    const double angle = -135 + at * 270 / 100;
    const QColor middle = image.pixelColor(onDial(angle, 82));
    const auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 &&
               qAbs(a.blue() - b.blue()) <= 8;
    };
    QVERIFY2(near(middle, colour), qPrintable(middle.name()));
    // Nothing of that colour a quarter turn away.
    QVERIFY(!near(image.pixelColor(onDial(angle + 90, 82)), colour));
}

void TestDrawing::thresholdBands()
{
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    plainDial(m);
    m.setSteps(10);
    m.setNormalMax(80);
    m.setCautionMax(90);
    m.setNormalMin(20);
    m.setCautionMin(10);
    m.setValue(50);
    // The bands lie on radii 72 .. 87 (under the major ticks of a 200-pixel
    // dial); probe between ticks.
    const auto colourAt = [&m](double value, bool high, bool low) {
        m.setMaxThresholdEnabled(high);
        m.setMinThresholdEnabled(low);
        const double angle = -135 + value * 2.7;
        return shot(m).pixelColor(onDial(angle + 3, 80));
    };
    const QColor highCaution = colourAt(82, true, false); // a(80) .. a(90)
    QVERIFY(highCaution.red() > 150 && highCaution.green() > 150 && highCaution.blue() < 60);
    QVERIFY(isRed(colourAt(93, true, false))); // a(90) .. the end
    QVERIFY(isRed(colourAt(2, false, true)));  // the start .. a(10)
    const QColor lowCaution = colourAt(12, false, true);
    QVERIFY(lowCaution.red() > 150 && lowCaution.green() > 150 && lowCaution.blue() < 60);
    // Without the flag there is no band, only the face.
    QCOMPARE(colourAt(93, false, true), QColor(Qt::black));
    QCOMPARE(colourAt(2, true, false), QColor(Qt::black));
}

void TestDrawing::bezelFollowsTheBackground()
{
    QMeter m(200, 200, QMETER_ANALOG, nullptr, false);
    plainDial(m);
    m.setCrownEnabled(true);
    m.setValue(50);
    // Below the face's sweep (which leaves the bottom open), inside the
    // bezel's plain part, and on its bright ring near the rim.
    const QPoint plain = onDial(180, 80);
    const QPoint ring = onDial(180, 95);
    QCOMPARE(shot(m).pixelColor(plain), QColor(Qt::black));
    QVERIFY(shot(m).pixelColor(ring).lightness() > 150);
    m.setBackground(Qt::blue);
    QCOMPARE(shot(m).pixelColor(plain), QColor(Qt::blue));
    m.resize(300, 300);
    QCOMPARE(shot(m).pixelColor(plain + QPoint(50, 50)), QColor(Qt::blue));
    QVERIFY(shot(m).pixelColor(QPoint(150, 150 + 143)).lightness() > 150);
}

void TestDrawing::barEnd_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("lastBarPixel"); // -1: no bar
    // A 210-pixel bar graph: the track starts at x 5 and is 200 pixels long.
    QTest::newRow("half") << 50.0 << 5 + 99 - 1;
    QTest::newRow("above: track end") << 150.0 << 5 + 199 - 1;
    QTest::newRow("minimum") << 0.0 << -1;
    QTest::newRow("not a number") << NaN << -1;
}

void TestDrawing::barEnd()
{
    QFETCH(double, value);
    QFETCH(int, lastBarPixel);
    QMeter m(210, 80, QMETER_BARGRAPH, nullptr, false);
    m.setNumericIndicatorEnabled(false);
    m.setValue(value);
    const QImage image = shot(m);
    int row = -1;
    for (int y = 0; y < image.height() && row < 0; ++y)
        if (isBlue(image.pixelColor(50, y)))
            row = y;
    if (lastBarPixel < 0) {
        QCOMPARE(row, -1);
        return;
    }
    QVERIFY(row >= 0);
    QVERIFY(isBlue(image.pixelColor(6, row)));
    QVERIFY(isBlue(image.pixelColor(lastBarPixel, row)));
    QVERIFY(!isBlue(image.pixelColor(lastBarPixel + 1, row)));
    QVERIFY(!isBlue(image.pixelColor(image.width() - 2, row)));
}

void TestDrawing::statusInPlaceOfTheValue_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<int>("channel");
    QTest::addColumn<uint>("status");
    QTest::addColumn<bool>("redText");
    QTest::newRow("digital, no data") << QMETER_DIGITAL << 5 << 56u << true;
    QTest::newRow("digital, valid") << QMETER_DIGITAL << 5 << 0u << false;
    QTest::newRow("digital, disabled is white") << QMETER_DIGITAL << 5 << 1u << false;
    QTest::newRow("digital, no row") << QMETER_DIGITAL << 5 << 57u << false;
    QTest::newRow("dial, no data") << QMETER_ANALOG << 5 << 56u << true;
    QTest::newRow("bar graph, no data") << QMETER_BARGRAPH << 5 << 56u << true;
    QTest::newRow("thin dial, no data") << QMETER_THIN_ANALOG << 5 << 56u << true;
    QTest::newRow("thin dial, valid") << QMETER_THIN_ANALOG << 5 << 0u << false;
    QTest::newRow("clock ignores status") << QMETER_DIGITAL << 0 << 56u << false;
}

void TestDrawing::statusInPlaceOfTheValue()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(int, channel);
    QFETCH(uint, status);
    QFETCH(bool, redText);
    float_channel live{42.0f, status};
    QMeter m(200, kind == QMETER_BARGRAPH ? 80 : 200, kind, nullptr, false);
    m.setCrownEnabled(false);
    m.setNumericIndicatorEnabled(true);
    m.setChannel(channel);
    m.setFloatchptr(&live);
    m.setSteps(0);
    m.setValue(42);
    m.setValue(NaN); // no needle: any red is text
    QCOMPARE(count(shot(m), isRed) > 0, redText);
}

// True while another thread is blocked waiting for `lock`, which the caller
// holds: glibc turns the lock word of a normal mutex from 1 (held) into 2
// (held, with waiters) before a waiter goes to sleep on it.
bool othersWaitFor(std::mutex &lock)
{
    return __atomic_load_n(&lock.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) > 1;
}

// The receive thread writes a value and its status together under the
// live-value lock; a paint must not read the status while a write is under
// way. A helper holds the lock and writes the new pair only once the paint is
// seen waiting for the lock (or, were the lock not taken, once the paint is
// over): no timing is involved either way.
void TestDrawing::statusIsReadUnderTheLock()
{
    float_channel live{1.0f, 56};
    QMeter m(120, 60, QMETER_DIGITAL, nullptr, false);
    m.setChannel(3);
    m.setFloatchptr(&live);
    std::atomic<bool> locked{false}, painted{false}, paintWaited{false};
    std::thread writer([&] {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        locked = true;
        while (!painted && !othersWaitFor(monitoraccess_lock))
            std::this_thread::yield();
        paintWaited = !painted;
        live = float_channel{2.0f, 0};
    });
    while (!locked)
        std::this_thread::yield();
    const QImage image = shot(m);
    painted = true;
    writer.join();
    QVERIFY(paintWaited);
    QCOMPARE(count(image, isRed), 0); // the pair after the write: status 0
}

// The clock's units follow the time of day; the new units resize the
// read-out after the paint, never during it.
// A read-out below its low alarm with no data (a standalone display): the
// red status text is not drawn on a red box.
void TestDrawing::statusTextOnAReadOutInAlarm()
{
    float_channel live{0.0f, 56};
    QMeter m(120, 60, QMETER_DIGITAL, nullptr, false);
    m.setChannel(38);
    m.setFloatchptr(&live);
    m.setMinValue(0);
    m.setMaxValue(180);
    m.setMinThresholdEnabled(true);
    m.setCautionMin(1);
    m.setNormalMin(8);
    m.setValue(5);
    m.setValue(0);
    QImage image = shot(m);
    QVERIFY(!isRed(image.pixelColor(3, 3)));
    QVERIFY(count(image, isRed) > 40);
    // With a value the alarm shows as before.
    live.status = 0;
    image = shot(m);
    QVERIFY(isRed(image.pixelColor(3, 3)));
}

void TestDrawing::barScaleNumbersStayApart_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("precision");
    QTest::newRow("ten numbers, one decimal") << 0.0 << 100.0 << 9 << 1;
    QTest::newRow("nine, negative") << -100.0 << 100.0 << 8 << 0;
    QTest::newRow("four, wide") << -40.0 << 999.0 << 3 << 1;
}

// A bar graph of the default 200 pixels: the numbers under the bar are
// separated by gaps, the first starts at the left and the last ends at the
// right of the track.
void TestDrawing::barScaleNumbersStayApart()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, steps);
    QFETCH(int, precision);
    QMeter m(200, 80, QMETER_BARGRAPH, nullptr, false);
    m.setNumericIndicatorEnabled(false);
    m.setLabelDisplayEnabled(false);
    m.setMinValue(minimum);
    m.setMaxValue(maximum);
    m.setSteps(steps);
    m.setPrecision(precision);
    m.setScaleTextValuesEnabled(true);
    m.setValue(minimum);
    const QImage image = shot(m);
    // The rows below the ticks, down to the bottom: the scale numbers.
    int tickBottom = 0;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(5, y) == m.foreground())
            tickBottom = y;
    QVERIFY(tickBottom > 0);
    QVector<bool> lit(image.width(), false);
    for (int y = tickBottom + 1; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            lit[x] = lit[x] || (c != kUnpainted && c.lightness() > 20);
        }
    // Runs of lit columns: one number each, none wider than the widest
    // number in the gauge's scale font.
    QFont scaleFont = m.font();
    scaleFont.setWeight(QFont::Normal);
    scaleFont.setPointSize(10);
    const QFontMetricsF metrics(scaleFont);
    double widest = 0;
    for (int i = 0; i <= steps; ++i)
        widest = qMax(widest, metrics.horizontalAdvance(QString::number(
                                  minimum + i * (maximum - minimum) / steps, 'f', precision)));
    QList<QPair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        if (!lit[x])
            continue;
        if (runs.isEmpty() || runs.last().second < x - 2)
            runs.append({x, x});
        runs.last().second = x;
    }
    QVERIFY(runs.size() >= 2);
    for (const auto &run : runs)
        QVERIFY2(run.second - run.first + 1 <= widest + 2,
                 qPrintable(QStringLiteral("%1..%2").arg(run.first).arg(run.second)));
    QVERIFY(runs.first().first <= 8);
    QVERIFY(runs.last().second >= image.width() - 9);
}

// In customize mode a symbol names its channel in place of its label: the
// name is drawn whole (shortened with an ellipsis when it is longer than the
// symbol), and the label does not blot it out.
void TestDrawing::symbolNameInEditModeIsShortened()
{
    auto editShot = [](const QString &label) {
        QMeter m(45, 45, QMETER_SYMBOL, nullptr, false);
        m.setChannel(99); // "Inj Driver #28 PPH"
        m.setLabel(label);
        m.setEditEnabled(true);
        QImage image(m.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        m.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    // Two labels of equal width (digits are of one width): the same size,
    // and the same picture.
    const QImage one = editShot(QStringLiteral("1000001"));
    const QImage other = editShot(QStringLiteral("1010101"));
    QCOMPARE(one.size(), other.size());
    QVERIFY(one == other);
    // The name's glyphs stay clear of the outline on the right.
    int lit = 0;
    for (int y = 1; y < one.height() - 2; ++y)
        lit += one.pixelColor(one.width() - 3, y).lightness() > 60;
    QCOMPARE(lit, 0);
}

void TestDrawing::thinDialValueColour_data()
{
    QTest::addColumn<int>("normal"); // state colour 2 as 0xRRGGBB; -1: as constructed
    QTest::addColumn<QColor>("text");
    QTest::newRow("as constructed") << -1 << QColor(Qt::white);
    // The constructed grey after a layout save and restart, and the grey of
    // the on/off channels' defaults: still the untouched default.
    QTest::newRow("read back from a layout") << 0x404040 << QColor(Qt::white);
    QTest::newRow("the written-down grey") << 0x3f3f3f << QColor(Qt::white);
    QTest::newRow("chosen green") << 0x00ff00 << QColor(Qt::green);
}

void TestDrawing::thinDialValueColour()
{
    QFETCH(int, normal);
    QFETCH(QColor, text);
    QMeter m(200, 200, QMETER_THIN_ANALOG, nullptr, false);
    m.setNumericIndicatorEnabled(true);
    m.setLabelDisplayEnabled(false);
    m.setPrecision(0);
    m.setMinValue(0);
    m.setMaxValue(100);
    m.setValue(88);
    if (normal >= 0)
        m.setStateColor(GAUGE_NORMAL, QColor::fromRgb(QRgb(normal)));
    else
        // What a layout save writes and the reader gives back.
        QCOMPARE(QColor::fromRgba(m.stateColor(GAUGE_NORMAL).rgba()), QColor(64, 64, 64));
    const QImage image = shot(m);
    // The digits sit just above the centre line; count their solid pixels.
    int solid = 0;
    for (int y = 70; y < 100; ++y)
        for (int x = 40; x < 160; ++x)
            solid += image.pixelColor(x, y) == text;
    QVERIFY2(solid > 30, qPrintable(QString::number(solid)));
}

// The controller silent, a channel reads 0 with status "no data": a thin
// dial whose range spans 0 shows no arc up to it, as a round dial's needle
// rests; with data the arc stands at the value.
void TestDrawing::thinDialParksWithoutData()
{
    float_channel live{0.0f, CHANNEL_STATUS_NODATA};
    QMeter m(200, 200, QMETER_THIN_ANALOG, nullptr, false);
    m.setBackground(Qt::black);
    m.setForeground(Qt::white);
    m.setStartAngle(-135);
    m.setEndAngle(135);
    m.setSteps(0);
    m.setMinValue(-100);
    m.setMaxValue(100);
    m.setChannel(5);
    m.setFloatchptr(&live);
    m.setValue(0);
    const QPoint halfway = onDial(-67.5, 95); // on the value arc from the start to 0
    QCOMPARE(shot(m).pixelColor(halfway), QColor(Qt::black));
    live.status = 0;
    QCOMPARE(shot(m).pixelColor(halfway), QColor(Qt::white));
}

// A thin dial of any size covers the ellipse its widget holds and nothing
// else: its face is not a larger disc cut straight at the widget's edges,
// and ring, ticks and value arc stand on the face.
void TestDrawing::partPaintsAsAWhole_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<QRegion>("part");
    for (qmeter_gaugetype kind : {QMETER_ANALOG, QMETER_AFR}) {
        QTest::addRow("kind %d, all but a corner", int(kind))
            << kind << QRegion(0, 0, 200, 200) - QRegion(0, 0, 20, 20);
        QTest::addRow("kind %d, steps across the middle", int(kind))
            << kind << QRegion(0, 0, 100, 200) + QRegion(100, 60, 100, 80);
        QTest::addRow("kind %d, one rectangle", int(kind)) << kind << QRegion(40, 30, 130, 140);
    }
}

// A dial repainted through a part of it, one rectangle or several, draws
// there what a whole paint draws, to the pixel: the still layer, the
// read-out, the markers and the needle's outline at any angle. The read-out
// takes a new value only a few times a second: the clock moves between the
// values, never between the whole paint and the part paint compared.
void TestDrawing::partPaintsAsAWhole()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(QRegion, part);
    platform::useFakeClock();
    QMeter m(200, 200, kind, nullptr, false);
    m.setStartAngle(-135);
    m.setEndAngle(135);
    m.setNumericIndicatorEnabled(true);
    m.setMaxPeakIndicatorEnabled(true);
    m.setMinPeakIndicatorEnabled(true);
    m.setTarget(40);
    const auto paint = [&m](QImage *into, const QRegion &region) {
        m.render(into, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
    };
    QImage whole(m.size(), QImage::Format_ARGB32_Premultiplied);
    for (double value : {3.0, 27.0, 50.0, 64.0, 81.0, 97.0}) {
        platform::advanceFakeClock(1000000); // the read-out takes the value
        m.setValue(value);
        paint(&whole, QRegion(m.rect())); // the layer and the read-out's picture made
        whole.fill(kUnpainted);
        paint(&whole, QRegion(m.rect()));
        QImage parted = whole.copy();
        {
            QPainter under(&parted); // what lies beneath, as in a whole paint
            under.setClipRegion(part);
            under.fillRect(parted.rect(), kUnpainted);
        }
        paint(&parted, part);
        if (parted != whole) {
            whole.save(QDir::tempPath() + "/drawing-part-whole.png");
            parted.save(QDir::tempPath() + "/drawing-part-parted.png");
            QFAIL(qPrintable(QStringLiteral("at %1 the part differs").arg(value)));
        }
    }
}

// The G-meter's trail fades a little with each paint. Masked to its round
// face, it paints through many rectangles: the dot a paint left behind is
// still near white after the next paint.
void TestDrawing::gMeterTrailFadesOncePerPaint()
{
    QMeter m(200, 200, QMETER_GMETER, nullptr, false);
    m.setBackground(Qt::transparent); // the trail shows through the face
    m.setLabelDisplayEnabled(false);
    QVERIFY(m.mask().rectCount() > 1);
    const auto nearWhite = [](const QColor &c) {
        return c.red() > 230 && c.green() > 230 && c.blue() > 230;
    };
    m.setValue(25);
    m.setSecondaryValue(25);
    QCOMPARE(count(shot(m), nearWhite), 0); // the trail's dot lies under the dot
    m.setValue(75);
    m.setSecondaryValue(75);
    QVERIFY(count(shot(m), nearWhite) > 0);
}

void TestDrawing::editMaskHoldsTheWholeDial_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("label");
    for (qmeter_gaugetype kind : {QMETER_ANALOG, QMETER_AFR, QMETER_GMETER}) {
        QTest::addRow("kind %d, square", int(kind)) << kind << QSize(200, 200) << false;
        QTest::addRow("kind %d, small, labelled", int(kind)) << kind << QSize(121, 121) << true;
        QTest::addRow("kind %d, tall", int(kind)) << kind << QSize(150, 190) << false;
    }
}

// In customize mode a round dial is masked to its round shape, so that a
// touch beside it reaches what lies beneath. The mask holds every pixel the
// dial paints, its rim's soft outer pixels too: a paint through the mask is
// the dial's whole paint, and what repaints the screen where the dial stood
// (deleted, moved) reaches all it left there.
void TestDrawing::editMaskHoldsTheWholeDial()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(QSize, size);
    QFETCH(bool, label);
    QMeter m(size.width(), size.height(), kind, nullptr, false);
    m.setLabel(QStringLiteral("Oil"));
    m.setLabelDisplayEnabled(label);
    m.setValue(40);
    const QImage plain = shot(m);
    m.setEditEnabled(true);
    const QRegion mask = m.mask();
    QVERIFY(!mask.isEmpty());
    QVERIFY(mask != QRegion(m.rect())); // the corners beside a round dial pass touches on
    int outside = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            outside += plain.pixel(x, y) != kUnpainted.rgba() && !mask.contains(QPoint(x, y));
    QVERIFY2(outside == 0, qPrintable(QStringLiteral("%1 painted pixels outside").arg(outside)));
}

void TestDrawing::thinDialFaceIsItsRoundArea_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("square") << QSize(200, 200);
    QTest::newRow("tall") << QSize(150, 260);
    QTest::newRow("wide") << QSize(260, 150);
    QTest::newRow("odd sides") << QSize(201, 151);
}

void TestDrawing::thinDialFaceIsItsRoundArea()
{
    QFETCH(QSize, size);
    QMeter m(size.width(), size.height(), QMETER_THIN_ANALOG, nullptr, false);
    m.setBackground(Qt::black);
    m.setForeground(Qt::white);
    m.setStartAngle(-135);
    m.setEndAngle(135);
    m.setSteps(8);
    m.setMinValue(0);
    m.setMaxValue(100);
    m.setNumericIndicatorEnabled(true);
    m.setLabel(QStringLiteral("Oil"));
    m.setLabelDisplayEnabled(true);
    m.setValue(100); // the value arc over the whole sweep
    QImage image(m.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const double a = size.width() / 2.0;
    const double b = size.height() / 2.0;
    int outside = 0;
    int seeThrough = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double dx = x + 0.5 - a;
            const double dy = y + 0.5 - b;
            const int alpha = qAlpha(image.pixel(x, y));
            // A pixel a whole pixel beyond the ellipse's rim is not painted;
            // one a pixel within it is opaque face, or drawn on the face.
            if (std::pow(dx / (a + 1), 2) + std::pow(dy / (b + 1), 2) > 1)
                outside += alpha != 0;
            else if (std::pow(dx / (a - 1), 2) + std::pow(dy / (b - 1), 2) < 1)
                seeThrough += alpha != 255;
        }
    QCOMPARE(outside, 0);
    QCOMPARE(seeThrough, 0);
    // Each tick stands where the arcs put its angle on the ring, pointing at
    // the centre: 16 pixels in from the rim there, it is drawn.
    m.setValue(0); // no value arc
    image.fill(Qt::transparent);
    m.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int i = 0; i <= 8; ++i) {
        const double t = qDegreesToRadians(-135 + i * 270 / 8.0);
        const QPointF rim(int(a) * std::sin(t), -int(b) * std::cos(t));
        const QPointF on = rim * (1 - 16 / std::hypot(rim.x(), rim.y()));
        int lightest = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                lightest = qMax(lightest, qRed(image.pixel(int(a) + qFloor(on.x()) + dx,
                                                           int(b) + qFloor(on.y()) + dy)));
        QVERIFY2(lightest > 100, qPrintable(QStringLiteral("tick %1").arg(i)));
    }
}

void TestDrawing::opaqueCoverIsOpaque_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("face");
    QTest::addColumn<bool>("crown");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("covers"); // whether the dial covers anything
    const QColor opaque(8, 8, 8);
    const QColor seeThrough(0, 64, 0, 90);
    QTest::addRow("dial") << QMETER_ANALOG << QSize(200, 200) << opaque << true << false << true;
    QTest::addRow("large dial") << QMETER_ANALOG << QSize(400, 400) << opaque << true << false
                                << true;
    QTest::addRow("wide dial") << QMETER_ANALOG << QSize(300, 180) << opaque << true << false
                               << true;
    QTest::addRow("air-fuel dial")
        << QMETER_AFR << QSize(200, 200) << opaque << true << false << true;
    QTest::addRow("see-through face")
        << QMETER_ANALOG << QSize(200, 200) << seeThrough << true << false << false;
    QTest::addRow("no bezel") << QMETER_ANALOG << QSize(200, 200) << opaque << false << false
                              << false;
    QTest::addRow("edit mode") << QMETER_ANALOG << QSize(200, 200) << opaque << true << true
                               << false;
    QTest::addRow("read-out") << QMETER_DIGITAL << QSize(120, 60) << opaque << true << false
                              << false;
}

// What a dial says its paints cover is opaque in every paint, wherever the
// needle and the markers stand: a rectangle within its face whole, and from
// the whole dial most of a round face; a setting that changes the face takes
// the cover back before the next paint.
void TestDrawing::opaqueCoverIsOpaque()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(QSize, size);
    QFETCH(QColor, face);
    QFETCH(bool, crown);
    QFETCH(bool, edit);
    QFETCH(bool, covers);
    QMeter m(size.width(), size.height(), kind, nullptr, false);
    m.setMinValue(0.0);
    m.setMaxValue(10000.0);
    m.setBackground(face);
    m.setCrownEnabled(crown);
    m.setStartAngle(-135);
    m.setEndAngle(135);
    m.setNumericIndicatorEnabled(true);
    m.setMaxPeakIndicatorEnabled(true);
    m.setMinPeakIndicatorEnabled(true);
    m.setEditEnabled(edit);
    QImage image(m.size(), QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
        image.fill(Qt::transparent);
        m.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    };
    const auto covered = [&m](const QRect &r) { return QRegion(r) - m.uncoveredOf(r); };
    paint(); // the still layer is made at the first paint
    // The whole dial, a tile grid, a needle's rectangle from the centre.
    QList<QRect> areas{m.rect(),
                       QRect(m.rect().center(), QSize(qMin(size.width(), size.height()) / 3, 9))};
    for (int y = 0; y < size.height(); y += 20)
        for (int x = 0; x < size.width(); x += 20)
            areas << QRect(x, y, 20, 20);
    const QRegion whole = covered(m.rect());
    QCOMPARE(!whole.isEmpty(), covers);
    if (!covers)
        return;
    if (size.width() == size.height()) { // most of the face, pi/4 of the square at most
        qint64 area = 0;
        for (const QRect &r : whole)
            area += qint64(r.width()) * r.height();
        QVERIFY2(area > 0.55 * size.width() * size.height(), qPrintable(QString::number(area)));
    }
    QVERIFY(covered(areas[1]) == areas[1]); // within the face: whole
    for (double value : {0.0, 2500.0, 5000.0, 7500.0, 10000.0, -50.0, 12000.0}) {
        m.setValue(value);
        paint();
        for (const QRect &area : areas)
            for (const QRect &r : covered(area))
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        if (qAlpha(image.pixel(x, y)) != 255)
                            QFAIL(qPrintable(QStringLiteral("(%1, %2) is see-through at %3")
                                                 .arg(x)
                                                 .arg(y)
                                                 .arg(value)));
    }
    m.setBackground(QColor(0, 64, 0, 90));
    QVERIFY(covered(m.rect()).isEmpty());
}

void TestDrawing::digitalClockTakesAmPm()
{
    QMeter clock(120, 60, QMETER_DIGITAL, nullptr, false);
    clock.setUpdatesPerSec(0);
    clock.setValue(309); // 00:05:09
    const QSize before = clock.size();
    shot(clock);
    QCOMPARE(clock.size(), before);
    QVERIFY(waitUntil([&clock] { return clock.units() == QStringLiteral("AM"); }));
    QVERIFY(clock.width() > before.width()); // room for the units now
    clock.setValue(46800);                   // 13:00:00
    shot(clock);
    QVERIFY(waitUntil([&clock] { return clock.units() == QStringLiteral("PM"); }));
}

// A read-out is as wide as its maximum's digits; a longer number is
// narrowed to fit, keeping every digit inside the box.
void TestDrawing::longNumberKeepsItsLeadingDigits()
{
    QMeter m(120, 60, QMETER_DIGITAL, nullptr, false);
    m.setChannel(3);
    m.setUnitsDisplayEnabled(false);
    m.setUpdatesPerSec(0);
    const auto textColumns = [&m](double value) {
        m.setValue(value);
        const QImage image = shot(m);
        int left = image.width(), right = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y).lightness() > 128) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
        return qMakePair(left, right);
    };
    const auto fits = textColumns(888);
    const auto narrowed = textColumns(888888);
    QVERIFY(narrowed.first > 0);                       // nothing cut at the left edge
    QVERIFY(narrowed.first < fits.first);              // but it uses the room there
    QVERIFY(qAbs(narrowed.second - fits.second) <= 2); // still right-aligned
}

// The G-meter is masked to its circle; the mask leaves room for its label
// above the circle.
void TestDrawing::gMeterShowsItsLabel()
{
    QMeter m(200, 200, QMETER_GMETER, nullptr, false);
    m.setLabel(QStringLiteral("Lateral acceleration"));
    m.setLabelDisplayEnabled(true);
    const QImage image = shot(m);
    // Label pixels where a circle filling the widget does not reach.
    const QRegion circle(QRect(0, 0, 200, 200), QRegion::Ellipse);
    int lit = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x)
            lit += !circle.contains(QPoint(x, y)) && image.pixelColor(x, y).lightness() > 128;
    QVERIFY(lit > 0);
    QVERIFY(m.mask().contains(QPoint(30, 3)));   // the mask lets the label show
    QVERIFY(!m.mask().contains(QPoint(2, 199))); // corners stay outside
    m.setLabelDisplayEnabled(false);
    QVERIFY(!m.mask().contains(QPoint(30, 3)));
}

void TestDrawing::graphAdvancesByTheMonotonicClock()
{
    platform::useFakeClock();
    QMeter graph(200, 200, QMETER_GRAPH, nullptr, false);
    graph.setBackground(Qt::black);
    graph.setValue(50);
    const auto lastColumnHasTrace = [&graph] {
        const QImage image = shot(graph);
        for (int y = 0; y < image.height() - 12; ++y)
            if (image.pixelColor(image.width() - 1, y) == QColor(Qt::white))
                return true;
        return false;
    };
    QVERIFY(!lastColumnHasTrace()); // no time has passed: no column yet
    QVERIFY(!lastColumnHasTrace());
    platform::advanceFakeClock(200000); // a column is about 55 ms
    QVERIFY(lastColumnHasTrace());
}

void TestDrawing::engineSpeedLamps()
{
    TempRoot root;
    // Black lamps: tinting them gives the pure state colour when lit.
    QVERIFY(writeLampPicture(root, "led_off.png", 45, Qt::black));
    QVERIFY(writeLampPicture(root, "black_led.png", 45, Qt::black));
    QMeter bar(750, 100, QMETER_RPM_BAR, nullptr, false);
    bar.setMinValue(0);
    bar.setMaxValue(8000);
    bar.setNormalMax(5000);
    bar.setCautionMax(7000);
    bar.setMaxThresholdEnabled(true);
    bar.setValue(6000);
    const QImage image = shot(bar);
    static const QPoint lampAt[15] = {{0, 34},  {50, 27},  {100, 20}, {150, 14}, {200, 9},
                                      {250, 5}, {300, 2},  {350, 0},  {400, 2},  {450, 5},
                                      {500, 9}, {550, 14}, {600, 20}, {650, 27}, {700, 34}};
    QString seen;
    for (const QPoint &at : lampAt) {
        const QColor c = image.pixelColor(at + QPoint(22, 22));
        seen += c.green() == 255 ? 'g' : c.red() == 255 ? 'r' : c.blue() == 255 ? 'b' : '.';
    }
    // Five normal lamps, three caution lamps (value 6000 is 3/5 of the way
    // from 5000 to 7000), the rest dark.
    QCOMPARE(seen, QStringLiteral("gggggrrr......."));
    bar.setValue(7100); // alarm: the last five light up too
    QCOMPARE(shot(bar).pixelColor(lampAt[12] + QPoint(22, 22)).blue(), 255);
}

void TestDrawing::awkwardValuesPaintSafely_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    for (qmeter_gaugetype kind : {QMETER_ANALOG, QMETER_BARGRAPH, QMETER_DIGITAL, QMETER_AFR,
                                  QMETER_THIN_ANALOG, QMETER_STATUS_LED, QMETER_RPM_BAR,
                                  QMETER_DIGITAL2, QMETER_SYMBOL, QMETER_GRAPH, QMETER_GMETER})
        QTest::addRow("%d", int(kind)) << kind;
}

void TestDrawing::awkwardValuesPaintSafely()
{
    QFETCH(qmeter_gaugetype, kind);
    platform::useFakeClock();
    QMeter m(200, 200, kind, nullptr, false);
    m.setChannel(3);
    m.setValueMutiplier(1, 1, 0); // lets infinities through the channel math
    m.setMaxThresholdEnabled(true);
    m.setMinThresholdEnabled(true);
    m.setMaxPeakIndicatorEnabled(true);
    m.setMinPeakIndicatorEnabled(true);
    m.setCautionColorEnabled(true);
    m.setNormalMax(50);
    m.setCautionMax(1e300);
    m.setNormalMin(-1e300);
    m.setCautionMin(-Inf);
    for (double v : {NaN, Inf, -Inf, 1e300, 50.0}) {
        m.setValue(v);
        m.setSecondaryValue(v);
        platform::advanceFakeClock(100000);
        shot(m);
    }
    m.setMinValue(100); // empty range, then inverted
    m.setTarget(Inf);
    shot(m);
    m.setMinValue(150);
    m.setValue(120);
    const QImage image = shot(m);
    QCOMPARE(image.size(), m.size());
}

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
