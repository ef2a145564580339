#include "gauges/fingerscroll.h"

#include <QAbstractItemView>
#include <QScroller>
#include <QScrollerProperties>
#include <QVariant>

namespace {

// How long a finger may rest on a row before the row sees the press although
// the finger has not been lifted; long enough that a finger resting before
// it drags never opens the row it rests on.
constexpr double kHeldPressSeconds = 30.0;

} // namespace

void enableFingerScroll(QAbstractScrollArea *area)
{
    if (!area)
        return;
    if (auto *view = qobject_cast<QAbstractItemView *>(area)) {
        // A step per row would move a whole row for every pixel dragged.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setDragEnabled(false);
    }
    QWidget *target = area->viewport();
    // The touch screen's taps arrive as left-button mouse events.
    QScroller::grabGesture(target, QScroller::LeftMouseButtonGesture);
    QScroller *scroller = QScroller::scroller(target);
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, kHeldPressSeconds);
    // The rows stop at the list's ends rather than spring past them.
    const QVariant off = QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff);
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, off);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, off);
    scroller->setScrollerProperties(properties);
}
