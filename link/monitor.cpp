/*
 * Holds the live channel table and its lock, and works out where a controller's broadcast index
 * lands in that table. Older layouts use the index directly; the newer one goes through a pointer
 * table built from a short list of runs. The lookup takes no lock itself, so a caller holds
 * monitoraccess_lock while using the entry.
 */
#include "link/monitor.h"

#include "link/runmode.h"
#include "platform/log.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

float_channel Monitor[MONITOR_ENTRIES];
float_channel pad;
uint64_t rawrtc = 0;
std::mutex monitoraccess_lock;

uint64_t monitorClock()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return rawrtc;
}

int invalidate_all_zarn_channels()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    // Starts at 1 so that the clock in entry 0 survives.
    for (int i = 1; i < MONITOR_ENTRIES; ++i)
        Monitor[i] = float_channel{0.0f, CHANNEL_STATUS_NODATA};
    return CHANNEL_STATUS_NODATA;
}

void monitor_reset()
{
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        std::memset(Monitor, 0, sizeof(Monitor));
        pad = float_channel{0.0f, 0};
        rawrtc = 0;
    }
    // Runs after the block has released the lock: std::mutex is not recursive, so locking it twice
    // could deadlock.
    invalidate_all_zarn_channels();
}

namespace {
// Runs of broadcast indices and the first Monitor entry of each run; -1 is
// pad. Listed in broadcast index order, covering 0 to 524 without a gap.
struct DecoderRun {
    int firstIndex;
    int lastIndex;
    int firstEntry;
};
// Apart from the pad run, these fill each Monitor entry exactly once: 440 to 442 take entries 22
// to 24, which the first two runs skip.
constexpr DecoderRun decoderRuns[] = {
    {0, 21, 0},      {22, 80, 25},    {81, 92, 100},  {93, 126, 128},  {127, 230, 165},
    {231, 241, 295}, {242, 439, 317}, {440, 442, 22}, {443, 458, 84},  {459, 474, 112},
    {475, 477, 162}, {478, 488, 306}, {489, 498, -1}, {499, 499, 269}, {500, 500, 288},
    {501, 518, 270}, {519, 524, 289},
};

constexpr float_channel *decoderEntry(int index)
{
    for (const DecoderRun &run : decoderRuns) {
        // Index 30 falls in {22, 80, 25} and gives entry 25 + 30 - 22 = 33.
        if (index >= run.firstIndex && index <= run.lastIndex)
            return run.firstEntry < 0 ? &pad : &Monitor[run.firstEntry + index - run.firstIndex];
    }
    return &pad;
}

template <size_t... I>
constexpr std::array<float_channel *, sizeof...(I)> makeDecoder(std::index_sequence<I...>)
{
    return {decoderEntry(int(I))...};
}
constexpr uint32_t newestOldLayoutVersion = 0x0500054F;
} // namespace

const std::array<float_channel *, BROADCAST_DECODER_ENTRIES> broadcastdecoder =
    makeDecoder(std::make_index_sequence<BROADCAST_DECODER_ENTRIES>());

int broadcastIndexCount(uint32_t version)
{
    return version > newestOldLayoutVersion ? int(BROADCAST_DECODER_ENTRIES) : int(MONITOR_ENTRIES);
}

float_channel *getDecodedFloatchPtr(uint32_t version, int index)
{
    const bool newLayout = version > newestOldLayoutVersion;
    const int entries = broadcastIndexCount(version);
    // Indices 515 to 524 exist only in the newer layout; in the older one they would run past
    // Monitor.
    if (index < 0 || index >= entries) {
        if (g_debuggingenabled)
            vlog::debug(lcLink(), "bc index too large %d > %d\n", index, entries);
        return &pad;
    }
    return newLayout ? broadcastdecoder[index] : &Monitor[index];
}
