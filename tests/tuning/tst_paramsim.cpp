// The controller simulator's configuration, once synchronised, shows the
// Tuning pages of a plausible engine: the rows its words enable are shown and
// the advanced tables carry names.
#include "link/canlink.h"
#include "link/devicetable.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"
#include "tuning/files/utilglobalfolder.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/boostlimits.h"
#include "tuning/params/paramrecords.h"

#include <QtTest>
#include <cstring>

namespace {

// Finds the first row with this parent and label; a row with no validator or no predicate counts
// as shown. A row missing from the table gives false, just like a hidden one.
bool shownRow(int parent, const char *label)
{
    for (int i = 0; i < PARAM_ROW_COUNT; ++i) {
        const param_menu_row &r = myparamlist[i];
        if (r.parentMenu == parent && std::strcmp(r.label, label) == 0)
            return !r.validator || !r.validator->predicate || r.validator->predicate(&r);
    }
    return false;
}

} // namespace

class TestParamSim : public QObject {
    Q_OBJECT
private slots:
    void tuningPagesOfTheSimulatedEngine();
};

void TestParamSim::tuningPagesOfTheSimulatedEngine()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    // Clears the mirrors before connecting, so the words judged below come from the download and
    // not from earlier contents.
    icf_reset();
    QVERIFY(openDisplayOnSimulator());
    QCOMPARE(utilGlobalFolder().global_download_sync(), 0);

    // Shown and hidden neighbours bracket a limit: Cyl 8 with Cyl 9 pins the count at eight, and
    // Gear 4 with Gear 5 pins it at four.
    QVERIFY(shownRow(272, "Cyl 8"));
    QVERIFY(!shownRow(272, "Cyl 9"));
    QVERIFY(shownRow(223, "Injector Set 2"));
    QVERIFY(!shownRow(223, "Injector Set 3"));
    QVERIFY(shownRow(311, "Base Fuel Learn"));
    QVERIFY(shownRow(270, "Knock Control"));
    QVERIFY(shownRow(220, "Fan #2 Off Temperature"));
    QVERIFY(shownRow(350, "Boost vs Gear"));
    QVERIFY(shownRow(454, "Gear 4"));
    QVERIFY(!shownRow(454, "Gear 5"));
    QVERIFY(shownRow(341, "Progressive Control"));
    QVERIFY(!shownRow(342, "Progressive Control"));
    QVERIFY(shownRow(115, "Advanced Tables"));
    // The cast binds before the addition, so 48 counts bytes. QByteArray then reads up to the
    // terminating zero.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(icf_advanced) + 48),
             QByteArray("Launch Fuel"));
    // The limit is 150 * 0.14503774, about 21.76. Both sides are floats, so QCOMPARE allows for
    // rounding.
    QCOMPARE(getBoostMax(), float((250 - 100) * 0.14503774f));

    CAN_DeInitialize();
    QVERIFY(sim.stop());
}

QTEST_MAIN(TestParamSim)
#include "tst_paramsim.moc"
