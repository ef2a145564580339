#pragma once
// A slider that draws its own tick marks: short dark lines at the top and/or
// bottom edge, one per tick step, spread over the handle's travel so that a
// tick sits under the handle's centre at that value. The style only draws the
// groove and the handle.
#include <QSlider>

class myQSlider : public QSlider {
    Q_OBJECT
public:
    explicit myQSlider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
