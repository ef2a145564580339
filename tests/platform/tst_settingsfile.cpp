// The settings file is never written or read where something put in its place
// leads: a link (to a file, to where a file would be made) or a FIFO found
// there when a write comes is replaced, never followed or opened, and the
// file written in its own place, whichever way the write comes about, also
// while the link is put back over and over; nothing beside the file (a lock)
// is opened; a file is read once, within a bound.
#include "platform/rootfs.h"
#include "platform/settingsfile.h"
#include "support/beside.h"
#include "support/temproot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void writeReplacesWhatIsInItsPlace_data();
    void writeReplacesWhatIsInItsPlace();
    void readingTakesOnlyAPlainFile_data();
    void readingTakesOnlyAPlainFile();
    void aLinkPutBackDuringWritesIsNeverFollowed_data();
    void aLinkPutBackDuringWritesIsNeverFollowed();
    void aFifoBesideTheFileIsNeverOpened_data();
    void aFifoBesideTheFileIsNeverOpened();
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
    for (int i = 0; i < 200; ++i) {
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
        file->setValue("Layout/written", 200);
    }
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Layout/written").toInt(), 200);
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

QTEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
