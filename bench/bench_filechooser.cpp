// Opening the file chooser on a folder of 5,000 data logs, as the Playback
// button does after a season of recording: build the dialog, read and sort
// the folder through the name filters, fill the list and show it. The
// target is under 100 ms here.
#include "benchmain.h"
#include "menus/dlgfilebrowser.h"
#include "support/temproot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <benchmark/benchmark.h>

namespace {

void BM_OpenChooserOn5000Logs(benchmark::State &state)
{
    TempRoot root;
    for (const char *p : {"/media/sda1", "/media/sdb1", "/media/mmcblk1p1"})
        root.shell().script(QStringLiteral("mount | grep \"%1\"").arg(QLatin1String(p)), 1);
    for (int i = 0; i < 5000; ++i) {
        QFile f(root.real(
            QStringLiteral("/internal/logs/%1.dlz").arg(3150000 + i * 7, 8, 10, QLatin1Char('0'))));
        f.open(QIODevice::WriteOnly);
    }
    QDir().mkpath(root.real("/internal/logs/old"));
    int items = 0;
    for (auto _ : state) {
        dlgFileBrowser dialog(nullptr, QStringLiteral("Select Log File"),
                              QStringLiteral("<small>Select the log file for playback.</small>"),
                              QStringLiteral("/internal/logs"));
        dialog.setNameFilters({QStringLiteral("*.dl"), QStringLiteral("*.dlz"),
                               QStringLiteral("*.DL"), QStringLiteral("*.DLZ")});
        dialog.configureAction1Button(QStringLiteral("Open"), true);
        dialog.setEnableDelete(true);
        dialog.show();
        QCoreApplication::processEvents();
        items = dialog.fileList()->count();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = items;
}
BENCHMARK(BM_OpenChooserOn5000Logs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
