// The controller editor opened at the Tuning tree against the controller
// simulator: it synchronises first, then its pages list what the simulated
// engine has, with the values the simulator holds.
#include "link/canlink.h"
#include "link/devicetable.h"
#include "support/editorpage.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"

#include "gauges/smallwidgets.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"

#include <QLabel>
#include <QtTest>

// One walk through the editor's nested menus against a live simulator: the mirror is cleared, the
// link opened, then rows are clicked downwards and left again with prevLevel(), the crumb being
// compared on the way. The steps share the dialog's menu stack and rows are found by label on the
// page now shown, so each branch must be climbed out of before a sibling can be clicked.
class TestEditorShellSim : public QObject {
    Q_OBJECT
private slots:
    void walkBasicAndPerformance();
};

void TestEditorShellSim::walkBasicAndPerformance()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    // Starting from a cleared mirror makes the non-zero name word below proof that something was
    // loaded afterwards.
    icf_reset();
    QVERIFY(openDisplayOnSimulator());

    {
        // The dialog has its own scope so that it is destroyed before the link is closed.
        zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));
        // Opening the Tuning tree synchronised every block, cache included.
        QVERIFY(icf_word(gConfig, GCONFIG_NAME_OFFSET) != 0);
        QVERIFY(QFile::exists(root.real(QStringLiteral("/internal/config.zarn"))));
        QCOMPARE(crumb(&d), QStringLiteral("Tuning"));

        rowButton(&d, QStringLiteral("Basic"))->click();
        QCOMPARE(crumb(&d), QStringLiteral("Tuning:Basic"));
        QVERIFY(pageLabels(&d).contains(QStringLiteral("Transmission")));
        rowButton(&d, QStringLiteral("Spark"))->click();
        QCOMPARE(crumb(&d), QStringLiteral("Tuning:Basic:Spark"));
        QVERIFY(!rowButton(&d, QStringLiteral("Ign timing at idle"))->description().isEmpty());
        // Twice, from Spark to Basic to the root page, where the Performance row is.
        d.prevLevel();
        d.prevLevel();

        rowButton(&d, QStringLiteral("Performance"))->click();
        QCOMPARE(crumb(&d), QStringLiteral("Tuning:Performance"));
        const QStringList performance = pageLabels(&d);
        for (const char *label : {"Launch", "Rev Limiters", "Nitrous", "Boost", "Advanced Tables"})
            QVERIFY2(performance.contains(QLatin1String(label)), label);
        rowButton(&d, QStringLiteral("Rev Limiters"))->click();
        const QString on = rowButton(&d, QStringLiteral("Rev Limit 1 On"))->description();
        QVERIFY2(!on.isEmpty() && on != QLatin1String("0 RPM"), qPrintable(on));
        d.prevLevel();
        // The advanced tables are named by the controller.
        rowButton(&d, QStringLiteral("Advanced Tables"))->click();
        rowButton(&d, QStringLiteral("1D Tables"))->click();
        QCOMPARE(crumb(&d), QStringLiteral("Tuning:Performance:Advanced Tables:1D Tables"));
        QCOMPARE(pageLabels(&d).value(0), QStringLiteral("Launch Fuel"));
        // The row is found under its format text, while its label and the crumb carry the
        // filled-in name.
        rowButton(&d, QStringLiteral("%s"))->click();
        QCOMPARE(crumb(&d),
                 QStringLiteral("Tuning:Performance:Advanced Tables:1D Tables:Launch Fuel"));
        d.prevLevel();
        d.prevLevel();
        // prevLevel() returns the menu it lands on: 115 for Performance, then 100, the number the
        // dialog was built with.
        QCOMPARE(d.prevLevel(), 115);
        QCOMPARE(d.prevLevel(), 100);
        QCOMPARE(d.menuStack(), QList<int>{100});
    }
    // Carries out pending deleteLater() calls now, without returning to the event loop, while the
    // link is still open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    CAN_DeInitialize();
    QVERIFY(sim.stop());
}

QTEST_MAIN(TestEditorShellSim)
#include "tst_editorshellsim.moc"
