#pragma once
// Plug-in libraries on the second bus. Only what the link calls so far: the
// table of loaded libraries with the entry points the receive thread drives,
// the second bus's receive filters, and the plug-in channel records.
#include <cstdint>
#include <linux/can.h>

enum { PLUGIN_SLOTS = 8, PLUGIN_CHANNELS = 200, CAN2_FILTERS = 4 };

struct pluginfunctions_t {
    // Entry points; null when the library does not export them.
    int (*initialize)(int can1Socket);
    int (*sendrequest)(int can1Socket);
    int (*processFrame)(const can_frame *frame, long seconds, long microseconds);
    uint32_t requestinterval; // ms; 0 = no periodic requests
    uint32_t lastrequest_sec; // monotonic time of the last request
    uint32_t lastrequest_usec;
};

extern pluginfunctions_t pluginfunctions[PLUGIN_SLOTS];
extern int num_plugins_loaded;

struct can2filter_t {
    uint32_t id;
    uint32_t mask;
};
extern can2filter_t can2filters[CAN2_FILTERS];
extern int numcan2filters;

#pragma pack(push, 1)
struct plugin_channel_t {
    uint8_t head[28];
    char name[36];
    float value;
    uint32_t status;  // 56 = no data
    uint32_t defined; // nonzero for a channel the library defined
    uint8_t rest[328 - 76];
};
#pragma pack(pop)
static_assert(sizeof(plugin_channel_t) == 328, "plug-in channel record is 328 bytes");

extern plugin_channel_t plugin_channels[PLUGIN_CHANNELS];

// Sets the status of every plug-in channel to 56; returns 56.
int invalidate_all_can2_channels();
// Forgets every library, filter and channel (tests).
void plugins_reset();
