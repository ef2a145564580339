// The curve editors against the fake controller: what the curve dialog
// shows, what "Set" writes back and which range goes to the controller.
#include "fakecontroller/fakeblocks.h"
#include "support/blocklinktest.h"
#include "support/curvelabels.h"
#include "support/displayscreen.h"
#include "support/eventwait.h"
#include "support/rowshare.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/parammenu.h"
#include "tuning/widgets/graphedit.h"
#include "tuning/widgets/tableeditorwidget.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Positions in the parameter menu table: genericTypes uses the same number to index myparamlist,
// and the editors take it as their argument. A row added to or taken out of that table ahead of
// one of these shifts it, so the numbers must move together with the table.
enum Rows {
    rowLinePressureTemp = 71,
    rowCranking = 83,
    rowAeRate = 87,
    rowAeCorr = 89,
    rowTimingCoolant = 147,
    rowPedal = 39,
    rowGearCurve = 679,
    rowBoostSpeed = 490,
    rowBoostGear1 = 492,
    rowNitrousRetard1 = 263,
    rowRetardGraph1 = 210,
    rowProgressive1 = 261,
    rowAdvanced1 = 583
};

// What a curve dialog showed.
struct Shown {
    // Stays false when the modal that came up was not a curve dialog. The other fields then still
    // hold their defaults, which is why the tests check this one before they compare a title or a
    // point.
    bool shown = false;
    QString title, xTitle, xUnits, yTitle;
    // The two formats are kept apart because the graph holds both: the value format prints the
    // points, the label format the axis scale. They can differ for the same axis, as retardAxes
    // and progressiveStrategies check.
    QString xValueFormat, xLabelFormat;
    double xMin = 0, xMax = 0;
    float x[16] = {};
    float y[16] = {};
};

// Arms the next curve dialog: records it, lets `edit` change its model
// (row = point, column 1 = value) and presses `press`.
void answerCurve(Shown *shown, const QString &press,
                 std::function<void(QAbstractItemModel *)> edit = nullptr)
{
    // The lambda runs only once the editor has opened its dialog, after this function has
    // returned. It therefore copies the button text and the edit function, while `shown` is copied
    // as a pointer and must outlive the editor call.
    answerNextModal([=](QWidget *w) {
        auto *dlg = qobject_cast<tableEditorWidget *>(w);
        // Another kind of window is closed rather than left open, so the editor's modal loop ends
        // and the test fails on `shown` instead of hanging.
        if (!dlg) {
            w->close();
            return;
        }
        shown->shown = true;
        // The last label with text wins, so the title is right as long as the heading is the last
        // non-empty label findChildren returns.
        for (auto *l : dlg->findChildren<QLabel *>())
            if (!l->text().isEmpty())
                shown->title = l->text();
        shown->xTitle = dlg->graph()->xAxis().title;
        shown->xUnits = dlg->graph()->xAxis().units;
        shown->xMin = dlg->graph()->xAxis().min;
        shown->xMax = dlg->graph()->xAxis().max;
        shown->xValueFormat = dlg->graph()->xAxis().valueFormat;
        shown->xLabelFormat = dlg->graph()->xAxis().labelFormat;
        shown->yTitle = dlg->graph()->yAxis().title;
        // The cells are read before `edit` runs: Shown holds the curve as the dialog opened with
        // it, and what was changed has to be checked in the controller's image.
        for (int i = 0; i < 16; ++i) {
            shown->x[i] = dlg->curveCell(i, 0);
            shown->y[i] = dlg->curveCell(i, 1);
        }
        if (edit)
            edit(dlg->findChild<QTableView *>()->model());
        for (auto *b : dlg->findChildren<QPushButton *>())
            if (b->text() == press) {
                // The click can end the dialog, so the walk over its buttons stops here.
                b->click();
                return;
            }
        // Reached when no button carries the wanted text. Closing the dialog lets the editor call
        // return, and the test then fails on what was or wasn't written.
        dlg->close();
    });
}

// Value labels side by side that leave no gap between them read as one
// band, and which value is whose cannot be told.
QStringList touchingLabels(const graphEdit &graph)
{
    // Compares every pair of labels once and names each pair that is too close. Just the first of
    // the two is widened, and only sideways, so labels that stand one above the other without
    // sharing a pixel row pass.
    QStringList faults;
    // In pixels. A label covering x 10 to 29 is widened to 33: a neighbour starting at 33, with
    // three free pixels between them, counts as touching, and one starting at 34 does not.
    constexpr int gap = 4;
    // The model may have more rows than the graph can place labels for, so the count is capped at
    // the graph's own limit.
    const int n = std::min(graph.model()->rowCount(), int(graphEdit::maxPoints));
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (graph.valueLabelArea(i)
                    .adjusted(-gap, 0, gap, 0)
                    .intersects(graph.valueLabelArea(j)))
                faults << QStringLiteral("labels %1 and %2 touch").arg(i).arg(j);
    return faults;
}

} // namespace

namespace {

// The advanced block with its per-gear curve record set to `count` gears,
// each gear a rising curve over engine-speed breakpoints 0 to 7500.
QByteArray risingGearCurves(QByteArray adv, uint32_t count)
{
    // The gear count is the word at offset 12 of the block, outside the curve record. `adv` came
    // in by value, so the caller's array is left as it was.
    std::memcpy(adv.data() + 12, &count, 4);
    // Start of the per-gear record. Its breakpoints begin at 92 with 64 bytes (16 floats) a gear;
    // eight gears take 512 bytes, which puts the values at 92 + 512 = 604 and the end of the
    // record at 604 + 512 = 1116. All eight gears are filled whatever `count` says.
    const uint32_t R = 11788;
    for (int g = 0; g < 8; ++g)
        for (int i = 0; i < 16; ++i) {
            putImageFloat(adv, R + 92 + 64 * g + 4 * i, float(500 * i));
            // Gear 1 runs from 0 to 3.75 and gear 8 from 1.75 to 5.5, so neighbouring gears lie a
            // quarter apart and no two curves coincide.
            putImageFloat(adv, R + 604 + 64 * g + 4 * i, float(g + i) / 4);
        }
    return adv;
}

} // namespace

// The tests share one path. Bytes are put into the fake controller's image, and download_icf_data
// brings over what an editor takes from the mirror. The answer to the dialog is armed before the
// editor is called, because that call does not return until its modal dialog has closed.
// Afterwards the log shows which ranges were read and written, and the image shows what arrived.
// QtTest runs init() and cleanup() around every data row, so rows do not build on each other.
class TestCurveEditors : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void genericTypes_data();
    void genericTypes();
    void genericWithoutValidatorTakesDefaults();
    void nitrousRetardWithoutRpmScale();
    void retardAxes_data();
    void retardAxes();
    void progressiveStrategies_data();
    void progressiveStrategies();
    void advancedCurveSavesItsAxis();
    void perGearCurve_data();
    void perGearCurve();
    void perGearCurveLabelsClear();
    void pedalCapsFirstPoints();
    void pedalCapDeclinedWritesNothing();
    void pedalCancelWritesNothing();
    void boostShowsAndWritesTheModesTable_data();
    void boostShowsAndWritesTheModesTable();
    void boostUnknownModeRefused();
    void boostPointsKeepTheirDecimals();
    void boostByGearLabelsAndRange_data();
    void boostByGearLabelsAndRange();
    void perGearCurvePicture();
    void typedValueLabelsStayByTheirPoints_data();
    void typedValueLabelsStayByTheirPoints();
    void anyPointEditedLabelsStayByTheirPoints_data();
    void anyPointEditedLabelsStayByTheirPoints();
    void unsetAdvancedCurvesNamed_data();
    void unsetAdvancedCurvesNamed();
    void refusedReadShowsOneBox();

private:
    // Kept out of the private slots, since QtTest takes those for test functions.
    void loadUnsetAdvancedCurve(uint32_t record, const QByteArray &name, uint32_t axis);
};

// An advanced curve's record as the controller keeps it before it is
// filled in (every breakpoint and value 0, of a type shown with three
// decimals), named and on the given axis, read into the mirror.
void TestCurveEditors::loadUnsetAdvancedCurve(uint32_t record, const QByteArray &name,
                                              uint32_t axis)
{
    QByteArray adv = m_blocks->image(ICF_ADVANCED);
    // The word at 12 is the number of gears, so the per-gear editor offers five. The one-curve
    // record does not depend on it.
    putImageWord(adv, 12, 5);
    // The name field is 20 bytes, filled up with zeros. leftJustified does not cut a longer name,
    // and replace() would then lengthen the block and shift everything behind the field, so names
    // must stay within 20 bytes.
    adv.replace(int(record + 4), 20, name.leftJustified(20, '\0'));
    putImageWord(adv, record + 24, 0); // fuel flow offset, "%.3f"
    putImageWord(adv, record + 28, axis);
    m_blocks->setImage(ICF_ADVANCED, adv);
    // Only the gear count is fetched here; the editor reads the record itself when it opens. A
    // failing QCOMPARE leaves just this helper, so callers must look at QTest::currentTestFailed()
    // before they go on.
    QCOMPARE(download_icf_data(ICF_ADVANCED, 12, 4), 0);
}

void TestCurveEditors::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestCurveEditors::cleanupTestCase()
{
    closeBlockLink();
    icf_reset();
}

void TestCurveEditors::init()
{
    // The order of the steps below matters. The mirrors are reset first and then copied into the
    // fake controller, so both sides start equal and nothing an earlier row wrote survives. The
    // log is emptied last, so it holds only the test's own traffic.
    VELTRA_TAKE_ROW_SHARE();
    icf_reset();
    m_blocks->copyFromMirrors();
    m_blocks->clearLog();
}

void TestCurveEditors::cleanup()
{
    // Objects released with deleteLater() wait for an event loop, and between two tests none need
    // run. Sending the deletions now keeps one test's widgets from lingering into the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestCurveEditors::genericTypes_data()
{
    // The expected first and last points tell the kinds of axis apart. The log text names the
    // operation, the block in hex, the offset and the number of bytes; 64 bytes are sixteen
    // floats.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("xTitle");
    QTest::addColumn<QString>("yTitle");
    QTest::addColumn<float>("x1");
    QTest::addColumn<float>("x15");
    QTest::addColumn<float>("written0"); // after the first value was edited to 50
    QTest::addColumn<QString>("write");
    // An axis of 0 to 100 in fifteen equal steps: point 1 lies at 100 / 15 = 6.6666667. The 50
    // entered for the first value is not kept for this type, and 0 is written in its place.
    QTest::newRow("0 rate: first value 0")
        << int(rowAeRate) << "TPS Rate of Change"
        << "Acceleration Enrichment" << 6.6666667f << 100.0f << 0.0f << "write a0 15640 64";
    QTest::newRow("1 keeps the first value") << int(rowAeCorr) << "TPS Position"
                                             << "Acceleration Enrichment Correction" << 6.6666667f
                                             << 100.0f << 50.0f << "write a0 15768 64";
    // The points start at -50 and go up by 25: point 1 is -25 and point 15 is -50 + 15 * 25 = 325.
    QTest::newRow("17 in steps of 25")
        << int(rowLinePressureTemp) << "Temp"
        << "Modifier" << -25.0f << 325.0f << 50.0f << "write a8 1536 64";
    // The stored coolant points run from 0 to 10 * 15 * 15 = 2250. This type uses the two ends and
    // spaces the rest evenly, so point 1 is 2250 / 15 = 150 instead of the stored 10.
    QTest::newRow("2 spreads the coolant points")
        << int(rowCranking) << "Coolant Temperature"
        << "Cranking Fuel" << 150.0f << 2250.0f << 50.0f << "write a0 17164 64";
    QTest::newRow("27 keeps the stored points")
        << int(rowTimingCoolant) << "Coolant Temperature"
        << "Timing" << 10.0f << 2250.0f << 50.0f << "write a1 4372 64";
}

void TestCurveEditors::genericTypes()
{
    QFETCH(int, row);
    // Uneven coolant points: 10 i^2.
    QByteArray sys = m_blocks->image(ICF_SYSTEM);
    // With evenly spaced points the type that spreads them and the type that keeps them would show
    // the same axis. The squares make point 1 differ: 150 when spread, 10 when kept.
    for (int i = 0; i < 16; ++i)
        putImageFloat(sys, 5280 + 4 * i, float(10 * i * i));
    m_blocks->setImage(ICF_SYSTEM, sys);
    // The axis points are taken from the mirror, so a change made only in the controller's image
    // would not show in the dialog.
    QCOMPARE(download_icf_data(ICF_SYSTEM, 5280, 64), 0);
    m_blocks->clearLog();

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Shown shown;
    answerCurve(&shown, QStringLiteral("Set"),
                [](QAbstractItemModel *m) { m->setData(m->index(0, 1), 50.0, Qt::EditRole); });
    QCOMPARE(d.doEditTable1_16(row), 0);
    QVERIFY(shown.shown);
    QTEST(shown.xTitle, "xTitle");
    QTEST(shown.yTitle, "yTitle");
    QFETCH(float, x1);
    QFETCH(float, x15);
    QCOMPARE(shown.x[1], x1);
    QCOMPARE(shown.x[15], x15);
    const param_menu_row &r = myparamlist[row];
    // Read from the fake controller's image and not from the mirror, so the check passes only if
    // the value really was sent. Block and offset come from the menu row itself.
    QTEST(imageFloat(m_blocks->image(r.icfId), uint32_t(r.offset)), "written0");
    QFETCH(QString, write);
    QCOMPARE(m_blocks->log().last(), write);
}

void TestCurveEditors::genericWithoutValidatorTakesDefaults()
{
    // Static, because the table is handed over by pointer and has to outlive the calls that use
    // it. The first row names 64 bytes at offset 15640 of block a0 and ends in a null pointer, so
    // nothing in it describes the axes.
    static const param_menu_row rows[] = {
        {"Plain", "", 0, 0, 0, 0xA0, 15640, 64, 0, 12, 0, nullptr},
        {},
    };
    // The row number passed to the editor below is an index into this table, not one of the Rows.
    zarnCustomize::setMenuTable(rows, 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Shown shown;
    answerCurve(&shown, QStringLiteral("Cancel"));
    QCOMPARE(d.doEditTable1_16(0), 0);
    // Later tests pass row numbers of the full table, so the one-row table must not stay
    // installed.
    zarnCustomize::setMenuTable(nullptr, 0);
    QVERIFY(shown.shown);
    QCOMPARE(shown.xTitle, QStringLiteral("Xaxis"));
    QCOMPARE(shown.yTitle, QStringLiteral("Yaxis"));
    QCOMPARE(shown.xMax, 100.0);
    QCOMPARE(shown.x[15], 100.0f);
    // The whole log is compared, not just its end: one read to fill the dialog, and no write after
    // Cancel.
    QCOMPARE(m_blocks->log(), QStringList{"read a0 15640 64"});
}

void TestCurveEditors::nitrousRetardWithoutRpmScale()
{
    // Stage 1 retards over engine speed, but the RPM scale cannot be had.
    m_blocks->setWord(ICF_NITROUS, 740 + 96, 1);
    // The refused checksum command is what keeps the scale from being synchronised; the editor has
    // to give up on that before it opens a dialog.
    m_blocks->failCommand(icf_command(ICF_NITROUS, ICF_OP_CRC), 5);
    DialogSpy dialogs;
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    const int result = d.doEditTable1_16(rowNitrousRetard1);
    // init() does not take such a fault off again, and a failing check returns at once. It is
    // therefore lifted before the checks, so that later tests get their answers.
    m_blocks->failCommand(icf_command(ICF_NITROUS, ICF_OP_CRC), 0);
    QCOMPARE(result, -1);
    // The editor reports this failure through its result alone. An empty list means that no dialog
    // came up, neither the curve nor a message.
    QCOMPARE(dialogs.shown(), QStringList());
    QVERIFY(!m_blocks->log().join(' ').contains("write"));
}

void TestCurveEditors::retardAxes_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<uint32_t>("block");
    // `selectAt` is the offset of the word that chooses the axis and `select` the value put there.
    QTest::addColumn<uint32_t>("selectAt");
    QTest::addColumn<uint32_t>("select");
    QTest::addColumn<QString>("xTitle");
    QTest::addColumn<QString>("xLabelFormat");
    QTest::addColumn<double>("xMax"); // as the graph holds it, divided by the divisor
    QTest::newRow("retard graph over engine speed")
        << int(rowRetardGraph1) << uint32_t(ICF_SYSTEM) << 4564u + 8 << 0u << "RPM"
        << "%.0f" << 2000.0;
    QTest::newRow("retard graph over time")
        << int(rowRetardGraph1) << uint32_t(ICF_SYSTEM) << 4564u + 8 << 1u << "Time"
        << "%.2f" << 99.0;
    // The two selectors count the other way round: 0 means time here, while for the retard graph 0
    // means engine speed and 1 means time.
    QTest::newRow("nitrous retard over time")
        << int(rowNitrousRetard1) << uint32_t(ICF_NITROUS) << 740u + 96 << 0u << "Time"
        << "%.2f" << 20.0;
}

void TestCurveEditors::retardAxes()
{
    QFETCH(int, row);
    QFETCH(uint32_t, block);
    QFETCH(uint32_t, selectAt);
    QFETCH(uint32_t, select);
    // This changes the controller's image only and nothing is downloaded afterwards, so the right
    // title also shows that the editor fetches the selector itself.
    m_blocks->setWord(block, selectAt, select);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Shown shown;
    answerCurve(&shown, QStringLiteral("Cancel"));
    QCOMPARE(d.doEditTable1_16(row), 0);
    QVERIFY(shown.shown);
    QTEST(shown.xTitle, "xTitle");
    QTEST(shown.xLabelFormat, "xLabelFormat");
    // The same for all three rows: choosing the axis changes the format of the scale labels but
    // not that of the point values.
    QCOMPARE(shown.xValueFormat, QStringLiteral("%.2f"));
    QTEST(shown.xMax, "xMax");
}

void TestCurveEditors::progressiveStrategies_data()
{
    QTest::addColumn<uint32_t>("strategy");
    QTest::addColumn<QString>("xTitle");
    QTest::addColumn<QString>("xUnits");
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<float>("x2");
    QTest::addColumn<QString>("xLabelFormat");
    // The expected x2 tells which of the three stored scales was used: 0.5 * 2 = 1 from the points
    // after the row, 1000 + 500 * 2 = 2000 from the RPM scale and 2 * 2 = 4 from the boost points.
    QTest::newRow("time: the points after the row") << 0u << "Time"
                                                    << "sec" << 0.0 << 99.0 << 1.0f << "%.2f";
    QTest::newRow("engine speed: the nitrous RPM scale")
        << 1u << "Engine"
        << "RPM" << 0.0 << 20000.0 << 2000.0f << "%.0f";
    // The sensor's 10 and 250 kPa become gauge pressure: (10 - 100) * 0.14503774 is about -13.05
    // psig and (250 - 100) * 0.14503774 about 21.76 psig. The sum is done in float and then
    // widened, because xMax is compared as a double and a sum done in double would differ by more
    // than that comparison forgives.
    QTest::newRow("boost: the boost points over the MAP sensor's range")
        << 2u << "Boost"
        << "psig" << double((10.0f - 100) * 0.14503774f) << double((250.0f - 100) * 0.14503774f)
        << 4.0f << "%.0f";
}

void TestCurveEditors::progressiveStrategies()
{
    QFETCH(uint32_t, strategy);
    // An offset in the nitrous block, not a menu row. The strategy word lies 8 bytes before it,
    // the sixteen values start at it and the time points follow 64 bytes later. The RPM scale at
    // 68 and the boost points at 132 are shared scales elsewhere in the block.
    const uint32_t row = 1056;
    QByteArray nitrous = m_blocks->image(ICF_NITROUS);
    std::memcpy(nitrous.data() + row - 8, &strategy, 4);
    for (int i = 0; i < 16; ++i) {
        putImageFloat(nitrous, row + 4 * i, float(i));
        putImageFloat(nitrous, row + 64 + 4 * i, 0.5f * float(i));
        putImageFloat(nitrous, 68 + 4 * i, 1000 + 500 * float(i));
        putImageFloat(nitrous, 132 + 4 * i, 2 * float(i));
    }
    m_blocks->setImage(ICF_NITROUS, nitrous);
    QByteArray sensor = m_blocks->image(ICF_SENSOR);
    putImageFloat(sensor, 80, 10);
    putImageFloat(sensor, 140, 250);
    m_blocks->setImage(ICF_SENSOR, sensor);
    // The sensor maximum is taken from the mirror as synchronised.
    QCOMPARE(download_icf_data(ICF_SENSOR, 140, 4), 0);

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Shown shown;
    answerCurve(&shown, QStringLiteral("Set"),
                [](QAbstractItemModel *m) { m->setData(m->index(3, 1), 42.0, Qt::EditRole); });
    QCOMPARE(d.doEditTable1_16(rowProgressive1), 0);
    QVERIFY(shown.shown);
    QTEST(shown.xTitle, "xTitle");
    QTEST(shown.xUnits, "xUnits");
    QFETCH(double, xMin);
    QCOMPARE(float(shown.xMin), float(xMin));
    QTEST(shown.xMax, "xMax");
    QTEST(shown.x[2], "x2");
    // The axis's own format is for its labels; point values keep two decimals.
    QTEST(shown.xLabelFormat, "xLabelFormat");
    QCOMPARE(shown.xValueFormat, QStringLiteral("%.2f"));
    QCOMPARE(shown.y[5], 5.0f);
    // Only the 64 bytes of values go out. The axis points are not written back, unlike in the
    // advanced editor, where they are part of the record.
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write a6 1056 64"));
    // Point 3 lies 3 * 4 = 12 bytes into the values.
    QCOMPARE(imageFloat(m_blocks->image(ICF_NITROUS), row + 12), 42.0f);
}

void TestCurveEditors::advancedCurveSavesItsAxis()
{
    // Start of the one-curve record: breakpoints at 92, values 64 bytes later at 156, end at 156 +
    // 64 = 220.
    const uint32_t R = 44;
    QByteArray adv = m_blocks->image(ICF_ADVANCED);
    for (int i = 0; i < 16; ++i) {
        putImageFloat(adv, R + 92 + 4 * i, float(10 * i));
        putImageFloat(adv, R + 156 + 4 * i, float(i));
    }
    m_blocks->setImage(ICF_ADVANCED, adv);

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Shown shown;
    answerCurve(&shown, QStringLiteral("Set"), [](QAbstractItemModel *m) {
        // Column 0 is the breakpoint. 15 lies between its neighbours 0 and 20, so the axis still
        // rises after the edit.
        m->setData(m->index(1, 0), 15.0, Qt::EditRole);
        m->setData(m->index(1, 1), 7.0, Qt::EditRole);
    });
    QCOMPARE(d.doEditTable_Adv1D(rowAdvanced1), 0);
    QVERIFY(shown.shown);
    QCOMPARE(shown.x[2], 20.0f);
    QCOMPARE(shown.y[2], 2.0f);
    // The record is written as a whole, 220 bytes from 44, so breakpoints and values reach the
    // controller in one write.
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write ac 44 220"));
    const QByteArray after = m_blocks->image(ICF_ADVANCED);
    QCOMPARE(imageFloat(after, R + 92 + 4), 15.0f);
    QCOMPARE(imageFloat(after, R + 156 + 4), 7.0f);
    // The neighbouring breakpoint keeps its 20: changing one does not respace the others.
    QCOMPARE(imageFloat(after, R + 92 + 8), 20.0f);
}

void TestCurveEditors::perGearCurve_data()
{
    QTest::addColumn<uint32_t>("count");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("3 gears") << 3u << QStringList{"Gear 1", "Gear 2", "Gear 3"};
    // The record has room for eight gears, so a larger count must not lead to buttons for curves
    // that would lie outside it.
    QTest::newRow("12 gears offer 8") << 12u << QStringList{"Gear 1", "Gear 2", "Gear 3", "Gear 4",
                                                            "Gear 5", "Gear 6", "Gear 7", "Gear 8"};
}

void TestCurveEditors::perGearCurve()
{
    QFETCH(uint32_t, count);
    QFETCH(QStringList, buttons);
    const uint32_t R = 11788;
    QByteArray adv = m_blocks->image(ICF_ADVANCED);
    std::memcpy(adv.data() + 12, &count, 4);
    for (int g = 0; g < 8; ++g)
        for (int i = 0; i < 16; ++i) {
            // Each cell tells where it came from: breakpoint 100 * g + i, so 201 can only be point
            // 1 of the third gear (g = 2), while the values hold the gear's own number.
            putImageFloat(adv, R + 92 + 64 * g + 4 * i, float(100 * g + i));
            putImageFloat(adv, R + 604 + 64 * g + 4 * i, float(g + 1));
        }
    m_blocks->setImage(ICF_ADVANCED, adv);
    QCOMPARE(download_icf_data(ICF_ADVANCED, 12, 4), 0);
    m_blocks->clearLog();

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QStringList seenButtons;
    float gear3x1 = -1;
    // Capturing the locals by reference is fine here because the editor call below runs the dialog
    // to its end while they are still alive.
    answerNextModal([&](QWidget *w) {
        auto *dlg = qobject_cast<tableEditorWidget *>(w);
        if (!dlg) {
            w->close();
            return;
        }
        QPushButton *set = nullptr;
        QAbstractButton *third = nullptr;
        for (auto *b : dlg->findChildren<QAbstractButton *>()) {
            if (b->text().startsWith("Gear "))
                seenButtons << b->text();
            if (b->text() == "Gear 3")
                third = b;
            if (b->text() == "Set")
                set = qobject_cast<QPushButton *>(b);
        }
        // The gear has to be chosen first: curveCell and the table model then work on gear 3, and
        // the edit of row 1, column 0 changes that gear's breakpoint.
        third->click();
        gear3x1 = dlg->curveCell(1, 0);
        dlg->findChild<QTableView *>()->model()->setData(
            dlg->findChild<QTableView *>()->model()->index(1, 0), 250.0, Qt::EditRole);
        set->click();
    });
    QCOMPARE(d.doEditTable_Adv1DPerGear(rowGearCurve), 0);
    // The order of findChildren is not what is tested. Sorting as text works because at most eight
    // gears are offered; "Gear 10" would sort ahead of "Gear 2".
    std::sort(seenButtons.begin(), seenButtons.end());
    QCOMPARE(seenButtons, buttons);
    QCOMPARE(gear3x1, 201.0f);
    // 604 + 8 * 64 = 1116 bytes, the full record, also when only three gears are offered.
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write ac 11788 1116"));
    const QByteArray after = m_blocks->image(ICF_ADVANCED);
    // Two gears of 64 bytes precede gear 3, and point 1 lies 4 bytes further on.
    QCOMPARE(imageFloat(after, R + 92 + 128 + 4), 250.0f); // gear 3's X column
    QCOMPARE(imageFloat(after, R + 92 + 4), 1.0f);         // gear 1's kept
    // Gear 8 has no button in the three-gear row, yet its values must come back as they were read,
    // since the write covers them too.
    QCOMPARE(imageFloat(after, R + 604 + 64 * 7), 8.0f);
}

void TestCurveEditors::perGearCurveLabelsClear()
{
    // Eight gears, the most the record offers, give the longest column of
    // gear choices; rising curves fill the graph with points and values.
    // With the editor's style sheet every choice stays on the screen and
    // clear of the heading and the graph.
    QByteArray adv = risingGearCurves(m_blocks->image(ICF_ADVANCED), 8);
    m_blocks->setImage(ICF_ADVANCED, adv);
    QCOMPARE(download_icf_data(ICF_ADVANCED, 12, 4), 0);

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QList<QRect> labels;
    QList<QRect> others;
    QSize size;
    answerNextCurveDialog([&](tableEditorWidget &dlg) {
        // A child's geometry is relative to its own parent. Mapping every rectangle to the dialog
        // makes them comparable with each other and with the screen.
        const auto in = [&dlg](QWidget *c) { return QRect(c->mapTo(&dlg, QPoint()), c->size()); };
        for (auto *b : dlg.findChildren<QRadioButton *>())
            labels << in(b);
        others << in(dlg.graph());
        for (auto *l : dlg.findChildren<QLabel *>())
            if (l->isVisible())
                others << in(l);
        size = dlg.size();
    });
    QCOMPARE(d.doEditTable_Adv1DPerGear(rowGearCurve), 0);
    // This also guards the loop below, which would pass without checking anything if no button had
    // been found.
    QCOMPARE(labels.size(), 8);
    QVERIFY(size.width() <= 800 && size.height() <= 480);
    for (const QRect &l : labels) {
        QVERIFY2(QRect(0, 0, 800, 480).contains(l), qPrintable(QString::number(l.bottom())));
        for (const QRect &o : others)
            QVERIFY2(!l.intersects(o), qPrintable(QStringLiteral("%1,%2 %3x%4 meets %5,%6 %7x%8")
                                                      .arg(l.x())
                                                      .arg(l.y())
                                                      .arg(l.width())
                                                      .arg(l.height())
                                                      .arg(o.x())
                                                      .arg(o.y())
                                                      .arg(o.width())
                                                      .arg(o.height())));
    }
}

void TestCurveEditors::pedalCapsFirstPoints()
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Shown shown;
    // The first three are above their caps of 20, 30 and 40; the fourth has no cap, so its 60 has
    // to pass unchanged and unmentioned.
    const float entered[4] = {25, 35, 45, 60};
    QString asked;
    // The answer to the message box is armed from inside the edit step, when the curve dialog is
    // already up and "Set" is about to be pressed. It thus waits for the box that "Set" raises and
    // not for the curve dialog.
    answerCurve(&shown, QStringLiteral("Set"), [&](QAbstractItemModel *m) {
        for (int i = 0; i < 4; ++i)
            m->setData(m->index(i, 1), double(entered[i]), Qt::EditRole);
        // The cap is shown before anything is written.
        answerNextMessageBox(QStringLiteral("Yes"), &asked);
    });
    QCOMPARE(d.doEditDBWPedalvsThrottle(rowPedal), 0);
    for (const char *named :
         {"Point 1: 25 % becomes 20 %", "Point 2: 35 % becomes 30 %", "Point 3: 45 % becomes 40 %"})
        QVERIFY2(asked.contains(QLatin1String(named)), qPrintable(asked));
    QVERIFY(!asked.contains(QLatin1String("Point 4")));
    QVERIFY(shown.shown);
    QCOMPARE(shown.xTitle, QStringLiteral("Pedal Position"));
    QCOMPARE(shown.yTitle, QStringLiteral("Throttle Position"));
    // Sixteen points from 0 to 100: point 3 lies at 3 * 100 / 15 = 20.
    QCOMPARE(shown.x[15], 100.0f);
    QCOMPARE(shown.x[3], 20.0f);
    // One read and one write: the capped curve goes out in a single piece, and the uncapped one is
    // never sent.
    QCOMPARE(m_blocks->log(), (QStringList{"read aa 36 64", "write aa 36 64"}));
    const QByteArray image = m_blocks->image(ICF_DBW);
    const float written[4] = {20, 30, 40, 60};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(imageFloat(image, 36 + 4 * i), written[i]);
}

void TestCurveEditors::pedalCapDeclinedWritesNothing()
{
    // A point the user never touched is capped too: declined, nothing is
    // written and the mirror keeps the controller's curve.
    QByteArray image = m_blocks->image(ICF_DBW);
    // Point 1 is already above its cap of 20 in the controller, without any edit in the dialog.
    putImageFloat(image, 36, 25);
    m_blocks->setImage(ICF_DBW, image);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Shown shown;
    QString asked;
    answerCurve(&shown, QStringLiteral("Set"),
                [&](QAbstractItemModel *) { answerNextMessageBox(QStringLiteral("No"), &asked); });
    QCOMPARE(d.doEditDBWPedalvsThrottle(rowPedal), 0);
    QCOMPARE(shown.y[0], 25.0f);
    QVERIFY2(asked.contains(QLatin1String("Point 1: 25 % becomes 20 %")), qPrintable(asked));
    QCOMPARE(m_blocks->log(), QStringList{"read aa 36 64"});
    QCOMPARE(imageFloat(m_blocks->image(ICF_DBW), 36), 25.0f);
    // The mirror is checked as well as the controller. If the cap were applied to the mirror
    // before the answer, the next look at the curve would show 20 while the controller still held
    // 25.
    float held = 0;
    std::memcpy(&held, getIcfPointer(int(ICF_DBW)) + 36, 4);
    QCOMPARE(held, 25.0f);
}

void TestCurveEditors::pedalCancelWritesNothing()
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Shown shown;
    answerCurve(&shown, QStringLiteral("Cancel"));
    QCOMPARE(d.doEditDBWPedalvsThrottle(rowPedal), 0);
    QVERIFY(shown.shown);
    QCOMPARE(m_blocks->log(), QStringList{"read aa 36 64"});
}

void TestCurveEditors::boostShowsAndWritesTheModesTable_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<uint32_t>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("xTitle");
    QTest::addColumn<QString>("xUnits");
    QTest::addColumn<uint32_t>("valuesAt");
    QTest::addColumn<QStringList>("log");
    // Values and points of the speed and time tables lie next to each other, so one read of 128
    // bytes fetches both. Only the first 64, the values, are written back.
    QTest::newRow("speed") << int(rowBoostSpeed) << 3u << "Boost vs Speed"
                           << "Speed"
                           << "MPH" << 2576u << QStringList{"read a4 2576 128", "write a4 2576 64"};
    // In mode 0 the row does not decide the table: the row of gear 1 opens the common time table
    // at 2704, the one that boostPointsKeepTheirDecimals reaches from the speed row.
    QTest::newRow("time, row of gear 1")
        << int(rowBoostGear1) << 0u << "Boost vs Time"
        << "Time"
        << "sec" << 2704u << QStringList{"read a4 2704 128", "write a4 2704 64"};
    // The per-gear tables keep the values of all gears together and the points after them: 3380 -
    // 2868 = 512 bytes, eight gears of 64. Hence two reads. The RPM tables are laid out the same
    // way, 4436 - 3924 = 512.
    QTest::newRow("gear 1") << int(rowBoostGear1) << 1u << "Boost vs Gear 1"
                            << "Time"
                            << "sec" << 2868u
                            << QStringList{"read a4 2868 64", "read a4 3380 64",
                                           "write a4 2868 64"};
    QTest::newRow("RPM of gear 1")
        << int(rowBoostGear1) << 2u << "Boost vs RPM (Gear 1)"
        << "Engine"
        << "RPM" << 3924u << QStringList{"read a4 3924 64", "read a4 4436 64", "write a4 3924 64"};
    // Here the points follow 5352 - 4968 = 384 bytes after the values, which is room for six
    // tables of 64 bytes.
    QTest::newRow("manual stage 1")
        << int(rowBoostGear1) << 4u << "Boost Manual Stage 1"
        << "Time"
        << "sec" << 4968u << QStringList{"read a4 4968 64", "read a4 5352 64", "write a4 4968 64"};
}

void TestCurveEditors::boostShowsAndWritesTheModesTable()
{
    QFETCH(int, row);
    QFETCH(uint32_t, mode);
    QFETCH(uint32_t, valuesAt);
    QByteArray boost = m_blocks->image(ICF_BOOST);
    std::memcpy(boost.data() + 16, &mode, 4);
    // Marks the first value of the expected table, so the 7 seen in the dialog shows that the mode
    // led to the right offset.
    putImageFloat(boost, valuesAt, 7);
    m_blocks->setImage(ICF_BOOST, boost);
    QByteArray sys = m_blocks->image(ICF_SYSTEM);
    // First and last entry of the sixteen-point speed scale: 5580 is 5520 + 15 * 4. They become
    // the ends of the axis in mode 3.
    putImageFloat(sys, 5520, 0);
    putImageFloat(sys, 5580, 150);
    m_blocks->setImage(ICF_SYSTEM, sys);
    // Bytes 12 to 19, which take in the mode word at 16. The editor picks its table from the
    // mirror's copy of it.
    QCOMPARE(download_icf_data(ICF_BOOST, 12, 8), 0);
    QCOMPARE(download_icf_data(ICF_SYSTEM, 5520, 64), 0);
    m_blocks->clearLog();

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    Shown shown;
    answerCurve(&shown, QStringLiteral("Set"),
                [](QAbstractItemModel *m) { m->setData(m->index(1, 1), 9.0, Qt::EditRole); });
    QCOMPARE(d.doEditTableBoostGearRPMandManual(row), 0);
    QVERIFY(shown.shown);
    QTEST(shown.title, "title");
    QTEST(shown.xTitle, "xTitle");
    QTEST(shown.xUnits, "xUnits");
    QCOMPARE(shown.y[0], 7.0f);
    QTEST(m_blocks->log(), "log");
    QCOMPARE(imageFloat(m_blocks->image(ICF_BOOST), valuesAt + 4), 9.0f);
    // The other modes do not run over vehicle speed, so the limits set above say nothing about
    // their axis.
    if (mode == 3) {
        QCOMPARE(shown.xMin, 0.0);
        QCOMPARE(shown.xMax, 150.0);
    }
}

void TestCurveEditors::boostUnknownModeRefused()
{
    // The known modes are 0 to 4, as listed in the data above.
    m_blocks->setWord(ICF_BOOST, 16, 5);
    QCOMPARE(download_icf_data(ICF_BOOST, 12, 8), 0);
    m_blocks->clearLog();
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QCOMPARE(d.doEditTableBoostGearRPMandManual(rowBoostSpeed), -1);
    // The mode is rejected before any table is read, so the log stays empty. No dialog answer is
    // armed either, as none may open.
    QVERIFY(m_blocks->log().isEmpty());
}

void TestCurveEditors::boostPointsKeepTheirDecimals()
{
    // Boost targets are set to a tenth of a psi: the labels and the keypad
    // show that, and a point confirmed without typing keeps its exact bits.
    const float points[3] = {6.0f, 6.4f, 6.5f};
    QByteArray boost = m_blocks->image(ICF_BOOST);
    boost.replace(16, 4, QByteArray(4, '\0')); // table mode 0: boost over time
    // Points 0 and 1 get 6.0 and 6.4; qMin holds the index at 2, so the rest get 6.5.
    for (int i = 0; i < 16; ++i)
        putImageFloat(boost, 2704 + 4 * i, points[qMin(i, 2)]);
    // With one decimal 6.43 reads as 6.4, just like point 1. Taking the shown text back as the
    // value would change its bits, and that is what this point is there to catch.
    putImageFloat(boost, 2704 + 4 * 3, 6.43f);
    m_blocks->setImage(ICF_BOOST, boost);
    QCOMPARE(download_icf_data(ICF_BOOST, 12, 16), 0);
    // A 3-bar MAP sensor: boost up to 29 psig.
    const float mapMax = 300;
    // Put straight into the mirror; by (300 - 100) * 0.14503774 the maximum comes to about 29
    // psig.
    std::memcpy(icf_sensor + 140, &mapMax, 4);
    m_blocks->clearLog();

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QString valueFormat, keypadText;
    bool pointKey = false;
    answerNextModal([&](QWidget *w) {
        auto *dlg = qobject_cast<tableEditorWidget *>(w);
        if (!dlg) {
            qWarning() << "not the curve dialog:" << w;
            w->close();
            return;
        }
        valueFormat = dlg->graph()->yAxis().valueFormat;
        // grab() paints the viewport at once, without waiting for the event loop, so the label
        // positions used for the clicks below are those of a painted graph.
        dlg->graph()->viewport()->grab();
        for (int point : {1, 3}) {
            // Armed before the click, because the click opens the keypad as a modal and does not
            // return until it has been closed.
            answerNextModal([&](QWidget *pad) {
                keypadText += pad->findChild<QLineEdit *>()->text() + QLatin1Char(' ');
                pointKey = buttonWithText(pad, QStringLiteral("."))->isEnabled();
                QPushButton *set = buttonWithText(pad, QStringLiteral("Set"));
                // A disabled "Set" would ignore the click and leave the keypad open for ever, so
                // it is closed instead.
                if (set->isEnabled())
                    set->click();
                else
                    pad->close();
            });
            QTest::mouseClick(dlg->graph()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              dlg->graph()->valueLabelArea(point).center());
        }
        clickButton(dlg, QStringLiteral("Set"));
    });
    QCOMPARE(d.doEditTableBoostGearRPMandManual(rowBoostSpeed), 0);
    QCOMPARE(valueFormat, QStringLiteral("%.1f"));
    // Both labels offer 6.4, although point 3 holds 6.43.
    QCOMPARE(keypadText, QStringLiteral("6.4 6.4 "));
    QVERIFY(pointKey);
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write a4 2704 64"));
    const QByteArray after = m_blocks->image(ICF_BOOST);
    // Compares all 64 bytes and not rounded numbers, so even a change in the last bit of one point
    // would show.
    QCOMPARE(after.mid(2704, 64), boost.mid(2704, 64));
}

void TestCurveEditors::boostByGearLabelsAndRange_data()
{
    // The MAP sensor's maximum (kPa) sets the configured boost range.
    QTest::addColumn<float>("mapMax");
    QTest::newRow("2.5 bar sensor") << 250.f;
    // 140 kPa is (140 - 100) * 0.14503774, about 5.8 psig, so the targets, which climb to 7.0, run
    // past the configured range.
    QTest::newRow("targets above the sensor's range") << 140.f;
}

void TestCurveEditors::boostByGearLabelsAndRange()
{
    // Boost by time in gear 1: targets climbing by 0.2 psi to 7.0 and held
    // there crowd the labels at the top of the automatic range.
    QFETCH(float, mapMax);
    QByteArray boost = m_blocks->image(ICF_BOOST);
    putImageWord(boost, 16, 1);
    putImageWord(boost, 24, 0);
    for (int i = 0; i < 16; ++i) {
        // 5.0 + 0.2 * 10 = 7.0, so the curve is flat from point 10 on and the last six labels have
        // to share one height.
        putImageFloat(boost, 2868 + 4 * i, std::min(5.0f + 0.2f * float(i), 7.0f));
        putImageFloat(boost, 3380 + 4 * i, 0.2f * float(i));
    }
    m_blocks->setImage(ICF_BOOST, boost);
    QByteArray sensor = m_blocks->image(ICF_SENSOR);
    putImageFloat(sensor, 80, 10);
    putImageFloat(sensor, 140, mapMax);
    m_blocks->setImage(ICF_SENSOR, sensor);
    QCOMPARE(download_icf_data(ICF_BOOST, 12, 16), 0);
    // Bytes 80 to 143, which cover both the sensor's minimum at 80 and its maximum at 140.
    QCOMPARE(download_icf_data(ICF_SENSOR, 80, 64), 0);

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QStringList faults;
    bool shown = false;
    answerNextCurveDialog([&](tableEditorWidget &dlg) {
        // An empty fault list would also result if the dialog had never opened; this flag tells
        // the two cases apart.
        shown = true;
        // The faults are collected here and checked after the editor has returned, since a failing
        // check inside the lambda would only leave the lambda.
        faults = curveDialogFaults(dlg, QStringLiteral("boost_by_gear_%1").arg(mapMax));
    });
    QCOMPARE(d.doEditTableBoostGearRPMandManual(rowBoostGear1), 0);
    QVERIFY(shown);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestCurveEditors::perGearCurvePicture()
{
    // Three gears of rising curves over engine speed: each gear's labels
    // placed clear, and the axis titles drawn, the X title where the dialog
    // shows it.
    QByteArray adv = risingGearCurves(m_blocks->image(ICF_ADVANCED), 3);
    putImageWord(adv, 11788 + 28, 218); // over engine speed
    m_blocks->setImage(ICF_ADVANCED, adv);
    QCOMPARE(download_icf_data(ICF_ADVANCED, 12, 4), 0);

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QStringList faults;
    QRect xTitle, yTitle, port;
    // Not a value the graph is expected to reach, so the comparison with 0 below cannot pass
    // unless the dialog was really looked at.
    double bottom = -99;
    answerNextCurveDialog([&](tableEditorWidget &dlg) {
        faults = curveDialogFaults(dlg, QStringLiteral("per_gear_curve"));
        xTitle = dlg.graph()->xTitleArea();
        yTitle = dlg.graph()->yTitleArea();
        port = dlg.graph()->viewport()->rect();
        bottom = dlg.graph()->bottom();
    });
    QCOMPARE(d.doEditTable_Adv1DPerGear(rowGearCurve), 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    // The automatic range reaches down to the lowest value of the gears
    // drawn, not to the dialog's unused series.
    QCOMPARE(bottom, 0.0);
    // A default QRect is empty, so this also fails when the dialog never came up.
    QVERIFY(!xTitle.isEmpty() && !yTitle.isEmpty());
    QVERIFY2(port.contains(xTitle),
             qPrintable(QStringLiteral("%1 below %2").arg(xTitle.bottom()).arg(port.bottom())));
}

void TestCurveEditors::typedValueLabelsStayByTheirPoints_data()
{
    // A table as the controller keeps it before it is filled in (every
    // value 0), and one value typed through the label's keypad.
    QTest::addColumn<int>("row");
    QTest::addColumn<uint32_t>("record");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("keys");
    // The first and last points are the crowded ends of the plot, with the scale on one side and
    // the gear buttons on the other. The middle point has neighbours on both sides.
    QTest::newRow("per gear, first point")
        << int(rowGearCurve) << 11788u << QByteArray("Gear Fuel") << 0 << "2.5";
    QTest::newRow("per gear, middle point")
        << int(rowGearCurve) << 11788u << QByteArray("Gear Fuel") << 7 << "2.5";
    QTest::newRow("per gear, last point")
        << int(rowGearCurve) << 11788u << QByteArray("Gear Fuel") << 15 << "2.5";
    QTest::newRow("one curve, first point")
        << int(rowAdvanced1) << 44u << QByteArray("Launch Fuel") << 0 << "2.5";
    QTest::newRow("one curve, last point")
        << int(rowAdvanced1) << 44u << QByteArray("Launch Fuel") << 15 << "2.5";
}

void TestCurveEditors::typedValueLabelsStayByTheirPoints()
{
    // On open and after the value is typed, each label stands over the plot
    // close by its own point: not out toward the gear buttons, not over the
    // scale's labels, not over another label.
    QFETCH(int, row);
    QFETCH(uint32_t, record);
    QFETCH(QByteArray, name);
    QFETCH(int, point);
    QFETCH(QString, keys);
    loadUnsetAdvancedCurve(record, name, 0);
    // The helper's own check returns only from the helper, so without this the test would carry on
    // with a gear count that was never read.
    if (QTest::currentTestFailed())
        return;

    // Pictures are saved only if CURVE_SHOT names a directory, for example as
    // typed_per_gear,_first_point_open.png. `when` also goes in front of each fault, so the
    // message tells whether the label strayed on opening or after typing.
    auto faultsOf = [](tableEditorWidget &dlg, const QString &when) {
        if (!qEnvironmentVariableIsEmpty("CURVE_SHOT"))
            dlg.grab().save(qEnvironmentVariable("CURVE_SHOT") + QStringLiteral("/typed_") +
                            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') +
                            QLatin1Char('_') + when + QStringLiteral(".png"));
        QStringList faults;
        for (const QString &fault : curveLabelStrays(dlg))
            faults << when + QStringLiteral(": ") + fault;
        return faults;
    };

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QStringList faults;
    // No key sequence here gives -99, so a dialog or keypad that never opened shows up in the
    // comparison with the typed number.
    float typed = -99;
    answerNextCurveDialog([&](tableEditorWidget &dlg) {
        // Label positions depend on the room there is, so the findings count for the 800 by 480
        // screen only. Inside the lambda a failure marks the test and skips the rest of the
        // lambda.
        QCOMPARE(dlg.size(), QSize(800, 480));
        graphEdit *graph = dlg.graph();
        QWidget *port = graph->viewport();
        port->grab();
        faults << faultsOf(dlg, QStringLiteral("open"));
        // As a finger does it: the point first, then its label's keypad.
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, graph->pointPosition(point));
        // Painted again after the selection, so that the click on the label goes to where it
        // stands now.
        port->grab();
        answerNextModal([&keys](QWidget *pad) {
            // An empty separator splits the text into single characters: "2.5" gives the keys "2",
            // "." and "5", with "Set" added at the end.
            const QStringList presses = keys.split(QString(), Qt::SkipEmptyParts) << "Set";
            for (const QString &key : presses) {
                QPushButton *b = buttonWithText(pad, key);
                // Without this a missing or disabled key would leave the keypad open and the test
                // waiting.
                if (!b || !b->isEnabled()) {
                    qWarning() << "no key" << key;
                    pad->close();
                    return;
                }
                b->click();
            }
        });
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier,
                          graph->valueLabelArea(point).center());
        // The click above has returned, so the keypad is closed and the cell already holds the
        // typed value.
        typed = dlg.curveCell(point, 1);
        port->grab();
        faults << faultsOf(dlg, QStringLiteral("typed"));
    });
    // The per-gear and the one-curve record are laid out differently, and each has its own editor.
    if (row == rowGearCurve)
        QCOMPARE(d.doEditTable_Adv1DPerGear(row), 0);
    else
        QCOMPARE(d.doEditTable_Adv1D(row), 0);
    QCOMPARE(typed, keys.toFloat());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestCurveEditors::anyPointEditedLabelsStayByTheirPoints_data()
{
    // A table of zeros as a new controller holds it, shown as the fuel flow
    // offsets are, and one point, selected, set to `value`: in turn each of
    // the sixteen.
    QTest::addColumn<int>("series");
    QTest::addColumn<float>("value");
    QTest::newRow("five gears, a small step") << 5 << 1.0f;
    QTest::newRow("five gears, midway") << 5 << 2.5f;
    QTest::newRow("five gears, to the top") << 5 << 10.0f;
    QTest::newRow("five gears, below the view") << 5 << -1.0f;
    QTest::newRow("one curve, a small step") << 1 << 1.0f;
    QTest::newRow("one curve, below the view") << 1 << -1.0f;
}

void TestCurveEditors::anyPointEditedLabelsStayByTheirPoints()
{
    QFETCH(int, series);
    QFETCH(float, value);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning")); // the editors' style sheet
    QStringList faults;
    for (int point = 0; point < 16; ++point) {
        // A new dialog for each point, so every edit starts from a table of zeros and not from the
        // curve the previous point left behind.
        tableEditorWidget dlg(QStringLiteral("Gear Fuel"), QStringLiteral("No Axis Input"),
                              QStringLiteral("Fuel Flow Offset"), &d);
        float zeros[16] = {};
        dlg.setXAxis(QString(), "%.0f", "%.0f", 0, 0, 1, true, true, zeros);
        dlg.setYAxis("lb/hr", "%.3f", "%.1f", -100000, 100000, 1, true, true, true);
        // Sixteen values for each curve, one curve after the other.
        std::vector<float> values(16 * size_t(series), 0.0f);
        dlg.setValues(series, values.data(), 16);
        QStringList names;
        // A single curve gets no names: the second condition ends the loop before its first pass
        // and the list stays empty.
        for (int g = 1; g <= series && series > 1; ++g)
            names << QStringLiteral("Gear %1").arg(g);
        dlg.setSeriesNames(names);
        // Shown without a modal loop, so the test goes on directly and needs no armed answer.
        dlg.show();
        graphEdit *graph = dlg.graph();
        graph->viewport()->grab();
        // The dialog opens the same way for each of the sixteen points, so a fault on opening is
        // reported once.
        if (point == 0)
            for (const QString &fault : curveLabelStrays(dlg))
                faults << QStringLiteral("open: ") + fault;
        QTest::mouseClick(graph->viewport(), Qt::LeftButton, Qt::NoModifier,
                          graph->pointPosition(point));
        QAbstractItemModel *model = graph->model();
        // The click has to have selected the point, because the labels are to be judged with the
        // edited point selected.
        QVERIFY(graph->selectionModel()->isSelected(model->index(point, 1)));
        // Goes through the model and not the keypad, which also allows values outside the visible
        // range, such as -1.
        model->setData(model->index(point, 1), value, Qt::EditRole);
        graph->viewport()->grab();
        if (!qEnvironmentVariableIsEmpty("CURVE_SHOT"))
            dlg.grab().save(qEnvironmentVariable("CURVE_SHOT") + QStringLiteral("/edited_") +
                            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') +
                            QStringLiteral("_%1.png").arg(point));
        // Faults are gathered over all sixteen points before the check, so one run names every
        // point whose label strays.
        for (const QString &fault : curveLabelStrays(dlg))
            faults << QStringLiteral("point %1: ").arg(point) + fault;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestCurveEditors::unsetAdvancedCurvesNamed_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<uint32_t>("record");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<uint32_t>("axis");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("xTitle");
    QTest::newRow("per gear, no axis input")
        << int(rowGearCurve) << 11788u << QByteArray("Gear Fuel") << 0u << "Gear Fuel"
        << "No Axis Input";
    QTest::newRow("one curve, no axis input")
        << int(rowAdvanced1) << 44u << QByteArray("Launch Fuel") << 0u << "Launch Fuel"
        << "No Axis Input";
    // When the record holds no name the heading falls back to the table's own title, and input 218
    // is shown as "RPM".
    QTest::newRow("per gear unnamed, over engine speed")
        << int(rowGearCurve) << 11788u << QByteArray() << 218u << "1DGear#1 Table"
        << "RPM";
    // An input without a known name still gets a title, made from its number.
    QTest::newRow("one curve unnamed, input nothing names")
        << int(rowAdvanced1) << 44u << QByteArray() << 320u << "AT 1D #1 Table"
        << "Input 320";
}

void TestCurveEditors::unsetAdvancedCurvesNamed()
{
    // A table as a controller keeps it before it is filled in: every
    // breakpoint and value 0, of a type shown with three decimals. Each
    // point's value label stands apart from the others and over the plot,
    // and the dialog names the table and its axis.
    QFETCH(int, row);
    QFETCH(uint32_t, record);
    QFETCH(QByteArray, name);
    QFETCH(uint32_t, axis);
    QFETCH(QString, heading);
    QFETCH(QString, xTitle);
    loadUnsetAdvancedCurve(record, name, axis);
    if (QTest::currentTestFailed())
        return;

    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QStringList faults;
    QString shownHeading, shownX;
    answerNextCurveDialog([&](tableEditorWidget &dlg) {
        faults = curveDialogFaults(dlg, QStringLiteral("unset_") + QTest::currentDataTag());
        faults += touchingLabels(*dlg.graph());
        // A flat curve has room above it all along: no label need stand
        // farther out than centred on the last point.
        const graphEdit &graph = *dlg.graph();
        // The x position of the plot's right edge in the viewport, where the last point stands:
        // the space in front of the plot plus its width, less what has been scrolled away.
        const int right = graphEdit::margin + graph.labelWidth() + graph.plotWidth() -
                          graph.horizontalScrollBar()->value();
        for (int i = 0; i < 16; ++i) {
            const QRect label = graph.valueLabelArea(i);
            // Half a label's width, rounded up, may stand past the last point. With the edge at
            // 700, a label 41 wide and centred there covers 680 to 720, within the limit of 700 +
            // 21 = 721.
            if (label.right() > right + (label.width() + 1) / 2)
                faults << QStringLiteral("label %1 (%2 to %3) runs past the plot (%4)")
                              .arg(i)
                              .arg(label.left())
                              .arg(label.right())
                              .arg(right);
        }
        // The last visible label is taken as the heading, so another visible label placed after it
        // would change what is compared.
        for (auto *l : dlg.findChildren<QLabel *>())
            if (l->isVisible())
                shownHeading = l->text();
        shownX = dlg.graph()->xAxis().title;
    });
    if (row == rowGearCurve)
        QCOMPARE(d.doEditTable_Adv1DPerGear(row), 0);
    else
        QCOMPARE(d.doEditTable_Adv1D(row), 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    QCOMPARE(shownHeading, heading);
    QCOMPARE(shownX, xTitle);
}

void TestCurveEditors::refusedReadShowsOneBox()
{
    // The editor tells of the refused read; the menu adds nothing to it.
    m_blocks->failCommand(icf_command(ICF_FUEL, ICF_OP_READ), 6, 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    DialogSpy boxes("QMessageBox");
    // Called through the menu and not through doEditTable1_16, because a second message could only
    // come from the menu's handling of the failed editor.
    d.handleClick(rowCranking);
    QCOMPARE(boxes.shown(),
             QStringList{QStringLiteral("Cannot read ECU settings due to password protection")});
}

// The test class is declared in a .cpp, so the moc file has to be included after it for its slots
// to be found.
VELTRA_TEST_MAIN_ON_DISPLAY(TestCurveEditors)
#include "tst_curveeditors.moc"
