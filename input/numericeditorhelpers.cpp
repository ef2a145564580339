#include "input/numericeditorhelpers.h"

#include <QDoubleValidator>
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>

std::optional<double> readNumber(const QString &text, double bottom, double top, int decimals)
{
    const QByteArray latin = text.toLatin1();
    const char *const begin = latin.constData();
    const char *const end = begin + latin.size();
    const char *p = begin;
    if (p != end && *p == '-')
        ++p;
    int digits = 0;
    int fraction = -1; // digits after the point, -1 without a point
    for (; p != end; ++p) {
        if (*p >= '0' && *p <= '9') {
            ++digits;
            if (fraction >= 0)
                ++fraction;
        } else if (*p == '.' && fraction < 0 && decimals > 0) {
            fraction = 0;
        } else {
            return std::nullopt; // anything else (toLatin1 turns what it cannot keep into '?')
        }
    }
    if (digits == 0 || fraction > decimals)
        return std::nullopt;
    double value = 0.0;
    // from_chars reads in the C locale whatever the process's locale says.
    const auto read = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(value))
        return std::nullopt;
    if (value == 0.0)
        value = 0.0; // "-0" is 0, not a negative zero for the controller
    if (!withinRange(value, bottom, top, decimals))
        return std::nullopt;
    return value;
}

bool withinRange(double value, double bottom, double top, int decimals)
{
    // A limit that went through single precision lies within its rounding of
    // the number meant; half a step of the last decimal is the most that may
    // be forgiven, so the next typed step beyond it is still refused.
    const double halfStep = 0.5 * std::pow(10.0, -std::max(0, decimals));
    auto slack = [halfStep](double limit) {
        return std::min(halfStep, std::fabs(limit) * double(FLT_EPSILON));
    };
    return value >= bottom - slack(bottom) && value <= top + slack(top);
}

namespace {

template <typename Number> QString shortestFixed(Number v)
{
    // Wide enough for every double in fixed notation, sign and point included.
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        return QString::number(double(v), 'g', 17);
    return QString::fromLatin1(text, int(r.ptr - text));
}

} // namespace

QString decimalsText(int decimals)
{
    return decimals == 1  ? QStringLiteral("1 decimal")
           : decimals > 1 ? QStringLiteral("%1 decimals").arg(decimals)
                          : QString();
}

QString limitText(double limit, int decimals, bool top)
{
    if (!std::isfinite(limit))
        return QString::number(limit);
    if (limit == 0.0)
        return QStringLiteral("0"); // not "-0"
    QString text = shortestFixed(limit);
    const float single = float(limit);
    if (double(single) == limit) {
        const QString shorter = shortestFixed(single);
        if (shorter.size() < text.size())
            text = shorter;
    }
    const int point = int(text.indexOf(QLatin1Char('.')));
    if (point < 0 || decimals < 0 || text.size() - point - 1 <= decimals)
        return text;
    // Within rounding noise of a step counts as that step (2.3 x 10).
    const double scale = std::pow(10.0, decimals);
    double steps = limit * scale;
    const double nearest = std::round(steps);
    if (std::fabs(steps - nearest) <= 1e-9 * std::max(1.0, std::fabs(steps)))
        steps = nearest;
    else
        steps = top ? std::floor(steps) : std::ceil(steps);
    text = QString::number(steps / scale, 'f', decimals);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QLocale numberLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

QDoubleValidator *numberValidator(double bottom, double top, int decimals, QObject *parent)
{
    auto *v = new QDoubleValidator(bottom, top, decimals, parent);
    v->setLocale(numberLocale());
    v->setNotation(QDoubleValidator::StandardNotation);
    return v;
}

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
