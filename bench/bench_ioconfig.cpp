// Opening the I/O configuration with two plug-ins loaded, as the
// configuration menu does: build the dialog with its five tabs (the plug-ins'
// descriptions among them) and show it. The target is under 30 ms here.
#include "benchmain.h"
#include "link/localtozarn.h"
#include "link/plugins.h"
#include "menus/ioconfig.h"
#include "support/temproot.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

const char *describe(char *buffer, int size)
{
    std::snprintf(buffer, size_t(size),
                  "<h3>Vehicle bus reader</h3><p>Reads <b>OBD</b> II engine data: speed, load, "
                  "coolant and intake temperatures.</p>");
    return buffer;
}

int configure(int, pluginfunctions_t *, int)
{
    return 1;
}

void BM_BuildIOConfigWithTwoPlugins(benchmark::State &state)
{
    TempRoot root;
    const QString gear =
        QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../content/gear.png");
    QFile::copy(gear, root.real(QStringLiteral("/opt/veltrand/content/gear.png")));
    local_settings_defaults();
    plugins_reset();
    for (int i = 0; i < 2; ++i) {
        pluginfunctions_t &p = pluginfunctions[i];
        std::snprintf(p.name, sizeof p.name, "libbus%d.so", i);
        p.getdescription = describe;
        p.configure = configure;
        p.loaded = 1;
    }
    num_plugins_loaded = 2;
    local_to_zarn.records[LOCAL_ROW_FIRST_CAN].io_type = 21;
    local_to_zarn.records[LOCAL_ROW_FIRST_CAN].word_a = 0x2F;
    for (auto _ : state) {
        IOConfig dialog(nullptr);
        dialog.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dialog.width());
    }
    plugins_reset();
}
BENCHMARK(BM_BuildIOConfigWithTwoPlugins)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
