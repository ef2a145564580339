/*
 * Keeps the shift light settings in one global struct, which is filled with defaults, cleared, or
 * written to an open stream as a three-word header followed by the raw struct.
 */
#include "menus/shiftlight.h"

#include <cstring>

shiftlight_icf_struct shiftlight_icf;
unsigned char g_dash_drives_shiftlight = 0;

namespace {

// Both arrays run in the order low alarm, low warning, high warning, high alarm. The second row
// below thus gives led[1] a low alarm at 1 with color 1 and a low warning at 8 with color 4.
struct LedDefaults {
    int32_t channel;
    float setPoint[4];
    int32_t color[4];
};

const LedDefaults ledDefaults[SHIFTLIGHT_SIDE_LEDS] = {
    {2020, {0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 1, 1}},
    {38, {1.0f, 8.0f, 250.0f, 250.0f}, {1, 4, 0, 0}},
    {35, {50.0f, 50.0f, 220.0f, 240.0f}, {3, 3, 4, 1}},
    {2021, {0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 1, 1}},
};

const int32_t barDefaults[SHIFTLIGHT_BAR_LEDS] = {2, 2, 2, 4, 4, 4, 4, 1, 1, 1};

} // namespace

// Leaves row and g_dash_drives_shiftlight untouched; only shiftlight_reset clears those.
void set_shiftlight_defaults()
{
    shiftlight_icf_struct &s = shiftlight_icf;
    s.revision = 2;
    s.style = 0;
    s.n1 = 3;
    s.n2 = 4;
    std::memcpy(s.bar_color, barDefaults, sizeof(barDefaults));
    s.brightness = 0;
    s.flash_mode = 0;
    for (int i = 0; i < SHIFTLIGHT_SIDE_LEDS; ++i) {
        shiftlight_led_icf &led = s.led[i];
        const LedDefaults &d = ledDefaults[i];
        led.channel = d.channel;
        led.normal_color = 0;
        led.override_set = 1;
        led.brightness = 0;
        led.low_alarm = d.setPoint[0];
        led.low_warning = d.setPoint[1];
        led.high_warning = d.setPoint[2];
        led.high_alarm = d.setPoint[3];
        led.low_alarm_color = d.color[0];
        led.low_warning_color = d.color[1];
        led.high_warning_color = d.color[2];
        led.high_alarm_color = d.color[3];
    }
}

// Returns 1 when everything was written, 0 for a null file or a short write. The caller keeps
// ownership of the stream, which is neither flushed nor closed here.
int write_shiftlight_icf(FILE *file)
{
    if (!file)
        return 0;
    const uint32_t header[3] = {SHIFTLIGHT_CHUNK_TAG, SHIFTLIGHT_CHUNK_VERSION,
                                SHIFTLIGHT_CHUNK_SIZE};
    if (std::fwrite(header, sizeof(header), 1, file) != 1) {
        std::perror("cannot write shiftlight icf header");
        return 0;
    }
    // An element size of 1 makes the result a byte count, so the error message can show how far
    // the write got.
    const size_t n = std::fwrite(&shiftlight_icf, 1, sizeof(shiftlight_icf), file);
    if (n != sizeof(shiftlight_icf)) {
        std::fprintf(stderr, "fwrite returned %d\n", int(n));
        std::perror("cannot write shiftlight icf");
        return 0;
    }
    return 1;
}

void update_shiftlight_icf_index(int row)
{
    shiftlight_icf.row = row;
}

void shiftlight_reset()
{
    // All zeros is not the default state: revision becomes 0 instead of 2, and each override_set 0
    // instead of 1.
    std::memset(&shiftlight_icf, 0, sizeof(shiftlight_icf));
    g_dash_drives_shiftlight = 0;
}
