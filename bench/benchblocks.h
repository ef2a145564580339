#pragma once
// The setting of the benchmarks that exchange configuration blocks with the
// fake controller over a socket pair: a temporary root, the link, the blocks
// the controller serves, and the traffic figures they report.
#include "fakecontroller/fakeblocks.h"
#include "support/temproot.h"
#include "tuning/mirror/icf.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <optional>

struct BlockBench {
    TempRoot root;
    FakeControllerLink link;
    std::optional<FakeBlocks> blocks;

    // Puts the controller's blocks behind the link; false, the benchmark
    // skipped, where the link did not open.
    bool open(benchmark::State &state)
    {
        if (!link.isReady()) {
            state.SkipWithError("link did not open");
            return false;
        }
        blocks.emplace(link.ecu());
        return true;
    }
};

// Every block present, display and controller holding the same contents, the
// configuration named "Bench".
inline void fillConfiguration(FakeBlocks &blocks)
{
    icf_reset();
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row) {
        for (uint32_t i = 0; i < row->size; ++i)
            row->mirror[i] = uchar(i * 29 + row->id);
        icf_set_word(row->mirror, 0, row->id);
        icf_set_word(row->mirror, 8, row->size);
    }
    for (int k = 0; k < 13; ++k)
        icf_set_word(gConfig, GCONFIG_DESCRIPTORS + GCONFIG_DESCRIPTOR_SIZE * k, 1);
    std::memset(gConfig + GCONFIG_NAME_OFFSET, 0, 260);
    std::memcpy(gConfig + GCONFIG_NAME_OFFSET, "Bench", 5);
    blocks.copyFromMirrors();
}

// The traffic of the last exchange since the log was cleared: exchanges,
// frames and bytes on the bus, and block bytes read.
inline void reportTraffic(benchmark::State &state, const FakeBlocks &blocks)
{
    const FakeBlocks::Traffic t = blocks.traffic();
    state.counters["exchanges"] = double(t.exchanges);
    state.counters["frames"] = double(t.frames);
    state.counters["wire_bytes"] = double(t.bytes);
    state.counters["bytes_read"] = double(t.dataBytesRead);
}
