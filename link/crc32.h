#pragma once
// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320) that can be continued
// over several calls through a caller-owned register, and small byte-order and
// copy helpers of the link.
#include <cstdint>

struct ZarnCanMsg;

extern const uint32_t crc32table[256];

// With init 1 the register starts at 0xFFFFFFFF, otherwise it continues from
// *state. The register (before the final complement) is stored back in
// *state; the complemented register is returned. A null state uses a static
// register of the function (not thread-safe).
uint32_t CRC32_Block(const void *data, uint32_t length, uint32_t *state, int init);

// The same CRC with the bytes of every 32-bit group fed in reverse order: the
// CRC a big-endian holder of the same words computes over its own bytes.
uint32_t CRC32_Block_EndianSwap(const void *data, uint32_t length, uint32_t *state, int init);

uint32_t u32_min(uint32_t a, uint32_t b);

// Copies length / 4 whole words; a remainder is reported and not copied.
void memcpy_32(void *destination, const void *source, uint32_t length);

uint64_t FLIP64(uint64_t x);

// Reverse the byte order of a frame's identifier word and of each data word
// that begins before its length (when the length is above 3).
int can_ntoh(ZarnCanMsg *frame);
int canid_ntoh(uint32_t *word);

int get_can_socket();
void set_can_socket(int socket);

int StatusMessageArraySize();
