/*
 * Computes a table-driven CRC-32 one byte at a time, and turns the byte order of CAN frames in
 * place. Both CRC functions pick their register through startRegister, feed bytes through step,
 * and store the register before complementing the result. A checksum spread over several calls
 * passes init 1 on the first call and another value on the rest.
 */
#include "link/crc32.h"

#include "link/zarncanmsg.h"
#include "platform/log.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {
// Entry i is i after eight shift steps: 128 shifts down to 1 in seven, and the eighth gives
// 0xEDB88320.
constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k)
            r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[i] = r;
    }
    return t;
}
constexpr std::array<uint32_t, 256> table = makeTable();

inline uint32_t step(uint32_t reg, uint8_t b)
{
    return table[(reg ^ b) & 0xFFu] ^ (reg >> 8);
}
// The caller's register, or the function's own when the caller passes none.
uint32_t &startRegister(uint32_t *state, uint32_t &own, int init)
{
    // Each CRC function owns a separate static register, so a null-state run cannot continue in
    // the other one.
    uint32_t &reg = state ? *state : own;
    if (init == 1)
        reg = 0xFFFFFFFFu;
    return reg;
}
} // namespace

const uint32_t crc32table[256] = {
#define R(i) table[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i)                                                                                     \
    R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

uint32_t CRC32_Block(const void *data, uint32_t length, uint32_t *state, int init)
{
    static uint32_t staticRegister;
    uint32_t &reg = startRegister(state, staticRegister, init);
    uint32_t r = reg;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (uint32_t i = 0; i < length; ++i)
        r = step(r, p[i]);
    reg = r;
    return ~r;
}

uint32_t CRC32_Block_EndianSwap(const void *data, uint32_t length, uint32_t *state, int init)
{
    static uint32_t staticRegister;
    uint32_t &reg = startRegister(state, staticRegister, init);
    uint32_t r = reg;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t i = 0;
    // Groups count from the start of each call, so a split run matches a single pass only if every
    // piece but the last is a multiple of 4. Six bytes are fed as 3, 2, 1, 0, 5, 4.
    for (; i + 4 <= length; i += 4) {
        r = step(r, p[i + 3]);
        r = step(r, p[i + 2]);
        r = step(r, p[i + 1]);
        r = step(r, p[i]);
    }
    for (uint32_t k = length - i; k > 0; --k) // tail fed last byte first
        r = step(r, p[i + k - 1]);
    reg = r;
    return ~r;
}

uint32_t u32_min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

void memcpy_32(void *destination, const void *source, uint32_t length)
{
    std::memcpy(destination, source, length & ~3u);
    if (length & 3u)
        vlog::info(lcLink(), "memcpy_32: error %u bytes left\n", length & 3u);
}

uint64_t FLIP64(uint64_t x)
{
    // Swaps the 32-bit halves and keeps the byte order inside each.
    return (x << 32) | (x >> 32);
}

int canid_ntoh(uint32_t *word)
{
    if (word)
        *word = __builtin_bswap32(*word);
    return 0;
}

int can_ntoh(ZarnCanMsg *frame)
{
    if (!frame)
        return 0;
    uint32_t id;
    std::memcpy(&id, &frame->id, 4);
    canid_ntoh(&id);
    std::memcpy(&frame->id, &id, 4);
    if (frame->dlc > 3) {
        // A length of 5 turns both words, bytes 5 to 7 included; the second bound keeps a length
        // above 8 inside the data.
        for (unsigned off = 0; off < frame->dlc && off + 4 <= 8; off += 4) {
            uint32_t w;
            std::memcpy(&w, frame->data + off, 4);
            canid_ntoh(&w);
            std::memcpy(frame->data + off, &w, 4);
        }
    }
    return 0;
}

int StatusMessageArraySize()
{
    return 57;
}
