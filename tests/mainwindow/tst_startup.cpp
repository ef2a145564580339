// Start-up: the banner, the command-line switches and a clean exit.
#include "mainwindow/startup.h"
#include "support/temproot.h"

#include <QProcess>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void switches_data();
    void switches();
    void programPrintsBannerAndExits();
};

void TestStartup::switches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("debug");
    QTest::newRow("none") << QStringList{"prog"} << false << false;
    QTest::newRow("both, lower case") << QStringList{"prog", "-s", "-d"} << true << true;
    QTest::newRow("capitals, other order") << QStringList{"prog", "-D", "x", "-S"} << true << true;
    QTest::newRow("only debug") << QStringList{"prog", "-d"} << false << true;
    QTest::newRow("look-alikes ignored")
        << QStringList{"prog", "-sd", "--d", "s"} << false << false;
}

void TestStartup::switches()
{
    QFETCH(QStringList, args);
    QFETCH(bool, service);
    QFETCH(bool, debug);
    g_service_mode_available = 0;
    g_debuggingenabled = 0;
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    parseCommandLine(int(argv.size()), argv.data());
    QCOMPARE(bool(g_service_mode_available), service);
    QCOMPARE(bool(g_debuggingenabled), debug);
    g_service_mode_available = 0;
    g_debuggingenabled = 0;
}

void TestStartup::programPrintsBannerAndExits()
{
    TempRoot root;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELTRASTRAND_ROOT", root.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(VELTRA_PROGRAM, {"-d"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains("Veltrastrand 6.0 build 202 (20210315)"), err.constData());
    QVERIFY(err.contains(" -d"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
