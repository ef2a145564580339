// The program's own saves: written whole under a marked temporary and renamed
// into place; a link at the destination is refused and never written
// through; only the program's own temporaries are ever taken for leftovers.
#include "platform/fileops.h"
#include "platform/safesave.h"
#include "support/beside.h"
#include "support/filesizelimit.h"
#include "support/temproot.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

class TestSafeSave : public QObject {
    Q_OBJECT
private slots:
    void destinations_data();
    void destinations();
    void keepsTheOldFilesMode_data();
    void keepsTheOldFilesMode();
    void saveFolders_data();
    void saveFolders();
    void cutSaveLeavesTheOldFile();
    void failedWriteKeepsTheOldFile();
    void ownTemporaries_data();
    void ownTemporaries();
    void sweepNeverFollowsASwappedFolder();
    void saveSweepsItsFolder_data();
    void saveSweepsItsFolder();
    void sweepsNeverTakeALiveSave();
    void sweepMeetsATemporaryBeingMade_data();
    void sweepMeetsATemporaryBeingMade();
};

namespace {
// Armed by a test: the next temporary the program makes has its name in its
// folder, and no descriptor of ours yet, while a sweep of that folder runs,
// as another thread's sweep may meet it inside the call that makes it.
std::atomic<bool> g_sweepWhileMaking{false};

int openatInTheWindow(int dir, const char *path, int flags, mode_t mode)
{
    const bool made = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    const bool temporary =
        std::strncmp(path, ".veltra-", 8) == 0 || std::strncmp(path, ".cp", 3) == 0;
    if (!made || !temporary || !g_sweepWhileMaking.exchange(false))
        return int(::syscall(SYS_openat, dir, path, flags, mode));
    const int fd = int(::syscall(SYS_openat, dir, path, flags, mode));
    if (fd < 0)
        return fd;
    ::close(fd);
    platform::sweepOwnTemporariesAt(dir, QStringLiteral("the folder"), false);
    return int(::syscall(SYS_openat, dir, path, flags & ~(O_CREAT | O_EXCL), mode));
}
} // namespace

// The program's own calls to make a file come here first (named by their
// symbols, which a fortified header may define inline under these names).
extern "C" int openatSeen(int dir, const char *path, int flags, ...) __asm__("openat");

extern "C" int openatSeen(int dir, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openatInTheWindow(dir, path, flags, mode);
}

// The same function under both names.
extern "C" int openat64Seen(int dir, const char *path, int flags, ...) __asm__("openat64")
    __attribute__((alias("openat")));

namespace {
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

void TestSafeSave::destinations_data()
{
    QTest::addColumn<QString>("kind"); // what is at the destination
    QTest::addColumn<bool>("saved");
    QTest::newRow("nothing") << "none" << true;
    QTest::newRow("an old file") << "file" << true;
    QTest::newRow("a link to a file outside") << "link" << false;
    QTest::newRow("a link to a folder outside") << "folder link" << false;
    QTest::newRow("a dangling link") << "dangling" << false;
    QTest::newRow("a FIFO") << "fifo" << false;
    QTest::newRow("a folder") << "folder" << false;
}

void TestSafeSave::destinations()
{
    QFETCH(QString, kind);
    QFETCH(bool, saved);
    TempRoot root;
    const QDir dir(root.real("/home/root/.config/Talvor"));
    Beside beside;
    const QString path = dir.path() + "/dashopt.dat";
    if (kind == "file") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    } else if (kind == "link") {
        QVERIFY(QFile::link(beside.file(), path));
    } else if (kind == "folder link") {
        QVERIFY(QFile::link(beside.folder(), path));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(beside.folder() + "/new.dat", path));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    }
    const QStringList before = entries(dir.path());
    QString error;
    QCOMPARE(platform::saveWholeFile(path, "new", &error), saved);
    QVERIFY(beside.unchanged());
    if (saved) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new"));
        QCOMPARE(entries(dir.path()), QStringList{"dashopt.dat"});
        // An old file keeps its permissions; a new one is readable by all.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), kind == "file" ? 0600 : 0644);
    } else {
        QVERIFY(!error.isEmpty());
        QCOMPARE(entries(dir.path()), before);
    }
}

void TestSafeSave::keepsTheOldFilesMode_data()
{
    QTest::addColumn<int>("oldMode"); // -1: no old file
    QTest::addColumn<int>("mode");
    QTest::newRow("a new file") << -1 << 0644;
    QTest::newRow("the user's alone") << 0600 << 0600;
    QTest::newRow("shared with the group") << 0664 << 0664;
    QTest::newRow("writable by all") << 0666 << 0666;
    QTest::newRow("a script") << 0755 << 0755;
}

// A save keeps the old file's mode whatever the process's umask would leave
// of it.
void TestSafeSave::keepsTheOldFilesMode()
{
    QFETCH(int, oldMode);
    QFETCH(int, mode);
    TempRoot root;
    const QString path = root.real("/internal/dashopt.dat");
    const QByteArray name = QFile::encodeName(path);
    if (oldMode >= 0) {
        QVERIFY(root.writeFile("/internal/dashopt.dat", "old"));
        QCOMPARE(::chmod(name.constData(), mode_t(oldMode)), 0);
    }
    const mode_t umask = ::umask(077);
    const bool saved = platform::saveWholeFile(path, "new");
    ::umask(umask);
    QVERIFY(saved);
    struct stat st {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(root.readFile("/internal/dashopt.dat"), QByteArray("new"));
}

// The folder a save goes into is opened from the place the program saves to,
// one name at a time: a folder that is (or was swapped for) a link, to the
// settings folder or out of the root, is refused, and so is a folder outside
// those places.
void TestSafeSave::saveFolders_data()
{
    QTest::addColumn<QString>("folder"); // logical
    QTest::addColumn<QString>("linkTo"); // what the folder is a link to; empty: a folder
    QTest::addColumn<bool>("saved");
    QTest::newRow("storage") << "/internal/logs"
                             << "" << true;
    QTest::newRow("the settings folder") << "/home/root/.config/Talvor"
                                         << "" << true;
    QTest::newRow("a stick through its system link") << "/USB1/logs"
                                                     << "" << true;
    QTest::newRow("the stick's device folder") << "/media/sda1/logs"
                                               << "" << true;
    QTest::newRow("a link to the settings folder") << "/USB1/logs"
                                                   << "settings" << false;
    QTest::newRow("a link out of the root") << "/USB1/logs"
                                            << "beside" << false;
    QTest::newRow("a link to a folder in storage") << "/internal/mine"
                                                   << "logs" << false;
    QTest::newRow("outside storage") << "/opt/veltrand/content"
                                     << "" << false;
    QTest::newRow("named like storage") << "/internal2"
                                        << "" << false;
}

void TestSafeSave::saveFolders()
{
    QFETCH(QString, folder);
    QFETCH(QString, linkTo);
    QFETCH(bool, saved);
    TempRoot root;
    Beside beside;
    QVERIFY(root.writeFile("/home/root/.config/Talvor/dashopt.dat", "lock"));
    QVERIFY(QDir().mkpath(root.real("/media/sda1")));
    QVERIFY(QFile::link("media/sda1", root.real("/USB1")));
    if (linkTo == "settings")
        QVERIFY(QFile::link(root.real("/home/root/.config/Talvor"), root.real(folder)));
    else if (linkTo == "beside")
        QVERIFY(QFile::link(beside.folder(), root.real(folder)));
    else if (linkTo == "logs")
        QVERIFY(QFile::link("logs", root.real(folder)));
    else
        QVERIFY(QDir().mkpath(root.real(folder)));
    const QString path = root.real(folder + "/dashopt.dat");
    QString error;
    QCOMPARE(platform::saveWholeFile(path, "saved", &error), saved);
    if (saved)
        QCOMPARE(root.readFile(folder + "/dashopt.dat"), QByteArray("saved"));
    else
        QVERIFY(!error.isEmpty());
    if (!saved && linkTo.isEmpty())
        QVERIFY(!QFileInfo::exists(path));
    if (folder != "/home/root/.config/Talvor")
        QCOMPARE(root.readFile("/home/root/.config/Talvor/dashopt.dat"), QByteArray("lock"));
    QCOMPARE(entries(root.real("/home/root/.config/Talvor")).size(), 1);
    QVERIFY(entries(root.real("/internal/logs")).isEmpty() || folder == "/internal/logs");
    QVERIFY(beside.unchanged());
}

void TestSafeSave::cutSaveLeavesTheOldFile()
{
    TempRoot root;
    const QDir dir(root.real("/internal/logs"));
    const QString path = dir.path() + "/config.zarn";
    QVERIFY(platform::saveWholeFile(path, "old"));
    {
        platform::SafeSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("half of the new"), qint64(15));
        // Not committed: a cut save, or one given up.
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
    QCOMPARE(entries(dir.path()), QStringList{"config.zarn"});
    // A temporary left by a power cut is the program's own by its name.
    platform::SafeSaveFile cut(path);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    const QStringList during = entries(dir.path());
    QCOMPARE(during.size(), 2);
    QVERIFY(platform::isOwnTemporary(during.first()));
    cut.cancelWriting();
    QCOMPARE(entries(dir.path()), QStringList{"config.zarn"});
}

// The medium takes the first bytes and then no more (a full stick): the
// save says so and the old file is there whole, with no temporary beside it.
void TestSafeSave::failedWriteKeepsTheOldFile()
{
    TempRoot root;
    const QDir dir(root.real("/internal/logs"));
    const QString path = dir.path() + "/config.zarn";
    QVERIFY(platform::saveWholeFile(path, "old"));
    QString error;
    bool saved = true;
    {
        FileSizeLimit full(10);
        saved = platform::saveWholeFile(path, QByteArray(4096, 'n'), &error);
    }
    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QCOMPARE(root.readFile("/internal/logs/config.zarn"), QByteArray("old"));
    QCOMPARE(entries(dir.path()), QStringList{"config.zarn"});
}

void TestSafeSave::ownTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("own");
    QTest::newRow("a save's") << ".veltra-dashopt.dat.aB3dE4" << true;
    QTest::newRow("a backup's") << ".veltra-backup.Ab12Cd" << true;
    QTest::newRow("a restore's staging") << ".veltra-restore.Ab12Cd" << true;
    QTest::newRow("a copy's") << ".cp0.part" << true;
    QTest::newRow("a copy's, three digits") << ".cp999.part" << true;
    QTest::newRow("a backup's of earlier versions") << ".backup.Zx98Yw" << true;
    QTest::newRow("the mark alone") << ".veltra-" << false;
    QTest::newRow("a user's backup") << "Race.backup" << false;
    QTest::newRow("a user's six letters") << "Tune.summer" << false;
    QTest::newRow("a user's configuration") << "Base.zarn.before" << false;
    QTest::newRow("a user's hidden file") << ".notes" << false;
    QTest::newRow("a copy's without a number") << ".cp.part" << false;
    QTest::newRow("a part file") << "x.part" << false;
    QTest::newRow("a short backup name") << ".backup.Ab12C" << false;
    QTest::newRow("the mark not first") << "a.veltra-x" << false;
    QTest::newRow("a user's name holding a copy's") << "Tune.cp1.part.txt" << false;
    QTest::newRow("a user's name ending in a copy's") << "Tune.cp1.part" << false;
    QTest::newRow("a copy's name and more") << ".cp1.part.txt" << false;
    QTest::newRow("a user's name holding a backup's") << "Tune.backup.Ab12Cd" << false;
    QTest::newRow("a backup's name and more") << ".backup.Ab12Cd.txt" << false;
}

void TestSafeSave::ownTemporaries()
{
    QFETCH(QString, name);
    QFETCH(bool, own);
    QCOMPARE(platform::isOwnTemporary(name), own);
}

// Another process swaps a marked folder on a stick for a link to a folder
// outside, and back, while the stick is swept over and over: the sweep
// removes the marked folder or leaves it, never what the link leads to.
void TestSafeSave::sweepNeverFollowsASwappedFolder()
{
    TempRoot root;
    Beside beside;
    QVERIFY(QDir().mkpath(root.real("/USB1")));
    QVERIFY(QDir().mkpath(root.real("/hold")));
    const QByteArray marked = QFile::encodeName(root.real("/USB1/.veltra-restore.Ab12Cd"));
    const QByteArray held = QFile::encodeName(root.real("/hold/link"));
    QCOMPARE(::symlink(QFile::encodeName(beside.folder()).constData(), held.constData()), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
        while (!stop) {
            struct stat st {};
            if (::lstat(marked.constData(), &st) != 0) {
                (void)::mkdir(marked.constData(), 0755);
                const int fd = ::open((marked + "/kept1").constData(), O_WRONLY | O_CREAT, 0644);
                if (fd >= 0)
                    ::close(fd);
            }
            // The link in, and out again.
            if (::renameat2(AT_FDCWD, held.constData(), AT_FDCWD, marked.constData(),
                            RENAME_EXCHANGE) == 0) {
                ++swaps;
                (void)::renameat2(AT_FDCWD, held.constData(), AT_FDCWD, marked.constData(),
                                  RENAME_EXCHANGE);
            }
        }
    });
    int removed = 0;
    for (int i = 0; i < 2000 && beside.unchanged(); ++i)
        removed += platform::sweepOwnTemporaries(root.real("/USB1"), false,
                                                 platform::Sweep::FilesAndFolders);
    stop = true;
    racer.join();
    QVERIFY(beside.unchanged());
    QVERIFY(QFileInfo(root.real("/hold/link")).isSymLink());
    QVERIFY(removed > 0);
    QVERIFY(swaps > 0);
}

// A save into a folder on a stick takes the files that saves, copies and
// backups cut short by a power cut left there, and nothing else: not a
// restore's staging folder, not a user's file of a like name, not the
// folders below, not what a marked link leads to.
void TestSafeSave::saveSweepsItsFolder_data()
{
    QTest::addColumn<QString>("name"); // in the folder saved into
    QTest::addColumn<QString>("kind"); // "file", "folder", or "link" to a file outside
    QTest::addColumn<bool>("kept");
    QTest::newRow("a save's") << ".veltra-run01.dlz.Ab12Cd"
                              << "file" << false;
    QTest::newRow("a backup's") << ".veltra-backup.Zx98Yw"
                                << "file" << false;
    QTest::newRow("a copy's") << ".cp3.part"
                              << "file" << false;
    QTest::newRow("a backup's of earlier versions") << ".backup.Ab12Cd"
                                                    << "file" << false;
    QTest::newRow("a restore's staging folder") << ".veltra-restore.Ab12Cd"
                                                << "folder" << true;
    QTest::newRow("a user's hidden file") << ".veltrafoo"
                                          << "file" << true;
    QTest::newRow("a user's backup") << "config.zarn.backup"
                                     << "file" << true;
    QTest::newRow("the mark inside a name") << "x.veltra-y"
                                            << "file" << true;
    QTest::newRow("a save's, a folder below") << "old/.veltra-run00.dlz.Qw12Er"
                                              << "file" << true;
    QTest::newRow("a marked link") << ".veltra-link.Ab12Cd"
                                   << "link" << true;
}

void TestSafeSave::saveSweepsItsFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, kept);
    TempRoot root;
    Beside beside;
    const QString folder = QStringLiteral("/media/sda1/logs/");
    // One leftover of a save in every case: the sweep has run when it is gone.
    QVERIFY(root.writeFile(folder + ".veltra-run02.dlz.Zz00Zz", "cut"));
    if (kind == "file")
        QVERIFY(root.writeFile(folder + name, "cut"));
    else if (kind == "folder")
        QVERIFY(root.writeFile(folder + name + "/config.zarn", "replaced"));
    else
        QVERIFY(QFile::link(beside.file(), root.real(folder + name)));

    QVERIFY(platform::saveWholeFile(root.real(folder + "run03.dlz"), "log"));
    platform::waitForSaveSweeps();
    QVERIFY(!QFileInfo::exists(root.real(folder + ".veltra-run02.dlz.Zz00Zz")));
    QCOMPARE(root.readFile(folder + "run03.dlz"), QByteArray("log"));
    const QFileInfo entry(root.real(folder + name));
    QCOMPARE(entry.exists() || entry.isSymLink(), kept);
    if (kind == "file" && kept)
        QCOMPARE(root.readFile(folder + name), QByteArray("cut"));
    else if (kind == "folder")
        QCOMPARE(root.readFile(folder + name + "/config.zarn"), QByteArray("replaced"));
    else if (kind == "link")
        QVERIFY(entry.isSymLink());
    QVERIFY(beside.unchanged());
}

// Saves into one folder, one of them kept open from first to last, while
// another thread sweeps that folder over and over (as start-up's sweep and
// the saves' own do): every save is put in place whole, its temporary never
// taken while it is written, made or renamed.
void TestSafeSave::sweepsNeverTakeALiveSave()
{
    TempRoot root;
    const QString folder = root.real("/media/sda1/logs");
    QVERIFY(QDir().mkpath(folder));
    platform::SafeSaveFile open(folder + "/long.dlz");
    QVERIFY(open.open(QIODevice::WriteOnly));
    QCOMPARE(open.write("first half, "), qint64(12));
    std::atomic<bool> stop{false};
    std::thread sweeper([&] {
        while (!stop)
            platform::sweepOwnTemporaries(folder, false);
    });
    // A copy's temporary is a writer's at work too.
    QVERIFY(root.writeFile("/internal/logs/source.dlz", QByteArray(4096, 'c')));
    const platform::FileDescriptor into(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QStringList failed;
    for (int i = 0; i < 1000; ++i) {
        QString why;
        const QByteArray data = QByteArray::number(i);
        if (!platform::saveWholeFile(folder + "/short.dlz", data, &why) ||
            root.readFile("/media/sda1/logs/short.dlz") != data)
            failed << QString::number(i) + ": " + why;
        const platform::FileDescriptor source(
            ::open(QFile::encodeName(root.real("/internal/logs/source.dlz")).constData(),
                   O_RDONLY | O_CLOEXEC));
        if (const int err = platform::copyFileInto(source.get(), 0644, into.get(), "copied.dlz"))
            failed << QString::number(i) + ": copy: " + QString::fromLocal8Bit(strerror(err));
    }
    QCOMPARE(open.write("second half"), qint64(11));
    const bool committed = open.commit();
    stop = true;
    sweeper.join();
    platform::waitForSaveSweeps();
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join('\n')));
    QVERIFY2(committed, qPrintable(open.errorString()));
    QCOMPARE(root.readFile("/media/sda1/logs/long.dlz"), QByteArray("first half, second half"));
    QCOMPARE(entries(folder), (QStringList{"copied.dlz", "long.dlz", "short.dlz"}));
}

void TestSafeSave::sweepMeetsATemporaryBeingMade_data()
{
    QTest::addColumn<bool>("copy");
    QTest::newRow("a save's") << false;
    QTest::newRow("a copy's") << true;
}

// A sweep meets a writer's temporary in the moment between its name and its
// descriptor: the temporary stays, and the file is written whole.
void TestSafeSave::sweepMeetsATemporaryBeingMade()
{
    QFETCH(bool, copy);
    TempRoot root;
    const QString folder = root.real("/media/sda1/logs");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(root.writeFile("/internal/logs/source.dlz", "copied"));
    g_sweepWhileMaking = true;
    if (copy) {
        const platform::FileDescriptor source(
            ::open(QFile::encodeName(root.real("/internal/logs/source.dlz")).constData(),
                   O_RDONLY | O_CLOEXEC));
        const platform::FileDescriptor into(
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QCOMPARE(platform::copyFileInto(source.get(), 0644, into.get(), "run.dlz"), 0);
    } else {
        QString why;
        QVERIFY2(platform::saveWholeFile(folder + "/run.dlz", "copied", &why), qPrintable(why));
        platform::waitForSaveSweeps();
    }
    QVERIFY(!g_sweepWhileMaking); // the sweep ran in the moment
    QCOMPARE(root.readFile("/media/sda1/logs/run.dlz"), QByteArray("copied"));
}

QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"
