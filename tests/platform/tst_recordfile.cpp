// Opening a record file or a picture named by a layout: only a regular file
// is ever opened; anything else in its place is refused before any open,
// since opening a FIFO or a device may itself do something.
#include "platform/rootfs.h"
#include "support/beside.h"
#include "support/folderswap.h"
#include "support/temproot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

class TestRecordFile : public QObject {
    Q_OBJECT
private slots:
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void aFolderSwappedWhileOpening_data();
    void aFolderSwappedWhileOpening();
};

void TestRecordFile::onlyRegularFilesAreOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a regular file") << "file" << true;
    QTest::newRow("a FIFO") << "fifo" << false;
    QTest::newRow("a link to a file") << "link" << false;
    QTest::newRow("a link to a FIFO") << "link to fifo" << false;
    QTest::newRow("a folder") << "folder" << false;
}

void TestRecordFile::onlyRegularFilesAreOpened()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    Beside beside;
    const QString path = dir.path() + "/background.png";
    // What an open would reach: the entry itself, or where the link leads.
    QString watched = path;
    if (kind == "file") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "link") {
        QVERIFY(QFile::link(beside.file(), path));
        watched = beside.file();
    } else if (kind == "link to fifo") {
        watched = dir.path() + "/pipe";
        QCOMPARE(::mkfifo(QFile::encodeName(watched).constData(), 0600), 0);
        QVERIFY(QFile::link(watched, path));
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(notify >= 0);
    QVERIFY(::inotify_add_watch(notify, QFile::encodeName(watched).constData(), IN_OPEN) >= 0);

    const int fd = platform::openRecordFile(path.toStdString(), O_RDONLY, "background", false);
    QCOMPARE(fd >= 0, opens);
    if (fd >= 0)
        ::close(fd);
    // An open, had there been one, is queued by the time open() returned.
    char events[4096];
    const bool opened = ::read(notify, events, sizeof events) > 0;
    ::close(notify);
    QCOMPARE(opened, opens);
    QVERIFY(beside.unchanged());
}

void TestRecordFile::aFolderSwappedWhileOpening_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("outsideName"); // of the file outside
    QTest::newRow("read") << int(O_RDONLY) << "run.dlz";
    QTest::newRow("write over") << int(O_WRONLY | O_CREAT | O_TRUNC) << "run.dlz";
    // A file of the name outside would refuse the make anyway.
    QTest::newRow("make new") << int(O_WRONLY | O_CREAT | O_EXCL) << "other.dlz";
}

// A storage folder exchanged, again and again, with a link to a folder
// outside: every open reaches the file in the folder or is refused, and
// nothing outside is opened or made.
void TestRecordFile::aFolderSwappedWhileOpening()
{
    QFETCH(int, flags);
    QFETCH(QString, outsideName);
    TempRoot root;
    QTemporaryDir outside;
    {
        QFile far(outside.filePath(outsideName));
        QVERIFY(far.open(QIODevice::WriteOnly) && far.write("outside") > 0);
    }
    QVERIFY(root.writeFile("/internal/logs/run.dlz", "inside"));
    const QString folder = root.real("/internal/logs");
    // The test's own look at the folder goes through its descriptor, which
    // stays on the folder whatever its name leads to.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(dir >= 0);
    const bool makes = flags & O_EXCL;
    FolderSwap swap(folder, outside.path());
    int opened = 0;
    int wrong = 0; // opens that reached another file than the folder's
    for (int i = 0; i < 500; ++i) {
        if (makes)
            ::unlinkat(dir, "run.dlz", 0);
        swap.operation([&] {
            const int fd = platform::openRecordFile(
                QFile::encodeName(folder + "/run.dlz").toStdString(), flags, "test", true);
            if (fd < 0)
                return;
            ++opened;
            struct stat got {
            }, own{};
            wrong += ::fstat(fd, &got) == 0 && ::fstatat(dir, "run.dlz", &own, 0) == 0 &&
                             got.st_ino == own.st_ino
                         ? 0
                         : 1;
            ::close(fd);
        });
    }
    ::close(dir);
    QVERIFY(swap.swaps() > 0);
    QVERIFY2(swap.clean(), swap.summary("opens"));
    QCOMPARE(wrong, 0);
    QVERIFY(opened > 0);
}

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
