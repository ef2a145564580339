// Opening the configuration dialog as the main menu does, over a zone tree
// of about 600 files (regions, sub-regions, top-level aliases and the table
// files that are left out): walk and measure the zone names, fill the zone
// box, find the current zone and show the dialog. The target is under 50 ms
// here.
#include "benchmain.h"
#include "mainwindow/startup.h"
#include "menus/configurationmenu.h"
#include "support/temproot.h"

#include <QComboBox>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const char *const kRegions[] = {"Africa",   "America", "Antarctica", "Asia",
                                "Atlantic", "Europe",  "Indian",     "Pacific"};

// Lays about 600 zone files into the root; their number.
int layZoneTree(TempRoot &root)
{
    const QByteArray zone(120, 'z');
    int files = 0;
    auto add = [&](const QString &name) {
        root.writeFile(QStringLiteral("/usr/share/zoneinfo/") + name, zone);
        ++files;
    };
    for (const char *region : kRegions)
        for (int i = 0; i < 60; ++i)
            add(QStringLiteral("%1/City_%2").arg(QLatin1String(region)).arg(i));
    for (const char *sub : {"Argentina", "Indiana", "Kentucky", "North_Dakota"})
        for (int i = 0; i < 12; ++i)
            add(QStringLiteral("America/%1/Town_%2").arg(QLatin1String(sub)).arg(i));
    for (int i = 0; i < 50; ++i)
        add(QStringLiteral("Alias%1").arg(i));
    for (const char *name : {"UTC", "GMT", "EST", "MST", "CET", "WET", "EET", "GB", "NZ", "PRC"})
        add(QLatin1String(name));
    for (const char *table : {"zone.tab", "zone1970.tab", "iso3166.tab", "tzdata.zi",
                              "leapseconds.list", "leap-seconds.list"})
        add(QLatin1String(table));
    add(QStringLiteral("Europe/Berlin"));
    return files;
}

void BM_OpenConfigurationMenu(benchmark::State &state)
{
    TempRoot root;
    const int files = layZoneTree(root);
    root.shell().script(QStringLiteral("readlink ") + root.real("/etc/localtime"), 0,
                        "/usr/share/zoneinfo/Europe/Berlin\n");
    g_standalone_enabled = false;
    for (auto _ : state) {
        ConfigurationMenu dialog(nullptr, nullptr);
        dialog.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dialog.findChild<QComboBox *>()->currentIndex());
    }
    state.counters["zone files"] = files;
}
BENCHMARK(BM_OpenConfigurationMenu)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
