// The display synchronises its whole configuration with the controller
// simulator in host mode, and a second synchronisation finds nothing to read.
#include "link/canlink.h"
#include "link/devicetable.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"
#include "tuning/files/utilglobalfolder.h"
#include "tuning/mirror/icf.h"

#include <QProcess>
#include <QtTest>

// Starts a simulator process, empties the mirrors, synchronises once over the link, then checks
// the results directly in gConfig and in every row of icf_list.
class TestConfigSim : public QObject {
    Q_OBJECT
private slots:
    void wholeConfigurationSynchronises();
};

void TestConfigSim::wholeConfigurationSynchronises()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    // With the mirrors zeroed, the values checked below can only come from the synchronisation.
    icf_reset();
    QVERIFY(openDisplayOnSimulator());

    QCOMPARE(utilGlobalFolder().global_download_sync(), 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(gConfig) + GCONFIG_NAME_OFFSET),
             QByteArray("Street 6.0L"));
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row) {
        QVERIFY2(icf_is_present(*row), row->name);
        // A block's header holds its id at byte 0 and its length at byte 8.
        QCOMPARE(icf_word(row->mirror, 0), row->id);
        QCOMPARE(icf_word(row->mirror, 8), row->size);
    }
    QCOMPARE(trans_get_num_gears(), 5);
    // 254 means nothing differed, which depends on the mirrors the first call filled; 0 would mean
    // a piece was read again.
    QCOMPARE(utilGlobalFolder().global_download_sync(), 254);

    CAN_DeInitialize();
    QVERIFY(sim.stop());
}

QTEST_MAIN(TestConfigSim)
#include "tst_configsim.moc"
