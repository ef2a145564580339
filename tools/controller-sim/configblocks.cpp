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
    return block;
}

QByteArray transmissionBlock()
{
    QByteArray block = emptyBlock(ICF_TRANS);
    putWord(block, 12, 4); // a five-speed automatic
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
}
