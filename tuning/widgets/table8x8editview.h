#pragma once
// A two-column table drawn as a curve: one point per row, evenly spaced from
// left to right, the row's column-1 value upwards, the area under the curve
// filled and the column headers as axis titles. Points are picked and dragged
// up and down with the finger, alone or as a selection; a rubber band picks a
// run of them. Column 0 (the abscissa of each point) is not drawn. At most 16
// points are drawn.
#include <QAbstractItemView>
#include <QList>
#include <QPersistentModelIndex>

class QRubberBand;

class table8x8EditView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit table8x8EditView(QWidget *parent = nullptr);
    using QAbstractItemView::edit;

    void setRange(float top, float bottom);
    // Picks the horizontal grid step for the current range and returns it.
    float autoscale_y_axis();

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    // The column-1 index of the point whose marker lies under `point`, or
    // an invalid index.
    QModelIndex preciseIndexAt(const QPoint &point) const;

    float top() const { return m_top; }
    float bottom() const { return m_bottom; }
    float gridStep() const { return m_gridStep; }
    int pointCount() const { return m_pointCount; }
    int plotWidth() const { return m_plotWidth; }
    int plotHeight() const { return m_plotHeight; }
    int labelSize() const { return m_labelSize; }
    static constexpr int margin = 8;

protected slots:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    QRect itemRect(const QModelIndex &index) const;
    QRegion itemRegion(const QModelIndex &index) const;
    int rows(const QModelIndex &index = QModelIndex()) const;
    double pointStep() const;
    float pointValue(int row) const;
    // The row under the horizontal position x (scroll included), or -1;
    // `c` gets the unrounded position in steps.
    int rowAt(int x, double *c) const;

    static constexpr int contentWidth = 316;
    static constexpr int contentHeight = 270;
    int m_labelSize;
    int m_plotWidth;
    int m_plotHeight;
    float m_top = 100;
    float m_bottom = 0;
    float m_gridStep = 10;
    int m_pointCount = 0;

    QPoint pressPosition;
    bool dragging = false;
    bool inPress = false;
    QPersistentModelIndex draggedPoint;
    QModelIndexList pressSelection;
    QRubberBand *rubberBand = nullptr;
};
