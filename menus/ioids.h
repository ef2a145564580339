#pragma once
// The controller's I/O identifiers that the logging set-up offers as trigger
// channels and has names for: its sensors and computed values (214 to 311)
// and its I/O functions (26 to 71). User inputs (72 to 151) and outputs
// (152 and up) are named by the display configuration instead.
//
// The tuning editors' I/O catalogue numbers things its own way; the two
// tables are not interchangeable.
#include <cstdint>

struct ioid_entry {
    int32_t id;
    const char *name;
};

enum { IOIDS_COUNT = 143 };
extern const ioid_entry ioids[IOIDS_COUNT];
