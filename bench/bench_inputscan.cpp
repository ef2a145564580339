// One tick of the scan of the display's own pins with all ten configured:
// period inputs for engine speed, vehicle speed and frequency, switch inputs,
// two switched outputs and two slow analog rows, of which each tick converts
// one. Standalone mode, so the copies into Monitor and the engine-speed
// signal are part of the tick. The files are plain files under a temporary
// root, re-read from offset 0 as the chip's would be.
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/odometer.h"
#include "mainwindow/startup.h"
#include "sensors/flash.h"
#include "sensors/localsensorreadthread.h"
#include "support/temproot.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

const QString IO = QStringLiteral(LOCAL_IO_FOLDER);

void setPin(int pin, int type, const char *name = nullptr)
{
    local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_PIN + pin - 1];
    r.io_type = type;
    if (name)
        std::snprintf(r.name, LOCAL_NAME_SIZE, "%s", name);
}

} // namespace

static void BM_ScanTick(benchmark::State &state)
{
    TempRoot root;
    local_settings_defaults();
    monitor_reset();
    odometer_reset();
    boardcalibration = boardcalibration_struct{};
    boardcalibration.version = 4;
    boardcalibration.m = 1.0f;
    g_standalone_enabled = true;
    local_to_zarn.odo_speed_source = 2;

    for (const char *f : {"inputs", "out1", "out2", "sp_settings", "sp_tristate", "sg_tristate"})
        root.writeFile(IO + f, "0\n");
    root.writeFile(IO + "vin", "12600\n");
    for (int n = 0; n < 9; ++n)
        root.writeFile(IO + QStringLiteral("ic%1").arg(n), "750000\n");
    for (int n = 0; n < 8; ++n)
        root.writeFile(IO + QStringLiteral("sp%1_analog").arg(n), "2500\n");
    for (int n = 0; n < 2; ++n)
        root.writeFile(IO + QStringLiteral("sg%1_analog").arg(n), "2500\n");

    setPin(1, 11);
    setPin(2, 12);
    setPin(3, 5);
    setPin(4, 10);
    setPin(5, 23);
    setPin(6, 9);
    setPin(7, 8, "[ok]");
    setPin(8, 14);
    setPin(9, 3);
    setPin(10, 2);

    localSensorReadThread scan;
    scan.run();
    scan.pause(); // ticks are driven here
    for (int i = 0; i < 100; ++i)
        scan.readsensors(); // files opened, filters settled
    for (auto _ : state)
        scan.readsensors();
    scan.stop();
    g_standalone_enabled = false;
}
BENCHMARK(BM_ScanTick)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
