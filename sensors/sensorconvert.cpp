/*
 * Turns a pin voltage into an engineering value and interpolates in float tables. SensorConvert
 * picks the formula by calibration type: the voltage types first apply gain and offset, the
 * resistance types first go through sensor_resistance, and the curve and temperature types end in
 * TableInterpolate1D_float. A table lookup has two steps: CalculateIndex1D_float finds the point
 * and the fraction, then the neighbouring values are blended. Inputs beyond an axis take the end
 * value and are not extrapolated. Nothing is kept between calls; the board version in
 * boardcalibration sets the supply voltage.
 */
#include "sensors/sensorconvert.h"

#include "link/localtozarn.h"
#include "sensors/flash.h"

#include <cmath>

// Temperatures 302 degrees F down to -40 in steps of 9.
#define GM_DEGF                                                                                    \
    {                                                                                              \
        302, 293, 284, 275, 266, 257, 248, 239, 230, 221, 212, 203, 194, 185, 176, 167, 158, 149,  \
            140, 131, 122, 113, 104, 95, 86, 77, 68, 59, 50, 41, 32, 23, 14, 5, -4, -13, -22, -31, \
            -40                                                                                    \
    }

const float GMMatTemperature_degF[GM_TEMPERATURE_POINTS] = GM_DEGF;
const float GMCoolantTemperature_degF[GM_TEMPERATURE_POINTS] = GM_DEGF;

// Entry i pairs with entry i of the temperature list: entry 10 is 175.3 ohms at 212 degrees F.
// Resistance must keep rising along the table, because it is the search axis.
const float GMMatTemperature_Ohms[GM_TEMPERATURE_POINTS] = {
    46.7,   52.6,    59.4,    67.3,    76.4,    87.0,    99.4,    113.9,   131.0,  151.3,
    175.3,  203.9,   238.1,   279.0,   329.0,   389.0,   462.0,   551.0,   660.0,  796.0,
    965.0,  1177.0,  1443.0,  1778.0,  2205.0,  2752.0,  3457.0,  4373.0,  5572.0, 7153.0,
    9256.0, 12073.0, 15873.0, 21044.0, 28146.0, 37994.0, 51791.0, 71332.0, 99326.0};

const float GMCoolantTemperature_Ohms[GM_TEMPERATURE_POINTS] = {
    47.5,   53.4,    60.3,    68.3,    77.5,    88.3,    100.9,   115.7,   133.1,   153.6,
    178.0,  207.1,   241.8,   283.0,   334.0,   395.0,   469.0,   559.0,   671.0,   809.0,
    980.0,  1195.0,  1465.0,  1806.0,  2240.0,  2795.0,  3511.0,  4441.0,  5658.0,  7263.0,
    9399.0, 12261.0, 16120.0, 21371.0, 28582.0, 38583.0, 52594.0, 72437.0, 100865.0};

namespace {

const float OPEN_CIRCUIT_OHMS = 9000000000.0f;

// The check word a trim must carry: the complement of its offset with the
// fraction dropped, as a 32-bit two's-complement word (so -1.5 gives ~0xFFFFFFFF).
// Offsets beyond 32 bits count as 0, so no conversion is undefined.
uint32_t trim_check_of(float offset)
{
    const double whole = std::trunc(double(offset));
    // The negated test also catches NaN, which fails both comparisons.
    if (!(whole >= -2147483648.0 && whole <= 4294967295.0))
        return ~0u;
    return ~uint32_t(int64_t(whole));
}

// An erased record reads all ones: a NaN offset whose check would match, so a
// trim that is not a finite number is never added.
float trim_of(const TypeData_SensorCalOffset_Struct *trim)
{
    if (!trim || !std::isfinite(trim->offset) || trim->check != trim_check_of(trim->offset))
        return 0.0f;
    return trim->offset;
}

float corrected(float volts, const CalType *cal)
{
    return cal ? (volts + cal->offset) * cal->gain : volts;
}

// Both limits count as in range. The status only flags a reading; the callers still compute a
// value from it.
uint32_t range_status(float x, float low, float high)
{
    if (x < low)
        return LOCAL_STATUS_BELOW;
    if (x > high)
        return LOCAL_STATUS_ABOVE;
    return 0;
}

float curve_at(const float *values, const float *axis, unsigned n, float x)
{
    if (!values || !axis)
        return 0.0f;
    return TableInterpolate1D_float(values, axis, n, x);
}

} // namespace

// Solves the divider V = supply x R / (1000 + R) for R: 2.5 V on a 5 V supply gives 1000 ohms, and
// so does 2.375 V on 4.75 V.
float sensor_resistance(float volts, float resistanceOffset)
{
    const float supply = boardcalibration.version <= 2 ? 5.0f : 4.75f;
    // At or above the supply the division would give infinity or a negative resistance, so such a
    // reading counts as an open circuit.
    if (volts < supply)
        return 1000.0f * volts / (supply - volts);
    return OPEN_CIRCUIT_OHMS + resistanceOffset;
}

float_channel SensorConvert(float volts, CalType *cal, unsigned type, const float *curveValues,
                            const float *curveAxis, unsigned points,
                            TypeData_SensorCalOffset_Struct *trim, float resistanceOffset)
{
    float_channel r{0.0f, 0};
    switch (type) {
    case SENSOR_OILPRESSURE_100PSI: {
        const float v = corrected(volts, cal);
        r.status = range_status(v, 0.05f, 4.95f);
        // 25 psi for each volt above 0.5: 2.5 V gives 50 and 4.5 V gives 100. A reading of 0.3 V
        // gives -5 and still no status, since the limit is 0.05 V.
        r.value = (v - 0.5f) * 100.0f * 0.25f + trim_of(trim);
        break;
    }
    case SENSOR_VOLTAGE_CURVE:
    case SENSOR_VOLTAGE_CURVE2:
        r.value = curve_at(curveValues, curveAxis, points, corrected(volts, cal));
        break;
    case SENSOR_AIR_TEMPERATURE:
    case SENSOR_COOLANT_TEMPERATURE: {
        const bool air = type == SENSOR_AIR_TEMPERATURE;
        const float ohms = sensor_resistance(volts, resistanceOffset);
        r.status = range_status(ohms, 20.0f, 200000.0f);
        // For 1000 ohms of coolant sensor, 20/215 of the way from 980 to 1195 ohms, this gives 122
        // - 9 x 0.093, about 121.2. An open circuit gives -40, the end of the table, with the
        // status above range.
        r.value = TableInterpolate1D_float(air ? GMMatTemperature_degF : GMCoolantTemperature_degF,
                                           air ? GMMatTemperature_Ohms : GMCoolantTemperature_Ohms,
                                           GM_TEMPERATURE_POINTS, ohms) +
                  trim_of(trim);
        break;
    }
    case SENSOR_RESISTANCE_CURVE:
        r.value = curve_at(curveValues, curveAxis, points,
                           sensor_resistance(volts, resistanceOffset) + resistanceOffset);
        break;
    case SENSOR_RESISTANCE_CURVE_RANGE:
    case SENSOR_RESISTANCE_CURVE_RANGE2: {
        const float ohms = sensor_resistance(volts, resistanceOffset);
        r.status = range_status(ohms, 0.0f, 9000000.0f);
        r.value = curve_at(curveValues, curveAxis, points, ohms + resistanceOffset);
        break;
    }
    case SENSOR_RESISTANCE: {
        const float ohms = sensor_resistance(volts, resistanceOffset);
        r.status = range_status(ohms, 0.0f, 9000000.0f);
        r.value = ohms + resistanceOffset + trim_of(trim);
        break;
    }
    default:
        r.status = LOCAL_STATUS_NOCONVERSION;
        break;
    }
    return r;
}

IndexType CalculateIndex1D_float(const float *axis, unsigned n, float x)
{
    if (n == 0 || !axis)
        return {0, 0.0f};
    const int last = int(n - 1);
    // The two ends decide the direction, so the axis must not turn in between.
    const bool ascending = axis[0] < axis[last];
    if (ascending ? x <= axis[0] : x >= axis[0])
        return {0, 0.0f};
    if (ascending ? x >= axis[last] : x <= axis[last])
        return {last, 0.0f};
    int lo = 0;
    int hi = last;
    // Halves the interval, keeping x at or past axis[lo] and short of axis[hi]. For 39 points six
    // passes shrink it 38, 19, 10, 5, 3, 2, 1 at the longest; a spare pass leaves lo where it is.
    for (unsigned pass = 1; pass <= n; pass *= 2) {
        const int mid = (lo + hi) / 2;
        if (ascending ? x < axis[mid] : x > axis[mid])
            hi = mid;
        else
            lo = mid;
    }
    const float span = axis[hi] - axis[lo];
    return {lo, span == 0.0f ? 0.0f : (x - axis[lo]) / span};
}

float TableInterpolate1DIndex_float(const float *values, unsigned n, int index, float fraction)
{
    if (n == 0 || !values)
        return 0.0f;
    if (index < 0)
        return values[0];
    // n is not zero here, so n - 1 cannot wrap. The last point has no right-hand neighbour to
    // blend with.
    if (unsigned(index) >= n - 1)
        return values[n - 1];
    return values[index] + (values[index + 1] - values[index]) * fraction;
}

float TableInterpolate1D_float(const float *values, const float *axis, unsigned n, float x)
{
    const IndexType at = CalculateIndex1D_float(axis, n, x);
    return TableInterpolate1DIndex_float(values, n, at.index, at.fraction);
}

// Blends along x in two adjacent rows, then between these along y. Corners 10, 20 and 30, 40 with
// fractions 0.5 and 0.25 give 15 and 35, then 20.
float TableInterpolate2D_float(const float *table, const float *xAxis, const float *yAxis,
                               unsigned nx, float x, float y, int rowStride, unsigned ny)
{
    if (nx == 0 || ny == 0 || !table)
        return 0.0f;
    const IndexType ix = CalculateIndex1D_float(xAxis, nx, x);
    const IndexType iy = CalculateIndex1D_float(yAxis, ny, y);
    auto row = [&](int j) {
        const float *e = table + ix.index + rowStride * j;
        // In the last column e[1] would belong to the next row or lie past the table.
        if (unsigned(ix.index) >= nx - 1)
            return e[0];
        return e[0] + (e[1] - e[0]) * ix.fraction;
    };
    const float g = row(iy.index);
    const float h = unsigned(iy.index) < ny - 1 ? row(iy.index + 1) : g;
    return g + (h - g) * iy.fraction;
}

// Blends a two-point table from an index already found: {0, 0.25} between 10 and 20 gives 12.5,
// while index 1, the upper end, gives b.
float ValueInterpolate_float(IndexType index, float a, float b)
{
    if (index.index != 0)
        return b;
    if (a == b)
        return a;
    return a + (b - a) * index.fraction;
}
