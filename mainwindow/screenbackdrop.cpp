/*
 * Answers what lies directly beneath part of a gauge, as a brush and its origin in screen
 * coordinates, or false when that cannot be told. Each call checks the question and everything
 * below the gauge against what was kept for it, and any difference marks the entry as fresh.
 * Without dials below, the answer is the scene's own background; otherwise a picture of background
 * and dials is painted once and handed out until something changes. Moving read-outs are checked
 * on each call that gets that far, even when the picture is kept.
 */
#include "mainwindow/screenbackdrop.h"

#include "gauges/qmeter.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPixmap>

bool ScreenBackdrop::under(const QWidget &screen, const QGraphicsView &view,
                           const QGraphicsScene &scene, const QWidget &gauge, const QRegion &area,
                           QBrush *brush, QPoint *origin)
{
    if (gauge.parentWidget() != &screen || area.isEmpty())
        return false;
    // The keys are plain pointers and are not removed when a gauge is deleted. Dropping all of
    // them costs no more than painting the pictures again.
    if (m_kept.size() > 64) // gauges come and go with the layouts
        m_kept.clear();
    Kept &kept = m_kept[&gauge];
    bool fresh = false;
    if (kept.geometry != gauge.geometry() || kept.area != area) {
        kept.geometry = gauge.geometry();
        kept.area = area;
        // A gauge at (100, 50) asking about its pixel (5, 5) means (105, 55) on the screen; what
        // reaches outside the gauge is cut off.
        kept.within = area.translated(gauge.pos()) & gauge.geometry();
        fresh = true;
    }
    const QRect bounds = kept.within.boundingRect();
    const QWidget *viewport = view.viewport();
    const QPoint viewportAt = viewport->mapTo(&screen, QPoint(0, 0));
    if (!QRect(viewportAt, viewport->size()).contains(bounds))
        return false;
    // The picture holds only background and dials, so a scene item here would be missing from it.
    if (!scene.items(view.mapToScene(bounds.translated(-viewportAt))).isEmpty())
        return false;
    const QBrush &background = scene.backgroundBrush();
    const QPoint backgroundAt = viewportAt + view.mapFromScene(QPointF(0, 0));
    if (!background.isOpaque())
        return false;
    if (kept.background != background || kept.backgroundAt != backgroundAt) {
        kept.background = background;
        kept.backgroundAt = backgroundAt;
        fresh = true;
    }
    // The widgets below the gauge that reach under the area, in their
    // stacking order, the lowest first: only round dials, whose still
    // layers tell what they show there.
    size_t near = 0;
    size_t n = 0;
    for (const QObject *child : screen.children()) {
        // Qt keeps children in stacking order, so what follows the gauge lies above it.
        if (child == &gauge)
            break;
        const auto *w = qobject_cast<const QWidget *>(child);
        if (!w || w == &view || w->isWindow() || !w->isVisible() ||
            !w->geometry().intersects(bounds))
            continue;
        // The first difference cuts the list there, and the rest is built again from this widget
        // on.
        if (near == kept.nearby.size() || kept.nearby[near].widget != w ||
            kept.nearby[near].geometry != w->geometry()) {
            kept.nearby.resize(near);
            kept.nearby.push_back({w, w->geometry(), kept.within.intersects(w->geometry())});
            fresh = true;
        }
        if (!kept.nearby[near++].meets)
            continue;
        const auto *m = qobject_cast<const QMeter *>(w);
        if (!m)
            return false;
        const qint64 still = m->stillBeneathKey();
        if (n == kept.below.size() || kept.below[n].gauge != m || kept.below[n].still != still) {
            kept.below.resize(n);
            kept.below.push_back({m, still, QRect()});
            fresh = true;
        }
        ++n;
    }
    if (near != kept.nearby.size() || n != kept.below.size()) {
        kept.nearby.resize(near);
        kept.below.resize(n);
        fresh = true;
    }
    if (kept.below.empty()) {
        *brush = background;
        *origin = backgroundAt;
        return true;
    }
    if (fresh) {
        // Set first, so that a failure below is remembered and the same question is refused
        // without painting again.
        kept.answered = false;
        kept.picture = QBrush();
        QImage picture(gauge.size(), QImage::Format_RGB32);
        QPainter p(&picture);
        // The picture's corner is the gauge's corner. With the background at (0, 0) and the gauge
        // at (100, 50), the origin is (-100, -50), which keeps a pattern in line with the scene.
        p.setBrushOrigin(backgroundAt - gauge.pos());
        p.fillRect(picture.rect(), background);
        p.setBrushOrigin(0, 0);
        for (Below &b : kept.below) {
            // Where the area meets it, none of its moving parts may draw.
            const QRegion zone = kept.within.translated(-b.gauge->pos()) & b.gauge->rect();
            b.zone = zone.boundingRect();
            if (zone.intersects(b.gauge->liveRegion()) ||
                !b.gauge->drawStillBeneath(&p, b.gauge->pos() - gauge.pos()))
                return false;
        }
        p.end();
        kept.picture = QBrush(QPixmap::fromImage(picture));
        kept.answered = true;
    }
    if (!kept.answered)
        return false;
    // A read-out below may change where the area meets it.
    for (const Below &b : kept.below)
        if (b.gauge->readoutBounds().intersects(b.zone))
            return false;
    *brush = kept.picture;
    *origin = gauge.pos();
    return true;
}
