// A demonstration plug-in for the second bus: a wheel-speed device that
// sends the four wheel speeds (frame 0x3A0, big-endian 0.01 km/h each) and
// the brake pressure (frame 0x3A1, big-endian 0.1 bar) and answers a status
// request (frame 0x3A8) once a second.
#include "link/plugins.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The request id lies outside the pair that getcanfilters() lets through.
enum : uint32_t { SPEEDS_ID = 0x3A0, BRAKE_ID = 0x3A1, REQUEST_ID = 0x3A8 };
enum { CHANNELS = 5, BRAKE = 4, NO_DATA = 56 };

const char *const kNames[CHANNELS] = {"Wheel FL", "Wheel FR", "Wheel RL", "Wheel RR", "Brake Pres"};
// The host's array, kept by load(); null until then, which processFrame() checks.
plugin_channel_t *channels = nullptr;

// Reads a big-endian word at byte `at`: 0x27 0x10 gives 10000, which as a wheel speed becomes
// 100.00.
unsigned word(const can_frame *f, int at)
{
    return unsigned(f->data[at]) << 8 | f->data[at + 1];
}

// Clearing the status replaces the NO_DATA that load() set, so a channel counts as having data
// from its first frame on.
void store(int channel, float value)
{
    channels[channel].value = value;
    channels[channel].status = 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int load(plugin_channel_t *first, plugin_monitor_getter)
{
    channels = first;
    for (int i = 0; i < CHANNELS; ++i) {
        // Bounded by the field's size: a longer name is cut and still terminated.
        std::snprintf(first[i].name, sizeof(first[i].name), "%s", kNames[i]);
        first[i].value = 0.0f;
        first[i].status = NO_DATA;
        first[i].defined = 1;
    }
    return CHANNELS;
}

__attribute__((visibility("default"))) int getrequestrate(int)
{
    return 1000;
}

__attribute__((visibility("default"))) int getcanfilters(can2filter_t *free, int room)
{
    if (room < 1)
        return 0;
    free[0] = can2filter_t{SPEEDS_ID, 0x7FE}; // 0x3A0 and 0x3A1
    return 1;
}

__attribute__((visibility("default"))) int sendrequest(int can1Socket)
{
    can_frame f{};
    f.can_id = REQUEST_ID;
    f.can_dlc = 1;
    f.data[0] = 1;
    // A partly written frame counts as a failure too.
    return ::write(can1Socket, &f, sizeof(f)) == ssize_t(sizeof(f)) ? 0 : -1;
}

__attribute__((visibility("default"))) int processFrame(const can_frame *f, long, long)
{
    // The flags share can_id with the identifier, so only plain standard data frames go on to the
    // comparisons below.
    if (!channels || f->can_id & (CAN_EFF_FLAG | CAN_RTR_FLAG))
        return 0;
    // Four two-byte words need all eight bytes; a shorter frame is left unhandled and the old
    // values stay.
    if (f->can_id == SPEEDS_ID && f->can_dlc >= 8) {
        for (int i = 0; i < 4; ++i)
            store(i, float(word(f, 2 * i)) / 100.0f);
        return 1;
    }
    if (f->can_id == BRAKE_ID && f->can_dlc >= 2) {
        store(BRAKE, float(word(f, 0)) / 10.0f);
        return 1;
    }
    return 0;
}

__attribute__((visibility("default"))) const char *getdescription(char *buffer, int size)
{
    std::snprintf(buffer, size_t(size), "Wheel speeds and brake pressure (demonstration)");
    return buffer;
}
}
