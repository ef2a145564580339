/*
 * Compares still-layer keys, so a caller can tell whether a stored layer still fits, and finds
 * where a picture has full alpha. QMeterOpaqueLines::of reduces the picture to one run of pixels
 * per line; covers and cover then work on those runs alone, without going back to the pixels.
 * Before the runs are filled, both find nothing opaque.
 */
#include "gauges/qmeterstill.h"

#include <QImage>
#include <algorithm>
#include <iterator>
#include <tuple>

namespace {

// Compares the elements, as == on two built-in arrays would compare their addresses.
template <typename T, size_t N> bool same(const T (&a)[N], const T (&b)[N])
{
    return std::equal(std::begin(a), std::end(a), std::begin(b));
}

} // namespace

bool QMeterStillKey::operator==(const QMeterStillKey &o) const
{
    // A field added to the key must be added here too, at the same place in both ties, or a change
    // of it goes unnoticed. Doubles are compared exactly, so a NaN makes a key unequal even to
    // itself.
    return std::tie(kind, size, dpr, background, foreground, face, glow, crown, scaleText, label,
                    units, clock, edit, minThreshold, maxThreshold, steps, precision, divisor,
                    rotation, labelText, unitsText, status, labelSize, unitsSize) ==
               std::tie(o.kind, o.size, o.dpr, o.background, o.foreground, o.face, o.glow, o.crown,
                        o.scaleText, o.label, o.units, o.clock, o.edit, o.minThreshold,
                        o.maxThreshold, o.steps, o.precision, o.divisor, o.rotation, o.labelText,
                        o.unitsText, o.status, o.labelSize, o.unitsSize) &&
           same(states, o.states) && same(tickWidths, o.tickWidths) &&
           same(tickLengths, o.tickLengths) && same(range, o.range) && same(angles, o.angles) &&
           same(levels, o.levels) && same(fonts, o.fonts) && same(pictures, o.pictures) &&
           backdrop == o.backdrop && backdropAt == o.backdropAt;
}

QMeterOpaqueLines QMeterOpaqueLines::of(const QImage &picture)
{
    QMeterOpaqueLines o;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    o.runs.assign(size_t(qMax(0, argb.height())), {0, -1});
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        std::pair<int, int> &best = o.runs[size_t(y)];
        for (int x = 0; x < argb.width();) {
            if (qAlpha(line[x]) != 255) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < argb.width() && qAlpha(line[x]) == 255)
                ++x;
            // Both sides are lengths less one: the starting {0, -1} measures -1, so a single
            // pixel, at 0, beats it. On a tie the leftmost run stays.
            if (x - 1 - first > best.second - best.first)
                best = {first, x - 1};
        }
    }
    return o;
}

namespace {

// The largest rectangle of opaque pixels between lines `top` and `bottom`.
QRect largestWithin(const std::vector<std::pair<int, int>> &runs, int top, int bottom)
{
    // Each top line t grows downwards while the shared columns narrow. Runs 2..9 and 4..12 give
    // area 8 for the first line alone, then columns 4..9 over two lines, area 12, which also beats
    // the second line's 9.
    QRect best;
    qint64 bestArea = 0;
    for (int t = top; t <= bottom; ++t) {
        int first = runs[size_t(t)].first;
        int last = runs[size_t(t)].second;
        for (int b = t; b <= bottom && first <= last; ++b) {
            first = qMax(first, runs[size_t(b)].first);
            last = qMin(last, runs[size_t(b)].second);
            const qint64 area = qint64(last - first + 1) * (b - t + 1);
            if (first <= last && area > bestArea) {
                bestArea = area;
                best = QRect(QPoint(first, t), QPoint(last, b));
            }
        }
    }
    return best;
}

} // namespace

QRegion QMeterOpaqueLines::cover() const
{
    const int lines = int(runs.size());
    const QRect middle = largestWithin(runs, 0, lines - 1);
    if (middle.isEmpty())
        return QRegion();
    QRegion region(middle);
    int above = middle.top() - 1;
    int below = middle.bottom() + 1;
    // Each search starts beyond the lines already taken, so the rectangles never overlap.
    for (int k = 0; k < kCoverSteps; ++k) {
        const QRect up = largestWithin(runs, 0, above);
        const QRect down = largestWithin(runs, below, lines - 1);
        if (!up.isEmpty()) {
            region += up;
            above = up.top() - 1;
        }
        if (!down.isEmpty()) {
            region += down;
            below = down.bottom() + 1;
        }
    }
    return region;
}

bool QMeterOpaqueLines::covers(const QRect &pixels) const
{
    if (pixels.isEmpty() || pixels.top() < 0 || pixels.bottom() >= int(runs.size()))
        return false;
    // Opaque pixels outside a line's stored run count as not covered, so the answer can be false
    // for an opaque area but not true for a see-through one.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const std::pair<int, int> &run = runs[size_t(y)];
        if (pixels.left() < run.first || pixels.right() > run.second)
            return false;
    }
    return true;
}
