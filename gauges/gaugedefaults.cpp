/*
 * Gives a gauge its starting look for a channel number: range, bands, thresholds, units, fonts,
 * and the address of the value it shows. The constructor turns the compact rows into records, and
 * populateMeterDefaults looks there first; a channel with a record is sized by gauge kind, filled
 * from the record and finished. Other channels get a generic look, which the channel's source
 * (controller, own row or plug-in) then refines, so later calls deliberately overwrite earlier
 * ones and their order matters. Own channels of certain input types borrow a table record and are
 * afterwards pointed back at their own data. Value pointers lead into the shared tables Monitor,
 * local_to_zarn and plugin_channels, not to copies.
 */
#include "gauges/gaugedefaults.h"

#include "link/canprotocol.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/plugins.h"
#include "platform/log.h"

#include <QDebug>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

// Image of the controller's I/O structure: a record is stored at the same offset it has there, so
// readers find it by index. Each fetch clears the whole buffer first, so no more than the latest
// requested record is present.
alignas(4) unsigned char io_icf[IO_ICF_SIZE];

namespace {

// Bits for Row::thresholds. HI switches on the maximum threshold and LO the minimum one; a row may
// combine both.
enum : uint8_t { HI = 1, LO = 2 };
// Bits for Row::flags, one per display element, unpacked by the constructor. CC is the caution
// colour switch.
enum : uint8_t { NUM = 1, CROWN = 2, LBL = 4, UNIT = 8, CC = 16 };

// One written-down look, compact. Texts are Latin-1.
struct Row {
    int channel;
    const char *label;
    const char *name;
    const char *units;
    double minValue, maxValue;
    int steps;
    uint8_t thresholds;
    // Rows are filled by position, so this order is binding: caution band before normal band.
    // Swapping two of these doubles still compiles and quietly gives wrong limits.
    double cautionMin, cautionMax, normalMin, normalMax, startAngle, endAngle;
    uint8_t flags;
    // The divisor goes to the gauge beside the undivided range: engine RPM keeps 0 to 8000 with a
    // divisor of 1000.
    int divisor, precision;
    uint8_t colours; // 0 none, else a group of kStateColours (from 1)
};

// The literal is split in two because a hex escape swallows every hex digit that follows it:
// written in one piece, the F would become part of the escape instead of a letter.
#define DEG_F                                                                                      \
    "\xB0"                                                                                         \
    "F"

// The on/off channels' five state colours, low alarm to high alarm.
const QRgb kStateColours[5][5] = {
    {qRgb(255, 0, 0), qRgb(192, 192, 0), qRgb(64, 64, 64), qRgb(0, 0, 255), qRgb(0, 0, 255)},
    {qRgb(255, 0, 0), qRgb(192, 192, 0), qRgb(64, 64, 64), qRgb(192, 192, 0), qRgb(255, 0, 0)},
    {qRgb(255, 0, 0), qRgb(192, 192, 0), qRgb(64, 64, 64), qRgb(0, 255, 0), qRgb(0, 255, 0)},
    {qRgb(255, 0, 0), qRgb(192, 192, 0), qRgb(64, 64, 64), qRgb(192, 192, 0), qRgb(0, 255, 0)},
    {qRgb(255, 0, 0), qRgb(192, 192, 0), qRgb(64, 64, 64), qRgb(192, 192, 0), qRgb(192, 192, 0)},
};

// clang-format off
const Row kRows[] = {
    {1, "Clock", "Clock", "", 0, 12, 4, 0, 0, 9999999, 0, 9999999, 0, 360, NUM, 1, 0, 0},
    {2, "Engine RPM", "Engine RPM", "rpm", 0, 8000, 8, HI, 0, 7000, 0, 6500, -205, 45, NUM | CROWN | UNIT | CC, 1000, 0, 0},
    {3, "Inj PW", "Injection Pulse Width", "msec", 0, 70, 3, 0, 0, 65, 10, 60, -90, 90, NUM | CROWN | UNIT, 1, 1, 0},
    {4, "Duty Cycle", "Injector Duty Cycle", "%", 0, 100, 4, 0, 0, 100, 0, 100, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {5, "CL Comp", "Closed Loop Compensation", "%", -20, 20, 2, 0, 0, 20, 0, 20, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {6, "Target AFR", "Target Air/Fuel Ratio", "A/F", 10.7, 15.7, 2, 0, 12, 18, 14, 16, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {7, "AFR Left", "Air/Fuel Ratio Left", "A/F", 10.7, 15.7, 2, 0, 12, 18, 14, 16, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {8, "AFR Right", "Air/Fuel Ratio Right", "A/F", 10.7, 15.7, 2, 0, 12, 18, 14, 16, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {9, "AFR Average", "Air/Fuel Ratio Average", "A/F", 10.7, 15.7, 2, 0, 12, 18, 14, 16, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {10, "Air Enrichment", "Air Temperature Enrichment", "%", 0, 300, 2, 0, 0, 0, 0, 0, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {11, "Coolant Enrichment", "Coolant Temperature Enrichment", "%", 70, 200, 2, 0, 0, 0, 0, 0, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    // A maximum equal to the minimum would be refused by the gauge: the
    // offset runs symmetrically, -5 to 5.
    {12, "AFR Offset", "Coolant AFR Offset", "A/F", -5, 5, 2, 0, 0, 0, 0, 0, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {13, "Afterstart Enrich", "Fuel Afterstart Enrichment", "%", 75, 300, 2, 0, 0, 0, 0, 0, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {14, "Fuel Learn", "Fuel Learn Percent", "%", -100, 100, 2, 0, -100, 100, -100, 100, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {15, "CL Status", "Closed Loop Status", "", 0, 1, 1, 0, 0, 1, 0, 1, -60, 60, NUM | CROWN | LBL, 1, 1, 1},
    {16, "Learn Status", "Fuel Learn Status", "", 0, 1, 1, 0, 0, 1, 0, 1, -60, 60, NUM | CROWN | LBL, 1, 1, 1},
    {17, "Economy", "Fuel Economy", "mpg", 0, 100, 3, 0, 0, 100, 0, 100, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {18, "Fuel Flow", "Fuel Flow", "lb/hr", 0, 250, 3, 0, 0, 250, 0, 250, -60, 60, NUM | CROWN | UNIT, 1, 0, 0},
    {26, "Timing", "Ignition Timing", "deg", 0, 60, 5, 0, 0, 60, 0, 60, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {27, "Retard", "Knock Retard", "deg", 0, 60, 5, 0, 0, 60, 0, 60, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {28, "Knock", "Knock Level", "-", 0, 100, 5, 0, 0, 100, 0, 100, -60, 60, NUM | CROWN | LBL, 1, 1, 0},
    {30, "IAC Pos", "IAC Position", "%", 0, 100, 3, 0, 0, 100, 0, 100, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {32, "MAP", "Manifold Abs. Pressure", "kPa", 0, 999, 3, 0, 0, 450, 50, 400, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {33, "TPS", "Throttle Position", "%", 0, 100, 4, 0, 0, 100, 0, 100, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {34, "MAT", "Manifold Air Temperature", DEG_F, -40, 999, 3, HI, -40, 250, 0, 230, -120, 120, NUM | CROWN | UNIT, 1, 1, 0},
    {35, "CTS", "Coolant Temperature", DEG_F, -40, 999, 3, HI, -40, 240, 0, 220, -120, 120, NUM | CROWN | UNIT, 1, 0, 0},
    {36, "BARO", "Barometer", "kPa", 0, 105, 3, 0, 0, 105, 0, 105, -120, 120, NUM | CROWN | UNIT, 1, 0, 0},
    {37, "Batt", "Battery Voltage", "Volts", 8, 20, 3, HI, 8, 18, 10, 16, -120, 120, NUM | CROWN | UNIT, 1, 1, 0},
    {38, "Oil Press", "Oil Pressure", "psi", 0, 180, 3, LO, 1, 180, 8, 150, -120, 120, NUM | CROWN | UNIT, 1, 1, 0},
    {39, "Fuel Press", "Fuel Pressure", "psi", 0, 250, 3, 0, 0, 230, 20, 210, -120, 120, NUM | CROWN | UNIT, 1, 1, 0},
    {40, "Pedal", "Accelerator Pedal position", "%", 0, 100, 4, 0, 0, 100, 0, 100, -90, 90, NUM | CROWN | UNIT, 1, 1, 0},
    {41, "Rev Limit", "Main Rev Limit", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, LBL, 1, 1, 2},
    {42, "Rev #1", "Rev Limit #1", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, LBL, 1, 1, 2},
    {43, "Rev #2", "Rev Limit #2", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, LBL, 1, 1, 2},
    {44, "AC Kick", "AC Kick", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, LBL, 1, 1, 3},
    {45, "Retard1", "Timing Retard1 Status", "", 0, 60, 1, HI, 0, 60, 0, 60, -60, 60, CROWN | LBL, 1, 1, 2},
    {46, "Retard2", "Timing Retard2 Status", "", 0, 60, 1, HI, 0, 60, 0, 60, -60, 60, CROWN | LBL, 1, 1, 2},
    {48, "Fan #1", "Fan #1 Status", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 1},
    {49, "Fan #2", "Fan #2 Status", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 2},
    {50, "Fuel 2 status", "Fuel Pump 2 Status", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 3},
    {51, "AC Shutdown", "AC Shutdown Status", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 3},
    {52, "TCC Lockup", "TCC Lockup Status", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 4},
    {53, "Warning", "Sensor  Warning", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 2},
    {54, "Caution", "Sensor  Caution", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 5},
    {162, "Boost PSIG", "Boost PSIG", "psig", 0, 58, 3, 0, 10, 50, 20, 40, -120, 120, NUM | CROWN | UNIT, 1, 1, 0},
    {175, "TBrake", "Trans Brake Status", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 2},
    {176, "Scramble+", "Boost Scramble +", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 2},
    {177, "Scramble-", "Boost Scramble -", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 2},
    {178, "Build", "Boost Build", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 2},
    {179, "Boost Reset", "Manual Boost Reset", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 2},
    {180, "Boost Build", "Boost Build", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 2},
    {181, "Boost Sol Duty", "Boost Sol D.C.", "%", -100, 100, 8, 0, -100, 100, -100, 100, -90, 90, NUM | LBL | UNIT, 1, 0, 0},
    {182, "Boost Safety", "Boost Safety", "", 0, 1, 1, HI, 0, 1, 0, 1, -60, 60, CROWN | LBL, 1, 1, 2},
    {258, "Gear", "Transmission Gear", "", 0, 6, 5, 0, 0, 10, 0, 10, -120, 120, NUM | CROWN, 1, 0, 0},
    {259, "Speed", "Transmission Speed", "MPH", 0, 150, 5, 0, 0, 300, 0, 300, -180, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {260, "Trans Pres", "Transmission Line Presure", "%", 0, 100, 9, HI | LO, 0, 95, 10, 90, -120, 120, NUM | CROWN | UNIT, 1, 1, 0},
    {261, "Input Shaft RPM", "Input Shaft RPM", "RPM", 0, 8000, 9, HI | LO, 0, 8000, 0, 7000, -120, 120, NUM | CROWN | UNIT, 1000, 0, 0},
    {263, "TCC Duty", "TCC Duty Cycle", "%", 0, 100, 4, 0, 0, 100, 0, 100, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {264, "Trans Temp", "Transmission Line Temperature", DEG_F, -50, 325, 3, HI, -50, 290, 0, 270, -120, 120, NUM | CROWN | UNIT, 1, 1, 0},
    {265, "Torque Time", "Transmission Torque Time", "sec", 0, 1, 3, HI, 0, 1, 0, 1, -60, 60, NUM | CROWN | UNIT, 1, 1, 0},
    {297, "TB1 Rising", "Throttlebody TPS1 Rising", "Volts", 0, 5, 4, 0, 0, 5, 0, 5, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {298, "TB1 Falling", "Throttlebody TPS1 Falling", "Volts", 0, 5, 4, 0, 0, 5, 0, 5, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {299, "Pedal Rising", "Pedal TPS Rising", "Volts", 0, 5, 4, 0, 0, 5, 0, 5, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {300, "Pedal Rising", "Pedal TPS Rising", "Volts", 0, 5, 4, 0, 0, 5, 0, 5, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {301, "TB2 Rising", "TB2 Rising", "Volts", 0, 5, 4, 0, 0, 5, 0, 5, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {302, "TB2 Falling", "TB2 Falling", "Volts", 0, 5, 4, 0, 0, 5, 0, 5, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {303, "TB Position", "Throttlebody Position", "%", 0, 100, 4, 0, 0, 100, 0, 100, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {304, "TB2 Position", "Throttlebody 2 Position", "%", 0, 100, 4, 0, 0, 100, 0, 100, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
    {305, "Brake Pedal", "Brake Pedal Position", "%", 0, 100, 4, 0, 0, 100, 0, 100, -90, 90, NUM | CROWN | UNIT, 1, 0, 0},
};
// clang-format on

#undef DEG_F

// No record exists for a channel above this.
constexpr int kLastRecordChannel = 372;

// Where a channel number's value comes from.
enum class Source { Controller, Own, Plugin, Outside };

// Own channel numbers start here; the number minus this base is the row in local_to_zarn.records.
constexpr unsigned kOwnBase = 2000;
// Plug-in channel numbers start here; the number minus this base is the index into
// plugin_channels.
constexpr unsigned kPluginBase = 4000;

// Sorts a channel number into one of the ranges and so guards the array indexing that follows: the
// apply functions subtract their base without checking again. Controller numbers count from 1, so
// 0 falls through to Outside, as do the gaps between the ranges.
Source sourceOf(unsigned channel)
{
    if (channel >= 1 && channel <= unsigned(MONITOR_ENTRIES))
        return Source::Controller;
    if (channel >= kOwnBase && channel < kOwnBase + LOCAL_CHANNEL_COUNT)
        return Source::Own;
    if (channel >= kPluginBase && channel < kPluginBase + PLUGIN_CHANNELS)
        return Source::Plugin;
    return Source::Outside;
}

// Controller channels: the clock is 1, user inputs 374 to 453, user outputs
// 454 to 515; 318 to 329 are counters without a meaningful alarm.
constexpr unsigned kFirstInput = 374;
// Outputs follow the inputs without a gap, so this boundary moves with LCD_USER_INPUTS.
constexpr unsigned kFirstOutput = kFirstInput + LCD_USER_INPUTS;
constexpr unsigned kFirstCounter = 318;
constexpr unsigned kLastCounter = 329;

// Fields of one controller input record, relative to its start.
enum : uint32_t {
    // These offsets count from the record itself, not from the fetched block, which begins 4 bytes
    // earlier.
    IN_STYLE = 56,
    IN_TYPE = 64,
    IN_GAUGE_MIN = 76,
    IN_GAUGE_MAX = 80,
    IN_NORMAL_LOW = 84,
    IN_NORMAL_HIGH = 88,
    IN_CAUTION_LOW = 92,
    IN_CAUTION_HIGH = 96,
    IN_TIRE_DIAMETER = 280,
    IN_GEAR_RATIO = 284,
};
// Both style values mean the same to applyUserInput: a fixed 0 to 1 range in place of the limits
// in the record.
enum { STYLE_ONOFF_A = 8, STYLE_ONOFF_B = 16, TYPE_ROTATIONAL_SPEED = 3 };

// The units text of an m_config user-input record: from byte 40 to the
// record's end.
constexpr int kInputUnitsAt = 40;
// Whatever follows the units offset is taken as text, so a field added at the end of
// lcd_user_input would be read as units.
constexpr int kInputUnitsSize = int(sizeof(lcd_user_input)) - kInputUnitsAt;

// The plug-in channel record keeps the gauge fields after its value, in the
// order and at the distance the own channel record keeps them: gauge minimum
// and maximum, normal band, caution band (floats), units and display format.
enum : uint32_t {
    // Six consecutive floats from 88 to 111, then 6 bytes of units up to 117 and 10 bytes of
    // format up to 127. The record must therefore be at least 128 bytes long.
    PLUGIN_GAUGE_MIN = 88,
    PLUGIN_GAUGE_MAX = 92,
    PLUGIN_NORMAL_LOW = 96,
    PLUGIN_NORMAL_HIGH = 100,
    PLUGIN_CAUTION_LOW = 104,
    PLUGIN_CAUTION_HIGH = 108,
    PLUGIN_UNITS = 112,
    PLUGIN_UNITS_SIZE = 6,
    PLUGIN_FORMAT = 118,
    PLUGIN_FORMAT_SIZE = 10,
};
// Catches a record that has become too short. It does not notice fields that moved within it; the
// offsets above must then be changed by hand.
static_assert(PLUGIN_FORMAT + PLUGIN_FORMAT_SIZE <= sizeof(plugin_channel_t),
              "plug-in gauge fields lie inside the record");

// Copies the bytes instead of casting the pointer, so the offset needs no particular alignment and
// no aliasing rule is broken. T must be trivially copyable, and the caller must make sure that
// offset plus sizeof(T) stays inside the block.
template <typename T> T readAt(const void *base, uint32_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const unsigned char *>(base) + offset, sizeof v);
    return v;
}

// Stops at the terminator or at the field's size, whichever comes first. A 6-byte units field
// holding six characters has no terminator and still yields exactly those six.
QString boundedText(const char *field, int size)
{
    return QString::fromLatin1(field, int(qstrnlen(field, uint(size))));
}

// A range of gauge fields as the own and plug-in records hold them.
struct GaugeFields {
    // Callers fill this by position, and normal comes before caution here, the reverse of Row.
    float gaugeMin, gaugeMax, normalLow, normalHigh, cautionLow, cautionHigh;
};

// Range and bands from an own or plug-in record. The minimum goes first: the
// gauge refuses a maximum not above the minimum it holds, so an all-negative
// range set the other way round would keep the generic maximum.
void applyGaugeFields(QMeter *gauge, const GaugeFields &f)
{
    gauge->setMinValue(double(f.gaugeMin));
    gauge->setMaxValue(double(f.gaugeMax));
    gauge->setCautionMax(double(f.cautionHigh));
    gauge->setCautionMin(double(f.cautionLow));
    gauge->setNormalMax(double(f.normalHigh));
    gauge->setNormalMin(double(f.normalLow));
    // A threshold is wanted when a band ends short of the range. With a maximum of 100, a caution
    // limit of 90 switches it on, while caution and normal limits of 100 leave it alone. This step
    // can only switch on, so callers clear the maximum threshold beforehand. The comparison uses
    // what the gauge now holds, so it has to follow the setters.
    if (double(f.cautionHigh) != gauge->maxValue() || double(f.normalHigh) != gauge->cautionMax())
        gauge->setMaxThresholdEnabled(true);
    if (double(f.cautionLow) != gauge->minValue() || double(f.normalLow) != gauge->cautionMin())
        gauge->setMinThresholdEnabled(true);
}

// Scale divisions for the gauge's span: the first of 5, 4, 3, 2 that divides
// it, else 1.
int stepsForSpan(const QMeter *gauge)
{
    // The fraction is dropped before testing: 0 to 7.9 counts as 7, which none of the divisors
    // fits, giving 1. A span of 100 gives 5 and one of 48 gives 4. A span below one becomes 0,
    // which every divisor fits, so the result is 5.
    const double span = std::trunc(gauge->maxValue() - gauge->minValue());
    // Limits may come straight from a controller record and be NaN, infinite or huge. Converting
    // such a value to an integer is undefined, so it is turned away before the cast.
    if (!std::isfinite(span) || std::fabs(span) > 2e9)
        return 1;
    const long long s = static_cast<long long>(span);
    for (int d : {5, 4, 3, 2})
        if (s % d == 0)
            return d;
    return 1;
}

// Decimals from a display format: the number after the first ".", or the
// leading number of a format without one; 0 when there is none.
int precisionOfFormat(const QString &format)
{
    // For "%6.2f" reading starts after the dot and gives 2. "3" has no dot and is read from its
    // start, giving 3, while "%5f" stops at once on the percent sign and gives 0.
    const int dot = format.indexOf(QLatin1Char('.'));
    int i = dot >= 0 ? dot + 1 : 0;
    int n = 0;
    // At most two digits are taken, so ".123" gives 12 and a damaged format cannot overflow n.
    for (int digits = 0; i < format.size() && format[i].isDigit() && digits < 2; ++i, ++digits)
        n = n * 10 + format[i].digitValue();
    return n;
}

// The {value, status} pair of plug-in record m (both 32-bit, on a 4-byte
// boundary since every record is 328 bytes long).
floatch *pluginValue(unsigned m)
{
    // The address leads into the live table, so the gauge follows later changes of the value. The
    // cast relies on the status lying directly behind the value. The index is not checked here;
    // sourceOf has already limited it.
    auto *base = reinterpret_cast<unsigned char *>(&plugin_channels[m]);
    return reinterpret_cast<floatch *>(base + offsetof(plugin_channel_t, value));
}

// Works on a copy of the gauge's present font, so family and weight survive and just the size
// changes.
void setPixelFont(QMeter *gauge, int pixels)
{
    QFont f = gauge->font();
    f.setPixelSize(pixels);
    gauge->setFont(f);
}

} // namespace

// ---- the table

gaugeDefaults::gaugeDefaults()
{
    // Rows land in the table in their written order, with m_count as the next free slot. When the
    // table is full the remaining rows are dropped and their channels fall back to the generic
    // look; the check after the loop reports it.
    for (const Row &row : kRows) {
        if (m_count >= MAX_GAUGE_DEFAULTS)
            break;
        auto rec = std::make_unique<GAUGE_DISPLAY_PARAM_INFO_t>();
        rec->channel = row.channel;
        rec->minValue = row.minValue;
        rec->maxValue = row.maxValue;
        rec->steps = row.steps;
        rec->maxThresholdEnabled = row.thresholds & HI;
        rec->minThresholdEnabled = row.thresholds & LO;
        rec->cautionColorEnabled = row.flags & CC;
        rec->cautionMin = row.cautionMin;
        rec->cautionMax = row.cautionMax;
        rec->normalMin = row.normalMin;
        rec->normalMax = row.normalMax;
        rec->startAngle = row.startAngle;
        rec->endAngle = row.endAngle;
        rec->numericIndicatorEnabled = row.flags & NUM;
        rec->minPeakIndicatorEnabled = false;
        rec->maxPeakIndicatorEnabled = false;
        rec->crownEnabled = row.flags & CROWN;
        rec->labelDisplayEnabled = row.flags & LBL;
        rec->unitsDisplayEnabled = row.flags & UNIT;
        rec->scalingDivisor = row.divisor;
        rec->precision = row.precision;
        // Channels count from 1 and Monitor from 0, so channel 2 reads Monitor[1]. The clock has
        // no monitor entry; its null pointer is what meterPopulate later recognises it by.
        rec->floatchptr = row.channel == 1 ? nullptr : &Monitor[row.channel - 1];
        rec->label = QString::fromLatin1(row.label);
        rec->name = QString::fromLatin1(row.name);
        rec->units = QString::fromLatin1(row.units);
        rec->dialSize = row.channel == 1   ? QSize(150, 150)
                        : row.channel == 2 ? QSize(400, 400)
                                           : QSize(200, 200);
        rec->digitalSize = row.channel == 2 ? QSize(200, 100) : QSize(100, 50);
        // Tells meterPopulate whether the five colours were filled in. Without them the gauge
        // keeps the colours it has.
        rec->stateColorsGiven = row.colours != 0;
        // Zero means no group, hence the shift by one: a row with 2 takes kStateColours[1].
        if (row.colours)
            for (int s = 0; s < 5; ++s)
                rec->stateColors[s] = QColor(kStateColours[row.colours - 1][s]);
        // Ownership passes to the table here, and rec is empty afterwards.
        m_table[m_count++] = std::move(rec);
    }
    // Counts the written rows rather than m_count, which stops at the limit and so could not
    // reveal an overflow.
    const int listed = int(sizeof kRows / sizeof kRows[0]);
    if (listed > MAX_GAUGE_DEFAULTS)
        qCDebug(lcGauges) << "ERROR: need to increase MAX_GAUGE_DEFAULTS to" << listed;
}

// The records are destroyed with this object, so pointers obtained from slot or getDefault must
// not outlive it.
gaugeDefaults::~gaugeDefaults() = default;

// Gives null both for an index outside the table and for a slot that was not filled, so callers
// need a single check.
const GAUGE_DISPLAY_PARAM_INFO_t *gaugeDefaults::slot(int index) const
{
    return index >= 0 && index < MAX_GAUGE_DEFAULTS ? m_table[index].get() : nullptr;
}

// Searches the table from the front and returns the first match, or null when the channel has no
// row, as with 19. The pointer is to the table's own record, not a copy: changing it would change
// every gauge populated from it later.
GAUGE_DISPLAY_PARAM_INFO_t *gaugeDefaults::getDefault(int channel)
{
    if (channel > kLastRecordChannel)
        return nullptr;
    for (int i = 0; i < MAX_GAUGE_DEFAULTS; ++i) {
        GAUGE_DISPLAY_PARAM_INFO_t *rec = m_table[i].get();
        // Comparing as double is exact here, since whole numbers of this size have an exact double
        // form.
        if (rec && rec->channel == double(channel)) {
            qCDebug(lcGauges) << "found gauge match at index" << i << "parameter" << channel;
            return rec;
        }
    }
    return nullptr;
}

// Copies a record's whole look into the gauge, including label, units, value pointer and channel,
// but neither the averaging mode nor, apart from the digital clock, the size. A null gauge or
// record leaves everything unchanged, so a getDefault result can be passed in unchecked.
void gaugeDefaults::meterPopulate(QMeter *gauge, GAUGE_DISPLAY_PARAM_INFO_t *rec)
{
    if (!gauge || !rec)
        return;
    // Minimum before maximum, for the reason given at applyGaugeFields.
    gauge->setMinValue(rec->minValue);
    gauge->setMaxValue(rec->maxValue);
    gauge->setScalingDivisor(rec->scalingDivisor);
    gauge->setPrecision(rec->precision);
    gauge->setSteps(rec->steps);
    gauge->setMinPeakIndicatorEnabled(rec->minPeakIndicatorEnabled);
    gauge->setMaxPeakIndicatorEnabled(rec->maxPeakIndicatorEnabled);
    gauge->setMaxThresholdEnabled(rec->maxThresholdEnabled);
    gauge->setMinThresholdEnabled(rec->minThresholdEnabled);
    gauge->setCautionMin(rec->cautionMin);
    gauge->setCautionMax(rec->cautionMax);
    gauge->setNormalMin(rec->normalMin);
    gauge->setNormalMax(rec->normalMax);
    gauge->setUnits(rec->units);
    gauge->setStartAngle(rec->startAngle);
    gauge->setEndAngle(rec->endAngle);
    gauge->setNumericIndicatorEnabled(rec->numericIndicatorEnabled);
    gauge->setCrownEnabled(rec->crownEnabled);
    gauge->setLabelDisplayEnabled(rec->labelDisplayEnabled);
    gauge->setUnitsDisplayEnabled(rec->unitsDisplayEnabled);
    gauge->setLabel(rec->label);
    gauge->setFloatchptr(rec->floatchptr);
    // Recovers the zero-based entry from the pointer: engine RPM points at Monitor[1] and gets
    // channel 1, though its number is 2. A null pointer becomes -1 and selects the clock branch.
    // The subtraction is valid only for pointers into Monitor, which the constructor guarantees
    // for its records.
    const ptrdiff_t entry = rec->floatchptr ? rec->floatchptr - Monitor : -1;
    if (entry >= 0 && entry < MONITOR_ENTRIES) {
        gauge->setChannel(int(entry));
    } else {
        // The clock: a digital read-out shows the time of day.
        if (gauge->gaugeType() == QMETER_DIGITAL) {
            // These calls replace values set just above, such as the record's maximum of 12, and
            // the size chosen by sizeByKind. They must therefore stay behind the general settings.
            gauge->setMaxValue(1999999);
            gauge->setUnitsDisplayEnabled(true);
            gauge->setUnits(QStringLiteral("AM"));
            gauge->setLabelDisplayEnabled(false);
            gauge->resize(36, 36);
        }
        // Zero is the clock's channel 1 less one, matching the numbering of the other Monitor
        // entries.
        gauge->setChannel(0);
    }
    gauge->setCautionColorEnabled(rec->cautionColorEnabled);
    // The loop uses the gauge states as array indexes, so their values must run in the same low to
    // high order as the colours in kStateColours.
    if (rec->stateColorsGiven)
        for (int s = GAUGE_LOW_ALARM; s <= GAUGE_HIGH_ALARM; ++s)
            gauge->setStateColor(gaugeState(s), rec->stateColors[s]);
}

// ---- by channel source

int fetchUserInputDefinition(int k)
{
    // Clearing comes before the range check, so even a refused or failed call leaves no earlier
    // input's record to be mistaken for this one.
    std::memset(io_icf, 0, sizeof io_icf);
    if (k < 0 || k >= LCD_USER_INPUTS)
        return CANCMD_REFUSED;
    // The 332 bytes start 4 bytes before input record k and cover every field
    // read from it.
    const uint32_t offset = IO_INPUTS_OFFSET - 4 + IO_INPUT_SIZE * uint32_t(k);
    // Asks for one record's length at the record's place in the controller's structure. The
    // current time serves as the tag, which is also logged.
    USBCommandHeaderStruct header{CMD_IO_STRUCT_READ, uint32_t(std::time(nullptr)), offset,
                                  IO_INPUT_SIZE};
    qCDebug(lcGauges).noquote()
        << QStringLiteral(" reading defaults from zarn i/o struct (ttag %1)...").arg(header.tag);
    // The reply goes to the offset it was requested from, so applyUserInput can find record k by
    // the same arithmetic. The caller treats 0 as success and anything else as failure.
    return CAN_Command(&header, nullptr, 0, 1, io_icf + offset, IO_INPUT_SIZE, 1, 2000, 2);
}

namespace {

// The rest of a controller user input's look, from its definition.
void applyUserInput(QMeter *gauge, int k)
{
    vlog::info(lcGauges(), " Meter is Input[%d]\n", k);
    const lcd_user_input &input = m_config.inputs[k];
    // An input not in use keeps the generic look and costs no exchange with the controller.
    if (input.inuse == 0)
        return;
    // Units come from m_config and are set before the fetch, so they remain even if the controller
    // does not answer.
    gauge->setUnits(
        boundedText(reinterpret_cast<const char *>(&input) + kInputUnitsAt, kInputUnitsSize));
    // On failure the generic range stays. Going on would read the limits from a cleared or
    // incomplete buffer.
    if (fetchUserInputDefinition(k) != 0) {
        qCDebug(lcGauges) << "err";
        return;
    }
    vlog::info(lcGauges(), "ok\n");
    // Points at the record proper, 4 bytes past the start of the fetched block, as the IN_ offsets
    // expect.
    const unsigned char *rec = io_icf + IO_INPUTS_OFFSET + IO_INPUT_SIZE * uint32_t(k);
    const int32_t style = readAt<int32_t>(rec, IN_STYLE);
    const int32_t type = readAt<int32_t>(rec, IN_TYPE);
    qCDebug(lcGauges) << "input type is" << type;
    if (style == STYLE_ONOFF_A || style == STYLE_ONOFF_B) {
        qCDebug(lcGauges) << "setting limits for IO Style" << style << type;
        gauge->setMinValue(0);
        gauge->setMaxValue(1);
        gauge->setCautionMin(0);
        gauge->setCautionMax(1);
        gauge->setNormalMin(0);
        gauge->setNormalMax(1);
        gauge->setMinThresholdEnabled(false);
        gauge->setMaxThresholdEnabled(true);
    } else {
        gauge->setMinValue(double(readAt<float>(rec, IN_GAUGE_MIN)));
        gauge->setMaxValue(double(readAt<float>(rec, IN_GAUGE_MAX)));
        gauge->setCautionMin(double(readAt<float>(rec, IN_CAUTION_LOW)));
        gauge->setCautionMax(double(readAt<float>(rec, IN_CAUTION_HIGH)));
        gauge->setNormalMin(double(readAt<float>(rec, IN_NORMAL_LOW)));
        gauge->setNormalMax(double(readAt<float>(rec, IN_NORMAL_HIGH)));
        // The threshold is off only when caution limit, normal limit and range end coincide: 100,
        // 100, 100 switches it off, while 90, 80, 100 switches it on. Unlike applyGaugeFields this
        // sets both outcomes, and it reads the limits back from the gauge, so it must follow the
        // setters.
        gauge->setMaxThresholdEnabled(!(gauge->cautionMax() == gauge->normalMax() &&
                                        gauge->normalMax() == gauge->maxValue()));
        gauge->setMinThresholdEnabled(!(gauge->cautionMin() == gauge->normalMin() &&
                                        gauge->normalMin() == gauge->minValue()));
    }
    if (type == TYPE_ROTATIONAL_SPEED) {
        const double diameter = double(readAt<float>(rec, IN_TIRE_DIAMETER));
        const double ratio = double(readAt<float>(rec, IN_GEAR_RATIO));
        // With a diameter of 26 and a ratio of 1 this gives 26 * 3.14 * 1.57828e-05, about
        // 0.00129. A zero in either field makes the multiplier zero.
        const double multiplier = diameter * 3.14 * 1.57828e-05 * ratio;
        qCDebug(lcGauges) << "Rotational speed, multiplier=" << multiplier << "based on tire dia"
                          << diameter << "and gear ratio" << ratio;
        gauge->setValueMutiplier(0, multiplier, 0);
        gauge->setPrecision(1);
        // Overrides the thresholds worked out above, and the next lines the configured units, so
        // this block has to come after both.
        gauge->setMinThresholdEnabled(false);
        gauge->setMaxThresholdEnabled(false);
        gauge->setUnits(QStringLiteral("mi"));
    }
    // Done last because it divides the range the gauge holds by now: an on/off input spans 1 and
    // gets one step, 0 to 100 gets five.
    gauge->setSteps(stepsForSpan(gauge));
}

void applyController(QMeter *gauge, unsigned channel)
{
    // The starting point for controller channels, working with the generic bands of 110 and 125
    // unless a later branch changes them.
    gauge->setMaxThresholdEnabled(true);
    // Counters just keep growing, so they get a very high maximum and no alarm.
    if (channel >= kFirstCounter && channel <= kLastCounter) {
        gauge->setMaxThresholdEnabled(false);
        gauge->setMaxValue(99999999);
    }
    // Connecting the value comes before the configuration check, so the gauge shows live data even
    // when the function returns early.
    gauge->setFloatchptr(&Monitor[channel - 1]);
    gauge->setChannel(int(channel - 1));
    // Beyond this point the look of inputs and outputs is refined; with any other flag value they
    // keep the generic range.
    if (m_config.groupflags[4] != 1)
        return;
    // The difference is the zero-based input index: channel 374 is input 0 and 453 is input 79.
    if (channel >= kFirstInput && channel < kFirstOutput) {
        applyUserInput(gauge, int(channel - kFirstInput));
    } else if (channel >= kFirstOutput) {
        // An output is either on or off, so range and bands all run from 0 to 1. No upper channel
        // limit is tested here because sourceOf has already applied it.
        gauge->setMinValue(0);
        gauge->setMaxValue(1);
        gauge->setSteps(1);
        gauge->setMaxThresholdEnabled(true);
        gauge->setCautionMin(0);
        gauge->setNormalMin(0);
        gauge->setCautionMax(1);
        gauge->setNormalMax(1);
    }
}

// Keeps the minimum-first order in one place. The caution and normal bands are not moved along;
// callers that need them to match set them separately.
void setRange(QMeter *gauge, double minimum, double maximum)
{
    gauge->setMinValue(minimum);
    gauge->setMaxValue(maximum);
}

} // namespace

namespace {

// A record's sizes and fonts by the gauge's kind; the rest is the record's.
void sizeByKind(QMeter *gauge, const GAUGE_DISPLAY_PARAM_INFO_t &rec)
{
    // Called before meterPopulate, which may still shrink a digital clock.
    switch (gauge->gaugeType()) {
    case QMETER_ANALOG:
    case QMETER_AFR:
    case QMETER_THIN_ANALOG:
        gauge->resize(rec.dialSize);
        break;
    case QMETER_BARGRAPH:
        // A bar takes only its width from the dial size; the height is the same for every record.
        gauge->resize(rec.dialSize.width(), 80);
        setPixelFont(gauge, 15);
        break;
    case QMETER_DIGITAL:
        gauge->resize(rec.digitalSize);
        setPixelFont(gauge, 15);
        break;
    case QMETER_SYMBOL:
        // A symbol gets a larger font but keeps the size it has.
        setPixelFont(gauge, 30);
        break;
    default:
        break;
    }
}

// The look of a channel without a record, before its source adds to it.
void applyGenericSettings(QMeter *gauge, const QString &name)
{
    // The name stands in for the units, which stay hidden until a source enables them.
    gauge->setUnits(name);
    gauge->setLabel(name);
    // Six steps over 0 to 150 are 25 apart, with normal ending at 110 and caution at 125. Whatever
    // a source does not overwrite stays in force.
    gauge->setMinValue(0);
    gauge->setMaxValue(150);
    gauge->setSteps(6);
    gauge->setCautionMin(0);
    gauge->setNormalMin(0);
    gauge->setCautionMax(125);
    gauge->setNormalMax(110);
    gauge->setStartAngle(-120);
    gauge->setEndAngle(120);
    gauge->setNumericIndicatorEnabled(true);
    gauge->setMinPeakIndicatorEnabled(false);
    gauge->setMaxPeakIndicatorEnabled(false);
    gauge->setCrownEnabled(true);
    gauge->setEditEnabled(true);
    gauge->setLabelDisplayEnabled(true);
    gauge->setUnitsDisplayEnabled(false);
    gauge->setCautionColorEnabled(false);
    gauge->setAveragingMode(AVERAGING_NONE);
    setPixelFont(gauge, 15);
}

// A plug-in channel: its range, levels, units and format from the plug-in.
void applyPlugin(QMeter *gauge, unsigned channel)
{
    const unsigned m = channel - kPluginBase;
    const plugin_channel_t &p = plugin_channels[m];
    // Cleared first because applyGaugeFields can only switch a threshold on.
    gauge->setMaxThresholdEnabled(false);
    qCDebug(lcGauges) << "extracting defaults from plugin structure for "
                      << boundedText(p.name, int(sizeof p.name));
    applyGaugeFields(
        gauge, {readAt<float>(&p, PLUGIN_GAUGE_MIN), readAt<float>(&p, PLUGIN_GAUGE_MAX),
                readAt<float>(&p, PLUGIN_NORMAL_LOW), readAt<float>(&p, PLUGIN_NORMAL_HIGH),
                readAt<float>(&p, PLUGIN_CAUTION_LOW), readAt<float>(&p, PLUGIN_CAUTION_HIGH)});
    const char *base = reinterpret_cast<const char *>(&p);
    gauge->setUnits(boundedText(base + PLUGIN_UNITS, PLUGIN_UNITS_SIZE));
    gauge->setFloatchptr(pluginValue(m));
    // Plug-in and own channels hand over their full number, whereas controller channels hand over
    // the zero-based entry.
    gauge->setChannel(int(channel));
    qCDebug(lcGauges) << " meter max/min = " << gauge->maxValue() << gauge->minValue()
                      << gauge->units();
    gauge->setPrecision(precisionOfFormat(boundedText(base + PLUGIN_FORMAT, PLUGIN_FORMAT_SIZE)));
    qCDebug(lcGauges) << " Meter" << channel << "defaults were not found";
}

} // namespace

void gaugeDefaults::populateMeterDefaults(unsigned int channel, QMeter *gauge, QString name)
{
    if (!gauge) {
        qCDebug(lcGauges) << "populateMeterDefaults:fatal, QMeter pointer is null";
        return;
    }
    if (channel == 0) {
        qCDebug(lcGauges) << "populateMeterDefaults: monitorparameter should be >= 1";
        return;
    }
    // Testing the unsigned number first keeps large values away from the conversion to int.
    // Channels in this range without a row go on to the generic path.
    if (channel <= unsigned(kLastRecordChannel)) {
        if (GAUGE_DISPLAY_PARAM_INFO_t *rec = getDefault(int(channel))) {
            qCDebug(lcGauges) << " Found defaults for meter" << channel << " [" << rec->name << "]";
            // Records carry no averaging mode, so it is reset here; otherwise the one from a
            // previous channel would remain.
            gauge->setAveragingMode(AVERAGING_NONE);
            sizeByKind(gauge, *rec);
            meterPopulate(gauge, rec);
            // A record describes the look completely, so the source steps are skipped and the name
            // argument goes unused.
            return;
        }
    }

    qCDebug(lcGauges) << " Using generic settings for meter" << channel << "[" << name << "]";
    // Must run before the source step, which changes just the parts it knows about.
    applyGenericSettings(gauge, name);
    switch (sourceOf(channel)) {
    case Source::Controller:
        applyController(gauge, channel);
        return;
    case Source::Own:
        applyOwnChannel(gauge, channel);
        return;
    case Source::Plugin:
        applyPlugin(gauge, channel);
        return;
    // The gauge keeps the generic look, and its value pointer is not touched.
    case Source::Outside:
        qCDebug(lcGauges) << "populateMeterDefaults index out of range" << channel;
        return;
    }
}

void gaugeDefaults::applyOwnChannel(QMeter *gauge, unsigned channel)
{
    const int n = int(channel - kOwnBase);
    // A reference, not a copy: the gauge is later given the address of this row's data, and the
    // GPS status branch writes into the row.
    local_channel_record &r = local_to_zarn.records[n];
    gauge->setMaxThresholdEnabled(false);
    qCDebug(lcGauges) << "extracting defaults from local_to_zarn for"
                      << local_text(r.name, LOCAL_NAME_SIZE);
    applyGaugeFields(gauge, {r.gauge_min, r.gauge_max, r.normal_low, r.normal_high, r.caution_low,
                             r.caution_high});
    qCDebug(lcGauges) << " meter max/min = " << gauge->maxValue() << gauge->minValue();
    gauge->setUnits(local_text(r.units, LOCAL_UNITS_SIZE));
    // The chain runs on the row number and the first match wins. Each branch adjusts what the
    // row's own fields have just set; rows without a branch keep those fields unchanged.
    if (n <= 2) {
        // Accelerometer: g either way.
        gauge->setPrecision(2);
        gauge->setUpdatesPerSec(0);
        gauge->setSteps(10);
        // Fixed limits replace the row's: -4 to 4 in 10 steps is 0.8 each. The bands fill the
        // range and both thresholds are off, so no reading is flagged.
        gauge->setMinValue(-4);
        gauge->setCautionMin(-4);
        gauge->setNormalMin(-4);
        gauge->setMaxValue(4);
        gauge->setCautionMax(4);
        gauge->setNormalMax(4);
        gauge->setMaxThresholdEnabled(false);
        gauge->setMinThresholdEnabled(false);
        gauge->setAveragingMode(AVERAGING_VERY_FAST);
    } else if (n <= 5) {
        gauge->setPrecision(1);
        gauge->setUpdatesPerSec(0);
        gauge->setSteps(10);
    } else if (n <= 8) {
        gauge->setSteps(10);
    } else if (n == LOCAL_ROW_GPS_STATUS) {
        // Writes the limits back to the shared row as well, so other readers of the record see 1
        // to 3 too.
        r.gauge_max = 3.0f;
        r.gauge_min = 1.0f;
        setRange(gauge, double(r.gauge_min), double(r.gauge_max));
        gauge->setMinThresholdEnabled(true);
        gauge->setMaxThresholdEnabled(false);
        // Normal starts at 2, so a status of 1 lies in the caution band, while 2 and 3 are normal
        // and shown green.
        gauge->setCautionMin(1);
        gauge->setNormalMin(2);
        gauge->setStateColor(GAUGE_NORMAL, QColor(Qt::green));
    } else if (n == LOCAL_ROW_GPS_SPEED) {
        gauge->setPrecision(0);
        gauge->setUpdatesPerSec(0);
        gauge->setUnits(QStringLiteral("MPH"));
    } else if (n == 12 || n == 13) {
        gauge->setPrecision(3);
        gauge->setUpdatesPerSec(0);
    } else if (n == 14) {
        gauge->setUnits(QStringLiteral("ft"));
    } else if (n >= LOCAL_ROW_FIRST_PIN && n <= LOCAL_ROW_LAST_CAN) {
        // The meaning of these rows depends on what is connected, so the row's type decides, not
        // its number.
        applyInputType(gauge, r.io_type);
    } else if (n == LOCAL_ROW_ODOMETER) {
        gauge->setPrecision(1);
        gauge->setUpdatesPerSec(5);
        gauge->setUnits(QStringLiteral("mi"));
        gauge->setMinThresholdEnabled(false);
        gauge->setMaxThresholdEnabled(false);
        gauge->setUnitsDisplayEnabled(true);
    }
    // Has to come after the branches: a look borrowed through applyInputType leaves the gauge
    // pointing into Monitor with that entry's channel. For type 3 that would show the controller's
    // engine speed instead of this row's value.
    gauge->setFloatchptr(&r.data);
    gauge->setChannel(int(channel));
    qCDebug(lcGauges) << " Meter" << channel << "defaults were not found";
}

// Adjusts a gauge to the kind of signal on an input. Where a table record is borrowed, its label,
// units and bands replace the row's own, and the caller must restore value pointer and channel
// afterwards. Types without a case keep the look from the row's fields.
void gaugeDefaults::applyInputType(QMeter *gauge, int ioType)
{
    switch (ioType) {
    case 2: // voltage
        gauge->setPrecision(gauge->gaugeType() == QMETER_ANALOG ? 1 : 2);
        // Moves the range alone; the bands stay as the row's fields set them.
        setRange(gauge, 0, 5.1);
        break;
    case 3:
    case 5: // engine speed
        meterPopulate(gauge, getDefault(2));
        break;
    case 6:
        gauge->setAveragingMode(AVERAGING_MEDIUM);
        break;
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 24: // switches and outputs
        setRange(gauge, 0, 1);
        // Only the upper ends are set here; the lower ends stay as the row gave them.
        gauge->setCautionMax(1);
        gauge->setNormalMax(1);
        gauge->setMaxThresholdEnabled(true);
        gauge->setAveragingMode(AVERAGING_NONE);
        break;
    case 10: // vehicle speed
        // Borrows the look of the Speed record. The averaging mode is set separately because
        // records do not hold one.
        meterPopulate(gauge, getDefault(259));
        gauge->setAveragingMode(AVERAGING_FAST);
        break;
    case 13:
    case 16: // oil pressure
        meterPopulate(gauge, getDefault(38));
        gauge->setAveragingMode(AVERAGING_MEDIUM);
        break;
    case 14:
    case 17:
    case 19:
        // Borrows the coolant temperature record, channel 35.
        meterPopulate(gauge, getDefault(35));
        gauge->setAveragingMode(AVERAGING_MEDIUM);
        break;
    case 15:
    case 18: // air temperature
        meterPopulate(gauge, getDefault(34));
        gauge->setAveragingMode(AVERAGING_MEDIUM);
        break;
    case 20: // wide-band air-fuel ratio
        meterPopulate(gauge, getDefault(9));
        break;
    case 23: // frequency
        setRange(gauge, 0, 15000);
        // Read back after setRange, so both bands end at 15000 and no part of the scale above them
        // is marked.
        gauge->setCautionMax(gauge->maxValue());
        gauge->setNormalMax(gauge->maxValue());
        gauge->setMaxThresholdEnabled(false);
        gauge->setMinThresholdEnabled(false);
        gauge->setUnits(QStringLiteral("Hz"));
        break;
    default:
        break;
    }
}
