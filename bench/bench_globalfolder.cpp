// Downloading the controller's whole configuration into a file and uploading
// it again through the file dialog, every optional block present: once with
// the display (download) or the controller (upload) holding other contents
// in every block, once with nothing changed. Besides the time it reports the
// traffic of one transfer: exchanges, frames and bytes on the bus, and block
// bytes read. An unchanged upload costs one CRC query per block.
#include "support/fakeblocks.h"
#include "support/temproot.h"
#include "tuning/dlgglobalfolder.h"
#include "tuning/icf.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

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
    std::memset(gConfig + GCONFIG_NAME_OFFSET, 0, 260);
    std::memcpy(gConfig + GCONFIG_NAME_OFFSET, "Bench", 5);
    blocks.copyFromMirrors();
}

void report(benchmark::State &state, const FakeBlocks &blocks)
{
    const FakeBlocks::Traffic t = blocks.traffic(); // of the last transfer
    state.counters["exchanges"] = double(t.exchanges);
    state.counters["frames"] = double(t.frames);
    state.counters["wire_bytes"] = double(t.bytes);
    state.counters["bytes_read"] = double(t.dataBytesRead);
}

void runDownload(benchmark::State &state, bool changed)
{
    TempRoot root;
    FakeControllerLink link;
    if (!link.isReady()) {
        state.SkipWithError("link did not open");
        return;
    }
    FakeBlocks blocks(link.ecu());
    makeConfiguration(blocks);
    dlgGlobalFolder dialog(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        if (changed)
            icf_reset(); // the display holds nothing of it
        blocks.clearLog();
        state.ResumeTiming();
        dialog.global_download("/internal");
    }
    if (root.readFile("/internal/Bench").isEmpty())
        state.SkipWithError("no file written");
    report(state, blocks);
}

void runUpload(benchmark::State &state, bool changed)
{
    TempRoot root;
    FakeControllerLink link;
    if (!link.isReady()) {
        state.SkipWithError("link did not open");
        return;
    }
    FakeBlocks blocks(link.ecu());
    makeConfiguration(blocks);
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
        failed += !dialog.global_upload(true, QStringLiteral("/internal/Bench"));
        failed += !dialog.global_upload(false, QStringLiteral("/internal/Bench"));
    }
    if (failed)
        state.SkipWithError("an upload failed");
    report(state, blocks);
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
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the progress window needs a screen
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
