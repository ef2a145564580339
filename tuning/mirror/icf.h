#pragma once
// The display's mirrors of the controller's configuration blocks. Every block
// has a numeric id and a fixed-size buffer that starts with an `icf_header`;
// editors read and write parameters at byte offsets inside these buffers and
// keep them in step with the controller through download_icf_data().
//
// All fields inside a mirror are little-endian; read them with memcpy (the
// mirrors are byte arrays) or through icf_word().
#include <cstdint>

// The first 12 bytes of every block, as the controller sends them.
struct icf_header {
    uint32_t id;
    uint32_t version;
    uint32_t length; // the block's length counting these 12 bytes
};
static_assert(sizeof(icf_header) == 12, "icf_header is a wire record");

enum : uint32_t {
    ICF_GLOBAL = 0xEF,
    ICF_FUEL = 0xA0,
    ICF_SPARK = 0xA1,
    ICF_IDLE = 0xA2,
    ICF_IO = 0xA3,
    ICF_BOOST = 0xA4,
    ICF_WM = 0xA5,
    ICF_NITROUS = 0xA6,
    ICF_SYSTEM = 0xA7,
    ICF_TRANS = 0xA8,
    ICF_SENSOR = 0xA9,
    ICF_DBW = 0xAA,
    ICF_TRACTION = 0xAB,
    ICF_ADVANCED = 0xAC,
    ICF_HANDHELD = 0x100C8,
};

enum : uint32_t {
    GCONFIG_SIZE = 4728,
    ICF_FUEL_SIZE = 18644,
    ICF_SPARK_SIZE = 4500,
    ICF_IDLE_SIZE = 292,
    ICF_SYSTEM_SIZE = 64456,
    ICF_SENSOR_SIZE = 712,
    ICF_IO_SIZE = 119572,
    ICF_BOOST_SIZE = 6524,
    ICF_WM_SIZE = 1612,
    ICF_NITROUS_SIZE = 6436,
    ICF_TRANS_SIZE = 7580,
    ICF_DBW_SIZE = 848,
    ICF_TRACTION_SIZE = 5488,
    ICF_ADVANCED_SIZE = 95416,
    HH_CONFIG_SIZE = 564,
};

// Fields of the global block used outside the editors.
enum : uint32_t {
    GCONFIG_NAME_OFFSET = 12,     // configuration name, NUL-terminated; empty = blank
    GCONFIG_COMMENT_OFFSET = 272, // comment text, NUL-terminated
    GCONFIG_DESCRIPTORS = 1296,   // 13 block descriptors of 264 bytes; word 0 = presence
    GCONFIG_DESCRIPTOR_SIZE = 264,
};

alignas(4) extern unsigned char gConfig[GCONFIG_SIZE];
alignas(4) extern unsigned char icf_fuel[ICF_FUEL_SIZE];
alignas(4) extern unsigned char icf_spark[ICF_SPARK_SIZE];
alignas(4) extern unsigned char icf_idle[ICF_IDLE_SIZE];
alignas(4) extern unsigned char icf_system[ICF_SYSTEM_SIZE];
alignas(4) extern unsigned char icf_sensor[ICF_SENSOR_SIZE];
alignas(4) extern unsigned char icf_io[ICF_IO_SIZE];
alignas(4) extern unsigned char icf_boost[ICF_BOOST_SIZE];
alignas(4) extern unsigned char icf_wm[ICF_WM_SIZE];
alignas(4) extern unsigned char icf_nitrous[ICF_NITROUS_SIZE];
alignas(4) extern unsigned char icf_trans[ICF_TRANS_SIZE];
alignas(4) extern unsigned char icf_dbw[ICF_DBW_SIZE];
alignas(4) extern unsigned char icf_traction[ICF_TRACTION_SIZE];
alignas(4) extern unsigned char icf_advanced[ICF_ADVANCED_SIZE];
alignas(4) extern unsigned char hh_config[HH_CONFIG_SIZE];

// One row of icf_list. `present` points at the block's presence word inside
// gConfig (null for the global block, which is always there); read it with
// icf_is_present().
struct icf_list_entry {
    uint32_t id;
    const unsigned char *present;
    unsigned char *mirror;
    uint32_t size;
    const char *name;
};

// The blocks in the order of the whole-configuration file, global first,
// ended by a row whose id is 0. The hand-held record is not listed.
extern const icf_list_entry icf_list[15];

// A 32-bit little-endian word of a mirror.
uint32_t icf_word(const unsigned char *mirror, uint32_t offset);
void icf_set_word(unsigned char *mirror, uint32_t offset, uint32_t value);

// True for the global block, and for another block when its presence word is
// nonzero.
bool icf_is_present(const icf_list_entry &row);

// The row of a listed block, or null.
const icf_list_entry *icf_find(uint32_t id);

// The command word of an exchange about a block: read, write or CRC query of a
// byte range.
enum icf_op : uint32_t { ICF_OP_READ = 1, ICF_OP_WRITE = 2, ICF_OP_CRC = 3 };
uint32_t icf_command(uint32_t id, icf_op op);

// The mirror of a block (the hand-held record included), or null after a
// line on standard error.
unsigned char *getIcfPointer(int id);
// The mirror size of a block, 0 for an unknown id.
uint32_t icf_mirror_size(uint32_t id);

// Makes bytes offset .. offset + length - 1 of the mirror equal to the
// controller's copy, reading only the 2048-byte pieces whose CRC differs.
// The range is widened to whole words (never past the mirror). 0 when it
// matched or was read, -1 for an unknown block or a range outside the
// mirror, otherwise the result code of the exchange that failed.
int download_icf_data(unsigned id, unsigned offset, unsigned length);

// Forward gears of the configured transmission (4, or 5 for type 4); 4 when
// the transmission block cannot be read.
int trans_get_num_gears();

// Refreshes the ranges the boost limits are computed from; always 0.
int download_boost_setup();

// The header of an exchange about bytes offset .. offset + length - 1 of a
// block. A block is read, written and compared in ranges with one command
// word each: the offset rides in the tag as well, which the controller
// echoes, so that a late or repeated answer about another range is not taken
// for this one.
struct USBCommandHeaderStruct;
USBCommandHeaderStruct icf_range_header(uint32_t command, uint32_t offset, uint32_t length);

// The two block exchanges of every transfer (swapped words both ways, 100 ms
// per step, 2 tries): the controller's CRC of a range, and a read of a range
// into the same range of `mirror`. Each returns the exchange's result code.
int icf_query_crc(uint32_t command, uint32_t offset, uint32_t length, uint32_t *crc);
int icf_read_range(uint32_t command, unsigned char *mirror, uint32_t offset, uint32_t length);
// The CRC the controller answers for the same bytes held in host order.
uint32_t icf_local_crc(const void *data, uint32_t length);

// Zeroes every mirror (tests).
void icf_reset();
