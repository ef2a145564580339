#pragma once
// The CAN shift light's configuration record: the bar layout, its colours and
// brightness, and the four side-LED records. Stored as chunk 0x101 of
// "dashconfig.dat". Link-level data: the receive thread fills the record when
// it adopts a light and sends the light's two frames; the editors that change
// it and the side LEDs' colour rule live in menus/.
#include "link/monitor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum { SHIFTLIGHT_BAR_LEDS = 10, SHIFTLIGHT_SIDE_LEDS = 4 };

#pragma pack(push, 1)
// One side LED: the channel it follows and how its value picks a colour.
struct alignas(4) shiftlight_led_icf {
    int32_t channel;      // 0 or 1 = none
    int32_t normal_color; // colour code
    int32_t override_set; // 1 use the set points below, 0 follow the channel's status
    int32_t brightness;   // 0 to 15
    int32_t flash_mode;   // 0 to 3
    float low_alarm;
    float low_warning;
    float high_warning;
    float high_alarm;
    int32_t low_alarm_color;
    int32_t low_warning_color;
    int32_t high_warning_color;
    int32_t high_alarm_color;
};

struct alignas(4) shiftlight_icf_struct {
    int32_t revision;                       // 0
    int32_t serial;                         // 1: the light's CAN serial (11 bits)
    int32_t row;                            // 2: the light's own channel row (26 to 35), 0 none
    int32_t style;                          // 3: 0 normal, 1 inverted, 2 outside in
    int32_t n1;                             // 4: LEDs of the first group
    int32_t n2;                             // 5: LEDs of the second group
    int32_t bar_color[SHIFTLIGHT_BAR_LEDS]; // 6 to 15
    int32_t brightness;                     // 16: 0 automatic, else 1 to 15
    int32_t flash_mode;                     // 17: bar alarm flash mode 0 to 3
    shiftlight_led_icf led[SHIFTLIGHT_SIDE_LEDS]; // 18 to 69: A, B, C, D
};
#pragma pack(pop)
static_assert(sizeof(shiftlight_led_icf) == 52, "a side-LED record is 13 words");
static_assert(offsetof(shiftlight_icf_struct, led) == 72, "side LEDs start at byte 72");
static_assert(sizeof(shiftlight_icf_struct) == 280, "the shift-light record is 70 words");

enum : uint32_t {
    SHIFTLIGHT_CHUNK_TAG = 0x101,
    SHIFTLIGHT_CHUNK_VERSION = 1,
    SHIFTLIGHT_CHUNK_SIZE = 12 + sizeof(shiftlight_icf_struct),
};

// The receive thread resets it and sets the serial and row when it adopts an
// announced light, under monitoraccess_lock: copy it under that lock.
extern shiftlight_icf_struct shiftlight_icf;
// Nonzero while the display drives a CAN shift light.
extern unsigned char g_dash_drives_shiftlight;

// Writes the default settings, keeping the serial, the row and each side
// LED's flash mode.
void set_shiftlight_defaults();
// Appends the chunk {0x101, 1, 292} and the record to an open file; 1 on
// success, 0 on failure or without a file.
int write_shiftlight_icf(FILE *file);
// Stores the light's own channel row.
void update_shiftlight_icf_index(int row);

// The engine speed of the last bar frame; 0.01 until the first, so that the
// first push is sent even at 0 rpm.
extern float last_rpm;

// Byte 1 of the light's frames.
enum { SHIFTLIGHT_FRAME_BAR = 0, SHIFTLIGHT_FRAME_SIDE = 1 };
// The 29-bit identifier of both frames: from the display to the light with
// the given serial.
uint32_t shiftlight_frame_id(uint32_t lightSerial);

// Sends the bar frame for an engine speed through the light's own channel
// row (26 to 35, io type 21), which receives the speed. 0 when sent or when
// the speed equals last_rpm (nothing sent); 1 when the row is not a shift
// light or the transmission failed. Takes monitoraccess_lock.
int update_shiftlight(int row, float rpm);
// Sends the side-LED frame: the colour bytes of LEDs A to D (colour code +
// 16 x brightness) and the flash byte. 0 when sent, 1 when the row is not a
// shift light or the transmission failed. Takes monitoraccess_lock.
int update_shiftlight_side_leds(int row, int a, int b, int c, int d, int flashBits);
// Colour code of a controller status severity.
int shiftlight_map_status_color(int severity);

// What one side LED shows: its colour byte and its 2-bit flash mode (0 when
// steady).
struct ShiftlightSideLed {
    int code;
    int flash;
};
// The value and status a side LED follows: channel 0 or 1 none ({0, 0}),
// 2 to 515 Monitor entry channel - 1, 2000 to 2036 own row channel - 2000
// ({0, 12} when no input is configured there); any other number has no
// source ({0, 56}). Takes monitoraccess_lock.
float_channel shiftlight_led_reading(int channel);
// The flash byte of four LEDs: A in bits 7-6 down to D in bits 1-0, each LED
// in its own slot whether the others flash or not.
int shiftlight_flash_byte(const ShiftlightSideLed leds[SHIFTLIGHT_SIDE_LEDS]);

// Zeroes the record and the flag and restores last_rpm for tests.
void shiftlight_reset();
