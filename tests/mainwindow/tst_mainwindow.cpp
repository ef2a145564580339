// The main window: start screen, the own channel table at start-up, the shift
// light's row, GPS rows, autoplay, the screen buttons and a clean shut-down.
#include "gauges/pageindicator.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/shiftlight.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "support/datalogfile.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>
#include <memory>

namespace {

std::unique_ptr<MainWindow> startWindow(const QString &screen = QStringLiteral("0"))
{
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(screen);
    return window;
}

// The process's threads, without Qt's pooled workers: image scaling and
// fills borrow those and they linger idle for half a minute after.
int threadCount()
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)"))
            continue;
        ++n;
    }
    return n;
}

struct RowState {
    float value;
    uint32_t status;
    int32_t ioType;
};

RowState row(int r)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    const auto &rec = local_to_zarn.records[r];
    return {rec.data.value, rec.data.status, rec.io_type};
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void startScreen_data();
    void startScreen();
    void startScreenThroughInitialize();
    void ownTableDefaultsThenLoaded();
    void damagedOwnTableKeptAside();
    void shiftLightTakesFirstDeviceRow();
    void gpsRows();
    void autoplayStartsScreenFlips();
    void withoutCanPortTheWindowRuns();
    void withTheSimulator();
    void aBusThatComesUpLateIsJoined();
    void aBusLostIsJoinedAgain();
    void screenButtonsAfterAPress();
    void cleanCloseLeavesNoThread();
};

void TestMainWindow::startScreen_data()
{
    QTest::addColumn<QVariant>("numScreens");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("screens");
    QTest::addColumn<int>("current");
    QTest::newRow("2 of 4") << QVariant(4) << "2" << 4 << 2;
    QTest::newRow("7 of 4") << QVariant(4) << "7" << 4 << 0;
    QTest::newRow("abc") << QVariant(4) << "abc" << 4 << 0;
    QTest::newRow("negative") << QVariant(4) << "-1" << 4 << 0;
    QTest::newRow("10 screens") << QVariant("10") << "9" << 10 << 9;
    QTest::newRow("0 screens") << QVariant("0") << "1" << 4 << 1;
    QTest::newRow("11 screens") << QVariant(11) << "5" << 4 << 0;
    QTest::newRow("not a number") << QVariant("many") << "3" << 4 << 3;
}

void TestMainWindow::startScreen()
{
    QFETCH(QVariant, numScreens);
    QFETCH(QString, screen);
    QFETCH(int, screens);
    QFETCH(int, current);
    QCOMPARE(MainWindow::screensSetting(numScreens), screens);
    QCOMPARE(MainWindow::startScreenFromString(screen, screens), current);
}

void TestMainWindow::startScreenThroughInitialize()
{
    TempRoot root;
    {
        QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
        settings.setValue("Defaults/numScreens", 0);
    }
    auto window = startWindow("3");
    QCOMPARE(window->numpages(), 4);
    QCOMPARE(window->currentScreen(), 3);
    QCOMPARE(window->pageIndicatorWidget()->getPage(), 3);
    QCOMPARE(window->pageIndicatorWidget()->geometry(), QRect(358, 463, 84, 14));
    window.reset();
    window = startWindow("7");
    QCOMPARE(window->currentScreen(), 0);
}

void TestMainWindow::ownTableDefaultsThenLoaded()
{
    TempRoot root;
    QVERIFY(!QFile::exists(root.real(DASHCONFIG_PATH)));
    auto window = startWindow();
    QVERIFY(QFile::exists(root.real(DASHCONFIG_PATH)));
    QCOMPARE(local_to_zarn.cylinders, 8);
    // The accelerometer is sampled on every tick, not broadcast.
    QCOMPARE(local_to_zarn.records[0].word_a, 0u);
    QCOMPARE(local_to_zarn.records[0].word_b, 1u);
    window.reset();

    // A second start loads the table it finds.
    local_to_zarn.cylinders = 6;
    QCOMPARE(save_local_settings(), 1);
    local_to_zarn_reset();
    window = startWindow();
    QCOMPARE(local_to_zarn.cylinders, 6);
    QVERIFY(!QFile::exists(root.real(DASHCONFIG_PATH ".bad")));
}

void TestMainWindow::damagedOwnTableKeptAside()
{
    TempRoot root;
    root.writeFile(DASHCONFIG_PATH ".bad", "older");
    const QByteArray damaged("not a display configuration at all");
    root.writeFile(DASHCONFIG_PATH, damaged);
    auto window = startWindow();
    QCOMPARE(root.readFile(DASHCONFIG_PATH ".bad"), damaged);
    QVERIFY(root.readFile(DASHCONFIG_PATH).size() > 11288);
    QCOMPARE(local_to_zarn.cylinders, 8);
    // The driver is told, once, where the old table went.
    auto shownBoxes = [&window] {
        QList<QMessageBox *> shown;
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible())
                shown << box;
        return shown;
    };
    QVERIFY(waitUntil([&] { return !shownBoxes().isEmpty(); }, 2000));
    QCoreApplication::processEvents();
    const QList<QMessageBox *> boxes = shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0]->text().contains(QStringLiteral(DASHCONFIG_PATH ".bad")),
             qPrintable(boxes[0]->text()));
    QCOMPARE(boxes[0]->icon(), QMessageBox::Information);
    if (!qEnvironmentVariableIsEmpty("VELTRA_SHOT"))
        boxes[0]->grab().save(qEnvironmentVariable("VELTRA_SHOT"));
    QVERIFY(boxes[0]->width() <= 800 && boxes[0]->height() <= 480);
    QVERIFY(!boxes[0]->styleSheet().isEmpty());
    boxes[0]->button(QMessageBox::Ok)->click();
    QVERIFY(waitUntil([&] { return shownBoxes().isEmpty(); }, 2000));

    // A start that finds its table says nothing.
    window.reset();
    window = startWindow();
    QCoreApplication::processEvents();
    QVERIFY(shownBoxes().isEmpty());
}

void TestMainWindow::shiftLightTakesFirstDeviceRow()
{
    TempRoot root;
    local_to_zarn_reset();
    local_settings_defaults();
    local_to_zarn.records[30].io_type = 21;
    local_to_zarn.records[33].io_type = 21;
    QCOMPARE(save_local_settings(), 1);
    shiftlight_icf.row = 5;
    auto window = startWindow();
    QCOMPARE(shiftlight_icf.row, 30);
    QVERIFY(g_dash_drives_shiftlight);
}

void TestMainWindow::gpsRows()
{
    TempRoot root;
    auto window = startWindow();
    // No receiver at start-up.
    for (int r = 10; r <= 15; ++r) {
        QCOMPARE(row(r).status, 55u);
        QCOMPARE(row(r).ioType, 0);
    }
    window->init_gps_channels();
    QCOMPARE(row(10).value, 1.0f);
    QCOMPARE(row(10).status, 0u);
    QCOMPARE(row(10).ioType, 1);
    for (int r = 11; r <= 15; ++r) {
        QCOMPARE(row(r).status, 54u);
        QCOMPARE(row(r).ioType, 1);
    }
    QCOMPARE(row(36).status, 0u);
    QCOMPARE(row(36).ioType, 1);

    // Re-opened without a receiver: absent again; the odometer row waits for
    // GPS only when GPS is its source.
    local_to_zarn.odo_speed_source = 0;
    window->reinit_gps();
    QCOMPARE(row(10).value, 1.0f);
    for (int r = 10; r <= 15; ++r) {
        QCOMPARE(row(r).status, 55u);
        QCOMPARE(row(r).ioType, 0);
    }
    QCOMPARE(row(36).status, 26u);
    window->init_gps_channels();
    local_to_zarn.odo_speed_source = 1;
    window->reinit_gps();
    QCOMPARE(row(36).status, 0u);
    QCOMPARE(row(36).ioType, 1);
}

void TestMainWindow::autoplayStartsScreenFlips()
{
    TempRoot root;
    {
        auto window = startWindow();
        QVERIFY(!window->autoplayActive());
        QVERIFY(!window->autoplayTimer().isActive());
    }
    root.writeFile("/internal/logs/autoplay.V4.dl", makeDataLog(3));
    auto window = startWindow();
    QVERIFY(window->autoplayActive());
    QVERIFY(window->autoplayTimer().isActive());
    QCOMPARE(window->autoplayTimer().interval(), 10000);
}

void TestMainWindow::withoutCanPortTheWindowRuns()
{
    TempRoot root;
    auto window = startWindow();
    // It says why, left of the page dots that lie over the status bar.
    const QString shown = window->statusBar()->currentMessage();
    QVERIFY2(shown.startsWith(QStringLiteral("Can not open CAN port (can0: ")) &&
                 shown.endsWith(QLatin1Char(')')),
             qPrintable(shown));
    const auto *dots = window->findChild<pageIndicator *>();
    QVERIFY(dots);
    QVERIFY(QFontMetrics(window->statusBar()->font()).horizontalAdvance(shown) <
            dots->geometry().left());
    QVERIFY(window->inputScan());
    // It stays in view while the port is closed, past the start-up's timer
    // that hides the status bar: the gauges' "No Data" gives no reason.
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusBar()->isVisible(), 20000);
    window->doHideStatusbar();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusBar()->isVisible(), 20000);
    QVERIFY(window->statusBar()->currentMessage().startsWith(
        QStringLiteral("Can not open CAN port (can0: ")));
}

// Whether the simulator's broadcasts reach Monitor through the open link:
// the engine speed's entry turns live.
static bool broadcastsArrive()
{
    return waitUntil(
        [] {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            return Monitor[1].status == 0;
        },
        10000);
}

void TestMainWindow::withTheSimulator()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    auto window = startWindow();
    QVERIFY(window->statusBar()->currentMessage() != QStringLiteral("Can not open CAN port"));
    QVERIFY(broadcastsArrive());
    window.reset();
    QVERIFY(sim.stop());
}

// The bus process starts after the display, as an interface that comes up
// late on the board: the display joins it by itself, asks the controller
// who it is and shows the answer in place of the failure.
void TestMainWindow::aBusThatComesUpLateIsJoined()
{
    TempRoot root;
    SimulatorProcess sim(root);
    const QString bus = root.real("/tmp/can");
    QVERIFY(QDir().mkpath(bus));
    qputenv("VELTRASTRAND_CAN_DIR", bus.toLocal8Bit());
    auto window = startWindow();
    const QString closed = window->statusBar()->currentMessage();
    QVERIFY2(closed.startsWith(QStringLiteral("Can not open CAN port (can0: ")),
             qPrintable(closed));
    QVERIFY(sim.start());
    QVERIFY(waitUntil(
        [&] {
            return window->statusBar()->currentMessage().startsWith(QStringLiteral("EFI: ser "));
        },
        20000));
    QVERIFY(broadcastsArrive());
    window.reset();
    QVERIFY(sim.stop());
}

// The bus goes away after the display joined it and comes back: the display
// says why while it is gone, joins again by itself and asks the controller
// who it is, as at start-up (it may be another one).
void TestMainWindow::aBusLostIsJoinedAgain()
{
    TempRoot root;
    SimulatorProcess sim(root);
    const QString bus = root.real("/tmp/can");
    QVERIFY(QDir().mkpath(bus));
    qputenv("VELTRASTRAND_CAN_DIR", bus.toLocal8Bit());
    QVERIFY(sim.start());
    auto window = startWindow();
    const auto shows = [&](const QString &start) {
        return waitUntil([&] { return window->statusBar()->currentMessage().startsWith(start); },
                         30000);
    };
    QVERIFY(shows(QStringLiteral("EFI: ser ")));
    QVERIFY(sim.stop());
    QVERIFY2(shows(QStringLiteral("Can not open CAN port (can0: ")),
             qPrintable(window->statusBar()->currentMessage()));
    QVERIFY(sim.start());
    QVERIFY2(shows(QStringLiteral("EFI: ser ")), qPrintable(window->statusBar()->currentMessage()));
    QVERIFY(broadcastsArrive());
    window.reset();
    QVERIFY(sim.stop());
}

void TestMainWindow::screenButtonsAfterAPress()
{
    TempRoot root;
    auto window = startWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->m_usbStickPresent = true;
    QVERIFY(!window->menuButton()->isVisible());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(400, 240));
    const QImage image = window->grab().toImage();
    image.save(QDir::tempPath() + "/mainwindow-buttons.png");
    const QList<QPair<QPushButton *, QRect>> buttons = {
        {window->playbackButton(), QRect(0, 0, 100, 50)},
        {window->recordButton(), QRect(0, 410, 100, 50)},
        {window->menuButton(), QRect(700, 0, 100, 50)},
        {window->nextButton(), QRect(700, 180, 100, 100)},
        {window->prevButton(), QRect(0, 180, 100, 100)},
        {window->ejectButton(), QRect(700, 400, 100, 60)},
    };
    for (const auto &b : buttons) {
        QVERIFY(b.first->isVisible());
        QCOMPARE(b.first->geometry(), b.second);
        // The light lilac face over the black screen, near the top-left corner.
        const QColor face = image.pixelColor(b.second.topLeft() + QPoint(6, 6));
        QVERIFY2(face.blue() > face.red() && face.red() > 100, qPrintable(face.name()));
    }
    QCOMPARE(window->nextButton()->text(), QStringLiteral("Next"));
    // The dots: screen 0 of 4 white, the others grey.
    const QColor current = image.pixelColor(358 + 7, 463 + 7);
    const QColor other = image.pixelColor(358 + 21 + 7, 463 + 7);
    QVERIFY2(current.red() > 180, qPrintable(current.name()));
    QVERIFY2(other.red() > 40 && other.red() < 100, qPrintable(other.name()));
    // After five seconds without a press they go away again.
    window->doHideScreenButtons();
    QVERIFY(!window->menuButton()->isVisible());
}

void TestMainWindow::cleanCloseLeavesNoThread()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    const int before = threadCount();
    auto window = startWindow();
    QVERIFY(threadCount() > before); // the receive thread runs
    window.reset();
    QVERIFY(waitUntil([&] { return threadCount() <= before; }));
    QVERIFY(sim.stop());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
