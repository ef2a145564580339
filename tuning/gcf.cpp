/*
 * Keeps gConfig equal to the controller's global block in at most two exchanges: a CRC of the
 * whole block is compared first, and the block is read only when the two CRCs differ. Both
 * exchanges span offset 0 to GCONFIG_SIZE, so one changed byte costs a complete read.
 */
#include "tuning/gcf.h"

#include "link/canprotocol.h"
#include "link/crc32.h"
#include "tuning/icf.h"

#include <cstdio>
#include <cstring>

int get_gcf()
{
    uint32_t reg;
    const uint32_t mine = CRC32_Block_EndianSwap(gConfig, GCONFIG_SIZE, &reg, 1);
    uint32_t theirs = 0;
    USBCommandHeaderStruct query{icf_command(ICF_GLOBAL, ICF_OP_CRC), 0, 0, GCONFIG_SIZE};
    int r = CAN_Command(&query, nullptr, 0, 1, &theirs, 4, 1, 100, 2);
    if (r != 0)
        return r;
    if (theirs == mine) {
        std::fprintf(stderr, "Using cached GCF struct\n");
        return 0;
    }
    std::fprintf(stderr, "Retrieving GCF from ZARN\n");
    USBCommandHeaderStruct read{icf_command(ICF_GLOBAL, ICF_OP_READ), 0, 0, GCONFIG_SIZE};
    // The answer goes straight into gConfig, with no staging buffer in between.
    r = CAN_Command(&read, nullptr, 0, 1, gConfig, GCONFIG_SIZE, 1, 100, 2);
    if (r != 0) {
        std::fprintf(stderr, "cannot get GCF struct, err=%d\n", r);
        return r;
    }
    // The comment runs up to the block descriptors at most.
    const int commentRoom = int(GCONFIG_DESCRIPTORS - GCONFIG_COMMENT_OFFSET);
    // The length limit keeps the print inside the comment field even when the text has no NUL.
    const char *comment = reinterpret_cast<const char *>(gConfig + GCONFIG_COMMENT_OFFSET);
    std::fprintf(stderr, "%10s: %.*s\n", "Comment", int(strnlen(comment, size_t(commentRoom))),
                 comment);
    return 0;
}
