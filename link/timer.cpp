/*
 * Stores a start moment as whole seconds plus leftover microseconds and measures from it in 64-bit
 * microseconds.
 */
#include "link/timer.h"

#include "platform/clock.h"
#include "platform/log.h"

#include <cstdio>

namespace {
int64_t startUs(int32_t s, int32_t us)
{
    // Widened first: a 32-bit product would overflow from 2148 seconds on.
    return int64_t(s) * 1000000 + us;
}
} // namespace

Timer::Timer()
{
    start();
}

void Timer::start()
{
    const int64_t now = platform::monotonicUs();
    m_seconds = int32_t(now / 1000000);
    m_microseconds = int32_t(now % 1000000);
}

void Timer::restartIfWentBack(int64_t nowUs)
{
    if (nowUs < startUs(m_seconds, m_microseconds))
        start();
}

double Timer::stop()
{
    return double(platform::monotonicUs() - startUs(m_seconds, m_microseconds)) / 1e6;
}

double Timer::elapsed()
{
    // A start later than now moves to now, so the result begins near zero, not negative.
    restartIfWentBack(platform::monotonicUs());
    return stop();
}

int Timer::isLaterthan(double seconds)
{
    return elapsed() > seconds ? 1 : 0;
}

void Timer::printTime(double seconds)
{
    vlog::info(lcLink(), "%5.6f seconds\n", seconds);
}
