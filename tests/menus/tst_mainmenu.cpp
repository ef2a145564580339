// The main menu: which buttons the mode and the settings lock offer, Tuning
// without a controller, the picture behind hidden buttons, and delay().
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "menus/dashsecurity.h"
#include "menus/delay.h"
#include "menus/mainmenu.h"
#include "platform/rootfs.h"
#include "support/eventwait.h"
#include "support/temproot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

class TestMainMenu : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        security_config = 0;
        g_standalone_enabled = false;
        zarn_firmware_mismatch = false;
    }
    void visibility_data();
    void visibility();
    void tuningWithoutController();
    void hiddenButtonShowsBackground();
    void delayKeepsEventsGoing();
    void leavingClosesOnce_data();
    void leavingClosesOnce();
};

void TestMainMenu::visibility_data()
{
    QTest::addColumn<bool>("standalone");
    QTest::addColumn<uint>("lock");
    QTest::addColumn<bool>("mismatch");
    QTest::addColumn<bool>("customize");
    QTest::addColumn<bool>("tuning");
    QTest::addColumn<bool>("datalog");
    QTest::newRow("all offered") << false << 0u << false << true << true << true;
    QTest::newRow("standalone, no lock") << true << 0u << false << true << false << false;
    QTest::newRow("standalone, all locked") << true << 0xFFFFu << false << false << false << false;
    QTest::newRow("0x10 customize") << false << 0x10u << false << false << true << true;
    QTest::newRow("0x20 tuning") << false << 0x20u << false << true << false << true;
    QTest::newRow("firmware mismatch") << false << 0u << true << true << false << true;
    QTest::newRow("0x2 data log") << false << 0x2u << false << true << true << false;
}

void TestMainMenu::visibility()
{
    QFETCH(bool, standalone);
    QFETCH(uint, lock);
    QFETCH(bool, mismatch);
    TempRoot root;
    g_standalone_enabled = standalone;
    security_config = lock;
    zarn_firmware_mismatch = mismatch;
    MainMenu menu(nullptr, nullptr);
    auto shown = [&](const char *name) {
        auto *b = menu.findChild<QPushButton *>(QString::fromLatin1(name));
        return b && !b->isHidden();
    };
    QFETCH(bool, customize);
    QFETCH(bool, tuning);
    QFETCH(bool, datalog);
    QCOMPARE(shown("customizeButton"), customize);
    QCOMPARE(shown("tuningButton"), tuning);
    QCOMPARE(shown("datalogButton"), datalog);
    for (const char *always : {"dashboardButton", "configurationButton", "fileButton"})
        QVERIFY2(shown(always), always);
}

void TestMainMenu::tuningWithoutController()
{
    TempRoot root;
    MainMenu menu(nullptr, nullptr);
    QString text;
    QString title;
    answerNextModal([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            text = box->text();
            title = box->windowTitle();
        }
        w->close();
    });
    menu.openTuning();
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("An ECU was not found.  Please check connections, power "
                                  "and/or ECU protocol type."));
    QVERIFY(!QFile::exists(platform::sysPath(QStringLiteral("/internal/config.zarn"))));
}

void TestMainMenu::hiddenButtonShowsBackground()
{
    TempRoot root;
    // A plain picture whose colour the buttons never use.
    QImage picture(800, 480, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    const QString path =
        platform::sysPath(QStringLiteral("/opt/veltrand/content/main_background.bmp"));
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(picture.save(path, "BMP"));
    security_config = 0x20;
    MainMenu menu(nullptr, nullptr);
    menu.resize(800, 480);
    const QImage shot = menu.grab().toImage();
    shot.save(QDir::tempPath() + "/mainmenu.png");
    for (auto *b : menu.findChildren<QPushButton *>()) {
        if (b->isHidden())
            continue;
        const QPoint centre = b->mapTo(&menu, b->rect().center());
        QVERIFY2(shot.pixelColor(centre) != QColor(10, 200, 30), qPrintable(b->objectName()));
    }
    QCOMPARE(shot.pixelColor(630, 350), QColor(10, 200, 30));

    // The status bar's prompt is drawn light on its black bar.
    const QRect bar = menu.statusBar()->geometry();
    int light = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right(); ++x)
            light += shot.pixelColor(x, y).lightness() > 180;
    QVERIFY2(light > 20, "the status bar text is not visible");
}

void TestMainMenu::delayKeepsEventsGoing()
{
    // Nothing to wait for returns at once, without turning the loop.
    bool turned = false;
    QTimer::singleShot(0, this, [&] { turned = true; });
    delay(0);
    QVERIFY(!turned);
    QVERIFY(waitUntil([&] { return turned; }));
    // A wait turns the loop all the while: a timer due within it fires.
    // However loaded the machine, it fires at least once before the wait's
    // own end, which falls due later.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QElapsedTimer clock;
    clock.start();
    delay(100);
    QVERIFY(clock.elapsed() >= 95);
    QVERIFY(ticks >= 1);
}

void TestMainMenu::leavingClosesOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Dashboard") << "dashboardButton";
    QTest::newRow("window closed") << "";
}

// The way out closes the menu from inside its own slot (or its own close):
// the hook runs once and the menu goes only when control is back.
void TestMainMenu::leavingClosesOnce()
{
    QFETCH(QString, how);
    TempRoot root;
    MainWindow window;
    window.setGeometry(0, 0, 800, 480);
    window.Initialize(QStringLiteral("0"));
    window.startMainMenu();
    QPointer<MainMenu> menu = mainmenu;
    QVERIFY(menu);
    if (how.isEmpty())
        menu->close();
    else
        menu->findChild<QPushButton *>(how)->click();
    QVERIFY(!window.m_mainMenuOpen);
    QVERIFY(!mainmenu);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(menu.isNull());
}

QTEST_MAIN(TestMainMenu)
#include "tst_mainmenu.moc"
