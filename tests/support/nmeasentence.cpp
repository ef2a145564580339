/*
 * Frames a body with its XOR checksum; a sum of 10 becomes "0A".
 */
#include "support/nmeasentence.h"

#include <cstdint>

QByteArray sentence(const QByteArray &body)
{
    uint8_t sum = 0;
    for (char c : body)
        sum ^= uint8_t(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}
