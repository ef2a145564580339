// A paced gauge, driven tick by tick through random values and states and
// painted only where each tick asks, shows what a whole paint shows, for
// every kind.
#include "gauges/qmeter.h"
#include "platform/clock.h"
#include "support/lamppicture.h"
#include "support/rowshare.h"
#include "support/temproot.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>
#include <functional>

Q_DECLARE_METATYPE(qmeter_gaugetype)

namespace {

float_channel noData{0.0f, 0};

void deliver()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Ticks a gauge is driven through. Under the sanitizers every paint costs
// some ten times as much; fewer random ticks still reach every state.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kTicks = 70;
#else
constexpr int kTicks = 200;
#endif

const qmeter_gaugetype kAllKinds[] = {QMETER_ANALOG,  QMETER_BARGRAPH,    QMETER_DIGITAL,
                                      QMETER_AFR,     QMETER_THIN_ANALOG, QMETER_STATUS_LED,
                                      QMETER_RPM_BAR, QMETER_DIGITAL2,    QMETER_SYMBOL,
                                      QMETER_GRAPH,   QMETER_GMETER};

} // namespace

class TestPacedTick : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        VELTRA_TAKE_ROW_SHARE();
        platform::useFakeClock();
    }
    void cleanup() { platform::useRealClock(); }

    void pacedTickMatchesAWholePaint_data();
    void pacedTickMatchesAWholePaint();
};

namespace {

// A screen with a picture behind its gauges: bands of colour that a
// see-through face lets through, different under every pixel.
class Backdrop : public QWidget {
public:
    Backdrop() : m_picture(800, 280, QImage::Format_RGB32)
    {
        QPainter p(&m_picture);
        QLinearGradient g(0, 0, 800, 280);
        g.setColorAt(0, QColor(200, 40, 30));
        g.setColorAt(0.5, QColor(20, 160, 90));
        g.setColorAt(1, QColor(40, 60, 220));
        p.fillRect(m_picture.rect(), g);
        p.setPen(QPen(QColor(250, 250, 120), 3));
        for (int x = -280; x < 800; x += 23)
            p.drawLine(x, 0, x + 280, 280);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, m_picture); }

private:
    QImage m_picture;
};

// Holds back the paints the widget system sends a gauge and keeps their
// region: the test paints that region itself, over what the screen showed.
class TickPaints : public QObject {
public:
    explicit TickPaints(QWidget *w) { w->installEventFilter(this); }
    QRegion marked;
    bool rendering = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || rendering)
            return false;
        marked += static_cast<QPaintEvent *>(event)->region();
        return true;
    }
};

} // namespace

void TestPacedTick::pacedTickMatchesAWholePaint_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<QColor>("face");
    QTest::addColumn<int>("slack"); // levels a colour may be off by
    const QColor opaque(Qt::black);
    const QColor seeThrough(0, 64, 0, 90);
    for (qmeter_gaugetype kind : kAllKinds) {
        QTest::addRow("kind %d, opaque", int(kind)) << kind << opaque << 0;
        // A round dial's see-through face is painted layer by layer through
        // the clip, and the rasteriser may round the antialiased edges of
        // its ticks and bands a few levels otherwise than in a whole paint;
        // a part left behind or missing is off by far more. The G-meter's
        // trail is history that every paint fades: a second paint of the
        // same moment is not the same picture.
        const bool round = kind == QMETER_ANALOG || kind == QMETER_AFR;
        if (kind != QMETER_GMETER)
            QTest::addRow("kind %d, see-through", int(kind))
                << kind << seeThrough << (round ? 8 : 0);
    }
}

// A paced gauge driven through random values and states, tick by tick, and
// painted only where each tick asks, shows after every tick what a whole
// paint of the same moment shows: nothing it drew is left behind, nothing
// it draws is missing. The whole paint is a twin's, given the same values
// at the same times, so that the gauge's own record of what the screen
// shows is never set right by the test.
void TestPacedTick::pacedTickMatchesAWholePaint()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(QColor, face);
    QFETCH(int, slack);
    noData.status = 0;
    TempRoot root;
    QVERIFY(writeLampPicture(root, "led_off.png", 45, Qt::black));
    QVERIFY(writeLampPicture(root, "black_led.png", 45, Qt::black));
    Backdrop screen;
    Backdrop twinScreen;
    QMeter *gauges[2];
    for (Backdrop *s : {&screen, &twinScreen}) {
        s->resize(800, 280);
        auto *m = new QMeter(200, 200, kind, s, false);
        gauges[s == &twinScreen] = m;
        m->move(23, 17);
        m->setRepaintsPaced(true);
        // Bands, scale, label and units, caution and alarm on both sides.
        m->setChannel(3);
        m->setFloatchptr(&noData);
        m->setLabel(QStringLiteral("Oil"));
        m->setUnits(QStringLiteral("psi"));
        m->setStartAngle(-135);
        m->setEndAngle(135);
        m->setSteps(5);
        m->setNumericIndicatorEnabled(true);
        m->setMaxThresholdEnabled(true);
        m->setMinThresholdEnabled(true);
        m->setNormalMin(20);
        m->setCautionMin(10);
        m->setNormalMax(80);
        m->setCautionMax(90);
        m->setValue(50);
        m->setBackground(face);
        m->setLabelDisplayEnabled(kind != QMETER_ANALOG && kind != QMETER_AFR);
        m->setUpdatesPerSec(4);
        m->setPeakReductionEnabled(true);
        m->setMaxPeakIndicatorEnabled(true);
        m->setMinPeakIndicatorEnabled(true);
        m->setCautionColorEnabled(kind != QMETER_ANALOG);
        m->setWarnFlashRate(FLASH_SLOW);
        m->findChild<QTimer *>(QStringLiteral("flashTimer"))->stop();
        if (kind == QMETER_RPM_BAR)
            m->resize(750, 80);
        if (kind == QMETER_GMETER)
            m->setMinValue(-100);
        if (s == &twinScreen)
            s->setAttribute(Qt::WA_DontShowOnScreen); // painted only by the test
        s->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QMeter *m = gauges[0];
    const auto both = [&](const std::function<void(QMeter *)> &f) {
        f(gauges[0]);
        f(gauges[1]);
    };
    TickPaints paints(m);
    const QRect area = m->geometry();
    const auto paint = [&](QWidget &on, QImage *into, const QRegion &region) {
        paints.rendering = true;
        on.render(into, region.boundingRect().topLeft(), region);
        paints.rendering = false;
    };
    // What the screen shows once it is exposed.
    deliver();
    paints.marked = QRegion();
    QImage shown(screen.size(), QImage::Format_RGB32);
    paint(screen, &shown, QRegion(screen.rect()));

    QRandomGenerator random(5900 + int(kind));
    const auto chance = [&](int percent) { return random.bounded(100) < percent; };
    const auto anyValue = [&] { return m->minValue() - 15 + random.bounded(m->valueSpan() + 30); };
    double value = 50;
    for (int step = 0; step < kTicks; ++step) {
        platform::advanceFakeClock(random.bounded(1500) * 1000);
        if (chance(25))
            value = anyValue();
        else if (chance(60))
            value += random.bounded(7.0) - 3.5;
        both([&](QMeter *g) { g->setValue(value); });
        if (kind == QMETER_GMETER && chance(30)) {
            const double across = anyValue();
            both([&](QMeter *g) { g->setSecondaryValue(across); });
        }
        if (chance(15))
            both([](QMeter *g) { QMetaObject::invokeMethod(g, "toggleFlash"); });
        if (chance(6))
            noData.status = noData.status ? 0 : 56;
        if (chance(4))
            both([](QMeter *g) {
                // As the display resets the markers once the engine runs.
                g->setMaxPeakIndicatorEnabled(false);
                g->setMaxPeakIndicatorEnabled(true);
                g->setMinPeakIndicatorEnabled(false);
                g->setMinPeakIndicatorEnabled(true);
            });
        if (chance(10)) {
            const double target = anyValue();
            both([&](QMeter *g) { g->setTargetNoRotate(target); });
        } else if (chance(2)) {
            const double target = anyValue();
            both([&](QMeter *g) { g->setTarget(target); });
        }

        both([](QMeter *g) { g->flushRepaint(); });
        // What may come between the tick and its paint: a step of the
        // needle's glide, a new status from the bus, time enough for a peak
        // to fall back (not for the graph, which scrolls with the time of
        // its paint), and a paint of part of the gauge that the tick did not
        // ask for (a sibling above it repainted).
        if (chance(20)) {
            value += random.bounded(3.0) - 1.5;
            both([&](QMeter *g) { g->setValue(value); });
        }
        if (chance(5))
            noData.status = noData.status ? 0 : 56;
        if (kind != QMETER_GRAPH && chance(20))
            platform::advanceFakeClock(random.bounded(100) * 1000);
        if (chance(10)) {
            const QRect part(random.bounded(150), random.bounded(150), 10 + random.bounded(50),
                             10 + random.bounded(50));
            both([&](QMeter *g) { g->update(part); });
        }
        deliver();
        const QRegion marked = paints.marked.translated(area.topLeft());
        paints.marked = QRegion();
        if (!marked.isEmpty())
            paint(screen, &shown, marked);

        QImage whole = shown;
        paint(twinScreen, &whole, area);
        if (shown == whole)
            continue;
        QRect wrong;
        int count = 0;
        int most = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                const int off = qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                                     qAbs(qBlue(a) - qBlue(b)));
                if (off > slack) {
                    wrong |= QRect(x - area.left(), y - area.top(), 1, 1);
                    ++count;
                }
                most = qMax(most, off);
            }
        QVERIFY2(count == 0, qPrintable(QStringLiteral("step %1: %2 pixels differ (by up to %3) "
                                                       "within (%4, %5) %6 x %7")
                                            .arg(step)
                                            .arg(count)
                                            .arg(most)
                                            .arg(wrong.x())
                                            .arg(wrong.y())
                                            .arg(wrong.width())
                                            .arg(wrong.height())));
    }
    noData.status = 0;
}

QTEST_MAIN(TestPacedTick)
#include "tst_pacedtick.moc"
