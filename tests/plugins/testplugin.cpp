// A plug-in library for the tests. Its behaviour is chosen at build time:
//   PLUG_CHANNELS  channel records it fills      PLUG_REPORT  count it reports
//   PLUG_FILTERS   filters it writes (at most the room it is given)
//   PLUG_FILTER_REPORT count of filters it reports
//   PLUG_TAG       processFrame answers frames whose first byte is this tag
//   PLUG_RATE      request interval in ms
//   PLUG_LONG_DESCRIPTION  fills the whole description buffer, unterminated
//   PLUG_MINIMAL   exports only load
#include "testplugin.h"
#include "link/plugins.h"

#include <cstdio>
#include <cstring>

#ifndef PLUG_CHANNELS
#define PLUG_CHANNELS 1
#endif
#ifndef PLUG_REPORT
#define PLUG_REPORT PLUG_CHANNELS
#endif
#ifndef PLUG_FILTERS
#define PLUG_FILTERS 0
#endif
#ifndef PLUG_FILTER_REPORT
#define PLUG_FILTER_REPORT PLUG_FILTERS
#endif
#ifndef PLUG_TAG
#define PLUG_TAG 0
#endif
#ifndef PLUG_RATE
#define PLUG_RATE 0
#endif

namespace {
plugin_channel_t *channels = nullptr;

// A library that was given no channel (the table was full) notes nothing.
[[maybe_unused]] TestPluginNotes notes()
{
    TestPluginNotes n{0, -1, -1, -1, 0};
    if (channels)
        std::memcpy(&n, channels->rest, sizeof(n));
    return n;
}

void keep(const TestPluginNotes &n)
{
    if (channels)
        std::memcpy(channels->rest, &n, sizeof(n));
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) int load(plugin_channel_t *first, plugin_monitor_getter)
{
    channels = first;
    for (int i = 0; i < PLUG_CHANNELS; ++i) {
        std::snprintf(first[i].name, sizeof(first[i].name), "Tag%d ch%d", PLUG_TAG, i);
        first[i].defined = 1;
    }
    keep(TestPluginNotes{0, -1, -1, -1, 0});
    return PLUG_REPORT;
}

#ifndef PLUG_MINIMAL
__attribute__((visibility("default"))) int getrequestrate(int total)
{
    TestPluginNotes n = notes();
    n.requestTotal = total;
    keep(n);
    return PLUG_RATE;
}

__attribute__((visibility("default"))) int getcanfilters(can2filter_t *free, int room)
{
    TestPluginNotes n = notes();
    n.filterRoom = room;
    keep(n);
    for (int i = 0; i < PLUG_FILTERS && i < room; ++i)
        free[i] = can2filter_t{uint32_t(0x100 * PLUG_TAG + i), 0x7FFu};
    return PLUG_FILTER_REPORT;
}

__attribute__((visibility("default"))) int processFrame(const can_frame *frame, long, long)
{
    TestPluginNotes n = notes();
    ++n.frames;
    keep(n);
    return frame->can_dlc > 0 && frame->data[0] == PLUG_TAG ? PLUG_TAG : 0;
}

__attribute__((visibility("default"))) const char *getdescription(char *buffer, int size)
{
#ifdef PLUG_LONG_DESCRIPTION
    std::memset(buffer, 'x', size_t(size));
#else
    std::snprintf(buffer, size_t(size), "test plug-in %d", PLUG_TAG);
#endif
    return buffer;
}

__attribute__((visibility("default"))) int configure(int mode, pluginfunctions_t *, int size)
{
    TestPluginNotes n = notes();
    n.configureMode = mode;
    n.configureSize = size;
    keep(n);
    return 1;
}
#endif
}
