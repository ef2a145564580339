// The display tick and the engine-speed push on a running window: which
// gauges each feeds, the clock gauge, the peak reset, the air-fuel meter, the
// pacing of shift-light frames while the main menu is open, the GPS rows and
// the clock taken from GPS, and the needle as it is drawn on the screen.
#include "gauges/gaugegeometry.h"
#include "gauges/qmeter.h"
#include "link/canlink.h"
#include "link/datalog.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/shiftlight.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "platform/canport.h"
#include "platform/systemclock.h"
#include "support/dialogrecord.h"
#include "support/eventwait.h"
#include "support/rowshare.h"
#include "support/temproot.h"

#include <QDirIterator>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QStatusBar>
#include <QtTest>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

std::unique_ptr<MainWindow> startWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(QStringLiteral("0"));
    // The tests place their own gauges on an empty screen.
    window->clearwidgets();
    return window;
}

void setEntry(int entry, float value, uint32_t status = 0)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    Monitor[entry] = float_channel{value, status};
}

float monitorValue(int entry)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return Monitor[entry].value;
}

void setClock(uint64_t ms)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    rawrtc = ms;
}

float_channel ownRow(int row)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return local_to_zarn.records[row].data;
}

// A gauge placed on the screen as the layout reader places it: a child of
// the window in the next slot, owned by the slot.
QMeter *addGauge(MainWindow &window, qmeter_gaugetype kind, float_channel *channel,
                 const QRect &geometry = QRect(0, 0, 200, 200))
{
    auto *gauge = new QMeter(geometry.width(), geometry.height(), kind, &window, false);
    gauge->move(geometry.topLeft());
    gauge->setMinValue(0.0);
    gauge->setMaxValue(10000.0);
    if (channel) {
        gauge->setChannel(int(channel - Monitor));
        gauge->setFloatchptr(channel);
    }
    gauge->show();
    window.m_gauges[window.m_gaugeCount++] = gauge;
    return gauge;
}

// A GPS receiver's port: a pseudo-terminal linked at <root>/dev/ttyACM0. It
// sends nothing, so the record the test writes into `info` stays as set.
class SilentReceiver {
public:
    explicit SilentReceiver(const TempRoot &root)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_link = root.real(QStringLiteral("/dev/ttyACM0")).toLocal8Bit();
        ::symlink(::ptsname(m_master), m_link.constData());
    }
    ~SilentReceiver()
    {
        unplug();
        if (m_master >= 0)
            ::close(m_master);
    }
    void unplug() { ::unlink(m_link.constData()); }

private:
    int m_master = -1;
    QByteArray m_link;
};

// can0 as the display's end of a socket pair whose far end stays silent: the
// link is open, as in the car, where a closed port keeps the status bar in
// view with its reason. Made before the window, so that the window's link
// adopts it; the window must go first.
class OpenPort {
public:
    OpenPort()
    {
        canlink_reset();
        if (platform::canSocketPair(m_fds) == 0)
            CAN_UsePortForTests("can0", m_fds[0]);
    }
    ~OpenPort()
    {
        if (m_fds[1] >= 0)
            platform::canClose(m_fds[1]);
    }
    bool isOpen() const { return m_fds[1] >= 0 && can_socket == m_fds[0]; }

private:
    int m_fds[2] = {-1, -1};
};

// Delivers what is pending, the repaints the calls asked for among it.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The paint events of a window's gauges, each with its region.
class GaugePaints : public QObject {
public:
    explicit GaugePaints(MainWindow &window) : m_window(window) { qApp->installEventFilter(this); }
    ~GaugePaints() override { qApp->removeEventFilter(this); }
    QList<QRegion> of(QMeter *gauge) const { return m_paints.value(gauge); }
    int total() const
    {
        int n = 0;
        for (const QList<QRegion> &regions : m_paints)
            n += regions.size();
        return n;
    }
    void clear() { m_paints.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            if (auto *gauge = qobject_cast<QMeter *>(watched);
                gauge && gauge->window() == &m_window)
                m_paints[gauge] << static_cast<QPaintEvent *>(event)->region();
        return false;
    }

private:
    MainWindow &m_window;
    QHash<QMeter *, QList<QRegion>> m_paints;
};

// The paint events of one widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// Ticks until every gauge shows its channel's value: the dials glide there
// over the ticks, the read-outs follow at their own rate.
bool tickUntilShown(MainWindow &window)
{
    const auto shown = [&window] {
        for (int i = 0; i < window.m_gaugeCount; ++i) {
            QMeter *g = window.m_gauges[i];
            float_channel c;
            {
                std::lock_guard<std::mutex> guard(monitoraccess_lock);
                c = *g->floatchptr();
            }
            if (g->value() != double(c.value) || g->shownValue() != g->value())
                return false;
        }
        return true;
    };
    return waitUntil([&] {
        window.handleupdateParameters();
        settle();
        return shown();
    });
}

// The default screen, shown, with its timers stopped so that the test runs
// the ticks; every gauge has taken its channel's value and been painted.
std::unique_ptr<MainWindow> defaultScreen()
{
    auto window = startWindow();
    window->m_displayTimer->stop();
    window->m_localTimer->stop();
    window->generateDefaultLayout();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    for (const auto &[entry, value] :
         {std::pair{1, 3000.0f}, {6, 13.5f}, {34, 190.0f}, {36, 13.8f}, {37, 40.0f}, {258, 30.0f}})
        setEntry(entry, value);
    window->handleRPMUpdate(3000.0f);
    if (!tickUntilShown(*window))
        return nullptr;
    // The status bar goes away by its own timer, which would repaint the
    // whole window in the middle of a test: now.
    window->m_statusBarHideTimer.stop();
    window->doHideStatusbar();
    settle();
    return window;
}

QMeter *gaugeOn(MainWindow &window, int entry)
{
    for (int i = 0; i < window.m_gaugeCount; ++i)
        if (window.m_gauges[i]->floatchptr() == &Monitor[entry])
            return window.m_gauges[i];
    return nullptr;
}

// The wakes (voluntary and forced switches) of each of Qt's pooled worker
// threads, by thread id, from /proc.
QHash<QString, qint64> pooledThreadWakes()
{
    QHash<QString, qint64> wakes;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        QFile comm(task + QStringLiteral("/comm"));
        QFile status(task + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Thread (pooled)" ||
            !status.open(QIODevice::ReadOnly))
            continue;
        qint64 n = 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches") ||
                line.startsWith("nonvoluntary_ctxt_switches"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        wakes.insert(tasks.fileName(), n);
    }
    return wakes;
}

constexpr int kLightRow = 27;
constexpr uint32_t kLightSerial = 0x44;

} // namespace

class TestDisplayTick : public QObject {
    Q_OBJECT
private slots:
    void init() { VELTRA_TAKE_ROW_SHARE(); }
    void engineSpeedGauges();
    void clockGauge();
    void peaksResetAbove500();
    void afrMeter_data();
    void afrMeter();
    void shiftlightPacing_data();
    void shiftlightPacing();
    void gpsRows_data();
    void gpsRows();
    void clockFromGps();
    void needleOnTheScreen();
    void readOutsOverTheBackground();
    void framesEqualAWholePaint_data();
    void framesEqualAWholePaint();
    void diagnosticTexts();
    void dataLogRecords();
    void ticksPaintOnlyWhatChanged();
    void atMostOnePaintPerTick();
    void nothingPaintedUnderTheMenu();
    void nothingPaintedUnderAFullScreenDialog();
    void statusBarNotRepaintedWhileUnchanged_data();
    void statusBarNotRepaintedWhileUnchanged();
};

void TestDisplayTick::engineSpeedGauges()
{
    TempRoot root;
    auto window = startWindow();
    QMeter *rpm = addGauge(*window, QMETER_BARGRAPH, &Monitor[1]);
    window->m_rpmGauges[0] = rpm;
    QMeter *oil = addGauge(*window, QMETER_BARGRAPH, &Monitor[34]);
    setEntry(1, 3000.0f);
    setEntry(34, 45.0f);

    // Live: the tick leaves engine speed to the push.
    window->handleupdateParameters();
    QCOMPARE(oil->value(), 45.0);
    QCOMPARE(rpm->value(), 0.0);
    window->handleRPMUpdate(2500.0f);
    QCOMPARE(rpm->value(), 2500.0);
    QCOMPARE(window->m_lastRpm, 2500.0f);

    // Edit mode: nothing is fed.
    window->m_editMode = true;
    window->handleRPMUpdate(2700.0f);
    setEntry(34, 50.0f);
    window->handleupdateParameters();
    QCOMPARE(rpm->value(), 2500.0);
    QCOMPARE(oil->value(), 45.0);
    window->m_editMode = false;

    // Playback: the tick feeds it from its channel.
    window->m_playbackRunning = true;
    window->handleupdateParameters();
    QCOMPARE(rpm->value(), 3000.0);
    window->m_playbackRunning = false;
}

void TestDisplayTick::clockGauge()
{
    TempRoot root;
    auto window = startWindow();
    QMeter *clock = addGauge(*window, QMETER_DIGITAL, nullptr);
    setClock(3723000); // 01:02:03 on the controller's clock

    // Before a controller was found: the local time of day.
    const auto localSeconds = [] {
        const time_t now = time(nullptr);
        tm t{};
        localtime_r(&now, &t);
        return double(t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
    };
    const double before = localSeconds();
    window->handleupdateParameters();
    const double after = localSeconds();
    QVERIFY2(clock->value() == before || clock->value() == after,
             qPrintable(QString::number(clock->value())));

    window->m_controllerFound = true;
    window->handleupdateParameters();
    QCOMPARE(clock->value(), 3723.0);

    // A playback shows the recorded clock too.
    window->m_controllerFound = false;
    window->m_playbackRunning = true;
    setClock(86399000);
    window->handleupdateParameters();
    QCOMPARE(clock->value(), 86399.0);
    window->m_playbackRunning = false;
}

void TestDisplayTick::peaksResetAbove500()
{
    TempRoot root;
    OpenPort port;
    auto window = startWindow();
    QVERIFY(port.isOpen());
    QMeter *oil = addGauge(*window, QMETER_BARGRAPH, &Monitor[34]);
    const auto raisePeak = [oil] {
        oil->setValue(80.0);
        oil->setMaxPeakIndicatorEnabled(true);
    };
    raisePeak();
    setEntry(34, 30.0f);

    setEntry(1, 500.0f);
    window->handleupdateParameters();
    QCOMPARE(oil->maxPeak(), 80.0);
    QVERIFY(!window->m_peaksResetDone);

    setEntry(1, 501.0f);
    window->handleupdateParameters();
    QCOMPARE(oil->maxPeak(), 30.0);
    QVERIFY(window->m_peaksResetDone);
    QVERIFY(window->m_statusBarHideTimer.isActive());

    // Once only ...
    raisePeak();
    window->handleupdateParameters();
    QCOMPARE(oil->maxPeak(), 80.0);

    // ... until the gauges are reset.
    QCOMPARE(window->resetGauges(), 0);
    QVERIFY(!window->m_peaksResetDone);
    raisePeak();
    window->handleupdateParameters();
    QCOMPARE(oil->maxPeak(), 30.0);
}

void TestDisplayTick::afrMeter_data()
{
    QTest::addColumn<int>("entry"); // the meter's own channel
    QTest::addColumn<float>("closedLoop");
    QTest::addColumn<QString>("status");
    QTest::newRow("closed loop") << 6 << 1.0f << "Closed Loop";
    QTest::newRow("open loop") << 6 << 0.0f << "Open Loop";
    QTest::newRow("other state") << 6 << 2.0f << "Open Loop";
    // A meter on another air-fuel channel shows that channel, not AFR Left.
    QTest::newRow("AFR Right") << 7 << 1.0f << "Closed Loop";
    QTest::newRow("AFR Average") << 8 << 0.0f << "Open Loop";
    QTest::newRow("Target AFR") << 5 << 1.0f << "Closed Loop";
}

void TestDisplayTick::afrMeter()
{
    QFETCH(int, entry);
    QFETCH(float, closedLoop);
    QFETCH(QString, status);
    TempRoot root;
    auto window = startWindow();
    QMeter *afr = addGauge(*window, QMETER_AFR, &Monitor[entry]);
    afr->setMinValue(10.0);
    afr->setMaxValue(20.0);
    window->m_afrMeter = afr;
    window->m_displayTimer->stop(); // ticks by hand: the target glides at each
    setEntry(14, closedLoop);
    setEntry(6, 13.25f);
    setEntry(7, 12.5f);
    setEntry(8, 12.75f);
    setEntry(5, 14.7f);
    window->handleupdateParameters();
    QCOMPARE(afr->status(), status);
    QCOMPARE(afr->value(), double(monitorValue(entry)));
    // Open, the target marker jumps there; in closed loop it glides.
    if (closedLoop != 1.0f)
        QCOMPARE(afr->target(), double(14.7f));
    else
        QVERIFY(waitUntil(
            [&] {
                window->handleupdateParameters();
                return std::abs(afr->target() - double(14.7f)) < 1e-4;
            },
            10000));
}

void TestDisplayTick::shiftlightPacing_data()
{
    QTest::addColumn<int>("frameType");
    QTest::addColumn<bool>("menuOpen");
    QTest::addColumn<int>("sent");
    // 18 updates 100 ms apart on the controller's clock.
    QTest::newRow("bar, menu closed") << int(SHIFTLIGHT_FRAME_BAR) << false << 18;
    QTest::newRow("bar, menu open") << int(SHIFTLIGHT_FRAME_BAR) << true << 3;
    QTest::newRow("side LEDs, menu closed") << int(SHIFTLIGHT_FRAME_SIDE) << false << 18;
    QTest::newRow("side LEDs, menu open") << int(SHIFTLIGHT_FRAME_SIDE) << true << 3;
}

void TestDisplayTick::shiftlightPacing()
{
    QFETCH(int, frameType);
    QFETCH(bool, menuOpen);
    QFETCH(int, sent);
    TempRoot root;
    auto window = startWindow();
    local_channel_record &light = local_to_zarn.records[kLightRow];
    light.io_type = 21;
    light.gauge_min = 1000;
    light.normal_high = 6000;
    light.caution_high = 7000;
    light.gauge_max = 8000;
    light.word_a = kLightSerial;
    set_shiftlight_defaults();
    update_shiftlight_icf_index(kLightRow);
    QVERIFY(g_dash_drives_shiftlight);
    int fds[2];
    QCOMPARE(platform::canSocketPair(fds), 0);
    can_socket = fds[0];
    window->m_mainMenuOpen = menuOpen;

    for (int i = 0; i < 18; ++i) {
        setClock(10000 + 100 * i);
        if (frameType == SHIFTLIGHT_FRAME_BAR)
            window->handleRPMUpdate(2000.0f + 10.0f * i);
        else
            window->handleupdateParameters();
    }
    int frames = 0;
    can_frame f;
    while (platform::canRead(fds[1], &f) == ssize_t(sizeof f))
        frames += f.data[1] == frameType;
    can_socket = 0;
    platform::canClose(fds[0]);
    platform::canClose(fds[1]);
    QCOMPARE(frames, sent);
}

void TestDisplayTick::gpsRows_data()
{
    QTest::addColumn<int>("fix");
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<float>("statusValue"); // row 10 "GPS Status"
    QTest::addColumn<uint>("statusStatus");
    QTest::addColumn<uint>("speedStatus"); // rows 11 and 15
    QTest::addColumn<uint>("elevationStatus");
    QTest::addColumn<float>("vehicleSpeed"); // Monitor "Speed", GPS as the source
    QTest::addColumn<uint>("vehicleSpeedStatus");
    QTest::addColumn<uint>("odometerStatus");
    const float mph = float(100.0 * 0.621371);
    // Every case follows a first poll at fix 3.
    QTest::newRow("3-D fix") << 3 << false << 3.0f << 0u << 0u << 0u << mph << 0u << 0u;
    QTest::newRow("2-D fix") << 2 << false << 2.0f << 0u << 0u << 17u << mph << 0u << 0u;
    QTest::newRow("no fix") << 1 << false << 1.0f << 23u << 54u << 17u << 0.0f << 54u << 26u;
    QTest::newRow("read error") << 3 << true << 1.0f << 55u << 55u << 55u << 0.0f << 55u << 26u;
}

void TestDisplayTick::gpsRows()
{
    QFETCH(int, fix);
    QFETCH(bool, unplugged);
    QFETCH(float, statusValue);
    QFETCH(uint, statusStatus);
    QFETCH(uint, speedStatus);
    QFETCH(uint, elevationStatus);
    QFETCH(float, vehicleSpeed);
    QFETCH(uint, vehicleSpeedStatus);
    QFETCH(uint, odometerStatus);
    TempRoot root;
    SilentReceiver receiver(root);
    auto window = startWindow();
    QVERIFY(window->m_gps.isPresent());
    local_to_zarn.odo_speed_source = 0;
    info.signal = 0; // the clock is not the subject here
    info.speed = 100.0;
    info.direction = 271.0;
    info.elevation = 100.0;
    info.latitude = 4807.038;
    info.longitude = -1131.0;
    info.fix = 3;
    window->read_localsensors();

    info.fix = fix;
    if (unplugged)
        receiver.unplug();
    window->read_localsensors();
    QCOMPARE(ownRow(10).value, statusValue);
    QCOMPARE(ownRow(10).status, statusStatus);
    QCOMPARE(ownRow(11).status, speedStatus);
    QCOMPARE(ownRow(15).status, speedStatus);
    QCOMPARE(ownRow(14).status, elevationStatus);
    QCOMPARE(ownRow(36).status, odometerStatus);
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        QCOMPARE(Monitor[258].value, vehicleSpeed);
        QCOMPARE(Monitor[258].status, vehicleSpeedStatus);
    }
    if (!unplugged) {
        QCOMPARE(ownRow(11).value, fix > 1 ? vehicleSpeed : 0.0f);
        QCOMPARE(ownRow(14).value, float(100.0 * 3.2808399));
        QCOMPARE(ownRow(15).value, 271.0f);
        QCOMPARE(ownRow(12).value, float(4807.038));
        QCOMPARE(ownRow(13).value, -1131.0f);
    }
}

void TestDisplayTick::clockFromGps()
{
    // The zone has daylight saving in July: the time set must not depend on
    // it.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    TempRoot root;
    SilentReceiver receiver(root);
    auto window = startWindow();
    QVERIFY(window->m_gps.isPresent());
    platform::clearRecordedClockSets();
    const auto hwclockRuns = [&root] {
        return root.shell().commands().count(QStringLiteral("/sbin/hwclock -w -u"));
    };
    info.signal = 1;
    info.utc = _nmeaTIME{126, 6, 15, 10, 20, 30, 0}; // 2026-07-15 10:20:30 UTC

    // Impossible dates never set the clock.
    info.utc.month = 12;
    info.fix = 3;
    window->read_localsensors();
    info.utc.month = 6;
    info.utc.day = 0;
    info.fix = 2;
    window->read_localsensors();
    QVERIFY(platform::recordedClockSets().empty());
    QCOMPARE(hwclockRuns(), 0);

    info.utc.day = 15;
    info.fix = 3;
    window->read_localsensors();
    QCOMPARE(platform::recordedClockSets(), std::vector<time_t>{1784110830});
    QCOMPARE(hwclockRuns(), 1);
    QVERIFY(!window->m_clockNotSetFromGps);

    // Once per run.
    info.fix = 2;
    window->read_localsensors();
    QCOMPARE(platform::recordedClockSets().size(), size_t(1));
    QCOMPARE(hwclockRuns(), 1);

    window.reset();
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

void TestDisplayTick::needleOnTheScreen()
{
    TempRoot root;
    auto window = startWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The large dial of a screen, 400 x 400 at (200, 40), plain so that only
    // the needle is red.
    QMeter *dial = addGauge(*window, QMETER_ANALOG, &Monitor[1], QRect(200, 40, 400, 400));
    window->m_displayTimer->stop(); // ticks by hand: the needle glides at each
    dial->setCrownEnabled(false);
    dial->setStartAngle(-120);
    dial->setEndAngle(120);
    dial->setSteps(0);
    dial->setScaleTextValuesEnabled(false);
    setEntry(1, 4000.0f);
    QVERIFY(waitUntil(
        [&] {
            window->handleupdateParameters();
            return dial->value() == 4000.0;
        },
        10000));

    const QImage image = window->grab().toImage();
    image.save(QDir::tempPath() + "/displaytick-needle.png");
    const double angle = gauge::dialAngle(4000.0, dial->minValue(), dial->maxValue(),
                                          dial->startAngle(), dial->endAngle());
    const auto at = [angle](double radius, double turn = 0.0) {
        const double a = qDegreesToRadians(angle + turn);
        return QPoint(qRound(400 + radius * std::sin(a)), qRound(240 - radius * std::cos(a)));
    };
    const auto isRed = [&image](const QPoint &p) {
        const QColor c = image.pixelColor(p);
        return c.red() > 200 && c.green() < 80 && c.blue() < 80;
    };
    // The tip lies at radius 200 - 26.
    for (double radius : {40.0, 120.0, 172.0})
        QVERIFY2(isRed(at(radius)), qPrintable(QString::number(radius)));
    QVERIFY(!isRed(at(180.0)));
    QVERIFY(!isRed(at(120.0, 30.0)));
}

// The default screen's read-outs have see-through boxes: each keeps a picture
// of its box and label over the scene's background beneath it, and the screen
// shows what painting them in place shows, over a background picture too, and
// with something else beneath a read-out.
void TestDisplayTick::readOutsOverTheBackground()
{
    TempRoot root;
    auto window = defaultScreen();
    QVERIFY(window);
    QMeter *readouts[] = {gaugeOn(*window, 34), gaugeOn(*window, 36)};
    QVERIFY(readouts[0] && readouts[0]->gaugeType() == QMETER_DIGITAL);
    QVERIFY(readouts[1] && readouts[1]->gaugeType() == QMETER_DIGITAL);
    // Whether the screen is the same with the pictures as without, the
    // first read-out keeping its picture or not.
    const auto matches = [&](bool firstKept) {
        for (QMeter *m : readouts)
            m->setStillLayerCached(true);
        window->grab();
        const QImage cached = window->grab().toImage();
        for (QMeter *m : readouts) {
            const qint64 layer = qint64(m->width()) * m->height() * 4;
            if ((m->cachedPictureBytes() >= layer) != (firstKept || m != readouts[0]))
                return false;
            m->setStillLayerCached(false);
        }
        return cached == window->grab().toImage();
    };
    QVERIFY(matches(true));
    QPixmap picture(64, 48);
    picture.fill(QColor(30, 120, 60));
    QPainter(&picture).fillRect(10, 5, 30, 20, QColor(200, 180, 20));
    window->setSceneBackground(QBrush(picture));
    QVERIFY(matches(true));
    // A panel beneath the first read-out: painted in place, over it.
    auto *panel = new QWidget(window.get());
    panel->setAutoFillBackground(true);
    panel->setPalette(QPalette(QColor(160, 40, 40)));
    panel->setGeometry(readouts[0]->geometry().adjusted(10, 10, 10, 10));
    panel->stackUnder(readouts[0]);
    panel->show();
    settle();
    QVERIFY(matches(false));
}

void TestDisplayTick::framesEqualAWholePaint_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addRow("plain background") << false;
    QTest::addRow("background picture") << true;
}

// The default screen painted tick by tick, only where each tick asks (and
// where something else asked for a repaint between ticks), shows what a
// whole paint of the same moment shows, over the plain background and over
// a picture, and after the background changed: nothing beneath the dials is
// left unpainted or kept from before where a dial lets it show. No frame's
// paint wakes Qt's worker threads.
void TestDisplayTick::framesEqualAWholePaint()
{
    QFETCH(bool, picture);
    TempRoot root;
    auto window = defaultScreen();
    QVERIFY(window);
    QPixmap tile(64, 48);
    tile.fill(QColor(30, 120, 60));
    QPainter(&tile).fillRect(10, 5, 30, 20, QColor(200, 180, 20));
    const auto setBackground = [&](bool withPicture) {
        window->setSceneBackground(withPicture ? QBrush(tile) : QBrush(QColor(20, 20, 70)));
    };
    if (picture)
        setBackground(true);
    settle();
    // The wakes of Qt's pooled threads since `before`. A pooled thread left
    // idle for 30 s wakes once to end: a woken thread counts when it stays.
    const auto woken = [](const QHash<QString, qint64> &before) {
        const auto ids = [&before] {
            QStringList woke;
            const QHash<QString, qint64> now = pooledThreadWakes();
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                if (it.value() != before.value(it.key(), 0))
                    woke << it.key();
            return woke;
        };
        if (!ids().isEmpty())
            waitUntil([&] { return ids().isEmpty(); }, 2000);
        return ids();
    };
    QRandomGenerator random(72);
    for (int step = 0; step < 10; ++step) {
        const QHash<QString, qint64> poolBefore = pooledThreadWakes();
        // Values within the dials' normal bands: a face that glows (engine
        // speed from 6500) or takes the alarm colour (coolant from 247) has
        // its still layer painted anew, a whole picture, which the raster
        // engine may split over its threads; a tick that only moves the
        // needles paints nothing like it.
        const float rpm = float(random.bounded(6500));
        for (const auto &[entry, value] : {std::pair{1, rpm},
                                           {6, 11.0f + float(random.bounded(40)) / 10.0f},
                                           {34, 100.0f + float(random.bounded(147))},
                                           {37, float(random.bounded(100))},
                                           {258, float(random.bounded(120))}})
            setEntry(entry, value);
        window->handleRPMUpdate(rpm);
        if (step == 5) // the other background, beneath dials painted over the first
            setBackground(!picture);
        if (random.bounded(3) == 0) // a part of the screen repainted between ticks
            window->update(QRect(random.bounded(700), random.bounded(380), 20 + random.bounded(200),
                                 20 + random.bounded(200)));
        QVERIFY(tickUntilShown(*window));
        const QStringList woke = woken(poolBefore);
        QVERIFY2(
            woke.isEmpty(),
            qPrintable(
                QStringLiteral("step %1: pooled threads %2 woke").arg(step).arg(woke.join(' '))));
        // (Converting the grabs may well use the pool.)
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const QImage whole = window->grab().toImage();
        if (shown.convertToFormat(QImage::Format_RGB32) !=
            whole.convertToFormat(QImage::Format_RGB32)) {
            shown.save(QDir::tempPath() + "/displaytick-frame-shown.png");
            whole.save(QDir::tempPath() + "/displaytick-frame-whole.png");
            QFAIL(qPrintable(QStringLiteral("step %1 differs from a whole paint").arg(step)));
        }
    }
}

void TestDisplayTick::diagnosticTexts()
{
    TempRoot root;
    auto window = startWindow();
    g_debuggingenabled = 1;
    setClock(3723045);
    setEntry(35, 29.92f);
    window->handleRPMUpdate(2500.0f);
    window->handleupdateParameters();
    g_debuggingenabled = 0;
    QCOMPARE(window->m_lowerText->toPlainText(), QStringLiteral("rpm:    2500"));
    const QString overlay = window->m_upperText->toPlainText();
    QVERIFY2(overlay.startsWith(QStringLiteral("DASH: ")), qPrintable(overlay));
    QVERIFY2(overlay.contains(QStringLiteral("RTC: Thu Jan 1 01:02:03.45 1970 (4)")),
             qPrintable(overlay));
    QVERIFY2(overlay.contains(QStringLiteral("baro: 29.92")), qPrintable(overlay));
    QVERIFY2(overlay.contains(QStringLiteral("rpm skip: 0")), qPrintable(overlay));

    // Closing the main menu clears both without diagnostics.
    window->startMainMenu();
    window->mainMenuExitHook();
    QVERIFY(window->m_lowerText->toPlainText().isEmpty());
    QVERIFY(window->m_upperText->toPlainText().isEmpty());
}

void TestDisplayTick::dataLogRecords()
{
    TempRoot root;
    auto window = startWindow();
    const QString path = root.real(QStringLiteral("/internal/logs/tick.dl"));
    QCOMPARE(logging_start(path.toLocal8Bit().constData()), 0);
    window->m_recording = true;
    const auto size = [&path] { return QFileInfo(path).size(); };
    const qint64 start = size();

    // Without a controller each local tick writes a record ...
    window->read_localsensors();
    window->read_localsensors();
    QCOMPARE(size() - start, qint64(2 * DATALOG_RECORD_SIZE));
    // ... with one, its clock broadcasts do, and the tick only watches.
    window->m_controllerFound = true;
    window->read_localsensors();
    QCOMPARE(size() - start, qint64(2 * DATALOG_RECORD_SIZE));
    QVERIFY(window->m_recording);

    // A recording that ended under it is stopped.
    logging_stop();
    window->read_localsensors();
    QVERIFY(!window->m_recording);
}

// Ticks that bring the values the screen shows paint nothing; a dial whose
// value moved repaints its needle, not the whole dial.
void TestDisplayTick::ticksPaintOnlyWhatChanged()
{
    TempRoot root;
    OpenPort port;
    auto window = defaultScreen();
    QVERIFY(window);
    QVERIFY(port.isOpen());
    GaugePaints paints(*window);
    for (int i = 0; i < 5; ++i) {
        window->handleRPMUpdate(3000.0f);
        window->handleupdateParameters();
        settle();
    }
    QCOMPARE(paints.total(), 0);

    QMeter *oil = gaugeOn(*window, 37);
    QVERIFY(oil);
    setEntry(37, 46.0f);
    QVERIFY(tickUntilShown(*window));
    QVERIFY(!paints.of(oil).isEmpty());
    // Other gauges are painted only where they overlap the oil dial.
    for (int i = 0; i < window->m_gaugeCount; ++i) {
        QMeter *g = window->m_gauges[i];
        for (const QRegion &r : paints.of(g))
            QVERIFY2((r.translated(g->pos()) - oil->geometry()).isEmpty(), qPrintable(g->label()));
    }
    QRegion painted;
    for (const QRegion &r : paints.of(oil))
        painted += r;
    QVERIFY2(!(QRegion(oil->rect()) - painted).isEmpty(), "the whole dial was painted");
}

// Engine-speed pushes between ticks paint nothing; the tick paints once.
void TestDisplayTick::atMostOnePaintPerTick()
{
    TempRoot root;
    auto window = defaultScreen();
    QVERIFY(window);
    QMeter *rpm = window->m_rpmGauges[0];
    QVERIFY(rpm);
    GaugePaints paints(*window);
    for (int i = 1; i <= 10; ++i) {
        window->handleRPMUpdate(3000.0f + 50.0f * i);
        settle();
    }
    QCOMPARE(rpm->value(), 3500.0);
    QCOMPARE(paints.of(rpm).size(), 0);
    window->handleupdateParameters();
    settle();
    QCOMPARE(paints.of(rpm).size(), 1);
}

// While the main menu stands over the screens the values flow and nothing
// is painted; when it closes, the next tick shows them.
void TestDisplayTick::nothingPaintedUnderTheMenu()
{
    TempRoot root;
    OpenPort port;
    auto window = defaultScreen();
    QVERIFY(window);
    QVERIFY(port.isOpen());
    QMeter *oil = gaugeOn(*window, 37);
    QMeter *rpm = window->m_rpmGauges[0];
    QVERIFY(oil && rpm);
    window->startMainMenu();
    settle();
    GaugePaints paints(*window);
    setEntry(37, 70.0f);
    setEntry(1, 5000.0f);
    window->handleRPMUpdate(5000.0f);
    window->handleupdateParameters();
    settle();
    QCOMPARE(oil->value(), 70.0); // no glide that nobody sees
    QCOMPARE(rpm->value(), 5000.0);
    QCOMPARE(paints.total(), 0);

    window->mainMenuExitHook();
    window->handleupdateParameters();
    settle();
    QVERIFY(!paints.of(oil).isEmpty());
    QVERIFY(!paints.of(rpm).isEmpty());
}

// A full-screen dialog hides the screens as the main menu does.
void TestDisplayTick::nothingPaintedUnderAFullScreenDialog()
{
    TempRoot root;
    OpenPort port;
    auto window = defaultScreen();
    QVERIFY(window);
    QVERIFY(port.isOpen());
    QMeter *oil = gaugeOn(*window, 37);
    QVERIFY(oil);
    QDialog dialog;
    standInDialog(dialog);
    dialog.setGeometry(window->frameGeometry());
    dialog.show();
    settle();
    GaugePaints paints(*window);
    setEntry(37, 70.0f);
    window->handleupdateParameters();
    settle();
    QCOMPARE(paints.total(), 0);

    dialog.hide();
    window->handleupdateParameters();
    settle();
    QVERIFY(!paints.of(oil).isEmpty());
}

void TestDisplayTick::statusBarNotRepaintedWhileUnchanged_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("port closed") << QStringLiteral("closed");
    QTest::newRow("waiting for data") << QStringLiteral("open");
    QTest::newRow("link muted") << QStringLiteral("muted");
    QTest::newRow("playback") << QStringLiteral("playback");
}

// The status bar in view, its text the same tick after tick: the ticks
// repaint nothing of it.
void TestDisplayTick::statusBarNotRepaintedWhileUnchanged()
{
    QFETCH(QString, state);
    TempRoot root;
    std::unique_ptr<OpenPort> port;
    if (state != QLatin1String("closed"))
        port = std::make_unique<OpenPort>();
    auto window = startWindow();
    QVERIFY(state == QLatin1String("closed") ? can_socket == 0 : port->isOpen());
    window->m_displayTimer->stop();
    window->m_localTimer->stop();
    window->m_statusBarHideTimer.stop();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QStatusBar *bar = window->statusBar();
    bar->show();
    can_mute_tx = state == QLatin1String("muted");
    window->m_playbackRunning = state == QLatin1String("playback");
    window->handleupdateParameters();
    settle();
    const QString shown = bar->currentMessage();
    QVERIFY(!shown.isEmpty());

    PaintCount paints(bar);
    for (int i = 0; i < 5; ++i) {
        window->handleupdateParameters();
        settle();
    }
    can_mute_tx = 0;
    window->m_playbackRunning = false;
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->currentMessage(), shown);
    QCOMPARE(paints.count, 0);
}

QTEST_MAIN(TestDisplayTick)
#include "tst_displaytick.moc"
