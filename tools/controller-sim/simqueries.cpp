#include "simqueries.h"

#include "tuning/mirror/icf.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr uint32_t kControllerSerialNumber = 48213;
constexpr uint32_t kDateCode = 0x20210301;

struct NamedInput {
    int number;
    const char *name;
    const char *description;
    // How a gauge shows it: units, input style (8 and 16 are on/off), input
    // type (3 rotational speed), gauge range, normal and caution bands, and
    // for a rotational speed the tyre diameter (inches) and gear ratio.
    const char *units;
    int32_t style;
    int32_t type;
    float gauge[6]; // minimum, maximum, normal low, high, caution low, high
    float tireDiameter;
    float gearRatio;
};

const NamedInput kInputs[] = {
    {1, "Fuel Press", "Fuel rail pressure, psi", "psi", 1, 1, {0, 100, 35, 70, 25, 85}, 0, 0},
    {SimQueries::SpeedInput,
     "Speed",
     "Vehicle speed, mph",
     "mph",
     2,
     3,
     {0, 160, 0, 160, 0, 160},
     26.0f,
     3.73f},
    {3, "Boost Ref", "Boost reference, psi", "psi", 1, 1, {0, 30, 0, 20, 0, 25}, 0, 0},
    {4, "Flex Fuel", "Ethanol content, %", "%", 1, 1, {0, 100, 0, 100, 0, 100}, 0, 0},
    {5, "Brake Sw", "Brake pedal switch", "", 8, 5, {0, 1, 0, 1, 0, 1}, 0, 0},
};

const char *const kOutputs[] = {"Fan 1", "Fan 2", "Fuel Pump", "Shift Light"};
const char *const kSwitches[] = {"Fans", "Pump Prime", "Nitrous Arm", "Line Lock"};

template <typename T> void put(char *record, int offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

// Names and describes the inputs in the I/O definition `io` (the display's
// order).
QByteArray withNamedInputs(QByteArray io)
{
    io.resize(int(ICF_IO_SIZE), '\0');
    for (const NamedInput &in : kInputs) {
        char *record = io.data() + 16 + 332 * (in.number - 1);
        std::strncpy(record, in.name, 18);
        std::strncpy(record + 18, in.description, 26);
        put<uint32_t>(record, 44, 1); // in use
        put(record, 56, in.style);
        put(record, 64, in.type);
        for (int i = 0; i < 6; ++i)
            put(record, 76 + 4 * i, in.gauge[i]);
        put(record, 280, in.tireDiameter);
        put(record, 284, in.gearRatio);
    }
    return io;
}

// A stored log: a few minutes of made-up records.
QByteArray logContents(int kilobytes, char seed)
{
    QByteArray data(kilobytes * 1024, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(seed + i * 13 + i / 4096);
    return data;
}

} // namespace

SimIdentity SimQueries::s_identity;

void SimQueries::setIdentity(const SimIdentity &identity)
{
    s_identity = identity;
}

SimQueries::SimQueries(FakeController &ecu, FakeBlocks &blocks) : m_queries(ecu)
{
    m_queries.setSystemInfo(kControllerSerialNumber, s_identity.firmware, s_identity.controllerType,
                            kDateCode);
    // The rest of what the About box shows: a profile, an engine that has run
    // a while with traction speed management on, and a throttle auto-set still
    // to be done (the box then reminds of it).
    m_queries.setSystemInfoWord(12, 0x2);      // profile
    m_queries.setSystemInfoWord(16, 0);        // throttle auto-set done
    m_queries.setSystemInfoWord(292, 4444200); // engine seconds: 1234.5 hours
    m_queries.setSystemInfoWord(316, 1);       // traction speed management
    m_queries.setClockListener([](uint32_t localSeconds) {
        const time_t t = time_t(localSeconds);
        tm parts{};
        char text[64] = "?";
        if (gmtime_r(&t, &parts))
            std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts);
        std::fprintf(stderr, "controller-sim: clock set to %s (local time)\n", text);
    });
    for (int word = 0; word < 8; ++word)
        m_queries.setGroupFlag(word, 1);
    // No nitrous and no traction control: the channel picker hides those
    // groups until "Show all channels" is ticked.
    m_queries.setGroupFlag(2, 0);
    m_queries.setGroupFlag(6, 0);
    for (const NamedInput &in : kInputs) {
        m_queries.setInput(in.number, in.name);
        m_queries.setInputUnits(in.number, in.units);
    }
    for (int i = 0; i < 4; ++i) {
        m_queries.setOutput(i + 1, kOutputs[i]);
        m_queries.setSoftSwitchName(i + 1, kSwitches[i]);
        m_queries.setSoftSwitch(i + 1, uint32_t(i + 1), 0.0f);
    }
    blocks.setImage(ICF_IO, withNamedInputs(blocks.image(ICF_IO)));
    m_queries.setLogs({{"LOG00001.DLZ", logContents(48, 1)},
                       {"LOG00002.DLZ", logContents(120, 2)},
                       {"LOG00003.DLZ", logContents(20, 3)}});
}
