#include "tuning/widgets/valuelabelplacer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The least room between two value labels side by side.
constexpr int labelGap = 4;

double distanceTo(const QRect &r, const QPoint &p)
{
    const int dx = std::max({r.left() - p.x(), 0, p.x() - r.right()});
    const int dy = std::max({r.top() - p.y(), 0, p.y() - r.bottom()});
    return std::hypot(double(dx), double(dy));
}

// The orders the labels are placed in. The order matters where labels
// compete for room: left to right, right to left, and every second point
// first from either end.
QList<QList<int>> placingOrders(int n)
{
    QList<QList<int>> orders(4);
    for (int i = 0; i < n; ++i) {
        orders[0] << i;
        orders[1] << n - 1 - i;
    }
    for (int i = 0; i < n; i += 2)
        orders[2] << i;
    for (int i = 1; i < n; i += 2)
        orders[2] << i;
    for (int i = 1; i < n; i += 2)
        orders[3] << i;
    for (int i = 0; i < n; i += 2)
        orders[3] << i;
    return orders;
}

} // namespace

QRect markerBox(const QPoint &p, int r)
{
    return QRect(p.x() - r - 1, p.y() - r - 1, 2 * r + 3, 2 * r + 3);
}

bool LabelScene::operator==(const LabelScene &o) const
{
    return points == o.points && sizes == o.sizes && radii == o.radii && others == o.others &&
           scale == o.scale && axes == o.axes && area == o.area && plotWidth == o.plotWidth;
}

bool ValueLabelPlacer::Score::operator<(const Score &o) const
{
    if (free() != o.free())
        return free();
    if (grave != o.grave)
        return grave < o.grave;
    return cost < o.cost;
}

ValueLabelPlacer::ValueLabelPlacer(const LabelScene &scene) : m_scene(scene)
{
    for (int i = 0; i < int(scene.points.size()); ++i)
        m_markers << markerBox(scene.points.at(i), scene.radii.at(i));
}

QList<ValueLabelPlacer::Candidate> ValueLabelPlacer::candidates(int i) const
{
    const QRect &area = m_scene.area;
    const QPoint p = m_scene.points.at(i);
    const int w = m_scene.sizes.at(i).width(), h = m_scene.sizes.at(i).height();
    const int r = m_scene.radii.at(i) + 2; // clear of the marker and its outline
    QList<Candidate> list;
    const auto add = [&](int left, int top) {
        QRect rect(left, top, w, h);
        // Kept inside the area; a label wider than it starts at its left.
        if (rect.right() > area.right())
            rect.moveRight(area.right());
        if (rect.left() < area.left())
            rect.moveLeft(area.left());
        if (rect.bottom() > area.bottom())
            rect.moveBottom(area.bottom());
        if (rect.top() < area.top())
            rect.moveTop(area.top());
        const QPoint c = rect.center();
        list.append({rect, std::hypot(double(c.x() - p.x()), double(c.y() - p.y()))});
    };
    for (int level = 0; level < 6; ++level) {
        const int out = level * (h + 2);
        for (int shift : {0, -w / 4, w / 4, -w / 2, w / 2, -3 * w / 4, 3 * w / 4}) {
            const int left = p.x() - w / 2 + shift;
            add(left, p.y() - r - h - out);
            add(left, p.y() + r + 1 + out);
        }
        for (int shift : {0, -h / 2, h / 2, -h, h}) {
            const int top = p.y() - h / 2 + shift;
            add(p.x() + r + 1 + out, top);
            add(p.x() - r - w - out, top);
        }
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const Candidate &a, const Candidate &b) { return a.cost < b.cost; });
    return list;
}

ValueLabelPlacer::Score ValueLabelPlacer::score(int i, const Candidate &c,
                                                const QList<QRect> &placed, const Score &best) const
{
    const QRect &rect = c.rect;
    const int n = int(m_scene.points.size());
    const int w = m_scene.sizes.at(i).width();
    const double row = m_scene.sizes.at(i).height() + 2;
    Score s;
    s.cost = c.cost;
    // Past the plot's ends a label stands only where it is free, and even
    // then a place over the plot a few rows out is better: each pixel past
    // the ends weighs four.
    const int past =
        std::max({-(w + 1) / 2 - rect.left(), 0, rect.right() - (m_scene.plotWidth + (w + 1) / 2)});
    s.cost += 4 * past;
    // Covering a label of the scale costs as much as standing a label height
    // farther out.
    for (const QRect &o : m_scene.scale)
        if (rect.intersects(o))
            s.cost += 24;
    // Faults only add up: once behind `best`, a place stays behind.
    const auto beaten = [&] { return !(s < best); };
    for (const QRect &a : m_scene.axes)
        if (rect.intersects(a))
            ++s.grave;
    const double own = distanceTo(rect, m_scene.points.at(i));
    for (int j = 0; j < n && !beaten(); ++j) {
        if (rect.intersects(m_markers.at(j)))
            ++s.grave;
        if (j == i)
            continue;
        // Side by side, labels keep a gap: touching ones read as one band,
        // and which value is whose cannot be told; over one another, neither
        // can be read.
        if (!placed.at(j).isNull()) {
            if (rect.intersects(placed.at(j)))
                ++s.grave;
            else if (rect.adjusted(-labelGap, 0, labelGap, 0).intersects(placed.at(j)))
                ++s.lesser, s.cost += row;
        }
        if (distanceTo(rect, m_scene.points.at(j)) <= own)
            ++s.lesser, s.cost += row;
    }
    // The other curves' points are read beside the curve on show: a label
    // over one hides a value as much as over a point of its own.
    for (const QRect &o : m_scene.others)
        if (!beaten() && rect.intersects(o))
            ++s.lesser, s.cost += row;
    if (past > 0 && !s.free())
        ++s.grave;
    return s;
}

QList<QRect> ValueLabelPlacer::placeInOrder(const QList<int> &order, Score *total) const
{
    QList<QRect> placed(m_scene.points.size());
    *total = Score();
    for (int i : order) {
        const QList<Candidate> list = candidates(i);
        int chosen = -1;
        Score chosenScore{INT_MAX, INT_MAX, 0};
        for (int k = 0; k < list.size(); ++k) {
            // The list runs nearest first: past a free place as near,
            // nothing is better.
            if (chosenScore.free() && list.at(k).cost >= chosenScore.cost)
                break;
            const Score s = score(i, list.at(k), placed, chosenScore);
            if (chosen < 0 || s < chosenScore) {
                chosen = k;
                chosenScore = s;
            }
        }
        placed[i] = list.at(chosen).rect;
        total->grave += chosenScore.grave;
        total->lesser += chosenScore.lesser;
        total->cost += chosenScore.cost;
    }
    return placed;
}

QList<QRect> ValueLabelPlacer::place() const
{
    // Of the placing orders, the one with the fewest grave faults, then the
    // fewest lesser ones and then the nearest labels is kept.
    QList<QRect> best;
    Score bestTotal{INT_MAX, INT_MAX, 0};
    for (const QList<int> &order : placingOrders(int(m_scene.points.size()))) {
        Score total;
        const QList<QRect> placed = placeInOrder(order, &total);
        if (total.grave < bestTotal.grave ||
            (total.grave == bestTotal.grave && total.lesser < bestTotal.lesser) ||
            (total.grave == bestTotal.grave && total.lesser == bestTotal.lesser &&
             total.cost < bestTotal.cost)) {
            best = placed;
            bestTotal = total;
        }
    }
    return best;
}
