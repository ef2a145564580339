// Whether a real path lies within a folder: the one rule the file chooser,
// the file utilities, the configuration files dialog and restore judge
// their roots by.
#include "platform/pathwithin.h"
#include "support/beside.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Builds one small tree of folders, files and links on the real file system, then asks
// platform::realPathWithin about pairs of path and folder taken from a table. Qt Test calls
// initTestCase once before the rest, and a failed check there skips the judging altogether. judged
// then runs once per row of judged_data, and the rows share the tree, so a row must leave it as it
// found it. Paths in the table begin at the temporary directory, not at the machine's root.
class TestPathWithin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void judged_data();
    void judged();

private:
    QTemporaryDir m_dir;
    Beside m_beside;
};

void TestPathWithin::initTestCase()
{
    // media/sda1 is the folder; media/sda1x a sibling whose name starts the
    // same; inside it, links out, a link back in and a dangling one.
    const QString base = m_dir.path();
    QVERIFY(QDir().mkpath(base + "/media/sda1/sub"));
    QVERIFY(QDir().mkpath(base + "/media/sda1x"));
    QFile f(base + "/media/sda1/file");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(QFile::link(m_beside.folder(), base + "/media/sda1/out"));
    // The target's path begins with the folder's whole path as text, so a bare prefix comparison
    // would take it as inside even after resolving the link.
    QVERIFY(QFile::link(base + "/media/sda1x", base + "/media/sda1/sibling"));
    QVERIFY(QFile::link(base + "/media/sda1/sub", base + "/media/sda1/in"));
    // A symbolic link can be made without its target: "gone" is never created, so this one leads
    // nowhere.
    QVERIFY(QFile::link(base + "/media/sda1/gone", base + "/media/sda1/dangling"));
    // The folder reached through a link, as /USB1 leads to /media/sda1.
    QVERIFY(QFile::link(base + "/media/sda1", base + "/USB1"));
}

void TestPathWithin::judged_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    // Chooses how a missing path is judged: false counts it as outside, true goes by the nearest
    // folder.
    QTest::addColumn<bool>("nearest");
    QTest::addColumn<bool>("within");
    const QString f = "/media/sda1";
    QTest::newRow("inside") << "/media/sda1/file" << f << false << true;
    QTest::newRow("inside a folder") << "/media/sda1/sub" << f << false << true;
    QTest::newRow("the folder itself") << "/media/sda1" << f << false << true;
    QTest::newRow("the folder with a slash") << "/media/sda1/" << f << false << true;
    QTest::newRow("a sibling sharing the prefix") << "/media/sda1x" << f << false << false;
    QTest::newRow("a link to that sibling") << "/media/sda1/sibling" << f << false << false;
    QTest::newRow("dot-dot") << "/media/sda1/.." << f << false << false;
    QTest::newRow("dot-dot into the sibling") << "/media/sda1/../sda1x" << f << false << false;
    QTest::newRow("dot-dot staying in") << "/media/sda1/sub/../file" << f << false << true;
    QTest::newRow("a link out") << "/media/sda1/out" << f << false << false;
    QTest::newRow("below a link out") << "/media/sda1/out/inner.txt" << f << false << false;
    QTest::newRow("a link staying in") << "/media/sda1/in" << f << false << true;
    QTest::newRow("a dangling link") << "/media/sda1/dangling" << f << false << false;
    QTest::newRow("missing") << "/media/sda1/new" << f << false << false;
    QTest::newRow("missing, by its folder") << "/media/sda1/new" << f << true << true;
    // The nearest folder here is "out", which resolves to a place outside, so the missing name is
    // outside too.
    QTest::newRow("missing below a link out, by its folder")
        << "/media/sda1/out/new" << f << true << false;
    QTest::newRow("missing in the sibling, by its folder")
        << "/media/sda1x/new" << f << true << false;
    // Here the path goes through the link, in the next row the folder does; both sides need
    // resolving before they can match.
    QTest::newRow("through the folder's link") << "/USB1/file" << f << false << true;
    QTest::newRow("into the folder's link") << "/media/sda1/file"
                                            << "/USB1" << false << true;
    QTest::newRow("below the machine's root") << "/media/sda1/file"
                                              << "/" << false << true;
    QTest::newRow("a missing name below the machine's root, by its folder") << "/media/sda1/new"
                                                                            << "/" << true << true;
    // "/media/sdb1" is never made, and a folder that does not exist holds nothing, even when the
    // path itself exists.
    QTest::newRow("a folder that is missing") << "/media/sda1/file"
                                              << "/media/sdb1" << false << false;
}

void TestPathWithin::judged()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, nearest);
    QFETCH(bool, within);
    const auto missing =
        nearest ? platform::WhereMissing::NearestFolder : platform::WhereMissing::Outside;
    // "/" is the machine's root itself, as the root folder is on the board.
    const QString real = folder == "/" ? folder : m_dir.path() + folder;
    // The strings are joined without cleaning, so "..", and a trailing slash, reach the function
    // as written in the row.
    QCOMPARE(platform::realPathWithin(m_dir.path() + path, real, missing), within);
    QVERIFY(m_beside.unchanged());
}

QTEST_GUILESS_MAIN(TestPathWithin)
#include "tst_pathwithin.moc"
