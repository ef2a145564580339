// The rows of the customise-gauge dialog: the value each shows, the toggles a
// press flips, and the small editors a press opens. Every editor writes its
// fields into the gauge when it closes, however it is closed.
#include "gauges/customizeeditors.h"
#include "gauges/customizegaugedialog.h"
#include "gauges/gaugelimits.h"
#include "gauges/stylesheets.h"
#include "gauges/textlimits.h"
#include "input/numericeditorhelpers.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/runmode.h"
#include "platform/log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

QLineEdit *keypadEdit(const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setProperty("keyboard", true);
    return edit;
}

QComboBox *optionCombo(QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setStyleSheet(comboboxStyle);
    combo->setEditable(false);
    return combo;
}

void addComboItem(QComboBox *combo, const QString &text, int data)
{
    combo->addItem(text, data);
    combo->setItemData(combo->count() - 1, QSize(75, 45), Qt::SizeHintRole);
}

QLabel *helpLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// A line of a label, a stretch and a field.
QHBoxLayout *fieldLine(QWidget *label, QWidget *field)
{
    auto *line = new QHBoxLayout;
    line->addWidget(label);
    line->addStretch();
    line->addWidget(field);
    return line;
}

// What a numeric field takes: its validator, and the reading of its text.
struct FieldRule {
    double low;
    double high;
    int decimals;
};
const FieldRule kValueField{-GAUGE_LARGEST_VALUE, GAUGE_LARGEST_VALUE, GAUGE_VALUE_DECIMALS};
const FieldRule kSweepField{-GAUGE_LARGEST_SWEEP, GAUGE_LARGEST_SWEEP, 1};
const FieldRule kStepsField{1, GAUGE_LARGEST_STEPS, 0};
const FieldRule kDivisorField{1, INT_MAX, 0};

void setFieldRule(QLineEdit *edit, const FieldRule &rule)
{
    edit->setValidator(numberValidator(rule.low, rule.high, rule.decimals, edit));
}

// A number typed into a field, read by the numeric fields' one rule within
// the field's rule, narrowed to [low, high]. Anything else keeps `current`:
// the keypad writes past the validator, and a keyboard may leave a field
// empty or half typed. A field still showing `current` as it was shown keeps
// it exactly (the field shows only 6 digits).
double fieldNumber(const QLineEdit *edit, double current, const FieldRule &rule,
                   double low = -qInf(), double high = qInf())
{
    const QString text = edit->text();
    if (text == g6(current))
        return current;
    return readNumber(text, std::max(rule.low, low), std::min(rule.high, high), rule.decimals)
        .value_or(current);
}

// A set point this far out is no limit at all: how a new gauge (at 9e9) and
// a layout read back (held to 1e9) leave a band off. Its field shows empty,
// and an empty field leaves the limit off, or turns it off.
constexpr double kNoLimit = 1e9;
constexpr double kOffLimit = 9e9;

bool isNoLimit(double v)
{
    return !(std::fabs(v) < kNoLimit);
}

QString setPointText(double v)
{
    return isNoLimit(v) ? QString() : g6(v);
}

// A low set point (`sign` -1) or a high one (+1) typed into a field.
double setPointValue(const QLineEdit *edit, double current, int sign, double low, double high)
{
    if (edit->text().trimmed().isEmpty())
        return isNoLimit(current) ? current : sign * kOffLimit;
    return fieldNumber(edit, current, kValueField, low, high);
}

// The name of the gauge's channel for the label help, read only within the
// tables that have a record for it; empty when none has.
QString channelRecordName(int channel)
{
    auto bounded = [](const char *field, size_t size) {
        return QString::fromLatin1(field, int(strnlen(field, size)));
    };
    if (channel >= 373 && channel < 373 + LCD_USER_INPUTS)
        return bounded(m_config.inputs[channel - 373].name, LCD_NAME_SIZE);
    if (channel >= 453 && channel < 453 + LCD_USER_OUTPUTS)
        return bounded(m_config.outputs[channel - 453].name, LCD_NAME_SIZE);
    if (channel >= 2000 && channel < 2000 + LOCAL_CHANNEL_COUNT)
        return bounded(local_to_zarn.records[channel - 2000].name, LOCAL_NAME_SIZE);
    return QString();
}

bool isDigital(qmeter_gaugetype kind)
{
    return kind == QMETER_DIGITAL || kind == QMETER_DIGITAL2;
}

bool sizedByHeight(const QMeter *g)
{
    return isDigital(g->gaugeType()) || (g->gaugeType() == QMETER_BARGRAPH && g->orientation());
}

QString minMaxText(bool min, bool max)
{
    if (min && max)
        return QStringLiteral("Min,Max");
    if (min)
        return QStringLiteral("Min");
    if (max)
        return QStringLiteral("Max");
    return QStringLiteral("(disabled)");
}

const QString kDegC = QString(QChar(0xB0)) + QLatin1Char('C');
const QString kDegF = QString(QChar(0xB0)) + QLatin1Char('F');

} // namespace

configItemWidget::configItemWidget(QListWidget *list, QMeter *gauge)
    : QWidget(list), m_gauge(gauge), m_list(list), m_font(list->font()), m_metrics(QFont())
{
    m_font.setWeight(QFont::Normal);
    m_font.setPixelSize(20);
    m_metrics = QFontMetrics(m_font);
}

configItemWidget::~configItemWidget() = default;

void configItemWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_font);
    const int h = m_metrics.height();
    p.drawText(QRect(0, h, width(), 2 * h), Qt::AlignRight, m_value);
}

void configItemWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (g_debuggingenabled)
        qCDebug(lcGauges) << "got mouse press for " << m_caption;
    QWidget *dialog = m_list->window();
    hideForEditor(dialog);
    if (!toggle() && !runEditor())
        qCDebug(lcGauges) << m_caption << "not found in customize list";
    update();
    m_gauge->update();
    dialog->show();
}

bool configItemWidget::toggle()
{
    QMeter *g = m_gauge;
    auto onOff = [](bool on) {
        return on ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
    };
    if (m_caption == QLatin1String("Value Display")) {
        g->setNumericIndicatorEnabled(!g->isNumericIndicatorEnabled());
        m_value = onOff(g->isNumericIndicatorEnabled());
    } else if (m_caption == QLatin1String("Border")) {
        g->setCrownEnabled(!g->isCrownEnabled());
        m_value = onOff(g->isCrownEnabled());
    } else if (m_caption == QLatin1String("Scale values visible")) {
        g->setScaleTextValuesEnabled(!g->isScaleTextValuesEnabled());
        m_value = onOff(g->isScaleTextValuesEnabled());
    } else if (m_caption == QLatin1String("Orientation")) {
        g->setOrientation(!g->orientation());
        m_value = g->orientation() ? QStringLiteral("Vertical") : QStringLiteral("Normal");
    } else if (m_caption == QLatin1String("LED Size")) {
        // A status LED grows or shrinks about its centre.
        const QSize before = g->size();
        g->setOrientation(!g->orientation());
        g->setGaugeType(g->gaugeType());
        g->resize(g->size());
        const QSize after = g->size();
        g->move(g->x() - (after.width() - before.width()) / 2,
                g->y() - (after.height() - before.height()) / 2);
        m_value = g->orientation() ? QStringLiteral("Large") : QStringLiteral("Normal");
    } else {
        return false;
    }
    return true;
}

bool configItemWidget::runEditor()
{
    const QString &c = m_caption;
    if (c == QLatin1String("Label"))
        editLabel();
    else if (c == QLatin1String("Units"))
        editUnits();
    else if (c == QLatin1String("Range"))
        editRange();
    else if (c == QLatin1String("Precision"))
        editPrecision();
    else if (c == QLatin1String("Segments"))
        editSegments();
    else if (c == QLatin1String("Scale Divisor"))
        editScaleDivisor();
    else if (c == QLatin1String("Size"))
        editSize();
    else if (c == QLatin1String("Updates per second"))
        editUpdateRate();
    else if (c == QLatin1String("Averaging"))
        editAveraging();
    else if (c == QLatin1String("Warnings"))
        editWarnings();
    else if (c == QLatin1String("Peak Hold"))
        editPeakHold();
    else if (c == QLatin1String("Gauge Sweep"))
        editSweep();
    else if (c == QLatin1String("Foreground Color") || c == QLatin1String("Background Color") ||
             c == QLatin1String("Bar Background"))
        editColor();
    else if (c == QLatin1String("Transparency"))
        editTransparency();
    else if (c == QLatin1String("Channel Math"))
        editChannelMath();
    else
        return false;
    return true;
}

QDialog *configItemWidget::editorFrame(QVBoxLayout **column, bool header)
{
    QDialog *frame = makeEditorFrame(parentWidget(), m_caption, header, column);
    frame->setStyleSheet(parameterEditStyle);
    return frame;
}

void configItemWidget::finishAndRun(QDialog *frame, QVBoxLayout *column, QWidget *focus)
{
    column->addStretch();
    finishEditorFrame(frame, column);
    if (focus)
        focus->setFocus();
    frame->exec();
}

// ---- text and number editors

void configItemWidget::editLabel()
{
    QMeter *g = m_gauge;
    const qmeter_gaugetype kind = g->gaugeType();
    const QRect before = g->geometry();
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));

    QString help = QStringLiteral("<font size=-1>The name or symbol for the gauge may be "
                                  "modified here.");
    const int channel = g->channel();
    if (m_config.groupflags[4] == 1 && channel >= 373 && channel <= 2036) {
        const QString name = channelRecordName(channel);
        if (!name.isEmpty())
            help += QStringLiteral("  The channel name is <i>") + name.toHtmlEscaped() +
                    QStringLiteral("</i>.");
    }
    help += QStringLiteral("</font>");
    column->addWidget(helpLabel(help, frame.get()));

    QCheckBox *visible = nullptr;
    auto *first = new QHBoxLayout;
    if (kind != QMETER_SYMBOL) {
        visible = new QCheckBox(QStringLiteral("visible"), frame.get());
        visible->setChecked(g->isLabelDisplayEnabled());
        first->addWidget(visible);
    }
    first->addStretch();
    first->addWidget(new QLabel(QStringLiteral("text"), frame.get()));
    QLineEdit *text = keypadEdit(g->label(), frame.get());
    text->setObjectName(QStringLiteral("labelEdit"));
    text->setMaxLength(LAYOUT_TEXT_MAX);
    text->setMaximumWidth(300);
    first->addWidget(text);
    column->addLayout(first);

    // A font set in points has no pixel size of its own: show what it comes to.
    const QString shownSize = QString::number(QFontInfo(g->font()).pixelSize());
    QLineEdit *size = keypadEdit(shownSize, frame.get());
    size->setObjectName(QStringLiteral("fontSizeEdit"));
    size->setValidator(numberValidator(CAPTION_FONT_MIN, CAPTION_FONT_MAX, 0, size));
    auto *second = new QHBoxLayout;
    second->addStretch();
    second->addWidget(new QLabel(QStringLiteral("font size"), frame.get()));
    second->addWidget(size);
    column->addLayout(second);
    finishAndRun(frame.get(), column, text);

    m_value = text->text();
    g->setLabel(text->text());
    g->setLabelDisplayEnabled(visible ? visible->isChecked() : false);
    if (isDigital(kind) && g->isLabelDisplayEnabled() && g->height() <= 39)
        g->resize(g->width(), 40);
    // Sizes outside 5 to 240 pixels (the keypad bypasses the validator) keep
    // the font.
    const int pixels = captionFontSize(size->text());
    if (pixels && size->text() != shownSize) {
        QFont font = g->font();
        font.setPixelSize(pixels);
        g->setFont(font);
    }
    if (kind == QMETER_STATUS_LED) {
        // Keep the horizontal centre and the bottom edge.
        const QSize after = g->size();
        g->move(before.x() - (after.width() - before.width()) / 2,
                before.y() - (after.height() - before.height()));
    }
    g->update();
}

void configItemWidget::editUnits()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    column->addWidget(
        helpLabel(QStringLiteral("<font size=-1>Change the text displayed as the units.  If you "
                                 "require conversion you will need to edit the values under "
                                 "Channel Math.</font>"),
                  frame.get()));
    auto *visible = new QCheckBox(QStringLiteral("visible"), frame.get());
    visible->setChecked(g->isUnitsDisplayEnabled());
    QLineEdit *units = keypadEdit(g->units(), frame.get());
    units->setObjectName(QStringLiteral("unitsEdit"));
    units->setMaxLength(LAYOUT_TEXT_MAX);
    units->setMaximumWidth(300);
    column->addLayout(fieldLine(visible, units));
    finishAndRun(frame.get(), column, units);

    m_value = units->text();
    g->setUnits(units->text());
    g->setUnitsDisplayEnabled(visible->isChecked());
}

void configItemWidget::editRange()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    QLineEdit *min = keypadEdit(g6(g->minValue()), frame.get());
    min->setObjectName(QStringLiteral("minEdit"));
    setFieldRule(min, kValueField);
    QLineEdit *max = keypadEdit(g6(g->maxValue()), frame.get());
    max->setObjectName(QStringLiteral("maxEdit"));
    setFieldRule(max, kValueField);
    column->addLayout(fieldLine(new QLabel(QStringLiteral("min"), frame.get()), min));
    column->addLayout(fieldLine(new QLabel(QStringLiteral("max"), frame.get()), max));
    finishAndRun(frame.get(), column, min);

    g->setMinValue(fieldNumber(min, g->minValue(), kValueField));
    g->setMaxValue(fieldNumber(max, g->maxValue(), kValueField));
    m_value = gaugeOptionValue(g, QStringLiteral("Range"));
}

void configItemWidget::editPrecision()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    QComboBox *combo = optionCombo(frame.get());
    const char *const items[] = {"1", "1.2", "1.23", "1.234"};
    for (int i = 0; i < 4; ++i)
        addComboItem(combo, QString::fromLatin1(items[i]), i);
    combo->setCurrentIndex(g->precision() >= 0 && g->precision() <= 3 ? g->precision() : -1);
    column->addWidget(helpLabel(QStringLiteral("<font size=-1>Changes the displayed precision of "
                                               "values (the number of decimal places).</font>"),
                                frame.get()));
    column->addLayout(fieldLine(new QLabel(m_caption, frame.get()), combo));
    finishAndRun(frame.get(), column, nullptr);

    if (combo->currentIndex() >= 0)
        g->setPrecision(combo->currentData().toInt());
    m_value = combo->currentText();
}

void configItemWidget::editSegments()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    QLineEdit *steps = keypadEdit(QString::number(g->steps()), frame.get());
    steps->setObjectName(QStringLiteral("segmentsEdit"));
    setFieldRule(steps, kStepsField);
    column->addWidget(helpLabel(QStringLiteral("<font size=-1>Change the number of major tick "
                                               "marks or segments on the gauge.</font>"),
                                frame.get()));
    column->addLayout(fieldLine(new QLabel(m_caption, frame.get()), steps));
    finishAndRun(frame.get(), column, nullptr);

    g->setSteps(int(fieldNumber(steps, g->steps(), kStepsField)));
    m_value = QString::number(g->steps());
}

void configItemWidget::editScaleDivisor()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    QLineEdit *divisor = keypadEdit(QString::number(g->scalingDivisor()), frame.get());
    divisor->setObjectName(QStringLiteral("divisorEdit"));
    setFieldRule(divisor, kDivisorField);
    column->addLayout(fieldLine(new QLabel(m_caption, frame.get()), divisor));
    finishAndRun(frame.get(), column, nullptr);

    g->setScalingDivisor(int(fieldNumber(divisor, g->scalingDivisor(), kDivisorField)));
    m_value = QString::number(g->scalingDivisor());
}

void configItemWidget::editSize()
{
    QMeter *g = m_gauge;
    const qmeter_gaugetype kind = g->gaugeType();
    const bool labelledDigital = isDigital(kind) && g->isLabelDisplayEnabled();
    const int low = labelledDigital ? 40 : 20;
    const int high = 780;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    const int current = sizedByHeight(g) ? g->height() : g->width();
    QLineEdit *size = keypadEdit(
        QString::number(labelledDigital && g->height() <= 39 ? 40 : current), frame.get());
    size->setObjectName(QStringLiteral("sizeEdit"));
    size->setValidator(numberValidator(low, high, 0, size));
    column->addWidget(
        helpLabel(QStringLiteral("<font size=-1>Change the size of the gauge (in pixels).</font>"),
                  frame.get()));
    column->addLayout(fieldLine(new QLabel(m_caption, frame.get()), size));
    finishAndRun(frame.get(), column, nullptr);

    // The keypad writes past the validator: a size outside the field's range
    // (one below 20 would make the gauge vanish) leaves the gauge as it is.
    const std::optional<double> typed = readNumber(size->text(), low, high, 0);
    if (!typed)
        return;
    const int n = int(*typed);
    if (kind == QMETER_BARGRAPH)
        g->resize(g->orientation() ? QSize(g->width(), n) : QSize(n, g->height()));
    else if (isDigital(kind))
        g->resize(g->width(), n);
    else
        g->resize(n, n);
    m_value = size->text();
}

void configItemWidget::editUpdateRate()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    QComboBox *combo = optionCombo(frame.get());
    for (int n = 1; n <= 10; ++n)
        addComboItem(combo, QStringLiteral("%1/sec").arg(n), n);
    addComboItem(combo, QStringLiteral("full rate"), 0);
    combo->setCurrentIndex(combo->findData(g->updatesPerSec()));
    column->addLayout(
        fieldLine(new QLabel(QStringLiteral("Value update rate"), frame.get()), combo));
    finishAndRun(frame.get(), column, nullptr);

    if (combo->currentIndex() >= 0)
        g->setUpdatesPerSec(combo->currentData().toInt());
    m_value = combo->currentText();
}

void configItemWidget::editAveraging()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    QComboBox *combo = optionCombo(frame.get());
    const char *const modes[] = {"None", "Slow", "Medium", "Fast", "Very Fast"};
    for (int i = 0; i < 5; ++i)
        addComboItem(combo, QString::fromLatin1(modes[i]), i);
    combo->setCurrentIndex(g->averagingMode() >= 0 && g->averagingMode() <= 4 ? g->averagingMode()
                                                                              : -1);
    column->addLayout(
        fieldLine(new QLabel(QStringLiteral("Gauge Averaging Mode"), frame.get()), combo));
    finishAndRun(frame.get(), column, nullptr);

    if (combo->currentIndex() >= 0)
        g->setAveragingMode(qmeter_averagingmode(combo->currentData().toInt()));
    m_value = combo->currentText();
}

// ---- warnings, peaks, sweep, colours and channel math

void configItemWidget::editWarnings()
{
    QMeter *g = m_gauge;
    const qmeter_gaugetype kind = g->gaugeType();
    const bool rpmBar = kind == QMETER_RPM_BAR;
    // A set point outside the gauge's range keeps its value.
    const double lo = g->minValue(), hi = g->maxValue();
    const FieldRule setPointRule{lo, hi, GAUGE_VALUE_DECIMALS};

    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    frame->setMinimumHeight(400);
    auto *high = new QCheckBox(QStringLiteral("Enable High warnings"), frame.get());
    high->setChecked(g->maxThresholdEnabled());
    auto *low = new QCheckBox(QStringLiteral("Enable Low warnings"), frame.get());
    low->setChecked(g->minThresholdEnabled());

    // Set points by column: low alarm, low warning, (none), high warning,
    // high alarm.
    const double points[5] = {g->cautionMin(), g->normalMin(), 0, g->normalMax(), g->cautionMax()};
    QLineEdit *fields[5] = {};
    auto *grid = new QGridLayout;
    const char *const heads[5] = {"Low", "Low", "", "High", "High"};
    const char *const names[5] = {"Alarm", "Warning", "Normal", "Warning", "Alarm"};
    for (int col = rpmBar ? 2 : 0; col < 5; ++col) {
        if (*heads[col])
            grid->addWidget(new QLabel(QString::fromLatin1(heads[col]), frame.get()), 0, col,
                            Qt::AlignHCenter);
        grid->addWidget(new QLabel(QString::fromLatin1(names[col]), frame.get()), 1, col,
                        Qt::AlignHCenter);
        if (col != 2) {
            fields[col] = keypadEdit(setPointText(points[col]), frame.get());
            fields[col]->setObjectName(QStringLiteral("setPoint%1").arg(col));
            fields[col]->setMaximumWidth(100);
            setFieldRule(fields[col], setPointRule);
            grid->addWidget(fields[col], 2, col, Qt::AlignHCenter);
        }
        const bool alpha = col == 2 && !rpmBar;
        auto *swatch = new quickColorButton(g, gaugeState(col), alpha, frame.get());
        swatch->setObjectName(QStringLiteral("stateColor%1").arg(col));
        grid->addWidget(swatch, 3, col, Qt::AlignHCenter);
    }

    QComboBox *flash = optionCombo(frame.get());
    addComboItem(flash, QStringLiteral("Steady warning color"), FLASH_OFF);
    addComboItem(flash, QStringLiteral("Flash rate slow"), FLASH_SLOW);
    addComboItem(flash, QStringLiteral("Flash rate quick"), FLASH_MEDIUM);
    flash->setCurrentIndex(flash->findData(int(g->warnFlashRate())));

    if (!rpmBar) {
        column->addWidget(helpLabel(QStringLiteral("<font size=-1>Adjust the warning set point "
                                                   "and colors.  Tap on the color bar to adjust "
                                                   "the colors.</font>"),
                                    frame.get()));
        column->addWidget(low);
        column->addWidget(high);
    } else {
        low->hide();
        high->hide();
    }
    column->addLayout(grid);
    column->addStretch();
    const bool dialOrGraph = kind == QMETER_ANALOG || kind == QMETER_AFR ||
                             kind == QMETER_THIN_ANALOG || kind == QMETER_GRAPH;
    if (!dialOrGraph)
        column->addWidget(flash);
    else
        flash->hide();
    finishAndRun(frame.get(), column, fields[0] ? fields[0] : fields[3]);

    if (fields[0])
        g->setCautionMin(setPointValue(fields[0], g->cautionMin(), -1, lo, hi));
    g->setCautionMax(setPointValue(fields[4], g->cautionMax(), 1, lo, hi));
    if (fields[1])
        g->setNormalMin(setPointValue(fields[1], g->normalMin(), -1, lo, hi));
    g->setNormalMax(setPointValue(fields[3], g->normalMax(), 1, lo, hi));
    if (!rpmBar) {
        g->setMaxThresholdEnabled(high->isChecked());
        g->setMinThresholdEnabled(low->isChecked());
    }
    m_value = minMaxText(g->minThresholdEnabled(), g->maxThresholdEnabled());
    g->setGaugeType(kind);
    if (flash->currentIndex() >= 0)
        g->setWarnFlashRate(warnFlashRates(flash->currentData().toInt()));
}

void configItemWidget::editPeakHold()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    auto *max = new QCheckBox(QStringLiteral("Max peak enable"), frame.get());
    max->setChecked(g->maxPeakIndicatorEnabled());
    auto *min = new QCheckBox(QStringLiteral("Min peak enable"), frame.get());
    min->setChecked(g->minPeakIndicatorEnabled());
    column->addWidget(max);
    column->addWidget(min);
    finishAndRun(frame.get(), column, nullptr);

    g->setMaxPeakIndicatorEnabled(max->isChecked());
    g->setMinPeakIndicatorEnabled(min->isChecked());
    m_value = minMaxText(g->minPeakIndicatorEnabled(), g->maxPeakIndicatorEnabled());
}

void configItemWidget::editSweep()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    QLineEdit *start = keypadEdit(g6(g->startAngle()), frame.get());
    start->setObjectName(QStringLiteral("startEdit"));
    setFieldRule(start, kSweepField);
    QLineEdit *end = keypadEdit(g6(g->endAngle()), frame.get());
    end->setObjectName(QStringLiteral("endEdit"));
    setFieldRule(end, kSweepField);

    auto *presets = new QHBoxLayout;
    presets->addWidget(
        new quickSweepButton(QStringLiteral("270 deg"), -135, 135, g, start, end, frame.get()));
    presets->addWidget(
        new quickSweepButton(QStringLiteral("120 deg"), -60, 60, g, start, end, frame.get()));
    presets->addWidget(
        new quickSweepButton(QStringLiteral("90 deg"), -45, 45, g, start, end, frame.get()));
    auto *startLine = new QHBoxLayout;
    startLine->addStretch();
    startLine->addWidget(new QLabel(QStringLiteral("start"), frame.get()));
    startLine->addWidget(start);
    auto *endLine = new QHBoxLayout;
    endLine->addStretch();
    endLine->addWidget(new QLabel(QStringLiteral("end"), frame.get()));
    endLine->addWidget(end);
    column->addStretch();
    column->addLayout(presets);
    column->addLayout(startLine);
    column->addLayout(endLine);
    finishEditorFrame(frame.get(), column);
    start->setFocus();
    frame->exec();

    g->setStartAngle(fieldNumber(start, g->startAngle(), kSweepField));
    g->setEndAngle(fieldNumber(end, g->endAngle(), kSweepField));
    m_value = gaugeOptionValue(g, QStringLiteral("Gauge Sweep"));
}

void configItemWidget::editColor()
{
    QMeter *g = m_gauge;
    const bool foreground = m_caption == QLatin1String("Foreground Color");
    QColor color = foreground ? g->foreground() : g->background();
    if (!runColorEditor(this, foreground ? QStringLiteral("Foreground color") : m_caption, color))
        return;
    if (foreground)
        g->setForeground(color);
    else
        g->setBackground(color);
}

void configItemWidget::editTransparency()
{
    QMeter *g = m_gauge;
    const QColor former = g->background();
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column, false));
    column->addWidget(helpLabel(QStringLiteral("<font size=-1>Set the transparency (or alpha "
                                               "blending) of the background color.</font>"),
                                frame.get()));
    QSpinBox *spin = nullptr;
    QSlider *slider = makeAlphaSlider(frame.get(), former.alpha(), &spin);
    slider->setObjectName(QStringLiteral("alphaSlider"));
    auto *transparent = new QLabel(QStringLiteral("<font size=-1>transparent</font>"), frame.get());
    auto *opaque = new QLabel(QStringLiteral("<font size=-1>opaque</font>"), frame.get());
    column->addLayout(alphaSliderRow(slider, transparent, opaque, spin));
    finishAndRun(frame.get(), column, nullptr);

    QColor color = former;
    color.setAlpha(slider->value());
    g->setBackground(color);
    m_value = QString::number(slider->value());
}

void configItemWidget::editChannelMath()
{
    QMeter *g = m_gauge;
    const double a0 = g->valueMultiplierA(), b0 = g->valueMultiplierB(), c0 = g->valueMultiplierC();
    const bool startedFahrenheit = a0 == 0 && b0 == 0 && c0 == 0;

    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    frame->setMinimumSize(480, 300);
    auto *toCelsius = new QRadioButton(QStringLiteral("F to C"), frame.get());
    auto *user = new QRadioButton(QStringLiteral("User-defined"), frame.get());
    (startedFahrenheit ? toCelsius : user)->setChecked(true);

    QLineEdit *a = keypadEdit(g6(a0), frame.get());
    QLineEdit *b = keypadEdit(startedFahrenheit ? QStringLiteral("1") : g6(b0), frame.get());
    QLineEdit *c = keypadEdit(g6(c0), frame.get());
    a->setObjectName(QStringLiteral("aEdit"));
    b->setObjectName(QStringLiteral("bEdit"));
    c->setObjectName(QStringLiteral("cEdit"));

    column->addWidget(helpLabel(
        QStringLiteral("<font size=-1>Use math to convert or scale the channel data.</font>"),
        frame.get()));
    column->addWidget(toCelsius);
    column->addWidget(user);
    column->addWidget(
        helpLabel(QStringLiteral("<font size=-1>Enter the multipliers and offset to be</font>"),
                  frame.get()));
    column->addWidget(
        helpLabel(QStringLiteral("<font size=-1>used (a*x^2+b*x+c)</font>"), frame.get()));
    const char *const names[3] = {"x^2 term (a)", "Multiplier (b)", "Offset (c)"};
    QLineEdit *fields[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        setFieldRule(fields[i], kValueField);
        auto *line = new QHBoxLayout;
        auto *label = new QLabel(QString::fromLatin1(names[i]), frame.get());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(label, 1);
        line->addWidget(fields[i]);
        column->addLayout(line);
    }
    finishAndRun(frame.get(), column, nullptr);

    if (user->isChecked()) {
        const double na = fieldNumber(a, a0, kValueField);
        double nb = fieldNumber(b, b0, kValueField);
        const double nc = fieldNumber(c, c0, kValueField);
        if (na == 0 && nb == 0 && nc == 0)
            nb = 1; // all zero would mean the Fahrenheit conversion
        if (startedFahrenheit && g->units().contains(kDegC, Qt::CaseInsensitive)) {
            QString units = g->units();
            units.replace(kDegC, kDegF, Qt::CaseInsensitive);
            g->setUnits(units);
        }
        g->setValueMutiplier(na, nb, nc);
        m_value =
            channelMathText(g->valueMultiplierA(), g->valueMultiplierB(), g->valueMultiplierC());
    } else if (!startedFahrenheit) {
        g->setValueMutiplier(0, 0, 0);
        QString units = g->units();
        if (units.contains(kDegF, Qt::CaseInsensitive))
            units.replace(kDegF, kDegC, Qt::CaseInsensitive);
        else
            units = kDegC;
        g->setUnits(units);
        m_value = QStringLiteral("F to C");
    }
}
