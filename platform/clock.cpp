/*
 * Reads CLOCK_MONOTONIC in microseconds, or a settable atomic counter while the fake clock is on.
 */
#include "platform/clock.h"

#include <atomic>
#include <time.h>

namespace platform {

namespace {
std::atomic<bool> fakeOn{false};
std::atomic<int64_t> fakeUs{0};
} // namespace

int64_t monotonicUs()
{
    if (fakeOn.load(std::memory_order_relaxed))
        return fakeUs.load(std::memory_order_relaxed);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void useFakeClock(int64_t startUs)
{
    fakeUs.store(startUs);
    fakeOn.store(true);
}

void advanceFakeClock(int64_t us)
{
    // The counter moves even while the real clock is in use; useFakeClock then overwrites it.
    fakeUs.fetch_add(us);
}

void useRealClock()
{
    fakeOn.store(false);
}

bool fakeClockActive()
{
    return fakeOn.load();
}

} // namespace platform
