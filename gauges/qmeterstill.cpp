#include "gauges/qmeterstill.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace {

template <typename T, size_t N> bool same(const T (&a)[N], const T (&b)[N])
{
    return std::equal(std::begin(a), std::end(a), std::begin(b));
}

} // namespace

bool QMeterStillKey::operator==(const QMeterStillKey &o) const
{
    return std::tie(kind, size, dpr, background, foreground, face, glow, crown, scaleText, label,
                    units, clock, edit, minThreshold, maxThreshold, steps, precision, divisor,
                    rotation, labelText, unitsText, status, labelSize, unitsSize) ==
               std::tie(o.kind, o.size, o.dpr, o.background, o.foreground, o.face, o.glow, o.crown,
                        o.scaleText, o.label, o.units, o.clock, o.edit, o.minThreshold,
                        o.maxThreshold, o.steps, o.precision, o.divisor, o.rotation, o.labelText,
                        o.unitsText, o.status, o.labelSize, o.unitsSize) &&
           same(states, o.states) && same(tickWidths, o.tickWidths) &&
           same(tickLengths, o.tickLengths) && same(range, o.range) && same(angles, o.angles) &&
           same(levels, o.levels) && same(fonts, o.fonts) && same(pictures, o.pictures);
}
