/*
 * Refreshes gConfig through the shared exchange helpers, reading it whole or not at all. The
 * presence words of the other blocks lie in this block, so it has to be current before
 * icf_is_present() is asked about them.
 */
#include "tuning/mirror/gcf.h"

#include "platform/log.h"
#include "tuning/mirror/icf.h"

#include <cstdio>
#include <cstring>

int get_gcf()
{
    const uint32_t mine = icf_local_crc(gConfig, GCONFIG_SIZE);
    uint32_t theirs = 0;
    int r = icf_query_crc(icf_command(ICF_GLOBAL, ICF_OP_CRC), 0, GCONFIG_SIZE, &theirs);
    if (r != 0)
        return r;
    if (theirs == mine) {
        vlog::info(lcTuning(), "Using cached GCF struct\n");
        return 0;
    }
    vlog::info(lcTuning(), "Retrieving GCF from ZARN\n");
    r = icf_read_range(icf_command(ICF_GLOBAL, ICF_OP_READ), gConfig, 0, GCONFIG_SIZE);
    if (r != 0) {
        vlog::info(lcTuning(), "cannot get GCF struct, err=%d\n", r);
        return r;
    }
    // The comment runs up to the block descriptors at most.
    const int commentRoom = int(GCONFIG_DESCRIPTORS - GCONFIG_COMMENT_OFFSET);
    // The room is 1296 - 272 = 1024 bytes, so text without a NUL ends there.
    const char *comment = reinterpret_cast<const char *>(gConfig + GCONFIG_COMMENT_OFFSET);
    vlog::info(lcTuning(), "%10s: %.*s\n", "Comment", int(strnlen(comment, size_t(commentRoom))),
               comment);
    return 0;
}
