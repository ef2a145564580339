// The test helpers themselves: a modal message box and a pop-up menu opened by
// the code under test are answered, waits end when their condition holds,
// and a temporary root stays in force however roots replace each other.
#include "platform/rootfs.h"
#include "platform/shell.h"
#include "support/eventwait.h"
#include "support/temproot.h"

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
