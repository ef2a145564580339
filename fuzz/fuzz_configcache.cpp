// The configuration cache: a file that loads saves, and that save loads and
// saves again to the same bytes; a refused file leaves every mirror as it was.
#include "fuzz/fuzzsupport.h"
#include "tuning/files/utilglobalfolder.h"

namespace {
const char *const cache = "/internal/config.zarn";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    fuzz::writeFile(cache, data, size);
    fuzz::prefillMirrors();
    const QByteArray before = fuzz::mirrorBytes();
    utilGlobalFolder folder;
    if (!folder.global_load_from_cache()) {
        FUZZ_CHECK(fuzz::mirrorBytes() == before);
        return 0;
    }
    folder.global_save_to_cache();
    const QByteArray saved = fuzz::readFile(cache);
    fuzz::prefillMirrors();
    FUZZ_CHECK(folder.global_load_from_cache() == 1);
    folder.global_save_to_cache();
    FUZZ_CHECK(fuzz::readFile(cache) == saved);
    return 0;
}
