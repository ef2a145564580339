#include "gauges/qmeter.h"

#include "gauges/gaugegeometry.h"
#include "gauges/gaugelimits.h"
#include "gauges/qmeterstill.h"
#include "gauges/talvorcustomstyle.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QtMath>
#include <cmath>
#include <cstdio>

namespace {

bool isDigital(qmeter_gaugetype kind)
{
    return kind == QMETER_DIGITAL || kind == QMETER_DIGITAL2;
}

bool hasRoundMask(qmeter_gaugetype kind)
{
    return kind == QMETER_ANALOG || kind == QMETER_AFR || kind == QMETER_GMETER;
}

const QColor kAlarmRed(255, 0, 0, 223);
const QColor kCautionYellow(255, 255, 0, 223);

} // namespace

QMeter::QMeter(int width, int height, qmeter_gaugetype kind, QWidget *parent, bool orientation)
    : QWidget(parent), m_kind(kind), m_baseMetrics(m_baseFont), m_unitsMetrics(m_unitsFont),
      m_numericMetrics(m_numericFont), m_scaleMetrics(m_scaleFont), m_orientation(orientation),
      m_graphLastUs(platform::monotonicUs()), m_still(std::make_unique<QMeterStill>())
{
    m_target = m_animTargetStart = (m_maxValue - m_minValue) / 2;

    m_baseFont = parent ? parent->font() : font();
    m_baseFont.setWeight(QFont::Normal);
    m_unitsFont = m_baseFont;
    m_unitsFont.setPointSize(12);
    m_numericFont = m_baseFont;
    m_numericFont.setPointSize(16);
    m_scaleFont = m_baseFont;
    m_scaleFont.setPointSize(10);
    m_baseMetrics = QFontMetricsF(m_baseFont);
    m_unitsMetrics = QFontMetricsF(m_unitsFont);
    m_numericMetrics = QFontMetricsF(m_numericFont);
    m_scaleMetrics = QFontMetricsF(m_scaleFont);
    m_numericEnabled = kind == QMETER_BARGRAPH || kind == QMETER_DIGITAL;
    remakeWidestNumber();
    resetFontQSizes();

    m_redrawNeeded = true;
    resize(QSize(width, height));
    m_maskRect = QRect(QPoint(0, 0), QPoint(width - 1, height - 1));
    m_maskRegion = QRegion(m_maskRect, QRegion::Ellipse);

    m_stateColors[GAUGE_LOW_ALARM] = kAlarmRed;
    m_stateColors[GAUGE_LOW_CAUTION] = kCautionYellow;
    m_stateColors[GAUGE_NORMAL] = m_foreground.darker(400);
    m_stateColors[GAUGE_HIGH_CAUTION] = kCautionYellow;
    m_stateColors[GAUGE_HIGH_ALARM] = kAlarmRed;
    if (kind == QMETER_RPM_BAR) {
        for (int s = GAUGE_LOW_ALARM; s <= GAUGE_NORMAL; ++s)
            m_stateColors[s] = Qt::green;
        m_stateColors[GAUGE_HIGH_CAUTION] = Qt::red;
        m_stateColors[GAUGE_HIGH_ALARM] = Qt::blue;
    } else if (kind == QMETER_BARGRAPH) {
        m_stateColors[GAUGE_NORMAL] = QColor(0, 0, 255, 255);
        m_background = QColor(32, 32, 96, 192);
    } else if (kind == QMETER_GRAPH) {
        m_stateColors[GAUGE_NORMAL] = QColor(255, 255, 255, 255);
    }
    setGaugeType(kind);

    m_flashTimer = new QTimer(this);
    m_flashTimer->setObjectName(QStringLiteral("flashTimer"));
    connect(m_flashTimer, &QTimer::timeout, this, &QMeter::toggleFlash);
    setWarnFlashRate(FLASH_OFF);
}

QMeter::~QMeter() = default;

QSize QMeter::sizeHint() const
{
    return m_lastResize;
}

// --- Helpers shared by the value path and the drawing -----------------------

double QMeter::valueSpan() const
{
    return gauge::usableSpan(m_minValue, m_maxValue);
}

double QMeter::clampToRange(double v) const
{
    return qMax(m_minValue, qMin(v, m_maxValue));
}

QString QMeter::fixed(double v) const
{
    return QStringLiteral("%1").arg(v, 0, 'f', m_precision);
}

const QString &QMeter::shownNumber() const
{
    ShownNumber &n = m_shownNumber;
    // -0 is written with its sign.
    const bool same =
        (n.value == m_shownValue && std::signbit(n.value) == std::signbit(m_shownValue)) ||
        (std::isnan(n.value) && std::isnan(m_shownValue));
    if (!n.valid || n.precision != m_precision || !same)
        n = ShownNumber{true, m_shownValue, m_precision, fixed(m_shownValue)};
    return n.text;
}

void QMeter::markChanged()
{
    m_redrawNeeded = true;
    update();
}

// The value path's repaint: at once, unless a frame clock paces the gauge.
void QMeter::valueRepaint()
{
    if (!m_paced)
        update();
}

// --- Sizes and fonts ----------------------------------------------------------

void QMeter::remakeWidestNumber()
{
    m_widestNumber = fixed(m_maxValue);
}

void QMeter::resetFontQSizes()
{
    m_widestNumber = fixed(m_maxValue / m_scalingDivisor);
    m_scaleTextSize = m_scaleMetrics.size(Qt::TextSingleLine, m_widestNumber).toSize();
    m_unitsSize = m_unitsMetrics.size(Qt::TextSingleLine, m_units).toSize();
    m_numericTextSize = m_numericMetrics.size(Qt::TextSingleLine, m_widestNumber).toSize();
    m_labelSize = m_baseMetrics.size(Qt::TextSingleLine, m_label).toSize();
}

void QMeter::resize(const QSize &request)
{
    const int w = request.width();
    const int h = request.height();
    QSize result = request;
    switch (m_kind) {
    case QMETER_DIGITAL:
    case QMETER_DIGITAL2: {
        const int labelHeight = m_labelEnabled ? m_labelSize.height() : 0;
        m_numericFont.setPixelSize(qMax(1, h - labelHeight));
        m_numericMetrics = QFontMetricsF(m_numericFont);
        int width = int(m_numericMetrics.boundingRect(fixed(m_maxValue)).width() + 5) + 13;
        if (m_unitsEnabled)
            width += m_unitsSize.width();
        if (m_labelEnabled && width <= m_labelSize.width() + 29)
            width = m_labelSize.width() + 30;
        result = QSize(width, h);
        break;
    }
    case QMETER_BARGRAPH: {
        int extent = m_labelSize.height() + 40;
        if (m_scaleTextEnabled) {
            m_scaleTextSize =
                m_scaleMetrics.size(Qt::TextSingleLine, fixed(m_maxValue / m_scalingDivisor))
                    .toSize();
            // Upright, the numbers run across the bar: room for the widest,
            // which a negative minimum makes wider than the maximum.
            const int minimumWidth =
                qRound(m_scaleMetrics.size(Qt::TextSingleLine, fixed(m_minValue / m_scalingDivisor))
                           .width());
            extent += m_orientation ? qMax(m_scaleTextSize.width(), minimumWidth)
                                    : m_scaleTextSize.height();
        }
        result = m_orientation ? QSize(extent, h) : QSize(w, extent);
        break;
    }
    case QMETER_STATUS_LED: {
        const int d = 2 * m_ledHalfWidth;
        const QRectF label = m_baseMetrics.boundingRect(m_label);
        const int lw = qRound(label.width());
        const int lh = qRound(label.height());
        result.setWidth(m_labelEnabled && d < lw + 2 ? lw + 2 : d);
        result.setHeight(m_labelEnabled ? d + lh + 1 : d);
        break;
    }
    case QMETER_SYMBOL: {
        const QRectF label = m_baseMetrics.boundingRect(m_label);
        result = QSize(qMax(10, qRound(label.width()) + 2), qMax(10, qRound(label.height()) + 1));
        break;
    }
    case QMETER_GRAPH: {
        m_scaleFont.setPointSize(qMax(1, w / 15));
        m_scaleMetrics = QFontMetricsF(m_scaleFont);
        m_minorTickLength = 2;
        m_majorTickLength = 5;
        resetFontQSizes();
        const QRectF text = m_scaleMetrics.boundingRect(m_widestNumber);
        m_graphInset = m_scaleTextEnabled ? int(text.width() - text.top() + 5) : 5;
        break;
    }
    default:
        break;
    }
    result = result.boundedTo(QSize(GAUGE_LARGEST_SIDE, GAUGE_LARGEST_SIDE));
    // Only the graph and the G-meter keep a picture of their whole widget.
    if (m_kind != QMETER_GRAPH && m_kind != QMETER_GMETER)
        m_backgroundPixmap = QPixmap();
    else if (m_backgroundPixmap.size() != result)
        m_backgroundPixmap = QPixmap(result);
    QWidget::resize(result);
    m_redrawNeeded = true;
}

void QMeter::resizeEvent(QResizeEvent *event)
{
    m_lastResize = event->size();
    m_redrawNeeded = true;
    const int w = event->size().width();
    if (m_kind == QMETER_ANALOG || m_kind == QMETER_AFR) {
        if (w > 200) {
            m_minorTickWidth = 4, m_majorTickWidth = 8;
            m_minorTickLength = 14, m_majorTickLength = 20;
        } else {
            m_minorTickWidth = 2, m_majorTickWidth = 3;
            m_minorTickLength = w > 150 ? 10 : 5;
            m_majorTickLength = w > 150 ? 15 : 10;
        }
        m_scaleFont.setPixelSize(qMax(12, w / 10));
        m_numericFont.setPixelSize(qMax(12, w / 8));
        m_unitsFont.setPixelSize(qMax(12, w / 12));
    }
    if (isDigital(m_kind))
        m_unitsFont.setPointSize(12);
    m_baseMetrics = QFontMetricsF(m_baseFont);
    m_unitsMetrics = QFontMetricsF(m_unitsFont);
    m_numericMetrics = QFontMetricsF(m_numericFont);
    m_scaleMetrics = QFontMetricsF(m_scaleFont);
    resetFontQSizes();
    if (hasRoundMask(m_kind))
        remakeMask();
    update();
}

void QMeter::setFont(const QFont &font)
{
    QWidget::setFont(font);
    m_baseFont = font;
    m_baseMetrics = QFontMetricsF(m_baseFont);
    m_labelSize = m_baseMetrics.size(Qt::TextSingleLine, m_label).toSize();
    resize(size());
}

void QMeter::remakeMask()
{
    clearMask();
    if (m_kind == QMETER_GMETER && m_labelEnabled)
        m_maskRect = QRect(QPoint(10, m_labelSize.height()), QPoint(width() - 11, height() - 1));
    else
        m_maskRect = QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1));
    // The ellipse a little wider than the face: the face's soft outer pixels
    // lie just outside the pixels whose centres the face covers, and a mask
    // that cut them would leave them unpainted, or standing where the dial
    // was once it moves or goes.
    m_maskRegion = QRegion(m_maskRect.adjusted(-2, -2, 2, 2), QRegion::Ellipse) & rect();
    // The G-meter's label sits above its circle: keep it inside the mask, or
    // the label it shows would never be seen.
    if (m_kind == QMETER_GMETER && m_labelEnabled)
        m_maskRegion += QRect(0, 0, width(), labelBoundingHeight());
    // The G-meter's ring, and the dot kept inside it, show whole.
    if (m_kind == QMETER_GMETER) {
        const int top = m_labelEnabled ? labelBoundingHeight() + 1 : 1;
        const int r = (height() - 1 - top) / 2;
        m_maskRegion +=
            QRegion(QRect(width() / 2 - r - 1, top - 1, 2 * r + 3, 2 * r + 3), QRegion::Ellipse);
    }
    if (m_editEnabled || m_kind == QMETER_GMETER)
        setMask(m_maskRegion);
}

void QMeter::setGaugeType(qmeter_gaugetype kind)
{
    m_kind = kind;
    if (isDigital(kind)) {
        m_numericFont.setFixedPitch(true);
        m_numericMetrics = QFontMetricsF(m_numericFont);
    }
    if (kind == QMETER_STATUS_LED || kind == QMETER_RPM_BAR)
        loadLedPictures();
    // Sized only now: a status lamp takes its size from its picture and a
    // read-out from its fixed-pitch digits.
    if (hasRoundMask(kind)) {
        remakeMask();
    } else {
        resize(size());
        clearMask();
    }
    m_redrawNeeded = true;
}

namespace {

// A lamp picture from the content folder. Should it be missing or damaged,
// the lamp is still drawn, as a plain disc of the picture's size, and the
// loss is told once per gauge.
QImage lampPicture(const QString &path, int side)
{
    QImage picture(path);
    if (!picture.isNull())
        return picture;
    vlog::info(lcGauges(), "missing lamp picture %s\n", qPrintable(platform::logicalPath(path)));
    QImage plain(side, side, QImage::Format_ARGB32);
    plain.fill(Qt::transparent);
    QPainter p(&plain);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(110, 110, 110), 2));
    p.setBrush(QColor(50, 50, 50));
    p.drawEllipse(QRectF(2, 2, side - 4, side - 4));
    return plain;
}

QPixmap tinted(const QImage &picture, float strength, const QColor &colour)
{
    QImage image;
    colorit(&image, picture, strength, colour);
    return QPixmap::fromImage(image);
}

QPixmap litLamp(const QImage &picture, const QColor &colour, float opaqueFactor)
{
    QPixmap lamp = tinted(picture, 1.0f, colour);
    make_opaque_led(&lamp, opaqueFactor);
    return lamp;
}

} // namespace

void QMeter::loadLedPictures()
{
    const QString content = QStringLiteral("/opt/veltrand/content/");
    if (m_kind == QMETER_RPM_BAR) {
        const QImage off =
            lampPicture(platform::sysPath(content + QStringLiteral("led_off.png")), 45);
        const QImage lit =
            lampPicture(platform::sysPath(content + QStringLiteral("black_led.png")), 45);
        for (int s = GAUGE_NORMAL; s <= GAUGE_HIGH_ALARM; ++s) {
            m_ledDark[s - GAUGE_NORMAL] = tinted(off, 0.25f, m_stateColors[s]);
            m_ledLit[s] = litLamp(lit, m_stateColors[s], 1.0f);
        }
        return;
    }
    const QImage lamp = lampPicture(
        platform::sysPath(content + (m_orientation ? QStringLiteral("black_led_90px.png")
                                                   : QStringLiteral("black_led.png"))),
        m_orientation ? 90 : 45);
    const QColor normal = m_stateColors[GAUGE_NORMAL];
    m_ledDark[0] = tinted(lamp, 0.25f, normal);
    QColor opaqueNormal = normal;
    opaqueNormal.setAlpha(255);
    m_ledLit[GAUGE_NORMAL] = litLamp(lamp, opaqueNormal, float(normal.alphaF()));
    for (int s : {GAUGE_LOW_ALARM, GAUGE_LOW_CAUTION, GAUGE_HIGH_CAUTION, GAUGE_HIGH_ALARM})
        m_ledLit[s] = litLamp(lamp, m_stateColors[s], 1.0f);
    m_ledHalfWidth = m_ledDark[0].width() / 2;
}

void QMeter::setStillLayerCached(bool on)
{
    if (!on)
        *m_still = QMeterStill();
    m_still->enabled = on;
    update();
}

bool QMeter::isStillLayerCached() const
{
    return m_still->enabled;
}

qint64 QMeter::cachedPictureBytes() const
{
    const auto size = [](const QPixmap &p) {
        return p.isNull() ? 0 : qint64(p.width()) * p.height() * ((p.depth() + 7) / 8);
    };
    qint64 bytes = 0;
    for (const QPixmap *p : std::initializer_list<const QPixmap *>{
             &m_still->layer, &m_crownPixmap, &m_backgroundPixmap, &m_trailPixmap, &m_ledLit[0],
             &m_ledLit[1], &m_ledLit[2], &m_ledLit[3], &m_ledLit[4], &m_ledDark[0], &m_ledDark[1],
             &m_ledDark[2]})
        bytes += size(*p);
    for (const QMeterReadoutPicture &kept : m_still->readouts)
        bytes += size(kept.picture);
    return bytes;
}

void QMeter::setEditEnabled(bool on)
{
    m_editEnabled = on;
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    if (m_kind == QMETER_GMETER || (on && (m_kind == QMETER_ANALOG || m_kind == QMETER_AFR)))
        setMask(m_maskRegion);
    else
        clearMask();
    update();
}

// --- Setters ----------------------------------------------------------------

void QMeter::setMinValue(double v)
{
    // Accepted as it comes: layouts set the minimum before the maximum, and
    // valueSpan() keeps an inverted range harmless meanwhile.
    m_minValue = v;
    if (m_kind == QMETER_BARGRAPH && m_orientation)
        resize(size());
    markChanged();
}

void QMeter::setMaxValue(double v)
{
    m_redrawNeeded = true;
    if (!(v > m_minValue)) {
        emit errorSignal(QMETER_ERROR_MAX_NOT_ABOVE_MIN);
        return;
    }
    m_maxValue = v;
    remakeWidestNumber();
    if (isDigital(m_kind) || (m_kind == QMETER_BARGRAPH && m_orientation))
        resize(size());
    else
        resetFontQSizes();
    update();
}

void QMeter::setMinThresholdEnabled(bool on)
{
    m_minThresholdEnabled = on;
    markChanged();
}

void QMeter::setMaxThresholdEnabled(bool on)
{
    m_maxThresholdEnabled = on;
    markChanged();
}

void QMeter::setCautionColorEnabled(bool on)
{
    m_cautionColorEnabled = on;
    m_redrawNeeded = true;
}

void QMeter::setSteps(int steps)
{
    m_steps = steps < 0 ? 1 : steps;
    markChanged();
}

void QMeter::setStartAngle(double angle)
{
    m_startAngle = m_startAngleBase = angle;
    markChanged();
}

void QMeter::setEndAngle(double angle)
{
    m_endAngle = m_endAngleBase = angle;
    markChanged();
}

void QMeter::setForeground(const QColor &colour)
{
    m_foreground = colour;
    markChanged();
}

void QMeter::setBackground(const QColor &colour)
{
    m_background = colour;
    markChanged();
}

void QMeter::setCrownEnabled(bool on)
{
    m_crownEnabled = on;
    m_redrawNeeded = true;
}

void QMeter::setNumericIndicatorEnabled(bool on)
{
    m_numericEnabled = on;
    if (on)
        m_updateTimer.start();
    markChanged();
}

void QMeter::setDialRotation(double angle)
{
    m_dialRotation = angle;
    markChanged();
}

void QMeter::resetDialRotation()
{
    m_startAngle = m_startAngleBase;
    m_endAngle = m_endAngleBase;
    markChanged();
}

void QMeter::setUnitsDisplayEnabled(bool on)
{
    if (on != m_unitsEnabled) {
        m_unitsEnabled = on;
        if (isDigital(m_kind))
            resize(size());
    }
    update();
}

void QMeter::setLabelDisplayEnabled(bool on)
{
    m_labelEnabled = on;
    if (isDigital(m_kind) || m_kind == QMETER_GMETER || m_kind == QMETER_STATUS_LED)
        resize(size());
    // A resize to the same size brings no resize event, so the G-meter's
    // mask, which depends on the label, is made again here.
    if (m_kind == QMETER_GMETER)
        remakeMask();
    m_redrawNeeded = true;
}

void QMeter::setScaleTextValuesEnabled(bool on)
{
    m_scaleTextEnabled = on;
    if (m_kind == QMETER_BARGRAPH || m_kind == QMETER_GRAPH)
        resize(size());
    m_redrawNeeded = true;
}

void QMeter::setUpdatesPerSec(int n)
{
    m_updatesPerSec = qBound(0, n, 10);
    update();
}

void QMeter::setStateColor(gaugeState state, const QColor &colour)
{
    if (state >= GAUGE_LOW_ALARM && state <= GAUGE_HIGH_ALARM)
        m_stateColors[state] = colour;
}

QColor QMeter::stateColor(gaugeState state) const
{
    if (state >= GAUGE_LOW_ALARM && state <= GAUGE_HIGH_ALARM)
        return m_stateColors[state];
    return QColor();
}

void QMeter::setStatus(const QString &text)
{
    m_status = text;
    valueRepaint();
}

void QMeter::setUnits(const QString &units)
{
    m_units = units;
    m_unitsSize = m_unitsMetrics.size(Qt::TextSingleLine, units).toSize();
    if (isDigital(m_kind))
        resize(size());
    markChanged();
}

void QMeter::setLabel(const QString &label)
{
    setObjectName(label);
    m_label = label;
    m_labelSize = m_baseMetrics.size(Qt::TextSingleLine, label).toSize();
    if (isDigital(m_kind) || m_kind == QMETER_STATUS_LED || m_kind == QMETER_SYMBOL)
        resize(size());
    if (m_kind == QMETER_GMETER && m_labelEnabled)
        remakeMask(); // the ring moves with the label's height
    markChanged();
}

void QMeter::setPrecision(int decimals)
{
    m_precision = decimals;
    remakeWidestNumber();
    resetFontQSizes();
    if (isDigital(m_kind) || (m_kind == QMETER_BARGRAPH && m_orientation))
        resize(size());
    markChanged();
}

void QMeter::setScalingDivisor(int divisor)
{
    if (divisor <= 0)
        return;
    m_scalingDivisor = divisor;
    if (m_kind == QMETER_BARGRAPH)
        resize(size());
    markChanged();
}

void QMeter::setOrientation(bool vertical)
{
    if (vertical != m_orientation) {
        m_orientation = vertical;
        resize(QSize(height(), width()));
    }
    markChanged();
}

// --- Value path ---------------------------------------------------------------

void QMeter::setValueMutiplier(double a, double b, double c)
{
    m_convert = !(a == 0 && b == 0 && c == 0);
    m_a = a;
    m_b = m_convert && b == 0 ? 1 : b;
    m_c = c;
}

double QMeter::converted(double v, bool on, double a, double b, double c)
{
    if (on)
        return a * v * v + b * v + c;
    return (v - 32) * 5 / 9;
}

double QMeter::convert(double v) const
{
    return converted(v, m_convert, m_a, m_b, m_c);
}

void QMeter::setAveragingMode(qmeter_averagingmode mode)
{
    static const int windows[] = {1, 375, 150, 40, 15};
    m_averagingMode = mode;
    if (mode >= AVERAGING_NONE && mode <= AVERAGING_VERY_FAST)
        m_averagingWindow = windows[mode];
}

// Running mean over the last `window` samples. Non-finite samples are kept
// out of the ring (one of them would poison the sum for good), and after the
// window shrinks the oldest samples are dropped until it fits again.
double QMeter::averaged(double x)
{
    if (!std::isfinite(x))
        return x;
    int count = (m_head - m_tail + AVERAGING_RING) % AVERAGING_RING;
    while (count > 0 && (count >= AVERAGING_RING - 1 || count >= m_averagingWindow)) {
        m_runningSum -= m_ring[m_tail];
        m_tail = (m_tail + 1) % AVERAGING_RING;
        --count;
    }
    if (count == 0)
        m_runningSum = 0;
    m_ring[m_head] = x;
    m_runningSum += x;
    m_head = (m_head + 1) % AVERAGING_RING;
    return m_runningSum / (count + 1);
}

void Glide::start(double a, double b, int64_t nowUs, int durationMs)
{
    running = true;
    from = a;
    to = b;
    startUs = nowUs;
    durationUs = int64_t(qMax(0, durationMs)) * 1000;
}

double Glide::at(int64_t nowUs)
{
    const int64_t past = nowUs - startUs;
    if (!running || past >= durationUs) {
        running = false;
        return to;
    }
    return from + (to - from) * (double(qMax<int64_t>(0, past)) / double(durationUs));
}

// A value set outright ends the glide.
void QMeter::setValue(double v)
{
    m_valueGlide.running = false;
    showValue(v);
}

void QMeter::showValue(double v)
{
    m_valueTaken = true;
    m_rawValue = v;
    double x = convert(v);
    if (m_averagingMode != AVERAGING_NONE)
        x = averaged(x);
    if (!m_numericEnabled) {
        m_shownValue = x;
    } else if (m_updatesPerSec > 0 && m_updateTimer.isLaterthan(1.0 / m_updatesPerSec)) {
        m_shownValue = x;
        m_updateTimer.start();
    }
    m_value = x;
    if (x > m_maxValue || x < m_minValue)
        emit errorSignal(QMETER_ERROR_OUT_OF_RANGE);
    judgeState();
    valueRepaint();
}

void QMeter::setSecondaryValue(double v)
{
    m_secondaryValue = convert(v);
    if (m_secondaryValue > m_maxValue || m_secondaryValue < m_minValue)
        emit errorSignal(QMETER_ERROR_OUT_OF_RANGE);
    judgeState();
    valueRepaint();
}

// How near the needle must stand to a value to be put on it rather than
// glide there: half a pixel at the needle's tip and half the read-out's last
// digit. Nearer, a glide's steps would change nothing visible but would each
// cost a repaint.
double QMeter::glideSnapDistance() const
{
    const int tip = qMax(1, qMin(width(), height()) / 2 - 26);
    const double sweep = qDegreesToRadians(std::fabs(m_endAngle - m_startAngle));
    double distance = sweep > 0 ? valueSpan() / (sweep * tip) / 2 : valueSpan();
    if (m_numericEnabled)
        distance = qMin(distance, std::pow(10.0, -qBound(0, m_precision, 15)) / 2);
    return distance;
}

void QMeter::setSmoothedValue(double value, int durationMs)
{
    const int64_t now = platform::monotonicUs();
    // Where the needle stands now, on the glide under way or at rest. A
    // glide whose rest has shrunk below what the needle and the read-out can
    // show ends on the value, as one at rest does: its last steps would move
    // nothing on the screen, yet repaint the needle on every tick.
    const double from = m_valueGlide.running ? m_valueGlide.at(now) : m_rawValue;
    const double rest = std::fabs(convert(value) - convert(from));
    if (!(rest >= glideSnapDistance()) || !std::isfinite(from)) {
        setValue(value);
        return;
    }
    if (!m_valueGlide.running || m_valueGlide.to != value)
        m_valueGlide.start(from, value, now, durationMs);
    showValue(from);
}

void QMeter::refreshShownAtPaint()
{
    if (m_updatesPerSec == 0) {
        m_shownValue = m_value;
    } else if (m_numericEnabled && m_shownValue != m_value &&
               m_updateTimer.isLaterthan(1.0 / m_updatesPerSec)) {
        m_shownValue = m_value;
        m_updateTimer.start();
    }
}

// --- States -------------------------------------------------------------------

void QMeter::judgeState()
{
    if (m_maxThresholdEnabled || m_minThresholdEnabled || m_cautionColorEnabled)
        thresholdManager();
    else
        clearStates();
}

void QMeter::dropAlarm()
{
    if (m_alarm) {
        m_alarm = false;
        emit thresholdAlarm(false);
    }
}

void QMeter::clearStates()
{
    dropAlarm();
    m_caution = false;
    m_state = GAUGE_NORMAL;
}

// The alarm signal is latched: raised once, and not again until the value
// has left both alarm zones. The state still follows the zone the value is
// in, so a value that jumps from the low alarm zone straight into the high
// one is shown as a high alarm.
void QMeter::raiseAlarm(gaugeState state)
{
    m_state = state;
    if (m_alarm)
        return;
    m_alarm = true;
    emit thresholdAlarm(true);
}

gaugeState thresholdZone(double x, const GaugeLevels &levels)
{
    if (levels.normalMin < x && x < levels.normalMax)
        return GAUGE_NORMAL;
    if (levels.high) {
        if (x >= levels.cautionMax)
            return GAUGE_HIGH_ALARM;
        if (x >= levels.normalMax)
            return GAUGE_HIGH_CAUTION;
    }
    if (levels.low) {
        if (x <= levels.cautionMin)
            return GAUGE_LOW_ALARM;
        if (x <= levels.normalMin)
            return GAUGE_LOW_CAUTION;
    }
    return GAUGE_NORMAL;
}

GaugeLevels QMeter::levels() const
{
    GaugeLevels l;
    l.high = m_maxThresholdEnabled || m_cautionColorEnabled;
    l.low = m_minThresholdEnabled;
    l.cautionMin = m_cautionMin;
    l.normalMin = m_normalMin;
    l.normalMax = m_normalMax;
    l.cautionMax = m_cautionMax;
    return l;
}

void QMeter::thresholdManager()
{
    const gaugeState zone = thresholdZone(m_value, levels());
    switch (zone) {
    case GAUGE_HIGH_ALARM:
    case GAUGE_LOW_ALARM:
        raiseAlarm(zone);
        return;
    case GAUGE_HIGH_CAUTION:
    case GAUGE_LOW_CAUTION:
        dropAlarm();
        m_caution = true;
        m_state = zone;
        return;
    default:
        clearStates();
        return;
    }
}

void QMeter::setWarnFlashRate(warnFlashRates rate)
{
    m_warnFlashRate = rate;
    switch (rate) {
    case FLASH_OFF:
        m_flashTimer->stop();
        break;
    case FLASH_MEDIUM:
        m_flashTimer->start(250);
        break;
    case FLASH_FAST:
        m_flashTimer->start(30);
        break;
    default:
        m_flashTimer->start(500);
        break;
    }
}

void QMeter::toggleFlash()
{
    // The engine-speed bar keeps its caution lamps lit; only an alarm
    // flashes there.
    const bool cautionFlashes = m_caution && m_kind != QMETER_RPM_BAR;
    if (m_flashPhase)
        m_flashPhase = !m_alarm && m_caution && !cautionFlashes;
    else
        m_flashPhase = m_alarm || cautionFlashes;
    valueRepaint();
}

// --- Target, rotation and peaks -------------------------------------------------

// A target set outright ends the target's glide.
void QMeter::setTarget(double v)
{
    m_targetGlide.running = false;
    placeTarget(v);
}

void QMeter::placeTarget(double v)
{
    const double t = clampToRange(convert(v));
    m_target = m_animTargetStart = t;
    // Turn the dial so that the target stands at the middle of the sweep.
    const double sweep = m_endAngleBase - m_startAngleBase;
    m_startAngle = m_startAngleBase + sweep * (0.5 - (t - m_minValue) / valueSpan());
    m_endAngle = m_endAngleBase + m_startAngle - m_startAngleBase;
    valueRepaint();
}

void QMeter::setTargetNoRotate(double v)
{
    m_targetGlide.running = false;
    m_target = clampToRange(convert(v));
    valueRepaint();
}

void QMeter::setTargetAnimate(double v)
{
    // The display hands the same target over on every tick: a glide already
    // on its way there runs on, and a target already reached stays still.
    // Started over each tick, the glide would creep toward it for ever and
    // turn the whole dial on every frame.
    // Each call moves a glide under way to where it stands now.
    const int64_t now = platform::monotonicUs();
    if (m_targetGlide.running) {
        placeTarget(m_targetGlide.at(now));
        if (m_targetGlide.to == v)
            return;
    } else if (m_targetGlide.to == v && qFuzzyCompare(m_target, clampToRange(convert(v)))) {
        return;
    }
    m_targetGlide.start(m_animTargetStart, v, now, 2000);
    placeTarget(m_animTargetStart);
}

void QMeter::setMinPeakIndicatorEnabled(bool on)
{
    m_minPeakEnabled = on;
    m_minPeak = clampToRange(m_value);
    valueRepaint();
}

void QMeter::setMaxPeakIndicatorEnabled(bool on)
{
    m_maxPeakEnabled = on;
    m_maxPeak = clampToRange(m_value);
    valueRepaint();
}

void QMeter::resetThreshold()
{
    m_minPeak = m_maxPeak = clampToRange(m_value);
    valueRepaint();
}

// Peaks follow the value outward at once and, with peak reduction on, fall
// back to it once they have stood for 5 s.
void QMeter::updatePeaks()
{
    const double v = m_value;
    if (m_maxPeakEnabled) {
        if (v >= m_maxPeak && v <= m_maxValue) {
            m_maxPeak = v;
            m_maxPeakTimer.start();
        } else if (m_peakReduction && m_maxPeakTimer.isLaterthan(5) && m_maxPeak > v) {
            m_maxPeak = v;
        }
    }
    if (m_minPeakEnabled) {
        if (v <= m_minPeak && v >= m_minValue) {
            m_minPeak = v;
            m_minPeakTimer.start();
        } else if (m_peakReduction && m_minPeakTimer.isLaterthan(5) && m_minPeak < v) {
            m_minPeak = v;
            m_minPeakTimer.start();
        }
    }
}
