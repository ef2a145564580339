#pragma once
// The side LEDs' colour rule of the CAN shift light. A LED that follows its
// channel's status takes the colour of the status's severity in the gauges'
// status table, so the rule sits above the link that sends the frames.
#include "link/shiftlight.h"

// The side-LED colour rule for one record (copied under monitoraccess_lock)
// and the reading of its channel.
ShiftlightSideLed shiftlight_side_led(const shiftlight_led_icf &led, float_channel reading);
