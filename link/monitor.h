#pragma once
// The live channel table. Every live value is a {float value, status} pair;
// status 0 is valid, 56 is "no data". Entry 0 holds the controller's clock
// (a 64-bit millisecond count across both words); entries 1 to 514 are the
// controller's broadcast channels. monitoraccess_lock guards every read and
// write of an entry's pair and of the own channels' values.
#include <array>
#include <cstdint>
#include <mutex>

#pragma pack(push, 1)
struct float_channel {
    float value;
    uint32_t status;
};
#pragma pack(pop)
static_assert(sizeof(float_channel) == 8, "float_channel is two 32-bit words");

enum { MONITOR_ENTRIES = 515, CHANNEL_STATUS_NODATA = 56 };

extern float_channel Monitor[MONITOR_ENTRIES];
// Receives every broadcast whose index has no place; nobody reads it.
extern float_channel pad;
// The controller's clock (milliseconds), also kept in entry 0.
extern uint64_t rawrtc;
extern std::mutex monitoraccess_lock;
// rawrtc read under monitoraccess_lock: the receive and playback threads
// write it.
uint64_t monitorClock();

enum { BROADCAST_DECODER_ENTRIES = 525 };

// Where each broadcast index of a controller with the newer layout (firmware
// version word above 0x0500054F) is stored; indices without a place point at
// pad.
extern const std::array<float_channel *, BROADCAST_DECODER_ENTRIES> broadcastdecoder;

// How many broadcast indices (from 0) the layout of a controller with
// firmware version word `version` places.
int broadcastIndexCount(uint32_t version);

// The entry for broadcast `index` of a controller with firmware version word
// `version`; pad for an index without a place.
float_channel *getDecodedFloatchPtr(uint32_t version, int index);

// Sets entries 1 to 514 to {0.0, 56}; returns 56.
int invalidate_all_zarn_channels();
// Resets the table and the clock for tests.
void monitor_reset();
