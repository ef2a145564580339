#pragma once
#include <QBrush>
#include <QPoint>

class QRegion;
class QWidget;

// What a screen shows beneath its gauges. A read-out with a see-through box
// keeps a picture of its box and label made over it, and a round dial its
// face with the corners of its square filled, as ones that cover all they
// stand on do, while the screen can say what lies beneath.
class QMeterBackdrop {
public:
    virtual ~QMeterBackdrop() = default;
    // An opaque brush that shows what the screen shows beneath `area` (in
    // the pixels of `gauge`), and the brush's origin in the coordinates of
    // the gauge's parent; false when something there may change without a
    // repaint of the gauge where it changed, or cannot be told.
    virtual bool backdropUnder(const QWidget &gauge, const QRegion &area, QBrush *brush,
                               QPoint *origin) const = 0;
};
