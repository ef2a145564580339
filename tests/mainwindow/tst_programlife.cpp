// The program as the board's service runs it: its log holds one line a
// message, and a stop by SIGTERM (how the service manager stops it) ends it
// as closing it does, the recording closed whole, its private settings
// folder removed and the request in its log.
#include "link/datalog.h"
#include "link/monitor.h"
#include "link/playback.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "platform/rootfs.h"
#include "platform/settingsfile.h"
#include "platform/shell.h"
#include "support/temproot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <cstdio>

namespace {

const char kChildRole[] = "VELTRA_STOP_SIGNAL_CHILD";
const int kRecords = 40;
const int kMarkEntry = 1; // engine speed

// A run of the program in the parent's root: starts a recording, writes
// kRecords records each marked with its number, says so and waits to be
// stopped in the program's own event loop.
int recordUntilStopped()
{
    platform::reloadRoot();
    platform::ShellRecorder shell; // nothing of the machine is touched
    for (const char *point : {"/media/sda1", "/media/sdb1", "/media/mmcblk1p1"})
        shell.script(QStringLiteral("mount | grep \"%1\"").arg(QLatin1String(point)), 1);
    platform::setShellRunner(&shell);
    installStopSignals();
    auto *window = new MainWindow;
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(QStringLiteral("0"));
    window->show();
    window->handleRecordButton();
    if (logging_status() != 1)
        return 2;
    for (int i = 0; i < kRecords; ++i) {
        {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            Monitor[kMarkEntry] = float_channel{float(i), 0};
        }
        if (logging_writerecord(unsigned(i)) != 1)
            return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const int code = runMainWindow(window);
    platform::setShellRunner(nullptr);
    return code;
}

QStringList privateFolders(const QString &tmp)
{
    return QDir(tmp).entryList({".veltra-settings.*"},
                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestProgramLife : public QObject {
    Q_OBJECT
private slots:
    void startLogIsWholeLines();
    void stopKeepsTheRecordingWhole_data();
    void stopKeepsTheRecordingWhole();
};

// Every message of a start-up is one whole line of the journal: none empty,
// none carrying a line break that cuts it in two.
void TestProgramLife::startLogIsWholeLines()
{
    TempRoot root;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELTRASTRAND_ROOT", root.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_MESSAGE_PATTERN", "<%{category}>%{message}");
    env.remove("QT_LOGGING_RULES");
    p.setProcessEnvironment(env);
    p.start(VELTRA_PROGRAM, {"-d", "-s"});
    QVERIFY(p.waitForStarted(60000));
    QByteArray err;
    QDeadlineTimer deadline(120000);
    while (!err.contains("Starting comms") && p.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        p.waitForReadyRead(1000);
        err += p.readAllStandardError();
    }
    QVERIFY2(err.contains("Starting comms"), err.constData());
    p.terminate();
    QVERIFY(p.waitForFinished(60000));
    err += p.readAllStandardError();
    QVERIFY2(err.contains("cmdline: "), err.constData());
    static const QRegularExpression whole(QStringLiteral("^<[\\w.]+>.*\\S"));
    QStringList pieces;
    for (const QByteArray &line : err.split('\n')) {
        const QString text = QString::fromLocal8Bit(line);
        if (!text.isEmpty() && !whole.match(text).hasMatch())
            pieces << text;
    }
    QVERIFY2(pieces.isEmpty(), qPrintable(pieces.join(QLatin1Char('\n'))));
    // Lines that once came as a message a value: each with its values.
    for (const char *line : {"<veltra.mainwindow>cmdline:  " VELTRA_PROGRAM " -d -s\n",
                             "<veltra.sensors>Accelerometer Calibration: 0,0,2000\n",
                             "<veltra.sensors>accelerometer tilt f/b = 0.000000 r/l = 0.000000 "
                             "ang2 = 0.000000, cos=1.000000, sin=0.000000\n"})
        QVERIFY2(err.contains(line), err.constData());
}

void TestProgramLife::stopKeepsTheRecordingWhole_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("logLine");
    QTest::newRow("TERM") << int(SIGTERM) << QByteArray("+ got TERM request");
    QTest::newRow("INT") << int(SIGINT) << QByteArray(" got signal 2");
}

void TestProgramLife::stopKeepsTheRecordingWhole()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, logLine);
    TempRoot root;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELTRASTRAND_ROOT", root.path());
    env.insert(kChildRole, "1");
    run.setProcessEnvironment(env);
    run.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(run.waitForStarted(60000));
    while (!run.canReadLine() && run.state() == QProcess::Running)
        run.waitForReadyRead(60000);
    QCOMPARE(run.readLine(), QByteArray("ready\n"));
    QCOMPARE(privateFolders(root.real("/tmp")).size(), 1);

    ::kill(pid_t(run.processId()), signal);
    QVERIFY(run.waitForFinished(60000));
    const QByteArray err = run.readAllStandardError();
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(err.contains(logLine), err.constData());
    QVERIFY2(err.contains("logging complete."), err.constData());
    QCOMPARE(privateFolders(root.real("/tmp")), QStringList());

    // Every record written before the stop is there, in order, and the file
    // ends on a whole record.
    const QStringList logs = QDir(root.real("/internal/logs")).entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QString path = root.real("/internal/logs/" + logs.first());
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    QVERIFY(file);
    fread_z_mode(path.endsWith(".dlz"));
    fgetc_z_reset();
    QByteArray head(int(DATALOG_HEADER_SIZE + DATALOG_CONFIG_SIZE), '\0');
    bool ok = fread_z(head.data(), head.size(), 1, file) == 1;
    QList<float> marks;
    QByteArray record(int(DATALOG_RECORD_SIZE), '\0');
    while (ok && fread_z(record.data(), record.size(), 1, file) == 1) {
        float_channel c;
        std::memcpy(&c, record.constData() + kMarkEntry * sizeof c, sizeof c);
        marks << c.value;
    }
    const bool cut = fread_z_cut();
    std::fclose(file);
    QVERIFY(ok);
    QVERIFY(!cut);
    QVERIFY2(marks.size() >= kRecords, qPrintable(QString::number(marks.size())));
    for (int i = 0; i < kRecords; ++i)
        QCOMPARE(marks[i], float(i));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kChildRole)) {
        QApplication app(argc, argv);
        return recordUntilStopped();
    }
    QApplication app(argc, argv);
    TestProgramLife test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programlife.moc"
