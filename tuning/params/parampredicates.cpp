#include "link/canprotocol.h"
#include "link/runmode.h"
#include "platform/log.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/paramrecords.h"
#include "tuning/params/servicemode.h"

#include <cstdio>
#include <cstring>

namespace {

// Every word read here is bounds-checked: a record or row pointing outside a
// mirror reads as 0 instead of past it.
uint32_t word(uint32_t id, uint32_t offset)
{
    const uint32_t size = icf_mirror_size(id);
    if (size < 4 || offset > size - 4)
        return 0;
    return icf_word(getIcfPointer(int(id)), offset);
}

bool present(uint32_t id)
{
    const icf_list_entry *row = icf_find(id);
    return row && icf_is_present(*row);
}

const param_condition *recordOf(const param_menu_row *row)
{
    return row ? row->validator : nullptr;
}

// The record's small-integer argument; 0 without a record.
uint32_t argOf(const param_menu_row *row)
{
    const param_condition *record = recordOf(row);
    return record ? record->arg.value : 0;
}

// Shows a block's menus when the controller has the block, refreshing the
// given range first; the refresh result is only reported.
int blockPresent(const char *name, uint32_t id, uint32_t length, bool alwaysReport = false)
{
    if (!present(id)) {
        if (g_debuggingenabled)
            vlog::debug(lcTuning(), "%s icf not present\n", name);
        return 0;
    }
    const int r = download_icf_data(id, 0, length);
    if (g_debuggingenabled || alwaysReport)
        vlog::debug(lcTuning(), "%s synchronized %d\n", name, r);
    return 1;
}

// The number of stage (table) starts at or below the row's offset, counting
// from the second one: 0 for the first stage. Held to the eight stages or
// tables a block has, so the word read from it stays inside the block.
int indexFromOffset(const param_menu_row *row, uint32_t id, uint32_t first, uint32_t stride,
                    uint32_t &index)
{
    if (!row || row->icfId != id)
        return 0;
    index = 0;
    while (index < 7 && int64_t(row->offset) >= int64_t(first) + int64_t(index) * stride)
        ++index;
    return 1;
}

// The word at `base` + `stride` x i of block `id`, where i is the stage (table)
// the row's offset lies in, counted as by indexFromOffset(); false for a row
// of another block.
bool rowStageWord(const param_menu_row *row, uint32_t id, uint32_t first, uint32_t stride,
                  uint32_t base, uint32_t &value)
{
    uint32_t i;
    if (!indexFromOffset(row, id, first, stride, i))
        return false;
    value = word(id, base + stride * i);
    return true;
}

// A stage given by the record's argument: 0 to 7, or none.
bool stageArg(const param_menu_row *row, uint32_t &stage)
{
    const param_condition *record = recordOf(row);
    if (!record)
        return false;
    stage = record->arg.value;
    return stage < 8;
}

constexpr uint32_t kNitrousStage = 480;

// The word at `base` of the nitrous stage the row's offset lies in.
bool nitrousStageWord(const param_menu_row *row, uint32_t base, uint32_t &value)
{
    return rowStageWord(row, ICF_NITROUS, 1220, kNitrousStage, base, value);
}

// The word the record's argument names; false without one.
bool recordWord(const param_menu_row *row, uint32_t &value)
{
    const param_condition *record = recordOf(row);
    if (!record || record->arg.icfId == 0)
        return false;
    value = word(record->arg.icfId, record->arg.value);
    return true;
}

} // namespace

// ---- block presence

int is_trac_available(const param_menu_row *)
{
    return blockPresent("trac", ICF_TRACTION, ICF_TRACTION_SIZE, true);
}

int is_nitrous_available(const param_menu_row *)
{
    return blockPresent("nitrous", ICF_NITROUS, ICF_NITROUS_SIZE);
}

int is_dbw_available(const param_menu_row *)
{
    return blockPresent("dbw", ICF_DBW, ICF_DBW_SIZE);
}

int is_trans_available(const param_menu_row *)
{
    return blockPresent("trans", ICF_TRANS, ICF_TRANS_SIZE);
}

int is_spark_available(const param_menu_row *)
{
    return blockPresent("spark", ICF_SPARK, ICF_SPARK_SIZE);
}

int is_idle_available(const param_menu_row *)
{
    return blockPresent("idle", ICF_IDLE, ICF_IDLE_SIZE);
}

int is_boost_available(const param_menu_row *)
{
    return blockPresent("boost", ICF_BOOST, ICF_BOOST_SIZE);
}

int is_wm_available(const param_menu_row *)
{
    return blockPresent("wm", ICF_WM, ICF_WM_SIZE);
}

int is_adv_available(const param_menu_row *row)
{
    if (!present(ICF_ADVANCED)) {
        if (g_debuggingenabled)
            vlog::debug(lcTuning(), "adv icf not present\n");
        return 0;
    }
    int r = 0;
    if (argOf(row) == 1) {
        // The table names: the menu pages of the advanced tables are titled by them.
        r = download_icf_data(ICF_ADVANCED, 12, 32);
        const uint32_t firsts[4] = {48, 1808, 11792, 20720};
        const uint32_t strides[4] = {220, 1248, 1116, 9312};
        for (int group = 0; group < 4; ++group)
            for (uint32_t k = 0; k < 8; ++k)
                r = download_icf_data(ICF_ADVANCED, firsts[group] + strides[group] * k, 18);
    }
    if (g_debuggingenabled)
        vlog::debug(lcTuning(), "adv names synchronized %d\n", r);
    return 1;
}

// ---- block present and a word set

int is_trac_dbw_enabled(const param_menu_row *)
{
    return present(ICF_TRACTION) && present(ICF_DBW) && word(ICF_TRACTION, 28) == 1;
}

int is_trac_boost_enabled(const param_menu_row *)
{
    return present(ICF_TRACTION) && present(ICF_BOOST) && word(ICF_TRACTION, 24) == 1;
}

int is_trac_nitrous_enabled(const param_menu_row *)
{
    return present(ICF_TRACTION) && present(ICF_NITROUS) && word(ICF_TRACTION, 20) == 1;
}

int is_boost_operate_mode(const param_menu_row *row)
{
    if (!present(ICF_BOOST))
        return 0;
    const uint32_t mode = word(ICF_BOOST, 16);
    if (g_debuggingenabled)
        vlog::debug(lcTuning(), "Boost Operate Mode %d, param %d\n", int(mode), int(argOf(row)));
    return mode == argOf(row);
}

int is_boost_dome_control_method(const param_menu_row *)
{
    if (!present(ICF_BOOST))
        return 0;
    const uint32_t method = word(ICF_BOOST, 12);
    if (g_debuggingenabled)
        vlog::debug(lcTuning(), "Boost Dome Control Mode %d\n", int(method));
    return method == 1 && word(ICF_BOOST, 24) < 2;
}

int is_wm_outputs_1(const param_menu_row *)
{
    return present(ICF_WM) && word(ICF_WM, 12) != 2 && word(ICF_WM, 16) != 0;
}

int is_wm_outputs_2(const param_menu_row *)
{
    return present(ICF_WM) && word(ICF_WM, 12) != 2 && word(ICF_WM, 16) > 1;
}

// ---- words of the mirrors

int is_param_enabled(const param_menu_row *row)
{
    uint32_t w;
    return recordWord(row, w) && w != 0;
}

int is_param_disabled(const param_menu_row *row)
{
    uint32_t w;
    return recordWord(row, w) && w == 0;
}

int is_secondary_fuel_pump_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4472) == 1;
}

int is_ac_shutdown_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4488) == 1;
}

int is_iac_kick_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4500) == 1;
}

int is_fan_1_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4448) == 1;
}

int is_fan_2_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4460) == 1;
}

int is_inj_endangle_table(const param_menu_row *row)
{
    return word(ICF_SYSTEM, 860) == argOf(row);
}

int is_phasing_a_table(const param_menu_row *)
{
    return word(ICF_SYSTEM, 860) != 0;
}

int is_decel_fuel_cutoff_enabled(const param_menu_row *)
{
    return word(ICF_FUEL, 17144) == 1;
}

int is_alpha_n_mode_active(const param_menu_row *)
{
    const uint32_t mode = word(ICF_SYSTEM, 28);
    return mode == 2 || mode == 4;
}

int is_rev1_limiter_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4380) == 1;
}

int is_rev2_limiter_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4396) == 1;
}

// Type 4 is "Spark, High Only", which has no off limit.
int is_main_rev_nothionly(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4368) != 4;
}

int is_rev1_limiter_enabled_nothionly(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4380) == 1 && word(ICF_SYSTEM, 4384) != 4;
}

int is_rev2_limiter_enabled_nothionly(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4396) == 1 && word(ICF_SYSTEM, 4400) != 4;
}

int is_cl_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 6120) == 1;
}

int is_cl_baselearn_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 6120) == 1 && word(ICF_SYSTEM, 7216) == 1;
}

int is_fuelprime_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 1920) == 1;
}

int is_cyl_le(const param_menu_row *row)
{
    if (!recordOf(row))
        return 0;
    return argOf(row) <= word(ICF_SYSTEM, 16);
}

int is_tr1_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4564) == 1;
}

int is_tr2_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4704) == 1;
}

int is_tr3_enabled(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4844) == 1;
}

int is_solenoid_fixed_pressure(const param_menu_row *)
{
    return word(ICF_BOOST, 2564) == 1;
}

int is_advanced_shift_recog_rpmdrop(const param_menu_row *)
{
    return word(ICF_ADVANCED, 16) == 1;
}

int is_advanced_shift_recog_not_tcuinput(const param_menu_row *)
{
    return word(ICF_ADVANCED, 16) != 0;
}

int is_dwell_time_table(const param_menu_row *row)
{
    if (!recordOf(row))
        return 0;
    return word(ICF_SYSTEM, 3132) == argOf(row) && word(ICF_SYSTEM, 3088) == 9;
}

int is_dwell_time_singlevalue(const param_menu_row *)
{
    return word(ICF_SYSTEM, 3132) == 0 && word(ICF_SYSTEM, 3088) == 9;
}

// The ignition types with a timing offset: 6 to 8, and -3 to -1 as a signed byte.
int is_timing_offset_visible(const param_menu_row *)
{
    const auto type = int8_t(uint8_t(word(ICF_SYSTEM, 3088) & 0xFF));
    return (type >= 6 && type <= 8) || (type >= -3 && type <= -1);
}

int is_knock_sensor_present(const param_menu_row *)
{
    return word(ICF_SYSTEM, 4416) != 0;
}

int is_injection_tbi(const param_menu_row *)
{
    return word(ICF_SYSTEM, 44) == 0;
}

int is_injection_multiport(const param_menu_row *)
{
    return word(ICF_SYSTEM, 44) == 1;
}

int is_injection_tbi_progressive(const param_menu_row *)
{
    return word(ICF_SYSTEM, 44) == 0 && word(ICF_SYSTEM, 280) != 0;
}

int is_multiport_injector_sets_le(const param_menu_row *row)
{
    if (!recordOf(row))
        return 0;
    return word(ICF_SYSTEM, 44) == 1 && argOf(row) <= word(ICF_SYSTEM, 256);
}

int is_two_wb(const param_menu_row *)
{
    return word(ICF_SYSTEM, 36) > 1;
}

int is_number_trans_gears(const param_menu_row *row)
{
    return argOf(row) + 1 < uint32_t(trans_get_num_gears());
}

int is_number_boostvsgear_gears(const param_menu_row *row)
{
    return argOf(row) < word(ICF_BOOST, 2832);
}

int is_number_boostvsrpm_gears(const param_menu_row *row)
{
    return argOf(row) < word(ICF_BOOST, 3892);
}

int is_number_boostvsmanual_stages(const param_menu_row *row)
{
    return argOf(row) < word(ICF_BOOST, 4948);
}

int is_nitrous_stage_n_progressive(const param_menu_row *row)
{
    uint32_t s;
    if (!stageArg(row, s))
        return 0;
    const uint32_t type = word(ICF_NITROUS, 748 + kNitrousStage * s);
    return type == 1 || type == 3;
}

int is_nitrous_stage_enabled(const param_menu_row *row)
{
    uint32_t s;
    if (!stageArg(row, s))
        return 0;
    return word(ICF_NITROUS, 740 + kNitrousStage * s) == 1;
}

// ---- stage or table from the row's offset

int is_nitrous_stage_n_dry(const param_menu_row *row)
{
    uint32_t type;
    return nitrousStageWord(row, 748, type) && (type == 2 || type == 3);
}

int is_nitrous_stage_n_fixedtiming(const param_menu_row *row)
{
    uint32_t w;
    return nitrousStageWord(row, 828, w) && (w & 0xFF) != 0;
}

int is_nitrous_stage_n_programmable_restart(const param_menu_row *row)
{
    uint32_t w;
    return nitrousStageWord(row, 820, w) && w == 2;
}

int is_nitrous_stage_n_boost_cutoff_enabled(const param_menu_row *row)
{
    uint32_t w;
    return nitrousStageWord(row, 776, w) && w == 1;
}

int is_nitrous_stage_n_expiration_enabled(const param_menu_row *row)
{
    uint32_t w;
    return nitrousStageWord(row, 768, w) && w == 1;
}

// The stage's closed-loop word is 0 when closed loop is on (the menu shows it
// inverted).
int is_nitrous_stage_n_cl_enabled(const param_menu_row *row)
{
    uint32_t w;
    return nitrousStageWord(row, 972, w) && w == 0;
}

int is_at1d_timedelayenabled(const param_menu_row *row)
{
    uint32_t i;
    if (!indexFromOffset(row, ICF_ADVANCED, 264, 220, i))
        return 0;
    const uint32_t enabled = word(ICF_ADVANCED, 88 + 220 * i);
    vlog::info(lcTuning(), "at1d time delay[%d] = %d\n", int(i), int(enabled));
    return enabled == 1;
}

int is_at2d_timedelayenabled(const param_menu_row *row)
{
    uint32_t w;
    return rowStageWord(row, ICF_ADVANCED, 3052, 1248, 1852, w) && w == 1;
}

int is_at1dpergear_timedelayenabled(const param_menu_row *row)
{
    uint32_t w;
    return rowStageWord(row, ICF_ADVANCED, 12904, 1116, 11832, w) && w == 1;
}

int is_at2dpergear_timedelayenabled(const param_menu_row *row)
{
    uint32_t w;
    return rowStageWord(row, ICF_ADVANCED, 30028, 9312, 20764, w) && w == 1;
}

int is_service_menu_available(const param_menu_row *)
{
    return g_service_mode_available ? 1 : 0;
}

// ---- validate functions

namespace {

// Whether the partner must stay below the edited value or above it.
enum class Partner { Below, Above };

// Sends the partner word now in the mirror. On failure the mirror gets the
// partner's old word back, so it still matches the controller, and the
// exchange's code goes to the caller.
int writePartner(uint32_t id, uint32_t offset, uint32_t oldWord, int *result)
{
    unsigned char *mirror = getIcfPointer(int(id));
    USBCommandHeaderStruct header = icf_range_header(icf_command(id, ICF_OP_WRITE), offset, 4);
    const int r = CAN_Command(&header, mirror + offset, 4, 1, nullptr, 0, 1, 100, 2);
    if (r != 0) {
        icf_set_word(mirror, offset, oldWord);
        if (result)
            *result = r;
        vlog::info(lcTuning(), "could not write icf %x o=%u ret=%d\n", unsigned(id),
                   unsigned(offset), r);
        return 0;
    }
    menuRefreshRequired = true;
    return 1;
}

int keepFloatOrder(uint32_t id, uint32_t partner, float value, Partner side, int *result)
{
    download_icf_data(id, partner, 4);
    unsigned char *mirror = getIcfPointer(int(id));
    const uint32_t oldWord = icf_word(mirror, partner);
    float current;
    std::memcpy(&current, &oldWord, 4);
    const bool broken = side == Partner::Below ? value <= current : value >= current;
    if (!broken)
        return 1;
    const float moved = side == Partner::Below ? value - 1 : value + 1;
    std::memcpy(mirror + partner, &moved, 4);
    return writePartner(id, partner, oldWord, result);
}

int keepU32Order(uint32_t id, uint32_t partner, uint32_t value, Partner side, int *result)
{
    unsigned char *mirror = getIcfPointer(int(id));
    const uint32_t current = icf_word(mirror, partner);
    const bool broken = side == Partner::Below ? value <= current : value >= current;
    if (!broken)
        return 1;
    // The partner cannot go below 0 or above the largest word: refuse the value
    // rather than wrap it around.
    if ((side == Partner::Below && value == 0) || (side == Partner::Above && value == UINT32_MAX)) {
        if (result)
            *result = 0;
        return 0;
    }
    icf_set_word(mirror, partner, side == Partner::Below ? value - 1 : value + 1);
    return writePartner(id, partner, current, result);
}

bool readFloat(const void *value, float &out)
{
    if (!value)
        return false;
    std::memcpy(&out, value, 4);
    return true;
}

bool readWord(const void *value, uint32_t &out)
{
    if (!value)
        return false;
    std::memcpy(&out, value, 4);
    return true;
}

// A fan's on (or off) temperature keeps its partner of the same fan, record
// argument 1 or 2, on the given side.
int keepFanOrder(const float_validator *record, void *value, uint32_t fan1Partner,
                 uint32_t fan2Partner, Partner side, int *result)
{
    float v;
    if (!record || !readFloat(value, v))
        return 0;
    const uint32_t n = record->arg.value;
    if (n != 1 && n != 2)
        return 0;
    return keepFloatOrder(ICF_SYSTEM, n == 1 ? fan1Partner : fan2Partner, v, side, result);
}

} // namespace

int validate_main_rev_onoff(const float_validator *record, void *value, int *result)
{
    float v;
    if (!record || !readFloat(value, v))
        return 0;
    // {edited, partner, where the partner must stay}
    struct Case {
        uint32_t partner;
        Partner side;
    };
    static const Case cases[6] = {
        {4376, Partner::Below}, {4372, Partner::Above}, // main limiter on, off
        {4392, Partner::Below}, {4388, Partner::Above}, // limiter 1
        {4408, Partner::Below}, {4404, Partner::Above}, // limiter 2
    };
    const uint32_t n = record->arg.value;
    if (n < 1 || n > 6)
        return 0;
    return keepFloatOrder(ICF_SYSTEM, cases[n - 1].partner, v, cases[n - 1].side, result);
}

int validate_fan_on_temperature(const float_validator *record, void *value, int *result)
{
    return keepFanOrder(record, value, 4456, 4468, Partner::Below, result);
}

int validate_fan_off_temperature(const float_validator *record, void *value, int *result)
{
    return keepFanOrder(record, value, 4452, 4464, Partner::Above, result);
}

int validate_TCCMinRPM(const float_validator *, void *value, int *result)
{
    uint32_t v;
    if (!readWord(value, v))
        return 0;
    vlog::info(lcTuning(), "comparing %u with %u\n", unsigned(icf_word(icf_trans, 2136)),
               unsigned(v));
    download_icf_data(ICF_TRANS, 2136, 4);
    return keepU32Order(ICF_TRANS, 2136, v, Partner::Below, result);
}

int validate_TCCRPM2Disable(const float_validator *, void *value, int *result)
{
    uint32_t v;
    if (!readWord(value, v))
        return 0;
    download_icf_data(ICF_TRANS, 2116, 4);
    return keepU32Order(ICF_TRANS, 2116, v, Partner::Above, result);
}

int validate_TCCLockUnlockDuty(const float_validator *record, void *value, int *result)
{
    uint32_t v;
    if (!record || !readWord(value, v))
        return 0;
    struct Case {
        uint32_t partner;
        Partner side;
    };
    static const Case cases[4] = {
        {2272, Partner::Above}, // lock start: the lock end stays above
        {2268, Partner::Below}, // lock end: the lock start stays below
        {2284, Partner::Below}, // unlock start: the unlock end stays below
        {2280, Partner::Above}, // unlock end: the unlock start stays above
    };
    const uint32_t n = record->arg.value;
    if (n < 1 || n > 4)
        return 0;
    download_icf_data(ICF_TRANS, 2268, 24);
    return keepU32Order(ICF_TRANS, cases[n - 1].partner, v, cases[n - 1].side, result);
}

int validate_ACShutdown(const float_validator *, void *, int *)
{
    refreshmenubuttons = true;
    return 1;
}
