/*
 * Connects a parameter row to its rules: predicates that say whether the row shows, validate
 * functions that react to an edit, and const records that carry both by pointer next to limits,
 * format or choices. Each predicate takes the whole row, so one function can serve many rows and
 * read what it needs from the row or its record. Each validate function takes the record, so it
 * can tell from the record's argument pair which limit is being edited. The extern matters: a
 * namespace-scope const is otherwise private to its source file, so the defining file must include
 * this header before its definitions.
 */
#pragma once
// The records the rows of `myparamlist` point to, and the visibility
// predicates and validate functions those records carry.
#include "tuning/params/parammenu.h"

// Block presence: non-zero when the global block says the controller has the
// block, after refreshing it (is_adv_available refreshes the 32 table names
// only when its argument is 1).
int is_trac_available(const param_menu_row *row), is_nitrous_available(const param_menu_row *row),
    is_dbw_available(const param_menu_row *row), is_trans_available(const param_menu_row *row),
    is_spark_available(const param_menu_row *row), is_idle_available(const param_menu_row *row),
    is_boost_available(const param_menu_row *row), is_wm_available(const param_menu_row *row),
    is_adv_available(const param_menu_row *row);

// Block present and a word of it set.
int is_trac_dbw_enabled(const param_menu_row *row),
    is_trac_boost_enabled(const param_menu_row *row),
    is_trac_nitrous_enabled(const param_menu_row *row),
    is_boost_operate_mode(const param_menu_row *row),
    is_boost_dome_control_method(const param_menu_row *row),
    is_wm_outputs_1(const param_menu_row *row), is_wm_outputs_2(const param_menu_row *row);

// Words of the mirrors as they stand.
int is_param_enabled(const param_menu_row *row), is_param_disabled(const param_menu_row *row),
    is_secondary_fuel_pump_enabled(const param_menu_row *row),
    is_ac_shutdown_enabled(const param_menu_row *row),
    is_iac_kick_enabled(const param_menu_row *row), is_fan_1_enabled(const param_menu_row *row),
    is_fan_2_enabled(const param_menu_row *row), is_inj_endangle_table(const param_menu_row *row),
    is_phasing_a_table(const param_menu_row *row),
    is_decel_fuel_cutoff_enabled(const param_menu_row *row),
    is_alpha_n_mode_active(const param_menu_row *row),
    is_rev1_limiter_enabled(const param_menu_row *row),
    is_rev2_limiter_enabled(const param_menu_row *row),
    is_main_rev_nothionly(const param_menu_row *row),
    is_rev1_limiter_enabled_nothionly(const param_menu_row *row),
    is_rev2_limiter_enabled_nothionly(const param_menu_row *row),
    is_cl_enabled(const param_menu_row *row), is_cl_baselearn_enabled(const param_menu_row *row),
    is_fuelprime_enabled(const param_menu_row *row), is_cyl_le(const param_menu_row *row),
    is_tr1_enabled(const param_menu_row *row), is_tr2_enabled(const param_menu_row *row),
    is_tr3_enabled(const param_menu_row *row),
    is_solenoid_fixed_pressure(const param_menu_row *row),
    is_advanced_shift_recog_rpmdrop(const param_menu_row *row),
    is_advanced_shift_recog_not_tcuinput(const param_menu_row *row),
    is_dwell_time_table(const param_menu_row *row),
    is_dwell_time_singlevalue(const param_menu_row *row),
    is_timing_offset_visible(const param_menu_row *row),
    is_knock_sensor_present(const param_menu_row *row), is_injection_tbi(const param_menu_row *row),
    is_injection_multiport(const param_menu_row *row),
    is_injection_tbi_progressive(const param_menu_row *row),
    is_multiport_injector_sets_le(const param_menu_row *row), is_two_wb(const param_menu_row *row),
    is_number_trans_gears(const param_menu_row *row),
    is_number_boostvsgear_gears(const param_menu_row *row),
    is_number_boostvsrpm_gears(const param_menu_row *row),
    is_number_boostvsmanual_stages(const param_menu_row *row),
    is_nitrous_stage_n_progressive(const param_menu_row *row),
    is_nitrous_stage_enabled(const param_menu_row *row);

// Nitrous stage or advanced table found from the row's own offset.
int is_nitrous_stage_n_dry(const param_menu_row *row),
    is_nitrous_stage_n_fixedtiming(const param_menu_row *row),
    is_nitrous_stage_n_programmable_restart(const param_menu_row *row),
    is_nitrous_stage_n_boost_cutoff_enabled(const param_menu_row *row),
    is_nitrous_stage_n_expiration_enabled(const param_menu_row *row),
    is_nitrous_stage_n_cl_enabled(const param_menu_row *row),
    is_at1d_timedelayenabled(const param_menu_row *row),
    is_at2d_timedelayenabled(const param_menu_row *row),
    is_at1dpergear_timedelayenabled(const param_menu_row *row),
    is_at2dpergear_timedelayenabled(const param_menu_row *row);

// The service-mode switch of the command line.
int is_service_menu_available(const param_menu_row *row);

// Keep a pair of limits ordered by moving the partner value (in the mirror and
// on the controller) one step past the new value; see param_validate.
int validate_main_rev_onoff(const float_validator *record, void *value, int *result);
// Carried by the on-temperature records of fan 1 and fan 2; the second word of the record's
// argument pair (1 or 2) tells the fans apart. The on range is 1 to 300 and the off range 0 to
// 299, so an off value one degree lower fits under every on value. For example, an on value of 180
// that clashes with the off value puts the off value at 179.
int validate_fan_on_temperature(const float_validator *record, void *value, int *result);
// The mirror of validate_fan_on_temperature, where the on value is the partner that moves. Both
// limits of one fan carry the same argument pair, so the pair cannot say which side was edited;
// the choice of function does. Swapping the two functions in a record would therefore move the
// wrong side. At the top of the range, an off value of 299 still leaves 300 for the on value.
int validate_fan_off_temperature(const float_validator *record, void *value, int *result);
// Carried by validatorMinTCCRPM, whose range of 1 to 20000 sits one above the partner's 0 to
// 19999. The argument pair in that record is the one validatorTCCGear also holds without any
// validate function, so it serves the visibility predicate and holds no selector. The function
// itself has to stand for the edited side. A minimum of 1500 that clashes puts the partner at
// 1499.
int validate_TCCMinRPM(const float_validator *record, void *value, int *result);
// Carried by validatorTCCRPM2Disable and moves the minimum in the other direction: a value of 1500
// that clashes puts the minimum at 1501. Because this range ends at 19999, the moved minimum stays
// within its own limit of 20000. The value arrives as void *, so the compiler cannot catch a
// caller that passes a number of the wrong type or width.
int validate_TCCRPM2Disable(const float_validator *record, void *value, int *result);
// One function for four duty limits, told apart by the second argument word: 1 lock begin, 2 lock
// end, 3 unlock begin, 4 unlock end. The partners are 1 with 2 and 3 with 4, and the two ramps run
// in opposite directions. Lock begin (0 to 99) stays below lock end (1 to 100), while unlock begin
// (1 to 100) stays above unlock end (0 to 99). A new record that uses this function needs the
// number that matches its role, or the wrong partner moves.
int validate_TCCLockUnlockDuty(const float_validator *record, void *value, int *result);
// Asks for the page to be redrawn; always 1.
int validate_ACShutdown(const float_validator *record, void *value, int *result);

// Numeric records.
extern const float_validator validatorWMInjTable, validatorWMPumpOff, validatorWMMaxBoost,
    validatorWMTimingReduction, validatorAT2DPerGearTimeDelay, validatorAT1DPerGearTimeDelay,
    validatorAT2DTimeDelay, validatorAT1DTimeDelay, validatorSparkTimingRestore,
    validatorSparkTimingRetard, validatorIdleSparkPID, validatorPID, validatorDwellTime,
    validatorInductiveDelay, validatorKnockSens, validatorKnockFreq, validatorSafetyTime,
    validatorBoostDomeSolenoidPres, validatorBoostTargetRateLimiter, validatorBoostTPSStartMod,
    validatorBoostSafetyScrambleDecrease, validatorBoostSafetyScrambleIncrease,
    validatorBoostSafety, validatorNitrousStageActDelay, validatorNitrousTimingRetardOffDelay,
    validatorNitrousFrequency, validatorNitrousStageExpiration, validatorNitrousRestartTime,
    validatorNitrousReactivationTime, validatorNitrousDryFuelDelay, validatorNitrousAFRCutoffDelay,
    validatorNitrousAFRRichCutoff, validatorNitrousAFRLeanCutoff, validatorNitrousTPSTrigger,
    validatorNitrousFixedTiming, validatorDriveshaftSpeed, validatorTccSlewTime, validatorTransPPM,
    validatorTireDiameter, validatorTransGearRatio, validatorTPSLearn, validatorOLTPS,
    validatorCLTPS, validatorTPS, validatorSpeed, validatorIACHoldPos, validatorIACTime,
    validatorIACRampDecay, validatorIACRPMReenable, validatorIACRPMRampStart, validatorCrankToRun,
    validatorNitrousStageBoostPSIRange, validatorTCCDutyCycleUnlockEnd,
    validatorTCCDutyCycleUnlockBegin, validatorTCCDutyCycleLockEnd, validatorTCCDutyCycleLockBegin,
    validatorTCCRPM2Disable, validatorMinTCCRPM, validatorFuelPumpMAPRange,
    validatorFuelPumpRPMRange, validatorFuelPumpTPS, validatorTransWOTShift6,
    validatorTransWOTShift5, validatorRev2OffLimit, validatorRev2OnLimit, validatorRev1OffLimit,
    validatorRev1OnLimit, validatorMainRevOffLimit, validatorMainRevOnLimit,
    validatorCLlearnRPMRange, validatorCLRPMRange, validatorRPMRange, validatorClrFloodTPS,
    validatorEngDisplacement, validatorTBIFuelInjPres, validatorFuelInjPres,
    validatorMultiportFuelInjPres, validatorTBIFuelInjFlow, validatorMultiportFuelInjFlow,
    validatorFan2OffTemperature, validatorFan2OnTemperature, validatorFan1OffTemperature,
    validatorFan1OnTemperature, validatorACKickPercent, validatorACShutdownMaxTPSPercent,
    validatorACMaxTPS, validatorCLTemperature, validatorIdleSpeed, validatorSparkTuning,
    validatorTCCGear, validatorRPMFuelReactivation, validatorDecelWaitTime, validatorFuelPrimeSec,
    validatorTCC105Percent, validatorFuelPrimePercent, validatorTBISecBlendPercent,
    validatorRawPercent, validatorAE_ROC_BLANKING, validatorAEvsTPSRoCBasic, validatornitrousclAFR,
    validatorAFR, validatorInjPhase, validatorEndAngleNotTable, validatorGearResetTimeDelay,
    validatorGearResetRPM, validatorBoostFuelAdder, validatorBoostFixedTiming,
    validatorBoostGearRPMActivation, validatorRPMDrop, validatorTimingOffset,
    validatorTimingCorrectionTable, validatorFuelCorrectionTable, validatorTimingCorrection,
    validatorFuelCorrection, validatorCrankingTiming;

// Choice records.
extern const enum_validator enumIACControl_validator, enumWMInjectionMode_validator,
    enumWMNumOutputs_validator, enumWMNozzleSize_validator, enumWMNozzle2Size_validator,
    enumWMOutputMode_validator, enum1DTableTypes_validator, enumBoostSafetyAction_validator,
    enumNitrousPedallingStrategy_validator, enumNitrousType_validator, enumDiagnosticType_validator,
    enumKockSensorType_validator, enumNumKockSensor_validator, enumRevLimiterType_validator,
    enumFuelLearn_validator, enumCLSpeed_validator, enumWBSensorCalc_validator,
    enumWBSensorTypes_validator, enumNumWBSensor_validator;

// The 70 advanced-table types (values 0 to 69) and a null end.
extern const enum_item enum1DTableTypes[71];

// Slider records (no row uses a slider).
extern const slider_array sliderIACTime, sliderACKick, sliderRPMAboveIdleToStartRamp,
    sliderRampDecayTime, sliderIACHoldPosition;
