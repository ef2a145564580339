/*
 * Sets the real-time clock through clock_settime or, in host mode, appends the request to a list
 * that one mutex guards for adding, copying and clearing.
 */
#include "platform/systemclock.h"

#include "platform/log.h"
#include "platform/rootfs.h"

#include <QDebug>
#include <mutex>
#include <time.h>

namespace platform {

namespace {
std::mutex recordLock;
std::vector<time_t> recorded;
} // namespace

bool setSystemClock(time_t utcSeconds)
{
    if (hostMode()) {
        {
            std::lock_guard<std::mutex> guard(recordLock);
            recorded.push_back(utcSeconds);
        }
        qCDebug(lcPlatform) << "host mode, clock not set:" << qint64(utcSeconds);
        return true;
    }
    // The empty braces zero tv_nsec, so the clock is set to the exact start of the second.
    timespec ts{};
    ts.tv_sec = utcSeconds;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

std::vector<time_t> recordedClockSets()
{
    std::lock_guard<std::mutex> guard(recordLock);
    return recorded;
}

void clearRecordedClockSets()
{
    std::lock_guard<std::mutex> guard(recordLock);
    recorded.clear();
}

} // namespace platform
