#include "configblocks.h"

#include "support/fakeblocks.h"
#include "tuning/icf.h"

#include <cstring>

namespace {

void putWord(QByteArray &block, uint32_t offset, uint32_t value)
{
    std::memcpy(block.data() + offset, &value, 4);
}

void putFloat(QByteArray &block, uint32_t offset, float value)
{
    std::memcpy(block.data() + offset, &value, 4);
}

void putText(QByteArray &block, uint32_t offset, const char *text)
{
    std::memcpy(block.data() + offset, text, std::strlen(text) + 1);
}

// A zeroed block behind its header {id, version, length}.
QByteArray emptyBlock(uint32_t id)
{
    QByteArray block(int(icf_mirror_size(id)), '\0');
    putWord(block, 0, id);
    putWord(block, 4, 1);
    putWord(block, 8, uint32_t(block.size()));
    return block;
}

QByteArray globalBlock()
{
    QByteArray block = emptyBlock(ICF_GLOBAL);
    putText(block, GCONFIG_NAME_OFFSET, "Street 6.0L");
    putText(block, GCONFIG_COMMENT_OFFSET, "Simulated controller, base map");
    for (uint32_t k = 0; k < 13; ++k)
        putWord(block, GCONFIG_DESCRIPTORS + GCONFIG_DESCRIPTOR_SIZE * k, 1);
    return block;
}

QByteArray handHeldRecord()
{
    QByteArray block(int(HH_CONFIG_SIZE), '\0');
    putFloat(block, 272, 14.2f); // target air-fuel ratio at idle
    putFloat(block, 276, 14.7f); // at cruise
    putFloat(block, 280, 12.6f); // at wide-open throttle
    putFloat(block, 308, 750);   // hot engine idle speed
    putFloat(block, 316, 16);    // ignition timing at idle
    putFloat(block, 320, 34);    // at cruise
    putFloat(block, 324, 28);    // at wide-open throttle
    return block;
}

QByteArray systemBlock()
{
    QByteArray block = emptyBlock(ICF_SYSTEM);
    putFloat(block, 4360, 12);   // cranking ignition timing
    putWord(block, 4380, 1);     // rev limit 1 enabled
    putFloat(block, 4388, 6500); // on
    putFloat(block, 4392, 6400); // off
    // The engine the Tuning pages describe.
    putWord(block, 16, 8);       // cylinders
    putFloat(block, 20, 364);    // displacement, cubic inches
    putFloat(block, 24, 80);     // clear-flood throttle
    putWord(block, 36, 2);       // two wide-band sensors
    putWord(block, 44, 1);       // multiport injection
    putFloat(block, 52, 43.5f);  // fuel system pressure
    putWord(block, 256, 2);      // two injector sets
    putFloat(block, 280, 36);    // set 1 rated flow, lb/hr
    putFloat(block, 284, 24);    // set 2
    putFloat(block, 292, 43.5f); // set 1 rated pressure, psi
    putFloat(block, 296, 43.5f); // set 2
    putWord(block, 1920, 1);     // fuel prime
    putFloat(block, 1924, 100);  // prime percent
    putFloat(block, 3128, 3.5f); // dwell time
    putWord(block, 4368, 2);     // main rev limiter: fuel and spark
    putFloat(block, 4372, 6800); // on
    putFloat(block, 4376, 6700); // off
    putFloat(block, 4364, 400);  // crank to run
    putWord(block, 4412, 0);     // resonant knock sensors
    putWord(block, 4416, 2);     // two of them
    putWord(block, 4420, 50);    // sensitivity
    putFloat(block, 4424, 6.5f); // frequency, kHz
    putWord(block, 4448, 1);     // fan 1
    putFloat(block, 4452, 195);  // on, degrees F
    putFloat(block, 4456, 185);  // off
    putWord(block, 4460, 1);     // fan 2
    putFloat(block, 4464, 205);  // on
    putFloat(block, 4468, 195);  // off
    putWord(block, 6120, 1);     // closed loop
    putWord(block, 6156, 2);     // closed-loop speed
    putWord(block, 7216, 1);     // base fuel learn
    // Its own data logs: triggered when RPM (218) rises above 3000, 50 frames
    // a second for 60 seconds, a normal log.
    putWord(block, 4988, 1);
    putWord(block, 4992, 50);
    putWord(block, 4996, 60);
    putWord(block, 5000, 218);
    putWord(block, 5004, 1);
    putFloat(block, 5008, 3000);
    putWord(block, 5012, 0);
    return block;
}

QByteArray transmissionBlock()
{
    QByteArray block = emptyBlock(ICF_TRANS);
    putWord(block, 12, 4); // a five-speed automatic

    putWord(block, 56, 7000);   // maximum engine speed
    putFloat(block, 60, 28);    // tire diameter, inches
    putFloat(block, 64, 3.73f); // rear gear ratio
    putFloat(block, 72, 4000);  // pulses per mile
    putWord(block, 92, 160);    // maximum speed
    putWord(block, 2112, 3);    // converter clutch from third gear
    putWord(block, 2116, 1200); // above this speed
    putWord(block, 2136, 1100); // released below this one
    return block;
}

QByteArray sensorBlock()
{
    QByteArray block = emptyBlock(ICF_SENSOR);
    putFloat(block, 80, 10);   // MAP sensor minimum, kPa
    putFloat(block, 140, 250); // maximum
    return block;
}

QByteArray boostBlock()
{
    QByteArray block = emptyBlock(ICF_BOOST);
    putWord(block, 16, 1);    // boost by gear
    putWord(block, 24, 0);    // target: boost pressure
    putFloat(block, 148, 22); // instantaneous limit, psig
    putFloat(block, 156, 18); // sustained limit
    putFloat(block, 160, 1.5f);
    putWord(block, 2832, 4); // gears of the boost-by-gear table
    for (uint32_t g = 0; g < 4; ++g)
        for (uint32_t i = 0; i < 16; ++i)
            putFloat(block, 2868 + 64 * g + 4 * i, 6.0f + g * 2 + i * 0.25f);
    return block;
}

QByteArray nitrousBlock()
{
    QByteArray block = emptyBlock(ICF_NITROUS);
    putWord(block, 44, 90); // throttle trigger, percent
    const uint32_t types[8] = {0, 1, 2, 3,
                               0, 0, 0, 0}; // wet, wet progressive, dry, dry progressive
    for (uint32_t s = 0; s < 8; ++s) {
        putWord(block, 748 + 480 * s, types[s]);
        putFloat(block, 756 + 480 * s, 3000); // minimum engine speed
        putFloat(block, 760 + 480 * s, 7000); // maximum
    }
    return block;
}

QByteArray advancedBlock()
{
    QByteArray block = emptyBlock(ICF_ADVANCED);
    putWord(block, 16, 1); // shift recognition by engine-speed drop
    putFloat(block, 28, 400);
    static const char *const names[4][8] = {
        {"Launch Fuel", "Launch Timing", "IAT Timing", "Boost Trim", "Idle Air", "Cyl 1 Timing",
         "Shift Timing", "Spare 1D"},
        {"Fuel vs Boost", "Timing vs Boost", "AFR Trim", "Idle Spark", "Nitrous Trim", "DBW Trim",
         "Spare 2D A", "Spare 2D B"},
        {"Gear Fuel", "Gear Timing", "Gear Boost", "Gear Nitrous", "Gear Rev", "Gear Idle",
         "Spare Gear 1D A", "Spare Gear 1D B"},
        {"Gear Fuel Map", "Gear Timing Map", "Gear Boost Map", "Gear DBW Map", "Gear AFR Map",
         "Gear Dump Map", "Spare Gear 2D A", "Spare Gear 2D B"}};
    const uint32_t nameAt[4] = {48, 1808, 11792, 20720};
    const uint32_t stride[4] = {220, 1248, 1116, 9312};
    const uint32_t types[4] = {3, 4, 0, 11}; // fuel multiplier, timing, fuel flow, boost
    for (uint32_t group = 0; group < 4; ++group)
        for (uint32_t k = 0; k < 8; ++k) {
            putText(block, nameAt[group] + stride[group] * k, names[group][k]);
            putWord(block, nameAt[group] + 20 + stride[group] * k, types[group]);
        }
    return block;
}

} // namespace

void installConfigurationBlocks(FakeBlocks &blocks)
{
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        blocks.setImage(row->id, emptyBlock(row->id));
    blocks.setImage(ICF_GLOBAL, globalBlock());
    blocks.setImage(ICF_SYSTEM, systemBlock());
    blocks.setImage(ICF_TRANS, transmissionBlock());
    blocks.setImage(ICF_HANDHELD, handHeldRecord());
    blocks.setImage(ICF_SENSOR, sensorBlock());
    blocks.setImage(ICF_BOOST, boostBlock());
    blocks.setImage(ICF_NITROUS, nitrousBlock());
    blocks.setImage(ICF_ADVANCED, advancedBlock());
}
