// The shell runner: host-mode policy, the test recorder, quoting, and that
// file commands really run inside the temporary root.
#include "platform/fileops.h"
#include "platform/rootfs.h"
#include "platform/shell.h"
#include "support/beside.h"
#include "support/temproot.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Exercises two ways of running commands. The free functions shellSystem and shellRun go to the
// recorder inside a live TempRoot, which answers from scripts and runs nothing. A SystemShell
// built on the spot really runs what the host-mode policy allows and records the rest. A TempRoot
// switches the platform into host mode for as long as it lives, so it has to be declared before
// any path is mapped or command issued. Qt Test calls each slot once, or once per row where a
// matching _data slot exists.
class TestShell : public QObject {
    Q_OBJECT
private slots:
    void recorderSeesCommandsAndRunsNothing();
    void recorderScriptsResults();
    void hostPolicy_data();
    void hostPolicy();
    void systemShellRecordsMachineCommands();
    void fileCommandRunsInsideRoot();
    void awkwardNamesRun_data();
    void awkwardNamesRun();
    void refusedFileCommandFails();
    void programStartsInItsFolder_data();
    void programStartsInItsFolder();
    void linesHandedOver();
    void quoting_data();
    void quoting();
    void rootPathsAndSettings();
};

void TestShell::recorderSeesCommandsAndRunsNothing()
{
    TempRoot root;
    // real() gives the path below the temporary root, so a touch that did run would not write to
    // the machine's own /tmp/ran.
    const QString marker = root.real("/tmp/ran");
    platform::shellSystem("/sbin/ip link set can0 down");
    platform::shellSystem("touch " + marker);
    QCOMPARE(root.shell().commands(),
             QStringList({"/sbin/ip link set can0 down", "touch " + marker}));
    QVERIFY(!QFile::exists(marker));
}

void TestShell::recorderScriptsResults()
{
    TempRoot root;
    // Both scripted keys are only the beginning of the commands issued below, so a script also
    // answers a longer line.
    root.shell().script("cat /proc/cpuinfo", 0, "0x1234000000000000\n");
    root.shell().script("/sbin/ip", 2);
    auto r = platform::shellRun("cat /proc/cpuinfo | awk -F: '/Serial/{print $2}+0'");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.output, QByteArray("0x1234000000000000\n"));
    // A scripted answer still reports executed as false, even with output and an exit code filled
    // in.
    QVERIFY(!r.executed);
    QCOMPARE(platform::shellSystem("/sbin/ip link set can1 up"), 2);
    // No script fits sync, and the recorder then answers 0.
    QCOMPARE(platform::shellSystem("sync"), 0);
}

void TestShell::hostPolicy_data()
{
    QTest::addColumn<QString>("command"); // @ stands for the root folder
    QTest::addColumn<bool>("runs");
    QTest::newRow("ip") << "/sbin/ip link set can0 down" << false;
    QTest::newRow("date") << "date -s 2020-01-01" << false;
    QTest::newRow("hwclock") << "/sbin/hwclock -w" << false;
    QTest::newRow("reboot") << "reboot" << false;
    QTest::newRow("mount") << "mount /dev/sda1 @/media/sda1" << false;
    QTest::newRow("init script") << "/bin/sh /etc/init.d/alsdaemon start" << false;
    QTest::newRow("killall") << "killall gst-launch" << false;
    // The target is inside the root, yet a write below /sys is refused; the read of /sys further
    // down is allowed.
    QTest::newRow("write to sys") << "/bin/echo 5 >@/sys/class/backlight/backlight.28/brightness"
                                  << false;
    QTest::newRow("path outside root") << "cp @/internal/a /etc/passwd" << false;
    // With the root at /tmp/r this is /tmp/r/internal/../../x, which resolves to /tmp/x although
    // its text begins with the root.
    QTest::newRow("climbing out") << "rm -rf @/internal/../../x" << false;
    QTest::newRow("root's parent") << "rm -rf @/.." << false;
    // Becomes /tmp/rx/a for a root of /tmp/r: a shared text prefix is not containment, the match
    // must end at a slash.
    QTest::newRow("beside the root") << "rm -rf @x/a" << false;
    QTest::newRow("expansion") << "rm -rf $HOME" << false;
    // One machine command is enough to refuse the whole line.
    QTest::newRow("chained machine command") << "sync; /sbin/reboot" << false;
    QTest::newRow("copy inside") << "cp @/internal/a @/media/sda1/b && sync" << true;
    QTest::newRow("read sys") << "cat @/sys/class/thermal/thermal_zone0/temp" << true;
    // The $2 and /Serial/ sit in single quotes, so they count neither as an expansion nor as a
    // path outside the root.
    QTest::newRow("awk program") << "cat @/proc/cpuinfo | awk -F: '/Serial/{print $2}+0'" << true;
    // /dev/null lies outside the root but is accepted as a redirection target.
    QTest::newRow("quoted path") << "rm -f '@/internal/my log.dl' 2>/dev/null" << true;
    QTest::newRow("archive") << "tar -czf @/media/sda1/b.tgz @/internal/logs 2>&1" << true;
    // The archive itself is inside; the path joined to the option by the equals sign is what
    // refuses the line.
    QTest::newRow("option's path outside")
        << "tar -czf @/internal/b.tgz --directory=/etc ." << false;
    QTest::newRow("home folder") << "cp @/internal/a ~/x" << false;
    // The shell reads one word here, the name x' ~ 'y, because the tilde stands between single
    // quotes and the two \' are literal quote marks.
    QTest::newRow("quoted tilde is a name") << "mkdir '@/internal/x'\\'' ~ '\\''y'" << true;
    // Double quotes do not stop $X from expanding, and the single-quoted piece after them must not
    // hide that.
    QTest::newRow("expansion in double quotes") << "rm -rf \"@/internal/$X\"'y'" << false;
    // The shell receives \$X, a literal dollar sign, so the path is fully known and stays inside.
    QTest::newRow("escaped dollar") << "rm -rf @/internal/\\$X" << true;
}

void TestShell::hostPolicy()
{
    QFETCH(QString, command);
    QFETCH(bool, runs);
    TempRoot root;
    // Rows are built before this body creates its root, so the real path can only be filled in
    // here.
    command.replace('@', root.path());
    // Only the policy is asked; nothing is run, which is why rows such as reboot can be listed.
    QCOMPARE(platform::hostModeAllows(command), runs);
}

void TestShell::systemShellRecordsMachineCommands()
{
    TempRoot root;
    platform::SystemShell sys;
    auto r = sys.run("/sbin/ip link set can0 down");
    QVERIFY(!r.executed);
    // The unrun command reports success, so a caller on the host carries on as it would on the
    // target.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(sys.recorded(), QStringList({"/sbin/ip link set can0 down"}));
}

void TestShell::fileCommandRunsInsideRoot()
{
    TempRoot root;
    QVERIFY(root.writeFile("/internal/logs/a.dl", "data"));
    platform::SystemShell sys;
    // The folder must exist before cp, and && makes the exit code cover all the steps. The
    // apostrophe in the target name would break the line without shellQuote.
    const QString cmd = "mkdir -p " + platform::sysPath("/media/sda1") + " && cp " +
                        platform::shellQuote(platform::sysPath("/internal/logs/a.dl")) + ' ' +
                        platform::shellQuote(platform::sysPath("/media/sda1/it's.dl")) + " && sync";
    auto r = sys.run(cmd);
    QVERIFY(r.executed);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(root.readFile("/media/sda1/it's.dl"), QByteArray("data"));
    // recorded() holds only commands that were not run.
    QVERIFY(sys.recorded().isEmpty());

    // runArgs takes each argument as it is, so the apostrophe needs no quoting here.
    auto args = sys.runArgs("cat", {platform::sysPath("/media/sda1/it's.dl")});
    QVERIFY(args.executed);
    QCOMPARE(args.output, QByteArray("data"));
}

void TestShell::awkwardNamesRun_data()
{
    QTest::addColumn<QString>("name");
    // Quoted, this ends in x'\'' ~ '\''y'. A reader that counts the escaped \' as a quote mark
    // would see the tilde as bare and refuse the line.
    QTest::newRow("quotes around a tilde") << "x' ~ 'y";
    QTest::newRow("double quotes") << "a \"b\" c";
    QTest::newRow("dollar") << "$HOME";
    QTest::newRow("backslash") << "back\\slash";
    QTest::newRow("separators") << "a;b|c&d";
    QTest::newRow("leading tilde") << "~x";
}

// Names a user may type reach the file system unchanged, whether the command
// is a quoted line or an argument list, and nothing is merely recorded.
void TestShell::awkwardNamesRun()
{
    QFETCH(QString, name);
    TempRoot root;
    Beside beside;
    platform::SystemShell sys;
    // The space before the name would make ~x start a new word if quoting failed, and the
    // differing prefixes keep the two folders apart.
    const QString line = root.real("/internal/line ") + name;
    const QString list = root.real("/internal/list ") + name;

    auto r = sys.run("mkdir " + platform::shellQuote(line) + " && sync");
    QVERIFY(r.executed);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QFileInfo(line).isDir());
    // The raw name goes in here; quoting it would put the quote marks into the folder's name.
    r = sys.runArgs("mkdir", {list});
    QVERIFY(r.executed);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QFileInfo(list).isDir());

    QCOMPARE(sys.run("rmdir " + platform::shellQuote(line)).exitCode, 0);
    QCOMPARE(sys.runArgs("rmdir", {list}).exitCode, 0);
    QVERIFY(!QFileInfo::exists(line));
    QVERIFY(!QFileInfo::exists(list));
    QCOMPARE(sys.recorded(), QStringList());
    QVERIFY(beside.unchanged());
}

// A file command that would reach outside the root is not run, and says so
// with a failure its caller can report; a machine command is still only
// recorded as done.
void TestShell::refusedFileCommandFails()
{
    TempRoot root;
    Beside beside;
    QVERIFY(root.writeFile("/internal/a", "new"));
    platform::SystemShell sys;
    auto r = sys.runArgs("cp", {root.real("/internal/a"), beside.file()});
    QVERIFY(!r.executed);
    QVERIFY(r.exitCode != 0);
    r = sys.run("cp " + platform::shellQuote(root.real("/internal/a")) + ' ' +
                platform::shellQuote(beside.file()));
    QVERIFY(!r.executed);
    QVERIFY(r.exitCode != 0);
    // The argument begins with the root's path but climbs above it, so it is refused like the
    // plain outside path.
    r = sys.runArgs("rm", {"-rf", root.real("/internal/../..") + beside.folder()});
    QVERIFY(!r.executed);
    QVERIFY(r.exitCode != 0);
    // Refused file commands are recorded too; their non-zero exit code sets them apart from the
    // machine commands that follow.
    QCOMPARE(sys.recorded().size(), 3);
    QCOMPARE(sys.run("/sbin/reboot").exitCode, 0);
    QCOMPARE(sys.run("/bin/echo 0 >/sys/class/backlight/backlight.28/bl_power").exitCode, 0);
    // The zero means recorded, not that the pattern was found.
    QCOMPARE(sys.run("/bin/grep -q ARM /proc/cpuinfo").exitCode, 0);
    QCOMPARE(sys.recorded().size(), 6);
    QVERIFY(beside.unchanged());
}

void TestShell::programStartsInItsFolder_data()
{
    QTest::addColumn<bool>("inRoot"); // the folder handed over; else one beside the root
    QTest::newRow("a folder in the root") << true;
    QTest::newRow("a folder beside the root") << false;
}

// A program handed an open folder starts there and takes its relative names
// from it, whatever its path names by now; in host mode only a folder in the
// root is handed over, one beside it is refused unrun.
void TestShell::programStartsInItsFolder()
{
    QFETCH(bool, inRoot);
    TempRoot root;
    Beside beside;
    QVERIFY(root.writeFile("/internal/logs/inner.txt", "inside"));
    const QString folder = inRoot ? root.real("/internal/logs") : beside.folder();
    // Opening works for both rows, so the refusal in the second comes from the runner. The
    // descriptor is taken before the rename and dir stays in scope until the program has ended.
    platform::FileDescriptor dir(platform::openWithin(folder, folder, true));
    QVERIFY(dir.isValid());
    if (inRoot) // the path now leads elsewhere; the folder held is the same
        QVERIFY(QDir().rename(folder, root.real("/internal/aside")));
    platform::SystemShell sys;
    platform::ChildFiles files;
    files.folder = dir.get();
    const auto r = sys.runArgsWith("cat", {"inner.txt"}, files, nullptr);
    QCOMPARE(r.executed, inRoot);
    // The refused row must give a non-zero code and no output.
    QCOMPARE(r.exitCode == 0, inRoot);
    QCOMPARE(r.output, inRoot ? QByteArray("inside") : QByteArray());
    QVERIFY(beside.unchanged());
}

// Each line of a program's output reaches the caller, the last one even
// without its newline; the recorder hands over its scripted output the same
// way.
void TestShell::linesHandedOver()
{
    TempRoot root;
    platform::SystemShell sys;
    QList<QByteArray> lines;
    auto collect = [&lines](const QByteArray &line) { lines << line; };
    auto r = sys.runArgsLines("printf", {"one\ntwo\n\nthree"}, collect);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.output, QByteArray("one\ntwo\n\nthree"));
    // The empty line between two newlines is kept, giving four entries, while a closing newline
    // adds none: "a\nb\n" below gives two.
    QCOMPARE(lines, (QList<QByteArray>{"one", "two", "", "three"}));

    // The callback appends to the same list, so the first run's lines must go.
    lines.clear();
    root.shell().script("tar", 0, "a\nb\n");
    r = root.shell().runArgsLines("tar", {"tzf", "x"}, collect);
    QCOMPARE(lines, (QList<QByteArray>{"a", "b"}));
    QCOMPARE(root.shell().commands(), QStringList{"tar tzf x"});
}

void TestShell::quoting_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "/internal/logs/a.dl"
                           << "/internal/logs/a.dl";
    QTest::newRow("space") << "my log.dl"
                           << "'my log.dl'";
    // A single quote cannot stand inside single quotes, so the quoting closes, adds \' and opens
    // again.
    QTest::newRow("quote") << "it's"
                           << "'it'\\''s'";
    QTest::newRow("injection") << "x; reboot"
                               << "'x; reboot'";
    QTest::newRow("dollar") << "$(rm -rf /)"
                            << "'$(rm -rf /)'";
    // Without the pair of quotes the argument would vanish from the command line. Only the text
    // comparison catches that, since printf prints nothing either way.
    QTest::newRow("empty") << ""
                           << "''";
}

void TestShell::quoting()
{
    QFETCH(QString, arg);
    QFETCH(QString, quoted);
    QCOMPARE(platform::shellQuote(arg), quoted);
    // What the shell gives back is the argument itself.
    QProcess p;
    // printf %s adds no newline, so the output can be compared exactly with the argument.
    p.start("/bin/sh", {"-c", "printf %s " + platform::shellQuote(arg)});
    QVERIFY(p.waitForFinished());
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), arg);
}

void TestShell::rootPathsAndSettings()
{
    // Holds only while no TempRoot is alive; paths then pass through unmapped.
    QVERIFY(!platform::hostMode());
    QCOMPARE(platform::sysPath("/internal/logs"), QString("/internal/logs"));
    {
        TempRoot root;
        QVERIFY(platform::hostMode());
        QCOMPARE(platform::sysPath("/internal/logs"), root.path() + "/internal/logs");
        // Only absolute paths are mapped.
        QCOMPARE(platform::sysPath("relative"), QString("relative"));
        // Only the root folder itself counts as already real, not a path
        // that merely begins with its text.
        QCOMPARE(platform::sysPath(root.path() + "x/a"), root.path() + root.path() + "x/a");
        // logicalPath undoes sysPath.
        QCOMPARE(platform::logicalPath(root.path() + "/internal/logs"), QString("/internal/logs"));
        {
            // The inner block matters: QSettings writes pending values when destroyed, so the file
            // is on disk before the check below.
            QSettings s("Talvor", "Veltrastrand");
            s.setValue("Defaults/Screen", "2");
        }
        QVERIFY(QFile::exists(root.real("/home/root/.config/Talvor/Veltrastrand.conf")));
    }
    // Leaving the block destroyed the TempRoot, which must end host mode again for later tests.
    QVERIFY(!platform::hostMode());
}

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
