// The channel picker's list with everything shown: every controller channel,
// all user inputs and outputs, every own row and all 200 plug-in channels
// (about 700 items). Rebuilt on every tick of "Show all channels"; the target
// is well under 20 ms here so the board stays responsive.
#include "benchmain.h"
#include "gauges/channelpicker.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/plugins.h"

#include <QApplication>
#include <QListWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {

void fillEverything()
{
    std::memset(&m_config, 0, sizeof m_config);
    for (auto &word : m_config.groupflags)
        word = 1;
    for (int j = 0; j < LCD_USER_INPUTS; ++j) {
        m_config.inputs[j].inuse = 1;
        std::snprintf(m_config.inputs[j].name, sizeof m_config.inputs[j].name, "Input %d", j + 1);
    }
    for (int o = 0; o < LCD_USER_OUTPUTS; ++o) {
        m_config.outputs[o].inuse = 1;
        std::snprintf(m_config.outputs[o].name, sizeof m_config.outputs[o].name, "Out %d", o + 1);
    }
    local_to_zarn_reset();
    for (int r = 0; r < LOCAL_CHANNEL_COUNT; ++r)
        std::snprintf(local_to_zarn.records[r].name, LOCAL_NAME_SIZE, "Own %d", r);
    for (int m = 0; m < PLUGIN_CHANNELS; ++m) {
        plugin_channels[m].defined = 1;
        std::snprintf(plugin_channels[m].name, sizeof plugin_channels[m].name, "Plug-in %d", m);
    }
}

void BM_ChangeListShowAll(benchmark::State &state)
{
    fillEverything();
    monitorParameterSelectDialog picker(nullptr);
    picker.show();
    for (auto _ : state) {
        picker.changeList(2);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(picker.channelList()->count());
    }
    state.counters["items"] = picker.channelList()->count();
}
BENCHMARK(BM_ChangeListShowAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
