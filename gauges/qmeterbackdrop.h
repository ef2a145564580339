#pragma once
#include <QBrush>
#include <QPoint>

class QWidget;

// What a screen shows beneath its gauges. A read-out with a see-through box
// keeps a picture of its box and label made over it, as one with an opaque
// box does, while the screen can say what lies beneath.
class QMeterBackdrop {
public:
    virtual ~QMeterBackdrop() = default;
    // The opaque brush the screen is filled with beneath the whole of
    // `gauge`, and the brush's origin in the coordinates of the gauge's
    // parent; false when anything else lies beneath part of it.
    virtual bool backdropUnder(const QWidget &gauge, QBrush *brush, QPoint *origin) const = 0;
};
