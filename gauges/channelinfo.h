#pragma once
// The controller's broadcast channels: name, display formats, units and
// range of each. Row n describes the channel that the channel picker numbers
// n and that reads entry n - 1 of Monitor. Texts are Latin-1 (the degree sign
// is byte 0xB0).
#include <cstdint>

struct ChannelInfoStruct {
    int32_t id;              // equal to the row index
    const char *name;        // display name
    const char *format;      // printf format of the number with its units
    const char *units;       // the units alone; empty for unit-less channels
    const char *valueformat; // printf format of the number alone
    float min;
    float max;
    int32_t kind; // CHANNEL_KIND_*
};

enum {
    CHANNEL_INFO_ROWS = 374,
    // The clock, pads, status words, per-driver values, diagnostics and the
    // transmission table values.
    CHANNEL_KIND_OTHER = 0,
    CHANNEL_KIND_VALUE = 2, // an ordinary measured or computed value
    CHANNEL_KIND_ONOFF = 3, // an on/off state, range 0 to 1
};

extern const ChannelInfoStruct ChannelInfo[CHANNEL_INFO_ROWS];
