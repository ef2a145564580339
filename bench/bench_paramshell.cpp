// Building a page of the controller editor against the fake controller
// holding the simulated engine's configuration, with nothing changed: the Tuning start page,
// "Engine Setup" and "Performance". Real time includes the exchanges with the controller; CPU time
// is the display thread's own work (the controller answers on its own thread). Counters per page
// build: exchanges, and the budget they must stay within, one per value shown, per "%s" title and
// per presence predicate asked.
#include "benchblocks.h"
#include "benchmain.h"
#include "configblocks.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

bool showsValue(int kind)
{
    switch (kind) {
    case 6:
    case 7:
    case 8:
    case 9:
    case 28:
    case 30:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 45:
    case 46:
        return true;
    default:
        return false;
    }
}

// What a build of page n may cost: one exchange per predicate asked, per
// value shown and per block-named title.
int budget(int n)
{
    int allowed = 0;
    for (int i = 0; i < PARAM_ROW_COUNT; ++i) {
        const param_menu_row &row = myparamlist[i];
        if (row.subMenu == n && row.icfId != 0)
            ++allowed; // the page's own title
        if (row.parentMenu != n)
            continue;
        if (row.validator && row.validator->predicate) {
            ++allowed;
            if (!row.validator->predicate(&row))
                continue;
        }
        if (row.icfId != 0 && std::strstr(row.label, "%s"))
            ++allowed;
        if (row.icfId != 0 && showsValue(row.kind))
            ++allowed;
    }
    return allowed;
}

void buildPage(benchmark::State &state, int n)
{
    BlockBench bench;
    if (!bench.open(state))
        return;
    FakeBlocks &blocks = *bench.blocks;
    icf_reset();
    installConfigurationBlocks(blocks); // opening the editor synchronises it
    zarnCustomize editor(nullptr, 100, QStringLiteral("Tuning"));
    const int allowed = budget(n);
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        blocks.clearLog();
        refreshmenubuttons = true; // redraw in place: the stack stays as it is
        state.ResumeTiming();
        editor.createMenu(n);
    }
    state.counters["exchanges"] = double(blocks.exchanges().size()); // of the last build
    state.counters["budget"] = double(allowed);
    if (int(blocks.exchanges().size()) > allowed)
        state.SkipWithError("more exchanges than values and predicates");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

static void BM_TuningStartPage(benchmark::State &state)
{
    buildPage(state, 100);
}
BENCHMARK(BM_TuningStartPage)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_EngineSetupPage(benchmark::State &state)
{
    buildPage(state, 223);
}
BENCHMARK(BM_EngineSetupPage)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PerformancePage(benchmark::State &state)
{
    buildPage(state, 115);
}
BENCHMARK(BM_PerformancePage)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
