#include "enginerun.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kCycle = 60.0;
constexpr float kIdleRpm = 800.0f;
// Engine speed per mph in each gear, and the speed where the next gear is taken.
constexpr float kRpmPerMph[] = {105.0f, 68.0f, 48.0f, 37.0f, 30.0f};
constexpr float kUpshiftMph[] = {18.0f, 30.0f, 44.0f, 58.0f};

enum class Phase { Idle, Pull, Cruise, Coast };

Phase phaseAt(double t)
{
    if (t < 5.0 || t >= 55.0)
        return Phase::Idle;
    if (t < 25.0)
        return Phase::Pull;
    if (t < 45.0)
        return Phase::Cruise;
    return Phase::Coast;
}

float speedAt(double t)
{
    switch (phaseAt(t)) {
    case Phase::Pull:
        return float(65.0 * std::sqrt((t - 5.0) / 20.0));
    case Phase::Cruise:
        return 65.0f;
    case Phase::Coast:
        return float(65.0 * (55.0 - t) / 10.0);
    default:
        return 0.0f;
    }
}

int gearFor(float mph)
{
    int gear = 0;
    while (gear < 4 && mph > kUpshiftMph[gear])
        ++gear;
    return gear;
}

// A small, smooth wobble so that the needles are alive.
float wobble(double t, double rate, float amount)
{
    return amount * float(std::sin(t * rate) * 0.7 + std::sin(t * rate * 2.3 + 1.0) * 0.3);
}

} // namespace

EngineState engineAt(double seconds)
{
    const double t = std::fmod(seconds, kCycle);
    const Phase phase = phaseAt(t);
    EngineState s{};
    s.speed = speedAt(t);
    s.rpm = s.speed < 1.0f ? kIdleRpm
                           : std::clamp(s.speed * kRpmPerMph[gearFor(s.speed)], 1100.0f, 6800.0f);
    s.rpm += wobble(seconds, 7.0, phase == Phase::Idle ? 15.0f : 25.0f);
    switch (phase) {
    case Phase::Pull:
        s.throttle = 65.0f;
        s.targetAfr = 12.8f;
        break;
    case Phase::Cruise:
        s.throttle = 17.0f;
        s.targetAfr = 14.7f;
        break;
    case Phase::Coast:
        s.throttle = 0.0f;
        s.targetAfr = 16.5f;
        break;
    default:
        s.throttle = 2.5f;
        s.targetAfr = 14.2f;
        break;
    }
    s.throttle = std::max(0.0f, s.throttle + wobble(seconds, 3.0, 0.8f));
    s.afr = s.targetAfr + wobble(seconds, 5.0, 0.25f);
    // Warms up from 110 F towards a thermostat-held 192 F over a few minutes.
    s.coolant = float(192.0 - 82.0 * std::exp(-seconds / 240.0)) + wobble(seconds, 0.2, 0.6f);
    // Oil pressure follows engine speed and falls a little as the oil warms.
    const float thin = (s.coolant - 110.0f) / 82.0f * 6.0f;
    s.oil = std::min(78.0f, 14.0f + s.rpm * 0.011f) - thin + wobble(seconds, 4.0, 0.8f);
    s.battery = 14.1f + wobble(seconds, 0.5, 0.08f);
    return s;
}
