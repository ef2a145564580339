// The controller simulator: listens as the bus process for "can0" in the given
// folder (default $VELTRASTRAND_CAN_DIR), serves one display at a time as an
// engine controller: announces itself, broadcasts its clock and an engine run
// on the main channels, and answers the command blocks the display sends.
// Sensor devices share the bus (sensordevices.h); given the display's root
// folder, the simulator also rewrites its accelerometer sample there, plays a
// GPS receiver at <root>/dev/ttyUSB0 and a wheel-speed device on the second
// bus ("can1"). "--no-gps" leaves out the receiver and the second bus.
//
//     controller-sim <folder> [<root folder>] [--no-gps]
#include "configblocks.h"
#include "enginerun.h"
#include "gpsreceiver.h"
#include "link/canlink.h"
#include "platform/canport.h"
#include "platform/clock.h"
#include "secondbus.h"
#include "sensordevices.h"
#include "servicecommands.h"
#include "simqueries.h"
#include "support/fakeblocks.h"
#include "support/fakecontroller.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> stopRequested{false};

constexpr uint32_t kSerial = 0x0C5;
// One broadcast channel of the engine run.
struct Channel {
    uint32_t index; // broadcast index (newer layout)
    int periodMs;
    float EngineState::*value;
};

const Channel kChannels[] = {
    {1, 20, &EngineState::rpm},       // engine speed
    {29, 20, &EngineState::throttle}, // throttle position
    {5, 50, &EngineState::targetAfr}, // target air-fuel ratio
    {6, 50, &EngineState::afr},       // air-fuel ratio, left
    {8, 50, &EngineState::afr},       // air-fuel ratio, average
    {34, 100, &EngineState::oil},     // oil pressure
    {220, 100, &EngineState::speed},  // vehicle speed
    {299, 100, &EngineState::speed},  // user input 2, "Speed"
    {31, 500, &EngineState::coolant}, // coolant temperature
    {33, 500, &EngineState::battery}, // battery voltage
};
constexpr int kClockPeriodMs = 50;
constexpr int kChannelCount = int(sizeof(kChannels) / sizeof(kChannels[0]));

uint64_t clockNow()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return localClockMs(tv.tv_sec, long(tv.tv_usec));
}

void serve(int fd, int64_t startMs, const std::string &root)
{
    FakeController ecu(fd, -1, kSerial);
    SensorDevices devices(ecu, root);
    ecu.setFrameObserver([&devices](const can_frame &f) { devices.onFrame(f); });
    FakeBlocks blocks(ecu);
    installConfigurationBlocks(blocks);
    installFuelLearnClear(ecu, blocks);
    SimQueries queries(ecu, blocks);
    SimServiceCommands service(ecu);
    ecu.start();
    ecu.announce();
    devices.announce();
    int64_t clockDue = 0;
    int64_t due[kChannelCount] = {};
    while (!stopRequested && ecu.connected()) {
        const int64_t now = platform::monotonicMs() - startMs;
        const EngineState engine = engineAt(double(now) / 1000.0);
        if (now >= clockDue) {
            ecu.broadcastClock(clockNow());
            clockDue = now + kClockPeriodMs;
        }
        for (int i = 0; i < kChannelCount; ++i) {
            if (now < due[i])
                continue;
            ecu.broadcastChannel(kChannels[i].index, engine.*kChannels[i].value);
            due[i] = now + kChannels[i].periodMs;
        }
        devices.tick(now, double(now) / 1000.0, engine);
        service.tick(now);
        ::poll(nullptr, 0, 5);
    }
    ecu.stop();
    ecu.setFrameObserver(nullptr);
}

void onSignal(int)
{
    stopRequested = true;
}

} // namespace

int main(int argc, char *argv[])
{
    const char *dir = argc > 1 ? argv[1] : std::getenv("VELTRASTRAND_CAN_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "usage: controller-sim <folder> [<root folder>] [--no-gps]\n");
        return 2;
    }
    const std::string root = argc > 2 ? argv[2] : "";
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = platform::canListen(dir, "can0");
    if (listener < 0) {
        std::perror("controller-sim: listen");
        return 1;
    }
    std::fprintf(stderr, "controller-sim: controller %03x on %s/can0\n", kSerial, dir);
    std::thread gpsThread;
    std::thread secondBus;
    bool gps = true;
    for (int i = 3; i < argc; ++i)
        if (std::string(argv[i]) == "--no-gps")
            gps = false;
    if (gps && !root.empty()) {
        gpsThread = std::thread([root] { playGpsReceiver(root, stopRequested); });
        secondBus = std::thread([dir] { playSecondBus(dir, stopRequested); });
    }
    const int64_t startMs = platform::monotonicMs();
    while (!stopRequested) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        platform::canAdoptStandIn(fd);
        std::fprintf(stderr, "controller-sim: display connected\n");
        serve(fd, startMs, root);
        platform::canClose(fd);
        std::fprintf(stderr, "controller-sim: display gone\n");
    }
    if (gpsThread.joinable())
        gpsThread.join();
    if (secondBus.joinable())
        secondBus.join();
    ::close(listener);
    const std::string path = std::string(dir) + "/can0";
    ::unlink(path.c_str());
    return 0;
}
