/*
 * Holds the storage of the configuration mirrors and the table that ties a block's id to its
 * buffer, size, name and presence word. Lookups by id walk that table; the hand-held record is not
 * in it, so the command, size and pointer functions test for its id first. Presence is read from
 * gConfig at the time of the call, so a refresh of the global block can change which blocks count
 * as present.
 */
#include "tuning/mirror/icf.h"
#include "platform/log.h"

#include <cstdio>
#include <cstring>

alignas(4) unsigned char gConfig[GCONFIG_SIZE];
alignas(4) unsigned char icf_fuel[ICF_FUEL_SIZE];
alignas(4) unsigned char icf_spark[ICF_SPARK_SIZE];
alignas(4) unsigned char icf_idle[ICF_IDLE_SIZE];
alignas(4) unsigned char icf_system[ICF_SYSTEM_SIZE];
alignas(4) unsigned char icf_sensor[ICF_SENSOR_SIZE];
alignas(4) unsigned char icf_io[ICF_IO_SIZE];
alignas(4) unsigned char icf_boost[ICF_BOOST_SIZE];
alignas(4) unsigned char icf_wm[ICF_WM_SIZE];
alignas(4) unsigned char icf_nitrous[ICF_NITROUS_SIZE];
alignas(4) unsigned char icf_trans[ICF_TRANS_SIZE];
alignas(4) unsigned char icf_dbw[ICF_DBW_SIZE];
alignas(4) unsigned char icf_traction[ICF_TRACTION_SIZE];
alignas(4) unsigned char icf_advanced[ICF_ADVANCED_SIZE];
alignas(4) unsigned char hh_config[HH_CONFIG_SIZE];

namespace {
// The presence word of optional block k lives in descriptor k of gConfig.
constexpr const unsigned char *descriptor(int k)
{
    // Descriptor 12, the last, starts at 1296 + 264 * 12 = 4464 and ends at 4728, exactly
    // GCONFIG_SIZE.
    return gConfig + GCONFIG_DESCRIPTORS + GCONFIG_DESCRIPTOR_SIZE * k;
}
} // namespace

// Row order and descriptor number are independent: spark is the second optional row but uses
// descriptor 4. Moving a row changes the file order, while its descriptor number must stay with
// the block.
const icf_list_entry icf_list[15] = {
    {ICF_GLOBAL, nullptr, gConfig, GCONFIG_SIZE, "global"},
    {ICF_FUEL, descriptor(0), icf_fuel, ICF_FUEL_SIZE, "fuel"},
    {ICF_SPARK, descriptor(4), icf_spark, ICF_SPARK_SIZE, "spark"},
    {ICF_IDLE, descriptor(3), icf_idle, ICF_IDLE_SIZE, "idle"},
    {ICF_SYSTEM, descriptor(2), icf_system, ICF_SYSTEM_SIZE, "system"},
    {ICF_SENSOR, descriptor(1), icf_sensor, ICF_SENSOR_SIZE, "sensor"},
    {ICF_IO, descriptor(5), icf_io, ICF_IO_SIZE, "io"},
    {ICF_BOOST, descriptor(6), icf_boost, ICF_BOOST_SIZE, "boost"},
    {ICF_WM, descriptor(7), icf_wm, ICF_WM_SIZE, "wm"},
    {ICF_NITROUS, descriptor(8), icf_nitrous, ICF_NITROUS_SIZE, "nitrous"},
    {ICF_TRANS, descriptor(9), icf_trans, ICF_TRANS_SIZE, "trans"},
    {ICF_DBW, descriptor(10), icf_dbw, ICF_DBW_SIZE, "dbw"},
    {ICF_TRACTION, descriptor(11), icf_traction, ICF_TRACTION_SIZE, "traction"},
    {ICF_ADVANCED, descriptor(12), icf_advanced, ICF_ADVANCED_SIZE, "advanced"},
    {0, nullptr, nullptr, 0, nullptr},
};

uint32_t icf_word(const unsigned char *mirror, uint32_t offset)
{
    uint32_t w;
    // The bytes are copied unswapped, so the value is right on a little-endian host; offset is not
    // checked against the mirror's size.
    std::memcpy(&w, mirror + offset, 4);
    return w;
}

void icf_set_word(unsigned char *mirror, uint32_t offset, uint32_t value)
{
    std::memcpy(mirror + offset, &value, 4);
}

bool icf_is_present(const icf_list_entry &row)
{
    if (!row.present)
        return true;
    uint32_t w;
    std::memcpy(&w, row.present, 4);
    return w != 0;
}

const icf_list_entry *icf_find(uint32_t id)
{
    // Id 0 ends the walk, so it can never name a block.
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        if (row->id == id)
            return row;
    return nullptr;
}

uint32_t icf_command(uint32_t id, icf_op op)
{
    if (id == ICF_HANDHELD)
        return ICF_HANDHELD + op;
    // Fuel (0xA0) with ICF_OP_READ gives 0x60000000 + 0xA00 + 1 = 0x60000A01; the shift leaves the
    // low four bits free for the operation.
    return 0x60000000u + ((id & 0xFFFFFFu) << 4) + op;
}

uint32_t icf_mirror_size(uint32_t id)
{
    if (id == ICF_HANDHELD)
        return HH_CONFIG_SIZE;
    const icf_list_entry *row = icf_find(id);
    return row ? row->size : 0;
}

unsigned char *getIcfPointer(int id)
{
    if (uint32_t(id) == ICF_HANDHELD)
        return hh_config;
    const icf_list_entry *row = id > 0 ? icf_find(uint32_t(id)) : nullptr;
    if (row)
        return row->mirror;
    vlog::info(lcTuning(), "unhandled icf: %x\n", unsigned(id));
    return nullptr;
}

void icf_reset()
{
    // Presence is not tested here: gConfig is the first row, so its presence words are already
    // zero when the other blocks are reached.
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        std::memset(row->mirror, 0, row->size);
    std::memset(hh_config, 0, sizeof hh_config);
}
