#pragma once
// Conversion of a pin voltage into an engineering value by calibration type,
// and one- and two-dimensional interpolation over float tables whose axis may
// rise or fall.
#include "link/monitor.h"

#include <cstdint>

// Optional linear correction: the corrected input is (input + offset) x gain.
struct CalType {
    float gain;
    float offset;
};

// Optional trim, added to the result only while `check` is the bitwise
// complement of the offset taken as a whole number.
struct TypeData_SensorCalOffset_Struct {
    float offset;
    uint32_t check;
};

// Where a value lies on an axis: the point below it and the way to the next.
struct IndexType {
    int32_t index;
    float fraction;
};

// Calibration types.
enum {
    SENSOR_OILPRESSURE_100PSI = 1013,
    SENSOR_VOLTAGE_CURVE = 1016,
    SENSOR_VOLTAGE_CURVE2 = 1020,
    SENSOR_AIR_TEMPERATURE = 2001,
    SENSOR_RESISTANCE_CURVE = 2003,
    SENSOR_COOLANT_TEMPERATURE = 2004,
    SENSOR_RESISTANCE_CURVE_RANGE = 2006,
    SENSOR_RESISTANCE = 2007,
    SENSOR_RESISTANCE_CURVE_RANGE2 = 2008,
};

enum { GM_TEMPERATURE_POINTS = 39 };
extern const float GMMatTemperature_Ohms[GM_TEMPERATURE_POINTS];
extern const float GMMatTemperature_degF[GM_TEMPERATURE_POINTS];
extern const float GMCoolantTemperature_Ohms[GM_TEMPERATURE_POINTS];
extern const float GMCoolantTemperature_degF[GM_TEMPERATURE_POINTS];

// The resistance of a sensor pulled against the 1000-ohm reference, by the
// board version of the flash record; an open circuit gives 9e9 + offset.
float sensor_resistance(float volts, float resistanceOffset);

// Converts a pin reading; never fails (status 17 for an unknown type, 19 and
// 20 for readings out of range). `cal` and `trim` may be null; the curve is
// needed only by the curve types.
float_channel SensorConvert(float volts, CalType *cal, unsigned type, const float *curveValues,
                            const float *curveAxis, unsigned points,
                            TypeData_SensorCalOffset_Struct *trim, float resistanceOffset);

IndexType CalculateIndex1D_float(const float *axis, unsigned n, float x);
float TableInterpolate1DIndex_float(const float *values, unsigned n, int index, float fraction);
float TableInterpolate1D_float(const float *values, const float *axis, unsigned n, float x);
// Element (i, j) of the table is table[i + rowStride x j].
float TableInterpolate2D_float(const float *table, const float *xAxis, const float *yAxis,
                               unsigned nx, float x, float y, int rowStride, unsigned ny);
float ValueInterpolate_float(IndexType index, float a, float b);
