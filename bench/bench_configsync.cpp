// Synchronising the whole configuration with the controller over a socket
// pair: every optional block present, once with nothing changed and once
// with one 4-byte word changed in the largest block. Besides the time it
// reports the traffic of one synchronisation: exchanges, frames and bytes on
// the bus in both directions, and block bytes read. The bytes read must
// follow what changed (one piece), not the block's size.
#include "support/fakeblocks.h"
#include "support/temproot.h"
#include "tuning/icf.h"
#include "tuning/utilglobalfolder.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

// All blocks present, display and controller holding the same contents.
void makeConfiguration(FakeBlocks &blocks)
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
    std::memcpy(gConfig + GCONFIG_NAME_OFFSET, "Bench\0", 6);
    blocks.copyFromMirrors();
}

const icf_list_entry &largestBlock()
{
    const icf_list_entry *largest = icf_list;
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        if (row->size > largest->size)
            largest = row;
    return *largest;
}

void runSync(benchmark::State &state, bool changeOneWord)
{
    TempRoot root;
    FakeControllerLink link;
    if (!link.isReady()) {
        state.SkipWithError("link did not open");
        return;
    }
    FakeBlocks blocks(link.ecu());
    makeConfiguration(blocks);
    const icf_list_entry &largest = largestBlock();
    const uint32_t word = largest.size / 2 & ~3u;
    const uint32_t original = icf_word(largest.mirror, word);
    int unexpected = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (changeOneWord)
            icf_set_word(largest.mirror, word, original ^ 0xFFFFFFFFu);
        blocks.clearLog();
        state.ResumeTiming();
        const int r = utilGlobalFolder().global_download_sync();
        unexpected += r != (changeOneWord ? 0 : 254);
    }
    if (unexpected)
        state.SkipWithError("a synchronisation gave an unexpected result");
    const FakeBlocks::Traffic t = blocks.traffic(); // of the last synchronisation
    state.counters["exchanges"] = double(t.exchanges);
    state.counters["frames"] = double(t.frames);
    state.counters["wire_bytes"] = double(t.bytes);
    state.counters["bytes_read"] = double(t.dataBytesRead);
}

} // namespace

static void BM_SyncUnchanged(benchmark::State &state)
{
    runSync(state, false);
}
BENCHMARK(BM_SyncUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SyncOneWordChangedInLargestBlock(benchmark::State &state)
{
    runSync(state, true);
}
BENCHMARK(BM_SyncOneWordChangedInLargestBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the progress dialog needs a screen
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
