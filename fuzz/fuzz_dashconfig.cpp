// The own channel table file with its upgrades and chunks: a file that loads
// saves and loads again to the same table and shift-light record; a refused
// file changes neither and stays as it was.
#include "fuzz/fuzzsupport.h"
#include "link/localtozarn.h"
#include "link/shiftlight.h"

#include <cstring>

namespace {
QByteArray tableBytes()
{
    return QByteArray(reinterpret_cast<const char *>(&local_to_zarn), sizeof(local_to_zarn)) +
           QByteArray(reinterpret_cast<const char *>(&shiftlight_icf), sizeof(shiftlight_icf));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    fuzz::writeFile(DASHCONFIG_PATH, data, size);
    std::memset(&local_to_zarn, 0x5A, sizeof(local_to_zarn));
    std::memset(&shiftlight_icf, 0x33, sizeof(shiftlight_icf));
    const QByteArray before = tableBytes();
    if (!restore_local_settings()) {
        FUZZ_CHECK(tableBytes() == before);
        FUZZ_CHECK(fuzz::readFile(DASHCONFIG_PATH) ==
                   QByteArray(reinterpret_cast<const char *>(data), int(size)));
        return 0;
    }
    const QByteArray loaded = tableBytes();
    FUZZ_CHECK(save_local_settings() == 1);
    std::memset(&local_to_zarn, 0, sizeof(local_to_zarn));
    std::memset(&shiftlight_icf, 0, sizeof(shiftlight_icf));
    FUZZ_CHECK(restore_local_settings() == 1);
    FUZZ_CHECK(tableBytes() == loaded);
    return 0;
}
