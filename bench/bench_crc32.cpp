// CRC-32 throughput over a configuration-block-sized buffer.
#include "link/crc32.h"

#include <benchmark/benchmark.h>
#include <vector>

// Runs CRC32_Block and CRC32_Block_EndianSwap over buffers filled with one constant byte, so their
// throughput can be compared at the two sizes they share, 4728 and 16384.
static void BM_CRC32_Block(benchmark::State &state)
{
    std::vector<unsigned char> buf(size_t(state.range(0)), 0x5A);
    for (auto _ : state) {
        // The register is passed by address, so a fresh zero keeps one pass's state out of the
        // next.
        uint32_t reg = 0;
        benchmark::DoNotOptimize(CRC32_Block(buf.data(), uint32_t(buf.size()), &reg, 1));
    }
    // Ten iterations at 4728 count as 47,280 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CRC32_Block)->Arg(16)->Arg(4728)->Arg(16384);

static void BM_CRC32_Block_EndianSwap(benchmark::State &state)
{
    std::vector<unsigned char> buf(size_t(state.range(0)), 0x5A);
    for (auto _ : state) {
        uint32_t reg = 0;
        benchmark::DoNotOptimize(CRC32_Block_EndianSwap(buf.data(), uint32_t(buf.size()), &reg, 1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CRC32_Block_EndianSwap)->Arg(4728)->Arg(16384);

BENCHMARK_MAIN();
