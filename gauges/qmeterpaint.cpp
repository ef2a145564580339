// Painting of a gauge: the painter is set up per kind and the layers are
// drawn in a fixed order. This file has the set-up, what the kinds share and
// the round dials (the round dial and the air-fuel meter); the other kinds
// are in qmeterkinds.cpp.
#include "gauges/gaugegeometry.h"
#include "gauges/paintbands.h"
#include "gauges/qmeter.h"
#include "gauges/qmeterstill.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

bool isRound(qmeter_gaugetype kind)
{
    return kind == QMETER_ANALOG || kind == QMETER_AFR;
}

const QPainterPath &textOutline(const QPointF &baseline, const QFont &font, const QString &text);
qreal textAdvance(const QFont &font, const QString &text);

// Equal, or both not a number.
bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

void QMeter::paintEvent(QPaintEvent *event)
{
    const bool frame = m_paced && m_frame.valid;
    if (frame)
        swapFrame();
    else
        refreshShownAtPaint();
    // Each rectangle of the region is painted under a clip of that rectangle
    // alone. Under a clip rectangle the raster engine draws a thin outline (a
    // needle's, a tick's) straight into the picture, at half the cost of
    // clipping it span by span; under a clip of several rectangles it blends
    // that outline by another rule, a level of antialiasing apart. A
    // rectangle at a time, every paint draws the pixels a whole paint draws,
    // whatever part of the gauge it repaints. A gauge whose shape is more
    // than one rectangle (masked: a dial in edit mode, the G-meter, whose
    // trail fades with each paint) is clipped to those rectangles in every
    // paint, its still layer included: it paints once, through the whole
    // region. The graph scrolls by the clock, not by the paint.
    const QRegion shape = paintShape();
    const auto paintThrough = [this](const QRegion &clip, bool rectangle) {
        m_paintClip = clip;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (rectangle)
            painter.setClipRect(clip.boundingRect());
        paintKind(&painter);
    };
    if (shape.rectCount() == 1) {
        for (const QRect &part : event->region())
            paintThrough(part, true);
    } else {
        paintThrough(event->region(), false);
    }
    m_paintClip = QRegion();
    if (!m_paced)
        return;
    struct Restore {
        QMeter *m;
        bool on;
        ~Restore()
        {
            if (on)
                m->swapFrame();
        }
    } restore{this, frame};
    // What the screen shows now. A paint of part of the gauge leaves the
    // rest as it was: the picture is whole again only where the part covers
    // everything that changed.
    const QRegion clip = event->region();
    const PaintState now = paintState();
    const auto look = stillKey(1, true);
    // The tick that asked for this paint worked out where the moving parts
    // stand, unless something changed since.
    const bool flushed = m_flushed.valid && look == m_still->painted && now == m_flushed.state;
    const MovingParts moving = flushed ? m_flushed.moving : movingParts();
    m_flushed.valid = false;
    const QRegion readout = readoutRegion();
    const bool whole = (shape - clip).isEmpty();
    bool consistent = whole;
    // A part paint shows a changed look only in its part.
    if (!whole && m_paintedValid && look == m_still->painted)
        consistent =
            now == m_painted ||
            (movesOnly(now, m_painted) && (movedPlaces(m_shownMoving, moving) - clip).isEmpty() &&
             (sameReadout(now, m_painted) || ((m_shownReadout + readout) - clip).isEmpty()));
    // A part that did not move stands where it stood, painted or not; one
    // that moved was painted where it stands, or the picture is not whole.
    m_shownMoving = moving;
    m_shownReadout = whole ? readout : (m_shownReadout - clip) + readout;
    m_painted = now;
    m_still->painted = look;
    m_paintedValid = consistent;
}

void QMeter::paintKind(QPainter *painter)
{
    const bool stillDrawn = drawStillLayer(painter);
    const int w = width();
    const int h = height();
    switch (m_kind) {
    case QMETER_ANALOG:
    case QMETER_AFR:
        paintRound(painter, stillDrawn);
        return;
    case QMETER_BARGRAPH:
    case QMETER_DIGITAL:
    case QMETER_DIGITAL2:
    case QMETER_THIN_ANALOG:
        painter->setWindow(-(w / 2), -(h / 2), w, h);
        if (m_kind == QMETER_BARGRAPH)
            drawBargraphValue(painter);
        else if (m_kind == QMETER_THIN_ANALOG)
            drawThinAnalogValue(painter, stillDrawn);
        else
            drawDigitalMeter(painter, stillDrawn);
        return;
    case QMETER_STATUS_LED:
        drawStatusLED(painter);
        return;
    case QMETER_RPM_BAR:
        drawRPMBar(painter, stillDrawn);
        return;
    case QMETER_SYMBOL:
        drawActiveLabel(painter);
        return;
    case QMETER_GRAPH:
        drawXYGraph(painter);
        return;
    case QMETER_GMETER:
        drawGMeter(painter);
        return;
    }
}

// --- Paced repaints -------------------------------------------------------------

bool QMeter::PaintState::sameStill(const PaintState &o) const
{
    return glow == o.glow && status == o.status && same(angles[0], o.angles[0]) &&
           same(angles[1], o.angles[1]) && alarm == o.alarm && (!alarm || state == o.state);
}

bool QMeter::PaintState::operator==(const PaintState &o) const
{
    return same(value, o.value) && same(secondary, o.secondary) && same(shown, o.shown) &&
           same(target, o.target) && same(peaks[0], o.peaks[0]) && same(peaks[1], o.peaks[1]) &&
           state == o.state && caution == o.caution && flash == o.flash &&
           channelStatus == o.channelStatus && sameStill(o);
}

// Only what the kind draws from: a read-out shows its shown number, a lamp
// or a symbol its state, the engine-speed bar its lamp counts.
QMeter::PaintState QMeter::paintState() const
{
    PaintState s;
    s.value = m_value;
    s.shown = m_shownValue;
    if (m_kind == QMETER_GMETER)
        s.secondary = m_secondaryValue;
    if (m_kind == QMETER_AFR)
        s.target = targetShown();
    s.angles[0] = m_startAngle;
    s.angles[1] = m_endAngle;
    s.peaks[0] = m_maxPeakEnabled ? m_maxPeak : 0;
    s.peaks[1] = m_minPeakEnabled ? m_minPeak : 0;
    s.state = m_state;
    s.alarm = m_alarm;
    s.caution = m_caution;
    s.flash = m_flashPhase;
    s.channelStatus = channelStatus();
    s.glow = glowAlpha();
    s.status = m_status;
    if (isRound(m_kind) && m_numericEnabled)
        s.readout = readout(false).text;
    switch (m_kind) {
    case QMETER_DIGITAL:
    case QMETER_DIGITAL2:
        s.value = 0;
        break;
    case QMETER_STATUS_LED:
    case QMETER_SYMBOL:
        s.value = s.shown = 0;
        break;
    case QMETER_RPM_BAR: {
        const gauge::RpmLamps lamps =
            gauge::rpmLampCounts(m_value, m_minValue, m_normalMax, m_cautionMax);
        s.value = lamps.lit * 100 + lamps.caution;
        s.shown = 0;
        break;
    }
    case QMETER_THIN_ANALOG:
    case QMETER_GRAPH:
    case QMETER_GMETER:
        s.shown = 0;
        break;
    default:
        break;
    }
    return s;
}

// Where a round dial's moving parts stand: the needle (or the clock's
// hands) and the peak and target markers, each as its bounding rectangle
// (the still layer under it is copied back in one piece). The read-out is
// apart (readoutRegion): it changes a few times a second, the needle with
// every frame.
QMeter::MovingParts QMeter::movingParts() const
{
    MovingParts parts;
    if (!isRound(m_kind)) {
        parts.append({KindRegion, 0, kindMovingRegion()});
        return parts;
    }
    const int h = qMin(width(), height()) / 2;
    const QPoint centre = roundCentre();
    QTransform dial;
    dial.translate(centre.x(), centre.y());
    if (m_dialRotationEnabled)
        dial.rotate(m_dialRotation);
    for (const DialPart &part : dialParts(h)) {
        if (!std::isfinite(part.angle))
            continue;
        QTransform t = dial;
        t.rotate(part.angle - 180);
        parts.append(
            {part.id, part.angle,
             t.mapRect(QRectF(part.shape.boundingRect())).toAlignedRect().adjusted(-3, -3, 3, 3)});
    }
    return parts;
}

// Where the parts that moved between two pictures stood and stand: a marker
// that stayed at its angle needs no repaint of its own (where a moving part
// crosses it, it is drawn again inside that part's place). A part of
// another kind moves with every change.
QRegion QMeter::movedPlaces(const MovingParts &before, const MovingParts &now)
{
    const auto stayed = [](const MovingPart &part, const MovingParts &other) {
        return part.id != KindRegion &&
               std::any_of(other.begin(), other.end(), [&](const MovingPart &o) {
                   return o.id == part.id && o.angle == part.angle;
               });
    };
    QRegion moved;
    for (const MovingPart &part : before)
        if (!stayed(part, now))
            moved += part.place;
    for (const MovingPart &part : now)
        if (!stayed(part, before))
            moved += part.place;
    return moved;
}

// A round dial's read-out as drawNumericValue draws it: the status text in
// place of the value, or the shown number, centred on its baseline (placed
// only when asked: measuring a new text shapes it).
QMeter::Readout QMeter::readout(bool placed) const
{
    Readout r;
    if (const StatusMessageStruct *row = statusToShow()) {
        r.text = statusText(*row);
        r.font = &m_unitsFont;
        r.status = row;
    } else {
        r.text = m_channel != 0 ? shownNumber() : gauge::clockText(m_shownValue, m_precision);
        r.font = &m_numericFont;
    }
    if (placed)
        r.baseline = QPointF(-textAdvance(*r.font, r.text) / 2, qMin(width(), height()) / 6);
    return r;
}

// Where a round dial's read-out stands, in widget pixels, with a margin for
// the outline's antialiased edge; nothing for the other kinds, whose
// read-outs are part of their moving region.
QRegion QMeter::readoutRegion() const
{
    if (!isRound(m_kind) || !m_numericEnabled)
        return QRegion();
    Readout r = readout(false);
    ReadoutPlace &place = m_readoutPlace;
    if (place.text == r.text && place.size == size() && place.font == *r.font)
        return place.region;
    r = readout();
    place = ReadoutPlace{r.text, *r.font, size(),
                         textOutline(r.baseline, *r.font, r.text)
                             .boundingRect()
                             .translated(roundCentre())
                             .toAlignedRect()
                             .adjusted(-2, -2, 2, 2)};
    return place.region;
}

// Whether a round dial that showed `before` shows the same read-out `now`:
// the same text (a number that moved less than its last digit shows the
// same), in the same colour.
bool QMeter::sameReadout(const PaintState &now, const PaintState &before)
{
    return now.readout == before.readout && now.channelStatus == before.channelStatus;
}

// Whether the graph's next column is due, which a paint draws.
bool QMeter::graphColumnDue() const
{
    if (m_kind != QMETER_GRAPH)
        return false;
    const int columns = m_backgroundPixmap.width() - m_graphInset - 1;
    return columns > 0 && platform::monotonicUs() - m_graphLastUs > 10000000 / columns;
}

void QMeter::flushRepaint()
{
    if (!isVisible()) {
        m_paintedValid = false; // shown again, it is painted whole
        m_frame.valid = false;  // and as it stands then
        return;
    }
    // The shown number and the peaks as the paint shows them.
    refreshShownAtPaint();
    const bool round = isRound(m_kind);
    if (round && !std::isnan(m_value))
        updatePeaks();
    takeFrame();
    const PaintState now = paintState();
    // A setting that shapes the picture (most take effect with the next
    // value) repaints the gauge whole.
    const bool sameLook = stillKey(1, true) == m_still->painted;
    if (m_paintedValid && sameLook && now == m_painted && !graphColumnDue())
        return;
    if (m_paintedValid && sameLook && movesOnly(now, m_painted)) {
        // A read-out that did not change is repainted only where the
        // needle crosses it.
        m_flushed = Flushed{true, now, movingParts()};
        QRegion dirty = movedPlaces(m_shownMoving, m_flushed.moving);
        if (!sameReadout(now, m_painted))
            dirty += m_shownReadout + readoutRegion();
        // One rectangle: under a clip of several every span drawn is cut
        // against each of them, which costs more than copying the still
        // layer over the few pixels the rectangle adds.
        update(dirty.boundingRect());
    } else
        update();
}

void QMeter::takeFrame()
{
    m_frame.valid = true;
    m_frame.taken = m_valueTaken;
    m_frame.value = m_value;
    m_frame.secondary = m_secondaryValue;
    m_frame.shown = m_shownValue;
    m_frame.peaks[0] = m_maxPeak;
    m_frame.peaks[1] = m_minPeak;
    m_frame.target = targetShown();
    m_frame.state = m_state;
    m_frame.alarm = m_alarm;
    m_frame.caution = m_caution;
    m_frame.flash = m_flashPhase;
    m_frame.status = channelStatus();
}

// Puts the frame's values in place of the live ones, or back.
void QMeter::swapFrame()
{
    std::swap(m_frame.taken, m_valueTaken);
    std::swap(m_frame.value, m_value);
    std::swap(m_frame.secondary, m_secondaryValue);
    std::swap(m_frame.shown, m_shownValue);
    std::swap(m_frame.peaks[0], m_maxPeak);
    std::swap(m_frame.peaks[1], m_minPeak);
    std::swap(m_frame.target, m_target);
    std::swap(m_frame.state, m_state);
    std::swap(m_frame.alarm, m_alarm);
    std::swap(m_frame.caution, m_caution);
    std::swap(m_frame.flash, m_flashPhase);
    m_inFrame = !m_inFrame;
}

// The air-fuel target's marker stands at the target a glide heads for.
double QMeter::targetShown() const
{
    if (!m_inFrame && m_targetGlide.running)
        return m_targetGlide.to;
    return m_target;
}

// The status word of the gauge's channel, 0 without one.
uint32_t QMeter::channelStatus() const
{
    if (m_channel <= 0 || !m_floatchptr)
        return 0;
    if (m_inFrame)
        return m_frame.status;
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return m_floatchptr->status;
}

// Where (0, 0) of a round dial's window stands, in widget pixels.
QPoint QMeter::roundCentre() const
{
    const int side = qMin(width(), height());
    return QPoint((width() - side) / 2 + side / 2, (height() - side) / 2 + side / 2);
}

// Round dials draw in the largest centred square with (0, 0) at its centre.
void QMeter::setRoundWindow(QPainter *painter) const
{
    const int side = qMin(width(), height());
    painter->setViewport((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setWindow(-(side / 2), -(side / 2), side, side);
}

// With dial rotation on, the bands, ticks, numbers and needle turn with the
// dial; face, bezel and texts stay put.
void QMeter::paintRound(QPainter *painter, bool stillDrawn)
{
    setRoundWindow(painter);
    if (!stillDrawn)
        drawRoundStill(painter);
    if (m_numericEnabled)
        drawNumericValue(painter, stillDrawn);
    painter->save();
    if (m_dialRotationEnabled)
        painter->rotate(m_dialRotation);
    drawIndicator(painter);
    painter->restore();
}

// Everything of a round dial that does not move with the value.
void QMeter::drawRoundStill(QPainter *painter)
{
    if (m_crownEnabled)
        drawCrown(painter);
    drawBackground(painter);
    painter->save();
    if (m_dialRotationEnabled)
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
}

// --- The still layer ----------------------------------------------------------------

// Between the caution and the alarm level the face glows, the more the
// nearer the value is to the alarm level: the glow's alpha, 0 to 255, or -1
// while the face does not glow.
int QMeter::glowAlpha() const
{
    if (!(m_cautionColorEnabled && m_normalMax < m_value && m_value < m_cautionMax))
        return -1;
    return gauge::toInt(255 - (m_cautionMax - m_value) / (m_cautionMax - m_normalMax) * 255, 0,
                        255);
}

// With `whole`, every setting that shapes the gauge's picture, for any kind.
QMeterStillKey QMeter::stillKey(qreal dpr, bool whole) const
{
    QMeterStillKey k;
    k.kind = m_kind;
    k.size = size();
    k.dpr = dpr;
    k.background = m_background;
    k.foreground = m_foreground;
    k.steps = m_steps;
    k.angles[0] = m_startAngle;
    k.angles[1] = m_endAngle;
    if (m_kind == QMETER_THIN_ANALOG && !whole)
        return k; // face, arc and ticks
    if (m_kind == QMETER_RPM_BAR) {
        k.edit = m_editEnabled;
        for (int i = 0; i < 3; ++i)
            k.pictures[i] = m_ledDark[i].cacheKey();
        if (!whole)
            return k; // face and dark lamps
    }
    if ((m_kind == QMETER_DIGITAL || m_kind == QMETER_DIGITAL2) && !whole)
        k.face = digitalBoxColour(statusToShow()); // the box goes with the state
    if (isRound(m_kind)) {
        // The face of a round dial takes the alarm colour or glows.
        k.face = m_alarm ? m_stateColors[m_state] : m_background;
        k.glow = glowAlpha();
    }
    std::copy(std::begin(m_stateColors), std::end(m_stateColors), std::begin(k.states));
    k.crown = m_crownEnabled;
    k.scaleText = m_scaleTextEnabled;
    k.label = m_labelEnabled;
    k.units = m_unitsEnabled;
    k.clock = m_channel == 0;
    k.edit = m_editEnabled;
    k.minThreshold = m_minThresholdEnabled;
    k.maxThreshold = m_maxThresholdEnabled;
    k.precision = m_precision;
    k.divisor = m_scalingDivisor;
    k.tickWidths[0] = m_minorTickWidth;
    k.tickWidths[1] = m_majorTickWidth;
    k.tickLengths[0] = m_minorTickLength;
    k.tickLengths[1] = m_majorTickLength;
    k.range[0] = m_minValue;
    k.range[1] = m_maxValue;
    k.rotation = m_dialRotationEnabled ? m_dialRotation : 0;
    k.levels[0] = m_cautionMin;
    k.levels[1] = m_normalMin;
    k.levels[2] = m_normalMax;
    k.levels[3] = m_cautionMax;
    k.labelText = m_label;
    k.unitsText = m_units;
    k.status = m_status;
    k.labelSize = m_labelSize;
    k.unitsSize = m_unitsSize;
    k.fonts[0] = m_baseFont;
    k.fonts[1] = m_unitsFont;
    k.fonts[2] = m_scaleFont;
    k.fonts[3] = font();
    return k;
}

// A round dial draws its still layer on every paint, copied where it is
// opaque, as long as the layer's key holds; so the layer's opaque
// rectangles are covered by the next paint too. In edit mode the dial is
// masked to its bezel.
QRegion QMeter::uncoveredOf(const QRegion &area) const
{
    if (!isRound(m_kind) || !m_still->enabled || m_editEnabled || m_still->layer.isNull() ||
        m_still->layer.devicePixelRatio() != 1 || devicePixelRatioF() != 1 ||
        stillKey(1) != m_still->key)
        return area;
    QRegion left;
    for (const QRect &r : area)
        if (!m_still->opaque.covers(r))
            left += QRegion(r) - m_still->cover;
    return left;
}

// Draws the kind's still layer from its picture, painting the picture first
// when it is missing or out of date. False when the kind has no still layer
// or the picture cannot stand in for direct painting here (a see-through
// face, a painter turned or placed between device pixels), and the caller
// paints every layer itself.
bool QMeter::drawStillLayer(QPainter *painter)
{
    if (!m_still->enabled)
        return false;
    const bool round = isRound(m_kind);
    const bool digital = m_kind == QMETER_DIGITAL || m_kind == QMETER_DIGITAL2;
    if (!round && !digital && m_kind != QMETER_THIN_ANALOG && m_kind != QMETER_RPM_BAR)
        return false;
    // The picture stands in exactly only where it starts with opaque paint
    // (the bezel, the thin dial's face, the read-out's box, the engine-speed
    // bar's face) and the rest lands on that: over what shows through a
    // see-through face, blending the picture rounds differently from
    // blending each layer in place. The bar graph, the lamps and the symbol
    // have no face, and the graph and the G-meter keep pictures of their own.
    // The outline of edit mode lies half outside the read-out's and the
    // bar's face.
    const QColor face = digital ? digitalBoxColour(statusToShow()) : m_background;
    // A see-through box over what the screen says lies beneath it starts
    // with that, opaque.
    QBrush under;
    QPoint underOrigin;
    const bool overBackdrop = digital && face.alpha() != 255 && !m_editEnabled && m_backdrop &&
                              m_backdrop->backdropUnder(*this, &under, &underOrigin) &&
                              under.isOpaque();
    if ((face.alpha() != 255 && !overBackdrop) || (round && !m_crownEnabled) ||
        ((digital || m_kind == QMETER_RPM_BAR) && m_editEnabled) ||
        (m_kind == QMETER_RPM_BAR && !rpmLampsApart())) {
        m_still->layer = QPixmap();
        return false;
    }
    const QTransform t = painter->deviceTransform();
    const qreal dpr = t.m11();
    if (t.type() > QTransform::TxScale || dpr <= 0 || t.m22() != dpr ||
        t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return false;
    m_still->origin = QPointF(t.dx(), t.dy());
    QMeterStillKey key = stillKey(dpr);
    if (overBackdrop) {
        key.backdrop = under;
        key.backdropAt = underOrigin - pos();
    }
    if (m_still->layer.isNull() || key != m_still->key) {
        QPixmap layer(qCeil(width() * dpr), qCeil(height() * dpr));
        if (layer.isNull())
            return false;
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        // Clipped to the gauge's shape, as every paint on the widget is, so
        // that outlines are drawn by the same rule.
        p.setClipRegion(paintShape());
        // As a painter on the widget starts.
        p.setPen(QPen(palette().brush(foregroundRole()), 1));
        p.setBackground(palette().brush(backgroundRole()));
        p.setFont(font());
        p.setRenderHint(QPainter::Antialiasing);
        p.setViewport(0, 0, width(), height());
        p.setWindow(0, 0, width(), height());
        if (overBackdrop) {
            p.setBrushOrigin(key.backdropAt);
            p.fillRect(rect(), under);
            p.setBrushOrigin(0, 0);
        }
        if (round) {
            setRoundWindow(&p);
            drawRoundStill(&p);
        } else if (m_kind == QMETER_RPM_BAR) {
            drawRPMBarStill(&p);
        } else {
            p.setWindow(-(width() / 2), -(height() / 2), width(), height());
            if (digital)
                drawDigitalStill(&p, face);
            else
                drawThinAnalogStill(&p);
        }
        p.end();
        m_still->layer = layer;
        m_still->opaque = QMeterOpaqueLines::of(layer.toImage());
        m_still->cover = round ? m_still->opaque.cover() : QRegion();
        m_still->key = std::move(key);
        m_still->readouts.clear();
    }
    drawThroughClip(painter, QPointF(0, 0), m_still->layer, &m_still->opaque);
    return true;
}

// Draws `picture` at `at` (widget coordinates, the painter untransformed)
// under the paint's clip, one band of a rectangle of the clip at a time
// (gauges/paintbands.h): where the picture is opaque (`opaque`; all of it
// when null) as a plain copy, elsewhere blended. Through a clip of many
// rectangles a blend of the whole picture goes line by line; a clip
// rectangle set for each piece costs more than the copy.
void QMeter::drawThroughClip(QPainter *painter, const QPointF &at, const QPixmap &picture,
                             const QMeterOpaqueLines *opaque) const
{
    const QRectF area(at, picture.deviceIndependentSize());
    if (m_paintClip.isEmpty()) {
        painter->drawPixmap(at, picture);
        return;
    }
    const qreal dpr = picture.devicePixelRatio();
    const QPainter::CompositionMode mode = painter->compositionMode();
    for (const QRect &clipPart : m_paintClip)
        paintbands::forEach(clipPart, [&](const QRect &band) {
            const QRectF part = area & QRectF(band);
            if (part.isEmpty())
                return;
            const QRectF pixels((part.topLeft() - at) * dpr, part.size() * dpr);
            painter->setCompositionMode(!opaque || opaque->covers(pixels.toAlignedRect())
                                            ? QPainter::CompositionMode_Source
                                            : mode);
            painter->drawPixmap(part, picture, pixels);
        });
    painter->setCompositionMode(mode);
}

// Draws a round dial's read-out from a picture of the still layer with the
// text on it, made when the text changes. The picture gives the same pixels
// as drawing the text over the layer, as long as the layer is opaque under
// the text; where it is not, this draws nothing and says so.
bool QMeter::drawReadoutPicture(QPainter *p, const Readout &r, const QPainterPath &outline,
                                const QPen &pen, const QBrush &brush)
{
    return drawTextPicture(p, r, outline.boundingRect(), pen, brush, [&](QPainter *q) {
        q->setPen(pen);
        q->setBrush(brush);
        q->drawPath(outline);
    });
}

// Draws what `draw` draws (a text, within `bounds` in the painter's
// coordinates) from a picture of the still layer with it on, made again
// when the text, its font, place or colours change.
bool QMeter::drawTextPicture(QPainter *p, const Readout &r, const QRectF &bounds, const QPen &pen,
                             const QBrush &brush, const std::function<void(QPainter *)> &draw)
{
    const qreal dpr = m_still->layer.devicePixelRatio();
    // The painter's coordinates to the layer's pixels, whichever way the
    // kind set its window and viewport.
    const QTransform toLayer =
        p->deviceTransform() *
        QTransform::fromTranslate(-m_still->origin.x(), -m_still->origin.y());
    // The numbers a needle swings between come back: the pictures of the
    // last few are kept, the one in use first.
    std::vector<QMeterReadoutPicture> &kept = m_still->readouts;
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const QMeterReadoutPicture &k) {
        return k.text == r.text && k.baseline == r.baseline && k.font == *r.font && k.pen == pen &&
               k.brush == brush && k.toLayer == toLayer;
    });
    if (found != kept.end()) {
        std::rotate(kept.begin(), found, found + 1);
    } else {
        if (kept.size() >= QMeterStill::kKeptReadouts)
            kept.pop_back();
        kept.insert(kept.begin(),
                    QMeterReadoutPicture{r.text, *r.font, r.baseline, pen, brush, toLayer, {}, {}});
        QMeterReadoutPicture &made = kept.front();
        made.at = toLayer.mapRect(bounds).toAlignedRect().adjusted(-4, -4, 4, 4) &
                  QRect(QPoint(0, 0), m_still->layer.size());
        const QImage layer = m_still->layer.toImage();
        if (layer.depth() != 32 || made.at.isEmpty())
            return false;
        // The text is drawn where it stands on the layer, not shifted into
        // a picture of its own: a path moved by whole pixels may round a
        // point to the next sub-pixel.
        QImage canvas(made.at.right() + 1, made.at.bottom() + 1, layer.format());
        for (int y = made.at.top(); y <= made.at.bottom(); ++y) {
            const QRgb *from = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
            QRgb *to = reinterpret_cast<QRgb *>(canvas.scanLine(y));
            for (int x = made.at.left(); x <= made.at.right(); ++x) {
                if (qAlpha(from[x]) != 255)
                    return false;
                to[x] = from[x];
            }
        }
        QPainter q(&canvas);
        q.setClipRect(made.at);
        q.setRenderHint(QPainter::Antialiasing);
        q.setTransform(toLayer);
        draw(&q);
        q.end();
        made.picture = QPixmap::fromImage(canvas.copy(made.at));
        made.picture.setDevicePixelRatio(dpr);
    }
    const QMeterReadoutPicture &made = kept.front();
    if (made.picture.isNull())
        return false;
    p->save();
    p->resetTransform();
    drawThroughClip(p, QPointF(made.at.topLeft()) / dpr, made.picture, nullptr);
    p->restore();
    return true;
}

// --- Shared by the kinds --------------------------------------------------------

namespace {

struct TextPathKey {
    QFont font;
    QString text;
    QPointF baseline;
    bool operator==(const TextPathKey &o) const
    {
        return baseline == o.baseline && text == o.text && font == o.font;
    }
};

size_t qHash(const TextPathKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.text, k.baseline.x(), k.baseline.y(), k.font);
}

struct GlyphKey {
    QFont font;
    quint32 glyph;
    bool operator==(const GlyphKey &o) const { return glyph == o.glyph && font == o.font; }
};

size_t qHash(const GlyphKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.glyph, k.font);
}

// What gauges work out from a text in a font, kept by text, font and place
// (or by glyph and font): the same few texts (labels, units, the read-out,
// which changes a few times a second) come back on every paint. Old
// read-outs are dropped in one go past 512; the texts in use come back at
// once.
template <typename Value, typename Key, typename Make>
const Value &keptForText(const Key &key, Make make)
{
    static QHash<Key, Value> kept;
    static const bool released = [] {
        // Fonts let go while the application and its font engines still live.
        qAddPostRoutine([] { kept.clear(); });
        return true;
    }();
    Q_UNUSED(released);
    auto it = kept.constFind(key);
    if (it != kept.cend())
        return *it;
    if (kept.size() >= 512)
        kept.clear();
    return *kept.insert(key, make());
}

// A glyph's outline at the origin, kept by font and glyph. Loading an
// outline runs the font's hinting program, which costs more than painting
// it; a read-out that changes every few frames is made of the same ten
// digits.
const QPainterPath &glyphOutline(const QFont &font, const QRawFont &raw, quint32 glyph)
{
    return keptForText<QPainterPath>(GlyphKey{font, glyph},
                                     [&] { return raw.pathForGlyph(glyph); });
}

// The outline of a text at a place in a font: its glyphs' outlines where the
// text is shaped as QPainterPath::addText shapes it. A text shaped in more
// than one font (a glyph that its own font lacks), or a font that draws
// lines as well, goes to addText whole.
const QPainterPath &textOutline(const QPointF &baseline, const QFont &font, const QString &text)
{
    return keptForText<QPainterPath>(TextPathKey{font, text, baseline}, [&] {
        QPainterPath path;
        QTextLayout layout(text, font);
        layout.setCacheEnabled(true);
        QTextOption option = layout.textOption();
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || font.underline() || font.overline() || font.strikeOut()) {
            path.addText(baseline, font, text);
            return path;
        }
        const QRawFont raw = runs.front().rawFont();
        const QList<quint32> glyphs = runs.front().glyphIndexes();
        const QList<QPointF> at = runs.front().positions();
        const QPointF origin = baseline - QPointF(0, line.ascent());
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            path.addPath(glyphOutline(font, raw, glyphs[i]).translated(origin + at[i]));
        return path;
    });
}

// The advance of a text in a font, as QFontMetricsF gives it: measuring
// shapes the text anew each time, and a round dial centres its read-out by
// it on every frame.
qreal textAdvance(const QFont &font, const QString &text)
{
    return keptForText<qreal>(TextPathKey{font, text, QPointF()},
                              [&] { return QFontMetricsF(font).horizontalAdvance(text); });
}

} // namespace

QRectF QMeter::textPathBounds(const QPointF &baseline, const QFont &font, const QString &text)
{
    return textOutline(baseline, font, text).boundingRect();
}

void QMeter::drawTextPath(QPainter *p, const QPointF &baseline, const QFont &font,
                          const QString &text, const QPen &pen, const QBrush &brush)
{
    p->setPen(pen);
    p->setBrush(brush);
    p->drawPath(textOutline(baseline, font, text));
}

// The status text shown in place of the value, if any.
const StatusMessageStruct *QMeter::statusToShow() const
{
    if (m_channel <= 0 || !m_floatchptr)
        return nullptr;
    return statusTextRow(channelStatus());
}

void QMeter::outlineForEdit(QPainter *p)
{
    if (!m_editEnabled)
        return;
    p->save();
    p->setPen(Qt::gray);
    p->setBrush(Qt::NoBrush);
    p->drawRect(p->window().adjusted(0, 0, -1, -1));
    p->restore();
}

int QMeter::labelBoundingHeight() const
{
    return qRound(m_baseMetrics.boundingRect(m_label).height());
}

double QMeter::dialAngleOf(double v) const
{
    return gauge::dialAngle(v, m_minValue, m_maxValue, m_startAngle, m_endAngle);
}

// --- Round dials ------------------------------------------------------------------

// The bezel depends only on the dial's size and background colour, and a
// radial gradient over the whole dial is by far the dearest layer to fill, so
// it is painted once into a pixmap and reused until either changes.
void QMeter::drawCrown(QPainter *p)
{
    const QRect win = p->window();
    // At the density of the device, so that the bezel is as sharp as the rest.
    const QTransform t = p->deviceTransform();
    const qreal dpr = t.type() <= QTransform::TxScale && t.m11() > 0 ? t.m11() : 1.0;
    const QSize pixels(qCeil(win.width() * dpr), qCeil(win.height() * dpr));
    if (m_crownPixmap.size() != pixels || m_crownPixmap.devicePixelRatio() != dpr ||
        m_crownBackground != m_background) {
        QImage bezel(pixels, QImage::Format_ARGB32_Premultiplied);
        bezel.setDevicePixelRatio(dpr);
        bezel.fill(Qt::transparent);
        QPainter c(&bezel);
        c.setRenderHint(QPainter::Antialiasing);
        c.setViewport(0, 0, win.width(), win.height());
        c.setWindow(win);
        QRadialGradient fill(0, 0, win.width() / 2.0, 0, 0);
        fill.setColorAt(0, m_background);
        fill.setColorAt(0.85, m_background);
        fill.setColorAt(0.90, Qt::darkGray);
        fill.setColorAt(0.95, Qt::white);
        fill.setColorAt(1.0, Qt::darkGray);
        c.setPen(QPen(Qt::black, 0));
        c.setBrush(fill);
        c.drawEllipse(win);
        c.end();
        m_crownPixmap = QPixmap::fromImage(bezel);
        m_crownBackground = m_background;
    }
    p->drawPixmap(win.topLeft(), m_crownPixmap);
}

void QMeter::drawBackground(QPainter *p)
{
    const QRect win = p->window();
    const int h = win.width() / 2;
    QBrush face(m_background);
    if (const int alpha = glowAlpha(); alpha >= 0) {
        // A glow that rises from nothing at the caution level to full at the
        // alarm level.
        QRadialGradient glow(0, 0, h - 2, 0, 0);
        glow.setStops({{0, Qt::black},
                       {0.65, m_background},
                       {0.75, QColor(128, 128, 0, alpha)},
                       {0.75, QColor(192, 192, 0, alpha)},
                       {1.0, QColor(192, 192, 0, alpha)}});
        face = QBrush(glow);
    } else if (m_alarm) {
        face = QBrush(m_stateColors[m_state]);
    }
    p->setPen(Qt::NoPen);
    p->setBrush(face);
    p->drawPie(win.adjusted(12, 12, -12, -12), gauge::qtArcStart(m_startAngle),
               gauge::qtArcSpan(m_startAngle, m_endAngle));
}

void QMeter::drawThresholdLine(QPainter *p)
{
    const int side = p->window().width();
    const int d = side - 26 - m_majorTickLength;
    const QRect circle(-(d / 2), -(d / 2), d, d);
    p->setBrush(Qt::NoBrush);
    // Levels outside the range are drawn at its ends.
    const auto angle = [this](double level) { return dialAngleOf(clampToRange(level)); };
    const auto band = [&](double from, double to, gaugeState colour) {
        p->setPen(QPen(m_stateColors[colour], m_majorTickLength, Qt::SolidLine, Qt::FlatCap,
                       Qt::BevelJoin));
        p->drawArc(circle, gauge::qtArcStart(from), gauge::qtArcSpan(from, to));
    };
    if (m_maxThresholdEnabled) {
        if (m_maxValue > m_normalMax && m_cautionMax != m_normalMax)
            band(angle(qMin(m_normalMax, m_maxValue)), angle(qMin(m_cautionMax, m_maxValue)),
                 GAUGE_HIGH_CAUTION);
        if (m_cautionMax < m_maxValue)
            band(angle(m_cautionMax), m_endAngle, GAUGE_HIGH_ALARM);
    }
    if (m_minThresholdEnabled) {
        if (m_minValue < m_cautionMin)
            band(m_startAngle, angle(m_cautionMin), GAUGE_LOW_ALARM);
        if (m_normalMin > m_cautionMin && m_normalMin > m_minValue)
            band(angle(qMax(m_cautionMin, m_minValue)), angle(m_normalMin), GAUGE_LOW_CAUTION);
    }
}

void QMeter::drawTicks(QPainter *p)
{
    const int radius = p->window().width() / 2 - 14;
    // The clock has three sub-intervals per hour; other dials two per step.
    const int perStep = m_channel == 0 ? 3 : 2;
    QPen pen(m_foreground, 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    for (const gauge::DialTick &tick :
         gauge::dialTicks(m_steps, perStep, m_startAngle, m_endAngle)) {
        if (!std::isfinite(tick.angle))
            return;
        pen.setWidth(tick.major ? m_majorTickWidth : m_minorTickWidth);
        const int length = tick.major ? m_majorTickLength : m_minorTickLength;
        p->save();
        p->rotate(tick.angle - 90);
        p->setPen(pen);
        p->drawLine(radius - length, 0, radius, 0);
        p->restore();
    }
}

void QMeter::drawScale(QPainter *p)
{
    if (m_steps < 1)
        return;
    const int h = p->window().width() / 2;
    const double radius = h - m_majorTickLength - 16;
    const double sweep = m_endAngle - m_startAngle;
    p->save();
    p->setPen(m_foreground);
    p->setFont(m_scaleFont);
    for (int i = 0; i <= m_steps; ++i) {
        if (i == 0 && sweep == 360)
            continue; // the first number would cover the last
        const QString text =
            fixed((m_minValue + i * (m_maxValue - m_minValue) / m_steps) / m_scalingDivisor);
        const QSizeF size = m_scaleMetrics.size(Qt::TextSingleLine, text);
        const double tw = size.width();
        const double th = size.height();
        const double a = qDegreesToRadians(m_startAngle + i * sweep / m_steps);
        const int x = gauge::toInt((radius - tw / 2) * std::sin(a) - tw / 2 - 1, -h, h);
        const int y = gauge::toInt(0.5 + th / 4 - (radius - th / 2) * std::cos(a), -h, h);
        p->drawText(x, y, text);
    }
    p->restore();
}

void QMeter::drawLabel(QPainter *p)
{
    const int side = p->window().width();
    drawTextPath(p, QPointF(-m_labelSize.width() / 2, -(side / 8)), m_baseFont, m_label,
                 m_foreground, m_foreground);
}

void QMeter::drawUnits(QPainter *p)
{
    const int side = p->window().width();
    drawTextPath(p, QPointF(-m_unitsSize.width() / 2, -(side / 8)), m_unitsFont, m_units,
                 m_foreground, m_foreground);
    if (m_status.isEmpty())
        return;
    const int w = width();
    const int unitsHeight = m_unitsSize.height();
    p->drawText(QRect(-(w / 2), 2 * unitsHeight + side / 8, w, unitsHeight), Qt::AlignHCenter,
                m_status);
}

void QMeter::drawNumericValue(QPainter *p, bool stillDrawn)
{
    const Readout r = readout();
    const QPainterPath &outline = textOutline(r.baseline, *r.font, r.text);
    // Filling the outline of a large number costs more than the rest of a
    // dial's moving parts: a repaint of the needle alone leaves it out, and
    // a repaint of the same number copies it.
    if (outsidePaint(p, outline.boundingRect()))
        return;
    const QPen pen = r.status ? QPen(Qt::NoPen) : QPen(m_foreground);
    const QBrush brush = r.status ? QBrush(translateStatusColor(*r.status)) : QBrush(m_foreground);
    if (stillDrawn && drawReadoutPicture(p, r, outline, pen, brush))
        return;
    drawTextPath(p, r.baseline, *r.font, r.text, pen, brush);
}

// The pixels any paint of the gauge reaches: its rectangle, or its mask
// within it.
QRegion QMeter::paintShape() const
{
    return mask().isEmpty() ? QRegion(rect()) : mask() & rect();
}

// Whether `shape`, in the painter's coordinates, lies wholly outside the
// region the widget's paint event repaints (nothing it draws would land).
bool QMeter::outsidePaint(QPainter *p, const QRectF &shape) const
{
    if (m_paintClip.isEmpty())
        return false;
    const QRect area = p->combinedTransform().mapRect(shape).toAlignedRect().adjusted(-2, -2, 2, 2);
    return !m_paintClip.intersects(area);
}

// The peak markers, the air-fuel target's marker and the needle (or the
// clock's hands) of a round dial whose window is `half` either side of its
// centre, in the order they are drawn.
QVarLengthArray<QMeter::DialPart, 5> QMeter::dialParts(int half) const
{
    QVarLengthArray<DialPart, 5> parts;
    if (std::isnan(m_value))
        return parts; // no needle, peaks or target for a value that is not a number
    const int h = half;
    const int r = h - 26;
    const QPolygon marker({QPoint(-5, h - 14), QPoint(5, h - 14), QPoint(0, h - 24)});
    const auto at = [this](double v) { return dialAngleOf(clampToRange(v)); };
    if (m_maxPeakEnabled)
        parts.append({MaxPeakMarker, at(m_maxPeak), marker, Qt::red, QColor(100, 0, 0),
                      QColor(255, 100, 100)});
    if (m_minPeakEnabled)
        parts.append({MinPeakMarker, at(m_minPeak), marker, Qt::blue, QColor(0, 0, 100),
                      QColor(100, 100, 255)});
    if (m_kind == QMETER_AFR)
        parts.append({TargetMarker, at(targetShown()), marker, Qt::green, QColor(0, 100, 0),
                      QColor(100, 255, 100)});
    const QColor pen(Qt::darkRed);
    const QColor fill(255, 0, 0);
    const int w = qMax(5, r / 20);
    if (m_channel != 0) {
        parts.append(
            {Needle, at(m_value),
             QPolygon({QPoint(-w, -10), QPoint(-w, 0), QPoint(-2, h - 27), QPoint(0, h - 26),
                       QPoint(2, h - 27), QPoint(w, 0), QPoint(w, -10)}),
             pen, fill, fill});
        return parts;
    }
    // The clock: seconds of the day on a dial scaled 0 to 12.
    const double minutes = std::fmod(m_value / 60, 60) * 12 / 60;
    const double hours = std::fmod(m_value / 3600, 12);
    parts.append({HourHand,
                  m_startAngle + (m_endAngle - m_startAngle) / valueSpan() * (hours - m_minValue),
                  QPolygon({QPoint(-w / 2, -3), QPoint(-w, 0), QPoint(0, (2 * r) / 3), QPoint(w, 1),
                            QPoint(w / 2, -3)}),
                  pen, fill, fill});
    parts.append({MinuteHand, at(minutes),
                  QPolygon({QPoint(-w / 2, -3), QPoint(-w, 1), QPoint(0, r), QPoint(w, 1),
                            QPoint(w / 2, -3)}),
                  pen, fill, fill});
    return parts;
}

void QMeter::drawIndicator(QPainter *p)
{
    if (std::isnan(m_value))
        return; // no needle, peaks or target for a value that is not a number
    if (!m_inFrame)
        updatePeaks(); // else as the tick took them
    const int h = p->window().width() / 2;
    const int r = h - 26;
    for (const DialPart &part : dialParts(h)) {
        if (!std::isfinite(part.angle))
            continue;
        p->save();
        p->rotate(part.angle - 180);
        // Rasterising a part costs the same whatever the clip lets through:
        // a marker that stood still while the needle moved is left out.
        if (!outsidePaint(p, QRectF(part.shape.boundingRect()))) {
            p->setPen(part.pen);
            if (part.inner == part.outer) {
                p->setBrush(part.inner);
            } else {
                QRadialGradient fill(0, 0, r, 0, 0);
                fill.setColorAt(0, part.inner);
                fill.setColorAt(1, part.outer);
                p->setBrush(fill);
            }
            p->drawPolygon(part.shape);
        }
        p->restore();
    }
}
