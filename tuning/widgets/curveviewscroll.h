#pragma once
// What the two curve views (the graph editor and the map cell view) share
// as item views: the cursor walks along the curve's points, and the fixed
// drawing area scrolls when the viewport is smaller.
#include <QAbstractItemView>

// The index the cursor moves to by `step` points (-1 back for up and left,
// +1 on for down and right), within 0 .. rows - 1.
QModelIndex stepAlongCurve(QAbstractItemView *view, int step, int rows);
// Scroll ranges for a drawing of `content` in the view's viewport.
void setContentScrollRanges(QAbstractScrollArea *view, QSize content);
// Scrolls so that `rect` (viewport coordinates) is in view.
void scrollRectIntoView(QAbstractScrollArea *view, const QRect &rect);
