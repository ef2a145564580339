// Opening a record file or a picture named by a layout: only a regular file
// is ever opened; anything else in its place is refused before any open,
// since opening a FIFO or a device may itself do something.
#include "platform/rootfs.h"
#include "support/beside.h"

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

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
