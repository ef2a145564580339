// The controller simulator's service commands: static timing is held from
// set to get and cleared, and the throttle auto-set ends with its final
// answer.
#include "link/canlink.h"
#include "link/canprotocol.h"
#include "link/devicetable.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"

#include <QtTest>
#include <cstring>

// Starts the simulator as a process, opens the display's link to it and sends the service commands
// in turn, checking each result before the next. The order carries the test: the read after the
// set must give 12.5, and the read after command 72 must give 0.
class TestServiceSim : public QObject {
    Q_OBJECT
private slots:
    void staticTimingAndAutoset();
};

void TestServiceSim::staticTimingAndAutoset()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    QVERIFY(openDisplayOnSimulator());

    const float set = 12.5f;
    USBCommandHeaderStruct h{70, 0, 0, 4};
    QCOMPARE(CAN_Command(&h, &set, 4, 1, nullptr, 0, 1, 100, 2), 0);
    float got = 0;
    h = {71, 0, 0, 4};
    QCOMPARE(CAN_Command(&h, nullptr, 0, 1, &got, 4, 1, 100, 2), 0);
    QCOMPARE(got, 12.5f);
    h = {72, 0, 0, 0};
    QCOMPARE(CAN_Command(&h, nullptr, 0, 1, nullptr, 0, 1, 100, 2), 0);
    h = {71, 0, 0, 4};
    QCOMPARE(CAN_Command(&h, nullptr, 0, 1, &got, 4, 1, 100, 2), 0);
    QCOMPARE(got, 0.0f);

    // The auto-set is addressed to one controller by type and serial, unlike the timing commands
    // above.
    const CanLookupEntry efi = CAN_Lookup_Get(CAN_Lookup_Search(CANDEV_CONTROLLER, 0));
    h = {0x49, 0, 0, 0};
    QCOMPARE(
        CAN_TargetedCommand(efi.devicetype, efi.serial, &h, nullptr, 0, 1, nullptr, 0, 1, 100, 2),
        0);
    h = {0x4A, 0, 0, 0};
    // Sending and receiving are separate here, so the answer to 0x4A is collected by a call of its
    // own.
    QCOMPARE(CAN_TargetedCommandTxOnly(efi.devicetype, efi.serial, &h, nullptr, 0, 1, 100, 2), 0);
    uint8_t buffer[256];
    uint32_t length = sizeof buffer;
    USBCommandHeaderStruct reply{};
    QCOMPARE(CAN_TargetedCommandRxOnly(buffer, &length, &reply, 1, 100, 2), 0);
    QCOMPARE(reply.command, 0x4Au);
    QCOMPARE(reply.offset, 0u);
    // The link is closed while its other end still runs.
    CAN_DeInitialize();
    QVERIFY(sim.stop());
}

QTEST_MAIN(TestServiceSim)
#include "tst_servicesim.moc"
