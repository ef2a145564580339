#pragma once
// Records kept in blocks of the flash device "/dev/mtd0". A block (one erase
// unit) holds a 16-bit length, the 16-bit byte sum of the content, then the
// content; an erased block reads length 0xFFFF. Where the device is a plain
// file (a machine without the flash), it is read and written as a file with
// FLASH_FALLBACK_ERASE_SIZE bytes per block.
#include <cstdint>

#define FLASH_DEVICE_PATH "/dev/mtd0"
enum : uint32_t { FLASH_FALLBACK_ERASE_SIZE = 0x10000, FLASH_BOARD_BLOCK = 63 };

#pragma pack(push, 1)
// The factory's board record: version, and the gain and offset of the
// analog inputs.
struct alignas(4) boardcalibration_struct {
    uint8_t version;
    uint8_t align[3];
    float m;
    float b;
    uint32_t caldate; // seconds since 1970
};
#pragma pack(pop)
static_assert(sizeof(boardcalibration_struct) == 16, "the board record is 16 bytes");

extern boardcalibration_struct boardcalibration;

// The byte sum of `len` bytes, modulo 65536; 0 for a length of 0 or less.
uint16_t checksum(const char *data, int len);
// Copies up to maxLength bytes of the block's content to dest and gives their
// count; 0 (dest untouched) for a missing device, an erased or damaged block
// or a checksum mismatch.
int FLASH_read(int block, void *dest, unsigned maxLength);
// Erases the block and writes the header and the data; 1 on success, 0 on
// failure (also for a length that does not fit the block).
int FLASH_store(int block, const char *data, int len);
