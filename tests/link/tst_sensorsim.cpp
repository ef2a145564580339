// The sensor devices of the controller simulator against the display's link,
// as in host mode: the air-fuel module and the shift light land in the CAN
// rows, the accelerometer sample it rewrites moves rows 0 to 2, and the light
// prints the frames the display sends it.
#include "link/candevices.h"
#include "link/canlink.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/shiftlight.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"

#include <QtTest>

namespace {

float_channel rowData(int n)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return local_to_zarn.records[n].data;
}

int rowOfType(int ioType)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    for (int n = LOCAL_ROW_FIRST_CAN; n <= LOCAL_ROW_LAST_CAN; ++n) {
        if (local_to_zarn.records[n].io_type == ioType)
            return n;
    }
    return -1;
}

} // namespace

class SensorSimTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void devicesOnTheSimulatedBus();
};

void SensorSimTest::cleanup()
{
    canlink_reset();
    candevices_reset();
    g_dash_drives_shiftlight = 0;
}

void SensorSimTest::devicesOnTheSimulatedBus()
{
    TempRoot root;
    // Laid before the link opens, as the run script does.
    QVERIFY(root.writeFile("/sys/class/input/event3/device/device/cur", " -2048,     0,     0\n"));
    SimulatorProcess sim(root);
    sim.setCaptureErrors(true);
    QVERIFY(sim.start());
    canlink_reset();
    candevices_reset();
    local_to_zarn_reset();
    shiftlight_reset();
    canid_serialnumber = 0x2C;
    g_dash_drives_shiftlight = 1;
    local_to_zarn.records[LOCAL_ROW_ACC_LON].word_b = 1;
    QCOMPARE(CAN_Initialize(), 0);

    QVERIFY(waitUntil([] {
        const int n = rowOfType(CANROW_IOTYPE_WBAFR);
        return n > 0 && rowData(n).value > 9.0f &&
               (rowData(n).status == 3 || rowData(n).status == 4);
    }));
    QVERIFY(waitUntil([] { return shiftlight_icf.row > 0; }));
    const int light = rowOfType(CANROW_IOTYPE_SHIFTLIGHT);
    QCOMPARE(shiftlight_icf.row, light);
    QVERIFY(waitUntil([] { return CAN_Lookup_Search(CANDEV_SENSOR, 0x032) >= 0; }));
    // The rewritten sample: about 1 g on the vertical axis, read every tick.
    QVERIFY(
        waitUntil([] { return rowData(2).status == 0 && qAbs(rowData(2).value - 1.0f) < 0.05f; }));

    QCOMPARE(update_shiftlight(light, 7600.0f), 0);
    QCOMPARE(update_shiftlight_side_leds(light, 0x12, 0, 0, 0x34, 0xC0), 0);
    const bool printed = waitUntil([&] {
        return sim.errors().contains("shift light 033: bar [.114444222] brightness 0 flash 0") &&
               sim.errors().contains("shift light 033: side LEDs 34 00 00 12");
    });
    QVERIFY2(printed, sim.errors().constData());

    CAN_DeInitialize();
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(SensorSimTest)
#include "tst_sensorsim.moc"
