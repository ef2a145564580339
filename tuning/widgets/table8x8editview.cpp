/*
 * Draws column 1 of a table model as a filled curve with a marker per point, the rows evenly
 * spaced, and turns mouse input into selections and setData calls. The layout has a fixed size in
 * content coordinates: painting subtracts the scroll offsets, while hit tests and selection add
 * them. dataChanged rescans the values for the vertical range and the point count, which painting
 * and hit tests then use. A press records the hit point and the selection, and the moves that
 * follow work from that record until the release ends the drag.
 */
#include "tuning/widgets/table8x8editview.h"

#include "tuning/widgets/curveviewscroll.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRubberBand>
#include <QScrollBar>
#include <climits>

namespace {
const int maxPoints = 16;
} // namespace

// m_plotWidth is computed from m_labelSize, so the class has to declare m_labelSize first: members
// are initialised in order of declaration, not in the order written here.
table8x8EditView::table8x8EditView(QWidget *parent)
    : QAbstractItemView(parent), m_labelSize(fontMetrics().height()),
      m_plotWidth(contentWidth - m_labelSize - 2 * margin), m_plotHeight(contentHeight + 3 * margin)
{
    setRange(100, 0);
}

void table8x8EditView::setRange(float top, float bottom)
{
    m_top = top;
    m_bottom = bottom;
    autoscale_y_axis();
}

float table8x8EditView::autoscale_y_axis()
{
    // Ordered from large to small, so the loop stops at the largest step that fits at least five
    // times into the range. A span of 600 gives 100 (250 fits only 2.4 times); a span below 50
    // fits none and keeps 10.
    static const float steps[] = {5000, 2000, 1000, 500, 250, 100, 50, 25, 10};
    const float span = m_top - m_bottom;
    m_gridStep = 10;
    for (float step : steps) {
        if (span / step >= 5) {
            m_gridStep = step;
            break;
        }
    }
    return m_gridStep;
}

int table8x8EditView::rows(const QModelIndex &index) const
{
    if (!model())
        return 0;
    // Counts the rows that index lies among, not its children; an invalid index, such as the
    // default root, gives the top-level rows.
    return model()->rowCount(model()->parent(index));
}

double table8x8EditView::pointStep() const
{
    const int n = rows(rootIndex());
    // n points leave n - 1 gaps: 8 points over 560 pixels lie 80 apart. Fewer than two points take
    // the whole width, which avoids a division by zero.
    return n < 2 ? double(m_plotWidth) : double(m_plotWidth) / (n - 1);
}

float table8x8EditView::pointValue(int row) const
{
    // Does not check for a model; the callers here get this far only once one is known to exist.
    return model()->data(model()->index(row, 1, rootIndex())).toFloat();
}

// ---- painting ----

void table8x8EditView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // After a scroll only the newly exposed strip may need painting, so just the event's rectangle
    // is cleared.
    painter.fillRect(event->rect(), palette().brush(QPalette::Base));
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen framePen(palette().color(QPalette::WindowText));
    const QPen textPen(palette().color(QPalette::Text));
    if (m_pointCount <= 0 || !model())
        return;

    const int pw = m_plotWidth, ph = m_plotHeight, ls = m_labelSize;
    // From here on the origin is the top left corner of the plot, with the label strip and the
    // margin to its left.
    painter.translate(margin + ls - horizontalOffset(), margin - verticalOffset());
    painter.setPen(framePen);
    painter.drawRect(QRect(QPoint(0, 0), QPoint(pw - 1, ph - 1)));

    painter.setPen(textPen);
    painter.drawText(
        QRect(QPoint(margin, margin + ph), QPoint(margin + pw - 1, margin + ph + ls - 1)),
        Qt::AlignCenter, model()->headerData(0, Qt::Horizontal).toString());
    // In the turned system x runs up the screen and negative y lies left of the plot, which puts
    // the second title in the label strip. The turn back below is needed for the grid and the
    // curve.
    painter.rotate(-90);
    painter.drawText(QRect(QPoint(-ph - margin, -ls - margin), QPoint(-margin - 1, -margin - 1)),
                     Qt::AlignCenter, model()->headerData(1, Qt::Horizontal).toString());
    painter.rotate(90);

    const QPen gridPen(QColor(150, 150, 150, 150));
    painter.setPen(gridPen);
    const int n = rows(rootIndex());
    const double g = pointStep();
    for (int i = 0; i < n; ++i)
        painter.drawLine(int(i * g), 0, int(i * g), ph);

    // A flat range would divide by zero below; the frame, the titles and the vertical lines are
    // already drawn.
    if (m_top == m_bottom)
        return;
    const float span = m_top - m_bottom;
    // Counted, not accumulated: a step too small for the magnitude of the
    // values must not stall, and more lines than pixels show nothing more.
    for (int k = 0; k <= ph; ++k) {
        const float v = m_bottom + k * m_gridStep;
        if (!(v < m_top))
            break;
        const int y = int((v - m_bottom) / span * ph);
        painter.drawLine(0, y, pw, y);
    }

    // Rows past maxPoints still get a vertical line and still count in the spacing, but no curve
    // point or marker.
    const int drawn = qMin(n, maxPoints);
    QList<QPoint> points;
    // The y axis points down, so the top value maps to 0 and the bottom value to ph: in a range of
    // 0 to 100 with ph at 320, 25 lands at 320 - 80 = 240.
    for (int i = 0; i < drawn; ++i)
        points.append(QPoint(int(i * g), int(ph - ph * (pointValue(i) - m_bottom) / span)));
    QPainterPath curve;
    for (int i = 0; i < points.size(); ++i) {
        if (i == 0)
            curve.moveTo(points[i]);
        else
            curve.lineTo(points[i]);
    }
    // Runs down to the two bottom corners so that the brush fills the area under the curve.
    curve.lineTo(pw, ph);
    curve.lineTo(0, ph);
    painter.setBrush(QBrush(QColor(0, 0, 192, 128), Qt::SolidPattern));
    painter.drawPath(curve);

    const QModelIndex current = currentIndex();
    QItemSelectionModel *selection = selectionModel();
    for (int i = 0; i < points.size(); ++i) {
        const QModelIndex value = model()->index(i, 1, rootIndex());
        const QModelIndex abscissa = model()->index(i, 0, rootIndex());
        QBrush brush(Qt::yellow, Qt::SolidPattern);
        // The current or selected cell may be in either column; both stand for the same point. The
        // current point takes precedence over a selected one.
        if (current == value || current == abscissa)
            brush = QBrush(Qt::green, Qt::Dense4Pattern);
        else if (selection && (selection->isSelected(value) || selection->isSelected(abscissa)))
            brush = QBrush(Qt::green, Qt::SolidPattern);
        painter.setBrush(brush);
        const QPoint p = points[i];
        const QPoint marker[3] = {p + QPoint(0, -6), p + QPoint(6, 6), p + QPoint(-6, 6)};
        painter.drawPolygon(marker, 3);
    }
}

// ---- range from the data ----

void table8x8EditView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                   const QList<int> &roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // All rows are read again, because the changed range alone cannot tell whether the old maximum
    // or minimum is still there. The top starts at 0, so it does not fall below 0: values 20, 80
    // and 50 give a range of 20 to 80, while -5 and -3 give -5 to 0.
    m_pointCount = 0;
    m_top = 0;
    m_bottom = 9.9e9f;
    const int n = rows(rootIndex());
    for (int i = 0; i < n; ++i) {
        ++m_pointCount;
        const float v = pointValue(i);
        if (v > m_top)
            m_top = v;
        if (v < m_bottom)
            m_bottom = v;
    }
    autoscale_y_axis();
    viewport()->update();
}

void table8x8EditView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    for (int row = start; row <= end; ++row)
        if (model()->data(model()->index(row, 1, parent)).toFloat() > 0)
            ++m_pointCount;
    QAbstractItemView::rowsInserted(parent, start, end);
}

void table8x8EditView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The rows still exist at this moment, so their values can be read; after the removal they
    // could not.
    for (int row = start; row <= end; ++row)
        if (model()->data(model()->index(row, 1, parent)).toFloat() > 0)
            --m_pointCount;
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

// ---- hit tests and item geometry ----

int table8x8EditView::rowAt(int x, double *c) const
{
    // Takes x in content coordinates. When it returns -1, c is left unwritten, so callers set it
    // beforehand.
    if (m_pointCount == 0 || x >= contentWidth || x > m_plotWidth + m_labelSize + margin + 3 ||
        rows(rootIndex()) == 0)
        return -1;
    // Adding half a step gives each point the half step on both sides of it. With a step of 80 and
    // the plot starting at 24, point 1 lies at 104 and owns x from 64 to 143. Positions further
    // left count as row 0.
    const double g = pointStep();
    *c = (x - m_labelSize - margin + g / 2) / g;
    return *c < 0 ? 0 : int(*c);
}

QModelIndex table8x8EditView::indexAt(const QPoint &point) const
{
    // The height of the point plays no part: the answer is the row nearest in x, always in column
    // 1.
    double c = 0;
    const int row = rowAt(point.x() + horizontalOffset(), &c);
    if (row < 0)
        return QModelIndex();
    return model()->index(row, 1, rootIndex());
}

QModelIndex table8x8EditView::preciseIndexAt(const QPoint &point) const
{
    const int x = point.x() + horizontalOffset();
    const int y = point.y() + verticalOffset();
    double c = 0;
    const int row = rowAt(x, &c);
    // With a flat range there is no curve and no marker to hit.
    if (row < 0 || m_top == m_bottom)
        return QModelIndex();
    // With a single row the step is the whole plot width, so x in the right half yields row 1,
    // which the model does not have.
    const QModelIndex index = model()->index(row, 1, rootIndex());
    if (!index.isValid())
        return QModelIndex();
    if (c < 0)
        c = 0;
    const int markerX = int(m_labelSize + c * pointStep());
    const int markerY = int(
        m_plotHeight - m_plotHeight * (pointValue(row) - m_bottom) / (m_top - m_bottom) + margin);
    if (x >= markerX - 6 && x <= markerX + 5 && y >= markerY - 6 && y <= markerY + 5)
        return index;
    return QModelIndex();
}

QRect table8x8EditView::itemRect(const QModelIndex &index) const
{
    if (!index.isValid() || rows(index) != 1)
        return QRect();
    const double g = pointStep();
    const int left = int(index.row() * g - g / 2);
    return QRect(QPoint(left, margin), QPoint(left + int(g) - 1, m_plotHeight - 1));
}

QRegion table8x8EditView::itemRegion(const QModelIndex &index) const
{
    if (!index.isValid())
        return QRegion();
    if (index.column() != 1)
        return QRegion(itemRect(index));
    // A strip one step wide around the point, two pixels narrower so that neighbouring strips stay
    // apart and a press in column 1 meets at most one of them.
    const double g = pointStep();
    return QRegion(int(m_labelSize + index.row() * g - g / 2 + margin), margin, int(g - 2),
                   margin + m_plotHeight);
}

QRect table8x8EditView::visualRect(const QModelIndex &index) const
{
    // itemRect works in content coordinates; the view framework expects viewport coordinates.
    const QRect rect = itemRect(index);
    if (!rect.isValid())
        return rect;
    return rect.translated(-horizontalOffset(), -verticalOffset());
}

QRegion table8x8EditView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            for (int column = range.left(); column <= range.right(); ++column)
                region += visualRect(model()->index(row, column, rootIndex()));
    }
    return region;
}

bool table8x8EditView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void table8x8EditView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags)
{
    if (!model() || !selectionModel())
        return;
    // A press selects what lies under the press itself, as a rubber band of
    // no extent would.
    const QRect area = (inPress ? QRect(pressPosition, pressPosition) : rect)
                           .translated(horizontalOffset(), verticalOffset())
                           .normalized();
    // These starting values lose to the first cell hit, and lastRow stays -1 when there is none.
    int firstRow = INT_MAX, firstColumn = INT_MAX, lastRow = -1, lastColumn = -1;
    const int n = rows(rootIndex());
    const int columns = model()->columnCount(rootIndex());
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model()->index(row, column, rootIndex());
            if (!itemRegion(index).intersects(area))
                continue;
            firstRow = qMin(firstRow, row);
            lastRow = qMax(lastRow, row);
            firstColumn = qMin(firstColumn, column);
            lastColumn = qMax(lastColumn, column);
        }
    }
    if (lastRow < 0) {
        // An empty selection is still passed on, so that flags which clear the old selection take
        // effect.
        selectionModel()->select(QItemSelection(), flags);
    } else {
        // The smallest block around all cells hit is selected: hits in rows 2 and 4 include row 3.
        const QItemSelection block(model()->index(firstRow, firstColumn, rootIndex()),
                                   model()->index(lastRow, lastColumn, rootIndex()));
        selectionModel()->select(block, flags);
    }
    viewport()->update();
}

// ---- mouse ----

void table8x8EditView::mousePressEvent(QMouseEvent *event)
{
    pressPosition = event->position().toPoint();
    const QModelIndex hit = preciseIndexAt(pressPosition);
    // Set only around the base class call, which selects through setSelection; a rubber band
    // dragged later is measured by its real rectangle.
    inPress = true;
    QAbstractItemView::mousePressEvent(event);
    inPress = false;
    if (hit.isValid()) {
        dragging = true;
        draggedPoint = hit;
        // Read after the base class has handled the press, so it holds the selection this press
        // produced. The moves use this copy.
        pressSelection = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
        event->accept();
        return;
    }
    pressSelection.clear();
    // Created once and reused for later presses; the viewport is its parent and deletes it.
    if (!rubberBand)
        rubberBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    rubberBand->setGeometry(QRect(pressPosition, pressPosition - QPoint(2, 2)));
    rubberBand->show();
}

void table8x8EditView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    if (rubberBand)
        rubberBand->setGeometry(QRect(pressPosition, position).normalized());
    if (dragging && (event->buttons() & Qt::LeftButton) && model()) {
        const float w =
            m_bottom + (m_plotHeight + margin - position.y()) * (m_top - m_bottom) / m_plotHeight;
        // A lone selected cell takes the pointer's value itself; several keep their distances and
        // shift together.
        if (pressSelection.size() == 1) {
            model()->setData(pressSelection.first(), QVariant(w), Qt::EditRole);
        } else {
            // Measured once, before the loop changes any cell: with the pointer at 60 and the
            // dragged point at 50, a selected cell at 30 moves to 40.
            const float delta = w - model()->data(draggedPoint).toFloat();
            for (const QModelIndex &index : std::as_const(pressSelection)) {
                const float moved = model()->data(index, Qt::EditRole).toFloat() + delta;
                model()->setData(index, QVariant(moved), Qt::EditRole);
                // A model that announces the write has already had the range rescanned by
                // dataChanged; otherwise the range widens here.
                if (moved > m_top) {
                    m_top = moved;
                    autoscale_y_axis();
                }
                if (moved < m_bottom) {
                    m_bottom = moved;
                    autoscale_y_axis();
                }
            }
        }
        viewport()->update();
        event->accept();
    }
    QAbstractItemView::mouseMoveEvent(event);
}

void table8x8EditView::mouseReleaseEvent(QMouseEvent *event)
{
    QAbstractItemView::mouseReleaseEvent(event);
    if (rubberBand)
        rubberBand->hide();
    // pressSelection keeps its contents, but moves ignore it until a press starts another drag.
    dragging = false;
    viewport()->update();
}

// ---- keyboard, scrolling, editing ----

QModelIndex table8x8EditView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    // Other cursor actions, such as Home or End, pass a step of 0.
    const int step = cursorAction == MoveUp || cursorAction == MoveLeft      ? -1
                     : cursorAction == MoveDown || cursorAction == MoveRight ? 1
                                                                             : 0;
    return stepAlongCurve(this, step, currentIndex().isValid() ? rows(currentIndex()) : 0);
}

int table8x8EditView::horizontalOffset() const
{
    // Painting and hit tests use the scroll bar values directly as pixel offsets.
    return horizontalScrollBar()->value();
}

int table8x8EditView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void table8x8EditView::updateGeometries()
{
    setContentScrollRanges(this, QSize(contentWidth, contentHeight));
    QAbstractItemView::updateGeometries();
}

void table8x8EditView::resizeEvent(QResizeEvent *)
{
    // The plot size does not depend on the viewport, so a resize only affects the scroll ranges
    // and the base class geometry.
    updateGeometries();
}

void table8x8EditView::scrollContentsBy(int dx, int dy)
{
    // Shifts the pixels already drawn and leaves only the exposed part to paintEvent.
    viewport()->scroll(dx, dy);
}

void table8x8EditView::scrollTo(const QModelIndex &index, ScrollHint)
{
    scrollRectIntoView(this, visualRect(index));
}

bool table8x8EditView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Only column 0 opens an editor; mouseMoveEvent writes through setData without one.
    if (index.column() != 0)
        return false;
    return QAbstractItemView::edit(index, trigger, event);
}
