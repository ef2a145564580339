// The transmission and traction curve editors against the fake controller:
// the curves, axes and buttons the dialog shows, what "Set" stores and
// which range goes to the controller.
#include "fakecontroller/fakeblocks.h"
#include "support/blocklinktest.h"
#include "support/curvelabels.h"
#include "support/displayscreen.h"
#include "support/eventwait.h"
#include "support/temproot.h"

#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/parammenu.h"
#include "tuning/widgets/tableeditorwidget.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Indexes into myparamlist. The tests pass them to the editors and also read the expected label,
// offset and icfId through them, so a value must move with its row in that table.
enum Rows {
    rowShift12 = 44, // shift n is row 44 + n
    rowLockUnlock = 55,
    rowLinePressure = 70,
    rowTimingReduction = 532,
    rowBoostReduction = 544,
    rowBoostRates = 545,
};

// Transmission fixture: upshift point i of shift k at 100 + 10k + i MPH,
// downshift at 10k + i, the line pressure of gear g at 10g + i percent.
float upshift(int k, int i)
{
    // At the same point, neighbouring shifts differ by 10, so a single cell tells which shift was
    // drawn. Upshifts start at 100 and downshifts end at 55 (shift 4, point 15), so the two kinds
    // cannot be confused either.
    return float(100 + 10 * k + i);
}

float downshift(int k, int i)
{
    return float(10 * k + i);
}

const float kRatios[5] = {3.0f, 2.0f, 1.5f, 1.0f, 0.8f};
constexpr float kTire = 28;
constexpr float kAxle = 3.73f;
constexpr float kWotRpm = 6000;
constexpr uint32_t kMaxSpeed = 160;

// The road speed at the wide-open-throttle upshift of shift n.
double referenceSpeed(int n)
{
    // With these constants shift 0 gives 6000 * 0.00595 * 14 / (3.0 * 3.73), about 44.67 MPH, and
    // shift 3 about 134. The ratios all differ, so a line computed from the wrong gear shows up.
    return double(kWotRpm) * 0.00595 * (double(kTire) * 0.5) / (double(kRatios[n]) * double(kAxle));
}

// What a curve dialog showed.
struct Shown {
    // Stays false unless a tableEditorWidget really opened. Tests check it before trusting the
    // other fields, whose defaults could otherwise pass for real values.
    bool shown = false;
    QString title, xTitle, xUnits, yTitle, yUnits;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int series = 0;
    QStringList buttons;
    float x[16] = {};
    // Indexed by series, then point. Cells are read for all 14 columns, but only the first
    // `series` rows are meaningful to compare.
    float y[14][16] = {};
    float reference = 0;
    QColor colours[4];
    int markers[4] = {};
};

// Arms the next curve dialog: records it, lets `edit` act on it and
// presses `press`.
void answerCurve(Shown *shown, const QString &press,
                 std::function<void(tableEditorWidget *)> edit = nullptr)
{
    // Captures by value, so the callback keeps its own copy of `press` and `edit` but just the
    // pointer to `shown`. The caller's Shown must outlive the dialog.
    answerNextModal([=](QWidget *w) {
        auto *dlg = qobject_cast<tableEditorWidget *>(w);
        if (!dlg) {
            // An unexpected dialog is closed rather than left open, because the editor call would
            // otherwise stay blocked in it. `shown->shown` remains false and the test fails on
            // that.
            w->close();
            return;
        }
        const graphEdit *g = dlg->graph();
        shown->shown = true;
        shown->title = dlg->findChild<QLabel *>()->text();
        shown->xTitle = g->xAxis().title;
        shown->xUnits = g->xAxis().units;
        shown->xMin = g->xAxis().min;
        shown->xMax = g->xAxis().max;
        shown->yTitle = g->yAxis().title;
        shown->yUnits = g->yAxis().units;
        shown->yMin = g->yAxis().min;
        shown->yMax = g->yAxis().max;
        shown->series = g->numSeries();
        for (QAbstractButton *b : dlg->seriesButtons()->buttons())
            shown->buttons << b->text();
        for (int i = 0; i < 16; ++i) {
            // Column 0 of the table holds the x breakpoints and the curves start at column 1,
            // hence the s + 1 below.
            shown->x[i] = dlg->curveCell(i, 0);
            for (int s = 0; s < 14; ++s)
                shown->y[s][i] = dlg->curveCell(i, s + 1);
        }
        shown->reference = g->yReferenceValue();
        for (int s = 0; s < 4; ++s) {
            shown->colours[s] = g->seriesColor(s);
            shown->markers[s] = g->seriesMarker(s);
        }
        // Runs after the recording and before the button press, so Shown holds the curves as they
        // were first displayed and the edits are what "Set" sees.
        if (edit)
            edit(dlg);
        for (auto *b : dlg->findChildren<QPushButton *>())
            if (b->text() == press) {
                // Returns straight after the click, as the button may already have ended the
                // dialog.
                b->click();
                return;
            }
        // No button carries the wanted text. Closing lets the editor return instead of blocking
        // the test.
        dlg->close();
    });
}

// Sets point `point` of series `series` (from 1) through the dialog's model.
void editPoint(tableEditorWidget *dlg, int series, int point, double value)
{
    // Model rows are points and columns are series, so series 2, point 15 is row 15, column 2. The
    // result of setData is not checked here; the callers notice a refused edit when they compare
    // the stored image.
    QAbstractItemModel *m = dlg->tableView()->model();
    m->setData(m->index(point, series), value, Qt::EditRole);
}

} // namespace

// A test loads a known image into controller and mirror, lets one editor run with a scripted
// answer, then compares three things: what the dialog displayed, the last command in the
// controller's log and the bytes left in the block. The link is opened once for the whole class,
// while init() brings the data back to a common start before each test.
class TestTransCurves : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void shiftTable_data();
    void shiftTable();
    void shiftReferenceNeedsRatios_data();
    void shiftReferenceNeedsRatios();
    void loadAxis_data();
    void loadAxis();
    void linePressurePerGear_data();
    void linePressurePerGear();
    void lockUnlock();
    void tractionReductionsInOwnSlots();
    void tractionRates();
    void tractionWriteFailure_data();
    void tractionWriteFailure();
    void wrongTractionType();
    void refreshFailureShowsNothing_data();
    void refreshFailureShowsNothing();
    void shiftTableRendering();
    void crowdedLabelsClear_data();
    void crowdedLabelsClear();

private:
    // Loads the transmission fixture into controller and mirror; type 4
    // makes five gears, another four.
    void loadTransmission(uint32_t type, const std::function<void(QByteArray &)> &change = {});
    void loadTraction();
    // Runs editor `run` on `row` with the dialog answered as given.
    int run(int (zarnCustomize::*editor)(int), int row, Shown *shown, const QString &press,
            std::function<void(tableEditorWidget *)> edit = nullptr);
};

void TestTransCurves::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestTransCurves::cleanupTestCase()
{
    closeBlockLink();
    icf_reset();
}

void TestTransCurves::init()
{
    icf_reset();
    // Has to follow icf_reset(), so that the fake controller starts with the same contents as the
    // freshly reset mirrors.
    m_blocks->copyFromMirrors();
    m_blocks->clearLog();
}

void TestTransCurves::cleanup()
{
    // Clears the failure armed by tractionWriteFailure(). It is done here because a failed
    // QCOMPARE leaves the test function early, while cleanup() still runs.
    m_blocks->failCommand(icf_command(ICF_TRACTION, ICF_OP_WRITE), 0);
    // Objects released with deleteLater() wait for an event loop that a test function may not
    // return to. Sending the events now destroys them before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestTransCurves::loadTransmission(uint32_t type,
                                       const std::function<void(QByteArray &)> &change)
{
    QByteArray t = m_blocks->image(ICF_TRANS);
    putImageWord(t, 12, type);
    for (int n = 0; n < 5; ++n) {
        putImageFloat(t, 24 + 4 * uint32_t(n), kRatios[n]);
        putImageFloat(t, 996 + 4 * uint32_t(n), kWotRpm);
        for (int i = 0; i < 16; ++i) {
            // A shift takes 128 bytes from offset 100: 16 upshift floats, then 16 downshift floats
            // 64 bytes further on. Shift 1 therefore has its upshift at 228 and its downshift at
            // 292.
            putImageFloat(t, 100 + 128 * uint32_t(n) + 4 * uint32_t(i), upshift(n, i));
            putImageFloat(t, 164 + 128 * uint32_t(n) + 4 * uint32_t(i), downshift(n, i));
        }
    }
    // Fills all eight gear slots even though the fixtures have four or five gears, so
    // linePressurePerGear() can check that the unused slots keep their values.
    for (uint32_t g = 0; g < 8; ++g)
        for (uint32_t i = 0; i < 16; ++i)
            putImageFloat(t, 1024 + 64 * g + 4 * i, float(10 * g + i));
    for (uint32_t i = 0; i < 16; ++i) {
        putImageFloat(t, 2140 + 4 * i, float(50 + i));
        putImageFloat(t, 2204 + 4 * i, float(40 + i));
    }
    putImageFloat(t, 60, kTire);
    putImageFloat(t, 64, kAxle);
    putImageWord(t, 92, kMaxSpeed);
    // Runs last, so a test can override any fixture value before the image is installed.
    if (change)
        change(t);
    m_blocks->setImage(ICF_TRANS, t);
    // Brings the image from the controller into the mirror, from offset 12 to the end of the
    // block. A failed QCOMPARE in this helper returns from the helper alone; the calling test
    // carries on with the failure recorded.
    QCOMPARE(download_icf_data(ICF_TRANS, 12, uint32_t(t.size()) - 12), 0);
    // Drops the entries made by the download, so the log a test inspects holds just the editor's
    // own traffic.
    m_blocks->clearLog();
}

void TestTransCurves::loadTraction()
{
    QByteArray t = m_blocks->image(ICF_TRACTION);
    // Four tables of 384 bytes, each made of six 64-byte slots. Slot c is filled with the constant
    // c + 1, so a curve's value names the slot it was read from.
    for (uint32_t R : {596u, 980u, 1396u, 1780u})
        for (uint32_t i = 0; i < 16; ++i) {
            for (uint32_t c = 0; c < 6; ++c)
                putImageFloat(t, R + 64 * c + 4 * i, float(c + 1));
            // Slot 3 holds the RPM breakpoints, 0 to 15000. This must come after the loop above,
            // which has just put 4.0 there.
            putImageFloat(t, R + 192 + 4 * i, float(1000 * i));
        }
    m_blocks->setImage(ICF_TRACTION, t);
    QCOMPARE(download_icf_data(ICF_TRACTION, 596, 1600), 0);
    m_blocks->clearLog();
}

int TestTransCurves::run(int (zarnCustomize::*editor)(int), int row, Shown *shown,
                         const QString &press, std::function<void(tableEditorWidget *)> edit)
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    // Armed before the editor is called, because that call does not return until its modal dialog
    // has been answered.
    answerCurve(shown, press, std::move(edit));
    return (d.*editor)(row);
}

void TestTransCurves::shiftTable_data()
{
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<int>("n");
    // The extra 1 keeps downshift 0 distinct from upshift 0, as -0 would equal 0. For example -2
    // stands for the downshift of shift 1.
    QTest::addColumn<QList<int>>("curves"); // shift k's upshift k, downshift -(k + 1)
    QTest::addColumn<QStringList>("buttons");
    // Flat pairs starting with the third curve, one pair per reference curve. The shift's own two
    // curves come first and are not described here.
    QTest::addColumn<QList<int>>("looks"); // colour of series 2 and 3, marker
    // After its own pair a shift shows the next shift's downshift and the previous shift's
    // upshift. The first shift has no previous one, so one reference curve remains.
    QTest::newRow("1-2 of five") << 4u << 0 << QList<int>{0, -1, -2}
                                 << QStringList{"1-2 Upshift", "2-1 Downshift"}
                                 << QList<int>{Qt::gray, 1};
    QTest::newRow("2-3 of five") << 4u << 1 << QList<int>{1, -2, -3, 0}
                                 << QStringList{"2-3 Upshift", "3-2 Downshift"}
                                 << QList<int>{Qt::darkGray, 1, Qt::gray, 0};
    // The last shift has no next one, so its single reference curve is the previous upshift. The
    // row below gets the same result from a four-gear type, although the image also holds data for
    // a further shift.
    QTest::newRow("4-5, the last of five")
        << 4u << 3 << QList<int>{3, -4, 2} << QStringList{"4-5 Upshift", "5-4 Downshift"}
        << QList<int>{Qt::gray, 0};
    QTest::newRow("3-4, the last of four")
        << 0u << 2 << QList<int>{2, -3, 1} << QStringList{"3-4 Upshift", "4-3 Downshift"}
        << QList<int>{Qt::gray, 0};
}

void TestTransCurves::shiftTable()
{
    QFETCH(uint32_t, type);
    QFETCH(int, n);
    QFETCH(QList<int>, curves);
    QFETCH(QStringList, buttons);
    QFETCH(QList<int>, looks);
    loadTransmission(type);
    // Taken after loading, as the baseline for the byte comparison at the end.
    const QByteArray before = m_blocks->image(ICF_TRANS);
    Shown shown;
    // Every curve shown is edited; only the shift's own two may be kept.
    const int count = int(curves.size());
    const int result = run(&zarnCustomize::doEditTransShiftGraphN_16, rowShift12 + n, &shown,
                           QStringLiteral("Set"), [count](tableEditorWidget *dlg) {
                               for (int s = 1; s <= count; ++s)
                                   editPoint(dlg, s, 5, 150.0 + s);
                           });
    QCOMPARE(result, 0);
    QVERIFY(shown.shown);
    QCOMPARE(shown.title, QString::fromUtf8(myparamlist[rowShift12 + n].label));
    QCOMPARE(shown.yTitle, QStringLiteral("Speed"));
    QCOMPARE(shown.yUnits, QStringLiteral("MPH"));
    QCOMPARE(shown.yMax, double(kMaxSpeed));
    QCOMPARE(shown.series, count);
    QCOMPARE(shown.buttons, buttons);
    for (int s = 0; s < count; ++s) {
        // Undoes the encoding of the data column: -3 becomes shift 2, whose downshift at point 9
        // is 29.
        const int k = curves[s] >= 0 ? curves[s] : -curves[s] - 1;
        const float expected = curves[s] >= 0 ? upshift(k, 9) : downshift(k, 9);
        QCOMPARE(shown.y[s][9], expected);
    }
    QCOMPARE(shown.reference, float(referenceSpeed(n)));
    QCOMPARE(shown.colours[1], QColor(Qt::blue));
    QCOMPARE(shown.markers[1], 1);
    for (int s = 2; s < count; ++s) {
        // Series 2 reads looks[0] and looks[1], series 3 reads looks[2] and looks[3].
        QCOMPARE(shown.colours[s], QColor(Qt::GlobalColor(looks[2 * (s - 2)])));
        QCOMPARE(shown.markers[s], looks[2 * (s - 2) + 1]);
    }

    // The write is a span of 896 bytes from the row's offset, much more than the 128 bytes of one
    // shift. The log therefore cannot show which curves changed; the image comparison below does
    // that.
    QCOMPARE(m_blocks->log().last(),
             QStringLiteral("write a8 %1 896").arg(myparamlist[rowShift12 + n].offset));
    QByteArray after = m_blocks->image(ICF_TRANS);
    const uint32_t up = 100 + 128 * uint32_t(n), down = up + 64;
    // Point 5 lies 5 * 4 = 20 bytes into a curve. The values are those the callback gave to series
    // 1 and 2.
    QCOMPARE(imageFloat(after, up + 20), 151.0f);
    QCOMPARE(imageFloat(after, down + 20), 152.0f);
    // Nothing else changed: the reference curves were only shown.
    putImageFloat(after, up + 20, upshift(n, 5));
    // With both edits put back the image must match byte for byte. The 153 and 154 typed into the
    // reference curves would break that if they had been stored.
    putImageFloat(after, down + 20, downshift(n, 5));
    QVERIFY(after == before);
}

void TestTransCurves::shiftReferenceNeedsRatios_data()
{
    QTest::addColumn<uint32_t>("offset");
    QTest::addColumn<float>("value");
    // Offset 24 is the first gear's ratio and 64 the axle ratio, both divisors in the reference
    // speed of shift 0.
    QTest::newRow("gear ratio 0") << 24u << 0.0f;
    QTest::newRow("axle ratio 0") << 64u << 0.0f;
    // Not zero, yet the speed comes to about 1.7e40, which is beyond the range of a float.
    QTest::newRow("ratio too small for a speed") << 64u << 1e-38f;
    // NaN compares false with every number, so a plain test against zero does not catch it.
    QTest::newRow("ratio not a number") << 24u << float(NAN);
}

void TestTransCurves::shiftReferenceNeedsRatios()
{
    QFETCH(uint32_t, offset);
    QFETCH(float, value);
    loadTransmission(4, [&](QByteArray &t) { putImageFloat(t, offset, value); });
    Shown shown;
    QCOMPARE(run(&zarnCustomize::doEditTransShiftGraphN_16, rowShift12, &shown,
                 QStringLiteral("Cancel")),
             0);
    QVERIFY(shown.shown);
    // The curves themselves do not depend on the ratios, so the three of shift 1-2 must still
    // appear.
    QCOMPARE(shown.series, 3);
    // No line: the graph keeps its resting value at the foot of the axis.
    QCOMPARE(shown.reference, 0.0f);
    QVERIFY(!m_blocks->log().join(' ').contains("write"));
}

void TestTransCurves::loadAxis_data()
{
    QTest::addColumn<int>("row");
    // Offset in the transmission block of the word that chooses the load axis: 76 for shifts, 80
    // for line pressure, 84 for lock/unlock.
    QTest::addColumn<uint32_t>("selectAt");
    QTest::addColumn<uint32_t>("select");
    QTest::addColumn<QString>("xTitle");
    QTest::addColumn<QString>("xUnits");
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<float>("x1");
    QTest::addColumn<float>("x15");
    // The throttle axis has 16 evenly spaced points from 0 to 100 percent, so the step is 100 /
    // 15. The MAP values come from the breakpoints 20 + 15 * i set in the test: 35 at point 1 and
    // 245 at point 15.
    const float tps1 = 6.6666665f, tps15 = 15 * 6.6666665f;
    QTest::newRow("shift, MAP") << int(rowShift12) << 76u << 1u << "MAP"
                                << "kPa" << 10.0 << 250.0 << 35.0f << 245.0f;
    QTest::newRow("shift, throttle") << int(rowShift12) << 76u << 0u << "TPS"
                                     << "%" << 0.0 << 100.0 << tps1 << tps15;
    QTest::newRow("line pressure, MAP") << int(rowLinePressure) << 80u << 1u << "MAP"
                                        << "kPa" << 10.0 << 250.0 << 35.0f << 245.0f;
    // Shows that the line pressure editor takes MAP for the value 1 and not for any nonzero value.
    QTest::newRow("line pressure, 2 is throttle") << int(rowLinePressure) << 80u << 2u << "TPS"
                                                  << "%" << 0.0 << 100.0 << tps1 << tps15;
    QTest::newRow("lock, MAP") << int(rowLockUnlock) << 84u << 1u << "MAP"
                               << "kPa" << 10.0 << 250.0 << 35.0f << 245.0f;
    QTest::newRow("lock, throttle") << int(rowLockUnlock) << 84u << 0u << "TPS"
                                    << "%" << 0.0 << 100.0 << tps1 << tps15;
}

void TestTransCurves::loadAxis()
{
    QFETCH(int, row);
    QFETCH(uint32_t, selectAt);
    QFETCH(uint32_t, select);
    // Only the editor's own select word counts: the others say the opposite.
    loadTransmission(4, [&](QByteArray &t) {
        // A select of 1 gives the other words 0, and 0 gives them 1. The min() keeps a select of 2
        // from wrapping the unsigned subtraction to a huge number; the others are then 0.
        for (uint32_t at : {76u, 80u, 84u})
            putImageWord(t, at, at == selectAt ? select : 1 - std::min(select, 1u));
    });
    QByteArray sys = m_blocks->image(ICF_SYSTEM);
    for (uint32_t i = 0; i < 16; ++i)
        putImageFloat(sys, 5160 + 4 * i, float(20 + 15 * i));
    m_blocks->setImage(ICF_SYSTEM, sys);
    QByteArray sensor = m_blocks->image(ICF_SENSOR);
    // These two sensor floats become the ends of the MAP axis, 10 and 250 kPa. They sit at 80 and
    // 140, so the 64 bytes downloaded from 80 just cover both.
    putImageFloat(sensor, 80, 10);
    putImageFloat(sensor, 140, 250);
    m_blocks->setImage(ICF_SENSOR, sensor);
    // setImage() changes the controller's side; the downloads carry the new values into the mirror
    // as well.
    QCOMPARE(download_icf_data(ICF_SYSTEM, 5160, 64), 0);
    QCOMPARE(download_icf_data(ICF_SENSOR, 80, 64), 0);

    int (zarnCustomize::*editor)(int) = &zarnCustomize::doEditTransShiftGraphN_16;
    if (row == rowLinePressure)
        editor = &zarnCustomize::doEditTransLinePressure;
    else if (row == rowLockUnlock)
        editor = &zarnCustomize::doEditTransLockUnlockGraph;
    Shown shown;
    QCOMPARE(run(editor, row, &shown, QStringLiteral("Cancel")), 0);
    QVERIFY(shown.shown);
    // QTEST looks up the expected value in the named data column, which is why these columns have
    // no QFETCH.
    QTEST(shown.xTitle, "xTitle");
    QTEST(shown.xUnits, "xUnits");
    QTEST(shown.xMin, "xMin");
    QTEST(shown.xMax, "xMax");
    QTEST(shown.x[1], "x1");
    QTEST(shown.x[15], "x15");
}

void TestTransCurves::linePressurePerGear_data()
{
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("four gears") << 0u
                                << QStringList{"1st Gear", "2nd Gear", "3rd Gear", "4th Gear"};
    QTest::newRow("five gears") << 4u
                                << QStringList{"1st Gear", "2nd Gear", "3rd Gear", "4th Gear",
                                               "5th Gear"};
}

void TestTransCurves::linePressurePerGear()
{
    QFETCH(uint32_t, type);
    QFETCH(QStringList, buttons);
    loadTransmission(type);
    // The number of expected buttons doubles as the gear count for the edits and for the split
    // between changed and untouched slots.
    const int gears = int(buttons.size());
    Shown shown;
    QCOMPARE(run(&zarnCustomize::doEditTransLinePressure, rowLinePressure, &shown,
                 QStringLiteral("Set"),
                 [gears](tableEditorWidget *dlg) {
                     for (int s = 1; s <= gears; ++s)
                         editPoint(dlg, s, 2, 90.0 + s);
                 }),
             0);
    QVERIFY(shown.shown);
    QCOMPARE(shown.buttons, buttons);
    QCOMPARE(shown.series, gears);
    QCOMPARE(shown.yTitle, QStringLiteral("Duty Cycle"));
    QCOMPARE(shown.yUnits, QStringLiteral("%"));
    QCOMPARE(shown.yMax, 100.0);
    // The last gear's point 3, for example 43 with five gears, shows that the last curve comes
    // from its own slot.
    QCOMPARE(shown.y[gears - 1][3], float(10 * (gears - 1) + 3));
    // All eight slots of 64 bytes are written whatever the gear count is.
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write a8 1024 512"));
    const QByteArray after = m_blocks->image(ICF_TRANS);
    // Point 2 is 8 bytes into a slot. With five gears, gear 4 now holds 95, while gear 5 must
    // still hold its fixture value of 52.
    for (int g = 0; g < 8; ++g)
        QCOMPARE(imageFloat(after, 1024 + 64 * uint32_t(g) + 8),
                 g < gears ? float(91 + g) : float(10 * g + 2));
}

void TestTransCurves::lockUnlock()
{
    loadTransmission(4);
    Shown shown;
    QCOMPARE(run(&zarnCustomize::doEditTransLockUnlockGraph, rowLockUnlock, &shown,
                 QStringLiteral("Set"),
                 [](tableEditorWidget *dlg) {
                     // The first lock point and the last unlock point are the two ends of the
                     // written range: 2140 and 2264, the latter ending at 2140 + 128.
                     editPoint(dlg, 1, 0, 77);
                     editPoint(dlg, 2, 15, 66);
                 }),
             0);
    QVERIFY(shown.shown);
    QCOMPARE(shown.buttons, (QStringList{"Lock", "Unlock"}));
    QCOMPARE(shown.yTitle, QStringLiteral("Speed"));
    QCOMPARE(shown.yMax, double(kMaxSpeed));
    QCOMPARE(shown.y[0][1], 51.0f);
    QCOMPARE(shown.y[1][1], 41.0f);
    QCOMPARE(shown.colours[0], QColor(Qt::red));
    QCOMPARE(shown.markers[0], 0);
    QCOMPARE(shown.colours[1], QColor(Qt::gray));
    QCOMPARE(shown.markers[1], 1);
    // This dialog sets no reference line, so the graph reports its resting value.
    QCOMPARE(shown.reference, 0.0f);
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write a8 2140 128"));
    const QByteArray after = m_blocks->image(ICF_TRANS);
    QCOMPARE(imageFloat(after, 2140), 77.0f);
    QCOMPARE(imageFloat(after, 2204 + 60), 66.0f);
}

void TestTransCurves::tractionReductionsInOwnSlots()
{
    loadTraction();
    const uint32_t R = 1396;
    Shown shown;
    QCOMPARE(run(&zarnCustomize::doEditTractionReduction, rowBoostReduction, &shown,
                 QStringLiteral("Set"),
                 [](tableEditorWidget *dlg) {
                     for (int s = 1; s <= 3; ++s)
                         editPoint(dlg, s, 4, 11.0 * s);
                 }),
             0);
    QVERIFY(shown.shown);
    QCOMPARE(shown.buttons, (QStringList{"Maximum", "Large", "Small"}));
    QCOMPARE(shown.xTitle, QStringLiteral("Driveshaft"));
    QCOMPARE(shown.xUnits, QStringLiteral("RPM"));
    QCOMPARE(shown.xMax, 20.0); // thousands
    // The stored breakpoint is 3000 RPM; the dialog divides by 1000 to fit its axis in thousands.
    QCOMPARE(shown.x[3], 3.0f);
    QCOMPARE(shown.yTitle, QStringLiteral("Boost Reduction"));
    QCOMPARE(shown.yUnits, QStringLiteral("PSI"));
    QCOMPARE(shown.yMax, 60.0);
    QCOMPARE(shown.y[2][0], 3.0f);
    // The 256 bytes take in the three curves and the breakpoint slot behind them, so the
    // breakpoints go to the controller too.
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write ab 1396 256"));
    const QByteArray after = m_blocks->image(ICF_TRACTION);
    QCOMPARE(imageFloat(after, R + 16), 11.0f);
    QCOMPARE(imageFloat(after, R + 64 + 16), 22.0f);
    QCOMPARE(imageFloat(after, R + 128 + 16), 33.0f);
    // Must be 4000 and not the displayed 4: the scaling for the axis may not leak into what is
    // stored.
    QCOMPARE(imageFloat(after, R + 192 + 16), 4000.0f); // breakpoints kept
}

void TestTransCurves::tractionRates()
{
    loadTraction();
    const uint32_t R = 1396;
    Shown shown;
    QCOMPARE(run(&zarnCustomize::doEditTractionRate, rowBoostRates, &shown, QStringLiteral("Set"),
                 [](tableEditorWidget *dlg) {
                     // The display order is the reverse of the storage order. Series 1, "Removal",
                     // belongs in slot 5 at R + 320 and series 2, "Restore", in slot 4 at R + 256;
                     // the fixture constants 6 and 5 expose a swap.
                     editPoint(dlg, 1, 0, 12);
                     editPoint(dlg, 2, 0, 21);
                 }),
             0);
    QVERIFY(shown.shown);
    QCOMPARE(shown.buttons, (QStringList{"Removal", "Restore"}));
    QCOMPARE(shown.yTitle, QStringLiteral("Boost Reduction"));
    QCOMPARE(shown.yUnits, QStringLiteral("PSI/sec"));
    QCOMPARE(shown.yMax, 100.0);
    QCOMPARE(shown.y[0][1], 6.0f); // removal at R + 320
    QCOMPARE(shown.y[1][1], 5.0f); // restore at R + 256
    // Covers the whole 384-byte table, with the reductions and breakpoints ahead of the two rate
    // curves.
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write ab 1396 384"));
    const QByteArray after = m_blocks->image(ICF_TRACTION);
    QCOMPARE(imageFloat(after, R + 320), 12.0f);
    QCOMPARE(imageFloat(after, R + 256), 21.0f);
}

void TestTransCurves::tractionWriteFailure_data()
{
    QTest::addColumn<bool>("rates");
    QTest::newRow("reductions show the box") << false;
    QTest::newRow("rates only log") << true;
}

void TestTransCurves::tractionWriteFailure()
{
    QFETCH(bool, rates);
    loadTraction();
    // The injected status 5 reaches the caller as 105, both in the editor's result and in the
    // message text.
    m_blocks->failCommand(icf_command(ICF_TRACTION, ICF_OP_WRITE), 5);
    // Has to be registered before the editor runs. It also acts as a check, since QtTest fails the
    // test if the announced message does not arrive.
    if (rates)
        QTest::ignoreMessage(QtDebugMsg, "Error writing icf");
    DialogSpy boxes("QMessageBox");
    Shown shown;
    const int result =
        rates
            ? run(&zarnCustomize::doEditTractionRate, rowBoostRates, &shown, QStringLiteral("Set"),
                  [](tableEditorWidget *dlg) { editPoint(dlg, 1, 0, 12); })
            : run(&zarnCustomize::doEditTractionReduction, rowBoostReduction, &shown,
                  QStringLiteral("Set"), [](tableEditorWidget *dlg) { editPoint(dlg, 1, 0, 12); });
    QCOMPARE(result, 105);
    QCOMPARE(boxes.shown(),
             rates ? QStringList() : QStringList{"Error 105 communicating with ECU"});
    // The mirror keeps the edit for another try.
    float kept;
    // Reads the mirror, not the controller's image, at the first point of series 1: slot 5 for the
    // rates, slot 0 for the reductions. Copying the bytes avoids any assumption about alignment.
    std::memcpy(&kept, getIcfPointer(ICF_TRACTION) + (rates ? 1396 + 320 : 1396), 4);
    QCOMPARE(kept, 12.0f);
}

void TestTransCurves::wrongTractionType()
{
    // The rows are static so that they stay valid for as long as the menu table may point at them.
    static const param_condition four = {nullptr, nullptr, {0, 4}, PARAM_CONDITION};
    static const param_menu_row rows[] = {
        {"Reduction", "", 0, 0, 0, 0xAB, 596, 256, 0, 26, 0, &four},
        {"Rates", "", 0, 0, 0, 0xAB, 596, 384, 0, 27, 0, &four},
        {},
    };
    // The count of 2 leaves out the empty closing row.
    zarnCustomize::setMenuTable(rows, 2);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    DialogSpy dialogs;
    // One expectation per editor call, as each ignoreMessage() accounts for a single message.
    QTest::ignoreMessage(QtDebugMsg, "wrong table type");
    QTest::ignoreMessage(QtDebugMsg, "wrong table type");
    const int reduction = d.doEditTractionReduction(0);
    const int rate = d.doEditTractionRate(1);
    // Done before the comparisons, because a failing QCOMPARE returns at once and would leave
    // these rows in place for later tests.
    zarnCustomize::setMenuTable(nullptr, 0);
    QCOMPARE(reduction, -1);
    QCOMPARE(rate, -1);
    QCOMPARE(dialogs.shown(), QStringList());
    // The type is rejected before anything is sent to the controller.
    QVERIFY(m_blocks->log().isEmpty());
}

void TestTransCurves::refreshFailureShowsNothing_data()
{
    // Position in the `editors` array of the test function; the two lists must stay in the same
    // order.
    QTest::addColumn<int>("editor");
    QTest::addColumn<int>("row");
    QTest::newRow("line pressure") << 0 << int(rowLinePressure);
    QTest::newRow("shift") << 1 << int(rowShift12);
    QTest::newRow("lock/unlock") << 2 << int(rowLockUnlock);
    QTest::newRow("reduction") << 3 << int(rowTimingReduction);
    QTest::newRow("rates") << 4 << int(rowBoostRates);
}

void TestTransCurves::refreshFailureShowsNothing()
{
    QFETCH(int, editor);
    QFETCH(int, row);
    using Editor = int (zarnCustomize::*)(int);
    const std::array<Editor, 5> editors = {
        &zarnCustomize::doEditTransLinePressure, &zarnCustomize::doEditTransShiftGraphN_16,
        &zarnCustomize::doEditTransLockUnlockGraph, &zarnCustomize::doEditTractionReduction,
        &zarnCustomize::doEditTractionRate};
    // The row names its own block, so the same code makes the right CRC command fail for
    // transmission and traction editors.
    const uint32_t block = myparamlist[row].icfId;
    m_blocks->failCommand(icf_command(block, ICF_OP_CRC), 5);
    DialogSpy dialogs;
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    const int result = (d.*editors.at(size_t(editor)))(row);
    // Cleared ahead of the comparisons, since cleanup() resets the traction write failure but not
    // this one.
    m_blocks->failCommand(icf_command(block, ICF_OP_CRC), 0);
    QCOMPARE(result, 105);
    QCOMPARE(dialogs.shown(), QStringList());
    QVERIFY(!m_blocks->log().join(' ').contains("write"));
}

void TestTransCurves::shiftTableRendering()
{
    loadTransmission(4);
    // Filled by the callback while the dialog is alive and checked after the editor has returned,
    // when the widgets can no longer be asked.
    QImage shot;
    QPoint linePoints[15];
    QPoint lineAbove;
    QPoint downPoint;
    answerNextModal([&](QWidget *w) {
        auto *dlg = qobject_cast<tableEditorWidget *>(w);
        if (!dlg) {
            w->close();
            return;
        }
        const graphEdit *g = dlg->graph();
        QWidget *vp = g->viewport();
        const int ph = g->plotHeight();
        // Maps an axis value to a viewport row: the bottom value lands at margin + ph and the top
        // value at margin, because pixel rows count downwards.
        auto yOf = [&](double v) {
            return graphEdit::margin + int(ph - ph / (g->top() - g->bottom()) * (v - g->bottom()));
        };
        // Sixteen points leave fifteen intervals across the plot.
        const float dx = float(g->plotWidth()) / 15;
        const int left = graphEdit::margin + g->labelWidth();
        // Rounded to float first, the precision in which the graph reports its reference value, so
        // the pixel row agrees.
        const int yRef = yOf(double(float(referenceSpeed(0))));
        // One sample in the middle of each interval proves that the line spans the whole plot. At
        // about 44.7 MPH it stays clear of the curves, which run from 100 to 115, 0 to 15 and 10
        // to 25.
        for (int i = 0; i < 15; ++i)
            linePoints[i] = vp->mapTo(dlg, QPoint(left + int((i + 0.5f) * dx), yRef - 1));
        // Three pixels above the sampled row. It must not be white, or a white background would
        // satisfy the line check.
        lineAbove = vp->mapTo(dlg, QPoint(left + int(7.5f * dx), yRef - 4));
        downPoint = vp->mapTo(dlg, QPoint(left + int(8 * dx), yOf(downshift(0, 8))));
        // Grabs the whole dialog, which is why the points above were mapped from the viewport to
        // dialog coordinates.
        shot = dlg->grab().toImage();
        // Setting TRANS_SHOT to a file path keeps the picture for inspection; the test result does
        // not depend on it.
        if (!qEnvironmentVariableIsEmpty("TRANS_SHOT"))
            shot.save(qEnvironmentVariable("TRANS_SHOT"));
        dlg->close();
    });
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QCOMPARE(d.doEditTransShiftGraphN_16(rowShift12), 0);
    QVERIFY(!shot.isNull());
    // The sample points are in widget coordinates, so they fit the image only when it has one
    // pixel per unit.
    QCOMPARE(shot.size(), QSize(800, 480));
    for (const QPoint &p : linePoints)
        QCOMPARE(shot.pixelColor(p), QColor(Qt::white));
    QVERIFY(shot.pixelColor(lineAbove) != QColor(Qt::white));
    const QColor down = shot.pixelColor(downPoint);
    // Accepts shades close to blue instead of one exact colour, and prints the colour found on
    // failure.
    QVERIFY2(down.blue() > 200 && down.red() < 60 && down.green() < 60, qPrintable(down.name()));
}

void TestTransCurves::crowdedLabelsClear_data()
{
    QTest::addColumn<bool>("traction");
    QTest::newRow("traction timing retard") << true;
    QTest::newRow("line pressure, five gears") << false;
}

void TestTransCurves::crowdedLabelsClear()
{
    // Realistic curves that crowd their labels: timing retard off at low
    // driveshaft speed and then climbing in half degrees, the smaller
    // reductions close under it; line pressure per gear a few percent apart.
    QFETCH(bool, traction);
    if (traction) {
        QByteArray t = m_blocks->image(ICF_TRACTION);
        const uint32_t R = 596;
        for (uint32_t i = 0; i < 16; ++i) {
            // The first four points are 0 on all three curves, so their labels coincide. Point 4
            // gives 1.5 and point 15 gives 18, with the smaller curves at 10.8 and 5.4 there.
            const float maximum = i < 4 ? 0.0f : std::min(20.0f, 1.5f * float(i - 3));
            putImageFloat(t, R + 4 * i, maximum);
            putImageFloat(t, R + 64 + 4 * i, maximum * 0.6f);
            putImageFloat(t, R + 128 + 4 * i, maximum * 0.3f);
            putImageFloat(t, R + 192 + 4 * i, float(500 * i));
        }
        m_blocks->setImage(ICF_TRACTION, t);
        QCOMPARE(download_icf_data(ICF_TRACTION, 596, 1600), 0);
    } else {
        loadTransmission(4, [](QByteArray &t) {
            for (uint32_t g = 0; g < 8; ++g)
                for (uint32_t i = 0; i < 16; ++i)
                    putImageFloat(t, 1024 + 64 * g + 4 * i,
                                  std::min(100.0f, float(30 + 4 * i + 3 * g)));
        });
    }
    // Collected in the callback and judged afterwards, because a failing QVERIFY inside the lambda
    // would leave just the lambda.
    QStringList faults;
    bool shown = false;
    answerNextCurveDialog([&](tableEditorWidget &dlg) {
        shown = true;
        faults = curveDialogFaults(dlg, traction ? QStringLiteral("traction_retard")
                                                 : QStringLiteral("line_pressure"));
    });
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    if (traction)
        QCOMPARE(d.doEditTractionReduction(rowTimingReduction), 0);
    else
        QCOMPARE(d.doEditTransLinePressure(rowLinePressure), 0);
    // Checked first, since an empty fault list would also result if no curve dialog had opened.
    QVERIFY(shown);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

VELTRA_TEST_MAIN_ON_DISPLAY(TestTransCurves)
#include "tst_transcurves.moc"
