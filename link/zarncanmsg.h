#pragma once
// The link's 16-byte frame record and the 29-bit identifier layout shared by
// every frame on the controller bus.
#include <cstdint>

// bits 0-10 source serial, 11-13 source type, 14-24 target serial or broadcast
// index, 25-27 target type, 28 data bit.
enum CanDeviceType : uint32_t {
    CANDEV_CONTROLLER = 2,
    CANDEV_SENSOR = 4,
    CANDEV_DISPLAY = 5,
    CANDEV_ALL = 7,
};

inline constexpr uint32_t canid_make(uint32_t dataBit, uint32_t targetType, uint32_t targetSerial,
                                     uint32_t sourceType, uint32_t sourceSerial)
{
    return ((dataBit & 1u) << 28) | ((targetType & 7u) << 25) | ((targetSerial & 0x7FFu) << 14) |
           ((sourceType & 7u) << 11) | (sourceSerial & 0x7FFu);
}
inline constexpr uint32_t canid_source_serial(uint32_t id)
{
    return id & 0x7FFu;
}
inline constexpr uint32_t canid_source_type(uint32_t id)
{
    return (id >> 11) & 7u;
}
inline constexpr uint32_t canid_target_serial(uint32_t id)
{
    return (id >> 14) & 0x7FFu;
}
inline constexpr uint32_t canid_target_type(uint32_t id)
{
    return (id >> 25) & 7u;
}
inline constexpr uint32_t canid_data_bit(uint32_t id)
{
    return (id >> 28) & 1u;
}

#pragma pack(push, 1)
struct ZarnCanMsg {
    // The 29-bit identifier shifted left by 3, with bit 2 (extended mark) set.
    uint32_t id;
    uint8_t dlc;
    uint8_t data[8];
    uint8_t fmi; // filter-match byte, always 0
    uint8_t spare[2];
};
#pragma pack(pop)
static_assert(sizeof(ZarnCanMsg) == 16, "ZarnCanMsg is a 16-byte record");

inline constexpr uint32_t zarnmsg_id_word(uint32_t canid29)
{
    return (canid29 << 3) | 4u;
}
inline constexpr uint32_t zarnmsg_canid(uint32_t idWord)
{
    return idWord >> 3;
}
