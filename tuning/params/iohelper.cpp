/*
 * Turns a numeric identifier into a name, a range with format and units, or a broadcast channel,
 * using constant tables and the configuration block mirrors. Names come from a search of the
 * records that getIO gathers from the present blocks, with built-in names as the fallback. Ranges
 * take another path: settingOf computes them from the mirrors for user inputs, user outputs, the
 * MAP value and the advanced tables, and looks up the rest in kSettings. The getters for a single
 * property all go through settingOf, and the editing step and precision are derived from the
 * format it returns. Nothing is cached, so answers follow the mirrors as they are at the time of
 * the call.
 */
#include "tuning/params/iohelper.h"

#include "link/localtozarn.h"
#include "platform/log.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/configadvancedhelper.h"

#include <QDebug>
#include <cstring>

namespace {

// Records of one block: `count` records of `stride` bytes from `offset`.
struct RecordGroup {
    uint32_t block;
    uint32_t offset;
    int count;
    // Distance between record starts, which may exceed the 68 bytes of InputOutput: the user
    // inputs and outputs carry their settings behind that head.
    uint32_t stride;
};

// Both halves must name the same block even when one has a count of 0, because getIO tests
// presence through the inputs half alone.
struct BlockGroups {
    RecordGroup inputs;
    RecordGroup outputs;
};

// The counts add up to 124 inputs and 112 outputs, the values of IO_MAX_INPUTS and IO_MAX_OUTPUTS
// by which callers size their lists, so a changed count must be carried over to those. Row order
// is also search order: getIOByID returns the first match.
const BlockGroups kGroups[] = {
    {{ICF_SYSTEM, 61328, 7, 68}, {ICF_SYSTEM, 61940, 20, 68}},
    {{ICF_IDLE, 0, 0, 68}, {ICF_IDLE, 224, 1, 68}},
    {{ICF_WM, 1204, 2, 68}, {ICF_WM, 1340, 4, 68}},
    {{ICF_NITROUS, 4600, 10, 68}, {ICF_NITROUS, 5280, 17, 68}},
    {{ICF_BOOST, 5776, 8, 68}, {ICF_BOOST, 6320, 3, 68}},
    {{ICF_DBW, 100, 7, 68}, {ICF_DBW, 576, 4, 68}},
    {{ICF_IO, 12, 80, 332}, {ICF_IO, 26572, 62, 1500}},
    {{ICF_TRANS, 5744, 3, 68}, {ICF_TRANS, 5948, 1, 68}},
    {{ICF_TRACTION, 5148, 4, 68}, {ICF_TRACTION, 0, 0, 68}},
    {{ICF_ADVANCED, 95212, 3, 68}, {ICF_ADVANCED, 0, 0, 68}},
};

// The user record layout repeats the ICF_IO row of kGroups and must change with it. The 80 inputs
// end where the outputs begin: 12 + 80 x 332 = 26572.
enum : uint32_t {
    USER_INPUT_OFFSET = 12,
    USER_INPUT_SIZE = 332,
    USER_OUTPUT_OFFSET = 26572,
    USER_OUTPUT_SIZE = 1500,
    MAP_MIN_OFFSET = 80,
    MAP_MAX_OFFSET = 140,
};

// A block counts as present only when it has a list entry and that entry is marked present; an
// unknown id gives false.
bool blockPresent(uint32_t id)
{
    const icf_list_entry *row = icf_find(id);
    return row && icf_is_present(*row);
}

// Appends from index n and returns the new count, so calls can be chained. The pointers lead into
// the mirror itself: the caller must not free them, and the records show whatever the mirror holds
// later.
int addGroup(InputOutput **list, int n, const RecordGroup &group)
{
    unsigned char *mirror = getIcfPointer(int(group.block));
    // A block without a mirror adds nothing and leaves the count as it was.
    if (!mirror)
        return n;
    for (int k = 0; k < group.count; ++k)
        list[n++] = reinterpret_cast<InputOutput *>(mirror + group.offset + group.stride * k);
    return n;
}

// Built-in names of identifiers 214 to 315.
const char *const kFixedNames[] = {
    "TPS",
    "MAP",
    "CTS",
    "MAT",
    "RPM",
    "Baro",
    "AFR Left",
    "AFR Right",
    "AFR Average",
    "Battery",
    "Oil Pressure",
    "Fuel Pressure",
    "Inj PW",
    "Ignition Timing",
    "Duty Cycle",
    "Speed",
    "Gear",
    "Time",
    "Line Temp",
    "CL Comp",
    "Target AFR",
    "Fuel Flow",
    "MAP RoC",
    "TPS RoC",
    "Estimated VE",
    "IAC Position",
    "Pedal Position",
    "Base Fuel lb/hr",
    "Base Fuel VE",
    "Base Timing",
    "Base Target AFR",
    "Base Ign Dwell",
    "Vol Comp Ign Dwell",
    "Inj End Angle",
    "Boost Gear",
    "Boost Stage",
    "Boost",
    "Boost Speed",
    "Boost Time",
    "Target Boost",
    "Boost Solenoid Duty",
    "W/M Injection",
    "W/M Sol 1 Flow",
    "W/M Sol 2 Flow",
    "W/M Flow Total",
    // 259 to 278 are numbered groups and single names, filled below.
};
// Identifier of the first entry of kFixedNames; the position in that array is the identifier minus
// 214, so its order is fixed.
constexpr int kFirstFixed = 214;
constexpr int kLastFixed = 315;

// The tests run in ascending order and each relies on the earlier ones having taken the lower
// identifiers. The subtracted number is the last identifier before the group, so numbering starts
// at 1: 267 gives "N2O Timer #1" and 274 gives "N2O Timer #8".
QString fixedName(int id)
{
    const int listed = int(sizeof(kFixedNames) / sizeof(kFixedNames[0]));
    if (id < kFirstFixed || id > kLastFixed)
        return QString();
    // The 45 listed names cover 214 to 258. Lengthening the list would take identifiers away from
    // the numbered groups below.
    if (id - kFirstFixed < listed)
        return QString::fromLatin1(kFixedNames[id - kFirstFixed]);
    if (id <= 266)
        return QStringLiteral("N2O Stage %1").arg(id - 258);
    if (id <= 274)
        return QStringLiteral("N2O Timer #%1").arg(id - 266);
    static const char *const singles[] = {"Line Pressure", "Input Shaft Speed", "TB Position",
                                          "TB2 Position", "AT Gear"};
    if (id <= 279)
        return QString::fromLatin1(singles[id - 275]);
    if (id <= 287)
        return QStringLiteral("AT 1D #%1").arg(id - 279);
    if (id <= 295)
        return QStringLiteral("AT 2D #%1").arg(id - 287);
    if (id <= 303)
        return QStringLiteral("AT 1D Gear #%1").arg(id - 295);
    if (id <= 311)
        return QStringLiteral("AT 2D Gear #%1").arg(id - 303);
    static const char *const last[] = {"Knock Retard", "Knock Level", "Boost PSIG",
                                       "Trans Range Pos"};
    // Only 312 to 315 get here, matching the four entries, since larger identifiers were turned
    // away at the top.
    return QString::fromLatin1(last[id - 312]);
}

// Range settings: identifiers lo..hi. Units are Latin-1.
struct Setting {
    int lo;
    int hi;
    float min;
    float max;
    const char *format;
    const char *units;
};

// The ranges do not overlap, so one row at most fits an identifier. User inputs and outputs, 215
// and 280 to 311 have no row because settingOf computes them before it searches here. The degree
// sign is a separate literal before "F", as the hex escape would otherwise take the F as another
// digit.
const Setting kSettings[] = {
    {1, 13, 0, 1, "%.0f", ""},
    {14, 25, 0, 100, "%.1f", ""},
    {26, 26, 0, 100, "%.0f", "%"},
    {27, 29, 0, 1, "%.0f", ""},
    {30, 31, 0, 100, "%.1f", "%"},
    {32, 37, 0, 1, "%.0f", ""},
    {38, 41, 0, 100, "%.0f", "%"},
    {42, 56, 0, 1, "%.0f", ""},
    {57, 60, 0, 100, "%.1f", "%"},
    {61, 62, 0, 5, "%.2f", "volts"},
    {63, 70, 0, 1, "%.0f", ""},
    {71, 71, 1, 40000, "%.0f", "ppm"},
    {214, 214, 0, 100, "%.0f", "%"},
    {216, 217, -40, 999, "%.0f",
     "\xB0"
     "F"},
    {218, 218, 0, 20000, "%.0f", "RPM"},
    {219, 219, 0, 105, "%.1f", "kPa"},
    {220, 222, 2, 20, "%.1f", "A/F"},
    {223, 223, 0, 20, "%.1f", "Volts"},
    {224, 225, 0, 250, "%.0f", "psi"},
    {226, 226, 0, 70, "%.2f", "msec"},
    {227, 227, 0, 60, "%.1f", "\xB0"},
    {228, 228, 0, 100, "%.1f", "%"},
    {229, 229, 0, 300, "%.0f", "MPH"},
    {230, 230, 1, 8, "%.0f", ""},
    {231, 231, 0, 999.99f, "%.2f", "sec"},
    {232, 232, -50, 325, "%.0f",
     "\xB0"
     "F"},
    {233, 233, 0, 999, "%.0f", "%"},
    {234, 234, 2, 20, "%.1f", "A/F"},
    {235, 235, 0, 9999.9f, "%.1f", "lb/hr"},
    {236, 236, 0, 100, "%.0f", "kpa/sec x10"},
    {237, 237, 0, 1000, "%.0f", "%/sec"},
    {238, 238, 0, 999, "%.1f", "%"},
    {239, 240, 0, 100, "%.0f", "%"},
    {241, 241, 0, 9999, "%.3f", "lb/hr"},
    {242, 242, 0, 9999, "%.3f", "%"},
    {243, 243, 0, 60, "%.1f", "\xB0"},
    {244, 244, 2, 20, "%.1f", "A/F"},
    {245, 246, 0, 10, "%.1f", "msec"},
    {247, 247, -720, 720, "%.1f", "\xB0"},
    {248, 248, 0, 8, "%.0f", ""},
    {249, 249, 0, 6, "%.0f", ""},
    {250, 250, 0, 999, "%.1f", "psig"},
    {251, 251, 0, 300, "%.0f", "MPH"},
    {252, 252, 0, 99, "%.2f", "sec"},
    {253, 253, 0, 58, "%.1f", "psig"},
    {254, 254, -100, 100, "%.1f", "%"},
    {255, 255, 0, 100, "%.1f", "%"},
    {256, 258, 0, 9999, "%.1f", "lb/hr"},
    {259, 266, 0, 100, "%.0f", "%"},
    {267, 274, 0, 999, "%.2f", "sec"},
    {275, 275, 0, 100, "%.0f", "%"},
    {276, 276, 0, 20000, "%.0f", "RPM"},
    {277, 278, 0, 100, "%.0f", "%"},
    {279, 279, 0, 8, "%.0f", ""},
    {312, 312, 0, 50, "%.0f", "\xB0"},
    {313, 313, 0, 100, "%.0f", "%"},
    {314, 314, 0, 999, "%.1f", "psig"},
    {315, 315, -2, 4, "%.0f", ""},
    {331, 331, 0, 5, "%.1f", "V"},
    {332, 341, 0, 1, "%.0f", ""},
    {342, 345, 0, 100, "%.0f", "%"},
    {346, 350, 0, 1, "%.0f", ""},
    {351, 352, 0, 5, "%.1f", "V"},
    {353, 353, 0, 1, "%.0f", ""},
    {370, 370, 0, 1, "%.0f", ""},
};

// The type word of the advanced table behind output identifier 280 to 311.
uint32_t advancedTableType(int id)
{
    // Four groups of eight tables follow one another, in the same order as in fixedName.
    // Identifier 290 is 10 past the start, so group 1 and k = 2: the word at 1828 + 1248 x 2 =
    // 4324.
    const int k = (id - 280) % 8;
    switch ((id - 280) / 8) {
    case 0:
        return icf_word(icf_advanced, ADV_TYPE_1D + ADV_STRIDE_1D * k);
    case 1:
        return icf_word(icf_advanced, ADV_TYPE_2D + ADV_STRIDE_2D * k);
    case 2:
        return icf_word(icf_advanced, ADV_TYPE_1D_GEAR + ADV_STRIDE_1D_GEAR * k);
    default:
        return icf_word(icf_advanced, ADV_TYPE_2D_GEAR + ADV_STRIDE_2D_GEAR * k);
    }
}

// Copying the bytes avoids reading a float through a pointer that may be misaligned or of another
// type. The offset is not checked, so it must lie within the mirror.
float mirrorFloat(const unsigned char *mirror, uint32_t offset)
{
    float f;
    std::memcpy(&f, mirror + offset, 4);
    return f;
}

struct Values {
    float min;
    float max;
    QString format;
    QString units;
};

// The catalogue's answer; false for an identifier it does not know.
bool settingOf(int id, Values *v)
{
    *v = {0, 1, QStringLiteral("%.0f"), QString()};
    // The defaults are already in place here, so the early returns below answer 0 to 1 with "%.0f"
    // and no units.
    if (id >= 72 && id <= 151) {
        // Start of this input's record: identifier 73 is the second one, at 12 + 332 = 344.
        const uint32_t at = USER_INPUT_OFFSET + USER_INPUT_SIZE * uint32_t(id - 72);
        // Either of these two bits keeps the default 0 to 1 range; the stored limits, units and
        // format are then not read.
        if (icf_word(icf_io, at + 60) & 0x18)
            return true;
        v->min = mirrorFloat(icf_io, at + 72);
        v->max = mirrorFloat(icf_io, at + 76);
        // Units and format come from the controller: read within their
        // fields, and use only a format that is one float conversion.
        const char *units = reinterpret_cast<const char *>(icf_io + at + 104);
        const char *format = reinterpret_cast<const char *>(icf_io + at + 110);
        v->units = local_text(units, IO_UNITS_SIZE);
        v->format = is_float_format(format, IO_FORMAT_SIZE) ? local_text(format, IO_FORMAT_SIZE)
                                                            : QStringLiteral("%.1f");
        return true;
    }
    if (id >= 152 && id <= 213) {
        const uint32_t at = USER_OUTPUT_OFFSET + USER_OUTPUT_SIZE * uint32_t(id - 152);
        // With both bits clear the output keeps the default 0 to 1 range; with either set, the
        // word at 292 chooses between percent and milliseconds.
        if (!(icf_word(icf_io, at + 60) & 0x600))
            return true;
        if (icf_word(icf_io, at + 292))
            *v = {-100, 100, QStringLiteral("%.1f"), QStringLiteral("%")};
        else
            *v = {-99999, 99999, QStringLiteral("%.2f"), QStringLiteral("msec")};
        return true;
    }
    if (id == 215) {
        // The MAP range belongs to the configured sensor, so it is read from its block and not
        // from a constant row. A temporary object will do, as the class has no data.
        ioHelper io;
        *v = {io.getMAPMin(), io.getMAPMax(), QStringLiteral("%.0f"), QStringLiteral("kPa")};
        return true;
    }
    if (id >= 280 && id <= 311) {
        ConfigAdvancedHelper catalogue;
        // The boost unit mode is passed along with the type, so limits and units can change with
        // that setting while the table's type stays the same.
        const TableInfo_Struct info = catalogue.getTableTypeInfo(
            int(advancedTableType(id)), icf_word(icf_boost, BOOST_UNIT_MODE_OFFSET));
        *v = {info.min, info.max, info.format, info.units};
        return true;
    }
    for (const Setting &s : kSettings)
        if (id >= s.lo && id <= s.hi) {
            *v = {s.min, s.max, QString::fromLatin1(s.format), QString::fromLatin1(s.units)};
            return true;
        }
    // The defaults stay in *v, so callers that ignore the result still get usable values.
    return false;
}

// Channel numbers: identifiers lo..hi map to `channel` (+ the identifier's
// distance from lo when `step`).
struct ChannelRun {
    int lo;
    int hi;
    int channel;
    // Without it the whole range shares one channel: 28 and 29 both give 190.
    bool step;
};

// Different identifiers may share a channel, for example 26 and 239 both give 30, so a channel
// cannot be turned back into one identifier. The stepped run 279 to 311 fills channels 341 to 373,
// right before the user records, which start at 374.
const ChannelRun kChannels[] = {
    {1, 5, 42, true},       {6, 6, 62, false},      {7, 11, 48, true},      {12, 12, 54, false},
    {13, 13, 53, false},    {26, 26, 30, false},    {239, 239, 30, false},  {27, 27, 189, false},
    {28, 29, 190, false},   {30, 30, 195, false},   {31, 31, 196, false},   {32, 32, 191, false},
    {33, 35, 216, true},    {36, 36, 215, false},   {37, 37, 224, false},   {38, 41, 199, true},
    {259, 262, 199, true},  {42, 45, 207, true},    {46, 46, 229, false},   {47, 50, 175, true},
    {51, 51, 184, false},   {52, 52, 185, false},   {53, 53, 179, false},   {54, 54, 186, false},
    {55, 55, 187, false},   {56, 56, 180, false},   {57, 57, 297, false},   {58, 58, 298, false},
    {59, 59, 301, false},   {60, 60, 302, false},   {61, 61, 299, false},   {62, 62, 300, false},
    {63, 63, 305, false},   {68, 68, 266, false},   {69, 69, 69, false},    {70, 70, 70, false},
    {71, 71, 259, false},   {229, 229, 259, false}, {72, 213, 374, true},   {214, 214, 33, false},
    {215, 215, 32, false},  {216, 216, 35, false},  {217, 217, 34, false},  {218, 218, 2, false},
    {219, 219, 36, false},  {220, 222, 7, true},    {223, 225, 37, true},   {226, 226, 3, false},
    {227, 227, 26, false},  {228, 228, 4, false},   {230, 230, 258, false}, {232, 232, 264, false},
    {233, 233, 5, false},   {234, 234, 6, false},   {235, 237, 18, true},   {238, 238, 22, false},
    {240, 240, 40, false},  {241, 247, 55, true},   {248, 253, 169, true},  {254, 254, 181, false},
    {255, 255, 188, false}, {256, 258, 192, true},  {263, 266, 203, true},  {342, 345, 203, true},
    {267, 274, 246, true},  {275, 275, 260, false}, {276, 276, 261, false}, {277, 277, 303, false},
    {278, 278, 304, false}, {279, 311, 341, true},  {312, 312, 27, false},  {313, 313, 28, false},
    {314, 314, 162, false}, {315, 315, 269, false}, {333, 333, 183, false}, {334, 334, 339, false},
    {335, 335, 338, false}, {336, 336, 340, false}, {337, 341, 219, true},  {346, 349, 211, true},
    {350, 350, 47, false},  {353, 353, 161, false},
};

// The first decimal digit of a format ("%.2f" -> 2), or -1 without one.
int formatDigit(const QString &format)
{
    // Only the single digit after the dot counts. A format with no dot, or with something other
    // than a digit behind it, gives -1.
    const int dot = format.indexOf(QLatin1Char('.'));
    if (dot < 0 || dot + 1 >= format.size() || !format.at(dot + 1).isDigit())
        return -1;
    return format.at(dot + 1).digitValue();
}

// The catalogue's values for `id`, after the record lookup the
// single-value getters have always made (its listing shows in the log).
Values settingByID(ioHelper &io, int id)
{
    io.getIOByID(id);
    Values v;
    settingOf(id, &v);
    return v;
}

} // namespace

// A null record gives an empty string. The read is limited to 18 bytes although the struct
// declares 64 for the name.
QString ioRecordName(const InputOutput *io)
{
    return io ? local_text(io->name, IO_NAME_SIZE) : QString();
}

int ioHelper::getIO(InputOutput **list, bool inputs, bool outputs)
{
    int n = 0;
    for (const BlockGroups &g : kGroups) {
        // An absent block is skipped whole, so its records are neither listed nor found by
        // identifier.
        if (!blockPresent(g.inputs.block))
            continue;
        if (inputs)
            n = addGroup(list, n, g.inputs);
        if (outputs)
            n = addGroup(list, n, g.outputs);
    }
    qCDebug(lcTuning) << "iohelper::getIO #" << n;
    return n;
}

InputOutput *ioHelper::getIOByID(int id)
{
    // Room for 1024 pointers, well above the 236 records that kGroups can yield. The list is
    // rebuilt on each call, so a loop over many identifiers repeats the whole scan.
    InputOutput *list[1024] = {};
    const int n = getIO(list, true, true);
    qCDebug(lcTuning) << "getIOByID id " << id;
    for (int i = 0; i < n; ++i)
        if (list[i] && int(icf_word(reinterpret_cast<unsigned char *>(list[i]), 0)) == id)
            return list[i];
    return nullptr;
}

QString ioHelper::getIONameByID(int id)
{
    // A found record decides the name even when its name is empty; the built-in name is used only
    // when no record carries the identifier.
    if (const InputOutput *io = getIOByID(id))
        return ioRecordName(io);
    return fixedName(id);
}

int ioHelper::getIOSetting(int id, float *min, float *max, QString *format, QString *units)
{
    Values v;
    const bool known = settingOf(id, &v);
    if (min)
        *min = v.min;
    if (max)
        *max = v.max;
    if (format)
        *format = v.format;
    if (units)
        *units = v.units;
    return known ? 1 : 0;
}

int ioHelper::getIOSetting(const InputOutput *io, float *min, float *max, QString *format,
                           QString *units)
{
    // A null record becomes identifier 0, which no range covers, so the caller gets the defaults
    // and a result of 0.
    const int id = io ? int(icf_word(reinterpret_cast<const unsigned char *>(io), 0)) : 0;
    return getIOSetting(id, min, max, format, units);
}

float ioHelper::getIOMinByID(int id)
{
    return settingByID(*this, id).min;
}

float ioHelper::getIOMaxByID(int id)
{
    return settingByID(*this, id).max;
}

QString ioHelper::getIOFormatByID(int id)
{
    return settingByID(*this, id).format;
}

QString ioHelper::getIOUnitsByID(int id)
{
    return settingByID(*this, id).units;
}

float ioHelper::getIOIncrementByID(int id)
{
    // Works from the format, so it follows what a user input's record holds. Identifier 226 has
    // "%.2f" and steps by 0.01; 218 has "%.0f" and steps by 1.
    switch (formatDigit(getIOFormatByID(id))) {
    case 1:
        return 0.1f;
    case 2:
        return 0.01f;
    default:
        return 1;
    }
}

int ioHelper::getIOPrecisionByID(int id)
{
    const int digit = formatDigit(getIOFormatByID(id));
    // A format without a digit gives -1 and so falls back to one decimal, like digits above 2.
    return digit >= 0 && digit <= 2 ? digit : 1;
}

// settingOf calls this and getMAPMax for identifier 215, so a change here also moves the limits
// reported for that value.
float ioHelper::getMAPMin()
{
    return mirrorFloat(icf_sensor, MAP_MIN_OFFSET);
}

float ioHelper::getMAPMax()
{
    return mirrorFloat(icf_sensor, MAP_MAX_OFFSET);
}

int ioHelper::getChannelByID(int id)
{
    for (const ChannelRun &run : kChannels)
        if (id >= run.lo && id <= run.hi)
            return run.step ? run.channel + (id - run.lo) : run.channel;
    // Some catalogued identifiers, such as 231, have a range but no channel, so callers must be
    // ready for -1.
    return -1;
}
