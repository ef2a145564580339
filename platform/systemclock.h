#pragma once
// Setting the time of day of the machine. On the target the system clock is
// set directly; in host mode nothing is changed: each request is only
// recorded (like the shell runner's machine-changing commands), so that a
// developer's machine keeps its time and tests can see what was asked.
#include <ctime>
#include <vector>

namespace platform {

// Sets the system clock to `utcSeconds` since 1970. True when set (or, in
// host mode, recorded); false when the system refused.
bool setSystemClock(time_t utcSeconds);

// Host mode: the times asked for so far, oldest first.
std::vector<time_t> recordedClockSets();
void clearRecordedClockSets();

} // namespace platform
