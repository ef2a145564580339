/*
 * Works out one side LED's colour and flashing, either from the severity of its channel's status
 * or, when the LED's override is set, from its own set points, and packs the colour with the
 * brightness.
 */
#include "menus/shiftlightleds.h"

#include "gauges/statusmessage.h"

namespace {

// A status outside the status table counts as a warning.
constexpr int SEVERITY_UNKNOWN = 2;

} // namespace

ShiftlightSideLed shiftlight_side_led(const shiftlight_led_icf &led, float_channel reading)
{
    const int flashMode = led.flash_mode & 3;
    int color;
    bool flashing;
    if (led.override_set == 0) {
        const int severity = reading.status < STATUS_MESSAGE_ROWS
                                 ? int(StatusMessage[reading.status].severity)
                                 : int(SEVERITY_UNKNOWN);
        color = shiftlight_map_status_color(severity);
        flashing = true;
    } else {
        const float v = reading.value;
        // A reading equal to a set point belongs to the outer band: with high limits of 80 and 90,
        // 80 is a warning and 90 an alarm. NaN fails each comparison and ends as a high alarm.
        if (v <= led.low_alarm) {
            color = led.low_alarm_color;
            flashing = true;
        } else if (v <= led.low_warning) {
            color = led.low_warning_color;
            flashing = false;
        } else if (v < led.high_warning) {
            color = led.normal_color;
            flashing = false;
        } else if (v < led.high_alarm) {
            color = led.high_warning_color;
            flashing = false;
        } else {
            color = led.high_alarm_color;
            flashing = true;
        }
    }
    // Colour 3 at brightness 5 gives 3 + 16 * 5 = 83.
    return ShiftlightSideLed{(color & 0xF) + 16 * (led.brightness & 0xF), flashing ? flashMode : 0};
}
