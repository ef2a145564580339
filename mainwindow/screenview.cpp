/*
 * Trims the background fill of a viewport paint to what the gauges above leave bare.
 * viewportEvent() narrows the event's region with uncovered() and keeps the result in m_toFill
 * while the base class paints, which is when drawBackground() reads it.
 */
#include "mainwindow/screenview.h"

#include "gauges/paintbands.h"
#include "gauges/qmeter.h"

#include <QPaintEvent>

QRegion ScreenView::uncovered(QRegion region) const
{
    const QWidget *screen = parentWidget();
    if (!screen)
        return region;
    const QPoint viewportAt = viewport()->mapTo(screen, QPoint(0, 0));
    // Children are listed in stacking order, so the siblings after the view itself lie above it.
    bool above = false;
    for (const QObject *child : screen->children()) {
        if (child == this) {
            above = true;
            continue;
        }
        const auto *gauge = qobject_cast<const QMeter *>(child);
        if (!above || !gauge || gauge->isWindow() || !gauge->isVisible())
            continue;
        const QPoint at = gauge->pos() - viewportAt;
        const QRect place(at, gauge->size());
        if (!place.intersects(region.boundingRect()))
            continue;
        const QRegion part = region & place;
        // The gauge works in its own pixels: with the gauge at (100, 50), viewport point (110, 60)
        // becomes (10, 10).
        const QRegion left = gauge->uncoveredOf(part.translated(-at)).translated(at);
        if (left != part)
            region = (region - part) + left;
        if (region.isEmpty())
            break;
    }
    return region;
}

bool ScreenView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return QGraphicsView::viewportEvent(event);
    const QRegion toFill = uncovered(static_cast<QPaintEvent *>(event)->region());
    // An empty m_toFill means "no limit" to drawBackground(), so a paint with nothing left must
    // end here.
    if (toFill.isEmpty())
        return true;
    m_toFill = toFill;
    const bool done = QGraphicsView::viewportEvent(event);
    m_toFill = QRegion();
    return done;
}

void ScreenView::drawBackground(QPainter *painter, const QRectF &rect)
{
    const QRect exposed = mapFromScene(rect).boundingRect();
    const QRegion toFill = m_toFill.isEmpty() ? QRegion(exposed) : m_toFill & exposed;
    for (const QRect &part : toFill)
        paintbands::forEach(part, [&](const QRect &band) {
            QGraphicsView::drawBackground(painter, mapToScene(band).boundingRect());
        });
}
