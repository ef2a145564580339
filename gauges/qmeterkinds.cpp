// Painting of the gauge kinds other than the round dials: bar graph, digital
// read-out (and clock), thin dial, status lamp, engine-speed bar, symbol,
// graph and G-meter.
#include "gauges/gaugegeometry.h"
#include "gauges/graphtrace.h"
#include "gauges/qmeter.h"
#include "platform/clock.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

QPen squarePen(const QColor &colour, int width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QPen flatPen(const QColor &colour, int width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
}

// The normal colour a gauge starts with, white darkened by 400: a quarter of
// full scale, which 8-bit values give as 63 or 64 depending on how they
// round. A layout saved and read back, and the defaults of the on/off
// channels, give 64; both mean "not chosen by the user".
bool isDefaultNormalGrey(const QColor &c)
{
    const QRgb rgba = c.rgba();
    return rgba == qRgb(63, 63, 63) || rgba == qRgb(64, 64, 64);
}

// How far a thin dial's ring, ticks and value arc stand inside the rim of
// its face: past the face's soft edge, which is about a pixel wide.
constexpr int kThinDialInset = 2;

} // namespace

// Where a bar graph's track starts across it, in its centred window, with
// the bar `across` pixels thick: under the label.
int QMeter::barTrackTop(int across) const
{
    return -(across / 2) + 5 + m_labelSize.height();
}

// The baseline of a digital read-out's number and units, in its centred
// window: near the bottom, room left for the units' descent.
double QMeter::digitalBaseline() const
{
    return height() / 2 - m_unitsMetrics.descent() - 1;
}

// The colour of a bar (and of a bar graph's value when it is below range):
// blanked while a warning flashes off, else by state.
QColor QMeter::barColour() const
{
    if (m_flashPhase && m_warnFlashRate != FLASH_OFF && inWarning())
        return Qt::black;
    if (m_flashPhase)
        return m_stateColors[GAUGE_NORMAL];
    if (m_alarm) {
        QColor c = m_stateColors[m_state];
        c.setAlpha(255);
        return c;
    }
    if (m_caution)
        return m_stateColors[m_state];
    return m_stateColors[GAUGE_NORMAL];
}

// A one-pixel line along a row or a column, both ends included, in the pen's
// colour. It covers whole pixels: a line drawn through pixel corners with
// antialiasing would come out as two half-grey pixels.
void QMeter::hairline(QPainter *p, int x0, int y0, int x1, int y1) const
{
    p->fillRect(QRect(QPoint(qMin(x0, x1), qMin(y0, y1)), QPoint(qMax(x0, x1), qMax(y0, y1))),
                p->pen().color());
}

// The label centred at the top, with a bracket reaching down to the track's
// ends on either side.
void QMeter::drawBracketedLabel(QPainter *p, int w, int h)
{
    const int lw = m_labelSize.width();
    const int lh = m_labelSize.height();
    const int x0 = -(w / 2) + 5;
    const int x1 = w / 2 - 5;
    drawTextPath(p, QPointF(-lw / 2, -(h / 2) + m_baseMetrics.ascent()), m_baseFont, m_label,
                 m_foreground, m_foreground);
    const int bottom = -(h / 2) + lh;
    const int middle = -(h / 2) + lh / 2;
    hairline(p, x0, bottom, x0, middle + 1);
    hairline(p, x0, middle, -lw / 2 - 5, middle);
    hairline(p, x1, bottom, x1, middle + 1);
    hairline(p, x1, middle, lw / 2 + 5, middle);
}

void QMeter::drawBargraphValue(QPainter *p)
{
    outlineForEdit(p);
    int w = width();
    int h = height();
    p->save();
    if (m_orientation) {
        p->rotate(-90); // the bar grows upward
        std::swap(w, h);
    }
    const int length = w - 10;
    const int x0 = -(w / 2) + 5;
    const int x1 = w / 2 - 5;
    const int top = barTrackTop(h);
    if (m_labelEnabled)
        drawBracketedLabel(p, w, h);
    p->fillRect(QRect(x0, top + 2, length, 25), m_background);
    const QColor bar = barColour();
    const gauge::BarSpan span = gauge::barSpan(m_value, m_minValue, m_maxValue, x0, x1, length);
    p->fillRect(QRect(span.x, top + 2, span.width, 25), bar);

    if (m_steps > 0) {
        const int gap = qMax(1, length / m_steps);
        p->setPen(Qt::black);
        for (int x = x0; x <= x1; x += gap)
            hairline(p, x, top + 3, x, top + 25);
        p->setPen(m_foreground);
        const double zero = x0 - m_minValue * (x1 - x0) / valueSpan();
        if (zero >= x0 && zero <= x1) {
            const int zx = int(zero);
            hairline(p, zx, top + 26, zx, top + 28);
        }
        for (int x = x0; x <= x1; x += gap)
            hairline(p, x, top + 26, x, top + 30);
        if (m_scaleTextEnabled) {
            p->setFont(m_scaleFont);
            const double stepValue = (m_maxValue - m_minValue) / m_steps;
            const int sth = m_scaleTextSize.height();
            // Numbers that would run into the one drawn before them or into
            // the last one are left out; the first and the last always show.
            const int spacing = qRound(m_scaleMetrics.horizontalAdvance(QLatin1Char(' ')));
            const int lastLeft =
                length / 2 -
                m_scaleMetrics.size(Qt::TextSingleLine, fixed(m_maxValue / m_scalingDivisor))
                    .toSize()
                    .width();
            int drawnRight = std::numeric_limits<int>::min() / 2;
            for (int i = 0; i <= m_steps; ++i) {
                const double v = m_minValue + i * (m_maxValue - m_minValue) / m_steps;
                // Numbers near the value are brightest.
                QColor pen = m_foreground;
                if (!((i == 0 && m_minValue >= m_value) ||
                      (i == m_steps && m_value >= m_maxValue))) {
                    const double k = std::fabs((v - m_value) / (8 * stepValue) * 255);
                    pen = m_foreground.darker(100 +
                                              (std::isfinite(k) ? gauge::toInt(k, 0, 255) : 255));
                }
                p->setPen(pen);
                const QString text = fixed(v / m_scalingDivisor);
                if (!m_orientation) {
                    // Each number centred under its tick by its own width:
                    // a negative number is wider than the maximum.
                    const int tw = m_scaleMetrics.size(Qt::TextSingleLine, text).toSize().width();
                    int x = qMax(-(length / 2) - tw / 2 + (i * length) / m_steps, -(length / 2));
                    if (i == m_steps)
                        x -= tw / 2;
                    else if (i > 0 && (x < drawnRight + spacing || x + tw + spacing > lastLeft))
                        continue;
                    p->drawText(x, top + 30 + sth + 2, text);
                    drawnRight = x + tw;
                } else {
                    int x =
                        qMax(-(length / 2) - sth / 2 + (i * length) / m_steps + 3, -(length / 2));
                    if (i == m_steps)
                        x -= sth / 4;
                    p->save();
                    p->translate(x, top + 32);
                    p->rotate(90);
                    p->drawText(0, 0, text);
                    p->restore();
                }
            }
        }
    }

    if (const StatusMessageStruct *row = statusToShow()) {
        const QString text = statusText(*row);
        drawTextPath(
            p, QPointF(-(m_numericMetrics.horizontalAdvance(text) / 2), top + kBarReadoutDrop),
            m_numericFont, text, QColor(Qt::darkRed), translateStatusColor(*row));
    } else if (m_numericEnabled) {
        QString text = shownNumber();
        int end = m_numericTextSize.width();
        if (m_unitsEnabled) {
            text += QLatin1Char(' ') + m_units;
            end += m_unitsSize.width();
        }
        const QColor colour = m_alarm && m_value < m_minValue ? bar : m_foreground;
        drawTextPath(
            p, QPointF(end / 2 - m_numericMetrics.horizontalAdvance(text), top + kBarReadoutDrop),
            m_numericFont, text, colour, colour);
    }
    p->restore();
}

// The read-out's box: the warning colour while a warning shows and the
// flash is off. A status text stands for a value that is not there: no
// warning colour behind it, which would also swallow a red text.
QColor QMeter::digitalBoxColour(const StatusMessageStruct *status) const
{
    return !m_flashPhase && inWarning() && !status ? m_stateColors[m_state] : m_background;
}

// The box, its outline in edit mode and the label: the read-out's still layer.
void QMeter::drawDigitalStill(QPainter *p, const QColor &box)
{
    p->save();
    const QRect win = p->window();
    p->setPen(m_editEnabled ? QPen(Qt::gray) : QPen(Qt::NoPen));
    p->setBrush(box);
    p->drawRect(m_editEnabled ? win.adjusted(0, 0, -1, -1) : win);
    if (m_labelEnabled) {
        p->setPen(m_foreground);
        drawBracketedLabel(p, win.width(), win.height());
    }
    p->restore();
}

void QMeter::drawDigitalMeter(QPainter *p, bool stillDrawn)
{
    p->save();
    const QRect win = p->window();
    const StatusMessageStruct *status = statusToShow();
    if (!stillDrawn)
        drawDigitalStill(p, digitalBoxColour(status));

    if (const StatusMessageStruct *row = status) {
        const QString text = statusText(*row);
        const QRectF bounds = m_unitsMetrics.boundingRect(text);
        const QColor colour = translateStatusColor(*row);
        drawTextPath(p, QPointF(int(-bounds.width() / 2), int(bounds.height() / 2)), m_unitsFont,
                     text, colour, colour);
        p->restore();
        return;
    }
    QString text;
    QString units = m_units;
    if (m_channel != 0) {
        text = shownNumber(); // the scaling divisor is for scale numbers only
    } else {
        text = gauge::clockText12(m_shownValue, m_precision, &units);
        if (units != m_units) {
            // New units resize a read-out, which must not happen in the
            // middle of a paint: they are drawn now and stored right after.
            QMetaObject::invokeMethod(
                this,
                [this, units] {
                    if (units != m_units)
                        setUnits(units);
                },
                Qt::QueuedConnection);
        }
    }
    int u = 1;
    if (m_unitsEnabled)
        u = units == m_units ? m_unitsSize.width()
                             : qRound(m_unitsMetrics.size(Qt::TextSingleLine, units).width());
    const double baseline = digitalBaseline();
    const double textWidth = m_numericMetrics.horizontalAdvance(text);
    const double end = win.right() - u - 3;
    const double room = end - win.left() - 1;
    QTransform number = QTransform::fromTranslate(end, baseline);
    // The box is as wide as the maximum's digits; a longer number (a value
    // beyond the maximum) is narrowed to fit instead of losing its leading
    // digits at the left edge.
    if (textWidth > room && room > 0)
        number.scale(room / textWidth, 1);
    const QPointF unitsAt(win.right() - u - 3, baseline);
    const auto draw = [&](QPainter *q) {
        q->save();
        q->setTransform(number, true);
        drawTextPath(q, QPointF(-textWidth, 0), m_numericFont, text, m_foreground, m_foreground);
        q->restore();
        if (m_unitsEnabled)
            drawTextPath(q, unitsAt, m_unitsFont, units, m_foreground, m_foreground);
    };
    if (stillDrawn) {
        // The number and units as one picture over the box, made when they
        // change.
        QRectF bounds = number.mapRect(textPathBounds(QPointF(-textWidth, 0), m_numericFont, text));
        if (m_unitsEnabled)
            bounds |= textPathBounds(unitsAt, m_unitsFont, units);
        Readout key;
        key.text = m_unitsEnabled ? text + QChar(0x1f) + units : text;
        key.font = &m_numericFont;
        key.baseline = QPointF(end, baseline);
        if (drawTextPicture(p, key, bounds, m_foreground, m_foreground, draw)) {
            p->restore();
            return;
        }
    }
    draw(p);
    p->restore();
}

// Face, scale arc and ticks: the thin dial's still layer.
void QMeter::drawThinAnalogStill(QPainter *p)
{
    p->save();
    const QRect win = p->window();
    const int w = win.width();
    const int h = win.height();
    // The face is the dial's round area, the ellipse the widget holds:
    // beyond it, in the widget's corners and along its edges, the screen
    // behind shows, as around a round dial, and nothing of the face is cut
    // by the widget's edges. Ring, ticks and value arc stand kThinDialInset
    // pixels inside its rim, where the face is opaque under their soft
    // edges: the face's own soft rim is then the only edge over the screen
    // behind, and the kept picture of this layer blends there exactly as
    // painting each part in place does.
    p->setPen(Qt::NoPen);
    p->setBrush(m_background);
    p->drawEllipse(QRectF(win));
    const double sweep = m_endAngle - m_startAngle;
    if (m_steps > 0 && std::isfinite(sweep)) {
        const int in = kThinDialInset;
        p->setPen(QPen(m_foreground, 2));
        p->setBrush(Qt::NoBrush);
        p->drawArc(QRect(1 + in - w / 2, 1 + in - h / 2, w - 2 - 2 * in, h - 2 - 2 * in),
                   gauge::qtArcStart(m_startAngle), gauge::qtArcSpan(m_startAngle, m_endAngle));
        // Each tick stands where the arcs put its angle on the ring's outer
        // edge and points at the centre. On a widget that is not square the
        // ring is an ellipse, along which the arcs' angles are stretched: a
        // tick on a circle would stand off the ring, and off the face.
        const double rx = w / 2 - in;
        const double ry = h / 2 - in;
        for (int i = 0; i <= m_steps; ++i) {
            const double angle = m_startAngle + i * sweep / m_steps;
            const double a = qDegreesToRadians(angle);
            const double x = rx * std::sin(a);
            const double y = -ry * std::cos(a);
            const double d = w == h ? rx : std::hypot(x, y);
            p->save();
            p->rotate(w == h ? angle - 90 : qRadiansToDegrees(std::atan2(y, x)));
            const bool end = i == 0 || i == m_steps;
            p->setPen(QPen(m_foreground, end ? 2 : 1));
            if (end)
                p->drawLine(QLineF(d - 1, 0, d - 30, 0));
            else
                p->drawLine(QLineF(d - 10, 0, d - 20, 0));
            p->restore();
        }
    }
    p->restore();
}

void QMeter::drawThinAnalogValue(QPainter *p, bool stillDrawn)
{
    if (!stillDrawn)
        drawThinAnalogStill(p);
    p->save();
    const QRect win = p->window();
    const int w = win.width();
    const int h = win.height();
    // Without data from the controller the value is no reading of the
    // engine: the arc stays parked at the start and the status text stands
    // in place of the number, as on the round dial.
    const StatusMessageStruct *status = statusToShow();
    const bool noData = channelStatus() == CHANNEL_STATUS_NODATA;
    const double sweep = m_endAngle - m_startAngle;
    double valueSweep = 0;
    if (noData)
        valueSweep = 0;
    else if (m_value >= m_maxValue)
        valueSweep = sweep;
    else if (m_value > m_minValue)
        valueSweep = sweep / valueSpan() * (m_value - m_minValue);
    if (valueSweep != 0) {
        p->setPen(flatPen(m_foreground, 10));
        p->setBrush(Qt::NoBrush);
        const int in = kThinDialInset;
        p->drawArc(QRect(5 + in - w / 2, 5 + in - h / 2, w - 10 - 2 * in, h - 10 - 2 * in),
                   gauge::qtArcStart(m_startAngle), gauge::qtArcSpan(0, valueSweep));
    }

    QColor text = m_stateColors[GAUGE_NORMAL];
    if (m_flashPhase && m_warnFlashRate != FLASH_OFF && inWarning()) {
        text = Qt::black;
    } else if (m_alarm) {
        text = m_stateColors[m_state];
        text.setAlpha(255);
    } else if (m_caution) {
        text = m_stateColors[m_state];
    } else if (isDefaultNormalGrey(text)) {
        text = m_foreground; // the untouched default normal colour
    }
    if (m_numericEnabled) {
        if (m_numericFont.pixelSize() != 30) {
            m_numericFont.setPixelSize(30);
            m_numericMetrics = QFontMetricsF(m_numericFont);
        }
        if (status) {
            const QString message = statusText(*status);
            const QColor colour = translateStatusColor(*status);
            drawTextPath(p, QPointF(-m_unitsMetrics.horizontalAdvance(message) / 2, 0), m_unitsFont,
                         message, Qt::NoPen, colour);
        } else {
            const QString number = fixed(m_value);
            const double end = m_numericMetrics.boundingRect(m_widestNumber).width() / 2;
            drawTextPath(p, QPointF(end - m_numericMetrics.horizontalAdvance(number), 0),
                         m_numericFont, number, text, text);
        }
    }
    if (m_labelEnabled) {
        p->setPen(text);
        p->setFont(m_baseFont);
        p->drawText(QRect(QPoint(win.left(), -5), QPoint(win.right(), w / 2 - 20)), Qt::AlignCenter,
                    m_label);
    }
    p->restore();
}

// Where the status lamp's picture stands, under the label when it is shown.
// The lamp pictures of every state have one size.
QRect QMeter::statusLampRect() const
{
    const QPixmap &lamp = m_ledLit[GAUGE_NORMAL];
    const int top = m_labelEnabled ? labelBoundingHeight() + 1 : 1;
    return QRect(width() / 2 - lamp.height() / 2, top + (height() - 2 - top) / 2 - lamp.width() / 2,
                 lamp.width(), lamp.height());
}

void QMeter::drawStatusLED(QPainter *p)
{
    outlineForEdit(p);
    p->save();
    p->setPen(m_foreground);
    p->setBrush(m_foreground);
    if (m_labelEnabled) {
        const int lh = labelBoundingHeight();
        p->setFont(m_baseFont);
        p->drawText(QRect(QPoint(0, 0), QPoint(width() - 1, lh - 1)), Qt::AlignCenter, m_label);
    }
    const QPixmap *lamp = &m_ledLit[m_state];
    if (m_flashPhase || m_state == GAUGE_NORMAL) {
        lamp = &m_ledLit[GAUGE_NORMAL];
        p->setOpacity(m_stateColors[GAUGE_NORMAL].alphaF());
    }
    if (!lamp->isNull())
        p->drawPixmap(statusLampRect().topLeft(), *lamp);
    p->restore();
}

// Lamp i of the engine-speed bar as `lamps`, the alarm and the flash phase
// light it.
const QPixmap &QMeter::rpmLamp(int i, const gauge::RpmLamps &lamps, bool alarm, bool flash) const
{
    if (!flash) {
        if (i >= 5 && i <= 9 && lamps.caution >= i - 4)
            return m_ledLit[GAUGE_HIGH_CAUTION];
        if (i > 9 && alarm)
            return m_ledLit[GAUGE_HIGH_ALARM];
        if (i < lamps.lit)
            return m_ledLit[GAUGE_NORMAL];
    }
    return rpmDarkLamp(i);
}

const QPixmap &QMeter::rpmDarkLamp(int i) const
{
    return m_ledDark[i <= 4 ? 0 : i <= 9 ? 1 : 2];
}

// The face, on the painter set to the bar's fixed 750 x 80 layout.
void QMeter::drawRPMBarFace(QPainter *p)
{
    p->setPen(m_editEnabled ? QPen(Qt::gray) : QPen(Qt::NoPen));
    p->setBrush(m_background);
    p->drawRect(m_editEnabled ? p->window().adjusted(0, 0, -1, -1) : p->window());
}

// The face and every lamp dark: the engine-speed bar's still layer.
void QMeter::drawRPMBarStill(QPainter *p)
{
    p->save();
    p->setViewport(0, 0, 750, 80);
    p->setWindow(0, 0, 750, 80);
    drawRPMBarFace(p);
    for (int i = 0; i < gauge::kRpmLamps; ++i) {
        const QPixmap &dark = rpmDarkLamp(i);
        if (!dark.isNull())
            p->drawPixmap(gauge::rpmLampAt(i), dark);
    }
    p->restore();
}

// Each lamp is drawn once, lit or dark, on the face. Over the still layer a
// lit lamp is drawn on the face, the dark lamp under it covered first: the
// lamps stand apart and the face is opaque (the still layer is kept only
// then), so the lit lamp lands on what it lands on when the face is painted
// in place.
void QMeter::drawRPMBar(QPainter *p, bool stillDrawn)
{
    if (m_flashPhase && !m_alarm)
        m_flashPhase = false;
    m_steps = 14;
    p->save();
    p->setViewport(0, 0, 750, 80);
    p->setWindow(0, 0, 750, 80);
    if (!stillDrawn)
        drawRPMBarFace(p);
    const gauge::RpmLamps lamps =
        gauge::rpmLampCounts(m_value, m_minValue, m_normalMax, m_cautionMax);
    for (int i = 0; i < gauge::kRpmLamps; ++i) {
        const QPixmap &lamp = rpmLamp(i, lamps, m_alarm, m_flashPhase);
        const QPixmap &dark = rpmDarkLamp(i);
        if (&lamp == &dark && stillDrawn)
            continue;
        const QPoint at = gauge::rpmLampAt(i);
        if (stillDrawn)
            p->fillRect(QRect(at, lamp.size()) | QRect(at, dark.size()), m_background);
        if (!lamp.isNull())
            p->drawPixmap(at, lamp);
    }
    p->restore();
}

// Whether the engine-speed bar's lamps stand apart, each within its own
// 50-pixel column, so that one lamp's face can be painted again without
// touching its neighbours.
bool QMeter::rpmLampsApart() const
{
    for (const QPixmap *p :
         {&m_ledLit[GAUGE_NORMAL], &m_ledLit[GAUGE_HIGH_CAUTION], &m_ledLit[GAUGE_HIGH_ALARM],
          &m_ledDark[0], &m_ledDark[1], &m_ledDark[2]})
        if (p->width() > 50)
            return false;
    return true;
}

void QMeter::drawActiveLabel(QPainter *p)
{
    outlineForEdit(p);
    p->save();
    const int w = width();
    QColor colour;
    if (m_editEnabled) {
        p->setPen(Qt::gray);
        p->setFont(m_unitsFont);
        // A name longer than the symbol is shortened visibly, not cut.
        p->drawText(QRect(QPoint(0, 0), QPoint(w - 1, qRound(m_baseMetrics.height()) - 1)),
                    Qt::AlignLeft,
                    m_unitsMetrics.elidedText(getChannelName(), Qt::ElideRight, w - 1));
        colour = Qt::transparent; // the name stands for the label, not under it
    } else if (!m_maxThresholdEnabled && !m_minThresholdEnabled) {
        colour = Qt::white;
    } else if (inWarning() && m_warnFlashRate != FLASH_OFF && m_flashPhase) {
        colour = Qt::black;
    } else {
        colour = m_stateColors[m_state];
    }
    p->setPen(colour);
    p->setBrush(colour);
    p->setFont(m_baseFont);
    p->drawText(QRect(QPoint(0, 0), QPoint(w - 1, labelBoundingHeight() - 1)), Qt::AlignCenter,
                m_label);
    p->restore();
}

// --- Graph ------------------------------------------------------------------------

namespace {

// The chart spans about ten seconds across its plot area, one column at a
// time; two points of the trace further apart than this (the screen was
// away or covered) are not joined.
constexpr int64_t kGraphSpanUs = 10000000;
constexpr int64_t kGraphJoinUs = 1000000;

} // namespace

// The horizontal grid lines, from the bottom line up by one division, from
// column `fromX` to the right edge.
void QMeter::graphGridLines(QPainter *p, int top, int fromX)
{
    if (m_steps <= 0)
        return;
    const int right = m_backgroundPixmap.width();
    const int bottom = m_backgroundPixmap.height() - 1;
    const int gap = qMax(1, (bottom - 10 - top) / m_steps);
    p->setPen(QPen(Qt::darkGray, 1));
    for (int y = bottom - 10 - gap; y >= top; y -= gap)
        p->drawLine(fromX, y, right, y);
}

// Where a value stands on the chart: clamped to the plot area.
double QMeter::graphY(double value, int top) const
{
    const int bottom = m_backgroundPixmap.height() - 1;
    if (value > m_maxValue)
        return top + 1;
    if (value > m_minValue)
        return bottom - 10 - (bottom - top - 10) / valueSpan() * (value - m_minValue);
    return bottom - 11;
}

// One point of the trace at column x, in its state's colour, joined to the
// point before it (at column beforeX) when that one is near enough in time:
// a rise is one stroke, not two dots. A moment without data (not a number)
// is no point, and nothing joins across it. Only the plot area is drawn on.
void QMeter::plotGraphPoint(QPainter *p, const GraphPoint *before, int64_t beforeX,
                            const GraphPoint &point, int x, int top)
{
    if (std::isnan(point.value))
        return;
    if (before && std::isnan(before->value))
        before = nullptr;
    const int right = m_backgroundPixmap.width();
    const int bottom = m_backgroundPixmap.height() - 1;
    p->save();
    p->setClipRect(QRect(QPoint(m_graphInset + 1, top - 1), QPoint(right - 1, bottom - 11)));
    p->setPen(squarePen(m_stateColors[qBound(0, point.state, 4)], 2));
    const QPointF at(x, graphY(point.value, top));
    if (before && point.us - before->us <= kGraphJoinUs && beforeX < x)
        p->drawLine(QPointF(double(beforeX), graphY(before->value, top)), at);
    else
        p->drawPoint(at);
    p->restore();
}

// Draws the kept trace onto a chart made anew: each point in the column it
// took, counted back from the last column drawn.
void QMeter::replayGraphTrace(QPainter *p, int top)
{
    const int right = m_backgroundPixmap.width();
    const int columns = right - m_graphInset - 1;
    if (!m_graphTrace || columns <= 0)
        return;
    const int64_t period = kGraphSpanUs / columns;
    const GraphPoint *before = nullptr;
    int64_t beforeX = 0;
    for (const GraphPoint &point : m_graphTrace->points()) {
        if (point.us > m_graphLastUs)
            break;
        const int64_t x = right - 1 - (m_graphLastUs - point.us + period / 2) / period;
        if (x > m_graphInset - 2)
            plotGraphPoint(p, before, beforeX, point, int(x), top);
        before = &point;
        beforeX = x;
    }
}

void QMeter::rebuildGraph(int top, double value)
{
    QPixmap &chart = m_backgroundPixmap;
    const int right = chart.width();
    const int bottom = chart.height() - 1;
    const int e = m_graphInset;
    chart.fill(Qt::transparent);
    QPainter p(&chart);
    p.fillRect(chart.rect(), m_background);
    p.setPen(m_foreground);
    p.setBrush(m_foreground);
    p.setFont(m_baseFont);
    p.drawText(QRect(QPoint(0, 0), QPoint(width() - 1, top - 2)), Qt::AlignCenter, m_label);
    p.drawLine(e, bottom - 10, e, top);
    p.drawLine(e, bottom - 10, right, bottom - 10);
    if (m_steps > 0) {
        const int gap = qMax(1, (bottom - 10 - top) / m_steps);
        const int textHeight = m_scaleTextSize.height();
        p.setFont(m_scaleFont);
        int k = 0;
        for (int y = bottom - 10; y >= top; y -= gap, ++k) {
            p.setPen(m_foreground);
            if (y != bottom - 10)
                p.drawLine(e - m_majorTickLength, y, e, y);
            if (m_scaleTextEnabled) {
                const double v =
                    (m_minValue + k * (m_maxValue - m_minValue) / m_steps) / m_scalingDivisor;
                p.drawText(QRect(0, y - textHeight / 2, e - m_majorTickLength, textHeight),
                           Qt::AlignRight | Qt::AlignVCenter, fixed(v));
            }
        }
        graphGridLines(&p, top, e + 1);
    }
    p.setPen(m_foreground);
    if (!std::isnan(value)) {
        const double yv = graphY(value, top);
        p.drawLine(QPointF(e - m_majorTickLength / 2, yv), QPointF(e, yv));
    }
    for (int k = 0; k < 10; ++k) {
        const int x = e + k * (right - e - 1) / 10;
        p.drawLine(x, bottom - 9, x, bottom - 5);
    }
    // The chart is new, its trace is not: what the graph drew before (on
    // this screen's last showing, or before a change of its look) is drawn
    // again where it belongs now.
    replayGraphTrace(&p, top);
}

// The trace of the graph's channel goes on while no graph of it paints (its
// screen away or covered): the sampler takes the channel's value as this
// graph would, converted and judged by its levels, without data a gap.
void QMeter::installGraphSampler()
{
    const floatch *channel = m_floatchptr;
    if (!m_graphTrace || !channel || m_channel <= 0)
        return;
    const bool on = m_convert;
    const double a = m_a, b = m_b, c = m_c;
    const GaugeLevels judged = levels();
    m_graphTrace->setSampler([channel, on, a, b, c, judged](int64_t us) {
        float_channel now;
        {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            now = *channel;
        }
        if (now.status == CHANNEL_STATUS_NODATA)
            return GraphPoint{us, std::numeric_limits<double>::quiet_NaN(), GAUGE_NORMAL};
        const double x = converted(double(now.value), on, a, b, c);
        return GraphPoint{us, x, int(thresholdZone(x, judged))};
    });
}

// What the graph shows at `us`, its column and its value mark alike: its
// value, or not a number while it has no reading (before its first value,
// or its channel silent), never a 0 it was not given. In customize mode the
// display tick gives the gauges no values: the graph takes its channel's
// own, as while its screen is away, rather than the last value it was given.
GraphPoint QMeter::graphPointAt(int64_t us) const
{
    if (m_editEnabled)
        if (const std::optional<GraphPoint> live = m_graphTrace->sampled(us))
            return *live;
    const double value = !m_valueTaken || channelStatus() == CHANNEL_STATUS_NODATA
                             ? std::numeric_limits<double>::quiet_NaN()
                             : m_value;
    return GraphPoint{us, value, m_state};
}

void QMeter::drawXYGraph(QPainter *p)
{
    outlineForEdit(p);
    QPixmap &chart = m_backgroundPixmap;
    if (chart.size() != size()) {
        chart = QPixmap(size());
        m_redrawNeeded = true;
    }
    if (chart.isNull())
        return;
    // The trace goes with the channel: a graph bound to another one draws
    // that channel's trace.
    if (!m_graphTrace || m_graphTraceChannel != m_floatchptr) {
        m_graphTrace = graphTraceFor(m_floatchptr);
        m_graphTraceChannel = m_floatchptr;
        m_redrawNeeded = true;
    }
    installGraphSampler();
    const int right = chart.width();
    const int bottom = chart.height() - 1;
    const int e = m_graphInset;
    const int top = m_labelEnabled ? labelBoundingHeight() + 1 : 1;
    // The chart spans about ten seconds across its width, paced by the
    // monotonic clock whether the program is busy or idle: a paint that
    // comes late moves the trace on by every column that is due.
    const int columns = right - e - 1;
    const int64_t now = platform::monotonicUs();
    const int64_t period = columns > 0 ? kGraphSpanUs / columns : 0;
    if (columns > 0 && now - m_graphLastUs > GraphTrace::kSampleGapUs) {
        // The chart missed its columns for a while (its screen covered):
        // the trace went on without it. The chart is made anew from the
        // trace up to the column before this one, all on one time axis.
        const int64_t due = (now - m_graphLastUs) / period;
        m_graphLastUs = due >= columns ? now - period - 1 : m_graphLastUs + (due - 1) * period;
        m_redrawNeeded = true;
    }
    if (m_redrawNeeded) {
        m_redrawNeeded = false;
        rebuildGraph(top, graphPointAt(now).value);
    }
    if (columns > 0 && now - m_graphLastUs > period) {
        const int64_t due = (now - m_graphLastUs) / period;
        const int n = int(qMin<int64_t>(due, columns));
        m_graphLastUs = due >= columns ? now : m_graphLastUs + due * period;
        const QRect plot(QPoint(e + 1, top - 1), QPoint(right, bottom - 11));
        chart.scroll(-n, 0, plot);
        QPainter c(&chart);
        c.setCompositionMode(QPainter::CompositionMode_Source);
        c.fillRect(QRect(QPoint(right - n, top - 1), QPoint(right, bottom - 11)), m_background);
        c.setCompositionMode(QPainter::CompositionMode_SourceOver);
        graphGridLines(&c, top, right - n);
        const std::deque<GraphPoint> &trace = m_graphTrace->points();
        const GraphPoint point = graphPointAt(m_graphLastUs);
        // Joined to the channel's point before this moment: another graph of
        // the channel may have added this very moment already, and then it
        // is not added twice.
        const GraphPoint *before = nullptr;
        int64_t beforeX = 0;
        for (auto it = trace.rbegin(); it != trace.rend(); ++it) {
            if (it->us < m_graphLastUs) {
                before = &*it;
                beforeX = right - 1 - (m_graphLastUs - before->us + period / 2) / period;
                break;
            }
        }
        plotGraphPoint(&c, before, beforeX, point, right - 1, top);
        if (trace.empty() || trace.back().us < point.us)
            m_graphTrace->add(point);
    }
    p->drawPixmap(rect(), chart);
}

// --- G-meter ----------------------------------------------------------------------

void QMeter::rebuildGMeter(int top)
{
    const int w = width();
    const int h = height();
    const int cx = w / 2;
    const int r = (h - 1 - top) / 2;
    m_backgroundPixmap.fill(m_background);
    QPainter p(&m_backgroundPixmap);
    p.setPen(m_foreground);
    p.setFont(m_baseFont);
    p.drawText(QRect(QPoint(0, 0), QPoint(w - 1, top - 2)), Qt::AlignCenter, m_label);
    p.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    p.setPen(QColor(128, 128, 128, 128));
    p.drawLine(cx, h - 1, cx, top);
    p.drawLine(cx - r, top + r, cx + r, top + r);
    p.setPen(Qt::gray);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPoint(cx, top + r), r, r);
    p.drawEllipse(QPoint(cx, top + r), r / 2, r / 2);
    m_trailPixmap = QPixmap(size());
    m_trailPixmap.fill(Qt::transparent);
}

// Where the dot stands: half the range either way of the ring's centre
// reaches the ring, less the dot's own half width, and no reading, across,
// up and down or both, takes the dot out of the ring.
QPointF QMeter::gMeterDot(int top) const
{
    const int r = (height() - 1 - top) / 2;
    const double reach = qMax(0, r - 10); // the dot's half width and its pen
    const double perUnit = 2 * reach / valueSpan();
    double dx = perUnit * clampToRange(m_value);
    double dy = perUnit * clampToRange(m_secondaryValue);
    const double distance = std::hypot(dx, dy);
    if (distance > reach) {
        dx *= reach / distance;
        dy *= reach / distance;
    }
    return QPointF(width() / 2 + dx, top + r + dy);
}

void QMeter::drawGMeter(QPainter *p)
{
    outlineForEdit(p);
    if (m_backgroundPixmap.size() != size()) {
        m_backgroundPixmap = QPixmap(size());
        m_redrawNeeded = true;
    }
    if (m_backgroundPixmap.isNull())
        return;
    const int top = m_labelEnabled ? labelBoundingHeight() + 1 : 1;
    if (m_redrawNeeded || m_trailPixmap.size() != size()) {
        m_redrawNeeded = false;
        rebuildGMeter(top);
    }
    const QPointF dot = gMeterDot(top);
    const double x = dot.x();
    const double y = dot.y();
    {
        // Old dots fade a little on every paint.
        QPainter trail(&m_trailPixmap);
        trail.fillRect(m_trailPixmap.rect(), QColor(0, 0, 0, 2));
        trail.setPen(QPen(Qt::white, 1));
        trail.setBrush(Qt::white);
        trail.drawEllipse(QRectF(x - 3, y - 3, 6, 6));
    }
    p->drawPixmap(rect(), m_trailPixmap);
    p->drawPixmap(rect(), m_backgroundPixmap);
    p->setPen(squarePen(m_stateColors[m_state], 2));
    p->setBrush(m_stateColors[m_state]);
    p->drawEllipse(QRectF(QPointF(x - 8, y - 8), QPointF(x + 7, y + 7)));
}

// --- Moving parts -------------------------------------------------------------------

// Whether a gauge that showed `before` shows `now` by repainting its moving
// parts alone (kindMovingRegion, where they stood and where they stand),
// the rest of its picture being the same for both.
bool QMeter::movesOnly(const PaintState &now, const PaintState &before) const
{
    switch (m_kind) {
    case QMETER_ANALOG:
    case QMETER_AFR:
        return now.sameStill(before);
    case QMETER_BARGRAPH:
    case QMETER_STATUS_LED:
    case QMETER_RPM_BAR:
        // The label, its bracket, the ticks and the track's surround do
        // not change with the value or its state.
        return true;
    case QMETER_DIGITAL:
    case QMETER_DIGITAL2:
        // The box's colour and a status text in place of the number go
        // with the state: only the number moves by itself.
        return now.state == before.state && now.alarm == before.alarm &&
               now.caution == before.caution && now.flash == before.flash &&
               now.channelStatus == before.channelStatus;
    case QMETER_GMETER:
        // Behind an opaque face the fading trail never shows: only the
        // dot moves.
        return m_background.alpha() == 255;
    default:
        return false;
    }
}

// Where the moving parts of a kind other than the round dials stand, in
// widget pixels, with a margin for antialiased edges; the whole gauge for a
// kind whose picture changes all over with its value.
QRegion QMeter::kindMovingRegion() const
{
    const int w = width();
    const int h = height();
    switch (m_kind) {
    case QMETER_BARGRAPH: {
        // Everything under the label: the track and its bar, the scale
        // numbers (brightest near the value) and the read-out.
        const bool upright = m_orientation;
        const int across = upright ? w : h;
        const int along = upright ? h : w;
        const int top = barTrackTop(across);
        const int textTop = top + kBarReadoutDrop - qCeil(m_numericMetrics.ascent());
        const int from = qMin(top + 2, textTop) - 2;
        QTransform t;
        t.translate(w / 2, h / 2);
        if (upright)
            t.rotate(-90);
        return QRegion(t.mapRect(QRect(-(along / 2) - 2, from, along + 4, across / 2 - from + 2)));
    }
    case QMETER_DIGITAL:
    case QMETER_DIGITAL2: {
        // The number and its units, on one baseline near the bottom.
        const double baseline = digitalBaseline();
        const double ascent = qMax(m_numericMetrics.ascent(), m_unitsMetrics.ascent());
        const int from = h / 2 + qFloor(baseline - ascent) - 2;
        return QRegion(QRect(0, qMax(0, from), w, h - qMax(0, from)));
    }
    case QMETER_STATUS_LED:
        return QRegion(statusLampRect().adjusted(-1, -1, 1, 1));
    case QMETER_RPM_BAR: {
        // The lamps that are lit: a lamp that went dark was lit at the
        // last paint, whose region is repainted with this one.
        const gauge::RpmLamps lamps =
            gauge::rpmLampCounts(m_value, m_minValue, m_normalMax, m_cautionMax);
        QRegion region;
        const bool flash = m_flashPhase && m_alarm; // as the paint takes it
        for (int i = 0; i < gauge::kRpmLamps; ++i) {
            const QPixmap &lamp = rpmLamp(i, lamps, m_alarm, flash);
            if (&lamp != &rpmDarkLamp(i))
                region += QRect(gauge::rpmLampAt(i), lamp.size()).adjusted(-1, -1, 1, 1);
        }
        return region;
    }
    case QMETER_GMETER: {
        const int top = m_labelEnabled ? labelBoundingHeight() + 1 : 1;
        const QPointF dot = gMeterDot(top);
        return QRegion(
            QRectF(dot.x() - 8, dot.y() - 8, 15, 15).toAlignedRect().adjusted(-3, -3, 3, 3));
    }
    default:
        return QRegion(rect());
    }
}
