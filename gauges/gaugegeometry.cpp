/*
 * Turns gauge values into dial angles, ticks, clock text, lamp counts and bar extents, without
 * painting and without state kept between calls. Pixel positions and lamp counts become integers
 * through toInt, which bounds them first. dialAngle and barSpan divide by usableSpan, so an empty
 * range divides by 1 instead of 0. Dial angles stay in clockwise degrees until qtArcStart and
 * qtArcSpan convert them for Qt.
 */
#include "gauges/gaugegeometry.h"

#include <cmath>

namespace gauge {

int toInt(double v, int lo, int hi)
{
    // NaN compares false with both bounds and would reach int(v), which is undefined for it, so it
    // is caught first.
    if (std::isnan(v) || v <= lo)
        return lo;
    if (v >= hi)
        return hi;
    return int(v);
}

namespace {

// Far beyond any screen, well inside int.
const int kPixelLimit = 1 << 24;

int pixelInt(double v)
{
    return toInt(v, -kPixelLimit, kPixelLimit);
}

double clamped(double v, double min, double max)
{
    return std::isnan(v) ? min : std::fmax(min, std::fmin(v, max));
}

} // namespace

double usableSpan(double min, double max)
{
    const double span = max - min;
    return span > 0 && std::isfinite(span) ? span : 1.0;
}

double dialAngle(double v, double min, double max, double start, double end)
{
    // Covers an empty range and a value at its minimum. An inverted range goes on and is divided
    // by 1.
    if ((max - min) * (v - min) == 0)
        return start;
    const double a = start + (v - min) * (end - start) / usableSpan(min, max);
    return std::isfinite(a) ? a : start;
}

int qtArcStart(double a)
{
    return pixelInt((90 - a) * 16);
}

int qtArcSpan(double from, double to)
{
    return -pixelInt((to - from) * 16);
}

QVector<DialTick> dialTicks(int steps, int perStep, double start, double end)
{
    QVector<DialTick> ticks;
    if (steps <= 0 || perStep <= 0)
        return ticks;
    const int count = steps * perStep;
    const double turn = (end - start) / steps / perStep;
    ticks.reserve(count + 1);
    for (int i = 0; i <= count; ++i)
        ticks.append({start + i * turn, i % perStep == 0});
    return ticks;
}

namespace {

QString hms(double hours, double seconds, int precision)
{
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 'f', precision, QLatin1Char(' '))
        .arg(std::floor(std::fmod(seconds / 60, 60)), 2, 'f', precision, QLatin1Char('0'))
        .arg(std::floor(std::fmod(seconds, 60)), 2, 'f', precision, QLatin1Char('0'));
}

} // namespace

QString clockText(double seconds, int precision)
{
    return hms(std::floor(seconds / 3600), seconds, precision);
}

QString clockText12(double seconds, int precision, QString *ampm)
{
    double hours = std::floor(seconds / 3600);
    // Hour 12 stays 12 PM, 13 becomes 1 PM, and midnight's hour 0 is shown as 12 AM.
    if (hours >= 12) {
        *ampm = QStringLiteral("PM");
        if (hours >= 13)
            hours -= 12;
    } else {
        *ampm = QStringLiteral("AM");
        if (hours == 0)
            hours = 12;
    }
    return hms(hours, seconds, precision);
}

// Adding 0.5 rounds to the nearest lamp: with min 0 and high caution 5000, a value of 2600 gives
// int(2.6 + 0.5) = 3 lit. Equal levels never reach a division, because the comparisons before it
// settle them.
RpmLamps rpmLampCounts(double v, double min, double highCaution, double highAlarm)
{
    RpmLamps lamps{0, 0};
    if (std::isnan(v))
        return lamps;
    if (v >= highCaution)
        lamps.lit = 5;
    else if (v > min)
        lamps.lit = toInt((v - min) / ((highCaution - min) / 5) + 0.5, 0, 5);
    if (v >= highAlarm)
        lamps.caution = 5;
    else if (v >= highCaution)
        lamps.caution = toInt((v - highCaution) / ((highAlarm - highCaution) / 5) + 0.5, 0, 5);
    return lamps;
}

QPoint rpmLampAt(int i)
{
    static const QPoint at[kRpmLamps] = {{0, 34},  {50, 27},  {100, 20}, {150, 14}, {200, 9},
                                         {250, 5}, {300, 2},  {350, 0},  {400, 2},  {450, 5},
                                         {500, 9}, {550, 14}, {600, 20}, {650, 27}, {700, 34}};
    return at[qBound(0, i, kRpmLamps - 1)];
}

BarSpan barSpan(double v, double min, double max, int x0, int x1, int length)
{
    const double span = usableSpan(min, max);
    v = clamped(v, min, min + span);
    BarSpan bar{x0, 0};
    if (min < 0) {
        // Range -10 to 30 on a track from 0 to 200 gives p = 5 and zero at z = 50; the value -4
        // then gives d = -20, a bar at 30 that is 20 wide.
        const double p = (x1 - x0) / span;
        const double z = x0 - min * p;
        const double d = p * v;
        if (d == 0)
            bar = {pixelInt(z) - 1, 2};
        else if (d > 0)
            bar = {pixelInt(z), pixelInt(d)};
        else
            bar = {pixelInt(z + d), pixelInt(-d)};
    } else if (v != min) {
        bar.width = std::max(0, pixelInt(length * (v - min) / span) - 1);
    }
    // Keep the bar on the track (the zero point may lie beyond its end).
    const int left = std::max(bar.x, x0);
    const int right = std::min(bar.x + bar.width, x0 + length);
    return {left, std::max(0, right - left)};
}

} // namespace gauge
