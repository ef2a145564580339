// The configuration cache: a file that loads saves, and that save loads and
// saves again to the same bytes; a refused file leaves every mirror as it was.
#include "fuzz/fuzzsupport.h"
#include "tuning/icf.h"
#include "tuning/utilglobalfolder.h"

#include <cstring>

namespace {
const char *const cache = "/internal/config.zarn";

void prefill()
{
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        std::memset(row->mirror, 0x5A, row->size);
}

QByteArray mirrors()
{
    QByteArray all;
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        all.append(reinterpret_cast<const char *>(row->mirror), int(row->size));
    return all;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    fuzz::writeFile(cache, data, size);
    prefill();
    const QByteArray before = mirrors();
    utilGlobalFolder folder;
    if (!folder.global_load_from_cache()) {
        FUZZ_CHECK(mirrors() == before);
        return 0;
    }
    folder.global_save_to_cache();
    const QByteArray saved = fuzz::readFile(cache);
    prefill();
    FUZZ_CHECK(folder.global_load_from_cache() == 1);
    folder.global_save_to_cache();
    FUZZ_CHECK(fuzz::readFile(cache) == saved);
    return 0;
}
