// Gauges for the controller simulator's user inputs take their look from its
// display configuration and I/O definition.
#include "gauges/gaugedefaults.h"
#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/devicetable.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"

#include <QtTest>

class TestGaugeDefaultsSim : public QObject {
    Q_OBJECT
private slots:
    void userInputsTakeTheirLook();
};

void TestGaugeDefaultsSim::userInputsTakeTheirLook()
{
    // Locals are destroyed in reverse order, so the simulator, declared after the root it was
    // given, goes first even when a check ends the test early.
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    QVERIFY(openDisplayOnSimulator());
    QCOMPARE(CAN_GetLCDConfigurationfromZARN(0), 0);

    // The gauges on the stack are children of this widget, so it has to be declared before them:
    // they are then destroyed first and leave their parent, which would otherwise delete them
    // itself.
    QWidget screen;
    gaugeDefaults table;
    QMeter fuel(200, 200, QMETER_ANALOG, &screen, false);
    // The channel numbers follow the input numbers: input n is channel 373 + n, so 374, 375 and
    // 378 are inputs 1, 2 and 5.
    table.populateMeterDefaults(374, &fuel, "Fuel Press (Input #1)");
    QCOMPARE(fuel.units(), QString("psi"));
    QCOMPARE(fuel.minValue(), 0.0);
    QCOMPARE(fuel.maxValue(), 100.0);
    QVERIFY(fuel.maxThresholdEnabled() && fuel.minThresholdEnabled());
    QCOMPARE(fuel.steps(), 5);

    QMeter speed(200, 200, QMETER_ANALOG, &screen, false);
    table.populateMeterDefaults(375, &speed, "Speed (Input #2)");
    QCOMPARE(speed.units(), QString("mi"));
    QCOMPARE(speed.precision(), 1);
    QCOMPARE(speed.maxValue(), 160.0);
    // The product is about 0.0048. The float literals matter: 3.73f widened to double differs from
    // 3.73 by more than QCOMPARE tolerates.
    QCOMPARE(speed.valueMultiplierB(), double(26.0f) * 3.14 * 1.57828e-05 * double(3.73f));

    QMeter brake(100, 50, QMETER_STATUS_LED, &screen, false);
    table.populateMeterDefaults(378, &brake, "Brake Sw (Input #5)");
    QCOMPARE(brake.maxValue(), 1.0);
    QCOMPARE(brake.steps(), 1);
    QVERIFY(brake.maxThresholdEnabled() && !brake.minThresholdEnabled());

    CAN_DeInitialize();
    QVERIFY(sim.stop());
}

QTEST_MAIN(TestGaugeDefaultsSim)
#include "tst_gaugedefaultssim.moc"
