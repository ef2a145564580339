#pragma once
#include <QGraphicsView>
#include <QRegion>

// The screen's graphics view: its scene paints the background beneath the
// gauges, which stand above the view as its siblings. A dial paints its
// opaque face over everything beneath it on every paint, so the view
// leaves out what the gauges above it cover (QMeter::uncoveredOf()): a
// needle's repaint then fills little or nothing beneath the dial. What is
// left is filled a band of lines at a time (gauges/paintbands.h).
//
// The view alone is never a picture of the screen: what its gauges cover
// is left to them (a grab of the window is whole).
class ScreenView : public QGraphicsView {
public:
    using QGraphicsView::QGraphicsView;

    // What of `region` (in the viewport's pixels) the gauges above the view
    // leave uncovered.
    QRegion uncovered(QRegion region) const;

protected:
    bool viewportEvent(QEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    QRegion m_toFill; // during a paint of the viewport
};
