/*
 * Derives the units, name and limits of boost values from the boost, sensor and I/O mirrors. The
 * mode word of the boost block selects the source: the MAP sensor, the dome sensor or a plain
 * percentage. The MAP functions only read mirrors, so download_boost_setup() or an equal refresh
 * has to come first, while a dome limit may itself talk to the controller. The table scans let a
 * caller test stored values against such limits.
 */
#include "tuning/params/boostlimits.h"

#include "tuning/mirror/icf.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kPsiPerKpa = 0.14503774f;
constexpr float kAtmosphereKpa = 100.0f;

float floatAt(const unsigned char *mirror, uint32_t offset)
{
    float f;
    std::memcpy(&f, mirror + offset, 4);
    return f;
}

uint32_t boostMode()
{
    return icf_word(icf_boost, 24);
}

bool domeLimitsOff()
{
    return icf_word(icf_boost, 72) != 0;
}

// Fields of an I/O record.
constexpr uint32_t kIoRecordSize = 332;
constexpr uint32_t kIoType = 68, kIoMin = 72, kIoMax = 76, kIoUnits = 104, kIoCalibration = 212;
constexpr uint32_t kIoUnitsSize = 6; // the display format follows at 110
constexpr uint32_t kCalibrated = 1020;

// The dome sensor's range end: the largest (or smallest) calibrated value.
float domePressure(bool maximum)
{
    if (domeLimitsOff())
        return 0;
    const uint32_t input = icf_word(icf_boost, 1408);
    // Unsigned subtraction makes one test of two: inputs 72 to 152 pass, and anything below 72
    // wraps to a huge number and fails.
    if (input - 72u > 80u)
        return 0;
    // Input 72 has its record at 12 and input 74 at 12 + 332 * 2 = 676.
    const uint32_t record = 12 + kIoRecordSize * (input - 72);
    // Runs on each call, so asking for both ends of the range costs at least two exchanges. If it
    // fails, the record already in the mirror is used.
    download_icf_data(ICF_IO, record, kIoRecordSize);
    const unsigned char *io = icf_io + record;
    float value;
    if (icf_word(io, kIoType) == kCalibrated) {
        // The start value lies far outside normal readings so that the first calibration point
        // replaces it. All 16 points are compared because the curve may fall as well as rise.
        value = maximum ? -999999.0f : 999999.0f;
        for (uint32_t i = 0; i < 16; ++i) {
            const float out = floatAt(io, kIoCalibration + 4 * i);
            value = maximum ? std::max(value, out) : std::min(value, out);
        }
    } else {
        value = floatAt(io, maximum ? kIoMax : kIoMin);
    }
    const char *units = reinterpret_cast<const char *>(io + kIoUnits);
    // A units text that fills all 6 bytes has no NUL, and without the limit the display format
    // would be read as part of it.
    const QString text = QString::fromLatin1(units, int(strnlen(units, kIoUnitsSize)));
    if (text.compare(QLatin1String("kpa"), Qt::CaseInsensitive) == 0)
        return convertKPAtoPSI(value);
    return value;
}

// Position i of every boost table but the by-RPM ones, in scan order.
template <typename Test> bool anyBoostValue(Test test)
{
    // The scan stops at the first hit. Each table holds 16 floats, hence the 64-byte step between
    // tables of a group.
    for (uint32_t i = 0; i < 16; ++i) {
        if (test(floatAt(icf_boost, 2576 + 4 * i)) || test(floatAt(icf_boost, 2704 + 4 * i)))
            return true;
        for (uint32_t g = 0; g < 8; ++g)
            if (test(floatAt(icf_boost, 2868 + 64 * g + 4 * i)))
                return true;
        for (uint32_t s = 0; s < 6; ++s)
            if (test(floatAt(icf_boost, 4968 + 64 * s + 4 * i)))
                return true;
    }
    return false;
}

} // namespace

float getMAPMin()
{
    return floatAt(icf_sensor, 80);
}

float getMAPMax()
{
    return floatAt(icf_sensor, 140);
}

float getMAPPSIMin()
{
    // A sensor starting at 20 kPa would give about -11.6 psig and is raised to 0, so vacuum is
    // never offered as a boost target.
    return float(std::max(0.0, double((getMAPMin() - kAtmosphereKpa) * kPsiPerKpa)));
}

float getMAPPSIMax()
{
    // A 300 kPa sensor gives about 29 psig; a zeroed mirror would give -14.5 and yields 1 instead.
    return float(std::max(1.0, double((getMAPMax() - kAtmosphereKpa) * kPsiPerKpa)));
}

float convertKPAtoPSI(float fKPA)
{
    return (fKPA - kAtmosphereKpa) * kPsiPerKpa;
}

float convertPSItoKPA(float fPSI)
{
    return fPSI / kPsiPerKpa + kAtmosphereKpa;
}

float convertKPAtoINHG(float fKPA)
{
    return 29.529984f - (fKPA - kAtmosphereKpa) * 0.29529983f;
}

QString getBoostUnits()
{
    switch (boostMode()) {
    case 0:
    case 1:
        return QStringLiteral("psig");
    case 2:
        return QStringLiteral("%");
    default:
        return QString();
    }
}

QString getBoostName()
{
    switch (boostMode()) {
    case 0:
        return QStringLiteral("Boost Pressure");
    case 1:
        return QStringLiteral("Dome Pressure");
    case 2:
        return QStringLiteral("Duty Cycle");
    default:
        return QStringLiteral("Unknown");
    }
}

float getBoostMax()
{
    switch (boostMode()) {
    case 0:
        return getMAPPSIMax();
    case 1:
        // With the dome limits off no dome range applies: the targets are
        // pressures all the same, bounded as boost pressure is, never 0..0.
        return domeLimitsOff() ? getMAPPSIMax() : getMaxDomePressure();
    // Duty cycle and unknown modes share 0 to 100; getBoostMin() returns the matching 0.
    default:
        return 100;
    }
}

float getBoostMin()
{
    const uint32_t mode = boostMode();
    // This condition must mirror the one in getBoostMax(), or the two ends would come from
    // different sensors.
    if (mode == 0 || (mode == 1 && domeLimitsOff()))
        return getMAPPSIMin();
    if (mode == 1)
        return getMinDomePressure();
    return 0;
}

float getMaxDomePressure()
{
    return domePressure(true);
}

float getMinDomePressure()
{
    return domePressure(false);
}

bool areBoostValuesBelowMin(float fMin)
{
    // The comparison is strict, so a value equal to the limit is accepted.
    return anyBoostValue([fMin](float v) { return v < fMin; });
}

bool areBoostValuesAboveMax(float fMax)
{
    return anyBoostValue([fMax](float v) { return v > fMax; });
}
