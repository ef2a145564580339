// The controller simulator as the display meets it in host mode: the link
// connects to its bus folder, learns the controller, receives its clock and
// engine run, and its command blocks are answered.
#include "link/canlink.h"
#include "link/canprotocol.h"
#include "link/devicetable.h"
#include "link/monitor.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"

#include <QProcess>
#include <QtTest>
#include <cstring>

namespace {

uint32_t word(const QByteArray &record, int index)
{
    uint32_t w;
    std::memcpy(&w, record.constData() + 4 * index, 4);
    return w;
}

float monitorValue(int entry, uint32_t *status)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    *status = Monitor[entry].status;
    return Monitor[entry].value;
}

} // namespace

class TestProtocolSim : public QObject {
    Q_OBJECT
private slots:
    void displayMeetsTheSimulator();
};

void TestProtocolSim::displayMeetsTheSimulator()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    canlink_reset();
    canid_serialnumber = 0x2B;
    QCOMPARE(CAN_Initialize(), 0);
    QVERIFY(waitUntil([] { return CAN_Lookup_Search(CANDEV_CONTROLLER, 0) >= 0; }));
    QVERIFY(waitUntil([] { return zarncomms_ok != 0; }));
    uint32_t status = 56;
    QVERIFY(waitUntil([&] { return monitorValue(1, &status) > 500.0f && status == 0; }));

    // System information: firmware 6.0.
    QByteArray info(2348, '\0');
    USBCommandHeaderStruct h{83, 0, 0, 2348};
    QCOMPARE(CAN_Command(&h, nullptr, 0, 1, info.data(), 2348, 1, 500, 1), 0);
    QCOMPARE(word(info, 2) >> 16, 0x0600u);

    // A soft switch written is read back.
    const float on = 1.0f;
    h = {211, 0x4FF + 5, 12 * 5 - 4, 4};
    QCOMPARE(CAN_Command(&h, &on, 4, 1, nullptr, 0, 1, 1000, 2), 0);
    QByteArray record(12, '\0');
    h = {210, 0x5FF + 5, 12 * 4, 12};
    QCOMPARE(CAN_Command(&h, nullptr, 0, 1, record.data(), 12, 1, 200, 2), 0);
    float value;
    std::memcpy(&value, record.constData() + 8, 4);
    QCOMPARE(value, 1.0f);

    CAN_DeInitialize();
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(TestProtocolSim)
#include "tst_protocolsim.moc"
