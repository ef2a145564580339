#pragma once
// The gauge widget. One class covers every kind of gauge on a screen; the
// kind decides how the widget sizes itself and which routine paints it. The
// gauge never reads a channel by itself: the main window pushes values in
// (setValue and friends), and the value path here converts, averages, paces
// the read-out, judges the five value states and keeps the peaks.
#include "gauges/qmeterbackdrop.h"
#include "gauges/statusmessage.h"
#include "link/monitor.h"
#include "link/timer.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPixmap>
#include <QPolygon>
#include <QRegion>
#include <QVarLengthArray>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

class QTimer;
namespace gauge {
struct RpmLamps;
}
struct QMeterStill;
struct GraphPoint;
class GraphTrace;
struct QMeterStillKey;
struct QMeterOpaqueLines;

typedef float_channel floatch;

// The enumerations have a fixed underlying type: layouts and dialogs hand in
// plain numbers, and a number outside the list must stay a valid value.

// The five value states; also the index of a gauge's five state colours.
enum gaugeState : int {
    GAUGE_LOW_ALARM = 0,
    GAUGE_LOW_CAUTION = 1,
    GAUGE_NORMAL = 2,
    GAUGE_HIGH_CAUTION = 3,
    GAUGE_HIGH_ALARM = 4
};

// The levels a gauge judges its values by.
struct GaugeLevels {
    bool high = false; // the high threshold or the caution colour is on
    bool low = false;  // the low threshold is on
    double cautionMin = 0;
    double normalMin = 0;
    double normalMax = 0;
    double cautionMax = 0;
};
// The state value x shows: normal strictly between the normal levels; on a
// side that is on, caution from its normal level and alarm from its caution
// level; normal everywhere else.
gaugeState thresholdZone(double x, const GaugeLevels &levels);

enum qmeter_gaugetype : int {
    QMETER_ANALOG = 0,
    QMETER_BARGRAPH = 1,
    QMETER_DIGITAL = 2,
    QMETER_AFR = 3,
    QMETER_THIN_ANALOG = 4,
    QMETER_STATUS_LED = 5,
    QMETER_RPM_BAR = 6,
    QMETER_DIGITAL2 = 7,
    QMETER_SYMBOL = 8,
    QMETER_GRAPH = 9,
    QMETER_GMETER = 10
};

enum qmeter_averagingmode : int {
    AVERAGING_NONE = 0,
    AVERAGING_SLOW = 1,
    AVERAGING_MEDIUM = 2,
    AVERAGING_FAST = 3,
    AVERAGING_VERY_FAST = 4
};

enum warnFlashRates : int { FLASH_OFF = 0, FLASH_SLOW = 1, FLASH_MEDIUM = 2, FLASH_FAST = 3 };

// Codes of QMeter::errorSignal.
enum { QMETER_ERROR_MAX_NOT_ABOVE_MIN = 1, QMETER_ERROR_OUT_OF_RANGE = 8 };

// A straight glide from one value to another over a time on the monotonic
// clock. It has no timer: whoever moves it (the display tick) asks where it
// stands at that moment, so nothing wakes the program between ticks.
struct Glide {
    bool running = false;
    double from = 0;
    double to = std::numeric_limits<double>::quiet_NaN(); // none yet
    int64_t startUs = 0;
    int64_t durationUs = 0;
    void start(double a, double b, int64_t nowUs, int durationMs);
    // Where the glide stands at `nowUs`; at its end it stops there.
    double at(int64_t nowUs);
};

class QMeter : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int precision READ precision WRITE setPrecision)
    Q_PROPERTY(QString units READ units WRITE setUnits)
    Q_PROPERTY(int steps READ steps WRITE setSteps)
    Q_PROPERTY(double startAngle READ startAngle WRITE setStartAngle)
    Q_PROPERTY(double endAngle READ endAngle WRITE setEndAngle)
    Q_PROPERTY(QColor foreground READ foreground WRITE setForeground)
    Q_PROPERTY(QColor background READ background WRITE setBackground)
    Q_PROPERTY(
        bool enableNumericIndicator READ isNumericIndicatorEnabled WRITE setNumericIndicatorEnabled)

public:
    enum { AVERAGING_RING = 376 };

    QMeter(int width, int height, qmeter_gaugetype kind, QWidget *parent, bool orientation);
    ~QMeter() override;

    QSize sizeHint() const override;

    // Turns a requested size into the widget's size by kind (hides
    // QWidget::resize on purpose: every caller of the gauge goes through it).
    void resize(const QSize &size);
    void resize(int width, int height) { resize(QSize(width, height)); }
    void setFont(const QFont &font);

    void setValueMutiplier(double a, double b, double c);
    void setWarnFlashRate(warnFlashRates rate);
    void thresholdManager();
    GaugeLevels levels() const;

    // What the customise dialogs, the layout writer and the display tick read.
    qmeter_gaugetype gaugeType() const { return m_kind; }
    int channel() const { return m_channel; }
    floatch *floatchptr() const { return m_floatchptr; }
    floatch *secondaryFloatchptr() const { return m_secondaryFloatchptr; }
    QString label() const { return m_label; }
    QString units() const { return m_units; }
    QString status() const { return m_status; }
    double value() const { return m_value; }
    double rawValue() const { return m_rawValue; }
    double secondaryValue() const { return m_secondaryValue; }
    double shownValue() const { return m_shownValue; }
    double target() const { return m_target; }
    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double cautionMin() const { return m_cautionMin; }
    double normalMin() const { return m_normalMin; }
    double normalMax() const { return m_normalMax; }
    double cautionMax() const { return m_cautionMax; }
    double maxPeak() const { return m_maxPeak; }
    double minPeak() const { return m_minPeak; }
    int precision() const { return m_precision; }
    int steps() const { return m_steps; }
    double startAngle() const { return m_startAngle; }
    double endAngle() const { return m_endAngle; }
    double dialRotation() const { return m_dialRotation; }
    int scalingDivisor() const { return m_scalingDivisor; }
    double valueMultiplierA() const { return m_a; }
    double valueMultiplierB() const { return m_b; }
    double valueMultiplierC() const { return m_c; }
    QColor foreground() const { return m_foreground; }
    QColor background() const { return m_background; }
    warnFlashRates warnFlashRate() const { return m_warnFlashRate; }
    bool isCrownEnabled() const { return m_crownEnabled; }
    bool isDialRotationEnabled() const { return m_dialRotationEnabled; }
    bool minPeakIndicatorEnabled() const { return m_minPeakEnabled; }
    bool maxPeakIndicatorEnabled() const { return m_maxPeakEnabled; }
    bool peakReductionEnabled() const { return m_peakReduction; }
    bool isEditEnabled() const { return m_editEnabled; }
    gaugeState currentState() const { return m_state; }
    bool isAlarmRaised() const { return m_alarm; }
    bool isCautionActive() const { return m_caution; }
    bool flashPhase() const { return m_flashPhase; }

    // The span of the range for every division by it: maximum - minimum,
    // or 1 while the range is empty or inverted (the minimum may be set
    // before the maximum), so no drawing divides by zero.
    double valueSpan() const;
    // v limited to minimum .. maximum (the minimum when the range is
    // inverted).
    double clampToRange(double v) const;

public slots:
    void setValue(double v);
    void setValue(int v) { setValue(double(v)); }
    void setValue(const QVariant &v) { setValue(v.toDouble()); }
    void setSecondaryValue(double v);
    void setSecondaryValue(int v) { setSecondaryValue(double(v)); }
    // The needle glides to `value` over `durationMs`, worked out at each
    // call (the display tick hands the newest value on every tick): the
    // needle stands where the glide's line puts it at that moment. A glide
    // already heading for `value` runs on; another value starts a new one
    // from where the needle stands. Once the rest is too small to show, the
    // needle is put on the value and the glide ends.
    void setSmoothedValue(double value, int durationMs);
    void setSmoothedValue(double value) { setSmoothedValue(value, 100); }
    void setTarget(double v);
    void setTarget(const QVariant &v) { setTarget(v.toDouble()); }
    void setTargetNoRotate(double v);
    void setTargetAnimate(double v);

    void setMinValue(double v);
    void setMinValue(int v) { setMinValue(double(v)); }
    void setMaxValue(double v);
    void setMaxValue(int v) { setMaxValue(double(v)); }
    void setCautionMin(double v) { m_cautionMin = v; }
    void setCautionMin(int v) { setCautionMin(double(v)); }
    void setCautionMax(double v) { m_cautionMax = v; }
    void setCautionMax(int v) { setCautionMax(double(v)); }
    void setNormalMin(double v) { m_normalMin = v; }
    void setNormalMin(int v) { setNormalMin(double(v)); }
    void setNormalMax(double v) { m_normalMax = v; }
    void setNormalMax(int v) { setNormalMax(double(v)); }
    void setMinThresholdEnabled(bool on);
    void setMaxThresholdEnabled(bool on);
    bool minThresholdEnabled() const { return m_minThresholdEnabled; }
    bool maxThresholdEnabled() const { return m_maxThresholdEnabled; }
    bool rpmModeEnabled() const { return m_cautionColorEnabled; }
    void setCautionColorEnabled(bool on);

    void setSteps(int steps);
    void setStartAngle(double angle);
    void setEndAngle(double angle);
    void setForeground(const QColor &colour);
    void setBackground(const QColor &colour);
    void setCrownEnabled(bool on);
    void setNumericIndicatorEnabled(bool on);
    bool isNumericIndicatorEnabled() const { return m_numericEnabled; }
    void setDialRotationEnabled(bool on) { m_dialRotationEnabled = on; }
    void setDialRotation(double angle);
    void resetDialRotation();
    void setMinPeakIndicatorEnabled(bool on);
    void setMaxPeakIndicatorEnabled(bool on);
    void setPeakReductionEnabled(bool on) { m_peakReduction = on; }
    void resetThreshold();

    void setUnitsDisplayEnabled(bool on);
    bool isUnitsDisplayEnabled() const { return m_unitsEnabled; }
    void setLabelDisplayEnabled(bool on);
    bool isLabelDisplayEnabled() const { return m_labelEnabled; }
    void setScaleTextValuesEnabled(bool on);
    bool isScaleTextValuesEnabled() const { return m_scaleTextEnabled; }
    void setLEDEnabled(bool on) { m_ledEnabled = on; }
    bool isLEDEnabled() const { return m_ledEnabled; }

    void setChannel(int channel) { m_channel = channel; }
    void setFloatchptr(floatch *ptr) { m_floatchptr = ptr; }
    void setSecondaryFloatchptr(floatch *ptr) { m_secondaryFloatchptr = ptr; }

    void setUpdatesPerSec(int n);
    int updatesPerSec() const { return m_updatesPerSec; }
    void resetUpdateTimer() { m_updateTimer.start(); }

    void setStateColor(gaugeState state, const QColor &colour);
    QColor stateColor(gaugeState state) const;
    void setAveragingMode(qmeter_averagingmode mode);
    qmeter_averagingmode averagingMode() const { return m_averagingMode; }

    void setStatus(const QString &text);
    void setUnits(const QString &units);
    void setLabel(const QString &label);
    void setPrecision(int decimals);
    void setScalingDivisor(int divisor);
    void setOrientation(bool vertical);
    bool orientation() const { return m_orientation; }
    bool donotsave() const { return m_donotsave; }
    void setGaugeType(qmeter_gaugetype kind);
    void setEditEnabled(bool on);
    // The name of the gauge's channel number, for gauges without a label.
    QString getChannelName() const;

    // Dials, read-outs and the engine-speed bar paint the parts that do not
    // move with the value once into a picture and reuse it until a setting
    // that shapes them changes (on by default). Off, every paint draws every
    // layer.
    void setStillLayerCached(bool on);
    bool isStillLayerCached() const;
    // The screen that says what lies beneath the gauge (not owned; null for
    // none).
    void setBackdrop(const QMeterBackdrop *backdrop) { m_backdrop = backdrop; }
    // Bytes held by the pictures the gauge keeps between paints.
    qint64 cachedPictureBytes() const;

    // Paced repaints, for gauges on a screen that a frame clock drives (off
    // by default): new values, flash phases and target steps then ask for
    // no repaint by themselves, and the clock calls flushRepaint() once per
    // frame. Settings still repaint at once.
    void setRepaintsPaced(bool on) { m_paced = on; }
    bool repaintsPaced() const { return m_paced; }
    // Asks for the repaint of what the gauge would show differently from its
    // last paint, as one rectangle: nothing when the shown value, state,
    // peaks, target and flash phase are as painted; else, when nothing else
    // changed, the bounds of the moving parts that moved, where they stood
    // and where they stand (a dial's needle and markers, and its read-out
    // when its text changed; a bar graph's track and numbers, a read-out's
    // number, the lit lamps, the G-meter's dot); else the whole gauge.
    void flushRepaint();
    // What of `area` (in the gauge's pixels) its next paint does not cover
    // with opaque pixels, whatever its moving parts do: all of it but where
    // the still layer that paint draws is opaque (a round dial's face). A
    // rectangle of `area` within the opaque pixels goes whole; from the
    // others a few rectangles of them are cut.
    QRegion uncoveredOf(const QRegion &area) const;

    void resizeEvent(QResizeEvent *event) override;

    // Edit mode: a press opens the gauge's menu (the gauges under the touch,
    // "Move", "Customize", "Delete", "Cancel"); after "Move" drags move the
    // gauge until a second passes without one.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool isMoving() const { return m_moving; }

signals:
    void errorSignal(int code);
    void thresholdAlarm(bool raised);

protected:
    void paintEvent(QPaintEvent *event) override;

public:
    // What a paint shows that changes with the values: two paints with the
    // same state paint the same picture (the settings aside).
    struct PaintState {
        double value = 0;
        double secondary = 0;
        double shown = 0;
        double target = 0;
        double angles[2] = {0, 0};
        double peaks[2] = {0, 0};
        int state = GAUGE_NORMAL;
        bool alarm = false;
        bool caution = false;
        bool flash = false;
        uint32_t channelStatus = 0;
        int glow = -1;
        QString status;
        QString readout; // a round dial's read-out text
        // Whether the two states differ in a part of a round dial's still
        // layer (face colour, glow, status text, turned dial).
        bool sameStill(const PaintState &o) const;
        bool operator==(const PaintState &o) const;
    };

private slots:
    void toggleFlash();
    void handleMouseMoveTimeout();

private:
    friend class TestQMeter;

    double convert(double v) const;
    // The conversion `convert` makes with these settings.
    static double converted(double v, bool on, double a, double b, double c);
    double averaged(double x);
    void judgeState();
    void clearStates();
    void dropAlarm();
    void raiseAlarm(gaugeState state);
    void refreshShownAtPaint();
    double glideSnapDistance() const;
    // The value and the target as set or as a glide's step puts them.
    void showValue(double v);
    void placeTarget(double v);
    void updatePeaks();
    void resetFontQSizes();
    void remakeWidestNumber();
    void remakeMask();
    void loadLedPictures();
    void markChanged();
    QString fixed(double v) const;
    const QString &shownNumber() const;

    void drawCrown(QPainter *painter);
    void drawBackground(QPainter *painter);
    void drawThresholdLine(QPainter *painter);
    void drawTicks(QPainter *painter);
    void drawScale(QPainter *painter);
    void drawLabel(QPainter *painter);
    void drawUnits(QPainter *painter);
    void drawNumericValue(QPainter *painter, bool stillDrawn);
    void drawIndicator(QPainter *painter);
    void drawBargraphValue(QPainter *painter);
    void drawDigitalMeter(QPainter *painter, bool stillDrawn);
    void drawDigitalStill(QPainter *painter, const QColor &box);
    QColor digitalBoxColour(const StatusMessageStruct *status) const;
    void drawThinAnalogValue(QPainter *painter, bool stillDrawn);
    void drawThinAnalogStill(QPainter *painter);
    void drawStatusLED(QPainter *painter);
    void drawRPMBar(QPainter *painter, bool stillDrawn);
    void drawRPMBarFace(QPainter *painter);
    void drawRPMBarStill(QPainter *painter);
    bool rpmLampsApart() const;
    void drawActiveLabel(QPainter *painter);
    void drawXYGraph(QPainter *painter);
    void drawGMeter(QPainter *painter);
    void paintKind(QPainter *painter);
    void valueRepaint();
    PaintState paintState() const;
    // Which moving part: a round dial's marker, needle or hand, or the whole
    // moving region of another kind, which moves whenever the state does.
    enum PartId {
        KindRegion = -1,
        MaxPeakMarker,
        MinPeakMarker,
        TargetMarker,
        Needle,
        HourHand,
        MinuteHand
    };
    // A moving part where it stands, in widget pixels with a margin for the
    // antialiased edge, and the angle a round dial's part is turned to.
    struct MovingPart {
        PartId id = KindRegion;
        double angle = 0;
        QRegion place;
    };
    using MovingParts = QVarLengthArray<MovingPart, 5>;
    MovingParts movingParts() const;
    static QRegion movedPlaces(const MovingParts &before, const MovingParts &now);
    // A round dial's moving part in the dial's window, before the dial's
    // turn: a polygon defined pointing from the centre toward 6 o'clock, the
    // angle it is turned to, and its colours (a marker's fill runs from
    // `inner` at the centre to `outer` at the needle's length). The paint
    // draws these and the repaint region covers these, so that neither can
    // leave the other behind.
    struct DialPart {
        PartId id = Needle;
        double angle = 0;
        QPolygon shape;
        QColor pen;
        QColor inner;
        QColor outer;
    };
    QVarLengthArray<DialPart, 5> dialParts(int half) const;
    // A round dial's read-out: its text, the font it is drawn in, its
    // baseline in the dial's window, and the status shown in place of the
    // value, if any.
    struct Readout {
        QString text;
        const QFont *font = nullptr;
        QPointF baseline;
        const StatusMessageStruct *status = nullptr;
    };
    Readout readout(bool placed = true) const;
    QRegion readoutRegion() const;
    static bool sameReadout(const PaintState &now, const PaintState &before);
    QRegion kindMovingRegion() const;
    // Shared by the paint and the repaint region of the bar graph and the
    // digital read-outs: where the track and the read-out's text stand.
    static constexpr int kBarReadoutDrop = 20; // the bar's read-out baseline below the track's top
    int barTrackTop(int across) const;
    double digitalBaseline() const;
    bool movesOnly(const PaintState &now, const PaintState &before) const;
    const QPixmap &rpmLamp(int i, const gauge::RpmLamps &lamps, bool alarm, bool flash) const;
    const QPixmap &rpmDarkLamp(int i) const;
    QRect statusLampRect() const;
    bool graphColumnDue() const;
    void paintRound(QPainter *painter, bool stillDrawn);
    QPoint roundCentre() const;
    void setRoundWindow(QPainter *painter) const;
    void drawRoundStill(QPainter *painter);
    int glowAlpha() const;
    bool drawStillLayer(QPainter *painter);
    void drawThroughClip(QPainter *painter, const QPointF &at, const QPixmap &picture,
                         const QMeterOpaqueLines *opaque) const;
    bool drawReadoutPicture(QPainter *painter, const Readout &readout, const QPainterPath &outline,
                            const QPen &pen, const QBrush &brush);
    bool drawTextPicture(QPainter *painter, const Readout &key, const QRectF &bounds,
                         const QPen &pen, const QBrush &brush,
                         const std::function<void(QPainter *)> &draw);
    QRegion paintShape() const;
    bool outsidePaint(QPainter *painter, const QRectF &shape) const;
    QMeterStillKey stillKey(qreal dpr, bool whole = false) const;
    void hairline(QPainter *painter, int x0, int y0, int x1, int y1) const;
    QPointF gMeterDot(int top) const;
    static void drawTextPath(QPainter *painter, const QPointF &baseline, const QFont &font,
                             const QString &text, const QPen &pen, const QBrush &brush);
    static QRectF textPathBounds(const QPointF &baseline, const QFont &font, const QString &text);
    const StatusMessageStruct *statusToShow() const;
    bool inWarning() const { return m_alarm || m_caution; }
    QColor barColour() const;
    void drawBracketedLabel(QPainter *painter, int w, int h);
    void outlineForEdit(QPainter *painter);
    int labelBoundingHeight() const;
    double dialAngleOf(double v) const;
    // `value` is the graph's value now (not a number: no value mark).
    void rebuildGraph(int top, double value);
    void graphGridLines(QPainter *painter, int top, int fromX);
    double graphY(double value, int top) const;
    void plotGraphPoint(QPainter *painter, const GraphPoint *before, int64_t beforeX,
                        const GraphPoint &point, int x, int top);
    void replayGraphTrace(QPainter *painter, int top);
    void installGraphSampler();
    GraphPoint graphPointAt(int64_t us) const;
    void rebuildGMeter(int top);

    qmeter_gaugetype m_kind;

    // Values and range.
    double m_value = 0;
    double m_rawValue = 0;
    // Whether the gauge was given a value: before, the 0 it is built with is
    // no reading (a graph leaves a gap for it).
    bool m_valueTaken = false;
    double m_secondaryValue = 0;
    double m_target = 50;
    double m_animTargetStart = 50;
    double m_minValue = 0;
    double m_maxValue = 100;
    double m_cautionMin = -9000000000.0;
    double m_normalMin = -9000000000.0;
    double m_normalMax = 9000000000.0;
    double m_cautionMax = 9000000000.0;
    double m_maxPeak = 0;
    double m_minPeak = 0;
    double m_shownValue = 0;
    double m_a = 0;
    double m_b = 1;
    double m_c = 0;
    bool m_convert = true;
    qmeter_averagingmode m_averagingMode = AVERAGING_NONE;
    int m_averagingWindow = 0;
    double m_ring[AVERAGING_RING] = {};
    int m_head = 0;
    int m_tail = 0;
    double m_runningSum = 0;

    // Scale and dial.
    int m_steps = 10;
    double m_startAngle = 180;
    double m_endAngle = 0;
    double m_startAngleBase = 180;
    double m_endAngleBase = 0;
    bool m_dialRotationEnabled = false;
    double m_dialRotation = 0;
    int m_precision = 0;
    int m_scalingDivisor = 1;
    int m_minorTickWidth = 2;
    int m_majorTickWidth = 3;
    int m_minorTickLength = 5;
    int m_majorTickLength = 10;
    // Left margin of the graph's plot area (room for its scale numbers).
    int m_graphInset = 5;

    // Texts and fonts.
    QString m_label;
    QString m_units;
    QString m_status;
    QString m_widestNumber;
    QFont m_baseFont;
    QFont m_unitsFont;
    QFont m_numericFont;
    QFont m_scaleFont;
    QFontMetricsF m_baseMetrics;
    QFontMetricsF m_unitsMetrics;
    QFontMetricsF m_numericMetrics;
    QFontMetricsF m_scaleMetrics;
    QSize m_labelSize;
    QSize m_unitsSize;
    QSize m_scaleTextSize;
    QSize m_numericTextSize;

    // Colours.
    QColor m_foreground = Qt::white;
    QColor m_background = Qt::black;
    QColor m_stateColors[5];

    // Flags.
    bool m_numericEnabled = false;
    bool m_crownEnabled = true;
    bool m_unitsEnabled = true;
    bool m_labelEnabled = false;
    bool m_scaleTextEnabled = true;
    bool m_minPeakEnabled = false;
    bool m_maxPeakEnabled = false;
    bool m_peakReduction = false;
    bool m_minThresholdEnabled = false;
    bool m_maxThresholdEnabled = false;
    bool m_cautionColorEnabled = false;
    bool m_orientation;
    bool m_editEnabled = false;
    bool m_ledEnabled = false;
    bool m_donotsave = false;
    int m_channel = 0;
    floatch *m_floatchptr = nullptr;
    floatch *m_secondaryFloatchptr = nullptr;
    bool m_alarm = false;
    bool m_caution = false;
    bool m_flashPhase = false;
    gaugeState m_state = GAUGE_NORMAL;
    warnFlashRates m_warnFlashRate = FLASH_OFF;
    int m_updatesPerSec = 6;
    bool m_redrawNeeded = true;

    // Owned objects.
    QPixmap m_backgroundPixmap;
    QRect m_maskRect;
    QRegion m_maskRegion;
    QTimer *m_flashTimer;
    // The air-fuel target's 2 s glide and the needle's glide.
    Glide m_targetGlide;
    Glide m_valueGlide;
    Timer m_updateTimer;
    Timer m_maxPeakTimer;
    Timer m_minPeakTimer;
    // Lit lamps by state, and the dark lamps of states 2, 3 and 4.
    QPixmap m_ledLit[5];
    QPixmap m_ledDark[3];
    int m_ledHalfWidth = 0;
    QSize m_lastResize{-1, -1};
    // The round dials' bezel as last painted, and the background it was
    // painted for.
    QPixmap m_crownPixmap;
    QColor m_crownBackground;
    // The G-meter's fading trail of past dots.
    QPixmap m_trailPixmap;
    // When the graph last advanced by a column (monotonic clock), and the
    // trace it draws from when its chart is made again (its channel's).
    int64_t m_graphLastUs;
    std::shared_ptr<GraphTrace> m_graphTrace;
    const void *m_graphTraceChannel = nullptr;

    // Edit mode: the press point (widget-local), the moving flag, and the
    // single-shot timer that ends a move (made on first use).
    QPoint m_pressPoint;
    bool m_moving = false;
    QTimer *m_moveTimer = nullptr;
    // The dials' still layer and what it was painted for.
    std::unique_ptr<QMeterStill> m_still;
    const QMeterBackdrop *m_backdrop = nullptr;

    // Paced repaints: what the last paints left on screen. The state they
    // showed (valid only while the whole gauge shows it), and where a round
    // dial's moving parts and its read-out may stand.
    bool m_paced = false;
    bool m_paintedValid = false;
    PaintState m_painted;
    MovingParts m_shownMoving;
    QRegion m_shownReadout;
    // Where the moving parts stood when the last tick asked for a repaint,
    // and for which state: its paint needs not work it out again.
    struct Flushed {
        bool valid = false;
        PaintState state;
        MovingParts moving;
    } m_flushed;
    // Where a round dial's read-out stands, for the text last asked about.
    struct ReadoutPlace {
        QString text;
        QFont font;
        QSize size;
        QRegion region;
    };
    mutable ReadoutPlace m_readoutPlace;
    // The shown number as text: written again only when the number or its
    // decimals change, not on every frame.
    struct ShownNumber {
        bool valid = false;
        double value = 0;
        int precision = 0;
        QString text;
    };
    mutable ShownNumber m_shownNumber;
    // The region the paint under way repaints (empty outside a paint).
    QRegion m_paintClip;
    // What a paced gauge's paints show: the values as the last tick took
    // them. Between a tick and its paint a setting may move the needle, a
    // peak fall back or the bus bring a new status; painted live, those
    // parts would land outside the region the tick asked to repaint, and
    // their old places would keep what they showed.
    struct Frame {
        bool valid = false;
        bool taken = false; // a value was given (else `value` is no reading)
        double value = 0;
        double secondary = 0;
        double shown = 0;
        double peaks[2] = {0, 0};
        double target = 0;
        gaugeState state = GAUGE_NORMAL;
        bool alarm = false;
        bool caution = false;
        bool flash = false;
        uint32_t status = 0;
    } m_frame;
    // Set while a paint shows the frame (its values swapped in).
    bool m_inFrame = false;
    void takeFrame();
    void swapFrame();
    double targetShown() const;
    uint32_t channelStatus() const;
};
