/*
 * Draws curves from an item model over a common x axis and lets the current one be edited by
 * dragging its points or tapping its value labels. Column 0 holds the x values and series s,
 * counted from 0, is column s + 1; m_currentSeries counts from 1, so it is also the current
 * curve's column. Edits go through setData, and the dataChanged that follows rescans the range,
 * picks the grid step and repaints. A paint records the tap areas that the next press tests.
 * Content has a fixed size, and the scroll offsets turn its coordinates into viewport ones.
 */
#include "tuning/widgets/graphedit.h"

#include "tuning/widgets/curveviewscroll.h"

#include "gauges/dialogframe.h"
#include "input/numericparamedit.h"
#include "link/localtozarn.h"
#include "platform/log.h"

#include <QDebug>
#include <QDoubleValidator>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Number formats reach the graph from controller records: only a single float
// conversion is ever handed to the formatter.
QByteArray checkedFormat(const QString &format)
{
    // The length passed on includes the zero byte that QByteArray keeps after its data. A format
    // that is refused is replaced by one with a single decimal, so the numbers still show.
    const QByteArray bytes = format.toLatin1();
    if (is_float_format(bytes.constData(), size_t(bytes.size()) + 1))
        return bytes;
    return QByteArrayLiteral("%.1f");
}

QString formatted(const QByteArray &format, double value)
{
    return QString::asprintf(format.constData(), value);
}

// Returns the largest step that cuts the span into at least 5 parts; the ladder must run from
// large to small. A span of 100 on autoLadder passes over 25, which gives 4, and takes 10. A zero
// or negative span matches no rung and ends at 0.001.
float stepFor(double span, const float *ladder, int size)
{
    for (int i = 0; i < size; ++i)
        if (span / ladder[i] >= 5)
            return ladder[i];
    return 0.001f;
}

const float autoLadder[] = {5000, 2000, 1000, 500, 250, 100,  50,   25,
                            10,   5,    1,    0.5, 0.1, 0.05, 0.01, 0.001f};
const float fixedLadder[] = {10000, 5000, 2000, 1000, 500, 250,  100,   50,
                             25,    10,   5,    1,    0.5, 0.1f, 0.05f, 0.01f};

// More grid lines than this show nothing more on a 276-pixel plot, and a
// step too small for the magnitude of the values must not stall the paint.
const int maxGridLines = 1000;

// The settings both axes take alike; a divisor of 0 counts as 1.
void setAxis(graphEdit::Axis &a, const QString &title, const QString &units,
             const QString &valueFormat, const QString &labelFormat, float min, float max,
             int divisor, bool flag1, bool flag2)
{
    a.title = title;
    a.units = units;
    a.valueFormat = valueFormat;
    a.labelFormat = labelFormat;
    // min and max may move with the data later, while configMin and configMax keep the limits that
    // typed and dragged values are held to.
    a.min = a.configMin = min;
    a.max = a.configMax = max;
    a.divisor = divisor == 0 ? 1 : divisor;
    a.flag1 = flag1;
    a.flag2 = flag2;
}

} // namespace

// Reads the precision out of a number format for the keypad's validator: "%.2f" gives 2, and a
// format without a dot gives 0. The loop stops once the number reaches 100, so a long run of
// digits cannot overflow: ".1234" stops at 123 and gives 99.
int getDecimals(QString format)
{
    const int dot = int(format.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return 0;
    int decimals = 0;
    for (int i = dot + 1; i < format.size() && format.at(i).isDigit() && decimals < 100; ++i)
        decimals = decimals * 10 + format.at(i).digitValue();
    return qMin(decimals, 99);
}

graphEdit::graphEdit(QWidget *parent) : QAbstractItemView(parent)
{
    m_labelFont = font();
    m_labelFont.setPixelSize(18);
    m_labelFontHeight = QFontMetrics(m_labelFont).height();
    m_labelWidth = m_labelFontHeight;
    m_fontHeight = m_labelFontHeight;
    m_plotWidth = contentWidth - 2 * margin - m_labelWidth;

    const Qt::GlobalColor colours[maxSeries] = {
        Qt::red,         Qt::blue,     Qt::green,    Qt::gray,     Qt::magenta,
        Qt::cyan,        Qt::red,      Qt::darkRed,  Qt::darkBlue, Qt::darkGreen,
        Qt::darkMagenta, Qt::darkCyan, Qt::darkGray, Qt::white};
    for (int i = 0; i < maxSeries; ++i) {
        m_colors[i] = colours[i];
        m_markers[i] = markerUp;
    }

    // White labels and a black hatch need a dark grey ground, whatever the
    // application's palette.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(72, 72, 72));
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::WindowText, QColor(200, 200, 200));
    setPalette(pal);

    resize(contentWidth, contentHeight);
    autoscale_y_axis();
}

graphEdit::~graphEdit() = default;

// ---- settings ----

void graphEdit::setXAxis(QString title, QString units, QString valueFormat, QString labelFormat,
                         float min, float max, int divisor, bool flag1, bool flag2)
{
    setAxis(m_x, title, units, valueFormat, labelFormat, min, max, divisor, flag1, flag2);
    viewport()->update();
}

// Sets the y axis and the width of the label column, which decides the plot's width and so the x
// position of the points. With autoRange it only prepares the range; rowsInserted and dataChanged
// scan the data, so the axis is to be set before the rows are filled in.
void graphEdit::setYAxis(QString title, QString units, QString valueFormat, QString labelFormat,
                         float min, float max, int divisor, bool flag1, bool flag2, bool autoRange)
{
    setAxis(m_y, title, units, valueFormat, labelFormat, min, max, divisor, flag1, flag2);
    m_y.autoRange = autoRange;

    m_fontHeight = fontMetrics().height();
    const QString widest =
        labelFormat.isEmpty() ? QString() : formatted(checkedFormat(labelFormat), max);
    // A label column wider than half the content would leave no plot.
    m_labelWidth =
        qMin(m_fontHeight + QFontMetrics(m_labelFont).horizontalAdvance(widest), contentWidth / 2);
    m_plotWidth = contentWidth - 2 * margin - m_labelWidth;

    if (autoRange) {
        // Inside out, so that the scan of the data pulls both ends onto it.
        m_top = min;
        // With limits 0 to 100 the scan starts from top 0 and bottom 100; the value 20 sets both
        // to 20, then 60 lifts the top, giving 20 to 60.
        m_bottom = max;
        m_y.min = max;
    } else {
        m_top = max;
        m_bottom = min;
    }
    if (model())
        autoscale_y_axis();
    viewport()->update();
}

// rowsInserted sets the count anew from the model's columns, so a count chosen here holds only
// until rows are next inserted.
void graphEdit::setNumSeries(int n)
{
    m_numSeries = qBound(0, n, int(maxSeries));
    viewport()->update();
}

// Counts series from 1, unlike setSeriesAppearance and seriesColor, which count from 0; a number
// out of range is ignored.
void graphEdit::setCurrentSeries(int series)
{
    if (series < 1 || series > maxSeries)
        return;
    m_currentSeries = series;
    viewport()->update();
}

void graphEdit::setSeriesAppearance(int series, QColor colour, markerStyle style)
{
    if (series < 0 || series >= maxSeries)
        return;
    m_colors[series] = colour;
    m_markers[series] = style;
    viewport()->update();
}

QColor graphEdit::seriesColor(int series) const
{
    return series >= 0 && series < maxSeries ? m_colors[series] : QColor();
}

graphEdit::markerStyle graphEdit::seriesMarker(int series) const
{
    return series >= 0 && series < maxSeries ? m_markers[series] : markerNone;
}

// Limits the dragging of one row, on whichever curve is current. bounded applies it from the next
// drag on; values already in the model are not touched.
void graphEdit::setYRangeOverride(int point, float min, float max)
{
    if (point < 0 || point >= maxPoints)
        return;
    m_overrides[point] = RangeOverride{true, min, max};
}

void graphEdit::clearYRangeOverride(int point)
{
    if (point < 0 || point >= maxPoints)
        return;
    m_overrides[point] = RangeOverride();
}

void graphEdit::setYRange(float a, float b)
{
    m_top = a;
    m_y.min = a;
    m_bottom = b;
    m_y.max = b;
    autoscale_y_axis();
    viewport()->update();
}

void graphEdit::setYReferenceValue(float value)
{
    m_refValue = value;
    viewport()->update();
}

void graphEdit::setYReferenceColor(QColor colour)
{
    m_refColor = colour;
    viewport()->update();
}

void graphEdit::setShadedZone(bool on)
{
    m_shadedZone = on;
    viewport()->update();
}

// Picks the grid step for the range. Under autoRange a flat range, as a constant curve gives, is
// opened by raising the top by 10: values all at 50 show 50 to 60 with one step of 10. A fixed
// range is stepped from its limits once there are two rows, and gets 100 before that.
float graphEdit::autoscale_y_axis()
{
    if (m_y.autoRange) {
        if (m_top == m_bottom) {
            m_top += 10;
            m_gridStep = 10;
        } else {
            m_gridStep = stepFor(m_top - m_bottom, autoLadder, int(std::size(autoLadder)));
        }
    } else if (model() && rows(rootIndex()) > 1) {
        m_gridStep = stepFor(m_y.max - m_y.min, fixedLadder, int(std::size(fixedLadder)));
    } else {
        m_gridStep = 100;
    }
    return m_gridStep;
}

// The divisor is only printed here: title Speed, units rpm and divisor 10 give "Speed (rpmx10)".
QString graphEdit::titleText(const Axis &axis)
{
    const QString scale = axis.divisor > 1 ? QStringLiteral("x%1").arg(axis.divisor) : QString();
    if (!axis.units.isEmpty())
        return axis.title + QStringLiteral(" (") + axis.units + scale + QLatin1Char(')');
    return axis.title + scale;
}

// ---- geometry ----

int graphEdit::rows(const QModelIndex &index) const
{
    // Counts the rows beside the given index, so the root of a flat model and each of its cells
    // give the same number. No model counts as no rows, which lets rowAtX return -1 before its
    // callers touch the model.
    if (!model())
        return 0;
    return model()->rowCount(model()->parent(index));
}

// n points span n - 1 gaps: 16 points over 450 pixels stand 30 apart. One point or none gets the
// whole width, which avoids a division by zero.
float graphEdit::pointStep() const
{
    const int n = rows(rootIndex());
    return n < 2 ? float(m_plotWidth) : float(m_plotWidth) / float(n - 1);
}

// Maps the top of the range to 0 and the bottom to the plot's height, as y grows downwards: with a
// height of 276 and a range of 0 to 100, 25 gives 276 - 69 = 207. A flat range would divide by
// zero and gives the bottom edge instead. mouseMoveEvent holds the inverse and must change with
// this.
int graphEdit::valueY(double value) const
{
    if (m_top == m_bottom)
        return m_plotHeight;
    const double y = m_plotHeight - m_plotHeight / (m_top - m_bottom) * (value - m_bottom);
    // Far-off values still land off the plot, without overflowing the int.
    return int(qBound(-1.0e6, y, 1.0e6));
}

float graphEdit::cellValue(int row, int column) const
{
    return model()->data(model()->index(row, column, rootIndex()), Qt::EditRole).toFloat();
}

QPoint graphEdit::pointPosition(int row) const
{
    return pointPosition(row, m_currentSeries - 1);
}

// Viewport position of a point, with the series counted from 0. The x offset is cut to an int just
// as drawSeries does it, so hit tests meet the drawn marker.
QPoint graphEdit::pointPosition(int row, int series) const
{
    if (!model())
        return QPoint();
    return QPoint(margin + m_labelWidth + int(row * pointStep()) - horizontalOffset(),
                  margin + valueY(cellValue(row, series + 1)) - verticalOffset());
}

// These areas are kept relative to the plot's corner and shifted here by the origin of the last
// paint; the ones valueLabelArea returns are already in viewport coordinates.
QList<QRect> graphEdit::axisTextAreas() const
{
    QList<QRect> areas;
    for (const QRect &r : m_axisAreas)
        areas << r.translated(m_plotOrigin);
    return areas;
}

QRect graphEdit::valueLabelArea(int point) const
{
    return point >= 0 && point < maxPoints ? m_labelAreas[point] : QRect();
}

// Finds the point nearest to x, in content coordinates, by adding half a gap before dividing: with
// a gap of 30, an offset of 44 gives row 1 and 46 gives row 2. Left of the first point gives row
// 0, while more than 10 pixels past the plot's right edge gives -1.
int graphEdit::rowAtX(int x) const
{
    const int n = rows(rootIndex());
    if (n <= 0 || x >= contentWidth || x > m_plotWidth + m_labelWidth + margin + 10)
        return -1;
    const float dx = pointStep();
    const int row = int((x - m_labelWidth - margin + dx / 2) / dx);
    return qBound(0, row, n - 1);
}

// Ignores y: anywhere above or below a point counts as that point of the current curve. Presses
// need the closer test of preciseIndexAt.
QModelIndex graphEdit::indexAt(const QPoint &point) const
{
    const int row = rowAtX(point.x() + horizontalOffset());
    if (row < 0)
        return QModelIndex();
    return model()->index(row, m_currentSeries, rootIndex());
}

QModelIndex graphEdit::preciseIndexAt(const QPoint &point) const
{
    const int x = point.x() + horizontalOffset();
    const int y = point.y() + verticalOffset();
    const int row = rowAtX(x);
    // A flat range has no curve and nothing to hit; undrawn points neither.
    if (row < 0 || row >= maxPoints || m_top == m_bottom)
        return QModelIndex();
    const QModelIndex index = model()->index(row, m_currentSeries, rootIndex());
    if (!index.isValid())
        return QModelIndex();
    const double px = margin + m_labelWidth + row * double(pointStep());
    const int py = margin + valueY(cellValue(row, m_currentSeries));
    // The box reaches 40 pixels left of and above the point but only 19 right of and below it, so
    // it is not centred on the marker.
    if (x >= px - 40 && x <= px + 19 && y >= py - 40 && y <= py + 19)
        return index;
    return QModelIndex();
}

// Each row of the current curve owns an upright strip in content coordinates, around its point and
// 2 pixels narrower than the gap. Cells of other columns get an empty rectangle, so setSelection
// can pick only cells of the current curve.
QRect graphEdit::itemRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.column() != m_currentSeries)
        return QRect();
    const float dx = pointStep();
    return QRect(int(margin + m_labelWidth + index.row() * dx - dx / 2), margin, int(dx - 2),
                 margin + m_plotHeight);
}

QRegion graphEdit::itemRegion(const QModelIndex &index) const
{
    return QRegion(itemRect(index));
}

QRect graphEdit::visualRect(const QModelIndex &index) const
{
    const QRect rect = itemRect(index);
    if (rect.isEmpty())
        return QRect();
    return rect.translated(-horizontalOffset(), -verticalOffset());
}

QRegion graphEdit::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QItemSelectionRange &range : selection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            for (int column = range.left(); column <= range.right(); ++column)
                region += visualRect(model()->index(row, column, rootIndex()));
    return region;
}

bool graphEdit::isIndexHidden(const QModelIndex &) const
{
    return false;
}

// Turns the rectangle, given in viewport coordinates, into one block from the first to the last
// row it meets. When it meets none, an empty selection is still passed on, so that a command that
// clears takes effect.
void graphEdit::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel())
        return;
    const QRect area = rect.translated(horizontalOffset(), verticalOffset()).normalized();
    int firstRow = INT_MAX, firstColumn = INT_MAX, lastRow = -1, lastColumn = -1;
    const int n = rows(rootIndex());
    const int columns = model()->columnCount(rootIndex());
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!itemRegion(model()->index(row, column, rootIndex())).intersects(area))
                continue;
            firstRow = qMin(firstRow, row);
            lastRow = qMax(lastRow, row);
            firstColumn = qMin(firstColumn, column);
            lastColumn = qMax(lastColumn, column);
        }
    }
    if (lastRow < 0)
        selectionModel()->select(QItemSelection(), command);
    else
        selectionModel()->select(QItemSelection(model()->index(firstRow, firstColumn, rootIndex()),
                                                model()->index(lastRow, lastColumn, rootIndex())),
                                 command);
    viewport()->update();
}

// ---- model changes ----

void graphEdit::scanRange(int firstRow, int lastRow)
{
    // The range only grows here: values are compared with the ends found so far, so a point
    // dragged back inwards leaves the range wide until setYAxis or setYRange sets it anew.
    if (!m_y.autoRange || !model())
        return;
    // Only the curves drawn count: the columns beyond them hold no data.
    const int columns = qMin(model()->columnCount(rootIndex()), m_numSeries + 1);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 1; column < columns; ++column) {
            const double v = cellValue(row, column);
            // The top follows a stored value above the configured maximum,
            // so that every point is on show; the bottom stops at the
            // configured minimum.
            if (v > m_top)
                m_top = v;
            if (v < m_bottom) {
                // With a configured minimum of 0, a stored -5 leaves the bottom at 0 and its point
                // lies below the frame.
                m_bottom = qMax(v, m_y.configMin);
                m_y.min = m_bottom;
            }
        }
    }
}

void graphEdit::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                            const QList<int> &roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    scanRange(0, rows(rootIndex()) - 1);
    autoscale_y_axis();
    viewport()->update();
}

void graphEdit::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    const double min = m_y.min;
    scanRange(start, end);
    m_y.min = min;
    // This counts the x column too, so the number can exceed the curves by one; drawSeries and
    // layoutValueLabels drop a series whose column the model lacks.
    m_numSeries = qMin(model()->columnCount(parent), 13);
    autoscale_y_axis();
    viewport()->update();
}

void graphEdit::reset()
{
    QAbstractItemView::reset();
    // The drag state holds indexes into the old contents, which name no valid cells once the model
    // is reset; a move event after this must find no drag.
    m_dragging = false;
    m_dragList.clear();
    m_dragStart.clear();
    m_pressedIndex = QModelIndex();
    for (QRect &area : m_labelAreas)
        area = QRect();
    autoscale_y_axis();
    viewport()->update();
}

// ---- painting ----

void graphEdit::paintEvent(QPaintEvent *event)
{
    // Each step here feeds the next: the breakpoint labels tell the x title how low to stand, the
    // texts and arrows gathered in m_axisAreas are what the value labels avoid, and the boxes
    // placed then decide which scale labels are drawn.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    painter.fillRect(event->rect(), option.palette.base());
    painter.setRenderHint(QPainter::Antialiasing);
    // The paint may return before any label is drawn; clearing first means that a press then finds
    // no area left from an earlier paint.
    forgetTapAreas();
    const int n = rows(rootIndex());
    if (!model() || n <= 0 || model()->columnCount(rootIndex()) <= 0)
        return;

    const float dx = pointStep();
    m_plotOrigin = QPoint(margin + m_labelWidth - horizontalOffset(), margin - verticalOffset());
    // From here on coordinates count from the plot's upper left corner, with scrolling already
    // included.
    painter.translate(m_plotOrigin);
    painter.setPen(option.palette.color(QPalette::WindowText));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, m_plotWidth, m_plotHeight);

    int breakpointLines = 0;
    const QList<AxisLabel> breakpoints = placeBreakpointLabels(n, dx, &breakpointLines);
    painter.setPen(option.palette.color(QPalette::Text));
    drawAxisTitles(painter, breakpointLines);
    painter.setFont(m_labelFont);
    const QColor grid = gridColour(option.palette.color(QPalette::Base));
    drawBreakpointGrid(painter, n, dx, grid, breakpoints);

    // A flat range has no scale: no grid, no curves, no tap areas.
    if (m_top == m_bottom)
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    QList<int> lineYs;
    const QList<AxisLabel> ticks = placeScaleLabels(&lineYs);
    bool upArrow = false, downArrow = false;
    m_axisAreas << rangeArrowAreas(&upArrow, &downArrow);

    // The value labels are placed before the scale is drawn: where a point
    // near the frame has no other room, its value has the place before a
    // label of the scale, which the lines still show.
    QList<QRect> tickBoxes;
    for (const AxisLabel &t : ticks)
        tickBoxes << t.box;
    layoutValueLabels(dx, tickBoxes);
    drawScale(painter, grid, lineYs, ticks);

    painter.setRenderHint(QPainter::Antialiasing);
    drawRangeArrows(painter, upArrow, downArrow);
    drawShadedZone(painter);
    for (int s = m_numSeries - 1; s >= 0; --s)
        if (s != m_currentSeries - 1)
            drawSeries(painter, s, dx);
    drawSeries(painter, m_currentSeries - 1, dx);
}

// Tap areas exist only where a value label is drawn now.
void graphEdit::forgetTapAreas()
{
    for (QRect &area : m_labelAreas)
        area = QRect();
    m_xTitleArea = m_yTitleArea = QRect();
    m_axisAreas.clear();
    m_valueBoxes.clear();
    m_valueTexts.clear();
}

// The breakpoints' labels, each centred under its point. Where one would
// touch the label before it (wide numbers over many points), it stands a
// line lower, so that every point shows its value; only where neither line
// has room is one left out. *lines: how many lines they take.
QList<graphEdit::AxisLabel> graphEdit::placeBreakpointLabels(int n, float dx, int *lines)
{
    QList<AxisLabel> labels;
    *lines = 0;
    const QByteArray format =
        m_x.labelFormat.isEmpty() ? QByteArray() : checkedFormat(m_x.labelFormat);
    if (format.isEmpty())
        return labels;
    // Right edge of the last label on each of the two lines. With labels 40 wide and points 30
    // apart, label 0 ends at 20, label 1 would start at 10 and goes to the lower line, and label 2
    // starts at 40, on the upper line again. Neighbours keep 4 pixels between them.
    int lastRight[2] = {INT_MIN, INT_MIN};
    for (int i = 0; i < n; ++i) {
        const LabelText text = labelText(formatted(format, cellValue(i, 0)), false);
        const int left = int(i * dx) - text.width / 2;
        const int line = left >= lastRight[0] + 4 ? 0 : left >= lastRight[1] + 4 ? 1 : -1;
        if (line < 0)
            continue;
        labels.append(
            {text, left, m_plotHeight + m_labelFontHeight + 10 + line * m_labelFontHeight, {}});
        lastRight[line] = left + text.width;
        *lines = qMax(*lines, line + 1);
    }
    return labels;
}

// The X title under the breakpoints' labels, the Y title turned up the left
// edge; both are axis texts that value labels keep clear of.
void graphEdit::drawAxisTitles(QPainter &painter, int breakpointLines)
{
    const int pw = m_plotWidth, ph = m_plotHeight, lw = m_labelWidth, fh = m_fontHeight;
    if (!m_x.title.isEmpty()) {
        // Below the tick labels when there are any, which are taller than
        // the title's own font.
        int titleTop = ph + margin + fh;
        if (!m_x.labelFormat.isEmpty())
            titleTop = qMax(titleTop, ph + m_labelFontHeight * qMax(1, breakpointLines) + 12 +
                                          QFontMetrics(m_labelFont).descent());
        QRect drawn;
        painter.drawText(QRect(margin, titleTop, pw, fh), Qt::AlignCenter | Qt::TextDontClip,
                         titleText(m_x), &drawn);
        m_xTitleArea = painter.transform().mapRect(drawn);
        m_axisAreas << drawn;
    }
    painter.save();
    // After the turn x runs up the page, so the rectangle's x range is the plot's height negated
    // and its y range starts at the content's left edge.
    painter.rotate(-90);
    QRect drawn;
    painter.drawText(QRect(QPoint(-(margin + ph), -(margin + lw)),
                           QPoint(-(margin + 1), -(margin + lw) + fh - 1)),
                     Qt::AlignCenter | Qt::TextDontClip, titleText(m_y), &drawn);
    m_yTitleArea = painter.transform().mapRect(drawn);
    m_axisAreas << QTransform().rotate(-90).mapRect(drawn);
    painter.restore();
}

// Grid lines are white at alpha 200 over the ground. They are upright or
// level on whole pixels, so they are filled as rectangles of the colour that
// blend gives: an opaque fill is a plain memory fill, where a line would be
// blended pixel by pixel.
QColor graphEdit::gridColour(const QColor &ground) const
{
    if (ground.alpha() != 255)
        return QColor(255, 255, 255, 200);
    // Integer blend, with 127 added to round to the nearest: a ground of 72 gives 72 + (183 * 200
    // + 127) / 255 = 216.
    auto over = [](int g) { return g + ((255 - g) * 200 + 127) / 255; };
    return QColor(over(ground.red()), over(ground.green()), over(ground.blue()));
}

// A line up from each breakpoint, and the breakpoints' labels.
void graphEdit::drawBreakpointGrid(QPainter &painter, int n, float dx, const QColor &grid,
                                   const QList<AxisLabel> &labels)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < n; ++i)
        painter.fillRect(QRect(int(i * dx), 0, 1, m_plotHeight + 5), grid);
    painter.setPen(Qt::white);
    for (const AxisLabel &label : labels) {
        drawLabel(painter, label.left, label.baseline, label.text);
        m_axisAreas << QRect(label.left, label.baseline - label.text.ascent, label.text.width,
                             m_labelFontHeight);
    }
}

// The scale: a line per step (*lineYs, the top one left to the frame), a
// label on every second line from the bottom, and one for the top when the
// last line carried none.
QList<graphEdit::AxisLabel> graphEdit::placeScaleLabels(QList<int> *lineYs)
{
    const QByteArray format =
        m_y.labelFormat.isEmpty() ? QByteArray() : checkedFormat(m_y.labelFormat);
    QList<AxisLabel> ticks;
    auto label = [&](double v, int y) {
        const LabelText text = labelText(formatted(format, v), false);
        const int baseline = y + m_fontHeight / 2 - 2;
        ticks.append(
            {text, -5 - text.width, baseline,
             QRect(-5 - text.width, baseline - text.ascent, text.width, m_labelFontHeight)});
    };
    // A small part of a step, so that a last line that misses the top through rounding still
    // counts as the top.
    const double tolerance = m_gridStep * 1e-4;
    int lines = 0;
    bool lastLabelled = true;
    for (; lines < maxGridLines; ++lines) {
        // Multiplied rather than added up, so that rounding errors do not grow from line to line.
        const double v = m_bottom + lines * double(m_gridStep);
        if (v > m_top + tolerance)
            break;
        const int y = valueY(v);
        if (qAbs(v - m_top) > tolerance)
            *lineYs << y;
        lastLabelled = lines % 2 == 0 && !format.isEmpty();
        if (lastLabelled)
            label(v, y);
    }
    if (!format.isEmpty() && ((lines > 0 && !lastLabelled) || m_top < m_bottom))
        label(m_top, 0);
    return ticks;
}

// Arrows at the ends of the title strip tell that the configured range
// reaches beyond the view: whether each shows, and where they stand.
QList<QRect> graphEdit::rangeArrowAreas(bool *up, bool *down) const
{
    // drawRangeArrows works out the same position; both must change together, or the value labels
    // would avoid the wrong place.
    const int arrowX = -(margin + m_labelWidth) + 10;
    *up = m_y.autoRange && m_top < m_y.configMax;
    *down = m_y.autoRange && m_bottom > m_y.configMin;
    QList<QRect> areas;
    if (*up)
        areas << QRect(QPoint(arrowX - 8, -8), QPoint(arrowX + 8, 10));
    if (*down)
        areas << QRect(QPoint(arrowX - 8, m_plotHeight - 10), QPoint(arrowX + 8, m_plotHeight + 8));
    return areas;
}

// The scale's lines, and its labels where no value label took the place.
void graphEdit::drawScale(QPainter &painter, const QColor &grid, const QList<int> &lineYs,
                          const QList<AxisLabel> &ticks)
{
    for (int y : lineYs)
        painter.fillRect(QRect(-4, y, m_plotWidth + 5, 1), grid);
    painter.setPen(Qt::white);
    for (const AxisLabel &t : ticks) {
        // m_valueBoxes must have been filled by layoutValueLabels before this. A covered label is
        // not drawn and so stays out of m_axisAreas as well.
        bool covered = false;
        for (const QRect &box : std::as_const(m_valueBoxes))
            covered = covered || box.intersects(t.box);
        if (covered)
            continue;
        drawLabel(painter, t.box.left(), t.baseline, t.text);
        m_axisAreas << t.box;
    }
}

void graphEdit::drawRangeArrows(QPainter &painter, bool up, bool down)
{
    if (!up && !down)
        return;
    const int arrowX = -(margin + m_labelWidth) + 10;
    const int ph = m_plotHeight;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    if (up) {
        const QPoint arrow[3] = {QPoint(arrowX, -8), QPoint(arrowX + 8, 10),
                                 QPoint(arrowX - 8, 10)};
        painter.drawPolygon(arrow, 3);
    }
    if (down) {
        const QPoint arrow[3] = {QPoint(arrowX, ph + 8), QPoint(arrowX - 8, ph - 10),
                                 QPoint(arrowX + 8, ph - 10)};
        painter.drawPolygon(arrow, 3);
    }
}

// The hatched zone above the reference value.
void graphEdit::drawShadedZone(QPainter &painter)
{
    if (!m_shadedZone)
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(QColor(0, 0, 0, 32), Qt::BDiagPattern));
    painter.drawRect(QRect(QPoint(2, 2), QPoint(m_plotWidth - 5, valueY(m_refValue) - 5)));
    painter.setRenderHint(QPainter::Antialiasing);
}

// Draws one curve, its series counted from 0, with the reference line and markers, and for the
// current curve also the value labels that layoutValueLabels placed. The points are capped at
// maxPoints, the limit that the tap areas in m_labelAreas are checked against elsewhere.
void graphEdit::drawSeries(QPainter &painter, int series, float dx)
{
    const int column = series + 1;
    if (series < 0 || series >= maxSeries || column >= model()->columnCount(rootIndex()))
        return;
    const bool current = series == m_currentSeries - 1;
    const int pw = m_plotWidth, ph = m_plotHeight;
    const int count = qMin(rows(rootIndex()), int(maxPoints));
    QPolygon points;
    for (int i = 0; i < count; ++i)
        points << QPoint(int(i * dx), valueY(cellValue(i, column)));

    const int yRef = valueY(m_refValue);
    if (yRef > 0 && yRef < ph) {
        // A level line two pixels wide with square caps: a rectangle.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRect(0, yRef - 1, pw + 1, 2), m_refColor);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_numSeries == 1) {
            QPolygon area = points;
            area << QPoint(pw - 1, yRef) << QPoint(1, yRef);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 192, 128));
            painter.drawPolygon(area);
        }
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(current ? QPen(Qt::yellow, 3) : QPen(m_colors[series], 2));
    painter.drawPolyline(points);

    const QModelIndex currentIndex = this->currentIndex();
    QItemSelectionModel *selection = selectionModel();
    for (int i = 0; i < count; ++i) {
        if (m_markers[series] != markerUp && m_markers[series] != markerDown)
            break;
        const QModelIndex cell = model()->index(i, column, rootIndex());
        const QModelIndex xCell = model()->index(i, 0, rootIndex());
        const bool cellSelected = selection && selection->isSelected(cell);
        QBrush brush(current ? QColor(Qt::yellow) : m_colors[series]);
        // The cursor takes precedence over the selection. The x cell of a row counts like the
        // curve's own cell, so it marks that row on each curve with markers.
        if (currentIndex == cell || currentIndex == xCell)
            brush = QBrush(Qt::green, Qt::Dense4Pattern);
        else if (cellSelected || (selection && selection->isSelected(xCell)))
            brush = QBrush(Qt::green);
        // Only the cell's own selection enlarges the marker; layoutValueLabels and mousePressEvent
        // use the same 20 and 12 and must follow any change.
        const int r = cellSelected ? 20 : 12;
        painter.drawPixmap(points[i] - QPoint(r + 1, r + 1),
                           markerPixmap(m_markers[series], r, brush));
    }

    if (!current)
        return;
    const QPoint origin(margin + m_labelWidth - horizontalOffset(), margin - verticalOffset());
    painter.setPen(Qt::black);
    for (int i = 0; i < count && i < m_valueBoxes.size(); ++i) {
        const QRect &box = m_valueBoxes.at(i);
        painter.fillRect(box, QColor(255, 255, 0));
        drawLabel(painter, box.left(), box.top() + m_valueTexts.at(i).ascent, m_valueTexts.at(i));
        m_labelAreas[i] = box.translated(origin);
    }
    painter.setFont(m_labelFont);
}

// Measures the current curve's labels and has ValueLabelPlacer find their places, leaving the
// boxes in m_valueBoxes, where drawSeries takes box i for row i. It must run after m_axisAreas is
// filled and before drawScale and drawSeries read the boxes.
void graphEdit::layoutValueLabels(float dx, const QList<QRect> &scale)
{
    m_valueBoxes.clear();
    m_valueTexts.clear();
    const int series = m_currentSeries - 1;
    const int column = m_currentSeries;
    if (series < 0 || series >= maxSeries || column >= model()->columnCount(rootIndex()))
        return;
    const int count = qMin(rows(rootIndex()), int(maxPoints));
    const QByteArray format = checkedFormat(m_y.valueFormat);
    QItemSelectionModel *selection = selectionModel();
    QFont bold = m_labelFont;
    bold.setBold(true);
    const QFontMetrics plainMetrics(m_labelFont), boldMetrics(bold);
    QList<QPoint> points;
    QList<QSize> sizes;
    QList<int> radii;
    for (int i = 0; i < count; ++i) {
        const bool selected =
            selection && selection->isSelected(model()->index(i, column, rootIndex()));
        m_valueTexts << labelText(QLatin1Char(' ') + formatted(format, cellValue(i, column)) +
                                      QLatin1Char(' '),
                                  selected);
        points << QPoint(int(i * dx), valueY(cellValue(i, column)));
        sizes << QSize(m_valueTexts.last().width, (selected ? boldMetrics : plainMetrics).height());
        radii << (selected ? 20 : 12);
    }
    // The other curves' markers and the scale's labels are best left
    // uncovered too, where there is room.
    QList<QRect> others;
    for (int s = 0; s < m_numSeries && s + 1 < model()->columnCount(rootIndex()); ++s) {
        if (s == series || (m_markers[s] != markerUp && m_markers[s] != markerDown))
            continue;
        for (int i = 0; i < count; ++i)
            others << markerBox(QPoint(int(i * dx), valueY(cellValue(i, s + 1))), 12);
    }
    // Labels may stand outside the frame where the axes leave room: a point
    // in a corner has no room inside it that is nearer to it than to its
    // neighbour. Below the frame lie the breakpoints' labels.
    const QRect area(QPoint(-(margin + m_labelWidth), -margin),
                     QPoint(qMax(contentWidth, viewport()->width() + horizontalOffset()) -
                                (margin + m_labelWidth) - 1,
                            m_plotHeight));
    LabelScene wanted{points, sizes, radii, others, scale, m_axisAreas, area, m_plotWidth};
    // Placing is skipped while nothing it depends on has changed, as on a repaint that only moves
    // the cursor's highlight. The test for 0 makes the first call place its labels even if the
    // scene equals the initial one.
    if (m_placements == 0 || !(wanted == m_placedScene)) {
        m_placedScene = std::move(wanted);
        m_placedBoxes = ValueLabelPlacer(m_placedScene).place();
        ++m_placements;
    }
    m_valueBoxes = m_placedBoxes;
}

// Returns a reference into the cache, which the next call may invalidate by clearing or growing
// it, so a label that is kept must be copied. The key tells only bold from plain, so a change of
// m_labelFont would need the cache emptied.
const graphEdit::LabelText &graphEdit::labelText(const QString &text, bool bold)
{
    // Most labels read the same from one paint to the next: their layout is
    // kept rather than shaped again every time.
    const QString key = (bold ? QLatin1Char('b') : QLatin1Char('p')) + text;
    auto found = m_textCache.constFind(key);
    if (found != m_textCache.constEnd())
        return *found;
    if (m_textCache.size() > 512)
        m_textCache.clear();
    LabelText label;
    label.font = m_labelFont;
    label.font.setBold(bold);
    label.text.setText(text);
    label.text.setTextFormat(Qt::PlainText);
    label.text.prepare(QTransform(), label.font);
    label.width = QFontMetrics(label.font).horizontalAdvance(text);
    label.ascent = QFontMetrics(label.font).ascent();
    return *m_textCache.insert(key, label);
}

void graphEdit::drawLabel(QPainter &painter, int x, int baseline, const LabelText &label)
{
    painter.setFont(label.font);
    painter.drawStaticText(QPoint(x, baseline - label.ascent), label.text);
}

// The key packs colour into the upper 32 bits, then brush style, radius and marker style with 8
// bits each, so a radius must stay below 256. As with labelText, the reference holds only until
// the next call.
const QPixmap &graphEdit::markerPixmap(markerStyle style, int r, const QBrush &brush)
{
    // Hundreds of markers share a handful of looks: each look is drawn
    // once and then copied, which is far cheaper than filling and outlining
    // every triangle.
    const quint64 key = quint64(brush.color().rgba()) << 32 | quint64(brush.style() & 0xff) << 16 |
                        quint64(r & 0xff) << 8 | quint64(style & 0xff);
    auto found = m_markerCache.constFind(key);
    if (found != m_markerCache.constEnd())
        return *found;
    if (m_markerCache.size() > 64)
        m_markerCache.clear();
    // A radius of 12 makes 27 by 27 pixels with the centre at 13, 13, which leaves a spare pixel
    // on each side for the outline. drawSeries shifts by the same r + 1.
    QPixmap pixmap(2 * r + 3, 2 * r + 3);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(brush);
    const QPoint c(r + 1, r + 1);
    if (style == markerUp) {
        const QPoint marker[3] = {c + QPoint(0, -r), c + QPoint(r, r), c + QPoint(-r, r)};
        painter.drawPolygon(marker, 3);
    } else {
        const QPoint marker[3] = {c + QPoint(0, r), c + QPoint(-r, -r), c + QPoint(r, -r)};
        painter.drawPolygon(marker, 3);
    }
    painter.end();
    return *m_markerCache.insert(key, pixmap);
}

// ---- mouse ----

void graphEdit::mousePressEvent(QMouseEvent *event)
{
    // A press does one of three things: it starts a drag of the selected points, opens the keypad
    // for a tapped label, or starts a rubber band.
    const QPoint position = event->position().toPoint();
    m_pressPosition = position;
    // A point's marker belongs to the point; elsewhere a value label belongs
    // to its own point even where it lies in another point's hit box, so a
    // tap on a label always types that label's value.
    const QModelIndex hit = preciseIndexAt(position);
    const int n = qMin(rows(rootIndex()), int(maxPoints));
    int label = -1;
    for (int i = 0; i < n && label < 0; ++i)
        if (m_labelAreas[i].contains(position))
            label = i;
    const bool onMarker =
        hit.isValid() && markerBox(pointPosition(hit.row()),
                                   selectionModel() && selectionModel()->isSelected(hit) ? 20 : 12)
                             .contains(position);
    if (hit.isValid() && (label < 0 || onMarker)) {
        m_dragging = true;
        QAbstractItemView::mousePressEvent(event);
        m_pressedIndex = hit;
        // Taken after the base class has handled the press, since that updates the selection. The
        // start values are stored in the same order, as mouseMoveEvent pairs the two lists by
        // position.
        m_dragList = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
        m_pressedValue = model()->data(hit, Qt::EditRole).toFloat();
        m_dragStart.clear();
        for (const QModelIndex &index : std::as_const(m_dragList))
            m_dragStart.append(model()->data(index, Qt::EditRole).toFloat());
        event->accept();
        return;
    }

    if (label >= 0) {
        const int i = label;
        const QModelIndex cell = model()->index(i, m_currentSeries, rootIndex());
        const float value = model()->data(cell, Qt::EditRole).toFloat();
        QDoubleValidator validator(
            m_y.configMin, m_y.configMax,
            getDecimals(QString::fromLatin1(checkedFormat(m_y.valueFormat))));
        numericEditorDialog dialog(QStringLiteral("Modify value"), value, &validator, this);
        // Over the plot its grid lines would run up to the keypad's edges.
        frameDialog(&dialog);
        // exec runs its own event loop, in which the model can be taken away or changed; hence the
        // check and the index made afresh.
        if (dialog.exec() == QDialog::Accepted && model()) {
            qCDebug(lcTuning) << "setting result" << dialog.value();
            const float typed = qBound(float(m_y.configMin), dialog.value(), float(m_y.configMax));
            model()->setData(model()->index(i, m_currentSeries, rootIndex()), typed, Qt::EditRole);
        }
        event->accept();
        return;
    }

    QAbstractItemView::mousePressEvent(event);
    if (!m_rubberBand)
        m_rubberBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_rubberBand->setGeometry(QRect(position, QSize()));
    m_rubberBand->show();
}

// Holds a dragged value to the configured limits and then to the row's override, which has the
// last word: with limits 0 to 100 and an override of 20 to 50, 70 becomes 50 and 5 becomes 20.
float graphEdit::bounded(int row, float value) const
{
    value = qBound(float(m_y.configMin), value, float(m_y.configMax));
    if (row >= 0 && row < maxPoints && m_overrides[row].on) {
        vlog::info(lcTuning(), "col %d %f\n", row, double(value));
        value = qBound(m_overrides[row].min, value, m_overrides[row].max);
    }
    return value;
}

void graphEdit::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    if (m_rubberBand)
        m_rubberBand->setGeometry(QRect(m_pressPosition, position).normalized());
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QAbstractItemView::mouseMoveEvent(event);
        return;
    }
    if (model() && m_top != m_bottom) {
        const int y = position.y() + verticalOffset();
        // The inverse of valueY: 69 pixels below the top of a 276-pixel plot with a range of 0 to
        // 100, the cursor stands at 207 * 100 / 276 = 75.
        const float cursor =
            float(m_bottom + (m_plotHeight + margin - y) * (m_top - m_bottom) / m_plotHeight);
        // Rows and start values are taken before writing: every write rescans
        // the range and may move the view.
        if (m_dragList.size() == 1) {
            model()->setData(m_dragList.first(), bounded(m_dragList.first().row(), cursor),
                             Qt::EditRole);
        } else {
            // The points move by the same amount from their values at the press: pressed at 40 and
            // now at 55, one that began at 10 goes to 25. As nothing is added up from move to
            // move, points stopped at a limit regain their distance when the cursor comes back.
            const float offset = cursor - m_pressedValue;
            for (int k = 0; k < m_dragList.size(); ++k) {
                const QModelIndex index = m_dragList.at(k);
                model()->setData(index, bounded(index.row(), m_dragStart.at(k) + offset),
                                 Qt::EditRole);
            }
        }
    }
    viewport()->update();
    event->accept();
}

void graphEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class may alter the selection on release, so the dragged points are selected again
    // after it.
    QAbstractItemView::mouseReleaseEvent(event);
    if (m_rubberBand)
        m_rubberBand->hide();
    if (m_dragging) {
        m_dragging = false;
        if (selectionModel())
            for (const QModelIndex &index : std::as_const(m_dragList))
                selectionModel()->select(index, QItemSelectionModel::Select);
    }
    viewport()->update();
}

// Does not call the base class, so a double click opens no editor, and its second press, which Qt
// delivers here, starts no drag.
void graphEdit::mouseDoubleClickEvent(QMouseEvent *)
{
    qCDebug(lcTuning) << "doubleclick";
}

// ---- keyboard and scrolling ----

QModelIndex graphEdit::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int step = cursorAction == MoveUp || cursorAction == MoveLeft      ? -1
                     : cursorAction == MoveDown || cursorAction == MoveRight ? 1
                                                                             : 0;
    return stepAlongCurve(this, step, currentIndex().isValid() ? rows(currentIndex()) : 0);
}

int graphEdit::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int graphEdit::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void graphEdit::updateGeometries()
{
    setContentScrollRanges(this, QSize(contentWidth, contentHeight));
    QAbstractItemView::updateGeometries();
}

void graphEdit::resizeEvent(QResizeEvent *)
{
    updateGeometries();
}

// Shifts the pixels already drawn; the strip uncovered brings a paint event, and as paintEvent
// lays out the whole scene whatever area is exposed, the tap areas follow the scroll too.
void graphEdit::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
}

// visualRect is empty for cells outside the current curve, so for them nothing scrolls and only a
// repaint follows.
void graphEdit::scrollTo(const QModelIndex &index, ScrollHint)
{
    scrollRectIntoView(this, visualRect(index));
}
