/*
 * Holds the constant tables that give parameter rows their limits, number formats, choice lists
 * and visibility conditions, and two accessors that recover a record's full type from a row. A row
 * points at the common base of a record; the accessor checks the layout tag there and returns
 * either the typed record or null, so a caller can try one type and then the other. The records
 * are shared and const, so changing one changes every row that names it. The only state that can
 * change here is the pair of refresh flags.
 */
#include "tuning/params/paramrecords.h"

// The limits, formats and choice lists of the parameter rows. Texts are
// Latin-1: "\xB0" is the degree sign.

bool menuRefreshRequired = false;
// A plain bool with no lock or atomic, like menuRefreshRequired, so setting and testing it must
// stay on one thread or be synchronised by the callers.
bool refreshmenubuttons = false;

// Returns the row's record as a numeric one, or null when the row has no record or has one of
// another layout. A null result therefore does not mean the row is unrestricted: it may hold a
// choice list, which param_enum_validator finds. The pointer refers to a shared static record, so
// the caller must not free it.
const float_validator *param_float_validator(const param_menu_row &row)
{
    // The null test has to come first, because the layout tag is read through the same pointer.
    if (!row.validator || row.validator->layout != PARAM_FLOAT)
        return nullptr;
    // static_cast does no check at run time, so the tag is all that guards this downcast. A record
    // tagged PARAM_FLOAT that is not a float_validator would have unrelated memory read as its
    // limits and format.
    return static_cast<const float_validator *>(row.validator);
}

// The counterpart of param_float_validator for choice lists. At most one of the two returns a
// record for a given row, since a record holds a single layout tag.
const enum_validator *param_enum_validator(const param_menu_row &row)
{
    // A numeric record fails here on its tag and gives null, the same answer as a row with no
    // record at all.
    if (!row.validator || row.validator->layout != PARAM_ENUM)
        return nullptr;
    // Valid only because each enum_validator below is tagged PARAM_ENUM; a new choice record needs
    // that tag too, or this accessor will not find it.
    return static_cast<const enum_validator *>(row.validator);
}

// clang-format off
// Numeric records, shared by every row that names them.

const float_validator validatorWMInjTable = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 1, "%.1f", "%"};
// The inner braces hold the validate function, the visibility predicate, the argument pair and the
// layout tag; then come minimum, maximum, decimals, format and units. A null in the first slot
// means that no partner value has to follow an edit, and a null in the second means that the
// record adds no visibility condition.
const float_validator validatorWMPumpOff = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 900.0f, 0, "%.0f", "sec"};
const float_validator validatorWMMaxBoost = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 60.9f, 1, "%.1f", "psi"};
const float_validator validatorWMTimingReduction = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 60.0f, 0, "%.0f", "\xB0"};
// The pair stays {0, 0} because the predicate finds its table from the row's own offset. One
// record can thus serve the same field in many tables, but it suits only rows that lie inside such
// a table. The next three records work the same way, each with the predicate for its own kind of
// table.
const float_validator validatorAT2DPerGearTimeDelay = {{nullptr, is_at2dpergear_timedelayenabled, {0, 0}, PARAM_FLOAT}, 0.0f, 99.0f, 2, "%.2f", "sec"};
const float_validator validatorAT1DPerGearTimeDelay = {{nullptr, is_at1dpergear_timedelayenabled, {0, 0}, PARAM_FLOAT}, 0.0f, 99.0f, 2, "%.2f", "sec"};
const float_validator validatorAT2DTimeDelay = {{nullptr, is_at2d_timedelayenabled, {0, 0}, PARAM_FLOAT}, 0.0f, 99.0f, 2, "%.2f", "sec"};
const float_validator validatorAT1DTimeDelay = {{nullptr, is_at1d_timedelayenabled, {0, 0}, PARAM_FLOAT}, 0.0f, 99.0f, 2, "%.2f", "sec"};
const float_validator validatorSparkTimingRestore = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 1.0f, 25.0f, 0, "%.0f", "\xB0"};
const float_validator validatorSparkTimingRetard = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 1.0f, 25.0f, 0, "%.0f", "\xB0"};
// Same limits and format as validatorPID, kept apart because of its condition. is_param_enabled is
// shared by many records, and the argument pair is what makes this use of it specific. Adding the
// condition to validatorPID instead would put it on every row that names that record.
const float_validator validatorIdleSparkPID = {{nullptr, is_param_enabled, {0xA2, 12}, PARAM_FLOAT}, 0.0f, 100.0f, 1, "%.1f", ""};
const float_validator validatorPID = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 1, "%.1f", ""};
const float_validator validatorDwellTime = {{nullptr, is_dwell_time_singlevalue, {0, 0}, PARAM_FLOAT}, 0.0f, 10.0f, 1, "%.1f", "msec"};
const float_validator validatorInductiveDelay = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 2040.0f, 0, "%.1f", "usec"};
// This record, validatorKnockFreq and enumKockSensorType_validator name the same predicate, so the
// three settings appear and disappear together.
const float_validator validatorKnockSens = {{nullptr, is_knock_sensor_present, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorKnockFreq = {{nullptr, is_knock_sensor_present, {0, 0}, PARAM_FLOAT}, 2.0f, 20.0f, 1, "%.1f", "kHz"};
const float_validator validatorSafetyTime = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 30.0f, 1, "%.1f", "sec"};
const float_validator validatorBoostDomeSolenoidPres = {{nullptr, is_solenoid_fixed_pressure, {0, 0}, PARAM_FLOAT}, 0.0f, 200.0f, 1, "%.1f", "PSIG"};
const float_validator validatorBoostTargetRateLimiter = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 1, "%.1f", "psi/sec"};
const float_validator validatorBoostTPSStartMod = {{nullptr, is_param_enabled, {0xA4, 60}, PARAM_FLOAT}, 50.0f, 100.0f, 0, "%.0f", "%"};
// Decrease and increase have the same range and format but different pairs, 48 here and 40 in the
// next record, so each follows its own setting. Merging them would tie both rows to one switch.
const float_validator validatorBoostSafetyScrambleDecrease = {{nullptr, is_param_enabled, {0xA4, 48}, PARAM_FLOAT}, 0.0f, 100.0f, 1, "%.1f", "psig"};
const float_validator validatorBoostSafetyScrambleIncrease = {{nullptr, is_param_enabled, {0xA4, 40}, PARAM_FLOAT}, 0.0f, 100.0f, 1, "%.1f", "psig"};
const float_validator validatorBoostSafety = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 1, "%.1f", "psig"};
const float_validator validatorNitrousStageActDelay = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 99.99f, 2, "%.2f", "sec"};
const float_validator validatorNitrousTimingRetardOffDelay = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 99.99f, 2, "%.2f", "sec"};
const float_validator validatorNitrousFrequency = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 10.0f, 999.0f, 0, "%.0f", "Hz"};
// One record covers this field in each nitrous stage, because the predicate works out the stage
// from the row's offset and the record needs no stage number.
const float_validator validatorNitrousStageExpiration = {{nullptr, is_nitrous_stage_n_expiration_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 2, "%.2f", "sec"};
const float_validator validatorNitrousRestartTime = {{nullptr, is_nitrous_stage_n_programmable_restart, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 2, "%.2f sec", "sec"};
const float_validator validatorNitrousReactivationTime = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 99.0f, 2, "%.2f", "sec"};
const float_validator validatorNitrousDryFuelDelay = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 999.0f, 0, "%.0f", "msec"};
const float_validator validatorNitrousAFRCutoffDelay = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 1.0f, 2, "%.2f", "sec"};
const float_validator validatorNitrousAFRRichCutoff = {{nullptr, is_param_enabled, {0xA6, 52}, PARAM_FLOAT}, 2.0f, 20.0f, 2, "%.1f", "A/F"};
const float_validator validatorNitrousAFRLeanCutoff = {{nullptr, is_param_enabled, {0xA6, 48}, PARAM_FLOAT}, 2.0f, 20.0f, 2, "%.1f", "A/F"};
const float_validator validatorNitrousTPSTrigger = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 1.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorNitrousFixedTiming = {{nullptr, is_nitrous_stage_n_fixedtiming, {0, 0}, PARAM_FLOAT}, -10.0f, 40.0f, 1, "%.1f", "\xB0"};
const float_validator validatorDriveshaftSpeed = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 999999.0f, 0, "%.0f", "RPM"};
const float_validator validatorTccSlewTime = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 10.0f, 1, "%.1f", "sec"};
const float_validator validatorTransPPM = {{nullptr, is_param_enabled, {0xA8, 68}, PARAM_FLOAT}, 1.0f, 99999.0f, 0, "%.0f", "ppmile"};
const float_validator validatorTireDiameter = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 10.0f, 70.0f, 1, "%.1f", "inch"};
const float_validator validatorTransGearRatio = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.5f, 9.99f, 2, "%.2f", ""};
// This record and the next three allow the same 0 to 100 percent. They stay separate because the
// first three each carry a different pair for is_param_enabled, while validatorTPS has no
// condition.
const float_validator validatorTPSLearn = {{nullptr, is_param_enabled, {0xA7, 7224}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorOLTPS = {{nullptr, is_param_enabled, {0xA7, 6132}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorCLTPS = {{nullptr, is_param_enabled, {0xA7, 6128}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorTPS = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorSpeed = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 300.0f, 0, "%.0f", "MPH"};
const float_validator validatorIACHoldPos = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorIACTime = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 9.9f, 1, "%.1f", "sec"};
const float_validator validatorIACRampDecay = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 15.0f, 1, "%.1f", "sec"};
const float_validator validatorIACRPMReenable = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 500.0f, 0, "%.0f", "RPM"};
const float_validator validatorIACRPMRampStart = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 2000.0f, 1, "%.0f", "RPM"};
const float_validator validatorCrankToRun = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 600.0f, 0, "%.0f", "RPM"};
const float_validator validatorNitrousStageBoostPSIRange = {{nullptr, is_nitrous_stage_n_boost_cutoff_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 75.4f, 1, "%.1f", "psi"};
// Selector 4, the low end of the falling ramp. The maximum is 99 so that unlock begin, its partner
// with selector 3, can sit above it at up to 100. The bounds of the pair belong together: raising
// this one to 100 would leave no room for the partner.
const float_validator validatorTCCDutyCycleUnlockEnd = {{validate_TCCLockUnlockDuty, nullptr, {0, 4}, PARAM_FLOAT}, 0.0f, 99.0f, 0, "%.1f", "%"};
const float_validator validatorTCCDutyCycleUnlockBegin = {{validate_TCCLockUnlockDuty, nullptr, {0, 3}, PARAM_FLOAT}, 1.0f, 100.0f, 0, "%.1f", "%"};
const float_validator validatorTCCDutyCycleLockEnd = {{validate_TCCLockUnlockDuty, nullptr, {0, 2}, PARAM_FLOAT}, 1.0f, 100.0f, 0, "%.1f", "%"};
// Selector 1, the low end of the rising ramp, hence 0 to 99 against 1 to 100 for lock end. If it
// is set to 60 while lock end is 50, lock end is moved to 61.
const float_validator validatorTCCDutyCycleLockBegin = {{validate_TCCLockUnlockDuty, nullptr, {0, 1}, PARAM_FLOAT}, 0.0f, 99.0f, 0, "%.1f", "%"};
// The argument pair belongs to is_param_disabled, the inverse of is_param_enabled, so the row
// shows while the setting it names is off. This record, validatorMinTCCRPM, validatorTCCGear and
// validatorTCC105Percent hold the same pair and so show or hide as a group; change the pair in all
// four or in none.
const float_validator validatorTCCRPM2Disable = {{validate_TCCRPM2Disable, is_param_disabled, {0xA8, 2124}, PARAM_FLOAT}, 0.0f, 19999.0f, 0, "%.0f", "RPM"};
const float_validator validatorMinTCCRPM = {{validate_TCCMinRPM, is_param_disabled, {0xA8, 2124}, PARAM_FLOAT}, 1.0f, 20000.0f, 0, "%.0f", "RPM"};
const float_validator validatorFuelPumpMAPRange = {{nullptr, is_secondary_fuel_pump_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 520.0f, 0, "%.0f", "kPa"};
const float_validator validatorFuelPumpRPMRange = {{nullptr, is_secondary_fuel_pump_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 20000.0f, 0, "%.0f", "RPM"};
const float_validator validatorFuelPumpTPS = {{nullptr, is_secondary_fuel_pump_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
// The argument is one below the number in the record's name: 5 for shift 6 and 4 for shift 5 in
// the next record. Both go through the same predicate, so the argument is what separates them.
const float_validator validatorTransWOTShift6 = {{nullptr, is_number_trans_gears, {0, 5}, PARAM_FLOAT}, 0.0f, 20000.0f, 0, "%.0f", "RPM"};
const float_validator validatorTransWOTShift5 = {{nullptr, is_number_trans_gears, {0, 4}, PARAM_FLOAT}, 0.0f, 20000.0f, 0, "%.0f", "RPM"};
// Here the second argument word selects the limit for validate_main_rev_onoff: 1 and 2 are the
// main on and off limits, 3 and 4 those of limiter 1, 5 and 6 those of limiter 2. Odd numbers are
// on limits and even ones off limits. Because the pair is taken by this selector, visibility needs
// predicates of its own instead of is_param_enabled with a pair.
const float_validator validatorRev2OffLimit = {{validate_main_rev_onoff, is_rev2_limiter_enabled_nothionly, {0, 6}, PARAM_FLOAT}, 0.0f, 19999.0f, 0, "%.0f", "RPM"};
// The on limit uses a different predicate from its off limit, so the on row can be visible while
// the off row is hidden. An edit here can then still move a partner that the user does not see.
const float_validator validatorRev2OnLimit = {{validate_main_rev_onoff, is_rev2_limiter_enabled, {0, 5}, PARAM_FLOAT}, 1.0f, 20000.0f, 0, "%.0f", "RPM"};
const float_validator validatorRev1OffLimit = {{validate_main_rev_onoff, is_rev1_limiter_enabled_nothionly, {0, 4}, PARAM_FLOAT}, 0.0f, 19999.0f, 0, "%.0f", "RPM"};
const float_validator validatorRev1OnLimit = {{validate_main_rev_onoff, is_rev1_limiter_enabled, {0, 3}, PARAM_FLOAT}, 1.0f, 20000.0f, 0, "%.0f", "RPM"};
const float_validator validatorMainRevOffLimit = {{validate_main_rev_onoff, is_main_rev_nothionly, {0, 2}, PARAM_FLOAT}, 0.0f, 19999.0f, 0, "%.0f", "RPM"};
// The main on limit has no predicate, so unlike the other five limits it is not hidden by its
// record. Its range of 1 to 20000 leaves room for the off limit one lower: 6000 here against an
// off limit of 6200 moves the off limit to 5999.
const float_validator validatorMainRevOnLimit = {{validate_main_rev_onoff, nullptr, {0, 1}, PARAM_FLOAT}, 1.0f, 20000.0f, 0, "%.0f", "RPM"};
const float_validator validatorCLlearnRPMRange = {{nullptr, is_param_enabled, {0xA7, 7220}, PARAM_FLOAT}, 0.0f, 20000.0f, 0, "%.0f", "RPM"};
const float_validator validatorCLRPMRange = {{nullptr, is_param_enabled, {0xA7, 6124}, PARAM_FLOAT}, 0.0f, 20000.0f, 0, "%.0f", "RPM"};
const float_validator validatorRPMRange = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 20000.0f, 0, "%.0f", "RPM"};
const float_validator validatorClrFloodTPS = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 20.0f, 100.0f, 1, "%.1f", "%"};
const float_validator validatorEngDisplacement = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 10.0f, 2000.0f, 0, "%.0f", "CI"};
const float_validator validatorTBIFuelInjPres = {{nullptr, is_injection_tbi, {0, 0}, PARAM_FLOAT}, 0.0f, 150.0f, 1, "%.1f", "psi"};
// Holds the same contents as validatorMultiportFuelInjPres but is a separate object, so a new
// limit in one does not reach rows that name the other.
const float_validator validatorFuelInjPres = {{nullptr, is_injection_multiport, {0, 0}, PARAM_FLOAT}, 0.0f, 150.0f, 1, "%.1f", "psi"};
const float_validator validatorMultiportFuelInjPres = {{nullptr, is_injection_multiport, {0, 0}, PARAM_FLOAT}, 0.0f, 150.0f, 1, "%.1f", "psi"};
const float_validator validatorTBIFuelInjFlow = {{nullptr, is_injection_tbi, {0, 0}, PARAM_FLOAT}, 0.0f, 9999.9f, 1, "%.1f", "lb/hr"};
const float_validator validatorMultiportFuelInjFlow = {{nullptr, is_injection_multiport, {0, 0}, PARAM_FLOAT}, 0.0f, 9999.9f, 1, "%.1f", "lb/hr"};
// The degree sign and the F are two literals on purpose. A hex escape takes every hex digit that
// follows, and F is one, so "\xB0F" would be read as a single character value too large for a
// char. The compiler joins the two pieces after the escape has been read.
const float_validator validatorFan2OffTemperature = {{validate_fan_off_temperature, is_fan_2_enabled, {0, 2}, PARAM_FLOAT}, 0.0f, 299.0f, 0, "%.0f", "\xB0" "F"};
// Has the same pair {0, 2} as the off record above, since the number names the fan and not the
// side. The validate function is what marks this as the on value.
const float_validator validatorFan2OnTemperature = {{validate_fan_on_temperature, is_fan_2_enabled, {0, 2}, PARAM_FLOAT}, 1.0f, 300.0f, 0, "%.0f", "\xB0" "F"};
const float_validator validatorFan1OffTemperature = {{validate_fan_off_temperature, is_fan_1_enabled, {0, 1}, PARAM_FLOAT}, 0.0f, 299.0f, 0, "%.0f", "\xB0" "F"};
const float_validator validatorFan1OnTemperature = {{validate_fan_on_temperature, is_fan_1_enabled, {0, 1}, PARAM_FLOAT}, 1.0f, 300.0f, 0, "%.0f", "\xB0" "F"};
const float_validator validatorACKickPercent = {{nullptr, is_iac_kick_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorACShutdownMaxTPSPercent = {{nullptr, is_ac_shutdown_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorACMaxTPS = {{nullptr, is_ac_shutdown_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 300.0f, 1, "%.1f", "\xB0" "F"};
const float_validator validatorCLTemperature = {{nullptr, is_param_enabled, {0xA7, 6136}, PARAM_FLOAT}, -40.0f, 999.0f, 0, "%.0f", "\xB0" "F"};
const float_validator validatorIdleSpeed = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 400.0f, 2500.0f, 0, "%.0f", "RPM"};
const float_validator validatorSparkTuning = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, -5.0f, 60.0f, 1, "%.1f", ""};
const float_validator validatorTCCGear = {{nullptr, is_param_disabled, {0xA8, 2124}, PARAM_FLOAT}, 1.0f, 4.0f, 0, "%.0f", ""};
const float_validator validatorRPMFuelReactivation = {{nullptr, is_decel_fuel_cutoff_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 2000.0f, 0, "%.0f", "RPM"};
const float_validator validatorDecelWaitTime = {{nullptr, is_decel_fuel_cutoff_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 10.0f, 1, "%.1f", "sec"};
const float_validator validatorFuelPrimeSec = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 999.0f, 0, "%.1f", "sec"};
// Reaches 105, so a value such as 103 is within range here but outside validatorRawPercent. The
// two are not interchangeable, although both show whole percents.
const float_validator validatorTCC105Percent = {{nullptr, is_param_disabled, {0xA8, 2124}, PARAM_FLOAT}, 0.0f, 105.0f, 0, "%.0f", "%"};
const float_validator validatorFuelPrimePercent = {{nullptr, is_fuelprime_enabled, {0, 0}, PARAM_FLOAT}, 0.0f, 1000.0f, 0, "%.0f", "%"};
const float_validator validatorTBISecBlendPercent = {{nullptr, is_injection_tbi_progressive, {0, 0}, PARAM_FLOAT}, 0.0f, 90.0f, 1, "%.1f", "%"};
const float_validator validatorRawPercent = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 100.0f, 0, "%.0f", "%"};
const float_validator validatorAE_ROC_BLANKING = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 1.0f, 25.0f, 1, "%.1f", ""};
const float_validator validatorAEvsTPSRoCBasic = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 5.0f, 400.0f, 1, "%.1f", "lb/hr"};
const float_validator validatornitrousclAFR = {{nullptr, is_nitrous_stage_n_cl_enabled, {0, 0}, PARAM_FLOAT}, 2.0f, 20.0f, 1, "%.1f", "A/F"};
const float_validator validatorAFR = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 2.0f, 20.0f, 1, "%.1f", "A/F"};
// This record and validatorEndAngleNotTable use one predicate with opposite second arguments, 1
// here and 0 there. The argument says which state of the setting the row wants, so the table and
// the single value can take turns without a second function.
const float_validator validatorInjPhase = {{nullptr, is_inj_endangle_table, {0, 1}, PARAM_FLOAT}, -720.0f, 720.0f, 1, "%.1f", "\xB0"};
const float_validator validatorEndAngleNotTable = {{nullptr, is_inj_endangle_table, {0, 0}, PARAM_FLOAT}, -720.0f, 720.0f, 1, "%.1f", "\xB0"};
// Shares its predicate with validatorGearResetRPM, so the delay and the speed appear together.
// validatorBoostGearRPMActivation and validatorRPMDrop form a similar group under another
// predicate.
const float_validator validatorGearResetTimeDelay = {{nullptr, is_advanced_shift_recog_not_tcuinput, {0, 0}, PARAM_FLOAT}, 0.0f, 200.0f, 1, "%.1f", "sec"};
const float_validator validatorGearResetRPM = {{nullptr, is_advanced_shift_recog_not_tcuinput, {0, 0}, PARAM_FLOAT}, 0.0f, 5000.0f, 0, "%.0f", "RPM"};
const float_validator validatorBoostFuelAdder = {{nullptr, is_param_enabled, {0xA4, 5764}, PARAM_FLOAT}, 0.0f, 9999.0f, 0, "%.0f", "lb/hr"};
const float_validator validatorBoostFixedTiming = {{nullptr, is_param_enabled, {0xA4, 5756}, PARAM_FLOAT}, -50.0f, 50.0f, 1, "%.1f", "\xB0"};
const float_validator validatorBoostGearRPMActivation = {{nullptr, is_advanced_shift_recog_rpmdrop, {0, 0}, PARAM_FLOAT}, 1.0f, 15000.0f, 0, "%.0f", "RPM"};
const float_validator validatorRPMDrop = {{nullptr, is_advanced_shift_recog_rpmdrop, {0, 0}, PARAM_FLOAT}, 1.0f, 5000.0f, 0, "%.0f", "RPM"};
const float_validator validatorTimingOffset = {{nullptr, is_timing_offset_visible, {0, 0}, PARAM_FLOAT}, -180.0f, 180.0f, 1, "%.1f", "\xB0"};
// Forms a switch with validatorTimingCorrection, which has the same limits and the same pair but
// the opposite predicate. With the setting on, the table row shows and the single value hides;
// with it off, the reverse. validatorFuelCorrectionTable and validatorFuelCorrection do the same
// through 7752. If the pairs of such a couple drift apart, both rows or neither may show.
const float_validator validatorTimingCorrectionTable = {{nullptr, is_param_enabled, {0xA7, 42700}, PARAM_FLOAT}, -45.0f, 45.0f, 1, "%.1f", "\xB0"};
const float_validator validatorFuelCorrectionTable = {{nullptr, is_param_enabled, {0xA7, 7752}, PARAM_FLOAT}, -50.0f, 50.0f, 1, "%.1f", "%"};
const float_validator validatorTimingCorrection = {{nullptr, is_param_disabled, {0xA7, 42700}, PARAM_FLOAT}, -45.0f, 45.0f, 1, "%.1f", "\xB0"};
const float_validator validatorFuelCorrection = {{nullptr, is_param_disabled, {0xA7, 7752}, PARAM_FLOAT}, -50.0f, 50.0f, 1, "%.1f", "%"};
const float_validator validatorCrankingTiming = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0.0f, 50.0f, 1, "%.1f", "\xB0"};

// Choice lists, in the order the editor offers them.
const enum_item enum1DTableTypes[71] = {
    {"Fuel Flow Offset", 0},
    {"VE Based Fuel Flow Offset", 1},
    {"AE Fuel Flow Multiplier", 2},
    {"Fuel Flow Multiplier", 3},
    {"Timing Offset", 4},
    {"Target Air/Fuel Ratio Offset", 5},
    {"Target Air/Fuel Ratio Multiplier", 6},
    {"CL Compensation + Limit Override", 7},
    {"CL Compensation - Limit Override", 8},
    {"Target Idle Speed Offset", 9},
    {"IAC Position Offset", 10},
    {"Boost Offset", 11},
    {"Nitrous Stage #1 Offset", 12},
    {"Nitrous Stage #2 Offset", 13},
    {"Nitrous Stage #3 Offset", 14},
    {"Nitrous Stage #4 Offset", 15},
    {"Nitrous Stage #5 Offset", 16},
    {"Nitrous Stage #6 Offset", 17},
    {"Nitrous Stage #7 Offset", 18},
    {"Nitrous Stage #8 Offset", 19},
    {"Drive By Wire Offset", 20},
    {"Cylinder #1 Timing Offset", 21},
    {"Cylinder #2 Timing Offset", 22},
    {"Cylinder #3 Timing Offset", 23},
    {"Cylinder #4 Timing Offset", 24},
    {"Cylinder #5 Timing Offset", 25},
    {"Cylinder #6 Timing Offset", 26},
    {"Cylinder #7 Timing Offset", 27},
    {"Cylinder #8 Timing Offset", 28},
    {"Cylinder #9 Timing Offset", 29},
    {"Cylinder #10 Timing Offset", 30},
    {"Cylinder #11 Timing Offset", 31},
    {"Cylinder #12 Timing Offset", 32},
    {"Cylinder #13 Timing Offset", 33},
    {"Cylinder #14 Timing Offset", 34},
    {"Cylinder #15 Timing Offset", 35},
    {"Cylinder #16 Timing Offset", 36},
    {"Cylinder #1 Fuel Multiplier", 37},
    {"Cylinder #2 Fuel Multiplier", 38},
    {"Cylinder #3 Fuel Multiplier", 39},
    {"Cylinder #4 Fuel Multiplier", 40},
    {"Cylinder #5 Fuel Multiplier", 41},
    {"Cylinder #6 Fuel Multiplier", 42},
    {"Cylinder #7 Fuel Multiplier", 43},
    {"Cylinder #8 Fuel Multiplier", 44},
    {"Cylinder #9 Fuel Multiplier", 45},
    {"Cylinder #10 Fuel Multiplier", 46},
    {"Cylinder #11 Fuel Multiplier", 47},
    {"Cylinder #12 Fuel Multiplier", 48},
    {"Cylinder #13 Fuel Multiplier", 49},
    {"Cylinder #14 Fuel Multiplier", 50},
    {"Cylinder #15 Fuel Multiplier", 51},
    {"Cylinder #16 Fuel Multiplier", 52},
    {"Injector End Angle Offset", 53},
    {"Cranking Fuel Multiplier", 54},
    {"Dwell Time Offset", 55},
    {"Injector Set #1 Fuel Flow Multiplier", 56},
    {"Injector Set #2 Fuel Flow Multiplier", 57},
    {"Injector Set #3 Fuel Flow Multiplier", 58},
    {"Racing Trans Dump Valve #1 Offset", 59},
    {"Racing Trans Dump Valve #2 Offset", 60},
    {"Racing Trans Dump Valve #3 Offset", 61},
    {"Racing Trans Dump Valve #4 Offset", 62},
    {"Converter Lockup #1 Offset", 63},
    {"Converter Lockup #2 Offset", 64},
    {"Converter Lockup #3 Offset", 65},
    {"Converter Lockup #4 Offset", 66},
    {"Rev Limiter Main Offset", 67},
    {"Rev Limiter #1 Offset", 68},
    {"Rev Limiter #2 Offset", 69},
    {nullptr, 0},
};

namespace {
// Each entry is a label and the value it stands for, so choosing "900" means 1, not 900. The null
// label ends the list. The value cannot mark the end, because 0 is also the value of "600".
const enum_item nozzleSizes[] = {{"600", 0}, {"900", 1}, {"1000", 2}, {nullptr, 0}};
// "CUSTOM" is the tenth entry but has the value 255, so a stored value must be looked up by
// comparing values, never used as an index into the list.
const enum_item enumIACControl_validator_items[] = {{"4 Bbl TBI", 0}, {"MPFI", 1}, {"Farrowdeck", 2}, {"GM LSx", 3}, {"GM LSx DBW", 4}, {"5.0L Ford", 5}, {"Slow", 6}, {"Medium", 7}, {"Fast", 8}, {"CUSTOM", 255}, {nullptr, 0}};
const enum_item enumWMInjectionMode_validator_items[] = {{"WM Sol Duty Cycle [%]", 0}, {"WM Sol Fuel Flow [%]", 1}, {"Inj Duty Cycle [%]", 2}, {nullptr, 0}};
// Values start at 1, so the first entry, at index 0, has the value 1. A stored 0 matches no label,
// and a search for it runs to the end mark.
const enum_item enumWMNumOutputs_validator_items[] = {{"1", 1}, {"2", 2}, {nullptr, 0}};
const enum_item enumWMOutputMode_validator_items[] = {{"Sequential", 0}, {"Parallel", 1}, {nullptr, 0}};
const enum_item enumBoostSafetyAction_validator_items[] = {{"Ignore", 0}, {"Revert to Wastegate", 1}, {"Cut Ignition", 2}, {nullptr, 0}};
const enum_item enumNitrousPedallingStrategy_validator_items[] = {{"None", 0}, {"Pause Enabled", 1}, {"Programmable Restart", 2}, {nullptr, 0}};
// The values 2 and 3 are the dry types, and the odd values 1 and 3 are the progressive ones, so 3
// is both. Entries may be listed in another order, but giving a label a new number would change
// the meaning of settings already stored.
const enum_item enumNitrousType_validator_items[] = {{"Wet/Non-Progressive", 0}, {"Wet/Progressive", 1}, {"Dry/Non-Progressive", 2}, {"Dry/Progressive", 3}, {nullptr, 0}};
// The label number is one above the value: "Type 1" is 0 and "Type 10" is 9. Turning the label
// text into a number would give the wrong setting.
const enum_item enumDiagnosticType_validator_items[] = {{"Type 1", 0}, {"Type 2", 1}, {"Type 3", 2}, {"Type 4", 3}, {"Type 5", 4}, {"Type 6", 5}, {"Type 7", 6}, {"Type 8", 7}, {"Type 9", 8}, {"Type 10", 9}, {nullptr, 0}};
const enum_item enumKockSensorType_validator_items[] = {{"Resonant (One Wire)", 0}, {"Non-Resonant (Two Wire)", 1}, {nullptr, 0}};
const enum_item enumNumKockSensor_validator_items[] = {{"0", 0}, {"1", 1}, {"2", 2}, {nullptr, 0}};
const enum_item enumRevLimiterType_validator_items[] = {{"Fuel Only", 0}, {"Spark Only", 1}, {"Fuel and Spark", 2}, {"Soft", 3}, {"Spark, High Only", 4}, {nullptr, 0}};
const enum_item enumFuelLearn_validator_items[] = {{"Slow", 0}, {"Medium", 1}, {"Fast", 2}, {nullptr, 0}};
// Labels run one ahead of the values here, so "5" means 4, whereas in the knock sensor count above
// the label and the value agree. Code that shows a choice has to go through the list.
const enum_item enumCLSpeed_validator_items[] = {{"1", 0}, {"2", 1}, {"3", 2}, {"4", 3}, {"5", 4}, {nullptr, 0}};
const enum_item enumWBSensorCalc_validator_items[] = {{"Average", 0}, {"Left Only", 1}, {"Right Only", 2}, {"Leanest", 3}, {"Richest", 4}, {nullptr, 0}};
const enum_item enumWBSensorTypes_validator_items[] = {{"NTK", 0}, {"Bosch", 1}, {nullptr, 0}};
// There is no entry for 0 or for more than two sensors, so any such stored value is left without a
// label.
const enum_item enumNumWBSensor_validator_items[] = {{"One", 1}, {"Two", 2}, {nullptr, 0}};
} // namespace

// The choice records leave the validate slot null: the list itself defines which values can be
// picked, and no partner value has to be kept in order.
const enum_validator enumIACControl_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumIACControl_validator_items};
const enum_validator enumWMInjectionMode_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumWMInjectionMode_validator_items};
const enum_validator enumWMNumOutputs_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumWMNumOutputs_validator_items};
// Points at the same nozzleSizes list as the record for the second nozzle; just the predicate
// differs. A size added to the list is offered for both.
const enum_validator enumWMNozzleSize_validator = {{nullptr, is_wm_outputs_1, {0, 0}, PARAM_ENUM}, nozzleSizes};
const enum_validator enumWMNozzle2Size_validator = {{nullptr, is_wm_outputs_2, {0, 0}, PARAM_ENUM}, nozzleSizes};
// Uses the same predicate as the second nozzle size, so both rows come and go together. Running
// outputs in sequence or in parallel has meaning only when there are two.
const enum_validator enumWMOutputMode_validator = {{nullptr, is_wm_outputs_2, {0, 0}, PARAM_ENUM}, enumWMOutputMode_validator_items};
// The list it points at is declared in the header and can be used without this record, while the
// other lists are private to this source file.
const enum_validator enum1DTableTypes_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enum1DTableTypes};
const enum_validator enumBoostSafetyAction_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumBoostSafetyAction_validator_items};
const enum_validator enumNitrousPedallingStrategy_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumNitrousPedallingStrategy_validator_items};
const enum_validator enumNitrousType_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumNitrousType_validator_items};
const enum_validator enumDiagnosticType_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumDiagnosticType_validator_items};
const enum_validator enumKockSensorType_validator = {{nullptr, is_knock_sensor_present, {0, 0}, PARAM_ENUM}, enumKockSensorType_validator_items};
const enum_validator enumNumKockSensor_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumNumKockSensor_validator_items};
const enum_validator enumRevLimiterType_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumRevLimiterType_validator_items};
const enum_validator enumFuelLearn_validator = {{nullptr, is_cl_baselearn_enabled, {0, 0}, PARAM_ENUM}, enumFuelLearn_validator_items};
const enum_validator enumCLSpeed_validator = {{nullptr, is_cl_enabled, {0, 0}, PARAM_ENUM}, enumCLSpeed_validator_items};
// Averaging, or picking a side, needs two readings, so the row depends on is_two_wb.
const enum_validator enumWBSensorCalc_validator = {{nullptr, is_two_wb, {0, 0}, PARAM_ENUM}, enumWBSensorCalc_validator_items};
const enum_validator enumWBSensorTypes_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumWBSensorTypes_validator_items};
const enum_validator enumNumWBSensor_validator = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, enumNumWBSensor_validator_items};

// Slider records: three unused words, min, max, decimals, step, format, units.
const slider_array sliderIACTime = {{0, 0, 0}, 0.0f, 9.9f, 1, 0.1f, "%.1f", "sec"};
// Decimals, step and format have to agree: a step of 1 suits zero decimals, just as sliderIACTime
// pairs a step of 0.1 with one decimal. A finer step would move the value without any change in
// the text.
const slider_array sliderACKick = {{0, 0, 0}, 0.0f, 100.0f, 0, 1.0f, "%.0f", "%"};
// A step of 10 over 0 to 2000 gives 200 steps, so a value such as 755 lies between two slider
// positions although the range allows it.
const slider_array sliderRPMAboveIdleToStartRamp = {{0, 0, 0}, 0.0f, 2000.0f, 0, 10.0f, "%.0f", "rpm"};
// There are 150 steps from 0 to 15. Since 0.1f is not exact in binary, adding it again and again
// drifts; multiplying the step count by the step keeps the error small.
const slider_array sliderRampDecayTime = {{0, 0, 0}, 0.0f, 15.0f, 1, 0.1f, "%.1f", "sec"};
// Slider records carry no layout tag or predicate, so they cannot stand in for a row's validator:
// both accessors decide by that tag.
const slider_array sliderIACHoldPosition = {{0, 0, 0}, 0.0f, 100.0f, 0, 1.0f, "%.0f", "%"};
// clang-format on
