#pragma once
// A layout that places its items left to right and wraps to a new row when
// the next item would pass the right edge, so its height depends on its
// width. The tuning pages know it as FlowLayout, the gauge screens as
// layoutCellStyle; only the object name differs.
#include <QLayout>
#include <QList>
#include <QStyle>

class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget *parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int horizontalSpacing() const;
    int verticalSpacing() const;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QLayoutItem *takeAt(int index) override;
    void deleteAt(int index);

private:
    int doLayout(const QRect &rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric metric) const;

    QList<QLayoutItem *> m_items;
    int m_hSpace;
    int m_vSpace;
};

class layoutCellStyle : public FlowLayout {
public:
    layoutCellStyle(QWidget *parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    layoutCellStyle(int margin = -1, int hSpacing = -1, int vSpacing = -1);
};
