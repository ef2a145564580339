#pragma once
// One monotonic clock for durations, time-outs and staleness. Tests may
// replace it with a fake that only moves when told to.
#include <cstdint>

namespace platform {

// Microseconds and milliseconds since an arbitrary fixed point.
int64_t monotonicUs();
inline int64_t monotonicMs()
{
    return monotonicUs() / 1000;
}

// Test hook: while a fake clock is on, monotonicUs() returns its value.
void useFakeClock(int64_t startUs = 1000000);
void advanceFakeClock(int64_t us);
void useRealClock();
bool fakeClockActive();

} // namespace platform
