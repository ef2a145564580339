// The display's queries and the bridge against the controller simulator, as
// in host mode: the controller is found, described and talked to as in a car.
#include "link/cancommunications.h"
#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

class BridgeSimTest : public QObject {
    Q_OBJECT
private slots:
    void displayFindsTheController();
};

void BridgeSimTest::displayFindsTheController()
{
    // Declared before the simulator, which is handed this root, so it is destroyed after it.
    TempRoot root;
    SimulatorProcess sim(root);
    // Needed for the last check, which searches the captured text for the clock message.
    sim.setCaptureErrors(true);
    QVERIFY(sim.start());
    canlink_reset();
    canqueries_reset();
    canid_serialnumber = 0x2C;
    CanCommunications bridge;
    QCOMPARE(bridge.Initialize(), 0);
    // The controller enters the device table some time after Initialize returns, so the queries
    // below wait for its entry; a negative result means no entry yet.
    QVERIFY(waitUntil([] { return CAN_Lookup_Search(CANDEV_CONTROLLER, 0) >= 0; }));

    QCOMPARE(CAN_ReadSystemInfo(0), 1);
    QCOMPARE(cached_ecu_info.firmwareversion >> 16, 0x0600u);
    QVERIFY(cached_ecu_info.controllertype <= 1);
    QVERIFY(cached_ecu_info.engineseconds > 0); // what the About box shows

    local_to_zarn.odo_speed_source = 3;
    QCOMPARE(CAN_GetLCDConfigurationfromZARN(0), 0);
    QCOMPARE(getSpeedInputBroadcastIdx(), 299);
    QCOMPARE(QByteArray(m_config.softswitchnames[0]), QByteArray("Fans"));
    QCOMPARE(CAN_GetIOStructfromZARN(0), 0);
    // The name is read as a C string at byte 348 of the cached structure, so it ends at the first
    // zero byte.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(cached_io_struct + 16 + 332)),
             QByteArray("Speed"));

    zarn_log_status status;
    QCOMPARE(CAN_LOG_GetStatus(&status), 0);
    QVERIFY(status.numfiles >= 1);
    const QString folder = root.real("/internal/logs");
    QVERIFY(QDir().mkpath(folder));
    // Log files are counted from 0, so numfiles - 1 is the last one; the check for at least one
    // file keeps the index from becoming -1.
    QCOMPARE(bridge.RetrieveLogFile(nullptr, int(status.numfiles) - 1, folder), 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    QCOMPARE(bridge.setZARN_Clock(), 0);
    // The return value covers the display's side only; the simulator's own message shows that the
    // time arrived there.
    QVERIFY(waitUntil([&] { return sim.errors().contains("controller-sim: clock set to "); }));

    bridge.DeInitialize();
    QVERIFY(sim.stop());
}

QTEST_MAIN(BridgeSimTest)
#include "tst_bridgesim.moc"
