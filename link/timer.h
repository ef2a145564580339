#pragma once
// A stopwatch for time-outs and rates. It runs on the monotonic clock, so a
// change of the time of day (GPS, the user) does not disturb it; the guard
// that restarts it when the clock went back is kept for safety.
#include <cstdint>

class Timer {
public:
    Timer();
    void start();
    // Seconds since the start, without restarting.
    double stop();
    double elapsed();
    // 1 when more than `seconds` have passed since the start, else 0.
    int isLaterthan(double seconds);
    static void printTime(double seconds);

private:
    void restartIfWentBack(int64_t nowUs);
    int32_t m_seconds = 0;
    int32_t m_microseconds = 0;
};
