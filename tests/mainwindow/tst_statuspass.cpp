// The status pass of the display tick against the fake controller: firmware
// and controller-type checks, the protected controller, a controller that
// stops answering, the soft-switch states given to the screen's switches,
// and the muted link.
#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "gauges/switchedoutput.h"
#include "link/cancommunications.h"
#include "link/canlink.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/zarncanmsg.h"
#include "mainwindow/mainwindow.h"
#include "platform/canport.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"
#include "tuning/mirror/icf.h"

#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>
#include <memory>

namespace {

constexpr uint32_t kControllerSerial = 4242;

// A window whose CAN link is the display's end of a socket pair with the
// fake controller on the far end. The controller stays unknown to the
// display until announce() is called, so that a test can set it up first.
class Bench {
public:
    Bench()
    {
        canlink_reset();
        if (platform::canSocketPair(m_fds) != 0)
            return;
        canid_serialnumber = 0x123;
        CAN_UsePortForTests("can0", m_fds[0]);
        ecu = std::make_unique<FakeController>(m_fds[1], m_fds[0]);
        ecu->setAnswerAnnounceRequests(false);
        queries = std::make_unique<FakeQueries>(*ecu);
        blocks = std::make_unique<FakeBlocks>(*ecu);
        queries->setSystemInfo(kControllerSerial, 0x06000000, 1);
        ecu->start();
        window = std::make_unique<MainWindow>();
        window->setGeometry(0, 0, 800, 480);
        window->Initialize(QStringLiteral("0"));
        window->clearwidgets(); // the tests place their own switches
    }
    ~Bench()
    {
        window.reset(); // closes the display's end
        queries.reset();
        blocks.reset();
        ecu.reset();
        platform::canClose(m_fds[1]);
    }

    bool announce()
    {
        ecu->announce();
        return waitUntil([this] { return controllerKnown(); });
    }
    bool controllerKnown() const
    {
        return CAN_Lookup_Search(CANDEV_CONTROLLER, uint16_t(ecu->serial())) >= 0;
    }
    QString message() const { return window->statusBar()->currentMessage(); }

    TempRoot root;
    std::unique_ptr<FakeController> ecu;
    std::unique_ptr<FakeQueries> queries;
    std::unique_ptr<FakeBlocks> blocks;
    std::unique_ptr<MainWindow> window;

private:
    int m_fds[2] = {-1, -1};
};

} // namespace

class TestStatusPass : public QObject {
    Q_OBJECT
private slots:
    void controllerChecks_data();
    void controllerChecks();
    void silentControllerLeavesTheTable();
    void freeKeepsASlotGivenToAnotherDevice();
    void switchStates();
    void mutedLink();
    void withTheSimulator_data();
    void withTheSimulator();
};

void TestStatusPass::controllerChecks_data()
{
    QTest::addColumn<uint>("firmware");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("gcfError"); // error number of the global block's CRC query
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("mismatch");
    QTest::addColumn<bool>("protectedEcu");

    const QString ser = QStringLiteral("EFI: ser 4242 ");
    QTest::newRow("6.0") << 0x06000000u << 1 << 0 << ser << false << false;
    QTest::newRow("6.0 build") << 0x060002FFu << 1 << 0 << ser << false << false;
    QTest::newRow("5.0") << 0x05000000u << 1 << 0
                         << ser + " Firmware mismatch (EFI v5.0, DASH v6.0) - please upgrade"
                         << true << false;
    QTest::newRow("old word") << 0x1234u << 1 << 0
                              << ser + " Firmware mismatch (EFI v1234, DASH v6.0) - please upgrade"
                              << true << false;
    QTest::newRow("type 2") << 0x06000000u << 2 << 0
                            << "EFI:  Unsupported ECU type (2), upgrade required" << true << false;
    QTest::newRow("protected") << 0x06000000u << 1 << 6 << "Waiting for data..." << false << true;
}

void TestStatusPass::controllerChecks()
{
    QFETCH(uint, firmware);
    QFETCH(int, type);
    QFETCH(int, gcfError);
    QFETCH(QString, text);
    QFETCH(bool, mismatch);
    QFETCH(bool, protectedEcu);
    Bench bench;
    QVERIFY(bench.window);
    QCOMPARE(bench.message(), QStringLiteral("Waiting for data..."));
    bench.queries->setSystemInfo(kControllerSerial, firmware, type);
    if (gcfError)
        bench.blocks->failCommand(icf_command(ICF_GLOBAL, ICF_OP_CRC), uint32_t(gcfError));
    QVERIFY(bench.announce());
    QVERIFY(waitUntil([&] { return bench.window->zarnFound(); }));
    QCOMPARE(bench.message(), text);
    QCOMPARE(zarn_firmware_mismatch, mismatch);
    QCOMPARE(bench.window->m_controllerProtected, protectedEcu);
    // A problem stays shown; a good controller's text goes after 5 s.
    if (mismatch) {
        QVERIFY(!bench.window->m_statusBarHideTimer.isActive());
        QVERIFY(bench.window->statusBar()->isVisible());
    } else {
        QVERIFY(bench.window->m_statusBarHideTimer.isActive());
    }

    // The search stops once a controller is found.
    const size_t asked = bench.ecu->requests().size();
    bench.window->updateStatusBar();
    QCOMPARE(bench.ecu->requests().size(), asked);
}

void TestStatusPass::silentControllerLeavesTheTable()
{
    Bench bench;
    QVERIFY(bench.window);
    bench.ecu->replyNext(FakeController::Reply::none(), 1000);
    // The status pass may drop the silent controller in the same turn of the
    // event loop that took its announcement: wait for its unanswered query.
    bench.ecu->announce();
    QVERIFY(waitUntil([&] { return !bench.ecu->requests().empty(); }, 10000));
    QVERIFY(waitUntil([&] { return !bench.controllerKnown(); }, 10000));
    QVERIFY(!bench.window->zarnFound());
    QVERIFY(bench.window->statusBar()->isVisible());
    QCOMPARE(bench.message(), QStringLiteral("Waiting for data..."));

    // Heard again and answering, it is found.
    bench.ecu->clearFaults();
    QVERIFY(bench.announce());
    QVERIFY(waitUntil([&] { return bench.window->zarnFound(); }));
}

void TestStatusPass::freeKeepsASlotGivenToAnotherDevice()
{
    CAN_Lookup_Reset();
    QCOMPARE(CAN_Lookup_Save(CANDEV_CONTROLLER, 0x10), int16_t(0));
    // The slot read as controller 0x11 now holds 0x10: it stays.
    QCOMPARE(CAN_Lookup_Free(0, CANDEV_CONTROLLER, 0x11), 0);
    QCOMPARE(CAN_Lookup_Free(0, CANDEV_SENSOR, 0x10), 0);
    QCOMPARE(CAN_Lookup_Free(16, CANDEV_CONTROLLER, 0x10), 0);
    QCOMPARE(CAN_Lookup_GetCount(), 1);
    QCOMPARE(CAN_Lookup_Free(0, CANDEV_CONTROLLER, 0x10), 1);
    QCOMPARE(CAN_Lookup_GetCount(), 0);
    QCOMPARE(CAN_Lookup_Free(0, CANDEV_CONTROLLER, 0x10), 0);
}

void TestStatusPass::switchStates()
{
    Bench bench;
    QVERIFY(bench.window);
    MainWindow &window = *bench.window;
    bench.queries->setSoftSwitch(3, 3, 1.0f);
    bench.queries->setSoftSwitch(4, 4, 0.0f);
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        local_to_zarn.records[17].data.value = 1.0f; // output pin 2: switch 12
    }
    QList<SwitchedOutput *> switches;
    for (int channel : {0, 3, 4, 12}) {
        auto *output = new SwitchedOutput(&window, channel);
        window.m_switches[window.m_switchCount++] = output;
        switches << output;
    }
    switches[2]->outputUpdated(4, 1.0f); // shown on, the controller says off
    QSignalSpy requests0(switches[0], &SwitchedOutput::changeOutput);
    QSignalSpy requests3(switches[1], &SwitchedOutput::changeOutput);
    QSignalSpy requests12(switches[3], &SwitchedOutput::changeOutput);

    QVERIFY(bench.announce());
    QVERIFY(waitUntil([&] { return window.zarnFound(); }));
    QCOMPARE(switches[0]->shownValue(), 0.0f);
    QCOMPARE(switches[1]->shownValue(), 1.0f);
    QCOMPARE(switches[1]->value(), 1.0f);
    QCOMPARE(switches[2]->shownValue(), 0.0f);
    QCOMPARE(switches[3]->shownValue(), 1.0f);
    QCOMPARE(lcdSoftSwitches[2].value, 1.0f);
    // The states are read, not asked for again.
    QCOMPARE(requests0.count() + requests3.count() + requests12.count(), 0);
}

void TestStatusPass::mutedLink()
{
    Bench bench;
    QVERIFY(bench.window);
    QVERIFY(bench.announce());
    QVERIFY(waitUntil([&] { return bench.window->zarnFound(); }));
    can_mute_tx = 1;
    bench.window->updateStatusBar();
    can_mute_tx = 0;
    QCOMPARE(bench.message(),
             QStringLiteral("External firmware update in progress, Dash is offline..."));
    QVERIFY(!bench.window->zarnFound());
    QVERIFY(bench.window->statusBar()->isVisible());
    QVERIFY(!bench.window->m_statusBarHideTimer.isActive());
}

void TestStatusPass::withTheSimulator_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("text");
    const QString ser = QStringLiteral("EFI: ser 48213 ");
    QTest::newRow("6.0") << QStringList() << ser;
    QTest::newRow("firmware 5.0")
        << QStringList{"--firmware=0x05000000"}
        << ser + " Firmware mismatch (EFI v5.0, DASH v6.0) - please upgrade";
    QTest::newRow("controller type 2")
        << QStringList{"--controller-type=2"} << "EFI:  Unsupported ECU type (2), upgrade required";
}

void TestStatusPass::withTheSimulator()
{
    QFETCH(QStringList, options);
    QFETCH(QString, text);
    canlink_reset();
    TempRoot root;
    SimulatorProcess sim(root);
    sim.setOptions(options);
    sim.setCaptureErrors(true);
    QVERIFY(sim.start());
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(QStringLiteral("0"));
    QVERIFY(waitUntil([&] { return window->statusBar()->currentMessage() == text; }, 10000));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(400, 240));
    window->grab().save(QDir::tempPath() + "/statuspass-" + QTest::currentDataTag() + ".png");
    if (options.isEmpty()) {
        // The simulator's shift light was adopted and follows the engine.
        QVERIFY(waitUntil([&] { return sim.errors().contains("shift light 0"); }, 10000));
        QVERIFY(sim.errors().contains(": bar ["));
    }
    window.reset();
    QVERIFY(sim.stop());
}

QTEST_MAIN(TestStatusPass)
#include "tst_statuspass.moc"
