#pragma once
// The display's own channel table: 37 channel records for the values the
// display measures or computes itself, a short header and a tail of vehicle
// settings. Gauges address record n as channel 2000 + n. The table is written
// to "dashconfig.dat" byte for byte, so its layout is also a file format:
// little-endian, no padding, every offset fixed.
//
// Configuration fields are written only from the main thread; value and
// status (`data`) are shared with the receive thread under monitoraccess_lock.
#include "link/monitor.h"

#include <QString>
#include <cstddef>
#include <cstdint>

enum {
    LOCAL_CHANNEL_COUNT = 37,
    LOCAL_NAME_SIZE = 18,
    LOCAL_UNITS_SIZE = 6,
    LOCAL_FORMAT_SIZE = 10,
    LOCAL_CURVE_POINTS = 16,
    LOCAL_ROW_ACC_LON = 0,
    LOCAL_ROW_GPS_STATUS = 10,
    LOCAL_ROW_GPS_SPEED = 11,
    LOCAL_ROW_FIRST_PIN = 16,
    LOCAL_ROW_FIRST_CAN = 26,
    LOCAL_ROW_LAST_CAN = 35,
    LOCAL_ROW_ODOMETER = 36,
};

// Whether a pin row of this io type drives an output: the two solid-state
// outputs (7) and the register's switched outputs (11, 12). Such a row holds
// the state the driver asked for; nothing but the driver or the
// configuration may change it.
inline bool local_is_output_type(int ioType)
{
    return ioType == 7 || ioType == 11 || ioType == 12;
}

// Status words of the own channels.
enum {
    LOCAL_STATUS_VALID = 0,
    LOCAL_STATUS_NOSOURCE = 12,
    LOCAL_STATUS_NOCONVERSION = 17,
    LOCAL_STATUS_UNREADABLE = 18,
    LOCAL_STATUS_BELOW = 19,
    LOCAL_STATUS_ABOVE = 20,
};

#pragma pack(push, 1)
// One channel record, 304 bytes. The reserved areas have no meaning here and
// are kept byte for byte.
struct alignas(4) local_channel_record {
    char name[LOCAL_NAME_SIZE];             // 0: zero-terminated label
    char notes[LOCAL_NAME_SIZE];            // 18: second text; CAN rows: device serial
    int32_t log_input;                      // 36: 0 not logged, else the log input slot
    float_channel data;                     // 40: value, 44: status
    int32_t io_type;                        // 48: how the channel gets its value
    uint32_t reserved_word;                 // 52
    float range_low;                        // 56
    float range_high;                       // 60
    float gauge_min;                        // 64 (shift light: T0)
    float gauge_max;                        // 68 (shift light: T3)
    float normal_low;                       // 72
    float normal_high;                      // 76 (shift light: T1)
    float caution_low;                      // 80
    float caution_high;                     // 84 (shift light: T2)
    char units[LOCAL_UNITS_SIZE];           // 88: zero-terminated
    char format[LOCAL_FORMAT_SIZE];         // 94: printf format for one float
    uint8_t reserved1[28];                  // 104
    float curve_axis[LOCAL_CURVE_POINTS];   // 132: volts or ohms
    float curve_values[LOCAL_CURVE_POINTS]; // 196: in the channel's units
    uint8_t reserved2[36];                  // 260
    uint32_t word_a; // 296: row 0 accelerometer broadcast; CAN rows the device's identifier
    uint32_t word_b; // 300: row 0 sampling period (10 ms ticks); CAN rows channel index
};

// The whole table, 11,288 bytes.
struct alignas(4) local_to_zarn_struct {
    uint32_t header_word;                              // 0: kept unchanged
    int32_t cylinders;                                 // 4: divides the engine-speed input
    local_channel_record records[LOCAL_CHANNEL_COUNT]; // 8
    int32_t accel_cal_x;                               // 11256: raw counts
    int32_t accel_cal_y;                               // 11260
    int32_t accel_cal_z;                               // 11264
    int32_t odo_speed_source; // 11268: 0 GPS, 1 controller, 2 own input, 3 controller input
    float tire_diameter;      // 11272: inches
    float axle_ratio;         // 11276
    float pulses_per_rev;     // 11280: speed-sensor pulses per driveshaft revolution
    int32_t can2_mode;        // 11284: second CAN bus mode, 0 off
};
#pragma pack(pop)

static_assert(sizeof(local_channel_record) == 304, "channel record is 304 bytes");
static_assert(offsetof(local_channel_record, log_input) == 36, "record layout");
static_assert(offsetof(local_channel_record, data) == 40, "record layout");
static_assert(offsetof(local_channel_record, io_type) == 48, "record layout");
static_assert(offsetof(local_channel_record, range_low) == 56, "record layout");
static_assert(offsetof(local_channel_record, units) == 88, "record layout");
static_assert(offsetof(local_channel_record, format) == 94, "record layout");
static_assert(offsetof(local_channel_record, curve_axis) == 132, "record layout");
static_assert(offsetof(local_channel_record, curve_values) == 196, "record layout");
static_assert(offsetof(local_channel_record, word_a) == 296, "record layout");
static_assert(offsetof(local_to_zarn_struct, records) == 8, "table layout");
static_assert(offsetof(local_to_zarn_struct, accel_cal_x) == 11256, "table layout");
static_assert(offsetof(local_to_zarn_struct, odo_speed_source) == 11268, "table layout");
static_assert(offsetof(local_to_zarn_struct, can2_mode) == 11284, "table layout");
static_assert(sizeof(local_to_zarn_struct) == 11288, "the table is 11,288 bytes");

extern local_to_zarn_struct local_to_zarn;

// "dashconfig.dat": a 12-byte header {magic, version, header size}, the table,
// then tagged chunks {tag, chunk version, size including the chunk header}.
enum : uint32_t {
    DASHCONFIG_MAGIC = 0x000DDA54,
    DASHCONFIG_VERSION = 7,
    DASHCONFIG_OLD_BODY_SIZE = 10964, // versions 4 and 5
};
#define DASHCONFIG_PATH "/home/root/.config/Talvor/dashconfig.dat"

// Writes the header, the table and the shift-light chunk; 1 on success, 0 on
// failure (the old file is then left as it was).
int save_local_settings();
// Loads the file into the table and the shift-light record, upgrading older
// versions; 1 when the table was loaded, 0 otherwise. Loads the odometer and
// the plug-ins on every path.
int restore_local_settings();
// In-memory upgrades of the table, used by the restore.
void local_setting_update_v4_to_v5();
void local_setting_update_v5_to_v6();
void local_setting_update_v6_to_v7();
// Fills the table with the generated default configuration.
void local_settings_defaults();

// A text field of a record as Latin-1, never reading past the field.
QString local_text(const char *field, int size);
// True when `format` ends within `size` bytes and holds exactly one float
// conversion (flags, a width and a precision of at most two digits each) and
// otherwise only text and "%%".
bool is_float_format(const char *format, size_t size);
// The record's display format when it is a safe float format, else "%.2f".
const char *local_display_format(const local_channel_record &record);

// Hook run at the end of every restore to load the plug-in libraries; empty
// until the plug-in loader installs itself.
extern void (*local_settings_plugins_init)();

// The odometer's speed source, which the receive thread reads for every
// speed broadcast: read and set under the lock that the loaders here hold
// while they replace the table.
int odometerSpeedSource();
void setOdometerSpeedSource(int source);

// Zeroes the table and the shift-light record for tests.
void local_to_zarn_reset();
