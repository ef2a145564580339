/*
 * Turns an engine speed or four side-LED codes into 8-byte CAN frames, and holds, defaults and
 * saves the light's configuration. Both senders check the row and copy what they need under
 * monitoraccess_lock, then release it before computing and transmitting. The speed passes through
 * three stages, one per LED group, whose counts add up to the lit part of the bar. For the side
 * LEDs, callers read a channel, choose colours and pack the flash byte before sending.
 */
#include "link/shiftlight.h"

#include "link/canlink.h"
#include "link/localtozarn.h"
#include "platform/log.h"

#include <climits>
#include <cstring>
#include <mutex>

shiftlight_icf_struct shiftlight_icf;
unsigned char g_dash_drives_shiftlight = 0;
float last_rpm = 0.01f;

namespace {

// Set points and colours share one order: low alarm, low warning, high warning, high alarm.
struct LedDefaults {
    int32_t channel;
    float setPoint[4];
    int32_t color[4];
};

// LEDs A to D. Channels 2020 and 2021 are own rows 20 and 21; 38 and 35 are Monitor entries 37 and
// 34.
const LedDefaults ledDefaults[SHIFTLIGHT_SIDE_LEDS] = {
    {2020, {0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 1, 1}},
    {38, {1.0f, 8.0f, 250.0f, 250.0f}, {1, 4, 0, 0}},
    {35, {50.0f, 50.0f, 220.0f, 240.0f}, {3, 3, 4, 1}},
    {2021, {0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 1, 1}},
};

// The colour runs of 3, 4 and 3 match the default group sizes n1 = 3 and n2 = 4.
const int32_t barDefaults[SHIFTLIGHT_BAR_LEDS] = {2, 2, 2, 4, 4, 4, 4, 1, 1, 1};

enum {
    IOTYPE_SHIFTLIGHT = 21,
    CHANNEL_OWN_FIRST = 2000,
    CHANNEL_OWN_LAST = CHANNEL_OWN_FIRST + LOCAL_CHANNEL_COUNT - 1,
    // A frame the socket refuses is not retried.
    SHIFTLIGHT_TX_TIMEOUT_MS = 0,
};

// What the senders need of the light's row, read under the lock.
struct LightRow {
    // Limits of the three groups: the first fills from t0 to t1, the second from t1 to t2, the
    // last from t2 to t3.
    float t0, t1, t2, t3;
    uint32_t serial;
};

// The light's row when `row` is a CAN row of io type 21. Caller holds
// monitoraccess_lock.
bool lightRow(int row, LightRow &out)
{
    // Must precede the table access, since the row number comes from the caller.
    if (row < LOCAL_ROW_FIRST_CAN || row > LOCAL_ROW_LAST_CAN)
        return false;
    const local_channel_record &r = local_to_zarn.records[row];
    if (r.io_type != IOTYPE_SHIFTLIGHT)
        return false;
    out = LightRow{r.gauge_min, r.normal_high, r.caution_high, r.gauge_max, r.word_a};
    return true;
}

int send(uint32_t serial, const uint8_t data[8])
{
    ZarnCanMsg msg{};
    msg.id = zarnmsg_id_word(shiftlight_frame_id(serial));
    msg.dlc = 8;
    std::memcpy(msg.data, data, 8);
    return CAN_Transmit_ZarnCanTxMsg(&msg, SHIFTLIGHT_TX_TIMEOUT_MS) == 0 ? 0 : 1;
}

int clampInt(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

// LEDs lit by one stage: the whole part of q (a quotient plus 0.5). Infinity
// or a count past the bar lights all that remain; a negative count or one that
// is not a number lights none.
int stageCount(double q)
{
    // Written as a negated comparison so that NaN, which fails every comparison, lights nothing.
    // The upper bound is tested before the cast because converting infinity to int is undefined.
    if (!(q > 0.0))
        return 0;
    if (q >= double(SHIFTLIGHT_BAR_LEDS))
        return SHIFTLIGHT_BAR_LEDS;
    return int(q);
}

// Steps of width (high - low) / leds past `low`, as a stage count. Widths
// and differences in single precision, the division and the half in double.
int stage(float rpm, float low, float high, int leds)
{
    if (leds <= 0)
        return 0;
    // From 3000 to 6000 with 3 LEDs the width is 1000; 4600 rpm gives 1.6 + 0.5 = 2.1, so 2 LEDs.
    // Each LED thus lights half a step early. Equal limits divide by zero, giving infinity (all)
    // above the limit and NaN (none) on it.
    const float width = (high - low) / float(leds);
    const float diff = rpm - low;
    return stageCount(double(diff) / double(width) + 0.5);
}

// The LED a frame position shows, by the bar's style.
int ledAtPosition(int style, int p)
{
    switch (style) {
    case 1: // inverted
        return p;
    case 2: // outside in
        // Mirrored pairs: positions 0 and 9 show LED 0, positions 4 and 5 show LED 4, so five lit
        // LEDs fill the bar.
        return p < 5 ? p : 9 - p;
    default: // normal
        return 9 - p;
    }
}

} // namespace

// Assigns field by field instead of clearing the record, since some fields must survive. Takes no
// lock itself.
void set_shiftlight_defaults()
{
    shiftlight_icf_struct &s = shiftlight_icf;
    s.revision = 2;
    s.style = 0;
    s.n1 = 3;
    s.n2 = 4;
    std::memcpy(s.bar_color, barDefaults, sizeof(barDefaults));
    s.brightness = 0;
    s.flash_mode = 0;
    for (int i = 0; i < SHIFTLIGHT_SIDE_LEDS; ++i) {
        shiftlight_led_icf &led = s.led[i];
        const LedDefaults &d = ledDefaults[i];
        led.channel = d.channel;
        led.normal_color = 0;
        led.override_set = 1;
        led.brightness = 0;
        led.low_alarm = d.setPoint[0];
        led.low_warning = d.setPoint[1];
        led.high_warning = d.setPoint[2];
        led.high_alarm = d.setPoint[3];
        led.low_alarm_color = d.color[0];
        led.low_warning_color = d.color[1];
        led.high_warning_color = d.color[2];
        led.high_alarm_color = d.color[3];
    }
}

int write_shiftlight_icf(FILE *file)
{
    if (!file)
        return 0;
    // The size word counts these 12 header bytes as well as the 280 of the record.
    const uint32_t header[3] = {SHIFTLIGHT_CHUNK_TAG, SHIFTLIGHT_CHUNK_VERSION,
                                SHIFTLIGHT_CHUNK_SIZE};
    if (std::fwrite(header, sizeof(header), 1, file) != 1) {
        vlog::systemError(lcLink(), "cannot write shiftlight icf header");
        return 0;
    }
    // An item size of 1 makes the result a byte count, which the log line reports after a short
    // write.
    const size_t n = std::fwrite(&shiftlight_icf, 1, sizeof(shiftlight_icf), file);
    if (n != sizeof(shiftlight_icf)) {
        vlog::info(lcLink(), "fwrite returned %d\n", int(n));
        vlog::systemError(lcLink(), "cannot write shiftlight icf");
        return 0;
    }
    return 1;
}

void update_shiftlight_icf_index(int row)
{
    shiftlight_icf.row = row;
}

void shiftlight_reset()
{
    std::memset(&shiftlight_icf, 0, sizeof(shiftlight_icf));
    g_dash_drives_shiftlight = 0;
    last_rpm = 0.01f;
}

uint32_t shiftlight_frame_id(uint32_t lightSerial)
{
    return canid_make(0, CANDEV_SENSOR, lightSerial, CANDEV_DISPLAY, canid_serialnumber);
}

int update_shiftlight(int row, float rpm)
{
    LightRow light;
    shiftlight_icf_struct icf;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        // Checked before the speed, so a row that is no shift light returns 1 even when the speed
        // is unchanged.
        if (!lightRow(row, light))
            return 1;
        // Only the speed is compared: changed colours or limits go out with the next different
        // speed.
        if (rpm == last_rpm)
            return 0;
        // Recorded before the transmission, so a refused frame is not repeated for the same speed.
        last_rpm = rpm;
        local_to_zarn.records[row].data = float_channel{rpm, 0};
        icf = shiftlight_icf;
    }
    // The group sizes come from a file: keep them inside the bar.
    const int n1 = clampInt(icf.n1, 0, SHIFTLIGHT_BAR_LEDS);
    // The first group has priority: sizes 8 and 5 become 8 and 2, leaving 0 for the third.
    const int n2 = clampInt(icf.n2, 0, SHIFTLIGHT_BAR_LEDS - n1);
    const int n3 = SHIFTLIGHT_BAR_LEDS - n1 - n2;

    int c1, c2, c3;
    bool flash = false;
    // With limits 2000, 5000, 7000 and 8000 and groups 3, 4 and 3, 6000 rpm fills the first group,
    // gives 1000 / 500 + 0.5 = 2.5 or 2 LEDs in the second and none in the third: 5 lit.
    if (rpm >= light.t1)
        c1 = n1;
    else if (rpm <= light.t0)
        c1 = 0;
    else
        c1 = stage(rpm, light.t0, light.t1, n1);
    // Flashing starts strictly above t2; at exactly t2 the second group is full but steady.
    if (rpm > light.t2) {
        c2 = n2;
        flash = true;
    } else if (rpm < light.t1) {
        c2 = 0;
    } else {
        c2 = stage(rpm, light.t1, light.t2, n2);
    }
    // Not limited to n3: past t3 the stage keeps counting, so the sum below needs its cap.
    c3 = rpm < light.t2 ? 0 : stage(rpm, light.t2, light.t3, n3);
    // Each count is at most the bar, so the sum cannot overflow.
    const int lit = c1 + c2 + c3 > SHIFTLIGHT_BAR_LEDS ? SHIFTLIGHT_BAR_LEDS : c1 + c2 + c3;

    uint8_t data[8] = {1, SHIFTLIGHT_FRAME_BAR, 0, 0, 0, 0, 0, 0};
    // Brightness sits in bits 5 to 2 and the flash mode in bits 1 to 0: brightness 5 with mode 2
    // gives 22.
    data[2] = uint8_t((icf.brightness & 0xF) << 2 | (flash ? icf.flash_mode & 3 : 0));
    for (int p = 0; p < SHIFTLIGHT_BAR_LEDS; ++p) {
        const int led = ledAtPosition(icf.style, p);
        const int color = led < lit ? icf.bar_color[led] & 0xF : 0;
        // Two LEDs share a byte, the even position in the low half: colour 4 at position 7 puts
        // 0x40 into byte 6. The mask above keeps a colour out of its neighbour's half.
        data[3 + p / 2] |= uint8_t(p % 2 == 0 ? color : color << 4);
    }
    return send(light.serial, data);
}

int update_shiftlight_side_leds(int row, int a, int b, int c, int d, int flashBits)
{
    LightRow light;
    int style;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        if (!lightRow(row, light))
            return 1;
        style = shiftlight_icf.style;
    }
    uint8_t data[8] = {1, SHIFTLIGHT_FRAME_SIDE, uint8_t(flashBits), 0, 0, 0, 0, 0};
    const int leds[SHIFTLIGHT_SIDE_LEDS] = {a, b, c, d};
    // Style 1 sends A first; the other styles send D first.
    for (int i = 0; i < SHIFTLIGHT_SIDE_LEDS; ++i)
        data[3 + i] = uint8_t(leds[style == 1 ? i : SHIFTLIGHT_SIDE_LEDS - 1 - i]);
    return send(light.serial, data);
}

int shiftlight_map_status_color(int severity)
{
    // Indexed by severity, so 2 gives colour 4; anything outside 0 to 5 gives 7.
    static const int colors[] = {0, 2, 4, 1, 3, 8};
    if (severity < 0 || severity > 5)
        return 7;
    return colors[severity];
}

float_channel shiftlight_led_reading(int channel)
{
    if (channel == 0 || channel == 1)
        return float_channel{0.0f, 0};
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    if (channel >= 2 && channel <= MONITOR_ENTRIES)
        return Monitor[channel - 1];
    if (channel >= CHANNEL_OWN_FIRST && channel <= CHANNEL_OWN_LAST) {
        const local_channel_record &r = local_to_zarn.records[channel - CHANNEL_OWN_FIRST];
        // Without this test a row with no input would show whatever its data last held.
        if (r.io_type == 0)
            return float_channel{0.0f, LOCAL_STATUS_NOSOURCE};
        return r.data;
    }
    return float_channel{0.0f, CHANNEL_STATUS_NODATA};
}

int shiftlight_flash_byte(const ShiftlightSideLed leds[SHIFTLIGHT_SIDE_LEDS])
{
    int byte = 0;
    // The first LED is shifted furthest: modes 1, 0, 2, 3 give binary 01001011, or 75. The mask
    // stops a larger mode from spilling into the next slot.
    for (int i = 0; i < SHIFTLIGHT_SIDE_LEDS; ++i)
        byte = byte << 2 | (leds[i].flash & 3);
    return byte;
}
