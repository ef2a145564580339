// The fuel and grid editors against the controller simulator: its tables
// show with the axes and names it holds, and folding the learn table into
// the base table reaches the simulated controller.
#include "link/canlink.h"
#include "link/devicetable.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <cstring>

namespace {

float fuelFloat(uint32_t offset)
{
    float f;
    std::memcpy(&f, icf_fuel + offset, 4);
    return f;
}

// With GRID_SHOT set, the dialog is saved there as <name>.png.
void shot(QWidget *w, const QString &name)
{
    if (!qEnvironmentVariableIsEmpty("GRID_SHOT"))
        w->grab().save(qEnvironmentVariable("GRID_SHOT") + "/" + name + ".png");
}

} // namespace

class TestGridEditorSim : public QObject {
    Q_OBJECT
private slots:
    void tablesAndLearnTransfer();
};

void TestGridEditorSim::tablesAndLearnTransfer()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    icf_reset();
    QVERIFY(openDisplayOnSimulator());

    {
        zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));

        // Base fuel: 31 points, the highest load at the top, rising with speed.
        QString heading;
        double topLeft = 0, bottomLeft = 0, topRight = 0;
        int rows = 0;
        answerNextModal([&](QWidget *w) {
            auto *view = childFor<QTableView>(w);
            if (!view)
                return;
            auto *m = view->model();
            rows = m->rowCount();
            topLeft = m->data(m->index(0, 0)).toDouble();
            bottomLeft = m->data(m->index(30, 0)).toDouble();
            topRight = m->data(m->index(0, 30)).toDouble();
            if (auto *label = childFor<QLabel>(w))
                heading = label->text();
            clickButton(w, QStringLiteral("Cancel"));
        });
        QCOMPARE(d.doEditTableFuel(96), 0);
        QCOMPARE(rows, 31);
        QCOMPARE(heading, QStringLiteral("Base System Fuel Flow Rate (lb/hr)"));
        QVERIFY(topLeft > bottomLeft);
        QVERIFY(topRight > topLeft);

        // An advanced table goes by the name the controller keeps for it,
        // and names its axes after the inputs it is set to.
        answerNextModal([&](QWidget *w) {
            if (auto *label = childFor<QLabel>(w))
                heading = label->text();
            clickButton(w, QStringLiteral("Cancel"));
        });
        QCOMPARE(d.doEditTable_Adv2D(631), 0);
        QCOMPARE(heading, QStringLiteral("Fuel vs Boost  <small>(RPM vs Boost Ref)</small>"));

        // Fold the learn table into the base table, without smoothing.
        const uint32_t base = 16 + (10 * 31 + 8) * 4;
        const uint32_t learn = 11796 + (10 * 31 + 8) * 4;
        const float before = fuelFloat(base);
        answerNextModal([](QWidget *w) {
            answerNextMessageBox(QStringLiteral("No"));
            clickButton(w, QStringLiteral("Transfer Learning to Base"));
        });
        QCOMPARE(d.doEditTableFuel(97), 0);
        QCOMPARE(fuelFloat(learn), 0.f);
        // What the simulator holds now.
        std::memset(icf_fuel + 12, 0, ICF_FUEL_SIZE - 12);
        QCOMPARE(download_icf_data(ICF_FUEL, 12, ICF_FUEL_SIZE - 12), 0);
        QCOMPARE(fuelFloat(learn), 0.f);
        QCOMPARE(fuelFloat(base), float(double(before) * (1.0 + double(4.5f / 100.0f))));

        // The per-gear tables offer the simulator's five gears, each with a
        // grid of its own.
        QStringList gears;
        double firstGear = 0, fifthGear = 0;
        answerNextModal([&](QWidget *w) {
            auto *selector = childFor<QComboBox>(w);
            auto *view = childFor<QTableView>(w);
            if (!selector || !view)
                return;
            auto *m = view->model();
            for (int i = 0; i < selector->count(); ++i)
                gears << selector->itemText(i);
            firstGear = m->data(m->index(15, 0)).toDouble();
            shot(w, QStringLiteral("pergear"));
            selector->setCurrentIndex(4);
            fifthGear = m->data(m->index(15, 0)).toDouble();
            clickButton(w, QStringLiteral("Cancel"));
        });
        QCOMPARE(d.doEditTable_Adv2DPerGear(727), 0);
        QCOMPARE(gears, (QStringList{"Gear 1", "Gear 2", "Gear 3", "Gear 4", "Gear 5"}));
        QVERIFY(fifthGear > firstGear);

        // The compensation limits bin the fuel table's 31-point axes.
        QString lastColumn, topRow;
        answerNextModal([&](QWidget *w) {
            auto *view = childFor<QTableView>(w);
            if (!view)
                return;
            auto *m = view->model();
            lastColumn = m->headerData(7, Qt::Horizontal).toString();
            topRow = m->headerData(0, Qt::Vertical).toString();
            shot(w, QStringLiteral("closedloop"));
            clickButton(w, QStringLiteral("Cancel"));
        });
        QCOMPARE(d.doEditTableClosedLoopComp(111), 0);
        QCOMPARE(lastColumn, QStringLiteral("7000 -\n     8000"));
        QCOMPARE(topRow, QStringLiteral("223-255"));
    }
    CAN_DeInitialize();
}

QTEST_MAIN(TestGridEditorSim)
#include "tst_grideditorsim.moc"
