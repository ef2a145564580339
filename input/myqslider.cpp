/*
 * Has the style paint the groove and handle, then draws the tick marks over them at positions
 * computed afresh from the slider's range and size on each paint.
 */
#include "input/myqslider.h"

#include "input/numericeditorhelpers.h"

#include <QStyleOptionSlider>
#include <QStylePainter>

myQSlider::myQSlider(QWidget *parent) : QSlider(parent) {}

void myQSlider::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // Without a tick interval the page step sets the spacing; if that is 0 too, no ticks are
    // drawn.
    const int step = tickInterval() != 0 ? tickInterval() : pageStep();

    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    painter.drawComplexControl(QStyle::CC_Slider, opt);

    if (tickPosition() == QSlider::NoTicks)
        return;
    const int length = height() / 4;
    const bool above =
        tickPosition() == QSlider::TicksAbove || tickPosition() == QSlider::TicksBothSides;
    const bool below =
        tickPosition() == QSlider::TicksBelow || tickPosition() == QSlider::TicksBothSides;
    painter.setPen(QColor("#202020"));
    // For a width of 220, a handle of 20, range 0 to 100 and step 50, the ticks fall at 9, 109 and
    // 209.
    const QVector<int> xs =
        sliderTickPositions(width(), handle.width(), minimum(), maximum(), step);
    for (int x : xs) {
        if (above)
            painter.drawLine(x, 0, x, length);
        if (below)
            painter.drawLine(x, height() - 1, x, height() - 1 - length);
    }
}
