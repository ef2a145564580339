#pragma once
// Where each point's value label of a curve goes: as near its point as it
// can stand without leaving the area, covering another label, any point of
// the curve or of the other curves, or coming nearer another point than its
// own, so that a finger knows whose value it taps. Places tried, nearest
// first: above and below (also shifted sideways and stacked farther out),
// then beside. Past the plot's ends (0 to the plot's width across) by more
// than half its width, a label stands only where no free place over the plot
// is near: by a point in a corner.
//
// When the curve is so crowded that no place is free, a label still has to
// be read as its point's: it goes over another label, a point of the curve
// or an axis text, or out beside the plot, only where every place has such a
// fault; of the lesser faults (nearer another point, touching a neighbour,
// over another curve's point) each weighs as much as a row of labels
// farther out, so that the label stays by its point.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// The box a point's marker of radius `r` covers, with its outline.
QRect markerBox(const QPoint &p, int r);

// What the labels are placed among, in plot coordinates: the curve's points
// with their labels' sizes and their markers' radii, the other curves'
// markers, the scale's labels, the axes' texts, the area the labels stay
// in, and the plot's width.
struct LabelScene {
    QList<QPoint> points;
    QList<QSize> sizes;
    QList<int> radii;
    QList<QRect> others;
    QList<QRect> scale;
    QList<QRect> axes;
    QRect area;
    int plotWidth = 0;
    bool operator==(const LabelScene &o) const;
};

class ValueLabelPlacer {
public:
    // A place tried for a label, and how far its centre is from the point.
    struct Candidate {
        QRect rect;
        double cost;
    };

    // What a place costs: a free place always wins; of the others, the one
    // with the fewest grave faults, then the least of its lesser faults
    // (a row of labels each) and its distance.
    struct Score {
        int grave = 0;
        int lesser = 0;
        double cost = 0;
        bool free() const { return grave == 0 && lesser == 0; }
        bool operator<(const Score &o) const;
    };

    explicit ValueLabelPlacer(const LabelScene &scene);

    // Each point's label box, in the order of the points.
    QList<QRect> place() const;

    // The places tried for point i's label, nearest first.
    QList<Candidate> candidates(int i) const;
    // The faults of point i's label at `c` among the labels `placed` (a null
    // rectangle for a point not placed yet); the count stops once the score
    // can no longer beat `best`.
    Score score(int i, const Candidate &c, const QList<QRect> &placed, const Score &best) const;

private:
    // The labels placed one point after another in `order`, each at its best
    // place among those placed before it; `total` sums their scores.
    QList<QRect> placeInOrder(const QList<int> &order, Score *total) const;

    const LabelScene &m_scene;
    QList<QRect> m_markers;
};
