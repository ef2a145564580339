#pragma once
// Plug-in libraries for devices on the second bus ("can1"). Each library in
// "/opt/veltrand/plugins/" decodes that bus's frames into a share of the
// common plug-in channel table (gauges address plug-in channel m as channel
// 4000 + m), may ask for data periodically and adds receive filters for the
// bus. The loader runs once at start-up; the receive thread then drives the
// libraries.
//
// This header is also what a plug-in library builds against: the channel
// record, the filter record and the entry-point types.
#include <cstdint>
#include <linux/can.h>

enum {
    PLUGIN_SLOTS = 8,
    PLUGIN_CHANNELS = 200,
    CAN2_FILTERS = 4,
    PLUGIN_NAME_SIZE = 260,
    PLUGIN_DESCRIPTION_SIZE = 2048,
};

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

struct can2filter_t {
    uint32_t id;
    uint32_t mask;
};

struct pluginfunctions_t;

// The live-value reader a library receives in `load`.
typedef int (*plugin_monitor_getter)(int channel, float *value, unsigned *status);

// Entry points, resolved by these exact names.
typedef int (*plugin_load_fn)(plugin_channel_t *firstFreeChannel, plugin_monitor_getter getter);
typedef int (*plugin_unload_fn)();
typedef int (*plugin_getcanfilters_fn)(can2filter_t *free, int room);
typedef int (*plugin_initialize_fn)(int can1Socket);
typedef int (*plugin_getrequestrate_fn)(int channelTotal);
typedef int (*plugin_sendrequest_fn)(int can1Socket);
typedef int (*plugin_processframe_fn)(const can_frame *frame, long seconds, long microseconds);
typedef const char *(*plugin_getdescription_fn)(char *buffer, int size);
typedef int (*plugin_configure_fn)(int mode, pluginfunctions_t *record, int size);
typedef int (*plugin_numdisplaywidgets_fn)();
typedef void *(*plugin_displaywidget_fn)(int index, void *parent);
typedef float (*plugin_getchannelvalue_fn)(int index);

// One loaded library. An entry the library does not export is null and is
// never called.
struct pluginfunctions_t {
    plugin_load_fn load;
    plugin_unload_fn unload;
    plugin_getcanfilters_fn getcanfilters;
    plugin_initialize_fn initialize;
    plugin_getrequestrate_fn getrequestrate;
    plugin_sendrequest_fn sendrequest;
    plugin_processframe_fn processFrame;
    plugin_getdescription_fn getdescription;
    plugin_configure_fn configure;
    plugin_numdisplaywidgets_fn numdisplaywidgets;
    plugin_displaywidget_fn displayWidget;
    plugin_getchannelvalue_fn getchannelvalue;
    char name[PLUGIN_NAME_SIZE]; // file name, "%20s"
    int32_t firstchannel;        // index in plugin_channels
    int32_t numchannels;
    uint32_t requestinterval; // ms; 0 = no periodic requests
    uint32_t lastrequest_sec; // time of day of the last request
    uint32_t lastrequest_usec;
    int32_t loaded; // 1 once loaded
};

extern pluginfunctions_t pluginfunctions[PLUGIN_SLOTS];
extern int num_plugins_loaded;
// Plug-in channels the libraries filled, all together.
extern int num_plugin_channels;

extern can2filter_t can2filters[CAN2_FILTERS];
extern int numcan2filters;

extern plugin_channel_t plugin_channels[PLUGIN_CHANNELS];

// Loads every library of the plug-in folder (by name order, at most 8), lets
// each fill its channels and add its filters. Returns the number loaded. The
// restore of the own channel table runs it.
int PluginsInit();
// Forgets the libraries (they stay mapped). Returns 0.
int PluginsDeInit();
// A live value for the libraries: channels 1 to 513 (controller), 2001 to
// 2036 (own rows). 1 when the channel exists, else 0.
int get_monitor_data(int channel, float *value, unsigned *status);
// Stores a plug-in channel's value and status; 1 when `index` is a filled
// channel, else 0. A negative, NaN or out-of-range status is stored as 56.
int store_plugin_channel_data(unsigned index, float value, float status);
// Opens the configuration of the library in `slot`; its result, or 0 when
// the library has none.
int plugin_configure(int slot);

// Sets the status of every plug-in channel to 56; returns 56.
int invalidate_all_can2_channels();
// Forgets every library, filter and channel (tests).
void plugins_reset();
