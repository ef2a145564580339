// Downloading the controller's whole configuration into a file and uploading
// it again through the file dialog, every optional block present: once with
// the display (download) or the controller (upload) holding other contents
// in every block, once with nothing changed. Besides the time it reports the
// traffic of one transfer: exchanges, frames and bytes on the bus, and block
// bytes read. An unchanged upload costs one CRC query per block.
#include "benchblocks.h"
#include "benchmain.h"
#include "tuning/files/dlgglobalfolder.h"
#include "tuning/mirror/icf.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

void runDownload(benchmark::State &state, bool changed)
{
    BlockBench bench;
    if (!bench.open(state))
        return;
    FakeBlocks &blocks = *bench.blocks;
    fillConfiguration(blocks);
    dlgGlobalFolder dialog(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        if (changed)
            icf_reset(); // the display holds nothing of it
        blocks.clearLog();
        state.ResumeTiming();
        dialog.global_download("/internal");
    }
    if (bench.root.readFile("/internal/Bench.zarn").isEmpty())
        state.SkipWithError("no file written");
    reportTraffic(state, blocks); // of the last transfer
}

void runUpload(benchmark::State &state, bool changed)
{
    BlockBench bench;
    if (!bench.open(state))
        return;
    FakeBlocks &blocks = *bench.blocks;
    fillConfiguration(blocks);
    dlgGlobalFolder dialog(nullptr);
    dialog.global_download("/internal");
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (changed)
            for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
                blocks.setImage(row->id, QByteArray(int(row->size), '\0'));
        blocks.clearLog();
        state.ResumeTiming();
        failed += !dialog.global_upload(true, QStringLiteral("/internal/Bench.zarn"));
        failed += !dialog.global_upload(false, QStringLiteral("/internal/Bench.zarn"));
    }
    if (failed)
        state.SkipWithError("an upload failed");
    reportTraffic(state, blocks); // of the last transfer
}

} // namespace

static void BM_DownloadAllBlocksChanged(benchmark::State &state)
{
    runDownload(state, true);
}
BENCHMARK(BM_DownloadAllBlocksChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_DownloadAllBlocksUnchanged(benchmark::State &state)
{
    runDownload(state, false);
}
BENCHMARK(BM_DownloadAllBlocksUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UploadAllBlocksChanged(benchmark::State &state)
{
    runUpload(state, true);
}
BENCHMARK(BM_UploadAllBlocksChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UploadAllBlocksUnchanged(benchmark::State &state)
{
    runUpload(state, false);
}
BENCHMARK(BM_UploadAllBlocksUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
