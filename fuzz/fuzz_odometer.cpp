// The odometer file: a whole record gives its distance, anything shorter
// gives 0; a distance set is saved and restored unchanged.
#include "fuzz/fuzzsupport.h"
#include "link/odometer.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    fuzz::writeFile(ODOMETER_PATH, data, size);
    odometer_reset();
    restoreOdoValue();
    odostruct record{0, 0};
    if (size >= sizeof(record))
        std::memcpy(&record, data, sizeof(record));
    FUZZ_CHECK(rawOdometerValue() == record.distance);
    const int next = int(record.distance & 0x3FFFFFFF) + 1;
    setRawOdometerValue(next);
    odometer_reset();
    restoreOdoValue();
    FUZZ_CHECK(rawOdometerValue() == unsigned(next));
    return 0;
}
