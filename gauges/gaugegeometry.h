#pragma once
// The arithmetic of gauge drawing, kept apart from the painting so that it
// can be checked by itself. Angles are dial degrees, clockwise from 12
// o'clock. Nothing here casts a value that is not finite to an integer:
// values are clamped to their track first.
#include <QPoint>
#include <QString>
#include <QVector>

namespace gauge {

// Converts to int after clamping to lo .. hi; NaN gives lo.
int toInt(double v, int lo, int hi);

// The span of a range for every division by it: max - min, or 1 while the
// range is empty or inverted (a minimum may be set before its maximum).
double usableSpan(double min, double max);

// Dial angle of v: start + (v - min) * (end - start) / (max - min). The
// start angle when (max - min) * (v - min) is 0 or the result is not finite.
double dialAngle(double v, double min, double max, double start, double end);

// Qt's arc angles (16ths of a degree, counter-clockwise from 3 o'clock): the
// start angle of dial angle `a`, and the span of a clockwise sweep.
int qtArcStart(double a);
int qtArcSpan(double from, double to);

struct DialTick {
    double angle;
    bool major;
};
// The ticks of a round dial: `perStep` sub-intervals per step, a major tick
// at every step, from `start` to `end` inclusive. None when steps <= 0.
QVector<DialTick> dialTicks(int steps, int perStep, double start, double end);

// Seconds of the day as "h:mm:ss": hours space-padded to two places and not
// wrapped, every field with `precision` decimals.
QString clockText(double seconds, int precision);
// The same on a 12-hour clock; *ampm becomes "AM" or "PM".
QString clockText12(double seconds, int precision, QString *ampm);

// Lamps of the engine-speed bar: `lit` normal lamps (0 to 5) rising from the
// minimum to the high caution level, `caution` lamps (0 to 5) from the high
// caution to the high alarm level.
struct RpmLamps {
    int lit;
    int caution;
};
RpmLamps rpmLampCounts(double v, double min, double highCaution, double highAlarm);
// Where lamp i (0 to kRpmLamps - 1) of the engine-speed bar has its top-left
// corner: an arch across a fixed 750 x 80 layout.
constexpr int kRpmLamps = 15;
QPoint rpmLampAt(int i);

// The bar of a bar graph on the track x0 .. x0 + length (x1 the track's
// right end): from zero when the range goes below zero, else from the left
// end. v is clamped to the range, so the bar never leaves the track.
struct BarSpan {
    int x;
    int width;
};
BarSpan barSpan(double v, double min, double max, int x0, int x1, int length);

} // namespace gauge
