#pragma once
// The display's backlight: the level the user set and how it is written to
// the backlight device. Start-up applies the stored level; the configuration
// menu's slider changes it.

// The level last set; 128 before start-up reads the settings.
extern int m_screenbrightness;
// The backlight device's folder (logical path).
extern const char backlightFolder[];

// The maximum the backlight takes: 255 when the file's number cannot be
// read, 15 when it holds no number; -1 when there is no such file.
int readBacklightMaximum();
// The level written to the backlight for a wanted level: 1 to the maximum.
int clampBacklightLevel(int level, int maximum);
// The backlight's maximum level, 10 when it cannot be read.
int getMaxBrightness();
int getBrightness();
// Stores the level and writes it, clamped to 1..maximum, to the backlight.
void changeBrightness(int level);
