// The main window's Record, Playback and Eject buttons: where logs go, the
// texts and periods of a recording's end, playback through the real file
// chooser (also as the looping demonstration), and unmounting the sticks.
#include "link/cancommunications.h"
#include "link/datalog.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/shiftlight.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "menus/dlgfilebrowser.h"
#include "menus/filebrowser.h"
#include "menus/ioconfig.h"
#include "platform/fileops.h"
#include "platform/safesave.h"
#include "sensors/localsensorreadthread.h"
#include "support/bytetree.h"
#include "support/datalogfile.h"
#include "support/eventwait.h"
#include "support/folderswap.h"
#include "support/temproot.h"
#include "tuning/files/backuprestore.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

void mountOnly(TempRoot &root, const QStringList &points)
{
    for (const char *p : {"/media/sda1", "/media/sdb1", "/media/mmcblk1p1"}) {
        const QString point = QString::fromLatin1(p);
        root.shell().script(QStringLiteral("mount | grep \"%1\"").arg(point),
                            points.contains(point) ? 0 : 1);
    }
}

std::unique_ptr<MainWindow> startWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(QStringLiteral("0"));
    return window;
}

QStringList commandsStarting(TempRoot &root, const QString &prefix)
{
    QStringList out;
    for (const QString &c : root.shell().commands())
        if (c.startsWith(prefix))
            out << c;
    return out;
}

// Walks the open chooser to a file of internal storage and opens it.
void openInChooser(QWidget *w, const QStringList &steps)
{
    auto *d = qobject_cast<dlgFileBrowser *>(w);
    QVERIFY(d);
    d->internalButton()->setChecked(true);
    for (const QString &step : steps) {
        const auto found = d->fileList()->findItems(step, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(step));
        d->fileList()->setCurrentItem(found.first());
        d->itemClicked(found.first());
    }
    d->action1Button()->click();
}

// Answers the mount tests and unmounts from the root's mount table, as the
// system runner does in host mode, and runs nothing else.
class TableShell : public platform::ShellRunner {
public:
    platform::ShellResult run(const QString &command) override
    {
        if (command.startsWith(QLatin1String("mount | grep")) ||
            command.startsWith(QLatin1String("/bin/umount ")))
            return m_system.run(command);
        return platform::ShellResult{0, {}, false};
    }
    platform::ShellResult runArgs(const QString &program, const QStringList &args) override
    {
        return run(program + ' ' + args.join(' '));
    }

private:
    platform::SystemShell m_system;
};

} // namespace

class TestRecording : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void preferredStorage_data();
    void preferredStorage();
    void logNames();
    void recordDuringFirmwareMismatchDoesNothing();
    void recordThenStop_data();
    void recordThenStop();
    void logThatCannotBeCreated();
    void recordingAlreadyRunningIsShown();
    void recordingInAFolderSwappedWhileItRuns();
    void writersNeverReplaceTheLiveRecording();
    void eject_data();
    void eject();
    void ejectEndsARecordingFirst();
    void stickPulledDuringARecording();
    void playbackCancelled();
    void playbackMenuReadsLightRowUnderItsLock();
    void playbackRefused();
    void playbackOpenWithNoFile();
    void playbackPlaysAndEnds_data();
    void playbackPlaysAndEnds();
    void autoplayLoopsWithoutABox();
    void autoplayChosenByHand();
    void dashConfigurationDuringAPlayback();
};

void TestRecording::cleanup()
{
    logging_stop();
    g_standalone_enabled = false;
    zarn_firmware_mismatch = false;
}

void TestRecording::preferredStorage_data()
{
    QTest::addColumn<QStringList>("mounted");
    QTest::addColumn<QString>("logPath");
    QTest::addColumn<QString>("device");
    QTest::newRow("none") << QStringList() << "/internal/logs"
                          << "/internal";
    QTest::newRow("sdb1") << QStringList{"/media/sdb1"} << "/USB2"
                          << "/media/sdb1";
    QTest::newRow("both sticks") << QStringList{"/media/sdb1", "/media/sda1"} << "/USB1"
                                 << "/media/sda1";
    QTest::newRow("card and sdb1") << QStringList{"/media/mmcblk1p1", "/media/sdb1"} << "/USB2"
                                   << "/media/sdb1";
    QTest::newRow("card") << QStringList{"/media/mmcblk1p1"} << "/media/mmcblk1p1"
                          << "/media/mmcblk1p1";
}

void TestRecording::preferredStorage()
{
    QFETCH(QStringList, mounted);
    QFETCH(QString, logPath);
    QFETCH(QString, device);
    TempRoot root;
    mountOnly(root, mounted);
    MainWindow window;
    QCOMPARE(window.getPreferredLogPath(), logPath);
    QCOMPARE(window.getPreferredStorageDevice(), device);
    const bool stick = mounted.contains("/media/sda1") || mounted.contains("/media/sdb1");
    QCOMPARE(window.isUSBstickPresent(), stick);
}

void TestRecording::logNames()
{
    TempRoot root;
    mountOnly(root, {"/media/sdb1"});
    MainWindow window;
    const QDateTime when(QDate(2026, 3, 15), QTime(14, 7, 42));
    const QString folder = window.getPreferredLogPath();
    QCOMPARE(MainWindow::logFileName(folder, when), QStringLiteral("/USB2/03151407.dlz"));
    // A second log in the same minute must not overwrite the first.
    QVERIFY(root.writeFile("/USB2/03151407.dlz", "first"));
    QCOMPARE(MainWindow::logFileName(folder, when), QStringLiteral("/USB2/03151407_1.dlz"));
    QVERIFY(root.writeFile("/USB2/03151407_1.dlz", "second"));
    QCOMPARE(MainWindow::logFileName(folder, when), QStringLiteral("/USB2/03151407_2.dlz"));
    // A link leading nowhere holds its name too.
    QVERIFY(QFile::link(root.real("/elsewhere/none"), root.real("/USB2/03151407_2.dlz")));
    QCOMPARE(MainWindow::logFileName(folder, when), QStringLiteral("/USB2/03151407_3.dlz"));

    // Free space in 64 bits; 0 for a folder that is not there.
    QVERIFY(window.freespace("/internal") > 0);
    QCOMPARE(window.freespace("/no/such/folder"), 0ull);
}

void TestRecording::recordDuringFirmwareMismatchDoesNothing()
{
    TempRoot root;
    mountOnly(root, {});
    auto window = startWindow();
    zarn_firmware_mismatch = true;
    window->handleRecordButton();
    QCOMPARE(window->recordButton()->text(), QStringLiteral("Record"));
    QCOMPARE(logging_status(), 0);
    QVERIFY(QDir(root.real("/internal/logs")).isEmpty());
}

void TestRecording::recordThenStop_data()
{
    QTest::addColumn<bool>("standalone");
    QTest::addColumn<bool>("controllerFound");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("period");
    QTest::newRow("no controller") << false << false << 0 << "Waiting for data..." << 4000;
    QTest::newRow("standalone") << true << false << 0 << "Logging complete" << 2000;
    QTest::newRow("controller") << false << true << 0 << "Logging complete" << 2000;
    QTest::newRow("write error") << false << true << int(ENOSPC)
                                 << "Error writing logfile:No space left on device" << 10000;
}

void TestRecording::recordThenStop()
{
    QFETCH(bool, standalone);
    QFETCH(bool, controllerFound);
    QFETCH(int, error);
    QFETCH(QString, text);
    QFETCH(int, period);
    TempRoot root;
    mountOnly(root, {});
    auto window = startWindow();
    g_standalone_enabled = standalone;
    window->handleRecordButton();
    QCOMPARE(logging_status(), 1);
    QCOMPARE(window->recordButton()->text(), QStringLiteral("Stop"));
    const QStringList logs = QDir(root.real("/internal/logs")).entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    QVERIFY2(QRegularExpression("^\\d{8}\\.dlz$").match(logs.first()).hasMatch(),
             qPrintable(logs.first()));
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Recording to /internal/logs/") + logs.first());
    QVERIFY(!window->m_statusBarHideTimer.isActive());

    window->m_controllerFound = controllerFound;
    root.shell().clear();
    if (error)
        window->stopRecording(error);
    else
        window->handleRecordButton();
    QCOMPARE(logging_status(), 0);
    QCOMPARE(window->recordButton()->text(), QStringLiteral("Record"));
    QCOMPARE(window->statusBar()->currentMessage(), text);
    QVERIFY(window->m_statusBarHideTimer.isActive());
    QCOMPARE(window->m_statusBarHideTimer.interval(), period);
    QCOMPARE(commandsStarting(root, "sync"), QStringList({"sync"}));
    QVERIFY(QFileInfo(root.real("/internal/logs/" + logs.first())).size() > 0);
}

void TestRecording::logThatCannotBeCreated()
{
    TempRoot root;
    mountOnly(root, {"/media/sdb1"}); // mounted, but its log folder is missing
    auto window = startWindow();
    window->handleRecordButton();
    QCOMPARE(logging_status(), 0);
    QCOMPARE(window->recordButton()->text(), QStringLiteral("Record"));
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Error creating logfile:No such file or directory"));
    QCOMPARE(window->m_statusBarHideTimer.interval(), 5000);
    QVERIFY(window->m_statusBarHideTimer.isActive());
}

void TestRecording::recordingAlreadyRunningIsShown()
{
    // A recording the recorder already runs is shown as running, never as a
    // failed start, and the button stops it.
    TempRoot root;
    mountOnly(root, {});
    auto window = startWindow();
    QCOMPARE(logging_start(qPrintable(root.real("/internal/logs/other.dlz"))), 0);
    window->handleRecordButton();
    QCOMPARE(window->recordButton()->text(), QStringLiteral("Stop"));
    QVERIFY(window->statusBar()->currentMessage().startsWith("Recording to "));
    window->handleRecordButton();
    QCOMPARE(logging_status(), 0);
}

// The log folder is exchanged, again and again, with a link to a folder
// outside holding a log: 500 recordings started, written and stopped with
// the Record button each write their log in the folder itself or fail to
// start, and none opens or makes a file outside.
void TestRecording::recordingInAFolderSwappedWhileItRuns()
{
    TempRoot root;
    mountOnly(root, {});
    QTemporaryDir outside;
    {
        QFile far(
            outside.filePath(MainWindow::logFileName("/internal/logs", QDateTime::currentDateTime())
                                 .section('/', -1)));
        QVERIFY(far.open(QIODevice::WriteOnly) && far.write("a log outside") > 0);
    }
    auto window = startWindow();
    g_standalone_enabled = true;
    FolderSwap swap(root.real("/internal/logs"), outside.path());
    int recorded = 0;
    for (int i = 0; i < 500; ++i) {
        swap.operation([&] {
            window->handleRecordButton();
            if (logging_status() != 1)
                return;
            for (unsigned at = 0; at < 3; ++at)
                QCOMPARE(logging_writerecord(at), 1);
            window->handleRecordButton();
            ++recorded;
        });
        QCOMPARE(logging_status(), 0);
    }
    QVERIFY(swap.swaps() > 0);
    QVERIFY2(swap.clean(), swap.summary("recordings"));
    QVERIFY(recorded > 0);
    const QStringList logs = QDir(root.real("/internal/logs")).entryList(QDir::Files);
    QCOMPARE(logs.size(), recorded);
    QVERIFY(QFileInfo(root.real("/internal/logs/" + logs.first())).size() > 0);
}

// While a log is recorded, a file of its name is copied into its folder by
// the file utilities, the log is deleted there, a log is retrieved under it,
// and a backup holding it is restored: each is refused, saying why, and the
// recording goes on whole.
// Once it has stopped, the copy replaces it as any file.
void TestRecording::writersNeverReplaceTheLiveRecording()
{
    TempRoot root;
    mountOnly(root, {});
    auto window = startWindow();
    window->handleRecordButton();
    QCOMPARE(logging_status(), 1);
    const QStringList logs = QDir(root.real("/internal/logs")).entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QString log = "/internal/logs/" + logs.first();
    struct stat recorded {};
    QCOMPARE(::stat(QFile::encodeName(root.real(log)).constData(), &recorded), 0);
    QVERIFY(root.writeFile("/sdcard/" + logs.first(), "another log"));

    int status = 0;
    bool noSpace = false;
    QVERIFY(!fileBrowser::copyEntry("/sdcard/" + logs.first(), false, "/internal/logs", &status,
                                    &noSpace));
    QVERIFY2(fileBrowser::copyFailureText(status).contains("the log being recorded"),
             qPrintable(fileBrowser::copyFailureText(status)));
    for (const int deleted :
         {fileBrowser::removeEntry(log), platform::removeFileInStorage(root.real(log))})
        QVERIFY2(fileBrowser::deleteFailureText(log, deleted).contains("the log being recorded"),
                 qPrintable(fileBrowser::deleteFailureText(log, deleted)));
    QString why;
    QVERIFY(!platform::saveWholeFile(root.real(log), "retrieved", &why));
    QVERIFY2(why.contains("the log being recorded"), qPrintable(why));
#ifndef __SANITIZE_THREAD__
    // (The thread checker cannot follow the real tar's start from a process
    // whose threads run; the restore's refusal is checked in the other builds.)
    {
        platform::SystemShell tar;
        platform::setShellRunner(&tar);
        QVERIFY(stickArchive(root, {{QFile::encodeName(log.mid(1)), "restored"}}));
        QString problem;
        QVERIFY(restoreBackupArchive("/media/sda1/b.tgz", &problem) != 0);
        platform::setShellRunner(&root.shell());
        QVERIFY2(problem.contains(log + ": it would replace the log being recorded"),
                 qPrintable(problem));
    }
#endif
    struct stat now {};
    QCOMPARE(::stat(QFile::encodeName(root.real(log)).constData(), &now), 0);
    QCOMPARE(now.st_ino, recorded.st_ino);
    QVERIFY(now.st_size > 0);
    QCOMPARE(logging_status(), 1);

    window->handleRecordButton();
    QCOMPARE(logging_status(), 0);
    QVERIFY(fileBrowser::copyEntry("/sdcard/" + logs.first(), false, "/internal/logs", &status,
                                   &noSpace));
    QCOMPARE(root.readFile(log), QByteArray("another log"));
}

void TestRecording::eject_data()
{
    QTest::addColumn<QStringList>("mounted");
    QTest::addColumn<int>("sda1Code");
    QTest::addColumn<int>("sdb1Code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ejectHidden");
    QTest::newRow("both busy") << QStringList{"/media/sda1", "/media/sdb1"} << 1 << 1
                               << "Memory stick USB1,USB2 is busy.  Please eject at a later time"
                               << false;
    QTest::newRow("only sdb1, unmounted")
        << QStringList{"/media/sdb1"} << 0 << 0 << "You may now remove memory stick: USB2" << true;
    QTest::newRow("both unmounted") << QStringList{"/media/sda1", "/media/sdb1"} << 0 << 0
                                    << "You may now remove memory stick: USB1,USB2" << true;
    QTest::newRow("one busy, one unmounted")
        << QStringList{"/media/sda1", "/media/sdb1"} << 1 << 0
        << "Memory stick USB1 is busy.  Please eject at a later time" << false;
    // A stick pulled without Eject: nothing left to eject, so the button goes.
    QTest::newRow("none") << QStringList() << 0 << 0 << "Memory stick not present, nothing to eject"
                          << true;
    // An unmount that failed otherwise leaves the stick in use too.
    QTest::newRow("other failure")
        << QStringList{"/media/sdb1"} << 0 << 32
        << "Memory stick USB2 is busy.  Please eject at a later time" << false;
}

void TestRecording::eject()
{
    QFETCH(QStringList, mounted);
    QFETCH(int, sda1Code);
    QFETCH(int, sdb1Code);
    QFETCH(QString, message);
    QFETCH(bool, ejectHidden);
    TempRoot root;
    mountOnly(root, mounted);
    root.shell().script("/bin/umount /media/sda1", sda1Code);
    root.shell().script("/bin/umount /media/sdb1", sdb1Code);
    auto window = startWindow();
    window->m_usbStickPresent = true;
    window->ejectButton()->show();
    QString seen;
    answerNextMessageBox(QString(), &seen);
    window->goSafelyRemove();
    QCOMPARE(seen, message);
    QCOMPARE(window->ejectButton()->isHidden(), ejectHidden);
    QCOMPARE(window->m_usbStickPresent, !ejectHidden);
    QStringList expected;
    for (const QString &point : mounted)
        if (point != "/media/mmcblk1p1")
            expected << "/bin/umount " + point;
    expected.sort();
    QCOMPARE(commandsStarting(root, "/bin/umount"), expected);
}

void TestRecording::ejectEndsARecordingFirst()
{
    // Even while the firmware mismatch blocks the Record button, the log is
    // closed before the stick is unmounted.
    TempRoot root;
    mountOnly(root, {});
    auto window = startWindow();
    window->handleRecordButton();
    QCOMPARE(logging_status(), 1);
    zarn_firmware_mismatch = true;
    answerNextMessageBox();
    window->goSafelyRemove();
    QCOMPARE(logging_status(), 0);
    QCOMPARE(window->recordButton()->text(), QStringLiteral("Record"));
}

void TestRecording::stickPulledDuringARecording()
{
    TempRoot root;
    TableShell table;
    platform::setShellRunner(&table);
    QVERIFY(root.writeFile("/media/sda1/keep.txt", "x"));
    QVERIFY(QFile::link("media/sda1", root.real("/USB1")));
    QVERIFY(root.writeFile("/proc/mounts", "/dev/sda1 /media/sda1 vfat rw 0 0\n"));
    auto window = startWindow();
    window->handleRecordButton();
    QCOMPARE(logging_status(), 1);
    window->updateStatusBar();
    QVERIFY(window->statusBar()->currentMessage().startsWith("Recording to /USB1/"));

    // Pulled without Eject: gone from the mount table and its folder empty.
    QVERIFY(root.writeFile("/proc/mounts", ""));
    QVERIFY(QDir().rename(root.real("/media/sda1"), root.real("/pulled")));
    QDir().mkpath(root.real("/media/sda1"));
    QVERIFY(waitUntil([] { return logging_status() == 0; }));
    QCOMPARE(window->recordButton()->text(), QStringLiteral("Record"));
    // It stays to be read, display ticks or not, though the CAN port is
    // closed here and the status bar would otherwise say so.
    for (int tick = 0; tick < 3; ++tick)
        window->updateStatusBar();
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Error writing logfile:No such device"));
    QVERIFY(window->statusBar()->isVisible() || window->statusBar()->isVisibleTo(window.get()));
    platform::setShellRunner(&root.shell());
}

void TestRecording::playbackCancelled()
{
    TempRoot root;
    mountOnly(root, {});
    auto window = startWindow();
    QVERIFY(window->inputScan()->isRunning());
    bool scanDuringDialog = true;
    QString label;
    answerNextModal([&](QWidget *w) {
        scanDuringDialog = window->inputScan()->isRunning();
        auto *d = qobject_cast<dlgFileBrowser *>(w);
        if (d) {
            label = d->action1Button()->text();
            // Nothing is picked until the user touches an entry.
            QCOMPARE(d->selectedFiles(), QStringList({"/internal"}));
        }
        static_cast<QDialog *>(w)->reject();
    });
    window->handlePlaybackMenu();
    QCOMPARE(label, QStringLiteral("Open"));
    QVERIFY(!scanDuringDialog);
    QVERIFY(window->inputScan()->isRunning());
    QVERIFY(!window->isSimulatorRunning());
    QCOMPARE(window->playbackButton()->text(), QStringLiteral("Playback"));
    QVERIFY(!window->autoplayActive());
}

// The receive thread adopts a shift light and writes its row under the
// live-value lock while the user opens playback: the menu reads the row
// under the same lock (the thread checker reports the race otherwise).
void TestRecording::playbackMenuReadsLightRowUnderItsLock()
{
    TempRoot root;
    mountOnly(root, {});
    auto window = startWindow();
    const unsigned char driven = g_dash_drives_shiftlight;
    g_dash_drives_shiftlight = 1;
    std::atomic<bool> stop{false};
    std::thread adopter([&] {
        while (!stop) {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            shiftlight_icf.row = shiftlight_icf.row == 27 ? 28 : 27;
        }
    });
    answerNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    window->handlePlaybackMenu();
    stop = true;
    adopter.join();
    g_dash_drives_shiftlight = driven;
    shiftlight_icf.row = 0;
    QVERIFY(!window->isSimulatorRunning());
}

void TestRecording::playbackRefused()
{
    TempRoot root;
    mountOnly(root, {});
    QVERIFY(root.writeFile("/internal/logs/bad.dl", "not a log"));
    auto window = startWindow();
    QString seen;
    answerNextModal([&](QWidget *w) {
        answerNextMessageBox(QString(), &seen);
        openInChooser(w, {"logs", "bad.dl"});
    });
    window->handlePlaybackMenu();
    QCOMPARE(seen, QStringLiteral("Unsupported log file"));
    QVERIFY(!window->isSimulatorRunning());
    QVERIFY(window->inputScan()->isRunning());
    QCOMPARE(window->playbackButton()->text(), QStringLiteral("Playback"));
}

void TestRecording::playbackOpenWithNoFile()
{
    // Open pressed with no file picked, at the top and in a folder: no
    // complaint about a log file, and nothing plays.
    TempRoot root;
    mountOnly(root, {});
    QVERIFY(root.writeFile("/internal/logs/drive.dl", makeDataLog(4)));
    auto window = startWindow();
    for (const QStringList &steps : {QStringList(), QStringList{"logs"}}) {
        DialogSpy boxes("QMessageBox");
        answerNextModal([&](QWidget *w) { openInChooser(w, steps); });
        window->handlePlaybackMenu();
        QCOMPARE(boxes.shown(), QStringList());
        QVERIFY(!window->isSimulatorRunning());
        QCOMPARE(window->playbackButton()->text(), QStringLiteral("Playback"));
        QVERIFY(window->inputScan()->isRunning());
    }
}

void TestRecording::playbackPlaysAndEnds_data()
{
    QTest::addColumn<int>("keep"); // bytes of the log kept; 0: all
    QTest::addColumn<int>("jump"); // the record whose clock leaps 5 s on; -1: none
    QTest::addColumn<QString>("said");
    const int records = int(DATALOG_DATA_OFFSET);
    QTest::newRow("whole") << 0 << -1 << QStringLiteral("Playback complete\n");
    QTest::newRow("cut short in its third record")
        << records + 2 * int(DATALOG_RECORD_SIZE) + 500 << -1
        << QStringLiteral("The log file ends early, after 2 records: they were played.");
    QTest::newRow("cut short in its first record")
        << records + 500 << -1
        << QStringLiteral("The log file ends early, before its first record: nothing was played.");
    QTest::newRow("clock jumps in its third record")
        << 0 << 2
        << QStringLiteral("The log file may be corrupt: its time jumps after 2 records, which "
                          "were played. Playback stopped there.");
}

// A log plays to its end, and the box says how it ended: a recording cut
// short (a power loss) says that it ends early, after what it held played; a
// log stopped where its clock jumps says it may be corrupt.
void TestRecording::playbackPlaysAndEnds()
{
    QFETCH(int, keep);
    QFETCH(int, jump);
    QFETCH(QString, said);
    TempRoot root;
    mountOnly(root, {});
    QByteArray log = makeDataLog(4);
    if (jump >= 0) {
        // Entry 0 of a record holds its clock in milliseconds.
        const uint32_t clock = 1000u + uint32_t(jump) * 50u + 5000u;
        log.replace(int(DATALOG_DATA_OFFSET) + jump * int(DATALOG_RECORD_SIZE), 4,
                    QByteArray(reinterpret_cast<const char *>(&clock), 4));
    }
    QVERIFY(root.writeFile("/internal/logs/drive.dl", keep ? log.left(keep) : log));
    auto window = startWindow();
    answerNextModal([&](QWidget *w) { openInChooser(w, {"logs", "drive.dl"}); });
    window->handlePlaybackMenu();
    QVERIFY(window->isSimulatorRunning());
    QCOMPARE(window->playbackButton()->text(), QStringLiteral("Stop"));
    QVERIFY(!window->inputScan()->isRunning());
    QString seen;
    answerNextModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        seen = box->text();
        if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR")) {
            QApplication::processEvents();
            QImage screen = window->grab().toImage();
            QPainter(&screen).drawPixmap(w->pos(), w->grab());
            screen.save(qEnvironmentVariable("VELTRA_SHOT_DIR") + "/playback-" +
                        QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".png");
        }
        box->accept();
    });
    QVERIFY(waitUntil([&] { return !window->isSimulatorRunning(); }));
    QVERIFY(waitUntil([&] { return !seen.isEmpty(); }));
    QCOMPARE(seen, said);
    QCOMPARE(window->playbackButton()->text(), QStringLiteral("Playback"));
    QVERIFY(window->inputScan()->isRunning());
}

void TestRecording::autoplayLoopsWithoutABox()
{
    TempRoot root;
    mountOnly(root, {});
    QVERIFY(root.writeFile("/internal/logs/autoplay.V4.dl", makeDataLog(3)));
    bool boxSeen = false;
    auto window = startWindow();
    QVERIFY(window->isSimulatorRunning());
    // Each playback's end is counted on this thread: the signal comes from
    // the playback thread.
    QTimer watch;
    int ends = 0;
    connect(
        window->bridge(), &CanCommunications::Simulator_shutdown, &watch, [&] { ++ends; },
        Qt::QueuedConnection);
    // Any box would stop the loop: it is noted and closed.
    connect(&watch, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            boxSeen = true;
            w->close();
        }
    });
    watch.start(5);
    // The window took the end before this count did (it was connected
    // first), so by the second end counted here the first was handled in
    // full: a box it raised has been seen.
    QVERIFY(waitUntil([&] { return ends >= 2; }));
    QVERIFY(!boxSeen);
    QVERIFY(window->autoplayActive());
    QVERIFY(window->autoplayTimer().isActive());
    QVERIFY(waitUntil([&] { return window->isSimulatorRunning(); }));
    QVERIFY(!boxSeen);
}

void TestRecording::autoplayChosenByHand()
{
    TempRoot root;
    mountOnly(root, {});
    auto window = startWindow();
    QVERIFY(!window->autoplayActive());
    QVERIFY(root.writeFile("/internal/logs/autoplay.V4.dl", makeDataLog(3)));
    answerNextModal([&](QWidget *w) { openInChooser(w, {"logs", "autoplay.V4.dl"}); });
    window->handlePlaybackMenu();
    QVERIFY(window->isSimulatorRunning());
    QVERIFY(window->autoplayActive());
    QVERIFY(window->autoplayTimer().isActive());
    QCOMPARE(window->autoplayTimer().interval(), 10000);
}

// The dash configuration accepted while a log plays, as the main menu runs
// it: the input scan stays paused and the row the log fills goes on
// following the log until it is stopped; then the scan runs again. The dialog is
// accepted again and again while the playback thread reads the rows' types,
// for the thread checker to see how the two meet.
void TestRecording::dashConfigurationDuringAPlayback()
{
    TempRoot root;
    mountOnly(root, {});
    // Row 20 (the fifth pin) logged in input slot 9.
    QByteArray map = "24";
    for (int row = 36; row > 20; --row)
        map += ":0";
    map += ":9";
    QVERIFY(root.writeFile("/internal/logs/pins.dl", makeDataLog(200, 50, map)));
    auto window = startWindow();
    const auto row20 = [] {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        return local_to_zarn.records[20].data;
    };
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        local_to_zarn.records[20].io_type = 4; // a voltage input
    }
    answerNextModal([&](QWidget *w) { openInChooser(w, {"logs", "pins.dl"}); });
    window->handlePlaybackMenu();
    QVERIFY(window->isSimulatorRunning());
    QVERIFY(waitUntil([&] { return row20().value >= 2.0f; }));

    IOConfig dialog(window.get());
    for (int i = 0; i < 40; ++i) {
        dialog.accept();
        waitUntil([] { return false; }, 10);
    }
    window->reinit_localioread();
    QVERIFY(window->isSimulatorRunning());
    QVERIFY(!window->inputScan()->isRunning());
    const float seen = row20().value;
    QVERIFY(waitUntil([&] { return row20().value >= seen + 2.0f; }));
    QCOMPARE(row20().status, 0u);

    answerNextMessageBox();
    window->handlePlaybackMenu(); // stop
    QVERIFY(waitUntil([&] { return !window->isSimulatorRunning(); }));
    QVERIFY(window->inputScan()->isRunning());
}

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
