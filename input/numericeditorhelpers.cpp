#include "input/numericeditorhelpers.h"

#include <algorithm>
#include <climits>
#include <cmath>

NumericRange tableFunctionRange(int function, double bottom, double top, int decimals)
{
    switch (function) {
    case 0: // set the cells to the value
        return {bottom, top, decimals};
    case 1: { // add or subtract: as far as a cell can move within its range
        const double m = std::max(std::fabs(bottom), std::fabs(top));
        return {-m, m, 2};
    }
    case 2: // offset by a percentage
        return {-500.0, 500.0, 1};
    case 4: // divide
        return {std::trunc(bottom), top, 2};
    default: // multiply, and the block actions that need no value
        return {bottom, top, 2};
    }
}

int scaledToSteps(double value, int decimals)
{
    double x = value * std::pow(10.0, decimals);
    if (std::isnan(x))
        return 0;
    const double nearest = std::round(x);
    if (std::fabs(x - nearest) <= 1e-6 * std::max(1.0, std::fabs(x)))
        x = nearest;
    x = std::trunc(x);
    if (x <= double(INT_MIN))
        return INT_MIN;
    if (x >= double(INT_MAX))
        return INT_MAX;
    return int(x);
}

SliderMapping parameterSliderMapping(double bottom, double top, int decimals)
{
    SliderMapping m;
    m.minimum = scaledToSteps(bottom, decimals);
    m.maximum = scaledToSteps(top, decimals);
    m.singleStep = std::max(1, scaledToSteps(1.0, decimals));
    m.pageStep = std::max(0, scaledToSteps((top - bottom) / 10.0, decimals));
    return m;
}

QVector<int> sliderTickPositions(int width, int handleWidth, int minimum, int maximum, int step)
{
    QVector<int> xs;
    if (step <= 0 || maximum <= minimum)
        return xs;
    const double span = double(maximum) - double(minimum);
    const double travel = double(width) - double(handleWidth);
    // 64-bit, so the last step past a maximum near INT_MAX cannot wrap.
    for (qint64 v = minimum; v <= maximum; v += step)
        xs.append(int(std::lround(handleWidth * 0.5 + (double(v) - minimum) / span * travel)) - 1);
    return xs;
}

QPalette refusedPalette(QPalette normal)
{
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        normal.setColor(group, QPalette::Text, QColor(255, 0, 0));
    return normal;
}
