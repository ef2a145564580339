/*
 * Supplies the texts, number format and limits with which advanced tables and their axes are
 * shown. Table types are looked up in a constant list of runs, where neighbouring types share one
 * row and differ only in a number put into the name. Boost is built separately because its unit
 * depends on the caller's mode, and axis details come from ioHelper. The launch check is
 * independent of all this and only reads the icf_advanced mirror.
 */
#include "tuning/params/configadvancedhelper.h"

#include "tuning/mirror/icf.h"
#include "tuning/params/iohelper.h"

namespace {

// One run of types sharing their texts. A name holding "%1" gets the type
// minus `numberBase`. Texts are Latin-1 (0xB0 is the degree sign).
struct TypeRun {
    // Both ends are inclusive, and a run of one type has first equal to last.
    int first;
    int last;
    const char *name;
    const char *help;
    // A printf-style format; its decimals set the precision shown, such as "%.3f" for lb/hr and
    // "%.0f" for RPM.
    const char *format;
    const char *units;
    // The limits are in the run's own units, so they must be changed together with them: -60 to 60
    // degrees for type 4, -9999 to 9999 RPM for type 67.
    float min;
    float max;
    // In a numbered run this is one less than first, so that counting starts at 1. Zero means that
    // the name is used as it stands.
    int numberBase;
};

// These four texts are shared by several rows, so an edit to one shows up in each of them: this
// one serves type 3 and types 56 to 58.
const char *const kNeutralFlowHelp = "0% is the neutral value that does not modify fuel flow.  "
                                     "A positive value increases fuel flow.";
const char *const kClOverrideHelp = "Any value will override the base CL compensation limits "
                                    "table.  A value of 0 will allow no correction.";
const char *const kOutputHelp = "0% is the neutral value that does not modify output "
                                "percentage.  A positive value increases output %.";
const char *const kRevHelp = "0 RPM  is the neutral value that does not modify rev limit.  "
                             "A positive value increases rev limit rpm.";

// Together with type 11 the rows cover 0 to 69 with no gap or overlap, so their order does not
// affect the result. A new type also needs the upper bound in getTableTypeInfo() raised. In the
// texts, a character that is a hex digit must not directly follow \xB0, because the escape would
// swallow it; the space after it in the help texts prevents that.
const TypeRun kTypes[] = {
    {0, 0, "Fuel Flow Offset",
     "0 lb/hr is the neutral value that does not modify fuel flow.   A positive value adds fuel "
     "flow.",
     "%.3f", "lb/hr", -100000, 100000, 0},
    {1, 1, "VE Based Fuel Flow Offset",
     "0% is the neutral value that does not modify VE Fueling.  A positive value adds VE "
     "fueling.",
     "%.1f", "%", -100, 500, 0},
    {2, 2, "AE Fuel Flow Multiplier",
     "0% is the neutral value that does not modify AE fueling.  A positive value increases AE "
     "fueling.",
     "%.1f", "%", -100, 500, 0},
    {3, 3, "Fuel Flow Multiplier", kNeutralFlowHelp, "%.1f", "%", -100, 500, 0},
    {4, 4, "Timing Offset",
     "0\xB0 is the neutral value that does not modify ignition timing.  A positive value "
     "adds/increases timing.",
     "%.1f", "\xB0", -60, 60, 0},
    {5, 5, "Target Air/Fuel Ratio Offset",
     "0 A/F is the neutral value that does not modify target AFR. A positive value makes the "
     "target leaner.",
     "%.1f", "A/F", -9.9f, 9.9f, 0},
    {6, 6, "Target Air/Fuel Ratio Multiplier",
     "0% is the neutral value that does not modify target AFR. A positive value makes the target "
     "leaner.",
     "%.1f", "%", -100, 500, 0},
    {7, 7, "CL Compensation + Limit Override", kClOverrideHelp, "%.0f", "%", 0, 999, 0},
    {8, 8, "CL Compensation - Limit Override", kClOverrideHelp, "%.0f", "%", 0, 999, 0},
    {9, 9, "Target Idle Speed Offset",
     "0 RPM  is the neutral value that does not modify idle speed.  A positive value increases "
     "idle speed.",
     "%.0f", "RPM", -999, 999, 0},
    {10, 10, "IAC Position Offset",
     "0% is the neutral value that does not modify hold position.  A positive value increases "
     "hold position.",
     "%.0f", "%", -100, 100, 0},
    // 11 depends on the boost unit mode and is handled apart.
    {12, 19, "Nitrous Stage #%1 Offset",
     "0% is the neutral value that does not modify nitrous percentage.  A positive value "
     "increases nitrous %.",
     "%.0f", "%", -100, 100, 11},
    {20, 20, "Drive By Wire Offset",
     "0% is the neutral value that does not modify drive by wire position.  A positive value "
     "increases position.",
     "%.1f", "%", -100, 5, 0},
    {21, 36, "Cylinder #%1 Timing Offset",
     "0\xB0 is the neutral value that does not modify cylinder timing.  A positive value "
     "advances cylinder timing.",
     "%.1f", "\xB0", -720, 720, 20},
    {37, 52, "Cylinder #%1 Fuel Multiplier",
     "0% is the neutral value that does not modify cylinder fuel.  A positive value increases "
     "cylinder fuel.",
     "%.1f", "%", -500, 500, 36},
    {53, 53, "Injector End Angle Offset",
     "0\xB0 is the neutral value that does not modify end angle.  A negative value advances "
     "injection event.",
     "%.1f", "\xB0", -720, 720, 0},
    {54, 54, "Cranking Fuel Multiplier",
     "0% is the neutral value that does not modify cranking fuel.  A positive value increases "
     "cranking fuel.",
     "%.1f", "%", -100, 999, 0},
    {55, 55, "Dwell Time Offset",
     "0 msec is the neutral value that does not modify dwell time.  A positive value increases "
     "dwell time.",
     "%.1f", "msec", -10, 10, 0},
    {56, 58, "Injector Set #X Fuel Flow Multiplier", kNeutralFlowHelp, "%.1f", "%", -100, 500, 0},
    {59, 62, "Racing Trans Dump Valve #%1 Offset", kOutputHelp, "%.0f", "%", -100, 100, 58},
    {63, 66, "Converter Lockup #%1 Offset", kOutputHelp, "%.0f", "%", -100, 100, 62},
    {67, 67, "Rev Limiter Main Offset", kRevHelp, "%.0f", "RPM", -9999, 9999, 0},
    {68, 69, "Rev Limiter #%1 Offset", kRevHelp, "%.0f", "RPM", -9999, 9999, 67},
};

TableInfo_Struct fromRun(const TypeRun &run, int type)
{
    TableInfo_Struct info;
    // The degree sign is the single byte 0xB0, which is not valid UTF-8 on its own, so the texts
    // have to be converted as Latin-1.
    info.help = QString::fromLatin1(run.help);
    info.name = QString::fromLatin1(run.name);
    // Type 12 with base 11 becomes "Nitrous Stage #1 Offset" and type 19 becomes stage 8. The test
    // keeps arg() away from names without a "%1", for which Qt prints a warning.
    if (run.numberBase)
        info.name = info.name.arg(type - run.numberBase);
    info.format = QString::fromLatin1(run.format);
    info.units = QString::fromLatin1(run.units);
    info.min = run.min;
    info.max = run.max;
    return info;
}

} // namespace

// Type 11 is answered first, then the runs are searched, and whatever is left gets a generic
// answer, so the caller always receives a filled name, help, format and range.
TableInfo_Struct ConfigAdvancedHelper::getTableTypeInfo(int type, unsigned int boostUnitMode)
{
    if (type == 11) {
        // Mode 2 is the one getBoostUnits() shows as "%"; every other value, unknown modes
        // included, is treated as pressure.
        const bool percent = boostUnitMode == 2;
        TableInfo_Struct info;
        info.name = QStringLiteral("Boost Offset");
        info.help = percent ? QStringLiteral("0% is the neutral value that does not modify target "
                                             "boost.  A positive value increases target boost.")
                            : QStringLiteral("0 PSI is the neutral value that does not modify "
                                             "target boost.  A positive value increases target "
                                             "boost.");
        info.format = QStringLiteral("%.0f");
        info.units = percent ? QStringLiteral("%") : QStringLiteral("psi");
        // The range follows the unit: -100 to 100 for percent, -999 to 999 for psi.
        info.min = percent ? -100 : -999;
        info.max = percent ? 100 : 999;
        return info;
    }
    // Unsigned, so that negative types are unknown too.
    if (unsigned(type) <= 69u)
        for (const TypeRun &run : kTypes)
            if (type >= run.first && type <= run.last)
                return fromRun(run, type);
    // Reached for negative types and for those above 69. The units are not set here, so the caller
    // gets them as the structure was constructed.
    TableInfo_Struct info;
    info.help = QStringLiteral("Unknown Table Type");
    info.name = QStringLiteral("Unknown");
    info.format = QStringLiteral("%.1f");
    info.min = 0;
    info.max = 100;
    return info;
}

TableInfo_Struct ConfigAdvancedHelper::getAxisInfo(int inputId)
{
    ioHelper io;
    TableInfo_Struct info;
    info.name = io.getIONameByID(inputId);
    // The range, format and units are handed over as pointers for ioHelper to fill in; help is not
    // set for an axis.
    io.getIOSetting(inputId, &info.min, &info.max, &info.format, &info.units);
    return info;
}

bool ConfigAdvancedHelper::isLaunchInputEnabled()
{
    // Each step tests entry k of four groups of eight, whose entries are 220, 1248, 1116 and 9312
    // bytes apart; for k = 1 the words are at 304, 3096, 12944 and 30072. One nonzero word is
    // enough to return true. The mirror is read as it stands, so it must have been refreshed
    // beforehand for a current answer.
    for (unsigned k = 0; k < 8; ++k)
        if (icf_word(icf_advanced, 84 + 220 * k) || icf_word(icf_advanced, 1848 + 1248 * k) ||
            icf_word(icf_advanced, 11828 + 1116 * k) || icf_word(icf_advanced, 20760 + 9312 * k))
            return true;
    return false;
}
