#pragma once
// What the test plug-in libraries note about how they were called, kept in
// the library area of their first channel record.
#include <cstdint>

struct TestPluginNotes {
    int32_t requestTotal;  // channel total given to getrequestrate
    int32_t filterRoom;    // room given to getcanfilters; -1 when not asked
    int32_t configureMode; // arguments of configure; -1 when not called
    int32_t configureSize;
    int32_t frames; // frames offered to processFrame
};
