// File operations by descriptor: names are walked as the bytes the medium
// holds, a link is never followed below the folder a walk starts from, and
// an entry changed between the look and the use is refused.
#include "platform/fileops.h"
#include "support/beside.h"
#include "support/temproot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFileOps : public QObject {
    Q_OBJECT
private slots:
    void removesATreeByItsBytes();
    void removeKeepsAnEntrySwappedMeanwhile_data();
    void removeKeepsAnEntrySwappedMeanwhile();
    void opensOneNameAtATime_data();
    void opensOneNameAtATime();
    void copiesAFolderByItsBytes();
    void dotNamesAreNoEntries_data();
    void dotNamesAreNoEntries();
    void changesByPathNeverFollowASwappedFolder_data();
    void changesByPathNeverFollowASwappedFolder();
};

namespace {
// Entries made by their bytes: a name from a stick formatted elsewhere need
// not decode in any encoding.
void makeFolder(const QByteArray &path)
{
    QCOMPARE(::mkdir(path.constData(), 0755), 0);
}
void makeFile(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}
bool exists(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}
} // namespace

// A staging tree with names of bytes 0x80-0xFF, links out of the root, a
// FIFO and a folder below: listed as the bytes they are, and removed whole
// without touching what the links lead to.
void TestFileOps::removesATreeByItsBytes()
{
    TempRoot root;
    Beside beside;
    const QByteArray top = QFile::encodeName(root.real("/internal"));
    const QByteArray stage = top + "/.veltra-restore.Ab12Cd";
    const QByteArray latin1 = "N\xfcrburgring.txt";
    makeFolder(stage);
    makeFile(stage + '/' + latin1, "lap");
    makeFolder(stage + "/sub\xe9");
    makeFile(stage + "/sub\xe9/\xff\xfe.dl", "log");
    QCOMPARE(::symlink(QFile::encodeName(beside.folder()).constData(),
                       (stage + "/sub\xe9/out").constData()),
             0);
    QCOMPARE(
        ::symlink(QFile::encodeName(beside.file()).constData(), (stage + "/secret").constData()),
        0);
    QCOMPARE(::mkfifo((stage + "/pipe").constData(), 0600), 0);

    platform::FileDescriptor dir(::open(top.constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(dir.isValid());
    platform::FileDescriptor staged(platform::openFolderAt(dir.get(), ".veltra-restore.Ab12Cd"));
    QVERIFY(staged.isValid());
    int err = -1;
    QList<QByteArray> names = platform::folderEntries(staged.get(), &err);
    QCOMPARE(err, 0);
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QList<QByteArray>{latin1, "pipe", "secret", "sub\xe9"}));

    QCOMPARE(platform::removeTreeAt(dir.get(), ".veltra-restore.Ab12Cd"), 0);
    QVERIFY(!exists(stage));
    QCOMPARE(QDir(root.real("/internal"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{"images", "logs"}));
    QVERIFY(beside.unchanged());
    QCOMPARE(platform::removeTreeAt(dir.get(), ".veltra-restore.Ab12Cd"), ENOENT);
}

void TestFileOps::removeKeepsAnEntrySwappedMeanwhile_data()
{
    QTest::addColumn<QString>("swappedFor");
    QTest::newRow("another folder") << "folder";
    QTest::newRow("a link to a folder outside") << "link";
}

// The folder examined is gone and something else stands at its name when
// the removal comes: that is left as it is.
void TestFileOps::removeKeepsAnEntrySwappedMeanwhile()
{
    QFETCH(QString, swappedFor);
    TempRoot root;
    Beside beside;
    QVERIFY(root.writeFile("/USB1/.veltra-backup.Ab12Cd/a", "mine"));
    QVERIFY(root.writeFile("/USB1/photos/b.jpg", "the user's"));
    platform::FileDescriptor dir(
        ::open(QFile::encodeName(root.real("/USB1")).constData(), O_RDONLY | O_DIRECTORY));
    struct stat examined {};
    QCOMPARE(::fstatat(dir.get(), ".veltra-backup.Ab12Cd", &examined, AT_SYMLINK_NOFOLLOW), 0);

    const QByteArray name = QFile::encodeName(root.real("/USB1/.veltra-backup.Ab12Cd"));
    QCOMPARE(::rename(name.constData(), QFile::encodeName(root.real("/aside")).constData()), 0);
    if (swappedFor == "folder")
        QCOMPARE(
            ::rename(QFile::encodeName(root.real("/USB1/photos")).constData(), name.constData()),
            0);
    else
        QCOMPARE(::symlink(QFile::encodeName(beside.folder()).constData(), name.constData()), 0);

    QCOMPARE(platform::removeTreeAt(dir.get(), ".veltra-backup.Ab12Cd", &examined), EAGAIN);
    if (swappedFor == "folder")
        QCOMPARE(root.readFile("/USB1/.veltra-backup.Ab12Cd/b.jpg"), QByteArray("the user's"));
    else
        QVERIFY(QFileInfo(root.real("/USB1/.veltra-backup.Ab12Cd")).isSymLink());
    QCOMPARE(root.readFile("/aside/a"), QByteArray("mine"));
    QVERIFY(beside.unchanged());
}

void TestFileOps::opensOneNameAtATime_data()
{
    QTest::addColumn<QString>("path"); // below /USB1
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("error"); // 0: opened
    QTest::newRow("a file two folders down") << "a/b/f.dl" << false << 0;
    QTest::newRow("a folder") << "a/b" << true << 0;
    QTest::newRow("the top itself") << "" << true << 0;
    QTest::newRow("doubled separators") << "a//b/" << true << 0;
    QTest::newRow("a FIFO, not waited for") << "a/pipe" << false << 0;
    QTest::newRow("a FIFO as a folder") << "a/pipe" << true << ENOTDIR;
    QTest::newRow("a file as a folder") << "a/b/f.dl" << true << ENOTDIR;
    QTest::newRow("through a link out") << "out/inner.txt" << false << ELOOP;
    QTest::newRow("a link at the end") << "a/secret" << false << ELOOP;
    QTest::newRow("through a link within") << "again/b/f.dl" << false << ELOOP;
    QTest::newRow("up and down again") << "a/../a/b/f.dl" << false << EINVAL;
    QTest::newRow("a dot") << "a/./b" << true << EINVAL;
    QTest::newRow("missing") << "a/none" << false << ENOENT;
}

void TestFileOps::opensOneNameAtATime()
{
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(int, error);
    TempRoot root;
    Beside beside;
    QVERIFY(root.writeFile("/media/sda1/a/b/f.dl", "log"));
    QVERIFY(QFile::link("media/sda1", root.real("/USB1")));
    QCOMPARE(::mkfifo(QFile::encodeName(root.real("/USB1/a/pipe")).constData(), 0600), 0);
    QVERIFY(QFile::link(beside.folder(), root.real("/USB1/out")));
    QVERIFY(QFile::link(beside.file(), root.real("/USB1/a/secret")));
    QVERIFY(QFile::link("a", root.real("/USB1/again")));

    // The top is the system's link to the stick and is followed; nothing
    // below it is.
    struct stat st {};
    errno = 0;
    platform::FileDescriptor fd(
        platform::openWithin(root.real("/USB1"), root.real("/USB1/") + path, folder, &st));
    QCOMPARE(fd.isValid() ? 0 : errno, error);
    if (error == 0) {
        struct stat now {};
        QCOMPARE(::fstat(fd.get(), &now), 0);
        QCOMPARE(now.st_ino, st.st_ino);
        QVERIFY(QFileInfo(platform::descriptorPath(fd.get()))
                    .absoluteFilePath()
                    .startsWith(QFileInfo(root.real("/media/sda1")).canonicalFilePath()));
    }
    // Nothing outside the top is opened, whatever the path says.
    QCOMPARE(platform::openWithin(root.real("/USB1"), root.real("/USB10/a"), true), -1);
    QCOMPARE(errno, EXDEV);
    QVERIFY(beside.unchanged());
}

// A folder from a stick formatted elsewhere, names in bytes no encoding
// takes back as they were, is copied whole under the same bytes.
void TestFileOps::copiesAFolderByItsBytes()
{
    TempRoot root;
    Beside beside;
    QVERIFY(QDir().mkpath(root.real("/media/sda1")));
    const QByteArray stick = QFile::encodeName(root.real("/media/sda1"));
    const QByteArray source = stick + "/Logs\xe9";
    makeFolder(source);
    makeFile(source + "/N\xfcrburgring.dl", "lap");
    makeFolder(source + "/sub\xff");
    makeFile(source + "/sub\xff/\xfe\x80.csv", "csv");
    makeFile(source + "/plain.txt", "plain");

    const QByteArray internal = QFile::encodeName(root.real("/internal"));
    platform::FileDescriptor in(::open(source.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    platform::FileDescriptor out(::open(internal.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(in.isValid() && out.isValid());
    QCOMPARE(platform::copyFolderInto(in.get(), out.get(), "Logs\xe9", "/media/sda1/Logs"), 0);

    const auto contents = [](const QByteArray &path) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QByteArray data;
        if (fd >= 0) {
            char buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            data = QByteArray(buf, int(qMax<ssize_t>(n, 0)));
            ::close(fd);
        }
        return data;
    };
    const QByteArray copy = internal + "/Logs\xe9";
    QCOMPARE(contents(copy + "/N\xfcrburgring.dl"), QByteArray("lap"));
    QCOMPARE(contents(copy + "/sub\xff/\xfe\x80.csv"), QByteArray("csv"));
    QCOMPARE(contents(copy + "/plain.txt"), QByteArray("plain"));
    QCOMPARE(contents(source + "/N\xfcrburgring.dl"), QByteArray("lap"));
    QVERIFY(beside.unchanged());

    // Names no encoding takes back are beyond the temporary root's own
    // clean-up: they go the way they came, by their bytes.
    platform::FileDescriptor top(::open(stick.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QCOMPARE(platform::removeTreeAt(out.get(), "Logs\xe9"), 0);
    QCOMPARE(platform::removeTreeAt(top.get(), "Logs\xe9"), 0);
}

// "." and ".." name the folder itself and the one above it, never an entry
// of it: neither is opened, and a removal of either takes nothing.
void TestFileOps::dotNamesAreNoEntries_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("the folder itself") << QByteArray(".");
    QTest::newRow("the folder above") << QByteArray("..");
}

void TestFileOps::dotNamesAreNoEntries()
{
    QFETCH(QByteArray, name);
    TempRoot root;
    QVERIFY(root.writeFile("/internal/logs/run.kvl", "recording"));
    platform::FileDescriptor logs(
        ::open(QFile::encodeName(root.real("/internal/logs")).constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(logs.isValid());
    errno = 0;
    QCOMPARE(platform::openFolderAt(logs.get(), name), -1);
    QCOMPARE(errno, EINVAL);
    QCOMPARE(platform::openEntryAt(logs.get(), name, false), -1);
    QVERIFY(platform::removeTreeAt(logs.get(), name) != 0);
    QCOMPARE(root.readFile("/internal/logs/run.kvl"), QByteArray("recording"));
}

void TestFileOps::changesByPathNeverFollowASwappedFolder_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("swapped"); // the folder is a link to one outside
    for (const char *change : {"rename", "remove", "make folders"}) {
        QTest::addRow("%s", change) << change << false;
        QTest::addRow("%s, folder swapped for a link", change) << change << true;
    }
}

// Renaming, removing and making by a path in storage reach the folder one
// name at a time: a folder swapped for a link is refused, and what the link
// leads to stays as it was.
void TestFileOps::changesByPathNeverFollowASwappedFolder()
{
    QFETCH(QString, change);
    QFETCH(bool, swapped);
    TempRoot root;
    Beside beside;
    const QString folder = root.real("/internal/logs/sub");
    if (swapped) {
        QVERIFY(QFile::link(beside.folder(), folder));
    } else {
        QVERIFY(QDir().mkpath(folder));
        makeFile(QFile::encodeName(folder + "/inner.txt"), "inside");
    }
    int err = -1;
    QString after; // what is there when the change was made
    if (change == "rename") {
        err = platform::renameInFolder(folder + "/inner.txt", "inner.txt.bad");
        after = folder + "/inner.txt.bad";
    } else if (change == "remove") {
        err = platform::removeFileAt(folder + "/inner.txt");
    } else {
        err = platform::makeFoldersInStorage(folder + "/a/b");
        after = folder + "/a/b";
    }
    QCOMPARE(err, swapped ? ELOOP : 0);
    QVERIFY(beside.unchanged());
    if (swapped)
        return;
    QVERIFY(!exists(QFile::encodeName(folder + "/inner.txt")) || change == "make folders");
    if (!after.isEmpty())
        QVERIFY(exists(QFile::encodeName(after)));
}

QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_fileops.moc"
