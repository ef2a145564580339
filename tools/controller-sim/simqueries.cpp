#include "simqueries.h"

#include "tuning/icf.h"

#include <cstring>

namespace {

constexpr uint32_t kControllerSerialNumber = 48213;
constexpr uint32_t kDateCode = 0x20210301;
constexpr uint32_t kFirmware = 0x06000210; // 6.0, newer broadcast layout
constexpr int32_t kControllerType = 1;

struct NamedInput {
    int number;
    const char *name;
    const char *description;
};

const NamedInput kInputs[] = {
    {1, "Fuel Press", "Fuel rail pressure, psi"},
    {SimQueries::SpeedInput, "Speed", "Vehicle speed, mph"},
    {3, "Boost Ref", "Boost reference, psi"},
    {4, "Flex Fuel", "Ethanol content, %"},
};

const char *const kOutputs[] = {"Fan 1", "Fan 2", "Fuel Pump", "Shift Light"};
const char *const kSwitches[] = {"Fans", "Pump Prime", "Nitrous Arm", "Line Lock"};

// Names the inputs in the I/O definition `io` (the display's order).
QByteArray withNamedInputs(QByteArray io)
{
    io.resize(int(ICF_IO_SIZE), '\0');
    for (const NamedInput &in : kInputs) {
        char *record = io.data() + 16 + 332 * (in.number - 1);
        std::strncpy(record, in.name, 18);
        std::strncpy(record + 18, in.description, 26);
        const uint32_t inUse = 1;
        std::memcpy(record + 44, &inUse, 4);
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

SimQueries::SimQueries(FakeController &ecu, FakeBlocks &blocks) : m_queries(ecu)
{
    m_queries.setSystemInfo(kControllerSerialNumber, kFirmware, kControllerType, kDateCode);
    for (int word = 0; word < 8; ++word)
        m_queries.setGroupFlag(word, 1);
    // No nitrous and no traction control: the channel picker hides those
    // groups until "Show all channels" is ticked.
    m_queries.setGroupFlag(2, 0);
    m_queries.setGroupFlag(6, 0);
    for (const NamedInput &in : kInputs)
        m_queries.setInput(in.number, in.name);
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
