// Removable media in host mode: the system runner answers the mount tests and
// unmounts from the root's mount table, and the media probe asks through it.
#include "menus/mediaprobe.h"
#include "platform/rootfs.h"
#include "platform/shell.h"
#include "support/beside.h"
#include "support/temproot.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestMediaMounts : public QObject {
    Q_OBJECT
private slots:
    void mountTests_data();
    void mountTests();
    void unmountRemovesTheLine();
    void probeAsksTheRunner();
    void leftoversSweptWhenTheStickIsPutIn();
};

namespace {
const QByteArray table = "/dev/root / ext4 rw 0 0\n"
                         "/dev/sdb1 /media/sdb1 vfat rw,relatime 0 0\n"
                         "/dev/mmcblk1p1 /media/my\\040card vfat rw 0 0\n";
}

void TestMediaMounts::mountTests_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("listed") << "mount | grep \"/media/sdb1\" >/dev/null" << 0;
    QTest::newRow("not listed") << "mount | grep \"/media/sda1\" >/dev/null" << 1;
    QTest::newRow("mountpoint listed") << "/bin/mountpoint -q \"/media/sdb1/\"" << 0;
    QTest::newRow("through a link") << "/bin/mountpoint -q \"/USB2/\"" << 0;
    QTest::newRow("link to nothing mounted") << "/bin/mountpoint -q \"/USB1/\"" << 1;
    QTest::newRow("escaped space") << "mount | grep \"/media/my card\" >/dev/null" << 0;
    QTest::newRow("a part of a mount point") << "mount | grep \"/media/sdb\" >/dev/null" << 1;
}

void TestMediaMounts::mountTests()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    TempRoot root;
    QVERIFY(root.writeFile("/proc/mounts", table));
    QDir().mkpath(root.real("/media/sdb1"));
    QDir().mkpath(root.real("/media/sda1"));
    QVERIFY(QFile::link("media/sdb1", root.real("/USB2")));
    QVERIFY(QFile::link("media/sda1", root.real("/USB1")));
    platform::SystemShell sys;
    const auto r = sys.run(command);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(!r.executed);
    QVERIFY(sys.recorded().isEmpty());
}

void TestMediaMounts::unmountRemovesTheLine()
{
    TempRoot root;
    platform::SystemShell sys;
    // Without a table nothing is mounted, and a recorded mount never makes
    // a test succeed.
    QCOMPARE(sys.run("mount | grep \"/media/sda1\" >/dev/null").exitCode, 1);
    sys.run("mount /dev/sda1 /media/sda1");
    QCOMPARE(sys.run("mount | grep \"/media/sda1\" >/dev/null").exitCode, 1);

    QVERIFY(root.writeFile("/proc/mounts", table));
    QCOMPARE(sys.run("/bin/umount /media/sdb1").exitCode, 0);
    QCOMPARE(
        root.readFile("/proc/mounts"),
        QByteArray("/dev/root / ext4 rw 0 0\n/dev/mmcblk1p1 /media/my\\040card vfat rw 0 0\n"));
    QCOMPARE(sys.run("mount | grep \"/media/sdb1\" >/dev/null").exitCode, 1);
    // Unmounting what is not mounted fails as umount does.
    QCOMPARE(sys.run("/bin/umount /media/sdb1").exitCode, 32);
    QCOMPARE(sys.recorded(), QStringList({"mount /dev/sda1 /media/sda1", "/bin/umount /media/sdb1",
                                          "/bin/umount /media/sdb1"}));
}

void TestMediaMounts::probeAsksTheRunner()
{
    TempRoot root;
    root.shell().script("mount | grep \"/media/sda1\"", 1);
    root.shell().script("/bin/umount /media/sdb1", 1);
    QVERIFY(!mediumMounted("/media/sda1"));
    QVERIFY(mediumMounted("/media/sdb1"));
    QVERIFY(isMountPoint("/USB1"));
    QCOMPARE(unmountMedium("/media/sdb1"), 1);
    // Nothing that is not a plain path reaches the shell.
    QVERIFY(!mediumMounted("/media/x\"; reboot; \""));
    QCOMPARE(unmountMedium("/media/a b"), -1);
    QCOMPARE(root.shell().commands(),
             QStringList({"mount | grep \"/media/sda1\" >/dev/null",
                          "mount | grep \"/media/sdb1\" >/dev/null",
                          "/bin/mountpoint -q \"/USB1/\"", "/bin/umount /media/sdb1"}));
}

// A backup or a copy cut short leaves its hidden temporary on the stick; the
// program's own at its top are gone once it sees the stick in (again), and
// nothing else is touched, through a link neither. The folders below are
// not read: the look must not wait for a stick full of someone's files.
void TestMediaMounts::leftoversSweptWhenTheStickIsPutIn()
{
    TempRoot root;
    Beside beside;
    const QStringList leftovers{"/media/sda1/.veltra-backup.Ab12Cd", "/media/sda1/.backup.Zx98Yw",
                                "/media/sda1/.cp0.part"};
    const QStringList kept{"/media/sda1/Race.backup", "/media/sda1/x.part", "/media/sda1/.cp.part",
                           "/media/sda1/logs/run.dlz", "/media/sda1/photos/deep/.cp17.part"};
    for (const QString &f : leftovers + kept)
        QVERIFY(root.writeFile(f, "x"));
    QVERIFY(QFile::link(beside.folder(), root.real("/media/sda1/out")));
    QVERIFY(QFile::link(beside.file(), root.real("/media/sda1/.cp1.part")));
    platform::SystemShell sys;
    platform::setShellRunner(&sys);

    QVERIFY(!mediumMounted("/media/sda1")); // not in yet: nothing swept
    for (const QString &f : leftovers)
        QVERIFY2(QFileInfo::exists(root.real(f)), qPrintable(f));
    QVERIFY(root.writeFile("/proc/mounts", "/dev/sda1 /media/sda1 vfat rw 0 0\n"));
    QVERIFY(mediumMounted("/media/sda1"));
    for (const QString &f : leftovers)
        QVERIFY2(!QFileInfo::exists(root.real(f)), qPrintable(f));
    for (const QString &f : kept)
        QCOMPARE(root.readFile(f), QByteArray("x"));
    QVERIFY(QFileInfo(root.real("/media/sda1/.cp1.part")).isSymLink());

    // Seen again through its other name while a copy onto it runs: its
    // temporary stays.
    QVERIFY(QFile::link("media/sda1", root.real("/USB1")));
    QVERIFY(root.writeFile("/media/sda1/.cp2.part", "x"));
    QVERIFY(isMountPoint("/USB1"));
    QVERIFY(QFileInfo::exists(root.real("/media/sda1/.cp2.part")));

    // Taken out and put in again: the leftover is gone.
    QVERIFY(root.writeFile("/proc/mounts", ""));
    QVERIFY(!isMountPoint("/USB1"));
    QVERIFY(root.writeFile("/proc/mounts", "/dev/sda1 /media/sda1 vfat rw 0 0\n"));
    QVERIFY(mediumMounted("/media/sda1"));
    QVERIFY(!QFileInfo::exists(root.real("/media/sda1/.cp2.part")));
    platform::setShellRunner(&root.shell());
    QVERIFY(beside.unchanged());
}

QTEST_GUILESS_MAIN(TestMediaMounts)
#include "tst_mediamounts.moc"
