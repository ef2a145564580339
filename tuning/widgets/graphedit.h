#pragma once
// The curve editor surface: draws columns 1 and up of a table model as curves
// over the breakpoints in column 0 (one row per point) and lets the user move
// the points of the current series with the finger, one at a time or a
// rubber-band selection together, or tap a point's value label to type a
// value. Values and breakpoints are in display units (already divided by the
// axis divisors); the graph reads and writes them only through the model.
//
// The drawing covers a fixed content area of 600 x 300 that scrolls when the
// viewport is smaller.
#include "tuning/widgets/valuelabelplacer.h"

#include <QAbstractItemView>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QStaticText>

class QRubberBand;

// Decimals of a printf-style number format: the digits between the first "."
// and the conversion letter ("%.2f" gives 2); 0 without a ".".
int getDecimals(QString format);

class graphEdit : public QAbstractItemView {
    Q_OBJECT
public:
    typedef int markerStyle; // 0 triangle up, 1 triangle down, other: no marker
    enum { markerUp = 0, markerDown = 1, markerNone = 2 };

    struct Axis {
        QString title;
        QString valueFormat = QStringLiteral("%.0f");
        QString labelFormat = QStringLiteral("%.0f");
        QString units;
        double min = 0;
        double max = 100;
        double configMin = 0;
        double configMax = 100;
        bool flag1 = true;
        bool flag2 = false;
        bool autoRange = false;
        int divisor = 1;
    };

    static constexpr int margin = 8;
    static constexpr int contentWidth = 600;
    static constexpr int contentHeight = 300;
    static constexpr int maxSeries = 14;
    static constexpr int maxPoints = 32;

    explicit graphEdit(QWidget *parent = nullptr);
    ~graphEdit() override;
    using QAbstractItemView::edit;

    void setXAxis(QString title, QString units, QString valueFormat, QString labelFormat, float min,
                  float max, int divisor, bool flag1, bool flag2);
    void setYAxis(QString title, QString units, QString valueFormat, QString labelFormat, float min,
                  float max, int divisor, bool flag1, bool flag2, bool autoRange);
    const Axis &xAxis() const { return m_x; }
    const Axis &yAxis() const { return m_y; }

    void setNumSeries(int n);
    int numSeries() const { return m_numSeries; }
    // 1-based; series outside 1 to 14 are ignored.
    void setCurrentSeries(int series);
    int currentSeries() const { return m_currentSeries; }
    // Series 0 to 13.
    void setSeriesAppearance(int series, QColor colour, markerStyle style);
    QColor seriesColor(int series) const;
    markerStyle seriesMarker(int series) const;

    void setYRangeOverride(int point, float min, float max);
    void clearYRangeOverride(int point);
    void setYRange(float a, float b);
    float autoscale_y_axis();
    QSize baseSize() const { return QSize(contentWidth, contentHeight); }

    // The reference line across the plot, and the hatched zone above it.
    void setYReferenceValue(float value);
    void setYReferenceColor(QColor colour);
    void setShadedZone(bool on);
    float yReferenceValue() const { return m_refValue; }
    QColor yReferenceColor() const { return m_refColor; }
    bool shadedZone() const { return m_shadedZone; }

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    // indexAt, but only when the point lies in the point's hit box.
    QModelIndex preciseIndexAt(const QPoint &point) const;

    // View range and layout, for callers and tests.
    double top() const { return m_top; }
    double bottom() const { return m_bottom; }
    float gridStep() const { return m_gridStep; }
    int plotWidth() const { return m_plotWidth; }
    int plotHeight() const { return m_plotHeight; }
    int labelWidth() const { return m_labelWidth; }
    // Where row's point of the current series lies in the viewport.
    QPoint pointPosition(int row) const;
    // Where row's point of series `series` (from 0) lies in the viewport.
    QPoint pointPosition(int row, int series) const;
    // The value label of a point of the current series as last drawn, in
    // viewport coordinates; empty before it was drawn.
    QRect valueLabelArea(int point) const;
    // The axis titles as drawn ("Speed (MPHx10)").
    QString xTitleText() const { return titleText(m_x); }
    QString yTitleText() const { return titleText(m_y); }
    // Where the axis titles were last drawn, in viewport coordinates.
    QRect xTitleArea() const { return m_xTitleArea; }
    QRect yTitleArea() const { return m_yTitleArea; }
    // The axes' texts and range arrows as last drawn, in viewport coordinates.
    QList<QRect> axisTextAreas() const;
    // How many times the value labels were placed: once for each change of
    // what they are placed from (values, selection, size, scale), however
    // often the graph is painted.
    int labelPlacements() const { return m_placements; }

public slots:
    void reset() override;

protected slots:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    struct RangeOverride {
        bool on = false;
        float min = 0;
        float max = 0;
    };

    struct LabelText {
        QStaticText text;
        QFont font;
        int width = 0;
        int ascent = 0;
    };
    const LabelText &labelText(const QString &text, bool bold);
    void drawLabel(QPainter &painter, int x, int baseline, const LabelText &label);
    // A label of the breakpoints' axis, or of the value scale, as placed.
    struct AxisLabel {
        LabelText text;
        int left;
        int baseline;
        QRect box; // the scale's labels only
    };
    // The steps of a paint, in their order.
    void forgetTapAreas();
    QList<AxisLabel> placeBreakpointLabels(int n, float dx, int *lines);
    void drawAxisTitles(QPainter &painter, int breakpointLines);
    QColor gridColour(const QColor &ground) const;
    void drawBreakpointGrid(QPainter &painter, int n, float dx, const QColor &grid,
                            const QList<AxisLabel> &labels);
    QList<AxisLabel> placeScaleLabels(QList<int> *lineYs);
    QList<QRect> rangeArrowAreas(bool *up, bool *down) const;
    void drawScale(QPainter &painter, const QColor &grid, const QList<int> &lineYs,
                   const QList<AxisLabel> &ticks);
    void drawRangeArrows(QPainter &painter, bool up, bool down);
    void drawShadedZone(QPainter &painter);
    void drawSeries(QPainter &painter, int series, float dx);
    // Places the current series' value labels (m_valueBoxes), clear of the
    // axes' texts drawn so far and, where there is room, of `scale`.
    void layoutValueLabels(float dx, const QList<QRect> &scale);
    const QPixmap &markerPixmap(markerStyle style, int r, const QBrush &brush);
    int rows(const QModelIndex &index = QModelIndex()) const;
    float pointStep() const;
    int valueY(double value) const;
    float cellValue(int row, int column) const;
    int rowAtX(int x) const;
    QRect itemRect(const QModelIndex &index) const;
    QRegion itemRegion(const QModelIndex &index) const;
    float bounded(int row, float value) const;
    void scanRange(int firstRow, int lastRow);
    static QString titleText(const Axis &axis);

    Axis m_x;
    Axis m_y;
    QFont m_labelFont;
    int m_labelFontHeight;
    int m_labelWidth;
    int m_plotWidth;
    int m_plotHeight = contentHeight - 3 * margin;
    int m_fontHeight;
    double m_top = 100;
    double m_bottom = 0;
    float m_gridStep = 100;

    int m_numSeries = 1;
    int m_currentSeries = 1;
    QColor m_colors[maxSeries];
    markerStyle m_markers[maxSeries];

    float m_refValue = 0;
    QColor m_refColor = Qt::white;
    bool m_shadedZone = false;
    RangeOverride m_overrides[maxPoints];
    QRect m_labelAreas[maxPoints];
    QRect m_xTitleArea;
    QRect m_yTitleArea;
    QList<QRect> m_axisAreas;  // in plot coordinates
    QList<QRect> m_valueBoxes; // the current series' value labels, plot coordinates
    // What the value labels were last placed from, and where they went: the
    // search for their places is the costliest part of a paint, and most
    // paints (a drag's rubber band, an exposed strip) change none of it.
    LabelScene m_placedScene;
    QList<QRect> m_placedBoxes;
    int m_placements = 0;
    QList<LabelText> m_valueTexts;
    QPoint m_plotOrigin; // the plot's top left in the viewport at the last paint

    QPoint m_pressPosition;
    bool m_dragging = false;
    QModelIndex m_pressedIndex;
    QModelIndexList m_dragList;
    // The values of the pressed point and of the dragged points when the
    // press began: a drag offsets from these, so a point held at a limit does
    // not pull the others along.
    float m_pressedValue = 0;
    QList<float> m_dragStart;
    QRubberBand *m_rubberBand = nullptr;
    QHash<quint64, QPixmap> m_markerCache;
    QHash<QString, LabelText> m_textCache;
};
