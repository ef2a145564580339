// Multi-series curves of the transmission block (line pressure per gear,
// shift speeds, converter lock-up) and of the traction-control block
// (reductions and rates over driveshaft speed).
#include "tuning/editor/zarncustomize.h"

#include "platform/log.h"
#include "tuning/editor/zarncustomize_editors_curves.h"
#include "tuning/editor/zarncustomize_editors_grids.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/parammenu.h"
#include "tuning/widgets/tableeditorwidget.h"

#include <QDebug>
#include <cmath>
#include <cstdio>

namespace {

// Transmission block.
constexpr uint32_t kGearRatios = 24;
constexpr uint32_t kTireDiameter = 60;
constexpr uint32_t kAxleRatio = 64;
// Each select word belongs to one family of curves, so shift, line pressure and lock-up can use
// different load axes.
constexpr uint32_t kShiftLoadSelect = 76;
constexpr uint32_t kLinePressureLoadSelect = 80;
constexpr uint32_t kLockLoadSelect = 84;
constexpr uint32_t kMaxSpeed = 92;
constexpr uint32_t kUpshifts = 100;
constexpr uint32_t kDownshifts = 164;
// One shift takes two curves of 16 floats, 64 bytes each: the upshift at 100, the downshift at
// 164, and the next upshift at 228.
constexpr uint32_t kShiftStride = 128;
// One float per shift, so the 3-4 shift (index 2) reads offset 1004.
constexpr uint32_t kWotUpshiftRpm = 996;
constexpr uint32_t kLinePressure = 1024;
// The lock curve's 16 floats end exactly where the unlock curve begins: 2140 + 64 = 2204.
constexpr uint32_t kLock = 2140;
constexpr uint32_t kUnlock = 2204;
// The shift tables run from 1-2 to 5-6; line pressure holds eight gears.
constexpr uint32_t kShifts = 5;
constexpr int kMaxGears = 8;

// Elsewhere.
constexpr uint32_t kSystemMapPoints = 5160;
constexpr uint32_t kSensorMapMin = 80;
constexpr uint32_t kSensorMapMax = 140;

// The load axis of a transmission curve: manifold pressure over the system
// block's MAP points when the select word is 1, else throttle position.
void loadAxis(uint32_t select, CurveEdit *edit, float *points)
{
    // Any select value other than 1 falls to the throttle axis, so an unexpected word still gives
    // a usable axis.
    if (select == 1) {
        const unsigned char *sensor = getIcfPointer(ICF_SENSOR);
        const unsigned char *sys = getIcfPointer(ICF_SYSTEM);
        edit->xTitle = QStringLiteral("MAP");
        edit->x.units = QStringLiteral("kPa");
        edit->x.min = mirrorFloat(sensor, kSensorMapMin);
        edit->x.max = mirrorFloat(sensor, kSensorMapMax);
        for (uint32_t i = 0; i < 16; ++i)
            points[i] = mirrorFloat(sys, kSystemMapPoints + 4 * i);
    } else {
        edit->xTitle = QStringLiteral("TPS");
        edit->x.units = QStringLiteral("%");
        edit->x.min = 0;
        edit->x.max = 100;
        // Sixteen evenly spaced points from 0 to 100: index 3 gives about 20 and index 15 about
        // 100.
        for (int i = 0; i < 16; ++i)
            points[i] = float(i) * 6.6666665f;
    }
    // `edit` is handed the caller's array, so the array has to stay alive until the editor has
    // finished. The callers keep it on their own stack across runCurveEdit.
    edit->x.breakpoints = points;
}

// Road speed over load, 0 to the block's maximum speed.
CurveAxis speedAxis(const unsigned char *trans)
{
    CurveAxis y;
    y.units = QStringLiteral("MPH");
    // The limit is stored as an integer word, not as a float, so it is read with icf_word and then
    // converted.
    y.max = float(icf_word(trans, kMaxSpeed));
    return y;
}

// The traction curves' X axis: the record's driveshaft speeds, in thousands.
void driveshaftAxis(const unsigned char *traction, uint32_t record, CurveEdit *edit, float *points)
{
    // The speeds follow the three reduction curves of 64 bytes each, at 0, 64 and 128, and fill
    // the record's bytes 192 to 255.
    for (uint32_t i = 0; i < 16; ++i)
        points[i] = mirrorFloat(traction, record + 192 + 4 * i);
    edit->xTitle = QStringLiteral("Driveshaft");
    edit->x.units = QStringLiteral("RPM");
    edit->x.max = 20000;
    edit->x.divisor = 1000;
    edit->x.breakpoints = points;
}

// How the value axis of a traction curve is labelled, printed and limited. Title and units are
// read as UTF-8 because of the degree sign.
struct TractionAxis {
    const char *title;
    const char *units;
    const char *format;
    float max;
};

// Indexed by the row's argument, so the order is fixed and has to match that of kRates.
const TractionAxis kReductions[4] = {
    {"Timing Retard", "\u00b0", "%.1f", 40},
    {"Nitrous Reduction", "%", "%.0f", 100},
    {"Boost Reduction", "PSI", "%.1f", 60},
    {"Throttle Reduction", "%", "%.1f", 100},
};

const TractionAxis kRates[4] = {
    {"Timing Retard", "\u00b0/sec", "%.1f", 99.9f},
    {"Nitrous Reduction", "%/sec", "%.1f", 100},
    {"Boost Reduction", "PSI/sec", "%.1f", 100},
    {"Throttle Reduction", "%/sec", "%.1f", 100},
};

// The traction axis of the row's type, or null (logged) for another type.
const TractionAxis *tractionAxis(const param_menu_row &row, const TractionAxis (&table)[4])
{
    // The argument is the table index: 0 to 3 are accepted, and 4 or more gives null, which both
    // callers turn into -1.
    const uint32_t type = curveRowArgument(row);
    if (type >= 4) {
        qCDebug(lcTuning) << "wrong table type";
        return nullptr;
    }
    return &table[type];
}

} // namespace

// Shows one duty-cycle curve per gear over load. The row is refreshed before the gear count and
// the select word are read, so that both come from the data just fetched.
int zarnCustomize::doEditTransLinePressure(int row)
{
    const param_menu_row *r = nullptr;
    const unsigned char *trans = beginCurveEdit(row, &r);
    if (!trans)
        return -1;
    if (int ret = refreshRowQuietly(*r))
        return ret;
    const int gears = trans_get_num_gears();
    // The curves sit 64 bytes apart from 1024, so eight gears end at 1536; a ninth would read
    // whatever lies beyond them.
    if (gears > kMaxGears) {
        vlog::info(lcTuning(), "error, numgears>%d\n", kMaxGears);
        return -1;
    }
    CurveEdit edit;
    float points[16];
    loadAxis(icf_word(trans, kLinePressureLoadSelect), &edit, points);
    edit.yTitle = QStringLiteral("Duty Cycle");
    edit.y.units = QStringLiteral("%");
    static const char *const ordinals[3] = {"1st Gear", "2nd Gear", "3rd Gear"};
    // The first three names are irregular and come from the table; from index 3 on they are built.
    // Index 3 is "4th Gear", with its curve at 1024 + 192 = 1216.
    for (int g = 0; g < gears; ++g) {
        edit.series.push_back(kLinePressure + 64 * uint32_t(g));
        edit.names << (g < 3 ? QString::fromLatin1(ordinals[g])
                             : QStringLiteral("%1th Gear").arg(g + 1));
    }
    return runCurveEdit(this, *r, edit);
}

// Edits the upshift and downshift curves between gears n + 1 and n + 2, with the curves of
// adjoining shifts beside them for comparison.
int zarnCustomize::doEditTransShiftGraphN_16(int row)
{
    const param_menu_row *r = nullptr;
    const unsigned char *trans = beginCurveEdit(row, &r);
    // `r` stays null if the row could not be opened, so it is tested before its argument is read.
    const uint32_t n = r ? curveRowArgument(*r) : 0;
    if (!trans || n >= kShifts)
        return -1;
    if (int ret = refreshRowQuietly(*r))
        return ret;
    const int gears = trans_get_num_gears();
    const uint32_t up = kUpshifts + kShiftStride * n;
    const uint32_t down = kDownshifts + kShiftStride * n;

    CurveEdit edit;
    float points[16];
    loadAxis(icf_word(trans, kShiftLoadSelect), &edit, points);
    edit.yTitle = QStringLiteral("Speed");
    edit.y = speedAxis(trans);
    // The neighbouring shifts are shown to keep the curves apart, never
    // saved.
    const bool last = int(n) + 2 == gears;
    // The edited pair must come first, because savedSeries below counts from the front. For n = 1
    // the pair is 228 and 292, followed by the 2-3 neighbours: the next shift's downshift at 420
    // and the previous shift's upshift at 100.
    edit.series = {up, down};
    if (n == 0) {
        edit.series.push_back(down + kShiftStride);
    } else if (last) {
        edit.series.push_back(up - kShiftStride);
    } else {
        edit.series.push_back(down + kShiftStride);
        edit.series.push_back(up - kShiftStride);
    }
    edit.savedSeries = 2;
    edit.names << QStringLiteral("%1-%2 Upshift").arg(n + 1).arg(n + 2)
               << QStringLiteral("%1-%2 Downshift").arg(n + 2).arg(n + 1);

    // The road speed at the wide-open-throttle upshift engine speed in the
    // lower gear. A gear or axle ratio of 0 (an unset block), or one that
    // gives no finite speed, draws no line.
    const double rpm = mirrorFloat(trans, kWotUpshiftRpm + 4 * n);
    // The overall ratio is the product of gear and axle ratio, so a zero in either makes it zero
    // and selects NAN below.
    const double ratio =
        double(mirrorFloat(trans, kGearRatios + 4 * n)) * double(mirrorFloat(trans, kAxleRatio));
    // For example, 6000 rpm, a tire value of 28 and an overall ratio of 10 give 6000 * 0.00595 *
    // 14 / 10, about 50 on the speed axis.
    const double tire = mirrorFloat(trans, kTireDiameter);
    const float reference = ratio != 0 ? float(rpm * 0.00595 * (tire * 0.5) / ratio) : NAN;
    // Values are captured by copy, so the callback does not depend on this function's locals.
    edit.decorate = [n, last, reference](tableEditorWidget &dlg) {
        if (std::isfinite(reference))
            dlg.setYReferenceValue(reference);
        dlg.setSeriesAppearance(1, Qt::blue, graphEdit::markerDown);
        // These branches must mirror the ones that filled `series`: the indices are positions in
        // that list, and index 3 exists only for a middle shift, which has four curves instead of
        // three.
        if (n == 0) {
            dlg.setSeriesAppearance(2, Qt::gray, graphEdit::markerDown);
        } else if (last) {
            dlg.setSeriesAppearance(2, Qt::gray, graphEdit::markerUp);
        } else {
            dlg.setSeriesAppearance(2, Qt::darkGray, graphEdit::markerDown);
            dlg.setSeriesAppearance(3, Qt::gray, graphEdit::markerUp);
        }
    };
    return runCurveEdit(this, *r, edit);
}

// Shows the converter's lock and unlock speeds over load, both on one speed axis, with the load
// axis chosen by its own select word.
int zarnCustomize::doEditTransLockUnlockGraph(int row)
{
    const param_menu_row *r = nullptr;
    const unsigned char *trans = beginCurveEdit(row, &r);
    if (!trans)
        return -1;
    if (int ret = refreshRowQuietly(*r))
        return ret;
    CurveEdit edit;
    float points[16];
    loadAxis(icf_word(trans, kLockLoadSelect), &edit, points);
    edit.yTitle = QStringLiteral("Speed");
    edit.y = speedAxis(trans);
    // The order ties the three lists together: index 0 is lock in the offsets, the names and the
    // appearance calls, and index 1 is unlock.
    edit.series = {kLock, kUnlock};
    edit.names << QStringLiteral("Lock") << QStringLiteral("Unlock");
    edit.decorate = [](tableEditorWidget &dlg) {
        dlg.setSeriesAppearance(0, Qt::red, graphEdit::markerUp);
        dlg.setSeriesAppearance(1, Qt::gray, graphEdit::markerDown);
    };
    return runCurveEdit(this, *r, edit);
}

// The reduction and rate curves of one traction record, over its driveshaft
// speeds; every curve shown is saved, the row's range written.
static int editTractionCurves(zarnCustomize *editor, const param_menu_row &row,
                              const TractionAxis &axis, std::vector<uint32_t> series,
                              QStringList names, bool writeErrorBox)
{
    const uint32_t record = uint32_t(row.offset);
    const unsigned char *traction = getIcfPointer(int(row.icfId));
    // The sum is taken in 64 bits so that it cannot wrap. A row offset of -1 becomes 4294967295,
    // and adding 256 in 32 bits would give 255 and pass the test.
    if (!traction || uint64_t(record) + 256 > icf_mirror_size(row.icfId))
        return -1;
    if (int ret = refreshRowQuietly(row))
        return ret;
    CurveEdit edit;
    float points[16];
    driveshaftAxis(traction, record, &edit, points);
    edit.yTitle = QString::fromUtf8(axis.title);
    edit.y.units = QString::fromUtf8(axis.units);
    edit.y.valueFormat = edit.y.labelFormat = QString::fromLatin1(axis.format);
    edit.y.max = axis.max;
    // The callers give offsets within the record; here they become block offsets. With a record at
    // 512, the curve at 128 lies at 640.
    for (uint32_t &at : series)
        at += record;
    edit.series = std::move(series);
    edit.names = std::move(names);
    edit.writeErrorBox = writeErrorBox;
    return runCurveEdit(editor, row, edit);
}

// The row's argument picks the axis from kReductions, while the three curves lie at the same
// places in the record for all four types.
int zarnCustomize::doEditTractionReduction(int row)
{
    const param_menu_row *r = nullptr;
    if (!beginCurveEdit(row, &r))
        return -1;
    const TractionAxis *axis = tractionAxis(*r, kReductions);
    if (!axis)
        return -1;
    return editTractionCurves(
        this, *r, *axis, {0, 64, 128},
        {QStringLiteral("Maximum"), QStringLiteral("Large"), QStringLiteral("Small")}, true);
}

// Works like doEditTractionReduction, but takes its axis from kRates and its two curves from
// behind the driveshaft speeds, with removal at 320 listed ahead of restore at 256.
int zarnCustomize::doEditTractionRate(int row)
{
    const param_menu_row *r = nullptr;
    if (!beginCurveEdit(row, &r))
        return -1;
    const TractionAxis *axis = tractionAxis(*r, kRates);
    if (!axis)
        return -1;
    // A failed write is only logged here.
    return editTractionCurves(this, *r, *axis, {320, 256},
                              {QStringLiteral("Removal"), QStringLiteral("Restore")}, false);
}
