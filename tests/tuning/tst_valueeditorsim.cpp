// A value set on the controller simulator through the editor's numeric page
// is what a fresh editor reads back, with nothing cached on the display.
#include "link/canlink.h"
#include "link/devicetable.h"
#include "support/editorpage.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include "gauges/smallwidgets.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

namespace {

// Opens Tuning:Basic:Spark and returns the idle timing's value text.
QString idleTiming(zarnCustomize &d)
{
    // Each click opens the menu that holds the next row, so Basic has to come before Spark. A
    // missing row ends the walk with text such as "no Spark", which the caller tells from a value
    // by its prefix.
    for (const char *menu : {"Basic", "Spark"}) {
        myScrollMenuButton *m = rowButton(&d, QLatin1String(menu));
        if (!m)
            return QStringLiteral("no %1").arg(QLatin1String(menu));
        m->click();
    }
    // An empty result means both menus opened but the timing row was not found.
    myScrollMenuButton *b = rowButton(&d, QStringLiteral("Ign timing at idle"));
    return b ? b->description() : QString();
}

} // namespace

class TestValueEditorSim : public QObject {
    Q_OBJECT
private slots:
    void setValueReadsBack();
};

void TestValueEditorSim::setValueReadsBack()
{
    // Declared before sim, which is built on it, so it is destroyed after sim.
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    icf_reset();
    QVERIFY(openDisplayOnSimulator());

    // Kept outside the block because the expected text must outlive the first editor.
    QString wanted;
    {
        zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));
        const QString before = idleTiming(d);
        QVERIFY2(!before.isEmpty() && !before.startsWith(QLatin1String("no ")), qPrintable(before));
        // The target must differ from the current value, or the read-back would pass without a
        // write. The simulator's record starts at 16, so 1 and 7 are pressed and 17.0 is expected;
        // a start of 17.0 gives 18.0 instead.
        const QStringList keys = before.startsWith(QLatin1String("17.0")) ? QStringList{"1", "8"}
                                                                          : QStringList{"1", "7"};
        wanted = before.startsWith(QLatin1String("17.0")) ? QStringLiteral("18.0")
                                                          : QStringLiteral("17.0");
        rowButton(&d, QStringLiteral("Ign timing at idle"))->click();
        QWidget *page = d.findChild<QStackedWidget *>()->currentWidget();
        QVERIFY(page);
        for (const QString &k : keys)
            clickButton(page, k);
        clickButton(page, QStringLiteral("Set"));
        QVERIFY(
            rowButton(&d, QStringLiteral("Ign timing at idle"))->description().startsWith(wanted));
    }
    // Deferred deletions normally wait for the event loop, which this function does not return to
    // between editors, so they are forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Forget the display's copy: the next editor has only the controller's.
    icf_set_word(hh_config, 316, 0);
    {
        zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));
        QVERIFY2(idleTiming(d).startsWith(wanted), qPrintable(idleTiming(d)));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The link is closed while the simulator is still running, and only then is the process
    // stopped.
    CAN_DeInitialize();
    QVERIFY(sim.stop());
}

// Q_OBJECT is used in a .cpp, so the moc output is included below.
QTEST_MAIN(TestValueEditorSim)
#include "tst_valueeditorsim.moc"
