// The settings file is never written or read where something put in its place
// leads: a link (to a file, to where a file would be made) or a FIFO found
// there when a write comes is replaced, never followed or opened, and the
// file written in its own place, whichever way the write comes about, also
// while the link is put back over and over; nothing beside the file (a lock)
// is opened; a file is read once, within a bound.
#include "platform/rootfs.h"
#include "platform/settingsfile.h"
#include "support/beside.h"
#include "support/filesizelimit.h"
#include "support/rowshare.h"
#include "support/temproot.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void init() { VELTRA_TAKE_ROW_SHARE(); }
    void writeReplacesWhatIsInItsPlace_data();
    void writeReplacesWhatIsInItsPlace();
    void readingTakesOnlyAPlainFile_data();
    void readingTakesOnlyAPlainFile();
    void aLinkPutBackDuringWritesIsNeverFollowed_data();
    void aLinkPutBackDuringWritesIsNeverFollowed();
    void aFifoBesideTheFileIsNeverOpened_data();
    void aFifoBesideTheFileIsNeverOpened();
    void aSaveNeverWritesLessThanTheFileHolds_data();
    void aSaveNeverWritesLessThanTheFileHolds();
    void anotherWritersChangeIsTakenWhole_data();
    void anotherWritersChangeIsTakenWhole();
    void privateFoldersOfStoppedRunsAreRemoved();
    void withoutAPrivateFolderNothingIsSaved();
};

namespace {
// Puts `kind` at the real path; false when it could not.
bool plant(const QString &kind, const QString &path, const Beside &beside)
{
    QFile::remove(path);
    if (kind == "link")
        return QFile::link(beside.file(), path);
    if (kind == "dangling link")
        return QFile::link(beside.folder() + "/made.conf", path);
    if (kind == "fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    return false;
}
} // namespace

void TestSettingsFile::writeReplacesWhatIsInItsPlace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how"); // how the write comes about
    for (const char *kind : {"link", "dangling link", "fifo"}) {
        for (const char *how : {"sync", "destruction", "update request"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kind, how))) << kind << how;
    }
}

void TestSettingsFile::writeReplacesWhatIsInItsPlace()
{
    QFETCH(QString, kind);
    QFETCH(QString, how);
    TempRoot root;
    Beside beside;
    const QString path = platform::settingsFilePath();
    {
        platform::SettingsFile first;
        first.setValue("Defaults/Screen", "2");
    }
    QVERIFY(QFileInfo(path).isFile());

    auto settings = std::make_unique<platform::SettingsFile>();
    // Put in the file's place while the program runs.
    QVERIFY(plant(kind, path, beside));
    settings->setValue("Defaults/brightness", 7);
    if (how == "sync")
        settings->sync();
    else if (how == "destruction")
        settings.reset();
    else
        QCoreApplication::processEvents(); // QSettings writes by itself
    settings.reset();

    const QFileInfo info(path);
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isFile());
    QSettings written(path, QSettings::IniFormat);
    QCOMPARE(written.value("Defaults/brightness").toInt(), 7);
    QVERIFY(beside.unchanged());
}

void TestSettingsFile::readingTakesOnlyAPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a plain file") << "file" << true;
    QTest::newRow("a link to a file outside") << "link" << false;
    QTest::newRow("a fifo") << "fifo" << false;
    QTest::newRow("nothing") << "none" << false;
    QTest::newRow("larger than a layout can be") << "large" << false;
}

void TestSettingsFile::readingTakesOnlyAPlainFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    TempRoot root;
    Beside beside;
    const QString path = root.real("/media/sda1/layout.ini");
    QVERIFY(root.writeFile("/media/sda1/layout.ini", "[Layout]\nv=6\n"));
    if (kind == "none")
        QFile::remove(path);
    else if (kind == "large")
        QVERIFY(root.writeFile(
            "/media/sda1/layout.ini",
            "[Layout]\nv=6\n[Pad]\nx=" + QByteArray(int(platform::kLayoutFileLimit), 'x') + "\n"));
    else if (kind != "file")
        QVERIFY(plant(kind, path, beside));
    platform::SettingsRead why = platform::SettingsRead::Read;
    const std::unique_ptr<QSettings> file = platform::openSettingsForReading(path, &why);
    QCOMPARE(file != nullptr, taken);
    if (kind == "large")
        QCOMPARE(why, platform::SettingsRead::TooLarge);
    if (taken)
        QCOMPARE(file->value("Layout/v").toInt(), 6);
    // A medium's file is only read: whatever is there stays.
    QCOMPARE(QFileInfo(path).isSymLink(), kind == "link");
    QVERIFY(beside.unchanged());
}

void TestSettingsFile::aLinkPutBackDuringWritesIsNeverFollowed_data()
{
    QTest::addColumn<QString>("logical"); // empty: the settings file of record
    QTest::newRow("the settings file") << QString();
    QTest::newRow("an export on a stick") << "/media/sda1/layout.ini";
}

void TestSettingsFile::aLinkPutBackDuringWritesIsNeverFollowed()
{
    QFETCH(QString, logical);
    TempRoot root;
    Beside beside;
    QVERIFY(QDir().mkpath(root.real("/media/sda1")));
    const QString path = logical.isEmpty() ? platform::settingsFilePath() : root.real(logical);
    const QByteArray name = QFile::encodeName(path);
    const QByteArray link = name + ".planted";
    std::atomic<bool> done{false};
    // Puts a link to the file outside in the file's place, over and over.
    std::thread planter([&] {
        while (!done) {
            ::unlink(link.constData());
            if (::symlink(QFile::encodeName(beside.file()).constData(), link.constData()) == 0)
                ::rename(link.constData(), name.constData());
        }
    });
    // A write that looks at the name and then opens it follows the link put
    // back in between in about one write of six: 80 writes catch it all but
    // surely, and one that opens the name at once is caught by the first.
    for (int i = 0; i < 80; ++i) {
        auto file = logical.isEmpty() ? std::make_unique<platform::SettingsFile>()
                                      : std::make_unique<platform::SettingsFile>(path);
        file->setValue("Layout/written", i);
        file->sync();
    }
    done = true;
    planter.join();
    QVERIFY(beside.unchanged());

    // Once nothing is put back, the write lands in the file's own place.
    {
        auto file = logical.isEmpty() ? std::make_unique<platform::SettingsFile>()
                                      : std::make_unique<platform::SettingsFile>(path);
        file->setValue("Layout/written", 80);
    }
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Layout/written").toInt(), 80);
    QVERIFY(beside.unchanged());
}

void TestSettingsFile::aFifoBesideTheFileIsNeverOpened_data()
{
    QTest::addColumn<QString>("logical"); // empty: the settings file of record
    QTest::newRow("the settings file") << QString();
    QTest::newRow("an export onto a file there") << "/media/sda1/layout.ini";
}

// A FIFO named as the lock of a settings file would hold every write that
// opens it until something writes to it.
void TestSettingsFile::aFifoBesideTheFileIsNeverOpened()
{
    QFETCH(QString, logical);
    TempRoot root;
    QVERIFY(root.writeFile(logical.isEmpty() ? platform::logicalPath(platform::settingsFilePath())
                                             : logical,
                           "[Layout]\nv=5\n"));
    const QString path = logical.isEmpty() ? platform::settingsFilePath() : root.real(logical);
    const QByteArray lock = QFile::encodeName(path + ".lock");
    QCOMPARE(::mkfifo(lock.constData(), 0600), 0);
    std::atomic<bool> done{false}, opened{false};
    // A writer's open succeeds only while a reader holds the FIFO, or waits
    // in its open; that reader is let go (the FIFO taken away) and counted.
    std::thread watch([&] {
        while (!done) {
            const int fd = ::open(lock.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened = true;
                ::unlink(lock.constData());
                ::close(fd);
            }
            std::this_thread::yield();
        }
    });
    {
        auto file = logical.isEmpty() ? std::make_unique<platform::SettingsFile>()
                                      : std::make_unique<platform::SettingsFile>(path);
        file->setValue("Layout/v", 6);
        file->sync();
    }
    done = true;
    watch.join();
    QVERIFY2(!opened, "the FIFO beside the file was opened");
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Layout/v").toInt(), 6);
    struct stat st {};
    QVERIFY(::lstat(lock.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// A settings file of record as the display keeps it: defaults and two
// screens' layouts, some 2.8 kB.
QByteArray settingsOfRecord()
{
    QByteArray text = "[Defaults]\nScreen=1\nbrightness=5\nnumScreens=4\n";
    for (int screen = 0; screen < 2; ++screen) {
        text += "\n[Layout" + QByteArray::number(screen) + "]\nv=6\nBackground=\n";
        for (int g = 1; g <= 24; ++g)
            text += "analogMeters\\" + QByteArray::number(g) + "\\pos=\"" +
                    QByteArray::number(g * 40) + ", 120\"\nanalogMeters\\" + QByteArray::number(g) +
                    "\\channel=" + QByteArray::number(g + 10) + "\n";
        text += "analogMeters\\size=24\n";
    }
    return text;
}
} // namespace

void TestSettingsFile::aSaveNeverWritesLessThanTheFileHolds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a file over the read bound") << "too large";
    QTest::newRow("a private copy cut short") << "cut copy";
}

// The user's change to a file that was not taken whole is refused and told
// (AccessError), the file left byte for byte; once the file can be taken
// whole, the change is saved beside everything the file held.
void TestSettingsFile::aSaveNeverWritesLessThanTheFileHolds()
{
    QFETCH(QString, how);
    TempRoot root;
    Beside beside;
    const QString path = platform::settingsFilePath();
    const QByteArray before =
        how == "too large" ? root.settingsPastTheReadBound() : settingsOfRecord();
    QVERIFY(!before.isEmpty());
    QVERIFY(how == "too large" || root.writeFile(platform::logicalPath(path), before));
    // No room in the temporary folder beyond 2,000 bytes.
    std::unique_ptr<FileSizeLimit> full;
    if (how == "cut copy")
        full = std::make_unique<FileSizeLimit>(2000);
    auto settings = std::make_unique<platform::SettingsFile>();
    settings->setValue("Defaults/brightness", 7);
    settings->sync();
    full.reset();
    QCOMPARE(settings->status(), QSettings::AccessError);
    QVERIFY(fileBytes(path) == before);
    settings.reset();
    if (how == "too large") {
        QVERIFY(fileBytes(path) == before); // never taken whole
    } else {
        // With room again, the change goes in beside all the file held.
        QSettings after(path, QSettings::IniFormat);
        QCOMPARE(after.value("Defaults/brightness").toInt(), 7);
        QCOMPARE(after.value("Defaults/numScreens").toInt(), 4);
        QCOMPARE(after.value("Layout0/analogMeters/size").toInt(), 24);
        QCOMPARE(after.value("Layout1/analogMeters/24/channel").toInt(), 34);
    }
    QVERIFY(beside.unchanged());
}

void TestSettingsFile::anotherWritersChangeIsTakenWhole_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("sameObject"); // else a new object reads it
    // Every private copy written gets one time stamp, as on a file system
    // whose clock moves in coarse steps: the copies of two changes of one
    // size then look alike to QSettings but for the stamp given them.
    QTest::addColumn<bool>("standingClock");
    const QByteArray longer = "[Defaults]\nScreen=1\nTail=" + QByteArray(40, 't') + "\n";
    const QByteArray shorter = "[Defaults]\nScreen=2\n";
    const QByteArray sameSize = "[Defaults]\nScreen=3\n";
    for (bool same : {true, false}) {
        const char *who = same ? "the object open, on sync" : "a new object";
        QTest::newRow(qPrintable(QStringLiteral("longer and shorter, %1").arg(who)))
            << longer << shorter << same << false;
        QTest::newRow(qPrintable(QStringLiteral("of one size, %1").arg(who)))
            << shorter << sameSize << same << false;
        QTest::newRow(qPrintable(QStringLiteral("of one size, clock standing, %1").arg(who)))
            << shorter << sameSize << same << true;
    }
}

namespace {
// Gives every private copy written one time stamp for the scope.
class StandingClock {
public:
    explicit StandingClock(bool on)
    {
        if (on)
            platform::detail::privateCopyWritten = [](int fd) {
                const timespec stamp{1700000000, 0};
                const timespec times[2] = {stamp, stamp};
                ::futimens(fd, times);
            };
    }
    ~StandingClock() { platform::detail::privateCopyWritten = nullptr; }
    StandingClock(const StandingClock &) = delete;
    StandingClock &operator=(const StandingClock &) = delete;
};
} // namespace

// A restore or another object writes the file while the program runs: what
// is read then is exactly what was written, however fast the changes come
// and whatever their sizes.
void TestSettingsFile::anotherWritersChangeIsTakenWhole()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, sameObject);
    QFETCH(bool, standingClock);
    TempRoot root;
    const StandingClock clock(standingClock);
    const QString logical = platform::logicalPath(platform::settingsFilePath());
    QVERIFY(root.writeFile(logical, "[Defaults]\nScreen=0\n"));
    auto open = std::make_unique<platform::SettingsFile>();
    QCOMPARE(open->value("Defaults/Screen").toInt(), 0);
    for (int round = 0; round < 40; ++round) {
        // Back to back, so that both changes come within one step of the
        // file system's clock.
        for (const QByteArray &text : {first, second}) {
            QVERIFY(root.writeFile(logical, text));
            if (sameObject)
                open->sync();
            else
                open = std::make_unique<platform::SettingsFile>();
        }
        // Told from the text: a QSettings of the file itself may miss a
        // change of one size within its clock's step.
        const QByteArray screen = second.mid(second.indexOf("Screen=") + 7, 1);
        QCOMPARE(open->value("Defaults/Screen").toString(), QString::fromLatin1(screen));
        QCOMPARE(open->contains("Defaults/Tail"), second.contains("Tail="));
        QCOMPARE(open->allKeys().size(), int(second.count('=')));
    }
    open.reset();
    QCOMPARE(root.readFile(logical), second); // nothing changed, nothing written
}

namespace {
const char kChildRole[] = "VELTRA_SETTINGS_CHILD";

// A run of the program: saves the settings file and waits to be stopped.
int runUntilStopped()
{
    {
        platform::SettingsFile settings;
        settings.setValue("Defaults/run", qint64(::getpid()));
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return 1;
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
}

QStringList privateFolders(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + "*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}
} // namespace

// The private folders lie in the temporary folder, one a run, open to the
// user alone. Runs ended by SIGTERM or SIGKILL run no destructor; the next
// start-up removes what they left (and what earlier versions left beside the
// temporary folder), never the folder of a run still going, its own
// included.
void TestSettingsFile::privateFoldersOfStoppedRunsAreRemoved()
{
    TempRoot root;
    Beside beside;
    QVERIFY(root.writeFile(platform::logicalPath(platform::settingsFilePath()), "[Defaults]\n"));
    const QString tmp = root.real("/tmp");
    const QString prefix = ".veltra-settings.";
    // Left by an earlier version, and a user's folder of a near name.
    QVERIFY(root.writeFile("/tmp.veltra-settings.Ab12Cd/copy.conf", "[Defaults]\n"));
    QVERIFY(QDir().mkpath(root.real("/tmp/.veltra-settings.mine")));
    const QStringList top =
        QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 4; ++i) {
        auto run = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELTRASTRAND_ROOT", root.path());
        env.insert(kChildRole, "1");
        run->setProcessEnvironment(env);
        run->start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(run->waitForStarted(30000));
        while (!run->canReadLine() && run->state() == QProcess::Running)
            run->waitForReadyRead(30000);
        QCOMPARE(run->readLine(), QByteArray("ready\n"));
        runs.push_back(std::move(run));
    }
    const int stops[] = {SIGTERM, SIGKILL, SIGTERM}; // the fourth runs on
    for (int i = 0; i < 3; ++i) {
        ::kill(pid_t(runs[size_t(i)]->processId()), stops[i]);
        QVERIFY(runs[size_t(i)]->waitForFinished(30000));
        QCOMPARE(runs[size_t(i)]->exitStatus(), QProcess::CrashExit);
    }
    platform::SettingsFile own; // this run's folder
    own.setValue("Defaults/own", 1);
    own.sync();
    QCOMPARE(own.status(), QSettings::NoError);

    // Nothing was made beside the temporary folder; in it, a folder a run.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             top);
    const QStringList made = privateFolders(tmp, prefix);
    QCOMPARE(made.size(), 6); // five runs and the user's
    for (const QString &name : made) {
        if (name.endsWith("mine"))
            continue;
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(tmp + '/' + name).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
    }

    QCOMPARE(platform::removeLeftoverPrivateFolders(), 4);
    QCOMPARE(privateFolders(tmp, prefix).size(), 3);
    QVERIFY(!QFileInfo::exists(root.real("/tmp.veltra-settings.Ab12Cd")));
    QVERIFY(QFileInfo(root.real("/tmp/.veltra-settings.mine")).isDir());
    // The folders in use still serve.
    own.setValue("Defaults/own", 2);
    own.sync();
    QCOMPARE(own.status(), QSettings::NoError);
    QCOMPARE(
        QSettings(platform::settingsFilePath(), QSettings::IniFormat).value("Defaults/own").toInt(),
        2);

    runs[3]->kill();
    QVERIFY(runs[3]->waitForFinished(30000));
    QCOMPARE(platform::removeLeftoverPrivateFolders(), 1);
    QCOMPARE(privateFolders(tmp, prefix).size(), 2);
    QVERIFY(beside.unchanged());
}

// The root's temporary folder cannot hold a private folder (a file is in
// its place): the settings are neither saved nor read, and no copy is made
// anywhere else instead.
void TestSettingsFile::withoutAPrivateFolderNothingIsSaved()
{
    TempRoot root;
    const QString logical = platform::logicalPath(platform::settingsFilePath());
    const QByteArray before = "[Defaults]\nScreen=0\n";
    QVERIFY(root.writeFile(logical, before));
    QVERIFY(QDir(root.real("/tmp")).removeRecursively());
    QVERIFY(root.writeFile("/tmp", "not a folder"));
    const QStringList here = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QString elsewhere =
        QDir::tempPath() + '/' +
        QCryptographicHash::hash(QFile::encodeName(platform::settingsFilePath()),
                                 QCryptographicHash::Sha1)
            .toHex() +
        ".conf";
    {
        platform::SettingsFile settings;
        settings.setValue("Defaults/Screen", 5);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
        QVERIFY(!settings.saveFailure().isEmpty());
    }
    platform::SettingsRead why = platform::SettingsRead::Read;
    QVERIFY(!platform::openSettingsForReading(platform::settingsFilePath(), &why));
    QCOMPARE(why, platform::SettingsRead::Unreadable);
    const bool madeElsewhere = QFile::exists(elsewhere);
    QFile::remove(elsewhere);
    QVERIFY(!madeElsewhere);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), here);
    QCOMPARE(root.readFile(logical), before);
    QCOMPARE(root.readFile("/tmp"), QByteArray("not a folder"));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kChildRole)) {
        QCoreApplication app(argc, argv);
        platform::reloadRoot();
        return runUntilStopped();
    }
    QApplication app(argc, argv);
    TestSettingsFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfile.moc"
