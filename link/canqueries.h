#pragma once
// What the display knows of the controller from its queries. Only what the
// broadcast decoder reads so far: the system information record (its
// firmware version word picks the broadcast layout) and the broadcast index
// of the controller input that carries vehicle speed.
#include <cstdint>

#pragma pack(push, 1)
struct ecu_info_t {
    uint32_t serialnumber;
    uint32_t datecode;
    uint32_t firmwareversion; // major in bits 24-31, minor in bits 16-23
    uint8_t rest[2348 - 12];
};
#pragma pack(pop)
static_assert(sizeof(ecu_info_t) == 2348, "system information record is 2348 bytes");

// Zero until the system information was read.
extern ecu_info_t cached_ecu_info;
// 220 at start.
extern int nSpeedInputBroadcastIdx;

// The display configuration block read from the controller (8,752 bytes,
// zero until read). Gauges read the names of the controller's user inputs
// and outputs from it: each record begins with its zero-terminated name in an
// 18-byte field.
enum {
    M_CONFIG_SIZE = 8752,
    M_CONFIG_NAME_SIZE = 18,
    M_CONFIG_INPUTS_AT = 1680,
    M_CONFIG_INPUT_SIZE = 56,
    M_CONFIG_INPUTS = 80,
    M_CONFIG_OUTPUTS_AT = 6160,
    M_CONFIG_OUTPUT_SIZE = 72,
    M_CONFIG_OUTPUTS = 31,
};
static_assert(M_CONFIG_OUTPUTS_AT + M_CONFIG_OUTPUTS * M_CONFIG_OUTPUT_SIZE == 8392,
              "the output records end where the soft-switch names begin");
extern uint8_t m_config[M_CONFIG_SIZE];
