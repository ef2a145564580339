// Painting of a gauge: the painter is set up per kind and the layers are
// drawn in a fixed order.
#include "gauges/qmeter.h"

#include <QPainter>

void QMeter::paintEvent(QPaintEvent *)
{
    refreshShownAtPaint();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    switch (m_kind) {
    case QMETER_ANALOG:
    case QMETER_AFR:
        paintRound(&painter);
        return;
    case QMETER_BARGRAPH:
    case QMETER_DIGITAL:
    case QMETER_DIGITAL2:
    case QMETER_THIN_ANALOG:
        painter.setWindow(-(w / 2), -(h / 2), w, h);
        if (m_kind == QMETER_BARGRAPH)
            drawBargraphValue(&painter);
        else if (m_kind == QMETER_THIN_ANALOG)
            drawThinAnalogValue(&painter);
        else
            drawDigitalMeter(&painter);
        return;
    case QMETER_STATUS_LED:
        drawStatusLED(&painter);
        return;
    case QMETER_RPM_BAR:
        drawRPMBar(&painter);
        return;
    case QMETER_SYMBOL:
        drawActiveLabel(&painter);
        return;
    case QMETER_GRAPH:
        drawXYGraph(&painter);
        return;
    case QMETER_GMETER:
        drawGMeter(&painter);
        return;
    }
}

// Round dials draw in the largest centred square with (0, 0) at its centre.
// With dial rotation on, the bands, ticks, numbers and needle turn with the
// dial; face, bezel and texts stay put.
void QMeter::paintRound(QPainter *painter)
{
    const int side = qMin(width(), height());
    painter->setViewport((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setWindow(-(side / 2), -(side / 2), side, side);
    const bool rotate = m_dialRotationEnabled;
    if (m_crownEnabled)
        drawCrown(painter);
    drawBackground(painter);
    painter->save();
    if (rotate)
        painter->rotate(m_dialRotation);
    if (m_minThresholdEnabled || m_maxThresholdEnabled)
        drawThresholdLine(painter);
    drawTicks(painter);
    if (m_scaleTextEnabled)
        drawScale(painter);
    painter->restore();
    if (m_labelEnabled)
        drawLabel(painter);
    else if (m_unitsEnabled)
        drawUnits(painter);
    if (m_numericEnabled)
        drawNumericValue(painter);
    painter->save();
    if (rotate)
        painter->rotate(m_dialRotation);
    drawIndicator(painter);
    painter->restore();
}

// The layers themselves are drawn by the routines below.
void QMeter::drawCrown(QPainter *) {}
void QMeter::drawBackground(QPainter *) {}
void QMeter::drawThresholdLine(QPainter *) {}
void QMeter::drawTicks(QPainter *) {}
void QMeter::drawScale(QPainter *) {}
void QMeter::drawLabel(QPainter *) {}
void QMeter::drawUnits(QPainter *) {}
void QMeter::drawNumericValue(QPainter *) {}
void QMeter::drawIndicator(QPainter *)
{
    updatePeaks();
}
void QMeter::drawBargraphValue(QPainter *) {}
void QMeter::drawDigitalMeter(QPainter *) {}
void QMeter::drawThinAnalogValue(QPainter *) {}
void QMeter::drawStatusLED(QPainter *) {}
void QMeter::drawRPMBar(QPainter *) {}
void QMeter::drawActiveLabel(QPainter *) {}
void QMeter::drawXYGraph(QPainter *) {}
void QMeter::drawGMeter(QPainter *) {}
