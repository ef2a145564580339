// One-dimensional curves of the fuel, boost, drive-by-wire, transmission
// and traction blocks. Each editor reads the row's range into the mirror,
// shows 16 values over 16 breakpoints in the curve dialog, and on "Set"
// copies the values back and sends the row's range in one write.
#include "tuning/editor/zarncustomize.h"

#include "gauges/stylesheets.h"
#include "tuning/editor/zarncustomize_editors_curves.h"
#include "tuning/editor/zarncustomize_editors_grids.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/boostlimits.h"
#include "tuning/params/configadvancedhelper.h"
#include "tuning/params/parammenu.h"
#include "tuning/widgets/tableeditorwidget.h"

#include "link/canprotocol.h"
#include "platform/log.h"
#include <QDebug>

#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Block ids, passed to getIcfPointer and icf_mirror_size. The boost and speed editors below read
// these blocks whatever block the menu row itself belongs to.
constexpr uint32_t kBoostBlock = 0xA4;
constexpr uint32_t kSystemBlock = 0xA7;

// Copies raw bytes, so the offset needs no float alignment. It does no bounds check: callers must
// already know that offset + 4 * count lies inside the mirror, for instance 64 bytes for a
// 16-point curve.
void mirrorFloats(const unsigned char *mirror, uint32_t offset, float *out, int count)
{
    std::memcpy(out, mirror + offset, size_t(count) * 4);
}

// The reverse of mirrorFloats, with the same precondition on the range. It changes the mirror
// alone; the controller sees the values only after a later writeIcfRange over the same bytes.
void storeFloats(unsigned char *mirror, uint32_t offset, const float *in, int count)
{
    std::memcpy(mirror + offset, in, size_t(count) * 4);
}

// Breakpoint j of 16 spread evenly from first to last, in single precision.
void evenBreakpoints(float first, float last, float *out)
{
    // Sixteen points have fifteen gaps, hence 15 and not 16. For -50 to 325 the step is 25, giving
    // -50, -25, 0 and so on up to 325 at index 15.
    const float step = (last - first) / 15.0f;
    for (int j = 0; j < 16; ++j)
        out[j] = first + float(j) * step;
}

// The X axis and the value type an advanced curve record names.
TableInfo_Struct advancedCurveAxis(const unsigned char *mirror, uint32_t base)
{
    // The word at +28 of the record is the axis id. It comes from the mirror, so the record has to
    // be read from the controller before this is called.
    return ConfigAdvancedHelper().getAxisInfo(int(icf_word(mirror, base + 28)));
}

TableInfo_Struct advancedCurveType(const unsigned char *mirror, uint32_t base)
{
    // Besides the type id at +24, the lookup needs the boost unit mode, which lives in the boost
    // block and not in the record, so the range and units can follow the user's unit setting.
    return ConfigAdvancedHelper().getTableTypeInfo(int(icf_word(mirror, base + 24)),
                                                   icf_word(icf_boost, BOOST_UNIT_MODE_OFFSET));
}

} // namespace

uint32_t curveRowArgument(const param_menu_row &row)
{
    // A row without a validator counts as argument 0, which the boost editor takes as the first
    // gear or stage. doEditTable1_16 does its own lookup instead, because there 0 is a real curve
    // type.
    return row.validator ? row.validator->arg.value : 0;
}

// Reads the row's range; a refused read is reported and its code returned
// (0 when the range is in the mirror).
static int readRowRange(zarnCustomize *self, const param_menu_row &row)
{
    // The editors decode type words, axis ids and values from the mirror, so this has to succeed
    // before any of them is looked at.
    const int ret = readIcfRange(row.icfId, uint32_t(row.offset), uint32_t(row.size));
    if (ret != 0) {
        vlog::info(lcTuning(), "could not read icf ret=%d\n", ret);
        self->displayReadError(ret, QString());
    }
    return ret;
}

// Like readRowRange but without a message box: a failure goes to the log and the returned code,
// and the caller decides whether the user hears of it.
int refreshRowQuietly(const param_menu_row &row)
{
    const int ret = download_icf_data(row.icfId, uint32_t(row.offset), uint32_t(row.size));
    if (ret != 0)
        vlog::info(lcTuning(), "could not read icf ret=%d\n", ret);
    return ret;
}

// Names each point fixUp changed and asks whether to write the curve so;
// true for Yes, and when it changed none.
static bool agreeToFixUp(const CurveEdit &edit, const std::vector<float> &asSet,
                         const std::vector<float> &fixed)
{
    // Compares the values as the user set them with those after fixUp, index by index, and lists
    // the differences. The comparison is exact, so even a tiny change by fixUp is shown.
    QStringList changed;
    // Values of several series lie end to end, 16 each, so i % 16 + 1 is the point's number within
    // its own series: index 17 is point 2 of the second series. The units are filled in last
    // because they may be a percent sign, which must not be mistaken for a placeholder by a later
    // arg().
    for (size_t i = 0; i < asSet.size() && i < fixed.size(); ++i)
        if (asSet[i] != fixed[i])
            changed << QStringLiteral("Point %1: %2%4 becomes %3%4")
                           .arg(int(i % 16) + 1)
                           .arg(double(asSet[i]))
                           .arg(double(fixed[i]))
                           .arg(edit.fixUpUnits.isEmpty() ? QString()
                                                          : QLatin1Char(' ') + edit.fixUpUnits);
    if (changed.isEmpty())
        return true;
    QMessageBox box;
    box.setStyleSheet(dialogExtrasStyle);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(edit.yTitle);
    box.setText(edit.fixUpReason + QStringLiteral("\n\n") + changed.join(QLatin1Char('\n')) +
                QStringLiteral("\n\nWrite the curve with these points so?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Any answer other than Yes counts as a refusal, and runCurveEdit then leaves the mirror and
    // the controller as they were.
    return box.exec() == QMessageBox::Yes;
}

// Shared body of the single-dialog curve editors: checks every range, copies the curves out of the
// mirror, runs the dialog, applies fixUp, stores the result and writes it. The caller must have
// read the data into the mirror first. It returns -1 for ranges that do not fit, the write's code
// after a write, and 0 also when the user cancels or declines the fix-up; `accepted` tells these
// zeros apart.
int runCurveEdit(zarnCustomize *editor, const param_menu_row &row, const CurveEdit &edit,
                 bool *accepted)
{
    if (accepted)
        *accepted = false;
    // A negative block means the row's own. The boost editor names its block explicitly, since the
    // table it shows follows the boost mode and not the row.
    const uint32_t block = edit.block < 0 ? row.icfId : uint32_t(edit.block);
    unsigned char *mirror = getIcfPointer(int(block));
    const uint64_t size = icf_mirror_size(block);
    const int count = int(edit.series.size());
    // A write length of 0 selects the row's whole range; otherwise only the given range is sent.
    // The advanced curve relies on the first, so its moved breakpoints and its values go out
    // together.
    const uint32_t writeOffset = edit.writeLength ? edit.writeOffset : uint32_t(row.offset);
    const uint32_t writeLength = edit.writeLength ? edit.writeLength : uint32_t(row.size);
    // The sums are made in 64 bits, so a large 32-bit offset cannot wrap round to a small one and
    // pass the test.
    if (!mirror || count < 1 || count > tableEditorWidget::maxSeries ||
        uint64_t(writeOffset) + writeLength > size)
        return -1;
    // Each series is 16 floats, 64 bytes. All are checked before the first copy, because
    // mirrorFloats and storeFloats trust their offsets.
    for (uint32_t at : edit.series)
        if (uint64_t(at) + 64 > size)
            return -1;
    if (edit.saveX && uint64_t(edit.xOffset) + 64 > size)
        return -1;
    // A negative savedSeries means all series are kept. Otherwise only the first ones are taken
    // back from the dialog and stored, and the rest serve for display: with 3 series and
    // savedSeries 1, the last two stay unchanged in the mirror.
    const int saved = edit.savedSeries < 0 ? count : std::min(edit.savedSeries, count);

    // A working copy, with series s starting at index 16 * s. The dialog and fixUp work on this
    // copy, so that cancelling needs no undo in the mirror.
    std::vector<float> values(size_t(count) * 16);
    for (int s = 0; s < count; ++s)
        mirrorFloats(mirror, edit.series[size_t(s)], values.data() + 16 * s, 16);
    auto dlg = std::make_unique<tableEditorWidget>(
        edit.title.isEmpty() ? QString::fromUtf8(row.label) : edit.title, edit.xTitle, edit.yTitle,
        editor);
    const CurveAxis &x = edit.x;
    const CurveAxis &y = edit.y;
    // The breakpoints are a pointer to the caller's array, not part of the edit, so that array has
    // to live until this function returns; with saveX it is also overwritten below.
    dlg->setXAxis(x.units, x.valueFormat, x.labelFormat, x.min, x.max, x.divisor, true, true,
                  x.breakpoints);
    dlg->setYAxis(y.units, y.valueFormat, y.labelFormat, y.min, y.max, y.divisor, true, true,
                  y.autoRange);
    dlg->setValues(count, values.data(), 16);
    if (!edit.names.isEmpty())
        dlg->setSeriesNames(edit.names);
    // Runs after axes, values and names are in place, so the hook can adjust a dialog that is
    // otherwise ready to show.
    if (edit.decorate)
        edit.decorate(*dlg);
    if (dlg->exec() != QDialog::Accepted)
        return 0;
    if (saved > 0)
        dlg->saveData(saved, values.data(), 16);
    // With no reason text the fix-up is applied silently, as for the forced zero at the first
    // point of types 0 and 11. With a reason the user is shown the changed points and may refuse.
    if (edit.fixUp) {
        const std::vector<float> asSet = values;
        edit.fixUp(values.data());
        if (!edit.fixUpReason.isEmpty() && !agreeToFixUp(edit, asSet, values))
            return 0;
    }
    // Set before the write, so it means that the user agreed to the values, not that the
    // controller took them; the return code tells the latter.
    if (accepted)
        *accepted = true;
    for (int s = 0; s < saved; ++s)
        storeFloats(mirror, edit.series[size_t(s)], values.data() + 16 * s, 16);
    // Moved breakpoints are stored only on request. They reach the controller only if the write
    // range covers xOffset, since there is no separate write for them.
    if (edit.saveX && x.breakpoints) {
        dlg->saveXaxis(x.breakpoints, 16);
        storeFloats(mirror, edit.xOffset, x.breakpoints, 16);
    }
    // Values and any moved breakpoints are in the mirror by now, so this one write sends them
    // together.
    const int ret = writeIcfRange(block, writeOffset, writeLength);
    if (ret != 0) {
        if (edit.writeErrorBox)
            editor->displayWriteError(ret, QString());
        else
            qCDebug(lcTuning) << "Error writing icf";
    }
    return ret;
}

// Common start of most curve editors. A null result covers both a row that does not exist and a
// block without a mirror, so callers need test only the result before they use *r.
unsigned char *zarnCustomize::beginCurveEdit(int row, const param_menu_row **r)
{
    // Kept in a member because slots that fire while the dialog is open get no row;
    // Adv1DPerGear_handleSeriesChange finds its record through it.
    m_currentEditRow = row;
    *r = rowAt(row);
    return *r ? getIcfPointer(int((*r)->icfId)) : nullptr;
}

namespace {

// One axis of the generic curve editor, X then Y.
struct graphAxis {
    // The initial values are what a curve type without an entry in kCurveTypes ends up with:
    // sixteen even breakpoints over 0 to 100 and a 0 to 100 value range.
    QString title;
    QString valueFormat = QStringLiteral("%.2f");
    QString labelFormat = QStringLiteral("%.0f");
    QString units;
    // Ends of an evenly spread axis. They are separate from min and max, which bound what the
    // dialog accepts or shows: type 23 takes first and last from its record but has a fixed max of
    // 20000 or 99.
    float first = 0; // breakpoints, X only
    float last = 100;
    float min = 0;
    float max = 100;
    bool flag1 = true;
    bool flag2 = true;
    bool autoRange = true; // Y only
    int divisor = 1;
};

struct graphInfo_1x16 {
    graphAxis x;
    graphAxis y;
};

// Where a curve type's X breakpoints come from.
enum class XSource { Even, Coolant, Air, StoredCoolant, StoredAir, Special, Default };

// One line of settings per curve type. Entries whose source is not Even leave the X fields blank,
// because temperatureAxis or one of the special axis functions supplies them.
struct CurveType {
    int type;
    XSource source;
    const char *xTitle;
    const char *xUnits;
    const char *xLabel;
    // Used for Even only, both as the outer breakpoints and as the axis limits.
    float xFirst, xLast;
    int xDivisor;
    const char *yTitle;
    const char *yUnits;
    const char *yValue;
    const char *yLabel;
    float yMin, yMax;
    bool yAuto;
};

// The curve types with settings; any other type takes the defaults.
const CurveType kCurveTypes[] = {
    {0, XSource::Even, "TPS Rate of Change", "%/sec", "%.0f", 0, 1000, 10,
     "Acceleration Enrichment", "lb/hr", "%.1f", "%.0f", 0, 999, true},
    {1, XSource::Even, "TPS Position", "%", "%.0f", 0, 100, 1, "Acceleration Enrichment Correction",
     "%", "%.1f", "%.0f", 0, 300, false},
    {2, XSource::Coolant, "", "", "", 0, 0, 1, "Cranking Fuel", "lb/hr", "%.1f", "%.0f", 0, 999,
     true},
    {3, XSource::Coolant, "", "", "", 0, 0, 1, "After Start Enrichment", "%", "%.1f", "%.0f", 75,
     300, false},
    {4, XSource::Coolant, "", "", "", 0, 0, 1, "After Start Holdoff", "msec", "%.0f", "%.0f", 0,
     999, false},
    {5, XSource::Coolant, "", "", "", 0, 0, 1, "After Start Enrichment Time", "sec", "%.1f", "%.0f",
     0, 99.9f, false},
    {6, XSource::Coolant, "", "", "", 0, 0, 1, "Acceleration Enrichment Correction", "%", "%.2f",
     "%.0f", 0, 300, true},
    {7, XSource::Coolant, "", "", "", 0, 0, 1, "IAC Parked Position", "%", "%.0f", "%.0f", 0, 100,
     false},
    {8, XSource::Coolant, "", "", "", 0, 0, 1, "Target Idle Speed", "RPM", "%.0f", "%.0f", 400,
     2500, false},
    {11, XSource::Even, "MAP Rate of Change", "kpa/sec x10", "%.0f", 0, 100, 1,
     "Added MAP Acceleration Enrichment", "lb/hr", "%.1f", "%.0f", 0, 999, true},
    {12, XSource::Coolant, "", "", "", 0, 0, 1, "Acceleration Enrichment TPS", "%", "%.1f", "%.0f",
     0, 300, false},
    {13, XSource::Coolant, "", "", "", 0, 0, 1, "MAP AE Decay Rate", "msec", "%.0f", "%.0f", 0, 999,
     false},
    {14, XSource::Coolant, "", "", "", 0, 0, 1, "MAP Acceleration Enrichment", "%", "%.1f", "%.0f",
     0, 300, false},
    {15, XSource::Air, "", "", "", 0, 0, 1, "Enrichment", "%", "%.1f", "%.0f", 0, 300, true},
    {16, XSource::Even, "Pedal Position", "%", "%.0f", 0, 100, 1, "Throttle Position", "%", "%.2f",
     "%.0f", 0, 100, true},
    {17, XSource::Even, "Temp", "\u00b0F", "%.0f", -50, 325, 1, "Modifier", "%", "%.0f", "%.0f",
     -25, 25, false},
    {18, XSource::Even, "Time", "sec", "%.1f", 0, 1, 1, "Timing retard", "deg", "%.2f", "%.1f", 0,
     50, true},
    {23, XSource::Special, "", "", "", 0, 0, 1, "Timing Retard", "\u00b0", "%.1f", "%.1f", 0, 60,
     true},
    {24, XSource::Special, "", "", "", 0, 0, 1, "Timing Retard", "\u00b0", "%.2f", "%.1f", 0, 60,
     false},
    {25, XSource::Special, "", "", "", 0, 0, 1, "Progressive Control", "%", "%.2f", "%.0f", 0, 100,
     false},
    {26, XSource::Even, "Solenoid Duty", "%", "%.0f", 0, 100, 1, "Added Fuel", "(lb/hr)", "%.2f",
     "%.0f", 0, 100, false},
    {27, XSource::StoredCoolant, "", "", "", 0, 0, 1, "Timing", "\u00b0", "%.0f", "%.0f", -20, 20,
     false},
    {28, XSource::StoredAir, "", "", "", 0, 0, 1, "Timing", "\u00b0", "%.2f", "%.0f", -20, 20,
     false},
};

// Searches by the type field, since the numbers have gaps: 9, 10 and 19 to 22 have no entry, so
// the table cannot be indexed by type. Null tells the caller to stay with the defaults.
const CurveType *curveType(int type)
{
    for (const CurveType &t : kCurveTypes)
        if (t.type == type)
            return &t;
    return nullptr;
}

// A 1 x 16 curve's axes as its type sets them up: the titles and ranges,
// the 16 X breakpoints, and where its values lie.
struct CurveAxes {
    // Filled in stages: defaults, then applyCurveType, then the function for type 23, 24 or 25,
    // each overriding what came before.
    graphInfo_1x16 info;
    float breakpoints[16] = {};
    // Cleared by whoever fills breakpoints with stored points. While it is true, doEditTable1_16
    // computes all sixteen from first and last at the end and overwrites the array.
    bool even = true; // breakpoints spread evenly from x.first to x.last
    // Byte offset of the sixteen values in the mirror of the row's block. It starts at the row's
    // offset, and types 23 and 24 move it past the fields that precede their values.
    uint32_t valuesAt = 0;
};

// A temperature axis of the system block, spread evenly or, `stored`, its
// own 16 breakpoints.
void temperatureAxis(CurveAxes &a, const unsigned char *sys, const char *title, uint32_t first,
                     bool stored)
{
    graphAxis &x = a.info.x;
    x.title = QString::fromUtf8(title);
    x.units = QStringLiteral("\u00b0F");
    x.labelFormat = QStringLiteral("%.0f");
    // Without a system block both ends become 0, and the axis collapses to zero instead of reading
    // through a null pointer.
    x.first = sys ? mirrorFloat(sys, first) : 0;
    // The sixteenth float lies 15 * 4 = 60 bytes after the first, so the coolant axis at 5280 ends
    // with the one at 5340.
    x.last = sys ? mirrorFloat(sys, first + 60) : 0;
    x.min = x.first;
    x.max = x.last;
    // Only the stored variant keeps uneven spacing. The other one uses just the two end points,
    // even though sixteen are present.
    if (stored && sys) {
        mirrorFloats(sys, first, a.breakpoints, 16);
        a.even = false;
    }
}

// The settings the table of curve types holds for `t`.
void applyCurveType(CurveAxes &a, const CurveType &t)
{
    graphAxis &x = a.info.x;
    graphAxis &y = a.info.y;
    y.title = QString::fromUtf8(t.yTitle);
    y.units = QString::fromUtf8(t.yUnits);
    y.valueFormat = QString::fromUtf8(t.yValue);
    y.labelFormat = QString::fromUtf8(t.yLabel);
    y.min = t.yMin;
    y.max = t.yMax;
    y.autoRange = t.yAuto;
    // The temperature axes come from the system block whatever block the curve is in. They are
    // taken from the mirror as it stands; no read is made here.
    const unsigned char *sys = getIcfPointer(int(kSystemBlock));
    switch (t.source) {
    case XSource::Even:
        x.title = QString::fromUtf8(t.xTitle);
        x.units = QString::fromUtf8(t.xUnits);
        x.labelFormat = QString::fromUtf8(t.xLabel);
        x.first = x.min = t.xFirst;
        x.last = x.max = t.xLast;
        x.divisor = t.xDivisor;
        break;
    case XSource::Coolant:
    case XSource::StoredCoolant:
        temperatureAxis(a, sys, "Coolant Temperature", 5280, t.source == XSource::StoredCoolant);
        break;
    case XSource::Air:
    case XSource::StoredAir:
        temperatureAxis(a, sys, "Manifold Air Temperature", 5400, t.source == XSource::StoredAir);
        break;
    // Special types get only their Y settings here; their X axis depends on a mode word, which the
    // functions for types 23 to 25 look up afterwards.
    default:
        break;
    }
}

// The X format each special type names is for its tick labels; the point
// values keep the common "%.2f".

// Type 23: a retard over engine speed or over time, as the record's word
// at +8 says, spread from its first to its last point.
void retardAxis(CurveAxes &a, const unsigned char *mirror, uint32_t base)
{
    graphAxis &x = a.info.x;
    // The record holds the mode word at +8, sixteen values from +12 and sixteen breakpoints from
    // +76. The last breakpoint is therefore at 76 + 60 = 136.
    a.valuesAt = base + 12;
    x.first = mirrorFloat(mirror, base + 76);
    x.last = mirrorFloat(mirror, base + 136);
    if (icf_word(mirror, base + 8) == 0) {
        x.title = x.units = QStringLiteral("RPM");
        x.labelFormat = QStringLiteral("%.0f");
        x.max = 20000;
        x.divisor = 10;
    } else {
        x.title = QStringLiteral("Time");
        x.units = QStringLiteral("sec");
        x.labelFormat = QStringLiteral("%.2f");
        x.max = 99;
    }
}

// Type 24: a nitrous retard over the nitrous block's engine speeds, or over
// time; -1 when the speeds cannot be read.
int nitrousRetardAxis(CurveAxes &a, const unsigned char *mirror, uint32_t base)
{
    graphAxis &x = a.info.x;
    // The word at +96 chooses the axis, the values fill +100 to +163, and the time breakpoints
    // start right behind them at +164.
    a.valuesAt = base + 100;
    if (icf_word(mirror, base + 96) == 1) {
        // The speeds belong to another block, outside the row's range that was read before, so
        // they are fetched here. A failure is only logged, and the editor then does not open.
        const int ret = download_icf_data(0xA6, 68, 64);
        if (ret != 0) {
            vlog::info(lcTuning(), "error %d grabbing nitrous RPMscalen", ret);
            return -1;
        }
        const unsigned char *nitrous = getIcfPointer(0xA6);
        mirrorFloats(nitrous, 68, a.breakpoints, 16);
        // These speeds may be unevenly spaced; leaving even set would replace them with a straight
        // line from 0 to 100.
        a.even = false;
        x.title = x.units = QStringLiteral("RPM");
        x.labelFormat = QStringLiteral("%.0f");
        x.min = a.breakpoints[0];
        x.max = a.breakpoints[15];
    } else {
        x.title = QStringLiteral("Time");
        x.units = QStringLiteral("sec");
        x.labelFormat = QStringLiteral("%.2f");
        x.max = 20;
        // For time only the first and last stored points are used, 60 bytes apart, and the points
        // between are spread evenly by the caller.
        x.first = mirrorFloat(mirror, base + 164);
        x.last = mirrorFloat(mirror, base + 224);
    }
    return 0;
}

// Type 25: progressive control over time, engine speed or boost, as the
// controller's strategy word says; each reads its breakpoints from the
// controller. -1 after a failed read, which `editor` has shown.
int progressiveAxis(zarnCustomize *editor, CurveAxes &a, const param_menu_row &r,
                    unsigned char *mirror, uint32_t base)
{
    graphAxis &x = a.info.x;
    uint32_t strategy = 0;
    // The strategy word lies 8 bytes before the row's range, so reading the row did not bring it
    // in. It goes straight into the local variable and the mirror is left alone.
    USBCommandHeaderStruct header =
        icf_range_header(icf_command(r.icfId, ICF_OP_READ), base - 8, 4);
    int ret = CAN_Command(&header, nullptr, 0, 1, reinterpret_cast<unsigned char *>(&strategy), 4,
                          1, 100, 2);
    if (ret != 0) {
        vlog::info(lcTuning(), "error %d grabbing strategy type\n", ret);
        editor->displayReadError(ret, QString());
        return -1;
    }
    // All strategies use stored breakpoints, so the even spread is switched off for each of them.
    a.even = false;
    // Each branch notes where its breakpoints lie and leaves the result of its last read in ret,
    // so that one check and one copy below serve all of them.
    const unsigned char *points = nullptr;
    uint32_t pointsAt = 0;
    if (strategy == 0) {
        x.title = QStringLiteral("Time");
        x.units = QStringLiteral("sec");
        x.labelFormat = QStringLiteral("%.2f");
        x.max = 99;
        // The time breakpoints sit in the row's own block, directly after the 64 bytes of values
        // that start at base.
        ret = readIcfRange(r.icfId, base + 64, 64);
        points = mirror;
        pointsAt = base + 64;
    } else if (strategy == 1) {
        x.title = QStringLiteral("Engine");
        x.units = QStringLiteral("RPM");
        x.labelFormat = QStringLiteral("%.0f");
        x.max = 20000;
        // The same engine speeds in block 0xA6 that nitrousRetardAxis uses for its RPM axis.
        ret = readIcfRange(0xA6, 68, 64);
        points = getIcfPointer(0xA6);
        pointsAt = 68;
    } else {
        ret = readIcfRange(0xA9, 80, 16);
        if (ret != 0) {
            vlog::info(lcTuning(), "error %d grabbing MAP limits scale\n", ret);
            editor->displayReadError(ret, QString());
            return -1;
        }
        const unsigned char *sensor = getIcfPointer(0xA9);
        x.title = QStringLiteral("Boost");
        x.units = QStringLiteral("psig");
        x.labelFormat = QStringLiteral("%.0f");
        // Turns absolute pressure in kPa into gauge psi, taking 100 kPa as atmosphere: 200 kPa
        // gives 100 * 0.14503774, about 14.5 psig, and anything below 100 kPa comes out negative.
        x.min = (mirrorFloat(sensor, 80) - 100) * 0.14503774f;
        x.max = (mirrorFloat(sensor, 140) - 100) * 0.14503774f;
        ret = readIcfRange(0xA6, 132, 64);
        points = getIcfPointer(0xA6);
        pointsAt = 132;
    }
    if (ret != 0 || !points) {
        vlog::info(lcTuning(), "error %d grabbing X scale\n", ret);
        editor->displayReadError(ret, QString());
        return -1;
    }
    // Copied only after the read succeeded, since the mirror would otherwise still hold older
    // breakpoints.
    mirrorFloats(points, pointsAt, a.breakpoints, 16);
    return 0;
}

} // namespace

// Generic editor for a 1 x 16 curve. The row's argument is the curve type, which settles titles,
// limits, X breakpoints and the place of the values; runCurveEdit does the rest. Only the values
// are saved, the breakpoints are for display.
int zarnCustomize::doEditTable1_16(int row)
{
    const param_menu_row *r = nullptr;
    unsigned char *mirror = beginCurveEdit(row, &r);
    if (!mirror)
        return -1;
    if (int ret = readRowRange(this, *r))
        return ret;

    // The axes by the curve's type (the record's argument).
    const int type = r->validator ? int(r->validator->arg.value) : 29;
    const uint32_t base = uint32_t(r->offset);
    CurveAxes axes;
    axes.info.x.title = QStringLiteral("Xaxis");
    axes.info.y.title = QStringLiteral("Yaxis");
    // The default for types whose record is nothing but values. It has to be set before the
    // special axis functions run, since two of them replace it.
    axes.valuesAt = base;
    if (const CurveType *t = curveType(type))
        applyCurveType(axes, *t);
    else
        qCDebug(lcTuning) << "no default table1x16 info on" << type;
    // These come after applyCurveType because they overwrite the default X settings and keep the Y
    // settings it made.
    if (type == 23)
        retardAxis(axes, mirror, base);
    else if (type == 24 && nitrousRetardAxis(axes, mirror, base) != 0)
        return -1;
    else if (type == 25 && progressiveAxis(this, axes, *r, mirror, base) != 0)
        return -1;
    const graphInfo_1x16 &info = axes.info;
    // Has to wait until every source has had its say, as first, last and even can change up to
    // this point.
    if (axes.even)
        evenBreakpoints(info.x.first, info.x.last, axes.breakpoints);
    // The write covers the row's range, so values outside it would be edited but not sent. For
    // type 24 they end at 100 + 64, which needs a row of at least 164 bytes.
    if (axes.valuesAt + 64 > uint32_t(r->offset) + uint32_t(r->size))
        return -1;

    // The edit itself.
    CurveEdit edit;
    edit.xTitle = info.x.title;
    edit.yTitle = info.y.title;
    edit.x = {info.x.units, info.x.valueFormat, info.x.labelFormat,
              info.x.min,   info.x.max,         info.x.divisor,
              false,        axes.breakpoints};
    edit.y = {info.y.units,    info.y.valueFormat, info.y.labelFormat, info.y.min, info.y.max, 1,
              info.y.autoRange};
    edit.series = {axes.valuesAt};
    // At zero rate of change there is nothing to enrich.
    if (type == 0 || type == 11)
        edit.fixUp = [](float *values) { values[0] = 0; };
    // The write's own box tells of a failure; the editor reports no code.
    runCurveEdit(this, *r, edit);
    return 0;
}

// Editor for one advanced curve, where the record itself names its axis and value type. It differs
// from doEditTable1_16 in that the user may also move the breakpoints, and in that the write's
// code is returned.
int zarnCustomize::doEditTable_Adv1D(int row)
{
    const param_menu_row *r = nullptr;
    unsigned char *mirror = beginCurveEdit(row, &r);
    if (!mirror)
        return -1;
    // The offsets below are fixed for this record: name at +4, type at +24, axis at +28,
    // breakpoints at +92, values at +156. The values end at 156 + 64 = 220, so another size means
    // another layout.
    if (r->size != 220) {
        vlog::info(lcTuning(), "Error in param table %d\n", row);
        return -1;
    }
    if (int ret = readRowRange(this, *r))
        return ret;
    const uint32_t base = uint32_t(r->offset);
    const TableInfo_Struct x = advancedCurveAxis(mirror, base);
    const TableInfo_Struct y = advancedCurveType(mirror, base);

    float breakpoints[16];
    mirrorFloats(mirror, base + 92, breakpoints, 16);
    CurveEdit edit;
    edit.title = storedTableName(mirror, base + 4, *r);
    edit.xTitle = axisInputTitle(x, icf_word(mirror, base + 28));
    edit.yTitle = y.name;
    edit.x = {x.units, x.format, x.format, x.min, x.max, 1, false, breakpoints};
    edit.y = {y.units, y.format, QStringLiteral("%.1f"), y.min, y.max, 1, true};
    edit.series = {base + 156};
    // The breakpoints of these curves are the user's to move.
    edit.saveX = true;
    // The breakpoints lie inside the row's 220 bytes, so the default write range carries them
    // along with the values.
    edit.xOffset = base + 92;
    return runCurveEdit(this, *r, edit);
}

// Edits one advanced curve per gear in a single dialog. All gears' values are loaded at once, but
// the dialog shows one X axis at a time, so the series slot swaps the breakpoints when another
// gear is picked. It runs its own dialog instead of runCurveEdit because of that swap.
int zarnCustomize::doEditTable_Adv1DPerGear(int row)
{
    const param_menu_row *r = nullptr;
    unsigned char *mirror = beginCurveEdit(row, &r);
    if (!mirror)
        return -1;
    // The record has eight sets of breakpoints from +92 and eight sets of values from 92 + 512 =
    // 604, which end at 604 + 512 = 1116.
    if (r->size != 1116) {
        vlog::info(lcTuning(), "Error in param table %d\n", row);
        return -1;
    }
    const uint32_t base = uint32_t(r->offset);
    if (int ret = download_icf_data(r->icfId, base, 1116)) {
        vlog::info(lcTuning(), "could not read icf ret=%d\n", ret);
        return ret;
    }
    const TableInfo_Struct x = advancedCurveAxis(mirror, base);
    const TableInfo_Struct y = advancedCurveType(mirror, base);
    // The record holds eight gears; a larger count would reach past it.
    const int gears = advancedGearsOffered();

    // Counted from 0. It must match the first breakpoints loaded below, as it later decides which
    // gear's set is overwritten.
    m_currentGear = 0;
    float breakpoints[16];
    mirrorFloats(mirror, base + 92, breakpoints, 16);
    // Starts as zeros because with no gears offered the dialog is still given one series to draw.
    float values[8 * 16] = {};
    QStringList names;
    for (int i = 1; i <= gears; ++i) {
        names << QStringLiteral("Gear %1").arg(i);
        mirrorFloats(mirror, base + 604 + 64 * uint32_t(i - 1), values + 16 * (i - 1), 16);
    }
    auto dlg = std::make_unique<tableEditorWidget>(storedTableName(mirror, base + 4, *r),
                                                   axisInputTitle(x, icf_word(mirror, base + 28)),
                                                   y.name, this);
    dlg->setXAxis(x.units, x.format, x.format, x.min, x.max, 1, true, true, breakpoints);
    dlg->setYAxis(y.units, y.format, QStringLiteral("%.1f"), y.min, y.max, 1, true, true, true);
    dlg->setValues(std::max(gears, 1), values, 16);
    dlg->setSeriesNames(names);
    // Lets the slot reach the dialog while exec() runs.
    m_perGearCurveDialog = dlg.get();
    connect(dlg.get(), &tableEditorWidget::seriesChanged, this,
            &zarnCustomize::Adv1DPerGear_handleSeriesChange);
    const bool accepted = dlg->exec() == QDialog::Accepted;
    // Cleared before the dialog is destroyed on return, so the slot finds null and not a dangling
    // pointer.
    m_perGearCurveDialog = nullptr;
    if (!accepted)
        return 0;
    // With no gears the dialog held only the zero curve, which must not be stored over a real one.
    if (gears > 0) {
        dlg->saveData(gears, values, 16);
        for (int i = 0; i < gears; ++i)
            storeFloats(mirror, base + 604 + 64 * uint32_t(i), values + 16 * i, 16);
    }
    dlg->saveXaxis(breakpoints, 16);
    // The dialog holds the breakpoints of the gear last selected, so they go into that gear's set:
    // for gear 3 the index is 2 and the offset 92 + 128 = 220.
    storeFloats(mirror, base + 92 + 64 * uint32_t(m_currentGear), breakpoints, 16);
    // Sends the whole record, so that the values of every gear and the breakpoints go out in one
    // write.
    const int ret = writeIcfRange(r->icfId, base, 1116);
    if (ret != 0)
        displayWriteError(ret, QString());
    return ret;
}

// Called when another gear is selected in the per-gear dialog. The series counts from 1, and the
// range 1 to 8 keeps the read within the record's eight sets.
void zarnCustomize::Adv1DPerGear_handleSeriesChange(int series)
{
    if (!m_perGearCurveDialog || series < 1 || series > 8)
        return;
    const param_menu_row *r = rowAt(m_currentEditRow);
    const unsigned char *mirror = r ? getIcfPointer(int(r->icfId)) : nullptr;
    if (!mirror)
        return;
    // Kept in step with the axis on show, because the editor stores the dialog's breakpoints under
    // this gear when the user accepts.
    m_currentGear = series - 1;
    float breakpoints[16];
    // The 28 is 92 - 64, which makes up for the series starting at 1: series 1 reads at +92 and
    // series 2 at +156. The points come from the mirror.
    mirrorFloats(mirror, uint32_t(r->offset) + 28 + 64 * uint32_t(series), breakpoints, 16);
    m_perGearCurveDialog->updateXAxisValues(breakpoints);
}

// Edits the boost curve that the current boost mode uses. The mode selects the table and the row's
// argument the gear or stage within it; the modes over time and over speed have a single table and
// ignore the argument.
int zarnCustomize::doEditTableBoostGearRPMandManual(int row)
{
    m_currentEditRow = row;
    const param_menu_row *r = rowAt(row);
    unsigned char *boost = getIcfPointer(int(kBoostBlock));
    if (!r || !boost)
        return -1;
    const uint32_t n = curveRowArgument(*r);
    // Read from the mirror as it stands, before the table's own range is refreshed below.
    const uint32_t mode = icf_word(boost, 16);
    QString xTitle = QStringLiteral("Time");
    QString units = QStringLiteral("sec");
    QString format = QStringLiteral("%.2f");
    float xMin = 0;
    float xMax = 99;
    uint32_t xAt = 0;
    uint32_t valuesAt = 0;
    // The dialog is named after the table it shows, which the mode chooses
    // whatever the row: the rows' own labels ("Table", "Gear 2") only make
    // sense inside their menus.
    QString title;
    switch (mode) {
    case 0:
        title = QStringLiteral("Boost vs Time");
        xAt = 2768;
        valuesAt = 2704;
        break;
    case 1:
        title = QStringLiteral("Boost vs Gear %1").arg(n + 1);
        // Values and breakpoints are two separate runs of eight gears, 512 bytes apart. For n = 1,
        // Gear 2, the values are at 2932 and the breakpoints at 3444.
        xAt = 3380 + 64 * n;
        valuesAt = 2868 + 64 * n;
        break;
    case 2:
        title = QStringLiteral("Boost vs RPM (Gear %1)").arg(n + 1);
        xTitle = QStringLiteral("Engine");
        units = QStringLiteral("RPM");
        format = QStringLiteral("%.0f");
        xMax = 20000;
        xAt = 4436 + 64 * n;
        valuesAt = 3924 + 64 * n;
        break;
    case 3: {
        title = QStringLiteral("Boost vs Speed");
        xTitle = QStringLiteral("Speed");
        units = QStringLiteral("MPH");
        format = QStringLiteral("%.0f");
        const unsigned char *sys = getIcfPointer(int(kSystemBlock));
        // The limits are the first and last of sixteen floats in the system block, 60 bytes apart,
        // while the breakpoints themselves come from the boost block.
        xMin = sys ? mirrorFloat(sys, 5520) : 0;
        xMax = sys ? mirrorFloat(sys, 5580) : 0;
        xAt = 2640;
        valuesAt = 2576;
        break;
    }
    case 4:
        title = QStringLiteral("Boost Manual Stage %1").arg(n + 1);
        // The stages are laid out like the gears but in a shorter run: 5352 - 4968 = 384 bytes,
        // room for six curves.
        xAt = 5352 + 64 * n;
        valuesAt = 4968 + 64 * n;
        break;
    default:
        vlog::info(lcTuning(), "unhandled table %d\n", int(mode));
        return -1;
    }
    // Both 64-byte ranges must end inside the mirror, since the offsets grow with the row's
    // argument.
    if (valuesAt + 64 > icf_mirror_size(kBoostBlock) || xAt + 64 > icf_mirror_size(kBoostBlock))
        return -1;
    // The table on show follows the boost table mode, which need not be the
    // row's own: refresh and send the range actually shown and edited, so
    // the write neither misses the edit nor sends stale values.
    int readRet;
    // Over time and over speed the breakpoints follow directly on the values, as in 2704 + 64 =
    // 2768, so one 128-byte read fetches both. The other tables need two reads, and the second is
    // skipped once the first has failed.
    if (xAt == valuesAt + 64) {
        readRet = readIcfRange(kBoostBlock, valuesAt, 128);
    } else {
        readRet = readIcfRange(kBoostBlock, valuesAt, 64);
        if (readRet == 0)
            readRet = readIcfRange(kBoostBlock, xAt, 64);
    }
    if (readRet != 0) {
        vlog::info(lcTuning(), "could not read icf ret=%d\n", readRet);
        displayReadError(readRet, QString());
        return readRet;
    }
    float breakpoints[16];
    // Must follow the reads, or the dialog would open with the breakpoints from before the
    // refresh.
    mirrorFloats(boost, xAt, breakpoints, 16);
    CurveEdit edit;
    edit.title = title;
    edit.xTitle = xTitle;
    edit.yTitle = getBoostName();
    edit.x = {units, format, format, xMin, xMax, 1, false, breakpoints};
    // Boost targets are kept to a tenth, as every other boost setting is
    // shown and typed: whole numbers would hide 6.4 as 6 and let Set write 6.
    edit.y = {getBoostUnits(),
              QStringLiteral("%.1f"),
              QStringLiteral("%.1f"),
              getBoostMin(),
              getBoostMax(),
              1,
              true};
    edit.block = int(kBoostBlock);
    edit.series = {valuesAt};
    edit.writeOffset = valuesAt;
    // Only the 64 bytes of values are sent. The breakpoints are shown but not saved.
    edit.writeLength = 64;
    return runCurveEdit(this, *r, edit);
}

// Edits throttle opening over pedal travel. The X axis is a fixed 0 to 100 percent and is not read
// from the block, and the first three points are capped before the write.
int zarnCustomize::doEditDBWPedalvsThrottle(int row)
{
    const param_menu_row *r = nullptr;
    unsigned char *mirror = beginCurveEdit(row, &r);
    if (!mirror)
        return -1;
    if (int ret = readRowRange(this, *r))
        return ret;
    const uint32_t base = uint32_t(r->offset);
    float breakpoints[16];
    // Steps of 100 / 15, so that index 15 lands on 100. The product is formed in double and
    // rounded once to float.
    for (int i = 0; i < 16; ++i)
        breakpoints[i] = float(i * 6.666666666666667);
    CurveEdit edit;
    edit.xTitle = QStringLiteral("Pedal Position");
    edit.yTitle = QStringLiteral("Throttle Position");
    const CurveAxis percent{QStringLiteral("%"), QStringLiteral("%.2f"), QStringLiteral("%.0f"), 0,
                            100};
    edit.x = percent;
    edit.x.breakpoints = breakpoints;
    edit.y = percent;
    edit.series = {base};
    // The first pedal travel opens the throttle gently whatever is entered;
    // the user sees which points that changes before anything is written.
    edit.fixUp = [](float *values) {
        const float caps[3] = {20, 30, 40};
        // Caps only, so smaller entries stay: 25, 25, 50 becomes 20, 25, 40, and the question then
        // lists points 1 and 3.
        for (int i = 0; i < 3; ++i)
            values[i] = std::min(caps[i], values[i]);
    };
    edit.fixUpReason = QStringLiteral("The throttle opens gently over the first pedal travel: "
                                      "at most 20 % at point 1, 30 % at point 2 and 40 % at "
                                      "point 3.");
    edit.fixUpUnits = QStringLiteral("%");
    // Limits the write to the sixteen values, even if the row's range is longer.
    edit.writeOffset = base;
    edit.writeLength = 64;
    // The result is dropped, so the caller gets 0 for a cancel, a refused fix-up and a failed
    // write alike.
    runCurveEdit(this, *r, edit);
    return 0;
}
