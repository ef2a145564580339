#include "configblocks.h"

#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakecontroller.h"
#include "tuning/mirror/icf.h"

#include <algorithm>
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

// ---- the tables of the grid editors

// I/O identifiers the axes name: engine values with built-in names and the
// user inputs named by the I/O block.
enum : uint32_t {
    ID_MAP = 215,
    ID_RPM = 218,
    ID_BATTERY = 223,
    ID_FUEL_PRESS = 72, // user input 1
    ID_BOOST_REF = 74,  // user input 3
};

float loadAxis(int i, int step)
{
    return 15.0f + 8.0f * float(i * step); // kPa, 31 points to 255
}

float speedAxis(int i, int step)
{
    return 500.0f + 250.0f * float(i * step); // rpm, 31 points to 8000
}

void putAxis(QByteArray &block, uint32_t offset, int points, float first, float step)
{
    for (int i = 0; i < points; ++i)
        putFloat(block, offset + 4 * uint32_t(i), first + step * float(i));
}

// Fuel block: 31-point base table rising with load and speed, its axes, a
// learn table with a few corrections, target air-fuel ratio, alpha-N idle
// flow, coolant enrichment and air-fuel offset over coolant and MAP.
void addFuelTables(QByteArray &block)
{
    putWord(block, 12, 1);
    for (int i = 0; i < 31; ++i) {
        putFloat(block, 3860 + 4 * uint32_t(i), loadAxis(i, 1));
        putFloat(block, 3984 + 4 * uint32_t(i), speedAxis(i, 1));
    }
    for (int r = 0; r < 31; ++r)
        for (int c = 0; c < 31; ++c)
            putFloat(block, 16 + uint32_t(r * 31 + c) * 4,
                     5.0f + loadAxis(r, 1) * speedAxis(c, 1) / 4000.0f);
    const struct {
        int r, c;
        float learn;
    } corrections[] = {{10, 8, 4.5f}, {11, 8, 3.0f}, {12, 9, -2.5f}, {20, 15, -6.0f}};
    for (const auto &k : corrections)
        putFloat(block, 11796 + uint32_t(k.r * 31 + k.c) * 4, k.learn);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            const float load = loadAxis(r, 2);
            putFloat(block, 17420 + 64 * uint32_t(r) + 4 * uint32_t(c),
                     load <= 100 ? 14.7f : std::max(11.5f, 14.7f - (load - 100) * 0.025f));
        }
    const uint32_t idle = 18444;
    putAxis(block, idle + 152, 6, 600, 200); // rpm
    putAxis(block, idle + 176, 6, 0, 2);     // throttle, %
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            putFloat(block, idle + 8 + 24 * uint32_t(r) + 4 * uint32_t(c),
                     2.0f + 0.8f * float(r) + 0.5f * float(c));
    putAxis(block, 16024, 8, 20, 20); // MAP, kPa
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c) {
            const float cts = -40.0f + 20.0f * float(c);
            const float enrich = std::min(200.0f, 100.0f + std::max(0.0f, 160.0f - cts) * 0.5f);
            putFloat(block, 16056 + 64 * uint32_t(r) + 4 * uint32_t(c), enrich);
            putFloat(block, 16568 + 64 * uint32_t(r) + 4 * uint32_t(c), cts < 60 ? -0.5f : 0.0f);
        }
}

// Spark block: the 31-point base timing table and the knock retard limits.
void addSparkTables(QByteArray &block)
{
    putWord(block, 12, 1);
    for (int i = 0; i < 31; ++i) {
        putFloat(block, 3860 + 4 * uint32_t(i), loadAxis(i, 1));
        putFloat(block, 3984 + 4 * uint32_t(i), speedAxis(i, 1));
    }
    for (int r = 0; r < 31; ++r)
        for (int c = 0; c < 31; ++c) {
            const float t = 10.0f + speedAxis(c, 1) / 300.0f - loadAxis(r, 1) / 20.0f;
            putFloat(block, 16 + uint32_t(r * 31 + c) * 4, std::clamp(t, 5.0f, 45.0f));
        }
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            putFloat(block, 4116 + 32 * uint32_t(r) + 4 * uint32_t(c), float(5 + r + c / 2));
}

// System block: end angle, dwell, the per-cylinder corrections and the
// axes of the knock and enrichment tables.
void addSystemTables(QByteArray &block)
{
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            putFloat(block, 892 + 64 * uint32_t(r) + 4 * uint32_t(c), 360.0f + 10.0f * float(c));
    const uint32_t dwell = 3136;
    putWord(block, dwell, ID_BATTERY);
    putWord(block, dwell + 4, ID_RPM);
    putAxis(block, dwell + 1032, 16, 8, 0.5f);  // volts
    putAxis(block, dwell + 1096, 16, 500, 500); // rpm
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            putFloat(block, dwell + 8 + 64 * uint32_t(r) + 4 * uint32_t(c),
                     std::max(1.5f, 4.5f - 0.15f * float(c) - 0.05f * float(r)));
    for (uint32_t k = 0; k < 10; ++k) {
        const uint32_t fuel = 7820 + 2180 * k;
        putAxis(block, fuel + 1984, 31, 500, 250);
        putAxis(block, fuel + 2108, 16, 15, 16);
        putWord(block, fuel + 2172, ID_RPM);
        putWord(block, fuel + 2176, ID_MAP);
        const uint32_t timing = 42768 + 1160 * k;
        putAxis(block, timing + 1024, 16, 500, 500);
        putAxis(block, timing + 1088, 16, 15, 16);
        putWord(block, timing + 1152, ID_RPM);
        putWord(block, timing + 1156, ID_MAP);
    }
    putFloat(block, 7820 + 124 * 12 + 4 * 20, 2.5f); // cylinder 1 runs lean up there
    putFloat(block, 42768 + 64 * 12 + 4 * 10, -1.5f);
    putAxis(block, 5160, 16, 15, 16);   // MAP, kPa
    putAxis(block, 5640, 16, 500, 500); // rpm
    putAxis(block, 5280, 16, -40, 20);  // coolant, degrees F
}

// Water/methanol injection over engine speed and MAP.
QByteArray waterMethanolBlock()
{
    QByteArray block = emptyBlock(ICF_WM);
    putAxis(block, 1140, 16, 500, 500);
    putAxis(block, 1076, 16, 15, 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            const float load = 15.0f + 16.0f * float(r);
            putFloat(block, 52 + 64 * uint32_t(r) + 4 * uint32_t(c),
                     load < 150 ? 0.0f : std::min(100.0f, (load - 150) * 1.2f));
        }
    return block;
}

// The eight advanced two-dimensional tables over named inputs.
void addAdvancedGrids(QByteArray &block)
{
    const uint32_t columns[2] = {ID_RPM, ID_FUEL_PRESS};
    const uint32_t rows[2] = {ID_BOOST_REF, ID_MAP};
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t R = 1804 + 1248 * k;
        putWord(block, R + 28, columns[k % 2]);
        putWord(block, R + 32, rows[k % 2]);
        putAxis(block, R + 96, 16, 500, 500);
        putAxis(block, R + 160, 16, 0, 2);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                putFloat(block, R + 224 + 64 * uint32_t(r) + 4 * uint32_t(c), float(r + c) * 1.5f);
    }
}

// The eight per-gear two-dimensional tables: each gear of a record has its
// own axes and values, boost rising with the gear.
void addPerGearGrids(QByteArray &block)
{
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t R = 20716 + 9312 * k;
        putWord(block, R + 28, ID_RPM);
        putWord(block, R + 32, k % 2 ? ID_BOOST_REF : ID_MAP);
        for (uint32_t g = 0; g < 8; ++g) {
            const uint32_t slot = R + 1152 * g;
            putAxis(block, slot + 96, 16, 1000 + 250 * float(g), 400);
            putAxis(block, slot + 160, 16, 20, 10 + 2 * float(g));
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c)
                    putFloat(block, slot + 224 + 64 * uint32_t(r) + 4 * uint32_t(c),
                             std::min(100.0f, 4.0f * float(g + 1) + 0.5f * float(r + c)));
        }
    }
}

// The closed-loop and learned compensation limits (percent), tighter at
// high load.
void addCompensationLimits(QByteArray &block)
{
    const uint32_t starts[4] = {7240, 7496, 6160, 6416}; // learned +/-, closed loop +/-
    const float limits[4] = {20, 15, 25, 25};
    for (uint32_t t = 0; t < 4; ++t)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                putFloat(block, starts[t] + 32 * uint32_t(r) + 4 * uint32_t(c),
                         limits[t] - float(r) - (c > 5 ? 2.0f : 0.0f));
}

// The user input records carry their identifiers, so that axes can name
// them.
QByteArray ioBlock()
{
    QByteArray block = emptyBlock(ICF_IO);
    for (uint32_t k = 0; k < 80; ++k)
        putWord(block, 12 + 332 * k, 72 + k);
    for (uint32_t k = 0; k < 62; ++k)
        putWord(block, 26572 + 1500 * k, 152 + k);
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
    addSystemTables(block);
    addCompensationLimits(block);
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

// Five gears: their ratios, the wide-open-throttle upshift engine speeds,
// the shift speeds over throttle, line pressure over MAP and the converter's
// lock and unlock speeds over throttle.
void addTransmissionCurves(QByteArray &block)
{
    const float ratios[5] = {3.10f, 1.81f, 1.41f, 1.00f, 0.71f};
    for (uint32_t g = 0; g < 5; ++g)
        putFloat(block, 24 + 4 * g, ratios[g]);
    putWord(block, 76, 0); // shift speeds over throttle position
    putWord(block, 80, 1); // line pressure over MAP
    putWord(block, 84, 0); // lock-up over throttle position
    for (uint32_t n = 0; n < 4; ++n) {
        putFloat(block, 996 + 4 * n, 6200);
        const float first = 12.0f + 12.0f * float(n);
        const float rise = 30.0f + 14.0f * float(n);
        putAxis(block, 100 + 128 * n, 16, first, rise / 15);
        putAxis(block, 164 + 128 * n, 16, first - 6 - 2 * float(n), rise / 15);
    }
    for (uint32_t g = 0; g < 5; ++g)
        putAxis(block, 1024 + 64 * g, 16, 30.0f + 4.0f * float(g), 3);
    putAxis(block, 2140, 16, 42, 2);
    putAxis(block, 2204, 16, 36, 2);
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
    addTransmissionCurves(block);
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
    addAdvancedGrids(block);
    putWord(block, 12, 5); // gears of the per-gear tables
    addPerGearGrids(block);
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

// Traction control: the reduction curves and rates of the timing, nitrous,
// boost and throttle records over driveshaft speed.
QByteArray tractionBlock()
{
    QByteArray block = emptyBlock(ICF_TRACTION);
    // Traction control on, acting through timing, so its curves are offered.
    putWord(block, 44, 1);
    putWord(block, 16, 1);
    const uint32_t records[4] = {596, 980, 1396, 1780};
    const float scale[4] = {0.4f, 1.0f, 0.6f, 1.0f}; // degrees, %, psi, %
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t R = records[k];
        for (uint32_t c = 0; c < 3; ++c) // maximum, large, small
            for (uint32_t i = 0; i < 16; ++i)
                putFloat(block, R + 64 * c + 4 * i,
                         scale[k] * (60.0f - 15.0f * float(c)) * float(16 - i) / 16);
        putAxis(block, R + 192, 16, 0, 1000); // driveshaft rpm
        putAxis(block, R + 256, 16, 20, 2);   // restore rate
        putAxis(block, R + 320, 16, 60, 2);   // removal rate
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
    QByteArray fuel = emptyBlock(ICF_FUEL);
    addFuelTables(fuel);
    blocks.setImage(ICF_FUEL, fuel);
    QByteArray spark = emptyBlock(ICF_SPARK);
    addSparkTables(spark);
    blocks.setImage(ICF_SPARK, spark);
    blocks.setImage(ICF_WM, waterMethanolBlock());
    blocks.setImage(ICF_IO, ioBlock());
    blocks.setImage(ICF_TRACTION, tractionBlock());
}

void installFuelLearnClear(FakeController &ecu, FakeBlocks &blocks)
{
    // Command 0x50 clears the fuel learn table.
    ecu.setHandler(0x50, [&blocks](const FakeController::Request &) {
        QByteArray fuel = blocks.image(ICF_FUEL);
        std::memset(fuel.data() + 11796, 0, 3844);
        blocks.setImage(ICF_FUEL, fuel);
        return FakeController::Reply::ok();
    });
}
