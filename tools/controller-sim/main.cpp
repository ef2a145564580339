// The controller simulator: listens as the bus process for "can0" in the given
// folder (default $VELTRASTRAND_CAN_DIR), serves one display at a time as an
// engine controller: announces itself, broadcasts its clock and an engine run
// on the main channels, and answers the command blocks the display sends.
// Sensor devices share the bus (sensordevices.h); given the display's root
// folder, the simulator also rewrites its accelerometer sample there, plays a
// GPS receiver at <root>/dev/ttyUSB0 and a wheel-speed device on the second
// bus ("can1"). "--no-gps" leaves out the receiver and the second bus.
// "--firmware=<hex>" makes the controller report another firmware version
// word (for example 0x05000000 for 5.0) and "--controller-type=<n>" another
// controller type (2 and above are not supported by the display), so that
// the display's status bar shows its mismatch texts.
//
//     controller-sim <folder> [<root folder>] [--no-gps] [--firmware=<hex>]
//                    [--controller-type=<n>]
#include "configblocks.h"
#include "enginerun.h"
#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakecontroller.h"
#include "gpsreceiver.h"
#include "link/canlink.h"
#include "platform/canport.h"
#include "platform/clock.h"
#include "secondbus.h"
#include "sensordevices.h"
#include "servicecommands.h"
#include "simqueries.h"

#include <atomic>
#include <cerrno>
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

const char kUsage[] = "usage: controller-sim <folder> [<root folder>] [--no-gps] "
                      "[--firmware=<hex>] [--controller-type=<n>]\n";

// The number after `prefix` in `arg`; false when `arg` is another option or
// the number does not parse whole.
bool numberOption(const std::string &arg, const char *prefix, int base, long long *value)
{
    const std::string p(prefix);
    if (arg.compare(0, p.size(), p) != 0)
        return false;
    const std::string text = arg.substr(p.size());
    char *end = nullptr;
    errno = 0;
    *value = std::strtoll(text.c_str(), &end, base);
    return !text.empty() && errno == 0 && end && *end == '\0';
}

} // namespace

int main(int argc, char *argv[])
{
    const char *dir = argc > 1 ? argv[1] : std::getenv("VELTRASTRAND_CAN_DIR");
    if (!dir || !*dir) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string root;
    bool gps = true;
    SimIdentity identity;
    for (int i = 2; i < argc; ++i) {
        const std::string arg(argv[i]);
        long long n = 0;
        if (i == 2 && arg.compare(0, 2, "--") != 0) {
            root = arg;
        } else if (arg == "--no-gps") {
            gps = false;
        } else if (numberOption(arg, "--firmware=", 16, &n) && n >= 0 && n <= 0xFFFFFFFFll) {
            identity.firmware = uint32_t(n);
        } else if (numberOption(arg, "--controller-type=", 10, &n) && n >= 0 && n <= 255) {
            identity.controllerType = int32_t(n);
        } else {
            std::fprintf(stderr, "controller-sim: unknown or bad option \"%s\"\n", argv[i]);
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    SimQueries::setIdentity(identity);
    if (identity.firmware != SimIdentity().firmware ||
        identity.controllerType != SimIdentity().controllerType)
        std::fprintf(stderr, "controller-sim: reports firmware %08x, controller type %d\n",
                     identity.firmware, int(identity.controllerType));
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
