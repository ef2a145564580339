/*
 * Moves byte ranges of configuration blocks from the controller into the mirrors.
 * download_icf_data() checks and widens the range, compares one CRC over all of it, and on a
 * difference goes through it piece by piece, reading only the pieces that differ. The gear count
 * and boost helpers are built on it, and the CRC and read exchanges share one header layout,
 * timeout and try count.
 */
#include "link/canprotocol.h"
#include "link/crc32.h"
#include "platform/log.h"
#include "tuning/mirror/icf.h"

#include <algorithm>
#include <cstdio>

namespace {

// Every block exchange: swapped words both ways, 100 ms per step, 2 tries.
constexpr uint32_t kExchangeTimeoutMs = 100;
constexpr int kExchangeTries = 2;
// Pieces are compared and read one at a time, far below the largest reply.
constexpr uint32_t pieceSize = 2048;
// Transfers of at least this many bytes report each piece they read.
constexpr uint32_t reportFrom = 6144;

// The range widened to whole words without leaving the mirror; false when
// the range does not lie inside the mirror at all.
bool wordRange(uint32_t size, uint32_t offset, uint32_t &length)
{
    // The sum is taken in 64 bits so that a large offset cannot wrap round and pass the test.
    if (uint64_t(offset) + length > size)
        return false;
    // In a 292-byte mirror, offset 286 with length 5 rounds up to 8 and is then cut to the 6 bytes
    // left. Length 0 stays 0, which later means no pieces and no exchange.
    length = uint32_t(std::min<uint64_t>((uint64_t(length) + 3) & ~uint64_t(3), size - offset));
    return true;
}

} // namespace

int download_icf_data(unsigned id, unsigned offset, unsigned length)
{
    unsigned char *mirror = getIcfPointer(int(id));
    if (!mirror)
        return -1;
    if (!wordRange(icf_mirror_size(id), offset, length)) {
        vlog::info(lcTuning(), "icf %x range o=%u l=%u outside its %u bytes\n", id, offset, length,
                   icf_mirror_size(id));
        return -1;
    }
    const uint32_t crcWord = icf_command(id, ICF_OP_CRC);
    const uint32_t readWord = icf_command(id, ICF_OP_READ);
    // Up to one word is read outright; longer ranges are compared first.
    const bool compare = length > 4;
    // One CRC over the whole range settles the usual unchanged case without a query for each
    // piece.
    if (compare) {
        const uint32_t mine = icf_local_crc(mirror + offset, length);
        uint32_t theirs = 0;
        const int r = icf_query_crc(crcWord, offset, length, &theirs);
        if (r != 0) {
            vlog::info(lcTuning(), "Could not crc cmd=%x o=%d l=%d ret=%d", crcWord, int(offset),
                       int(length), r);
            return r;
        }
        if (theirs == mine)
            return 0;
    }
    // Rounds up: 2564 bytes make 2 pieces, the first of 2048 bytes and the second of 516.
    const uint32_t pieces = (length + pieceSize - 1) / pieceSize;
    for (uint32_t n = 1; n <= pieces; ++n) {
        const uint32_t at = offset + pieceSize * (n - 1);
        const uint32_t len = std::min(pieceSize, length - pieceSize * (n - 1));
        if (compare) {
            const uint32_t mine = icf_local_crc(mirror + at, len);
            uint32_t theirs = 0;
            const int r = icf_query_crc(crcWord, at, len, &theirs);
            if (r != 0) {
                vlog::info(lcTuning(), "could not crc block cmd=%x o=%d l=%d ret=%d", crcWord,
                           int(at), int(len), r);
                return r;
            }
            if (theirs == mine)
                continue;
        }
        if (length >= reportFrom)
            vlog::info(lcTuning(), "Downloading icf %d block %d of %d\n", int(id), int(n),
                       int(pieces));
        const int r = icf_read_range(readWord, mirror, at, len);
        if (r != 0) {
            vlog::info(lcTuning(), "err download icf cmd=%x o=%d l=%d ret=%d", readWord, int(at),
                       int(len), r);
            // Pieces read before the failure stay in the mirror, so it may hold a mix of old and
            // new; a later call finds those pieces equal and skips them if they have not changed
            // since.
            return r;
        }
    }
    return 0;
}

int trans_get_num_gears()
{
    const uint32_t typeOffset = 12; // the transmission type word
    // Four bytes is not above the comparison limit, so this is a single read with no CRC query.
    if (download_icf_data(ICF_TRANS, typeOffset, 4) != 0) {
        vlog::info(lcTuning(), "could not get num gears\n");
        return 4;
    }
    return icf_word(icf_trans, typeOffset) == 4 ? 5 : 4;
}

int download_boost_setup()
{
    // The results are ignored, so after a failed exchange the limits come from what the mirrors
    // already hold. The sensor range covers the MAP words at 80 and 140; the boost range ends at
    // 2575, just before the tables that anyBoostValue() scans.
    download_icf_data(ICF_SYSTEM, 5040, 1080);
    download_icf_data(ICF_SENSOR, 12, 140);
    download_icf_data(ICF_BOOST, 12, 2564);
    return 0;
}

USBCommandHeaderStruct icf_range_header(uint32_t command, uint32_t offset, uint32_t length)
{
    return USBCommandHeaderStruct{command, offset, offset, length};
}

int icf_query_crc(uint32_t command, uint32_t offset, uint32_t length, uint32_t *crc)
{
    USBCommandHeaderStruct header = icf_range_header(command, offset, length);
    return CAN_Command(&header, nullptr, 0, 1, crc, 4, 1, kExchangeTimeoutMs, kExchangeTries);
}

int icf_read_range(uint32_t command, unsigned char *mirror, uint32_t offset, uint32_t length)
{
    // The offset serves both the controller's block and the mirror, and is not checked here: the
    // caller must keep offset + length inside the buffer.
    USBCommandHeaderStruct header = icf_range_header(command, offset, length);
    return CAN_Command(&header, nullptr, 0, 1, mirror + offset, length, 1, kExchangeTimeoutMs,
                       kExchangeTries);
}

uint32_t icf_local_crc(const void *data, uint32_t length)
{
    uint32_t reg;
    return CRC32_Block_EndianSwap(data, length, &reg, 1);
}
