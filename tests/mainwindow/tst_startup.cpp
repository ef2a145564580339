// Start-up: command-line switches, the CPU serial, brightness defaults, the
// settings lock record, and the program running with and without a
// controller.
#include "link/canlink.h"
#include "link/localtozarn.h"
#include "mainwindow/startup.h"
#include "menus/dashsecurity.h"
#include "menus/mainmenu.h"
#include "support/beside.h"
#include "support/eventwait.h"
#include "support/folderswap.h"
#include "support/rowshare.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"
#include "support/windowstart.h"
#include "tuning/files/backuprestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init() { VELTRA_TAKE_ROW_SHARE(); }
    void switches_data();
    void switches();
    void canSerial_data();
    void canSerial();
    void firstStartWritesBrightnessDefaults();
    void firstStartHandsTheKeysBack();
    void brightnessClampedToTheBacklight_data();
    void brightnessClampedToTheBacklight();
    void changeBrightnessKeepsTheLevel();
    void lockFile_data();
    void lockFile();
    void lockFileWrittenAtomically();
    void damagedTableKeptAsideInASwappedFolder_data();
    void damagedTableKeptAsideInASwappedFolder();
    void updateCheckFollowsLockBit_data();
    void updateCheckFollowsLockBit();
    void staleTemporariesRemovedAtStart();
    void storageSweptOffTheScreensThread();
    void restoreNotUndoneIsTold();
    void numbersInOneLocale();
    void programRuns_data();
    void programRuns();
};

void TestStartup::numbersInOneLocale()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    useOneNumberLocale();
    const QLocale numbers;
    QLocale::setDefault(QLocale::c());
    bool ok = false;
    QCOMPARE(numbers.toDouble(QStringLiteral("12.5"), &ok), 12.5);
    QVERIFY(ok);
    numbers.toDouble(QStringLiteral("12,5"), &ok);
    QVERIFY(!ok);
    numbers.toDouble(QStringLiteral("1,500"), &ok);
    QVERIFY(!ok);
    QCOMPARE(numbers.toString(1500.5, 'f', 1), QStringLiteral("1500.5"));
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 12.5);
    QCOMPARE(text, "12.5");
}

void TestStartup::switches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("debug");
    QTest::newRow("none") << QStringList{"prog"} << false << false;
    QTest::newRow("both, lower case") << QStringList{"prog", "-s", "-d"} << true << true;
    QTest::newRow("capitals, other order") << QStringList{"prog", "-D", "x", "-S"} << true << true;
    QTest::newRow("only debug") << QStringList{"prog", "-d"} << false << true;
    QTest::newRow("look-alikes ignored")
        << QStringList{"prog", "-sd", "--d", "s"} << false << false;
}

void TestStartup::switches()
{
    QFETCH(QStringList, args);
    QFETCH(bool, service);
    QFETCH(bool, debug);
    g_service_mode_available = 0;
    g_debuggingenabled = 0;
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    parseCommandLine(int(argv.size()), argv.data());
    QCOMPARE(bool(g_service_mode_available), service);
    QCOMPARE(bool(g_debuggingenabled), debug);
    g_service_mode_available = 0;
    g_debuggingenabled = 0;
}

void TestStartup::canSerial_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<qulonglong>("serial");
    QTest::addColumn<uint>("canSerial");
    QTest::addColumn<bool>("complains");
    QTest::newRow("bits 48 to 63 = 0x1234") << QByteArray(" 1234000000abcdef\n")
                                            << qulonglong(0x1234000000abcdefULL) << 0x234u << false;
    QTest::newRow("nothing read") << QByteArray() << qulonglong(0x123) << 0u << true;
    QTest::newRow("not a number") << QByteArray("zz\n") << qulonglong(0x123) << 0u << true;
}

void TestStartup::canSerial()
{
    QFETCH(QByteArray, output);
    QFETCH(qulonglong, serial);
    QFETCH(uint, canSerial);
    QFETCH(bool, complains);
    TempRoot root;
    root.shell().script(QStringLiteral("cat /proc/cpuinfo"), 0, output);
    canid_serialnumber = 0x7FF;
    if (complains)
        QTest::ignoreMessage(QtDebugMsg, " could not extract serialnumber, using default");
    QString screen;
    mainlineGetDefaultSettings(&screen);
    QCOMPARE(qulonglong(g_serialnumber), serial);
    QCOMPARE(uint(canid_serialnumber), canSerial);
    canid_serialnumber = 0;
}

void TestStartup::firstStartWritesBrightnessDefaults()
{
    TempRoot root;
    QString screen = QStringLiteral("x");
    mainlineGetDefaultSettings(&screen);
    QCOMPARE(screen, QStringLiteral("0"));
    QCOMPARE(getBrightness(), 5);
    QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    QCOMPARE(settings.value("Defaults/brightness").toString(), QStringLiteral("5"));
    QCOMPARE(settings.value("Defaults/auto-brightness").toBool(), true);
    QVERIFY(!settings.contains("Defaults/Screen"));
    QVERIFY(root.shell().commands().contains("/bin/sh /etc/init.d/alsdaemon start"));
}

// The first start shows the window, then the dialog that writes the initial
// configuration over it. Once that closes the keys reach the window again,
// whether or not the window system hands them back: F10, sent where a
// keyboard's keys go, opens the main menu.
void TestStartup::firstStartHandsTheKeysBack()
{
    TempRoot root;
    QVERIFY(!QFile::exists(root.real(DASHCONFIG_PATH)));
    auto window = startWindow(0);
    QVERIFY(QFile::exists(root.real(DASHCONFIG_PATH))); // a first start it was
    QVERIFY(waitUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
    QCOMPARE(QApplication::activeWindow(), window.get());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_F10);
    QVERIFY(mainmenu);
    QVERIFY(mainmenu->isVisible());
    mainmenu->close();
    QVERIFY(waitUntil([&] { return window->findChildren<MainMenu *>().isEmpty(); }));
}

void TestStartup::brightnessClampedToTheBacklight_data()
{
    QTest::addColumn<QByteArray>("maximum");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("level"); // the level the display then holds
    QTest::newRow("above the maximum") << QByteArray("15\n") << 20 << 15 << 15;
    QTest::newRow("within") << QByteArray("15\n") << 7 << 7 << 7;
    QTest::newRow("maximum not a number gives 15") << QByteArray("x\n") << 20 << 15 << 15;
    QTest::newRow("zero lights at 1") << QByteArray("15\n") << 0 << 1 << 0;
}

void TestStartup::brightnessClampedToTheBacklight()
{
    QFETCH(QByteArray, maximum);
    QFETCH(int, stored);
    QFETCH(int, written);
    TempRoot root;
    root.writeFile("/sys/class/backlight/backlight.28/max_brightness", maximum);
    {
        QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
        settings.setValue("Defaults/brightness", stored);
        settings.setValue("Defaults/auto-brightness", false);
    }
    mainlineGetDefaultSettings(nullptr);
    QVERIFY(root.shell().commands().contains("/bin/sh /etc/init.d/alsdaemon stop"));
    QVERIFY2(
        root.shell().commands().contains(
            QString("/bin/echo %1 >/sys/class/backlight/backlight.28/brightness").arg(written)),
        qPrintable(root.shell().commands().join('\n')));
    // The display holds no level above the backlight's maximum; the
    // settings file keeps the user's.
    QTEST(getBrightness(), "level");
    QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    QCOMPARE(settings.value("Defaults/brightness").toInt(), stored);
}

void TestStartup::changeBrightnessKeepsTheLevel()
{
    TempRoot root;
    root.writeFile("/sys/class/backlight/backlight.28/max_brightness", "10\n");
    changeBrightness(7);
    changeBrightness(40);
    QCOMPARE(root.shell().commands(),
             QStringList({"echo -n 7 >/sys/class/backlight/backlight.28/brightness",
                          "echo -n 10 >/sys/class/backlight/backlight.28/brightness"}));
    QCOMPARE(getBrightness(), 40);
    QCOMPARE(getMaxBrightness(), 10); // nothing read
    root.shell().script("cat /sys/class/backlight/backlight.28/max_brightness", 0, "12\n");
    QCOMPARE(getMaxBrightness(), 12);
}

namespace {
// Collects a running program's output until `marker` appears (true), or the
// program ends or 30 s pass (false).
bool waitForOutput(QProcess &p, QByteArray &out, const char *marker)
{
    QDeadlineTimer deadline(30000);
    while (!out.contains(marker)) {
        if (p.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += p.readAll();
    }
    return true;
}

QByteArray lockRecord(const char *password, uint32_t bits)
{
    dashpassword_t record = {};
    std::strncpy(record.password, password, 31);
    record.lock_bits = bits;
    dashSecurity::scramble(record);
    return QByteArray(reinterpret_cast<const char *>(&record), sizeof record);
}
} // namespace

void TestStartup::lockFile_data()
{
    QTest::addColumn<QString>("kind"); // what lies at the record's path
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<bool>("keptAside"); // as ".bad", and said so in a box
    QTest::newRow("absent") << "none" << QByteArray() << 0u << "brenik" << true << false;
    QTest::newRow("39 bytes") << "file" << lockRecord("secret", 0x21).left(39) << 0u << "brenik"
                              << true << true;
    QTest::newRow("empty") << "file" << QByteArray() << 0u << "brenik" << true << true;
    // Neither may hold up the start: they are kept aside like a short file.
    QTest::newRow("FIFO") << "fifo" << QByteArray() << 0u << "brenik" << true << true;
    QTest::newRow("folder") << "folder" << QByteArray() << 0u << "brenik" << true << true;
    QTest::newRow("40 bytes") << "file" << lockRecord("secret", 0x21) << 0x21u << "secret" << false
                              << false;
    QTest::newRow("41 bytes, first 40 read") << "file" << lockRecord("open sesame", 0x2008) + 'x'
                                             << 0x2008u << "open sesame" << false << false;
}

void TestStartup::lockFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(uint, mask);
    QFETCH(QString, password);
    QFETCH(bool, rewritten);
    QFETCH(bool, keptAside);
    TempRoot root;
    const QString real = root.real(DASH_SECURITY_FILE);
    QDir().mkpath(QFileInfo(real).absolutePath());
    if (kind == "file")
        root.writeFile(DASH_SECURITY_FILE, contents);
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(real).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(real + "/inside"));
    security_config = 0xFFFF;
    QString boxText;
    if (keptAside)
        answerNextMessageBox(QStringLiteral("OK"), &boxText);
    load_security_file();
    QCOMPARE(uint(security_config), mask);
    QCOMPARE(QString::fromLatin1(dashpassword.password), password);
    const QByteArray file = root.readFile(DASH_SECURITY_FILE);
    if (rewritten)
        QCOMPARE(file, lockRecord("brenik", 0));
    else
        QCOMPARE(file, contents);
    const QString aside = real + ".bad";
    QCOMPARE(QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(), keptAside);
    if (keptAside) {
        QVERIFY2(boxText.contains(QString::fromLatin1(DASH_SECURITY_FILE) + ".bad"),
                 qPrintable(boxText));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(aside).constData(), &st), 0);
        if (kind == "file")
            QCOMPARE(root.readFile(QString::fromLatin1(DASH_SECURITY_FILE) + ".bad"), contents);
        else if (kind == "fifo")
            QVERIFY(S_ISFIFO(st.st_mode));
        else
            QVERIFY(QFileInfo::exists(aside + "/inside"));
    }
    // Nothing else appeared beside the record.
    QStringList expected{"dashopt.dat"};
    if (keptAside)
        expected << "dashopt.dat.bad";
    QCOMPARE(QDir(QFileInfo(real).absolutePath())
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             expected);
    security_config = 0;
}

void TestStartup::lockFileWrittenAtomically()
{
    TempRoot root;
    // A read-only record is still read, not taken for absent.
    root.writeFile(DASH_SECURITY_FILE, lockRecord("mine", 0x10));
    QFile::setPermissions(root.real(DASH_SECURITY_FILE), QFile::ReadOwner);
    dashSecurity lock;
    QCOMPARE(lock.readSecurityFile(DASH_SECURITY_FILE), 1);
    QCOMPARE(uint(security_config), 0x10u);
    // A folder that cannot be written to leaves the old record and reports 0.
    QFile::setPermissions(root.real("/home/root/.config/Talvor"),
                          QFile::ReadOwner | QFile::ExeOwner);
    if (geteuid() != 0) {
        QCOMPARE(lock.writeSecurityFile(DASH_SECURITY_FILE, "other"), 0);
        QCOMPARE(QString::fromLatin1(dashpassword.password), QStringLiteral("mine"));
    }
    QFile::setPermissions(root.real("/home/root/.config/Talvor"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A path that cannot hold a file at all fails the same way, as root too.
    QCOMPARE(lock.writeSecurityFile("/home/root/.config/Talvor/dashopt.dat/x", "other"), 0);
    QCOMPARE(QString::fromLatin1(dashpassword.password), QStringLiteral("mine"));
    QFile::setPermissions(root.real(DASH_SECURITY_FILE), QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(lock.writeSecurityFile(DASH_SECURITY_FILE, "0123456789012345678901234567890123"), 1);
    const QByteArray file = root.readFile(DASH_SECURITY_FILE);
    QCOMPARE(file.size(), 40);
    QCOMPARE(file.at(35), '\0');
    QCOMPARE(QString::fromLatin1(dashpassword.password),
             QStringLiteral("0123456789012345678901234567890"));
    QVERIFY(root.shell().commands().contains("sync"));
    security_config = 0;
}

// The settings folder is exchanged, again and again, with a link to a
// folder outside holding a display configuration of the same name: a start
// that finds its own one damaged keeps it aside as ".bad" (or says it could
// not) and writes the defaults, and never reads, renames or writes a file
// outside. A by-name set-aside goes through the link in one start of ten to
// thirty: 50 starts, in rows that shares of the program run side by side.
void TestStartup::damagedTableKeptAsideInASwappedFolder_data()
{
    QTest::addColumn<int>("starts");
    for (int row = 0; row < 5; ++row)
        QTest::addRow("starts %d to %d", row * 10 + 1, row * 10 + 10) << 10;
}

void TestStartup::damagedTableKeptAsideInASwappedFolder()
{
    QFETCH(int, starts);
    TempRoot root;
    QTemporaryDir outside;
    for (const char *name : {"dashconfig.dat", "dashconfig.dat.bad"}) {
        QFile far(outside.filePath(name));
        QVERIFY(far.open(QIODevice::WriteOnly) && far.write(name) > 0);
    }
    const QString farAside = outside.filePath("dashconfig.dat.bad");
    struct stat asideBefore {};
    QCOMPARE(::stat(QFile::encodeName(farAside).constData(), &asideBefore), 0);
    const QString talvor = QFileInfo(root.real(DASHCONFIG_PATH)).path();
    // The damaged table is laid through the folder's own descriptor, which
    // stays on the folder whatever its name leads to.
    const int folder = ::open(QFile::encodeName(talvor).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    const QByteArray damaged("not a display configuration at all");
    DialogSpy boxes("QMessageBox"); // a settings save refused while swapped
    FolderSwap swap(talvor, outside.path());
    for (int i = 0; i < starts; ++i) {
        const int fd = ::openat(folder, "dashconfig.dat", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0 &&
                ::write(fd, damaged.constData(), size_t(damaged.size())) == damaged.size());
        ::close(fd);
        swap.operation([] { startWindow(0).reset(); });
    }
    ::close(folder);
    QVERIFY(swap.swaps() > 0);
    QVERIFY2(swap.clean(), swap.summary("starts"));
    // The set-aside itself never renamed a table outside over its ".bad".
    struct stat asideAfter {};
    QCOMPARE(::stat(QFile::encodeName(farAside).constData(), &asideAfter), 0);
    QCOMPARE(asideAfter.st_ino, asideBefore.st_ino);
    // A start that met the folder swapped says it could not keep the table
    // aside, and a row of starts may meet it so every time: what was kept is
    // the damaged table, and a start in the folder left alone keeps it.
    const QByteArray kept = root.readFile(DASHCONFIG_PATH ".bad");
    QVERIFY(kept.isEmpty() || kept == damaged);
    QVERIFY(root.writeFile(DASHCONFIG_PATH, damaged));
    startWindow(0).reset();
    QCOMPARE(root.readFile(DASHCONFIG_PATH ".bad"), damaged);
}

// Saves, copies, backups and restores cut by a power loss leave their
// temporaries behind; the start removes the program's own (hidden and
// marked) in storage and on a stick that is in, and nothing else, even where
// names look alike: a user's copy named like an unmarked temporary of the
// program's files stays. The settings file is never left a link.
void TestStartup::staleTemporariesRemovedAtStart()
{
    TempRoot root;
    platform::SystemShell system; // the mount table says which stick is in
    platform::setShellRunner(&system);
    Beside beside;
    QVERIFY(root.writeFile("/proc/mounts", "/dev/sda1 /media/sda1 vfat rw 0 0\n"));
    const QString talvor = "/home/root/.config/Talvor/";
    const QByteArray zarn = QByteArray::fromHex("efbeadde04000000") + QByteArray(40, 'z');
    const QStringList stale{talvor + ".veltra-dashopt.dat.aB3dE4",
                            "/internal/.veltra-config.zarn.Ab12Cd",
                            "/internal/logs/.veltra-run.kvl.Xy12Ab",
                            "/internal/images/.cp0.part",
                            "/internal/.veltra-restore.Qw12Er/internal/x",
                            "/media/sda1/.veltra-backup.Ab12Cd",
                            "/media/sda1/.backup.Zx98Yw"};
    for (const QString &name : stale)
        QVERIFY(root.writeFile(name, "stale"));
    // Users' files: named like a temporary, holding a configuration or nothing.
    const QList<QPair<QString, QByteArray>> kept{
        {talvor + "dashconfig.dat", "keep"},
        {talvor + "dashconfig.dat.Ab12Cd", "keep"},
        {talvor + "dashconfig.dat.orig01", "keep"},
        {talvor + "dashopt.dat.x9Y8z7", "keep"},
        {talvor + "Veltrastrand.conf.QwErTy", "keep"},
        {talvor + "Veltrastrand.conf.backup", "keep"},
        {"/internal/config.zarn.123abc", zarn},
        {"/internal/config.zarn.backup", zarn},
        {"/internal/config.zarn.street", zarn},
        {talvor + "dashconfig.dat.bad", "keep"},
        {talvor + "dashopt.dat.bad", "keep"},
        {talvor + "dashodo.dat", "keep"},
        {talvor + "dashconfig.dat.Ab12C", "keep"},
        {talvor + "other.dat.Ab12Cd", "keep"},
        {"/internal/photo.abcdef", "keep"},
        {"/internal/config.zarn", "keep"},
        {"/internal/logs/config.zarn.123abc", "keep"},
        {"/internal/Race.backup", zarn},
        {"/internal/Tune.summer", QByteArray()},
        {"/internal/Base.zarn.before", zarn},
        {"/internal/notes.readme", QByteArray()},
        {"/internal/My Car.a1B2c3", zarn},
        {"/internal/.veltra-", "keep"},
        {"/internal/.cp.part", "keep"},
        {"/media/sda1/x.part", "keep"},
        {"/media/sda1/.backup.Ab12C", "keep"},
        // A stick is swept at its top only.
        {"/media/sda1/deep/er/.cp12.part", "stale"},
        {"/media/sdb1/.veltra-backup.Ab12Cd", "not mounted"}};
    for (const auto &k : kept)
        QVERIFY(root.writeFile(k.first, k.second));
    // Not a file: never opened, never removed; a link is not followed.
    QCOMPARE(::mkfifo(QFile::encodeName(root.real("/internal/Pipe.abc123")).constData(), 0600), 0);
    QVERIFY(QFile::link(beside.folder(), root.real("/media/sda1/out")));
    QVERIFY(QFile::link(beside.file(), root.real("/internal/.veltra-link.Ab12Cd")));
    // A settings file that is a link to a file outside.
    QVERIFY(QFile::link(beside.file(), root.real(talvor + "Veltrastrand.conf")));
    // The toolkit's own settings file beside it, a link leading nowhere.
    QVERIFY(QFile::link(beside.folder() + "/made.conf",
                        root.real("/home/root/.config/QtProject.conf")));

    mainlineGetDefaultSettings(nullptr);
    waitForStorageSweep();
    platform::setShellRunner(&root.shell());
    for (const QString &name : stale)
        QVERIFY2(!QFileInfo::exists(root.real(name)), qPrintable(name));
    QVERIFY(!QFileInfo::exists(root.real("/internal/.veltra-restore.Qw12Er")));
    for (const auto &k : kept)
        QCOMPARE(root.readFile(k.first), k.second);
    QVERIFY(QFileInfo(root.real("/internal/Pipe.abc123")).exists());
    QVERIFY(QFileInfo(root.real("/internal/.veltra-link.Ab12Cd")).isSymLink());
    {
        QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
        settings.setValue("probe", 1);
    }
    QVERIFY(!QFileInfo(root.real(talvor + "Veltrastrand.conf")).isSymLink());
    QVERIFY(!QFileInfo(root.real("/home/root/.config/QtProject.conf")).isSymLink());
    QVERIFY(beside.unchanged());
    security_config = 0;
}

// The walk of the whole of storage at start-up runs beside the screen's
// thread, which is back before the walk is done; a file the program holds
// open (a writer's temporary at work) is spared.
void TestStartup::storageSweptOffTheScreensThread()
{
    TempRoot root;
    QVERIFY(root.writeFile("/internal/a/b/c/.veltra-run.kvl.Ab12Cd", "stale"));
    QVERIFY(root.writeFile("/internal/a/.veltra-config.zarn.Qw12Er", "being written"));
    QFile writing(root.real("/internal/a/.veltra-config.zarn.Qw12Er"));
    QVERIFY(writing.open(QIODevice::ReadOnly));
    QSemaphore walk;
    QThread *walker = nullptr;
    setStorageSweepHook([&walk, &walker] {
        walker = QThread::currentThread();
        walk.tryAcquire(1, 30000);
    });
    removeStaleTemporaries();
    const bool heldBack = root.readFile("/internal/a/b/c/.veltra-run.kvl.Ab12Cd") == "stale";
    walk.release();
    waitForStorageSweep();
    setStorageSweepHook(nullptr);
    QVERIFY(heldBack);
    QVERIFY(walker && walker != QThread::currentThread());
    QVERIFY(!QFileInfo::exists(root.real("/internal/a/b/c/.veltra-run.kvl.Ab12Cd")));
    QCOMPARE(root.readFile("/internal/a/.veltra-config.zarn.Qw12Er"), QByteArray("being written"));
}

// The start link of the image's update check, as the shell leaves it: each
// case runs the command the lock asks for twice (two starts) in the
// temporary root. A link is made once and only to a script that is there; a
// link to nothing is taken away. Links are "name:ok" or "name:dangling".
// A restore cut short that start-up cannot undo (a folder stands where a file
// it replaced goes back) is told in one box, with where the replaced files
// are kept; they stay there.
void TestStartup::restoreNotUndoneIsTold()
{
    TempRoot root;
    const QString internal = "/internal/.veltra-restore.Ab12Cd";
    const QString settings = "/home/root/.config/Talvor/.veltra-restore.Cd34Ef";
    QVERIFY(root.writeFile(internal + "/journal",
                           "veltrastrand restore journal 1\nstaging 0 .veltra-restore.Cd34Ef\n"
                           "staging 1 .veltra-restore.Ab12Cd\nfile 1 a.txt kept0\n"));
    QVERIFY(root.writeFile(internal + "/kept0", "old a"));
    QVERIFY(QDir().mkpath(root.real(settings)));
    QVERIFY(root.writeFile("/internal/a.txt/in.txt", "in the way"));

    DialogSpy boxes("QMessageBox");
    mainlineGetDefaultSettings(nullptr);
    waitForStorageSweep();
    QCOMPARE(boxes.shown().size(), 1);
    QVERIFY2(boxes.shown().first().contains(settings + '\n' + internal) ||
                 boxes.shown().first().contains(internal + '\n' + settings),
             qPrintable(boxes.shown().first()));
    QCOMPARE(root.readFile(internal + "/kept0"), QByteArray("old a"));
    QVERIFY(QFileInfo(root.real(settings)).isDir());
}

void TestStartup::updateCheckFollowsLockBit_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("script");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    const QString ours = QStringLiteral("S98update-check:ok");
    const QString dangling = QStringLiteral("S98update-check:dangling");
    QTest::newRow("free, script, no link") << false << true << QStringList() << QStringList{ours};
    QTest::newRow("free, script, linked")
        << false << true << QStringList{ours} << QStringList{ours};
    QTest::newRow("free, script, the image's own link")
        << false << true << QStringList{"S20update-check:ok"} << QStringList{"S20update-check:ok"};
    QTest::newRow("free, no script") << false << false << QStringList() << QStringList();
    QTest::newRow("free, no script, link to nothing")
        << false << false << QStringList{dangling} << QStringList();
    QTest::newRow("locked, linked") << true << true << QStringList{ours} << QStringList();
    QTest::newRow("locked, link to nothing")
        << true << false << QStringList{dangling} << QStringList();
}

void TestStartup::updateCheckFollowsLockBit()
{
    QFETCH(bool, locked);
    QFETCH(bool, script);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    TempRoot root;
    Beside beside;
    const QString rc = root.real("/etc/rc5.d");
    const QString target = root.real("/etc/init.d/update-check");
    QVERIFY(QDir().mkpath(rc));
    if (script)
        QVERIFY(root.writeFile("/etc/init.d/update-check", "#!/bin/sh\n"));
    for (const QString &link : before)
        QVERIFY(QFile::link(target, rc + '/' + link.section(':', 0, 0)));
    QVERIFY(QFile::link(beside.file(), rc + "/K01other"));

    dashSecurity lock;
    security_config = locked ? 0x80 : 0x7F;
    for (int start = 0; start < 2; ++start) {
        root.shell().clear();
        lock.adjustFirmwareUpdateScript();
        const QStringList commands = root.shell().commands();
        QCOMPARE(commands.size(), 1);
        QString command = commands.first();
        command.replace(QStringLiteral("/etc/"), root.path() + QStringLiteral("/etc/"));
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        QVERIFY(sh.waitForFinished());
        QCOMPARE(sh.readAllStandardError(), QByteArray());
    }
    security_config = 0;

    QStringList links;
    for (const QFileInfo &entry : QDir(rc).entryInfoList(
             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.fileName() == QLatin1String("K01other"))
            continue;
        QCOMPARE(entry.symLinkTarget(), target);
        links << entry.fileName() + (entry.exists() ? ":ok" : ":dangling");
    }
    QCOMPARE(links, after);
    QVERIFY(QFileInfo(rc + "/K01other").isSymLink());
    QVERIFY(beside.unchanged());
}

void TestStartup::programRuns_data()
{
    QTest::addColumn<bool>("withController");
    QTest::newRow("without a controller") << false;
    QTest::newRow("with the simulator") << true;
}

void TestStartup::programRuns()
{
    QFETCH(bool, withController);
    TempRoot root;
    SimulatorProcess sim(root);
    if (withController)
        QVERIFY(sim.start());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELTRASTRAND_ROOT", root.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (withController)
        env.insert("VELTRASTRAND_CAN_DIR", root.real("/tmp/can"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(VELTRA_PROGRAM, {"-d"});
    QByteArray out;
    // The program keeps running: wait for the end of its start-up, then stop it.
    QVERIFY2(waitForOutput(p, out, "Starting comms"), out.constData());
    QVERIFY(p.state() == QProcess::Running);
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
    out += p.readAll();
    QVERIFY2(out.contains("Veltrastrand 6.0 build 202 (20210315)"), out.constData());
    QVERIFY(QFile::exists(root.real("/home/root/.config/Talvor/dashconfig.dat")));
    QVERIFY(QFile::exists(root.real(DASH_SECURITY_FILE)));
    if (withController)
        QVERIFY(sim.stop());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
