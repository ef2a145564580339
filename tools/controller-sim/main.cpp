// The controller simulator: listens as the bus process for "can0" in the given
// folder (default $VELTRASTRAND_CAN_DIR), serves one display at a time as an
// engine controller: announces itself, broadcasts its clock and an engine run
// on the main channels, and answers the command blocks the display sends.
//
//     controller-sim <folder>
#include "enginerun.h"
#include "link/canlink.h"
#include "platform/canport.h"
#include "platform/clock.h"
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
#include <unistd.h>

namespace {

std::atomic<bool> stopRequested{false};

constexpr uint32_t kSerial = 0x0C5;
constexpr uint32_t kControllerSerialNumber = 48213;
constexpr uint32_t kDateCode = 0x20210301;
constexpr uint32_t kFirmware = 0x06000210; // 6.0, newer broadcast layout
constexpr uint32_t kControllerType = 1;

enum : uint32_t {
    CMD_DISPLAY_CONFIGURATION = 66,
    CMD_SYSTEM_INFORMATION = 83,
    CMD_READ_SOFT_SWITCHES = 210,
    CMD_WRITE_SOFT_SWITCH = 211,
};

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
    {31, 500, &EngineState::coolant}, // coolant temperature
    {33, 500, &EngineState::battery}, // battery voltage
};
constexpr int kClockPeriodMs = 50;
constexpr int kChannelCount = int(sizeof(kChannels) / sizeof(kChannels[0]));

void putWord(QByteArray &record, int word, uint32_t value)
{
    std::memcpy(record.data() + 4 * word, &value, 4);
}

// Records are built in the display's order and sent as the controller holds
// them (every word byte-reversed).
QByteArray systemInformation()
{
    QByteArray info(2348, '\0');
    putWord(info, 0, kControllerSerialNumber);
    putWord(info, 1, kDateCode);
    putWord(info, 2, kFirmware);
    putWord(info, 6, kControllerType);
    return FakeController::swapped(info);
}

QByteArray displayConfiguration()
{
    return FakeController::swapped(QByteArray(8752, '\0'));
}

// Ten records {output, spare word, value}; switches 1 to 4 drive outputs.
QByteArray softSwitches()
{
    QByteArray records(120, '\0');
    for (int n = 0; n < 10; ++n)
        putWord(records, 3 * n, n < 4 ? uint32_t(n + 1) : 0xFFFFFFFFu);
    return FakeController::swapped(records);
}

FakeController::Handler writeSoftSwitch(FakeController *ecu)
{
    return [ecu](const FakeController::Request &r) {
        QByteArray records = ecu->image(CMD_READ_SOFT_SWITCHES);
        const uint64_t end = uint64_t(r.header.offset) + uint64_t(r.data.size());
        if (r.data.size() != 4 || end > uint64_t(records.size()))
            return FakeController::Reply::error(FakeController::OutOfRange);
        records.replace(int(r.header.offset), 4, r.data);
        ecu->setImage(CMD_READ_SOFT_SWITCHES, records);
        return FakeController::Reply::ok();
    };
}

uint64_t clockNow()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return localClockMs(tv.tv_sec, long(tv.tv_usec));
}

void serve(int fd, int64_t startMs)
{
    FakeController ecu(fd, -1, kSerial);
    ecu.setImage(CMD_SYSTEM_INFORMATION, systemInformation());
    ecu.setImage(CMD_DISPLAY_CONFIGURATION, displayConfiguration());
    ecu.setImage(CMD_READ_SOFT_SWITCHES, softSwitches());
    ecu.setHandler(CMD_WRITE_SOFT_SWITCH, writeSoftSwitch(&ecu));
    ecu.start();
    ecu.announce();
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
        ::poll(nullptr, 0, 5);
    }
    ecu.stop();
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
        std::fprintf(stderr, "usage: controller-sim <folder>\n");
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = platform::canListen(dir, "can0");
    if (listener < 0) {
        std::perror("controller-sim: listen");
        return 1;
    }
    std::fprintf(stderr, "controller-sim: controller %03x on %s/can0\n", kSerial, dir);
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
        serve(fd, startMs);
        platform::canClose(fd);
        std::fprintf(stderr, "controller-sim: display gone\n");
    }
    ::close(listener);
    const std::string path = std::string(dir) + "/can0";
    ::unlink(path.c_str());
    return 0;
}
