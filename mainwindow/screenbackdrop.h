#pragma once
// What a screen shows beneath a gauge: the scene's background, and the still
// layers of the round dials below it that reach under it, as long as none
// of their moving parts does. The picture made of them is kept while they
// and the question stay the same.
#include <QBrush>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <vector>

class QGraphicsScene;
class QGraphicsView;
class QMeter;
class QWidget;

class ScreenBackdrop {
public:
    // As QMeterBackdrop::backdropUnder, for `gauge`, a child of `screen`
    // above `view`, which shows `scene`.
    bool under(const QWidget &screen, const QGraphicsView &view, const QGraphicsScene &scene,
               const QWidget &gauge, const QRegion &area, QBrush *brush, QPoint *origin);

private:
    // A widget below whose rectangle meets the bounds of the area, and
    // whether it meets the area.
    struct Near {
        const QWidget *widget;
        QRect geometry;
        bool meets;
    };
    struct Below {
        const QMeter *gauge;
        qint64 still;
        QRect zone; // the bounds of where the question's area meets it, in its pixels
    };
    struct Kept {
        QRect geometry;
        QRegion area;
        QRegion within; // the area in the screen's coordinates
        QBrush background;
        QPoint backgroundAt;
        std::vector<Near> nearby;
        std::vector<Below> below;
        bool answered = false;
        QBrush picture;
    };
    QHash<const QWidget *, Kept> m_kept;
};
