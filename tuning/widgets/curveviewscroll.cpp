/*
 * Moves the cursor and the scroll bars for views that draw a curve of fixed size.
 * setContentScrollRanges has to come before scrollRectIntoView, which only shifts the bars'
 * values, and Qt holds those within the ranges set.
 */
#include "tuning/widgets/curveviewscroll.h"

#include <QScrollBar>

QModelIndex stepAlongCurve(QAbstractItemView *view, int step, int rows)
{
    const QModelIndex current = view->currentIndex();
    if (!view->model() || !current.isValid())
        return current;
    // A step past either end stays on the end row: with 16 rows, 15 + 1 gives 15.
    const int row = qBound(0, current.row() + step, qMax(0, rows - 1));
    view->viewport()->update();
    return view->model()->index(row, current.column(), current.parent());
}

void setContentScrollRanges(QAbstractScrollArea *view, QSize content)
{
    const QSize port = view->viewport()->size();
    view->horizontalScrollBar()->setPageStep(port.width());
    // A drawing 480 wide in a port of 300 scrolls 0 to 180; one that fits gets 0 to 0.
    view->horizontalScrollBar()->setRange(0, qMax(0, content.width() - port.width()));
    view->verticalScrollBar()->setPageStep(port.height());
    view->verticalScrollBar()->setRange(0, qMax(0, content.height() - port.height()));
}

void scrollRectIntoView(QAbstractScrollArea *view, const QRect &rect)
{
    const QRect area = view->viewport()->rect();
    if (rect.isValid()) {
        QScrollBar *h = view->horizontalScrollBar();
        QScrollBar *v = view->verticalScrollBar();
        // For a rect wider than the port the smaller shift wins, so its left edge is not pushed
        // out of view.
        if (rect.left() < area.left())
            h->setValue(h->value() + rect.left() - area.left());
        else if (rect.right() > area.right())
            h->setValue(h->value() + qMin(rect.left() - area.left(), rect.right() - area.right()));
        if (rect.top() < area.top())
            v->setValue(v->value() + rect.top() - area.top());
        else if (rect.bottom() > area.bottom())
            v->setValue(v->value() + qMin(rect.top() - area.top(), rect.bottom() - area.bottom()));
    }
    view->viewport()->update();
}
