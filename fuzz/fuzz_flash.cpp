// The flash record reader on a stand-in device: never more than asked is
// written; a record read stores and reads back the same; a refused block
// leaves the caller's buffer alone.
//
// Input: block number (1 byte, 0 to 3), bytes wanted (2 bytes), the device.
#include "fuzz/fuzzsupport.h"
#include "sensors/flash.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    if (size < 3)
        return 0;
    const int block = data[0] & 3;
    const unsigned wanted = unsigned(data[1] | data[2] << 8);
    fuzz::writeFile(FLASH_DEVICE_PATH, data + 3, size - 3);
    const size_t room = size_t(wanted) + 64;
    std::vector<char> first(room, char(0xA5));
    const int n = FLASH_read(block, first.data(), wanted);
    FUZZ_CHECK(n >= 0 && unsigned(n) <= wanted);
    for (size_t i = size_t(n); i < room; ++i)
        FUZZ_CHECK(first[i] == char(0xA5));
    if (n == 0)
        return 0;
    FUZZ_CHECK(FLASH_store(block, first.data(), n) == 1);
    std::vector<char> again(room, char(0x5A));
    FUZZ_CHECK(FLASH_read(block, again.data(), wanted) == n);
    FUZZ_CHECK(std::memcmp(first.data(), again.data(), size_t(n)) == 0);
    return 0;
}
