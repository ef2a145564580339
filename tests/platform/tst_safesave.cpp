// The program's own saves: written whole under a marked temporary and renamed
// into place; a link at the destination is refused and never written
// through; only the program's own temporaries are ever taken for leftovers.
#include "platform/safesave.h"
#include "support/beside.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

class TestSafeSave : public QObject {
    Q_OBJECT
private slots:
    void destinations_data();
    void destinations();
    void cutSaveLeavesTheOldFile();
    void ownTemporaries_data();
    void ownTemporaries();
};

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
    QTemporaryDir dir;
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

void TestSafeSave::cutSaveLeavesTheOldFile()
{
    QTemporaryDir dir;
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
}

void TestSafeSave::ownTemporaries()
{
    QFETCH(QString, name);
    QFETCH(bool, own);
    QCOMPARE(platform::isOwnTemporary(name), own);
}

QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"
