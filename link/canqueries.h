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
