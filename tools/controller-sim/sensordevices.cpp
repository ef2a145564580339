/*
 * Plays an air-fuel sensor, an exhaust temperature module and a shift light on the controller's
 * bus, and keeps an accelerometer sample file under the root folder. tick() holds a due time for
 * each periodic output and derives the values from the engine state and time it is given.
 * announce() makes the devices known, and onFrame() repeats that on request or passes light frames
 * to showLightFrame(), which prints changes. Device frames leave through send().
 */
#include "sensordevices.h"

#include "fakecontroller/fakecontroller.h"
#include "link/zarncanmsg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kAfrSerial = 0x031;
constexpr uint32_t kEgtSerial = 0x032;
constexpr uint32_t kLightSerial = 0x033;
constexpr uint8_t kEgtSubtype = 10; // four channels
constexpr uint8_t kLightSubtype = 1;
constexpr uint8_t kAfrSubtype = 20; // only named in its announcement
constexpr int kAfrPeriodMs = 50;
constexpr int kEgtPeriodMs = 100;
constexpr int kSamplePeriodMs = 20;
constexpr uint32_t kWbafrIndex = 144;
constexpr uint32_t kEgt4Index = 80;
constexpr const char *kSample = "/sys/class/input/event3/device/device/cur";

// Makes the parent folders only: "/r/sys/cur" gives "/r" and "/r/sys". Results of mkdir are
// ignored, since a folder may already exist; a real failure shows when the file is opened.
void makeFolders(const std::string &path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
}

// Exhaust temperature of one cylinder in degrees F.
double exhaustTemperature(const EngineState &e, int cylinder)
{
    // The factor spreads the four cylinders from 0.955 to 1.045 of the base. At 800 rpm and 2.5 %
    // throttle the base is 456 F, so cylinder 0 reads about 435 F.
    const double base = 350.0 + e.rpm * 0.12 + e.throttle * 4.0;
    return std::min(1700.0, base * (1.0 + 0.03 * (cylinder - 1.5)));
}

// Longitudinal acceleration in g from the change of vehicle speed (mph).
double longitudinalG(double seconds)
{
    const double dt = 0.1;
    // A coast of -6.5 mph per second gives about -0.3 g. In the first 0.1 s the earlier time is
    // negative, which engineAt() treats as idle, so the result is 0.
    const double mphPerS = (engineAt(seconds).speed - engineAt(seconds - dt).speed) / dt;
    return mphPerS * 0.44704 / 9.81;
}

} // namespace

SensorDevices::SensorDevices(FakeController &bus, const std::string &root) : m_bus(bus)
{
    if (root.empty())
        return;
    m_samplePath = root + kSample;
    makeFolders(m_samplePath);
    m_sampleFd = ::open(m_samplePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // A failed open is only reported: tick() then skips the sample while the bus devices carry on.
    if (m_sampleFd < 0)
        std::perror(("controller-sim: " + m_samplePath).c_str());
}

SensorDevices::~SensorDevices()
{
    if (m_sampleFd >= 0)
        ::close(m_sampleFd);
}

// The flag marks the id as a 29-bit one. length must not exceed 8, the size of the frame's data.
void SensorDevices::send(uint32_t canid29, const uint8_t *data, int length)
{
    can_frame f{};
    f.can_id = CAN_EFF_FLAG | canid29;
    f.can_dlc = uint8_t(length);
    std::memcpy(f.data, data, size_t(length));
    m_bus.sendFrame(f);
}

void SensorDevices::announce()
{
    const struct {
        uint32_t serial;
        uint8_t subtype;
    } devices[] = {
        {kAfrSerial, kAfrSubtype}, {kEgtSerial, kEgtSubtype}, {kLightSerial, kLightSubtype}};
    for (const auto &d : devices)
        send(canid_make(0, CANDEV_ALL, 0, CANDEV_SENSOR, d.serial), &d.subtype, 1);
}

void SensorDevices::tick(int64_t nowMs, double seconds, const EngineState &engine)
{
    if (nowMs >= m_afrDue) {
        // Reading packet: ratio as whole and 1/256, status nibble 2 while
        // the sensor heats in the first seconds, then 3.
        const double ratio = std::clamp(double(engine.afr), 0.0, 255.0);
        // The clamp keeps the whole part within one byte. A ratio of 12.8 is sent as 12 and 204,
        // the fraction being 0.8 x 256 cut to an integer.
        const int whole = int(ratio);
        const uint8_t data[8] = {0x81,
                                 uint8_t(whole),
                                 uint8_t((ratio - whole) * 256.0),
                                 uint8_t(seconds < 4.0 ? 0x20 : 0x30),
                                 0,
                                 0,
                                 0,
                                 0};
        send(canid_make(0, 0, kWbafrIndex, CANDEV_SENSOR, kAfrSerial), data, 8);
        // The next due time counts from now, so a late tick delays the schedule instead of causing
        // a burst to catch up.
        m_afrDue = nowMs + kAfrPeriodMs;
    }
    if (nowMs >= m_egtDue) {
        uint8_t data[8];
        for (int c = 0; c < 4; ++c) {
            // Counts are eighths of a degree, high byte first: 1000 F is 8000, sent as 1F 40. The
            // 1700 F cap gives 13600, well within 16 bits.
            const unsigned count = unsigned(exhaustTemperature(engine, c) * 8.0);
            data[2 * c] = uint8_t(count >> 8);
            data[2 * c + 1] = uint8_t(count);
        }
        send(canid_make(1, CANDEV_ALL, kEgt4Index, CANDEV_SENSOR, kEgtSerial), data, 8);
        m_egtDue = nowMs + kEgtPeriodMs;
    }
    if (m_sampleFd >= 0 && nowMs >= m_sampleDue) {
        writeSample(seconds, engine);
        m_sampleDue = nowMs + kSamplePeriodMs;
    }
}

void SensorDevices::writeSample(double seconds, const EngineState &engine)
{
    // Raw counts of 1/2048 g: the first value is minus the vertical axis, the
    // second the lateral, the third the longitudinal one, as the display's
    // sensor is mounted level.
    const double lateral = engine.speed > 10.0f ? 0.3 * std::sin(seconds / 3.0) : 0.0;
    const double vertical = 1.0 + 0.02 * std::sin(seconds * 7.0);
    char line[40];
    // Fixed width, written over the old line at offset 0, so that a reader
    // never finds the file empty or half written.
    const int n = std::snprintf(line, sizeof(line), "%6d,%6d,%6d\n", int(-vertical * 2048.0),
                                int(lateral * 2048.0), int(longitudinalG(seconds) * 2048.0));
    // A short write counts as a failure too, since it would leave part of the old line behind.
    if (::pwrite(m_sampleFd, line, size_t(n), 0) != n)
        std::perror("controller-sim: accelerometer sample");
}

void SensorDevices::onFrame(const can_frame &f)
{
    if (!(f.can_id & CAN_EFF_FLAG))
        return;
    const uint32_t id = f.can_id & CAN_EFF_MASK;
    // A broadcast with target serial 1 is taken as a request for the devices to announce
    // themselves again.
    if (canid_data_bit(id) == 0 && canid_target_type(id) == CANDEV_ALL &&
        canid_target_serial(id) == 1) {
        announce();
        return;
    }
    // The length check matters because showLightFrame() compares and stores all 8 bytes and reads
    // LED codes up to the last one.
    if (canid_data_bit(id) == 0 && canid_target_type(id) == CANDEV_SENSOR &&
        canid_target_serial(id) == kLightSerial && f.can_dlc == 8)
        showLightFrame(f);
}

void SensorDevices::showLightFrame(const can_frame &f)
{
    // Byte 1 tells bar frames from side LED frames. Each kind is compared with its own last frame,
    // so alternating between them does not print unchanged content; the seen flag lets the first
    // of each through.
    const bool bar = f.data[1] == 0;
    uint8_t *last = bar ? m_bar : m_side;
    bool &seen = bar ? m_barSeen : m_sideSeen;
    if (seen && std::memcmp(last, f.data, 8) == 0)
        return;
    std::memcpy(last, f.data, 8);
    seen = true;
    if (bar) {
        // Colour codes of the ten positions, '.' for a dark LED.
        char leds[11];
        for (int p = 0; p < 10; ++p) {
            // Each byte holds two positions, low nibble first: 0xA3 in byte 3 shows as "3a" at
            // positions 0 and 1.
            const int code = (f.data[3 + p / 2] >> (p % 2 ? 4 : 0)) & 0xF;
            leds[p] = code ? char(code < 10 ? '0' + code : 'a' + code - 10) : '.';
        }
        leds[10] = '\0';
        // Byte 2 packs brightness above two flash bits: 0x7D prints brightness 31, flash 1.
        std::fprintf(stderr, "shift light %03x: bar [%s] brightness %d flash %d\n", kLightSerial,
                     leds, f.data[2] >> 2, f.data[2] & 3);
    } else {
        std::fprintf(stderr,
                     "shift light %03x: side LEDs %02x %02x %02x %02x (colour + 16 x brightness, "
                     "as sent) flash %02x\n",
                     kLightSerial, f.data[3], f.data[4], f.data[5], f.data[6], f.data[2]);
    }
}
