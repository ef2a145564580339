#pragma once
// What the grid and fuel table editors share: one exchange about a byte
// range of a block mirror, and float access to the mirrors.
#include <cstdint>

// Sends bytes offset .. offset + length - 1 of the block's mirror to the
// controller in one write; the command's result code.
int writeIcfRange(uint32_t block, uint32_t offset, uint32_t length);
// Reads that range from the controller into the mirror; the result code.
int readIcfRange(uint32_t block, uint32_t offset, uint32_t length);

float mirrorFloat(const unsigned char *mirror, uint32_t offset);
void setMirrorFloat(unsigned char *mirror, uint32_t offset, float value);
