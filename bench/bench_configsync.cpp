// Synchronising the whole configuration with the controller over a socket
// pair: every optional block present, once with nothing changed and once
// with one 4-byte word changed in the largest block. Besides the time it
// reports the traffic of one synchronisation: exchanges, frames and bytes on
// the bus in both directions, and block bytes read. The bytes read must
// follow what changed (one piece), not the block's size.
#include "benchblocks.h"
#include "benchmain.h"
#include "tuning/files/utilglobalfolder.h"
#include "tuning/mirror/icf.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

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
    BlockBench bench;
    if (!bench.open(state))
        return;
    FakeBlocks &blocks = *bench.blocks;
    fillConfiguration(blocks);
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
    reportTraffic(state, blocks); // of the last synchronisation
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
    return runOffscreenBenchmarks(argc, argv);
}
