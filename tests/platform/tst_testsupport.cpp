// The test helpers themselves: a modal message box and a pop-up menu opened by
// the code under test are answered, one nobody answers fails the test and is
// cancelled, waits end when their condition holds or the watch has failed,
// a warning nobody expected fails the test wherever it comes from, and a
// temporary root stays in force however roots replace each other.
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/shell.h"
#include "support/dialogrecord.h"
#include "support/eventwait.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <thread>

class TestSupport : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void answersMessageBox();
    void answersMenu();
    void unansweredBoxFailsTheTest_data();
    void unansweredBoxFailsTheTest();
    void waitEndsWhenTheWatchFails();
    void ownAndAnsweredWindowsAreLeftAlone();
    void waitUntilReturnsWhenConditionHolds();
    void replacedRootKeepsTheStandIns();
    void unexpectedWarningFails_data();
    void unexpectedWarningFails();
    void planted();
};

void TestSupport::answersMessageBox()
{
    QString seen;
    answerNextMessageBox("No", &seen);
    const auto r = QMessageBox::question(nullptr, "Save", "Keep the changes?",
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    QCOMPARE(r, QMessageBox::No);
    QCOMPARE(seen, QString("Keep the changes?"));
}

void TestSupport::answersMenu()
{
    QMenu menu;
    menu.addAction("Move");
    QAction *customize = menu.addAction("Customize");
    menu.addAction("Cancel");
    answerNextMenu("Customize");
    QCOMPARE(menu.exec(QPoint(10, 10)), customize);
}

void TestSupport::cleanup()
{
    setModalWatchGrace();
}

namespace {

// The watch looks at the modal windows on a timer of this pace.
constexpr int kWatchPaceMs = 50;

// Turns the event loop until a timer at the watch's pace has fired `turns`
// times. Counted in turns, not in time: on a loaded machine the watch has
// looked as often by then as on an idle one.
void turnLoop(int turns)
{
    int fired = 0;
    QTimer pace;
    pace.setInterval(kWatchPaceMs);
    QObject::connect(&pace, &QTimer::timeout, [&fired] { ++fired; });
    pace.start();
    waitUntil([&fired, turns] { return fired >= turns; }, 600000);
}

// Runs `act` after `turns` turns of a timer at the watch's pace, unless the
// timer is gone by then.
void afterTurns(QTimer &timer, int turns, const std::function<void()> &act)
{
    auto fired = std::make_shared<int>(0);
    timer.setInterval(kWatchPaceMs);
    QObject::connect(&timer, &QTimer::timeout, [&timer, fired, turns, act] {
        if (++*fired == turns) {
            timer.stop();
            act();
        }
    });
    timer.start();
}

// A few times the watch's grace, in its turns: it must have acted by then.
constexpr int kBoxGraceMs = 200;
constexpr int kOutlastTurns = 5 * kBoxGraceMs / kWatchPaceMs;

} // namespace

// A box nobody answers (a fault the code under test meets) fails the test
// that meets it, naming what it says (a short error box says most in its
// informative text and title), and is closed as a user's Cancel would close
// it: the code under test gets the box's No, not a value it never expects.
void TestSupport::unansweredBoxFailsTheTest_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<QString>("named");
    QTest::newRow("text") << QString() << QStringLiteral("Overwrite the fuel table?") << QString()
                          << QStringLiteral("message box \"Overwrite the fuel table?\"");
    QTest::newRow("title and informative text")
        << QStringLiteral("Error") << QString() << QStringLiteral("The card is full.")
        << QStringLiteral("message box \"\" \"The card is full.\" (title \"Error\")");
}

void TestSupport::unansweredBoxFailsTheTest()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    QFETCH(QString, named);
    setModalWatchGrace(kBoxGraceMs, 2 * kBoxGraceMs);
    const int before = unansweredModals().size();
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setInformativeText(informative);
    // Only for a watch that does not act: the checks below fail then.
    bool outlasted = false;
    QTimer fallback;
    afterTurns(fallback, kOutlastTurns, [&] {
        outlasted = true;
        box.done(-1);
    });
    QEXPECT_FAIL("", "the watch fails the test that meets the box", Continue);
    const int answer = box.exec();
    QVERIFY(!outlasted);
    QCOMPARE(answer, int(QMessageBox::No));
    QCOMPARE(unansweredModals().mid(before), QStringList{named});
}

// A wait of the test support ends as soon as the watch has failed the test:
// what it waited for was held up by the box, and will not come now.
void TestSupport::waitEndsWhenTheWatchFails()
{
    setModalWatchGrace(kBoxGraceMs, 2 * kBoxGraceMs);
    const int before = unansweredModals().size();
    QMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("Error writing fuel icf"),
                    QMessageBox::Ok);
    QTimer::singleShot(0, &box, [&box] { box.exec(); });
    // What the test waits for comes only long after the watch should have
    // acted; a wait that still returns true sat through its failure. (A
    // watch that does not act leaves the box to this too.)
    bool released = false;
    QTimer late;
    afterTurns(late, 4 * kOutlastTurns, [&] {
        released = true;
        box.done(-1);
    });
    QEXPECT_FAIL("", "the watch fails the test that meets the box", Continue);
    const bool waited = waitUntil([&released] { return released; }, 600000);
    QVERIFY(!waited);
    QVERIFY(!released);
    QCOMPARE(unansweredModals().mid(before),
             QStringList{QStringLiteral("message box \"Error writing fuel icf\"")});
}

// Windows the test drives or answers, and a progress dialog, may stay up
// longer than the watch's grace.
void TestSupport::ownAndAnsweredWindowsAreLeftAlone()
{
    setModalWatchGrace(100, 100);
    const int before = unansweredModals().size();
    QDialog own;
    standInDialog(own);
    bool finished = false;
    execWithSteps(
        own, [] { turnLoop(10); }, [&own] { own.accept(); }, &finished);
    QVERIFY(finished);
    QProgressDialog progress(QStringLiteral("Copying"), QStringLiteral("Cancel"), 0, 10);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.show();
    turnLoop(10);
    progress.close();
    answerNextMessageBox();
    QMessageBox::information(nullptr, QString(), QStringLiteral("Saved"));
    QCOMPARE(unansweredModals().size(), before);
}

void TestSupport::waitUntilReturnsWhenConditionHolds()
{
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    QVERIFY(waitUntil([&] { return fired; }, 5000));
    QVERIFY(!waitUntil([] { return false; }, 30));
}

void TestSupport::replacedRootKeepsTheStandIns()
{
    const QString before = platform::rootFolder();
    {
        // A fixture that makes its next root before dropping the last one,
        // as `m_root = std::make_unique<TempRoot>()` does.
        auto first = std::make_unique<TempRoot>();
        auto second = std::make_unique<TempRoot>();
        first.reset();
        QCOMPARE(platform::rootFolder(), second->path());
        platform::shellRun(QStringLiteral("/bin/sh /etc/init.d/alsdaemon stop"));
        QCOMPARE(second->shell().commands(),
                 QStringList{QStringLiteral("/bin/sh /etc/init.d/alsdaemon stop")});

        // Dropped in the order made, the inner root hands back to the outer.
        {
            TempRoot inner;
            QCOMPARE(platform::rootFolder(), inner.path());
        }
        QCOMPARE(platform::rootFolder(), second->path());
        platform::shellRun(QStringLiteral("sync"));
        QCOMPARE(second->shell().commands().size(), 2);
    }
    QCOMPARE(platform::rootFolder(), before);
}

namespace {

// What `planted` does, by the name the environment gives it.
const char *const kPlantVariable = "VELTRA_PLANTED_WARNING";

void logWarning(const char *text)
{
    qCWarning(lcPlatform, "%s", text);
}

} // namespace

// A warning or critical message nobody expected fails the test that meets it,
// wherever it comes from: a function that never turns the event loop, one
// read through an OutputCapture, a critical one, one from another thread
// (failing the test running when the loop next turns, or the run when none
// turns before its end). An expected one passes. Each case runs `planted` in
// a program of its own, as a failure of the watch fails the whole program.
void TestSupport::unexpectedWarningFails_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("said");
    QTest::newRow("never waits") << "never waits" << true
                                 << "FAIL!  : TestSupport::planted() Received a warning";
    QTest::newRow("inside a capture")
        << "inside a capture" << true << "FAIL!  : TestSupport::planted() Received a warning";
    QTest::newRow("critical") << "critical" << true
                              << "FAIL!  : TestSupport::planted() a critical message: planted";
    QTest::newRow("thread, loop turns")
        << "thread, loop turns" << true
        << "FAIL!  : TestSupport::planted() a warning from another thread: planted";
    QTest::newRow("thread, no loop")
        << "thread, no loop" << true << "warnings came while no test function ran";
    QTest::newRow("expected") << "expected" << false << "PASS   : TestSupport::planted()";
    QTest::newRow("expected inside a capture")
        << "expected inside a capture" << false << "PASS   : TestSupport::planted()";
}

void TestSupport::unexpectedWarningFails()
{
    QFETCH(QString, plant);
    QFETCH(bool, fails);
    QFETCH(QString, said);
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPlantVariable), plant);
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("planted")});
    QVERIFY(run.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(run.readAll());
    QVERIFY2(out.contains(said), qPrintable(out));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2((run.exitCode() != 0) == fails, qPrintable(out));
}

void TestSupport::planted()
{
    const QString plant = qEnvironmentVariable(kPlantVariable);
    if (plant.isEmpty())
        QSKIP("run by unexpectedWarningFails");
    if (plant == QLatin1String("never waits")) {
        logWarning("planted");
    } else if (plant == QLatin1String("inside a capture")) {
        OutputCapture capture;
        logWarning("planted");
        QVERIFY(capture.text().contains("planted"));
    } else if (plant == QLatin1String("critical")) {
        qCritical("planted");
    } else if (plant.startsWith(QLatin1String("thread"))) {
        std::thread([] { logWarning("planted"); }).join();
        if (plant == QLatin1String("thread, loop turns"))
            QCoreApplication::processEvents();
    } else if (plant == QLatin1String("expected")) {
        QTest::ignoreMessage(QtWarningMsg, "planted");
        logWarning("planted");
    } else if (plant == QLatin1String("expected inside a capture")) {
        QTest::ignoreMessage(QtWarningMsg, "planted");
        OutputCapture capture;
        logWarning("planted");
        QVERIFY(capture.text().contains("planted"));
    } else {
        QFAIL(qPrintable(QStringLiteral("no such plant: ") + plant));
    }
}

QTEST_MAIN(TestSupport)
#include "tst_testsupport.moc"
