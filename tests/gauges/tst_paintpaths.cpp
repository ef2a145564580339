// Two ways of painting a gauge must give one picture: the still layer kept
// in a picture and drawn under the moving parts, and every layer painted
// directly, for every kind, value state and setting that shapes the layer.
// And the drawing mends: crisp hairlines, bar-graph numbers centred by their
// own width, the G-meter's ring and dot shown whole.
#include "gauges/qmeter.h"
#include "gauges/qmeterstill.h"
#include "platform/clock.h"
#include "support/lamppicture.h"
#include "support/rowshare.h"
#include "support/temproot.h"

#include <QPainter>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>

using Change = std::function<void(QMeter &)>;
Q_DECLARE_METATYPE(qmeter_gaugetype)
Q_DECLARE_METATYPE(Change)

namespace {

const QColor kUnpainted(255, 0, 255);

// The gauge painted over an opaque screen, as the display shows it.
QImage shot(QMeter &m, qreal dpr = 1)
{
    QImage image(m.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(30, 90, 140));
    m.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Only what the gauge paints: everything else stays transparent.
QImage inkShot(QMeter &m)
{
    QImage image(m.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

QImage opaqueShot(QMeter &m)
{
    QImage image(m.size(), QImage::Format_ARGB32);
    image.fill(kUnpainted);
    m.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

enum ValueState { Normal, Caution, Alarm, NoData, Peaks, Glow, Flash };

float_channel noData{0.0f, 56};

// A gauge with bands, scale, label and units, showing `state`.
void configure(QMeter &m, ValueState state)
{
    m.setChannel(3);
    m.setLabel(QStringLiteral("Oil"));
    m.setUnits(QStringLiteral("psi"));
    m.setStartAngle(-135);
    m.setEndAngle(135);
    m.setSteps(5);
    m.setNumericIndicatorEnabled(true);
    m.setUpdatesPerSec(0);
    m.setMaxThresholdEnabled(true);
    m.setMinThresholdEnabled(true);
    m.setNormalMin(20);
    m.setCautionMin(10);
    m.setNormalMax(80);
    m.setCautionMax(90);
    switch (state) {
    case Normal:
        m.setValue(50);
        break;
    case Caution:
        m.setValue(85);
        break;
    case Alarm:
        m.setValue(95);
        break;
    case NoData:
        m.setFloatchptr(&noData);
        m.setValue(40);
        break;
    case Peaks:
        m.setMaxPeakIndicatorEnabled(true);
        m.setMinPeakIndicatorEnabled(true);
        for (double v : {30.0, 70.0, 50.0}) {
            m.setValue(v);
            shot(m);
        }
        break;
    case Glow:
        m.setCautionColorEnabled(true);
        m.setValue(85);
        break;
    case Flash:
        // In alarm with the warning's flash phase on; the test turns the
        // phase, not the timer.
        m.setWarnFlashRate(FLASH_SLOW);
        m.findChild<QTimer *>(QStringLiteral("flashTimer"))->stop();
        m.setValue(95);
        QMetaObject::invokeMethod(&m, "toggleFlash");
        break;
    }
}

const qmeter_gaugetype kAllKinds[] = {QMETER_ANALOG,  QMETER_BARGRAPH,    QMETER_DIGITAL,
                                      QMETER_AFR,     QMETER_THIN_ANALOG, QMETER_STATUS_LED,
                                      QMETER_RPM_BAR, QMETER_DIGITAL2,    QMETER_SYMBOL,
                                      QMETER_GRAPH,   QMETER_GMETER};

bool isPartial(const QColor &c, const QColor &a, const QColor &b)
{
    return c != a && c != b;
}

} // namespace

class TestPaintPaths : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        VELTRA_TAKE_ROW_SHARE();
        platform::useFakeClock();
    }
    void cleanup() { platform::useRealClock(); }

    void cachedEqualsDirect_data();
    void cachedEqualsDirect();
    void rpmLampsDrawnOnce();
    void readoutFollowsItsDecimals_data();
    void seeThroughReadoutOverAKnownBackdrop();
    void stillLayerFollowsTheBackdrop_data();
    void stillLayerFollowsTheBackdrop();
    void readoutFollowsItsDecimals();
    void layerKeptWhileOnlyTheValueMoves_data();
    void layerKeptWhileOnlyTheValueMoves();
    void hairlinesAreCrisp_data();
    void hairlinesAreCrisp();
    void barNumbersCentredByOwnWidth();
    void gMeterMaskCoversTheRing();
    void gMeterDotStaysInsideTheRing_data();
    void gMeterDotStaysInsideTheRing();
    void pacedRepaintKeepsThePicture_data();
    void pacedRepaintKeepsThePicture();
    void pacedGaugeRepaintsOnlyOnChange_data();
    void pacedGaugeRepaintsOnlyOnChange();
};

void TestPaintPaths::cachedEqualsDirect_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<Change>("change");
    QTest::addColumn<qreal>("dpr");
    const Change none = [](QMeter &) {};
    const struct {
        const char *name;
        int state;
    } states[] = {{"normal", Normal}, {"caution", Caution}, {"alarm", Alarm}, {"no data", NoData},
                  {"peaks", Peaks},   {"glow", Glow},       {"flash", Flash}};
    for (qmeter_gaugetype kind : kAllKinds)
        for (const auto &s : states)
            QTest::addRow("kind %d, %s", int(kind), s.name) << kind << s.state << none << 1.0;

    // Every setting that shapes a dial's still layer, changed after the
    // layer was first painted.
    const struct {
        const char *name;
        Change change;
    } changes[] = {
        {"size", [](QMeter &m) { m.resize(240, 180); }},
        {"range", [](QMeter &m) { m.setMaxValue(150); }},
        {"minimum", [](QMeter &m) { m.setMinValue(-50); }},
        {"steps", [](QMeter &m) { m.setSteps(7); }},
        {"angles", [](QMeter &m) { m.setEndAngle(90); }},
        {"foreground", [](QMeter &m) { m.setForeground(Qt::yellow); }},
        {"background", [](QMeter &m) { m.setBackground(QColor(0, 0, 128)); }},
        {"transparency", [](QMeter &m) { m.setBackground(QColor(0, 64, 0, 90)); }},
        {"band colour", [](QMeter &m) { m.setStateColor(GAUGE_HIGH_ALARM, Qt::magenta); }},
        {"band level", [](QMeter &m) { m.setNormalMax(60); }},
        {"thresholds off", [](QMeter &m) { m.setMaxThresholdEnabled(false); }},
        {"label",
         [](QMeter &m) {
             m.setLabel(QStringLiteral("Pressure"));
             m.setLabelDisplayEnabled(true);
         }},
        {"units", [](QMeter &m) { m.setUnits(QStringLiteral("kPa")); }},
        {"units off", [](QMeter &m) { m.setUnitsDisplayEnabled(false); }},
        {"status text", [](QMeter &m) { m.setStatus(QStringLiteral("Check")); }},
        {"font",
         [](QMeter &m) {
             QFont f = m.font();
             f.setPointSize(f.pointSize() + 6);
             m.setFont(f);
         }},
        {"precision", [](QMeter &m) { m.setPrecision(2); }},
        {"divisor", [](QMeter &m) { m.setScalingDivisor(10); }},
        {"scale numbers off", [](QMeter &m) { m.setScaleTextValuesEnabled(false); }},
        {"bezel off", [](QMeter &m) { m.setCrownEnabled(false); }},
        {"rotation",
         [](QMeter &m) {
             m.setDialRotationEnabled(true);
             m.setDialRotation(30);
         }},
        {"clock", [](QMeter &m) { m.setChannel(0); }},
        {"edit mode", [](QMeter &m) { m.setEditEnabled(true); }},
        {"alarm face", [](QMeter &m) { m.setValue(95); }},
        {"opaque alarm colour",
         [](QMeter &m) {
             m.setStateColor(GAUGE_HIGH_ALARM, QColor(200, 0, 0));
             m.setValue(95);
         }},
        {"more lamps", [](QMeter &m) { m.setValue(70); }},
        {"target", [](QMeter &m) { m.setTarget(30); }},
    };
    for (qmeter_gaugetype kind : {QMETER_ANALOG, QMETER_AFR, QMETER_THIN_ANALOG, QMETER_DIGITAL,
                                  QMETER_DIGITAL2, QMETER_RPM_BAR})
        for (const auto &c : changes)
            QTest::addRow("kind %d, %s", int(kind), c.name)
                << kind << int(Normal) << c.change << 1.0;
    // A thin dial's face is the ellipse its widget holds, the ticks stand on
    // its ring: taller than wide as well as wider.
    QTest::addRow("kind %d, taller than wide", int(QMETER_THIN_ANALOG))
        << QMETER_THIN_ANALOG << int(Normal) << Change([](QMeter &m) { m.resize(170, 250); })
        << 1.0;
    for (qmeter_gaugetype kind :
         {QMETER_ANALOG, QMETER_THIN_ANALOG, QMETER_DIGITAL, QMETER_RPM_BAR})
        for (int state : {Normal, Alarm})
            QTest::addRow("kind %d, state %d, twice the density", int(kind), state)
                << kind << state << none << 2.0;
}

void TestPaintPaths::cachedEqualsDirect()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(int, state);
    QFETCH(Change, change);
    QFETCH(qreal, dpr);
    TempRoot root;
    QVERIFY(writeLampPicture(root, "led_off.png", 45, Qt::black));
    QVERIFY(writeLampPicture(root, "black_led.png", 45, Qt::black));
    QMeter m(200, 200, kind, nullptr, false);
    configure(m, ValueState(state));
    shot(m, dpr); // the layer as first painted
    change(m);
    // The first paint after the change paints the layer again. The second is
    // the one compared: the font engine may shape a text's first paint at a
    // new size slightly differently, whichever way the gauge paints.
    shot(m, dpr);
    const QImage cached = shot(m, dpr);
    // The G-meter's trail fades and the graph may scroll with every paint:
    // a twin painted the same number of times stands in for the second paint.
    QMeter twin(200, 200, kind, nullptr, false);
    const bool history = kind == QMETER_GMETER || kind == QMETER_GRAPH;
    if (history) {
        twin.setStillLayerCached(false);
        configure(twin, ValueState(state));
        shot(twin, dpr);
        change(twin);
        shot(twin, dpr);
    }
    m.setStillLayerCached(false);
    QVERIFY(!m.isStillLayerCached());
    const QImage direct = shot(history ? twin : m, dpr);
    QCOMPARE(cached.size(), direct.size());
    QVERIFY(cached == direct);
}

// Each lamp of the engine-speed bar is drawn once, lit or dark, on the face,
// whether the face is kept in a picture or painted in place: lamps with
// see-through edges (here the stand-ins for missing pictures) show it.
void TestPaintPaths::rpmLampsDrawnOnce()
{
    TempRoot root;
    QMeter m(750, 100, QMETER_RPM_BAR, nullptr, false);
    configure(m, Normal);
    m.setBackground(QColor(20, 20, 20));
    shot(m);
    const QImage cached = shot(m);
    m.setStillLayerCached(false);
    QCOMPARE(shot(m), cached);
}

namespace {

// A screen filled with a picture, which tells its gauges so.
class PictureScreen : public QWidget, public QMeterBackdrop {
public:
    explicit PictureScreen(const QColor &stripes)
    {
        resize(300, 120);
        setPicture(stripes);
    }
    void setPicture(const QColor &stripes)
    {
        QPixmap picture(37, 29);
        picture.fill(QColor(20, 40, 160));
        QPainter p(&picture);
        p.setPen(QPen(stripes, 3));
        p.drawLine(0, 29, 37, 0);
        p.end();
        m_brush = QBrush(picture);
        update();
    }
    bool backdropUnder(const QWidget &, QBrush *brush, QPoint *origin) const override
    {
        *brush = m_brush;
        *origin = QPoint();
        return true;
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_brush); }

private:
    QBrush m_brush;
};

} // namespace

// A read-out with a see-through box over a screen that says what lies
// beneath it keeps its box and label as a picture made over that, which
// shows what painting them in place shows, and makes it again when the
// screen changes.
void TestPaintPaths::seeThroughReadoutOverAKnownBackdrop()
{
    PictureScreen screen(Qt::yellow);
    auto *m = new QMeter(101, 50, QMETER_DIGITAL, &screen, false);
    m->move(23, 17);
    configure(*m, Normal);
    m->setLabelDisplayEnabled(true);
    m->setBackground(QColor(72, 72, 96, 50));
    const auto shown = [&] {
        QImage image(screen.size(), QImage::Format_RGB32);
        screen.render(&image);
        return image;
    };
    shown();
    const qint64 without = m->cachedPictureBytes();
    m->setBackdrop(&screen);
    for (const QColor &stripes : {QColor(Qt::yellow), QColor(Qt::red)}) {
        screen.setPicture(stripes);
        m->setStillLayerCached(true);
        shown();
        const QImage kept = shown();
        QVERIFY(m->cachedPictureBytes() >= without + qint64(m->width()) * m->height() * 4);
        m->setStillLayerCached(false);
        QCOMPARE(kept, shown());
    }
}

void TestPaintPaths::readoutFollowsItsDecimals_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    for (qmeter_gaugetype kind : {QMETER_ANALOG, QMETER_DIGITAL, QMETER_BARGRAPH})
        QTest::addRow("kind %d", int(kind)) << kind;
}

// The read-out is written once per shown number, not once per paint: new
// decimals for the same number show at once, as they would for a gauge that
// had them from the start.
void TestPaintPaths::readoutFollowsItsDecimals()
{
    QFETCH(qmeter_gaugetype, kind);
    QMeter m(200, 200, kind, nullptr, false);
    QMeter twin(200, 200, kind, nullptr, false);
    for (QMeter *g : {&m, &twin}) {
        configure(*g, Normal);
        g->setPrecision(g == &m ? 1 : 2);
        g->setValue(42.375);
    }
    const QImage before = shot(m);
    m.setPrecision(2);
    const QImage after = shot(m);
    QVERIFY(after != before);
    QCOMPARE(after, shot(twin));
}

void TestPaintPaths::layerKeptWhileOnlyTheValueMoves_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    for (qmeter_gaugetype kind :
         {QMETER_ANALOG, QMETER_DIGITAL, QMETER_THIN_ANALOG, QMETER_RPM_BAR})
        QTest::addRow("kind %d", int(kind)) << kind;
}

// While only the value moves the gauge keeps one picture of its still layer,
// the size of the gauge, besides the pictures it keeps anyway (a dial's
// bezel, the lamps), and a dial the strip of it under its read-out, a
// read-out the part under its number, once for each of the last few numbers
// shown; a see-through face keeps none.
void TestPaintPaths::layerKeptWhileOnlyTheValueMoves()
{
    QFETCH(qmeter_gaugetype, kind);
    TempRoot root;
    QVERIFY(writeLampPicture(root, "led_off.png", 45, Qt::black));
    QVERIFY(writeLampPicture(root, "black_led.png", 45, Qt::black));
    QMeter m(200, 200, kind, nullptr, false);
    configure(m, Normal);
    m.setPrecision(2); // many numbers to show
    const qint64 layer = qint64(m.width()) * m.height() * 4;
    m.setStillLayerCached(false);
    shot(m);
    const qint64 without = m.cachedPictureBytes();
    m.setStillLayerCached(true);
    const QImage before = shot(m);
    const qint64 strip = kind == QMETER_ANALOG ? layer / 8 : kind == QMETER_DIGITAL ? layer : 0;
    const auto kept = [&] {
        const qint64 bytes = m.cachedPictureBytes();
        return bytes >= without + layer &&
               bytes <= without + layer + strip * qint64(QMeterStill::kKeptReadouts);
    };
    QVERIFY(kept());
    for (int v = 1; v <= 200; v += 3) { // more numbers than are kept
        m.setValue(v / 4.0);
        shot(m);
    }
    QVERIFY(kept());
    m.setValue(60);
    const QImage moved = shot(m);
    QVERIFY(moved != before);
    QVERIFY(kept());
    m.setValue(49.75); // shown a moment ago: from its kept picture
    const QImage again = shot(m);
    m.setStillLayerCached(false);
    QCOMPARE(shot(m), again);
    m.setValue(60);
    QCOMPARE(shot(m), moved);
    // A see-through face is painted in place, and no layer is kept for it.
    m.setStillLayerCached(true);
    m.setBackground(QColor(0, 0, 0, 128));
    shot(m);
    QCOMPARE(m.cachedPictureBytes(), without);
}

void TestPaintPaths::hairlinesAreCrisp_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<bool>("vertical");
    QTest::newRow("bar graph") << QMETER_BARGRAPH << false;
    QTest::newRow("upright bar graph") << QMETER_BARGRAPH << true;
    QTest::newRow("digital read-out") << QMETER_DIGITAL << false;
}

// The label's bracket and the bar graph's ticks are one pixel of the
// foreground colour wide, with nothing half painted beside them.
void TestPaintPaths::hairlinesAreCrisp()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(bool, vertical);
    QMeter m(210, kind == QMETER_DIGITAL ? 60 : 210, kind, nullptr, vertical);
    m.setChannel(3);
    m.setLabel(QStringLiteral("Boost"));
    m.setLabelDisplayEnabled(true);
    m.setForeground(Qt::white);
    m.setBackground(QColor(64, 64, 64));
    m.setNumericIndicatorEnabled(false);
    m.setScaleTextValuesEnabled(false);
    m.setSteps(4);
    m.setValue(100);
    QImage image = opaqueShot(m);
    if (vertical)
        image = image.transformed(QTransform().rotate(90));
    const QColor fg(Qt::white);
    const QColor back = image.pixelColor(1, 1);
    // The bracket: near either edge, above the track.
    const int labelRows = QFontMetrics(m.font()).height();
    int bracket = 0;
    for (int y = 0; y < labelRows; ++y)
        for (int x : {3, 4, 5, 6, 7, image.width() - 8, image.width() - 7, image.width() - 6,
                      image.width() - 5, image.width() - 4}) {
            const QColor c = image.pixelColor(x, y);
            QVERIFY2(!isPartial(c, fg, back), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            bracket += c == fg;
        }
    QVERIFY(bracket >= 4);
    if (kind != QMETER_BARGRAPH)
        return;
    // Ticks: the rows just under the bar (blue) hold only whole tick pixels;
    // divisions cross the bar in plain black.
    int barBottom = -1;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(image.width() / 2 + 7, y) == QColor(0, 0, 255))
            barBottom = y;
    QVERIFY(barBottom > 0);
    for (int y = barBottom + 1; y <= barBottom + 4; ++y) {
        int ticks = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            QVERIFY2(!isPartial(c, fg, kUnpainted),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            ticks += c == fg;
        }
        QCOMPARE(ticks, 5);
    }
    int divisions = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, barBottom - 10);
        QVERIFY(c == QColor(Qt::black) || c == QColor(0, 0, 255) || c == QColor(64, 64, 64) ||
                c == kUnpainted);
        divisions += c == QColor(Qt::black);
    }
    QCOMPARE(divisions, 5);
}

// "-40.0" is wider than the maximum's "0.0": every number stands centred
// under its own tick, and none runs into the next.
void TestPaintPaths::barNumbersCentredByOwnWidth()
{
    QMeter m(260, 80, QMETER_BARGRAPH, nullptr, false);
    m.setNumericIndicatorEnabled(false);
    m.setMinValue(-40);
    m.setMaxValue(0);
    m.setPrecision(1);
    m.setSteps(4);
    m.setValue(-20);
    const QImage image = inkShot(m);
    // The numbers are the lowest ink: take the columns with ink in the
    // bottom rows of the widget.
    int firstRow = image.height();
    for (int y = image.height() - 1; y > 0; --y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = image.pixelColor(x, y).alpha() > 0 && image.pixelColor(x, y).blue() < 200;
        if (!ink && firstRow < image.height())
            break;
        if (ink)
            firstRow = y;
    }
    QList<QPair<int, int>> groups;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = firstRow; y < image.height() && !ink; ++y)
            ink = image.pixelColor(x, y).alpha() > 0;
        if (!ink)
            continue;
        if (!groups.isEmpty() && groups.last().second >= x - 3)
            groups.last().second = x;
        else
            groups.append({x, x});
    }
    QCOMPARE(groups.size(), 5);
    const int length = 250;
    for (int i = 1; i < 4; ++i) {
        const double centre = (groups[i].first + groups[i].second) / 2.0;
        const double tick = 5 + i * length / 4;
        QVERIFY2(
            std::fabs(centre - tick) <= 2.5,
            qPrintable(QStringLiteral("number %1 at %2, tick at %3").arg(i).arg(centre).arg(tick)));
    }
    // Upright, the widget leaves room for the widest number: none reaches
    // its edge.
    m.setOrientation(true);
    const QImage upright = inkShot(m);
    for (int y = 0; y < upright.height(); ++y)
        QCOMPARE(upright.pixelColor(upright.width() - 1, y).alpha(), 0);
}

// The ring lies inside the mask all round, so it is drawn whole, with and
// without the label above it.
void TestPaintPaths::gMeterMaskCoversTheRing()
{
    for (bool label : {true, false}) {
        QMeter m(200, 200, QMETER_GMETER, nullptr, false);
        m.setLabel(QStringLiteral("G"));
        m.setLabelDisplayEnabled(label);
        m.setBackground(Qt::black);
        m.setMinValue(-2);
        m.setMaxValue(2);
        m.setValue(0);
        const QImage image = opaqueShot(m);
        const int top = label ? qRound(QFontMetricsF(m.font()).boundingRect("G").height()) + 1 : 1;
        const int r = (199 - top) / 2;
        for (int deg = 0; deg < 360; deg += 3) {
            const double a = qDegreesToRadians(double(deg));
            const QPoint at(qRound(100 + r * std::cos(a)), qRound(top + r + r * std::sin(a)));
            QVERIFY2(m.mask().contains(at), qPrintable(QStringLiteral("%1 degrees").arg(deg)));
        }
        // Both sides of the ring show on the picture.
        for (int x : {100 - r, 100 + r})
            QVERIFY(image.pixelColor(x, top + r).lightness() > 100);
    }
}

void TestPaintPaths::gMeterDotStaysInsideTheRing_data()
{
    QTest::addColumn<double>("across");
    QTest::addColumn<double>("upDown");
    QTest::newRow("centre") << 0.0 << 0.0;
    QTest::newRow("1.9 g right") << 1.9 << 0.0;
    QTest::newRow("full left") << -2.0 << 0.0;
    QTest::newRow("full down") << 0.0 << 2.0;
    QTest::newRow("full up") << 0.0 << -2.0;
    QTest::newRow("full both") << 2.0 << 2.0;
    QTest::newRow("beyond the range") << 5.0 << -5.0;
}

// The dot is shown whole at any reading, and inside the ring.
void TestPaintPaths::gMeterDotStaysInsideTheRing()
{
    QFETCH(double, across);
    QFETCH(double, upDown);
    const auto greens = [](double x, double y, QPoint *far, double *reach) {
        QMeter m(200, 200, QMETER_GMETER, nullptr, false);
        m.setLabel(QStringLiteral("G"));
        m.setLabelDisplayEnabled(true);
        m.setBackground(Qt::black);
        m.setStateColor(GAUGE_NORMAL, Qt::green);
        m.setMinValue(-2);
        m.setMaxValue(2);
        m.setValue(x);
        m.setSecondaryValue(y);
        const QImage image = opaqueShot(m);
        const int top = qRound(QFontMetricsF(m.font()).boundingRect("G").height()) + 1;
        const int r = (199 - top) / 2;
        int n = 0;
        *reach = 0;
        for (int py = 0; py < 200; ++py)
            for (int px = 0; px < 200; ++px) {
                const QColor c = image.pixelColor(px, py);
                if (c.green() > 200 && c.red() < 80 && c.blue() < 80) {
                    ++n;
                    const double d = std::hypot(px - 100, py - (top + r)) / r;
                    if (d > *reach) {
                        *reach = d;
                        *far = QPoint(px, py);
                    }
                }
            }
        return n;
    };
    QPoint far;
    double reach = 0;
    const int whole = greens(0, 0, &far, &reach);
    const int seen = greens(across, upDown, &far, &reach);
    QVERIFY(whole > 150);
    QVERIFY2(qAbs(seen - whole) <= whole / 10,
             qPrintable(QStringLiteral("%1 of %2 dot pixels").arg(seen).arg(whole)));
    QVERIFY2(reach <= 1.0,
             qPrintable(QStringLiteral("dot pixel at %1,%2").arg(far.x()).arg(far.y())));
}

namespace {

// The paint events of one widget, each with its region.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget *w) { w->installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

void deliver()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// `region` of the gauge painted again over `picture`, over the screen's
// colour, as a repaint of part of the screen paints it.
void repaintPart(QMeter &m, QImage *picture, const QRegion &region)
{
    {
        QPainter p(picture);
        p.setClipRegion(region);
        p.fillRect(picture->rect(), QColor(30, 90, 140));
    }
    m.render(picture, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
}

} // namespace

void TestPaintPaths::stillLayerFollowsTheBackdrop_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("face");
    QTest::addRow("read-out, see-through box")
        << QMETER_DIGITAL << QSize(101, 50) << QColor(72, 72, 96, 50);
    // The screen shows through a round dial's corners and round a thin
    // dial's face.
    QTest::addRow("round dial") << QMETER_ANALOG << QSize(100, 100) << QColor(Qt::black);
    QTest::addRow("air-fuel dial") << QMETER_AFR << QSize(100, 100) << QColor(8, 8, 8);
    QTest::addRow("thin dial") << QMETER_THIN_ANALOG << QSize(110, 90) << QColor(Qt::black);
}

// A gauge whose still layer was made over what its screen showed, painted
// again after the screen changed its picture, shows what a gauge made
// afresh over the new picture shows.
void TestPaintPaths::stillLayerFollowsTheBackdrop()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(QSize, size);
    QFETCH(QColor, face);
    PictureScreen screen(Qt::yellow);
    PictureScreen fresh(Qt::red);
    fresh.setAttribute(Qt::WA_DontShowOnScreen); // painted only by the test
    for (PictureScreen *s : {&screen, &fresh}) {
        auto *m = new QMeter(size.width(), size.height(), kind, s, false);
        m->move(23, 7);
        configure(*m, Normal);
        m->setLabelDisplayEnabled(kind == QMETER_DIGITAL);
        m->setBackground(face);
        m->setRepaintsPaced(kind != QMETER_DIGITAL); // as on a screen the tick drives
        m->setBackdrop(s);
        s->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const auto shown = [](PictureScreen &s) {
        QImage image(s.size(), QImage::Format_RGB32);
        s.render(&image);
        return image;
    };
    deliver();
    const QImage before = shown(screen);
    screen.setPicture(Qt::red);
    deliver();
    const QImage after = shown(screen);
    QVERIFY(after != before);
    QCOMPARE(after, shown(fresh));
}

void TestPaintPaths::pacedRepaintKeepsThePicture_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<Change>("setup");
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("part");       // only part of the gauge is repainted
    QTest::addColumn<QRect>("untouched"); // and never this
    const Change none = [](QMeter &) {};
    const Change flash = [](QMeter &m) { QMetaObject::invokeMethod(&m, "toggleFlash"); };
    const struct {
        const char *name;
        Change change;
        bool part;
        QRect untouched = QRect();
    } changes[] = {
        {"needle", [](QMeter &m) { m.setValue(57); }, true},
        // Not the other side of the dial, away from both places of the needle.
        {"needle at a slant", [](QMeter &m) { m.setValue(35); }, true, QRect(182, 60, 10, 10)},
        {"peaks", [](QMeter &m) { m.setValue(75); }, true},
        // Peaks that stay are repainted only where the needle crosses them.
        {"needle beside standing peaks", [](QMeter &m) { m.setValue(55); }, true,
         QRect(30, 48, 8, 8)},
        {"needle onto a standing peak", [](QMeter &m) { m.setValue(69); }, true},
        {"into caution", [](QMeter &m) { m.setValue(85); }, false},
        {"into alarm", [](QMeter &m) { m.setValue(95); }, false},
        {"no data", [](QMeter &) { noData.status = 56; }, true},
        {"target", [](QMeter &m) { m.setTargetNoRotate(60); }, true},
        {"turned dial", [](QMeter &m) { m.setTarget(60); }, false},
        {"band level", [](QMeter &m) { m.setNormalMax(60); }, false},
        {"clock hands",
         [](QMeter &m) {
             m.setChannel(0);
             m.setMaxValue(12);
             m.setValue(12 * 3600 + 34 * 60);
         },
         false},
    };
    for (qmeter_gaugetype kind : {QMETER_ANALOG, QMETER_AFR})
        for (const auto &c : changes)
            if (kind == QMETER_AFR || std::string(c.name) != "target") // the dial has none
                QTest::addRow("kind %d, %s", int(kind), c.name)
                    << kind << int(c.part ? Peaks : Normal) << none << c.change << c.part
                    << c.untouched;
    // A needle that moves by less than the read-out's last digit leaves the
    // read-out's lower half, which it does not cross, alone.
    QTest::addRow("kind %d, needle, the same number", int(QMETER_ANALOG))
        << QMETER_ANALOG << int(Normal) << none << Change([](QMeter &m) { m.setValue(50.3); })
        << true << QRect(70, 124, 60, 6);

    // The other kinds, their label shown and the warning flash stopped, so
    // that only the test turns its phase.
    const auto labelled = [](const Change &more) {
        return Change([more](QMeter &m) {
            m.setLabelDisplayEnabled(true);
            m.setWarnFlashRate(FLASH_SLOW);
            m.findChild<QTimer *>(QStringLiteral("flashTimer"))->stop();
            more(m);
        });
    };
    const Change horizontal = labelled(none);
    const Change upright = labelled([](QMeter &m) { m.setOrientation(true); });
    const Change wide = labelled([](QMeter &m) { m.resize(750, 80); });
    const Change centred = labelled([](QMeter &m) { m.setMinValue(-100); });
    const QRect labelRows(0, 0, 200, 8);
    const struct {
        const char *name;
        qmeter_gaugetype kind;
        int state;
        Change setup;
        Change change;
        bool part;
        QRect untouched;
    } others[] = {
        {"bar", QMETER_BARGRAPH, Normal, horizontal, [](QMeter &m) { m.setValue(57); }, true,
         labelRows},
        {"bar into caution", QMETER_BARGRAPH, Normal, horizontal, [](QMeter &m) { m.setValue(85); },
         true, labelRows},
        {"bar into alarm", QMETER_BARGRAPH, Normal, horizontal, [](QMeter &m) { m.setValue(95); },
         true, labelRows},
        {"bar flash", QMETER_BARGRAPH, Alarm, horizontal, flash, true, labelRows},
        {"bar no data", QMETER_BARGRAPH, Normal, horizontal, [](QMeter &) { noData.status = 56; },
         true, labelRows},
        {"upright bar", QMETER_BARGRAPH, Normal, upright, [](QMeter &m) { m.setValue(57); }, true,
         QRect(0, 0, 8, 200)},
        {"read-out", QMETER_DIGITAL, Normal, horizontal, [](QMeter &m) { m.setValue(57); }, true,
         labelRows},
        {"read-out into alarm", QMETER_DIGITAL, Normal, horizontal,
         [](QMeter &m) { m.setValue(95); }, false, QRect()},
        {"read-out flash", QMETER_DIGITAL, Alarm, horizontal, flash, false, QRect()},
        {"read-out no data", QMETER_DIGITAL, Normal, horizontal,
         [](QMeter &) { noData.status = 56; }, false, QRect()},
        {"second read-out", QMETER_DIGITAL2, Normal, horizontal, [](QMeter &m) { m.setValue(57); },
         true, labelRows},
        {"lamp into alarm", QMETER_STATUS_LED, Normal, horizontal,
         [](QMeter &m) { m.setValue(95); }, true, QRect(0, 0, 200, 5)},
        {"lamp flash", QMETER_STATUS_LED, Alarm, horizontal, flash, true, QRect(0, 0, 200, 5)},
        {"one more lamp", QMETER_RPM_BAR, Normal, wide, [](QMeter &m) { m.setValue(57); }, true,
         QRect(700, 34, 45, 45)},
        {"lamps into alarm", QMETER_RPM_BAR, Normal, wide, [](QMeter &m) { m.setValue(95); }, true,
         QRect()},
        {"lamps flash", QMETER_RPM_BAR, Alarm, wide, flash, true, QRect()},
        {"dot", QMETER_GMETER, Normal, centred, [](QMeter &m) { m.setValue(57); }, true,
         QRect(0, 90, 40, 20)},
        {"dot across", QMETER_GMETER, Normal, centred, [](QMeter &m) { m.setSecondaryValue(30); },
         true, QRect(0, 90, 40, 20)},
        {"dot into alarm", QMETER_GMETER, Normal, centred, [](QMeter &m) { m.setValue(95); }, true,
         QRect(0, 90, 40, 20)},
        {"symbol into alarm", QMETER_SYMBOL, Normal, horizontal, [](QMeter &m) { m.setValue(95); },
         false, QRect()},
        {"thin dial", QMETER_THIN_ANALOG, Normal, horizontal, [](QMeter &m) { m.setValue(57); },
         false, QRect()},
    };
    for (const auto &o : others)
        QTest::addRow("kind %d, %s", int(o.kind), o.name)
            << o.kind << o.state << o.setup << o.change << o.part << o.untouched;
}

// A gauge whose needle, markers, bar, lamps, dot or read-out moved repaints
// only their part; that part painted over the old picture gives the new
// picture whole.
void TestPaintPaths::pacedRepaintKeepsThePicture()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(int, state);
    QFETCH(Change, setup);
    QFETCH(Change, change);
    QFETCH(bool, part);
    QFETCH(QRect, untouched);
    noData.status = 0;
    TempRoot root;
    QVERIFY(writeLampPicture(root, "led_off.png", 45, Qt::black));
    QVERIFY(writeLampPicture(root, "black_led.png", 45, Qt::black));
    QWidget screen;
    screen.resize(800, 280);
    auto *m = new QMeter(200, 200, kind, &screen, false);
    m->move(20, 20);
    m->setRepaintsPaced(true);
    configure(*m, ValueState(state));
    m->setFloatchptr(&noData);
    m->setCautionColorEnabled(true);
    setup(*m);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    m->flushRepaint();
    deliver();
    QImage picture = shot(*m);
    PaintLog log(m);
    change(*m);
    m->flushRepaint();
    deliver();
    QCOMPARE(log.regions.size(), 1);
    const QRegion repainted = log.regions.first();
    const QRegion shape = m->mask().isEmpty() ? QRegion(m->rect()) : m->mask() & m->rect();
    QCOMPARE((shape - repainted).isEmpty(), !part);
    QVERIFY(!repainted.intersects(untouched));
    repaintPart(*m, &picture, repainted);
    const QImage whole = shot(*m);
    QCOMPARE(picture, whole);
    noData.status = 0;
}

void TestPaintPaths::pacedGaugeRepaintsOnlyOnChange_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    for (qmeter_gaugetype kind : kAllKinds)
        QTest::addRow("kind %d", int(kind)) << kind;
}

// A paced gauge given the values it shows asks for no repaint; a new state
// asks for one, whatever the kind.
void TestPaintPaths::pacedGaugeRepaintsOnlyOnChange()
{
    QFETCH(qmeter_gaugetype, kind);
    TempRoot root;
    QVERIFY(writeLampPicture(root, "led_off.png", 45, Qt::black));
    QVERIFY(writeLampPicture(root, "black_led.png", 45, Qt::black));
    QWidget screen;
    screen.resize(800, 480);
    auto *m = new QMeter(200, 200, kind, &screen, false);
    m->setRepaintsPaced(true);
    configure(*m, Normal);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    m->flushRepaint();
    deliver();
    PaintLog log(m);
    for (int i = 0; i < 3; ++i) {
        m->setValue(50);
        m->flushRepaint();
        deliver();
    }
    QCOMPARE(log.regions.size(), 0);
    m->setValue(95);
    deliver();
    QCOMPARE(log.regions.size(), 0); // not before the frame
    m->flushRepaint();
    deliver();
    QCOMPARE(log.regions.size(), 1);
}

QTEST_MAIN(TestPaintPaths)
#include "tst_paintpaths.moc"
