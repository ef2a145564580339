// The simulator's own devices, as a display run in host mode meets them: the
// GPS receiver on its pseudo-terminal, and the wheel-speed device on the
// second bus decoded by the demonstration plug-in.
#include "link/canlink.h"
#include "link/localtozarn.h"
#include "link/plugins.h"
#include "sensors/gps.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"

#include <QFile>
#include <QtTest>

class DeviceSimTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void gpsReceiverSendsItsDrive();
    void secondBusReachesThePlugin();
};

void DeviceSimTest::cleanup()
{
    if (canrx_thread_p.joinable() || can_socket != 0)
        CAN_DeInitialize();
    plugins_reset();
    canlink_reset();
}

void DeviceSimTest::gpsReceiverSendsItsDrive()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start(true));
    gps g;
    QVERIFY(g.initialize());
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    // The receiver sends a position every 100 ms and a fix quality once a
    // second; reading on until both have come makes what is compared the
    // same however late the reading starts: the quality the receiver sent
    // ("1"), which a later valid position does not overwrite.
    int taken = 0;
    QVERIFY(waitUntil(
        [&] {
            taken += qMax(g.run(&info), 0);
            return taken >= 5 && (info.mask & NMEA_MASK_GGA) && (info.mask & NMEA_MASK_RMC);
        },
        30000));
    QVERIFY(g.isValid());
    QCOMPARE(info.signal, 1);
    QCOMPARE(info.fix, 2);
    QVERIFY(info.latitude > 4700.0 && info.latitude < 4800.0);
    QVERIFY(info.longitude < -12200.0 && info.longitude > -12300.0);
    QVERIFY(info.utc.year >= 120);
    g.deInitialize();
    QVERIFY(sim.stop());
}

void DeviceSimTest::secondBusReachesThePlugin()
{
    TempRoot root;
    QVERIFY(QFile::copy(VELTRA_DEMO_PLUGIN, root.real("/opt/veltrand/plugins/libdemoplugin.so")));
    SimulatorProcess sim(root);
    QVERIFY(sim.start(true));
    canlink_reset();
    plugins_reset();
    local_to_zarn_reset();
    QCOMPARE(PluginsInit(), 1);
    QCOMPARE(num_plugin_channels, 5);
    QCOMPARE(QByteArray(plugin_channels[4].name), QByteArray("Brake Pres"));
    QCOMPARE(numcan2filters, 1);

    local_to_zarn.can2_mode = 2;
    QCOMPARE(CAN_Initialize(), 0);
    QVERIFY(can2socket >= 0);
    QVERIFY(waitUntil([] {
        std::lock_guard<std::mutex> g(monitoraccess_lock);
        return plugin_channels[0].status == 0 && plugin_channels[4].status == 0;
    }));
    CAN_DeInitialize();
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(DeviceSimTest)
#include "tst_devicesim.moc"
