// The GPS receiver's sentences: bytes as they come from the port, through the
// line buffer and the parser, and the whole input as one sentence. Nothing is
// written outside the fix record (it lies alone on the heap), the satellite
// counts stay within the table, and a long run of bytes without a line end
// gives up as the poll does.
#include "fuzz/fuzzsupport.h"
#include "sensors/gps.h"

#include <algorithm>
#include <memory>

namespace {
void checkRecord(const _nmeaINFO &info)
{
    FUZZ_CHECK(info.satellitesInView >= 0 && info.satellitesInView <= NMEA_MAXSAT);
    FUZZ_CHECK(info.satellitesInUse >= 0 && info.satellitesInUse <= NMEA_MAXSAT);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const char *bytes = reinterpret_cast<const char *>(data);
    auto info = std::make_unique<_nmeaINFO>();
    nmea_zero_INFO(info.get());
    nmea_parse(bytes, int(size), info.get());
    checkRecord(*info);

    // In pieces of varied length, as polls find them.
    static gps receiver;
    nmea_zero_INFO(info.get());
    size_t at = 0;
    for (size_t piece = 1; at < size; piece = piece * 3 % 17 + 1) {
        const size_t n = std::min(piece, size - at);
        const int r = receiver.takeBytes(bytes + at, int(n), info.get());
        FUZZ_CHECK(r >= 0 || r == -2);
        at += n;
    }
    checkRecord(*info);
    return 0;
}
