/*
 * Checks a curve by geometry, not by pixels: labels, points and axis texts are taken from the
 * graph as positions in its viewport, and a broken rule becomes a line of text, so an empty list
 * is a pass. curveDialogFaults clicks through the series and gathers curveLabelFaults and
 * curvePointFaults for the one on show. curveLabelStrays is a separate set of rules that also
 * covers the series buttons and how far a label stands from its point. answerNextCurveDialog
 * brings an opened dialog to such checks and closes it afterwards.
 */
#include "support/curvelabels.h"

#include "support/eventwait.h"

#include "tuning/widgets/graphedit.h"
#include "tuning/widgets/tableeditorwidget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QImage>

#include <QAbstractItemModel>
#include <QRect>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// Zero when the point is inside the rectangle, otherwise the straight distance to its nearest
// pixel. With columns 10 to 19 and a point at x 25, dx is the largest of -15, 0 and 6, so 6.
double distance(const QRect &r, const QPoint &p)
{
    const double dx = std::max({r.left() - p.x(), 0, p.x() - r.right()});
    const double dy = std::max({r.top() - p.y(), 0, p.y() - r.bottom()});
    return std::hypot(dx, dy);
}

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

QRect curveMarkerBox(const graphEdit &graph, int row)
{
    // A marker is drawn 12 pixels from its centre to its corners, outlined.
    const QPoint p = graph.pointPosition(row);
    // One pixel more on each side for the outline: 13 + 1 + 13 = 27.
    return QRect(p - QPoint(13, 13), QSize(27, 27));
}

QStringList curveLabelFaults(const graphEdit &graph)
{
    QStringList faults;
    const int n = graph.model() ? std::min(graph.model()->rowCount(graph.rootIndex()),
                                           int(graphEdit::maxPoints))
                                : 0;
    // The drawing above the breakpoints' labels, as far right as it shows.
    const int h = graph.horizontalScrollBar()->value(), v = graph.verticalScrollBar()->value();
    // Scrolling moves the drawing left and up in the viewport. The width has to grow by the same
    // amount to reach the viewport's right edge: scrolled by 40 in a viewport 300 wide, it starts
    // at -40 and is at least 340 wide.
    const QRect drawing(-h, -v, std::max(graphEdit::contentWidth, graph.viewport()->width() + h),
                        graphEdit::margin + graph.plotHeight() + 1);
    const QList<QRect> axes = graph.axisTextAreas();
    for (int i = 0; i < n; ++i) {
        const QRect label = graph.valueLabelArea(i);
        if (label.isEmpty()) {
            faults << QStringLiteral("point %1 has no label").arg(i);
            continue;
        }
        if (!drawing.contains(label))
            faults << QStringLiteral("label %1 (%2) leaves the drawing (%3)")
                          .arg(i)
                          .arg(text(label), text(drawing));
        for (const QRect &a : axes)
            if (label.intersects(a))
                faults << QStringLiteral("label %1 (%2) covers axis text at %3")
                              .arg(i)
                              .arg(text(label), text(a));
        // The label's distance to its own point is the measure for the others: a tie counts as a
        // fault below, since a reader could not tell whose label it is.
        const double own = distance(label, graph.pointPosition(i));
        for (int j = 0; j < n; ++j) {
            if (j == i)
                continue;
            // Two labels meeting is reported once, from the lower row. The marker and distance
            // checks are not symmetric, so they run for both orders of a pair.
            if (j > i && label.intersects(graph.valueLabelArea(j)))
                faults << QStringLiteral("labels %1 and %2 meet (%3, %4)")
                              .arg(i)
                              .arg(j)
                              .arg(text(label), text(graph.valueLabelArea(j)));
            if (label.intersects(curveMarkerBox(graph, j)))
                faults << QStringLiteral("label %1 (%2) covers point %3")
                              .arg(i)
                              .arg(text(label))
                              .arg(j);
            if (distance(label, graph.pointPosition(j)) <= own)
                faults << QStringLiteral("label %1 (%2) is as near point %3 as its own")
                              .arg(i)
                              .arg(text(label))
                              .arg(j);
        }
        if (label.intersects(curveMarkerBox(graph, i)))
            faults << QStringLiteral("label %1 (%2) covers its own point").arg(i).arg(text(label));
        // The other curves' points are read beside it.
        const int columns = graph.model()->columnCount(graph.rootIndex());
        // Series s is held in model column s + 1, so three columns allow s = 0 and 1.
        // currentSeries() counts from 1: when it is 1, s = 0 is the curve already checked above
        // and is skipped.
        for (int s = 0; s < graph.numSeries() && s + 1 < columns; ++s) {
            const graphEdit::markerStyle marker = graph.seriesMarker(s);
            if (s == graph.currentSeries() - 1 ||
                (marker != graphEdit::markerUp && marker != graphEdit::markerDown))
                continue;
            for (int j = 0; j < n; ++j) {
                const QPoint p = graph.pointPosition(j, s);
                if (label.intersects(QRect(p - QPoint(13, 13), QSize(27, 27))))
                    faults << QStringLiteral("label %1 (%2) covers point %3 of series %4")
                                  .arg(i)
                                  .arg(text(label))
                                  .arg(j)
                                  .arg(s + 1);
            }
        }
    }
    return faults;
}

QStringList curveLabelStrays(const tableEditorWidget &dialog)
{
    QStringList faults;
    const graphEdit &graph = *dialog.graph();
    const QWidget *port = graph.viewport();
    const int n = graph.model() ? std::min(graph.model()->rowCount(graph.rootIndex()),
                                           int(graphEdit::maxPoints))
                                : 0;
    // One pixel is added to the width and height so that a point exactly on the right or bottom
    // edge still counts as inside.
    const QRect plot(graphEdit::margin + graph.labelWidth() - graph.horizontalScrollBar()->value(),
                     graphEdit::margin - graph.verticalScrollBar()->value(), graph.plotWidth() + 1,
                     graph.plotHeight() + 1);
    QList<QRect> buttons;
    // Buttons and labels have different parents, so a button's corner goes through the dialog,
    // their common ancestor, into viewport coordinates before the two are compared.
    for (QAbstractButton *b : dialog.seriesButtons()->buttons())
        buttons << QRect(port->mapFrom(&dialog, b->mapTo(&dialog, QPoint(0, 0))), b->size());
    const QList<QRect> axes = graph.axisTextAreas();
    for (int i = 0; i < n; ++i) {
        const QRect label = graph.valueLabelArea(i);
        const QPoint p = graph.pointPosition(i);
        const QString name = QStringLiteral("label %1 (%2)").arg(i).arg(text(label));
        if (label.isEmpty()) {
            faults << name + QStringLiteral(" is not drawn");
            continue;
        }
        // By a point in a corner: over or beside its marker, within the
        // reach of a selected one.
        const bool byPoint = label.right() >= p.x() - 24 && label.left() <= p.x() + 24;
        const int half = (label.width() + 1) / 2;
        // A label may hang over the left or right edge by half its width, as one centred on an end
        // point does: 20 pixels for a width of 40. No overhang is allowed at the top or bottom
        // unless the label is by its point.
        if (!plot.adjusted(-half, 0, half, 0).contains(label) && !byPoint)
            faults << name + QStringLiteral(" leaves the plot");
        for (const QRect &a : axes)
            if (label.intersects(a))
                faults << name + QStringLiteral(" covers axis text at %1").arg(text(a));
        for (const QRect &b : buttons)
            if (label.intersects(b))
                faults << name + QStringLiteral(" covers a series button");
        for (int j = 0; j < n; ++j) {
            if (j > i && label.intersects(graph.valueLabelArea(j)))
                faults << name + QStringLiteral(" meets label %1").arg(j);
            if (label.intersects(curveMarkerBox(graph, j)))
                faults << name + QStringLiteral(" covers point %1").arg(j);
        }
        const double away = distance(label, p);
        // The limit is five label heights with two pixels of gap each: a label 14 high may stand
        // up to 5 x 16 = 80 pixels away.
        if (away > 5 * (label.height() + 2))
            faults << name + QStringLiteral(" stands %1 px from its point").arg(away);
    }
    return faults;
}

QStringList curvePointFaults(const graphEdit &graph)
{
    QStringList faults;
    const QAbstractItemModel *model = graph.model();
    if (!model)
        return faults;
    const int n = std::min(model->rowCount(graph.rootIndex()), int(graphEdit::maxPoints));
    const QRect plot(graphEdit::margin + graph.labelWidth() - graph.horizontalScrollBar()->value(),
                     graphEdit::margin - graph.verticalScrollBar()->value(), graph.plotWidth() + 1,
                     graph.plotHeight() + 1);
    // Ordered first because the view may run downward, with top() less than bottom().
    const double low = std::min(graph.top(), graph.bottom());
    const double high = std::max(graph.top(), graph.bottom());
    for (int i = 0; i < n; ++i) {
        const double v =
            model->data(model->index(i, graph.currentSeries(), graph.rootIndex()), Qt::EditRole)
                .toDouble();
        // The value and the drawn position are tested separately, so a value within the view that
        // is drawn off the plot is reported too. The 1e-4 leaves room for rounding.
        if (v < low - 1e-4 || v > high + 1e-4 || !plot.contains(graph.pointPosition(i)))
            faults << QStringLiteral("point %1 (%2) lies outside the view %3 to %4")
                          .arg(i)
                          .arg(v)
                          .arg(graph.bottom())
                          .arg(graph.top());
    }
    return faults;
}

QStringList curveDialogFaults(tableEditorWidget &dialog, const QString &name)
{
    QStringList faults;
    QList<QAbstractButton *> buttons = dialog.seriesButtons()->buttons();
    // A dialog without series buttons still gets one pass, reported as series 1.
    const int count = std::max(1, int(buttons.size()));
    for (int s = 0; s < count; ++s) {
        QString series = QStringLiteral("series 1");
        if (!buttons.isEmpty()) {
            buttons.at(s)->click();
            series = buttons.at(s)->text();
        }
        const QImage shot = dialog.grab().toImage();
        // CURVE_SHOT names a folder that must exist already, since saving an image does not make
        // one. With the name "fuel", the first series without buttons is saved as
        // fuel_series_1.png.
        if (!qEnvironmentVariableIsEmpty("CURVE_SHOT"))
            shot.save(qEnvironmentVariable("CURVE_SHOT") + QLatin1Char('/') + name +
                      QLatin1Char('_') +
                      QString(series).replace(QLatin1Char(' '), QLatin1Char('_')) +
                      QStringLiteral(".png"));
        for (const QString &fault :
             curveLabelFaults(*dialog.graph()) + curvePointFaults(*dialog.graph()))
            faults << series + QStringLiteral(": ") + fault;
    }
    return faults;
}

void answerNextCurveDialog(const std::function<void(tableEditorWidget &)> &look)
{
    // The callback is captured by copy, so the handler does not depend on the caller's object
    // still existing when the dialog opens. A modal of another type is closed unseen, which keeps
    // it from holding up the test.
    answerNextModal([look](QWidget *w) {
        if (auto *dlg = qobject_cast<tableEditorWidget *>(w))
            look(*dlg);
        w->close();
    });
}
