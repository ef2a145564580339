#pragma once
// What a gauge's numbers may be: the gauge editors offer no more, and a
// layout read from a file is held to it, so that a damaged or hostile file
// cannot ask for millions of scale divisions (each costs time at every
// paint) and an editor cannot set what a layout would not read back.
enum {
    // Nothing larger fits the 800 x 480 screen; a gauge sized by its text (a
    // read-out's width follows its font and largest number) stays within it
    // too, so that no layout can ask for pictures of gigabytes.
    GAUGE_LARGEST_SIDE = 1000,
    GAUGE_LARGEST_STEPS = 100,
    GAUGE_LARGEST_PRECISION = 3,
    GAUGE_LARGEST_SWEEP = 360,
};
// Ranges, set points and channel-math terms: far beyond any channel's value,
// yet small enough that the gauges' pixel and text arithmetic stays sound.
constexpr double GAUGE_LARGEST_VALUE = 1e9;
// The decimals a typed range, set point or channel-math term may have.
constexpr int GAUGE_VALUE_DECIMALS = 6;
