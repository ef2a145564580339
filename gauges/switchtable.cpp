/*
 * Holds the rows that SwitchedOutput::setSwitchStyle searches by style number; row 0 is its
 * fallback.
 */
#include "gauges/switchtable.h"

const switchtable_st switchtable[SWITCH_SKINS] = {
    {0, QStringLiteral("Rocker"), QStringLiteral("/opt/veltrand/content/switches.png")},
    {2, QStringLiteral("Rocker 2"), QStringLiteral("/opt/veltrand/content/switch-3.png")},
    {1, QStringLiteral("Slider"), QStringLiteral("/opt/veltrand/content/switches-slider.png")},
};
