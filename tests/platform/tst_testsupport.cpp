// The test helpers themselves: a modal message box and a pop-up menu opened by
// the code under test are answered, one nobody answers fails the test, waits
// end when their condition holds, and a temporary root stays in force however
// roots replace each other.
#include "platform/rootfs.h"
#include "platform/shell.h"
#include "support/eventwait.h"
#include "support/temproot.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest>

class TestSupport : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void answersMessageBox();
    void answersMenu();
    void unansweredBoxFailsTheTest();
    void ownAndAnsweredWindowsAreLeftAlone();
    void waitUntilReturnsWhenConditionHolds();
    void replacedRootKeepsTheStandIns();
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

// A box nobody answers (a fault the code under test meets) fails the test
// that meets it, naming its text, and is closed instead of holding the test
// until its time-out.
void TestSupport::unansweredBoxFailsTheTest()
{
    setModalWatchGrace(200, 400);
    const int before = unansweredModals().size();
    QMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("Error writing fuel icf"),
                    QMessageBox::Ok);
    // Only for a watch that does not act: the checks below fail then.
    QTimer::singleShot(15000, &box, [&box] { box.done(QMessageBox::Ok); });
    QElapsedTimer clock;
    clock.start();
    QEXPECT_FAIL("", "the watch fails the test that meets the box", Continue);
    QCOMPARE(box.exec(), 0);
    QVERIFY(clock.elapsed() < 15000);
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
    bool finished = false;
    execWithSteps(
        own, [] { QTest::qWait(400); }, [&own] { own.accept(); }, &finished);
    QVERIFY(finished);
    QProgressDialog progress(QStringLiteral("Copying"), QStringLiteral("Cancel"), 0, 10);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.show();
    QTest::qWait(400);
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

QTEST_MAIN(TestSupport)
#include "tst_testsupport.moc"
