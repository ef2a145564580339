// The test helpers themselves: a modal message box and a pop-up menu opened by
// the code under test are answered, and waits end when their condition holds.
#include "support/eventwait.h"

#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestSupport : public QObject {
    Q_OBJECT
private slots:
    void answersMessageBox();
    void answersMenu();
    void waitUntilReturnsWhenConditionHolds();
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

void TestSupport::waitUntilReturnsWhenConditionHolds()
{
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    QVERIFY(waitUntil([&] { return fired; }, 5000));
    QVERIFY(!waitUntil([] { return false; }, 30));
}

QTEST_MAIN(TestSupport)
#include "tst_testsupport.moc"
