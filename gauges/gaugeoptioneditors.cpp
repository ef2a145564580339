// The rows of the customise-gauge dialog: the value each shows, the toggles a
// press flips, and the small editors a press opens. Every editor writes its
// fields into the gauge when it closes, however it is closed.
#include "gauges/customizeeditors.h"
#include "gauges/customizegaugedialog.h"
#include "gauges/gaugelimits.h"
#include "gauges/stylesheets.h"
#include "gauges/textlimits.h"
#include "input/numberfields.h"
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

// Six significant digits, so 1234567 shows as 1.23457e+06. The text can therefore stand for a
// slightly different number than the one it was made from, which is why the exact value is handed
// to addField beside it.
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

// The data, not the row position, is what the editors store in the gauge and look up with
// findData. The size hint makes each row 45 pixels high in the opened list.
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

// What a numeric field takes: the range and decimals it reads within.
struct FieldRule {
    double low;
    double high;
    int decimals;
};
// Ranges, set points and channel-math terms take what a layout may hold.
const FieldRule kValueField{-GAUGE_LARGEST_VALUE, GAUGE_LARGEST_VALUE, GAUGE_VALUE_DECIMALS};
// Wide enough for a full turn either way from 12 o'clock; one decimal is read.
const FieldRule kSweepField{-GAUGE_LARGEST_SWEEP, GAUGE_LARGEST_SWEEP, 1};
// Starts at 1 because a round dial with 0 steps gets no ticks at all from dialTicks. The upper end
// bounds the number of divisions painted.
const FieldRule kStepsField{1, GAUGE_LARGEST_STEPS, 0};
// Starts at 1, so a typed divisor can be neither 0 nor negative.
const FieldRule kDivisorField{1, INT_MAX, 0};

// A number field of an editor showing `current` as `shown`: refused text
// disables the editor's Ok and is marked; the value shown untouched (a
// layout's may lie outside what the field takes) confirms and is kept.
// Returns the field's index.
int addField(NumberFields *numbers, QLineEdit *edit, const FieldRule &rule, double current,
             const QString &shown)
{
    const int i = numbers->add(edit, rule.low, rule.high, rule.decimals, current, shown);
    numbers->allowUntouched(i);
    return i;
}

// The number of field `i` once the editor has closed. Anything that does not
// read keeps `current`: the editor may be closed past its Ok (a key, the
// window going), and the keypad writes past the validator. A field still
// showing `current` as it was shown keeps it exactly (the field shows only 6
// digits).
double fieldNumber(const NumberFields *numbers, int i, double current)
{
    return numbers->number(i).value_or(current);
}

// A set point this far out is no limit at all: how a new gauge (at 9e9) and
// a layout read back (held to 1e9) leave a band off. Its field shows empty,
// and an empty field leaves the limit off, or turns it off.
constexpr double kNoLimit = 1e9;
// Lies beyond kNoLimit, so isNoLimit recognises it when the editor is opened again. Held to 1e9 by
// a layout, it still counts as no limit, since the test there excludes 1e9 itself.
constexpr double kOffLimit = 9e9;
// A typed set point stays below the no-limit mark, so the largest the keypad
// offers is a limit, not a band turned off.
const FieldRule kSetPointField{-(kNoLimit - 1), kNoLimit - 1, GAUGE_VALUE_DECIMALS};

bool isNoLimit(double v)
{
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // counts as no limit. Both signs count: -9e9 for a low set point and 9e9 for a high one.
    return !(std::fabs(v) < kNoLimit);
}

QString setPointText(double v)
{
    return isNoLimit(v) ? QString() : g6(v);
}

// A low set point (`sign` -1) or a high one (+1) typed into field `i`.
double setPointValue(const NumberFields *numbers, int i, const QLineEdit *edit, double current,
                     int sign)
{
    // An emptied field turns the limit off on its own side: a low alarm of 20 becomes -9e9, a high
    // alarm of 90 becomes 9e9. A set point that was off already keeps its exact value, so a 1e9
    // from a layout is not rewritten as 9e9. The emptiness test has to come first, as fieldNumber
    // is meant for text that holds a number.
    if (edit->text().trimmed().isEmpty())
        return isNoLimit(current) ? current : sign * kOffLimit;
    return fieldNumber(numbers, i, current);
}

// The name of the gauge's channel for the label help, read only within the
// tables that have a record for it; empty when none has.
QString channelRecordName(int channel)
{
    // The names sit in fixed-size records and may fill them without a closing zero, so the length
    // is searched for only within the field's own size.
    auto bounded = [](const char *field, size_t size) {
        return QString::fromLatin1(field, int(strnlen(field, size)));
    };
    // Each test bounds the channel on both sides before its offset is subtracted, so the index
    // stays inside its table. Channel 375, for example, reads inputs[2]. Numbers in the gaps
    // between the tables fall through to the empty string.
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
    // A bar graph counts only when its orientation flag is set, which means standing. editSize
    // uses the answer twice, for the room on the screen and for the current size it shows, so both
    // refer to the same side.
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

// The degree sign is built from its code point, so the text does not depend on the encoding of the
// source. editChannelMath searches the units for these two strings and swaps one for the other.
const QString kDegC = QString(QChar(0xB0)) + QLatin1Char('C');
const QString kDegF = QString(QChar(0xB0)) + QLatin1Char('F');

} // namespace

configItemWidget::configItemWidget(QListWidget *list, QMeter *gauge)
    : QWidget(list), m_gauge(gauge), m_list(list), m_font(list->font()), m_metrics(QFont())
{
    // QFontMetrics describes the font as it was when the metrics were made and does not follow
    // later changes. Weight and pixel size therefore have to be set before m_metrics is built from
    // m_font; the one made in the initialiser list is only a placeholder.
    m_font.setWeight(QFont::Normal);
    m_font.setPixelSize(20);
    m_metrics = QFontMetrics(m_font);
}

configItemWidget::~configItemWidget() = default;

void configItemWidget::paintEvent(QPaintEvent *)
{
    // Paints the value alone, right-aligned and one text line below the top of the row. The
    // editors and toggles only change m_value, so a change shows after the update() in
    // mousePressEvent.
    QPainter p(this);
    p.setFont(m_font);
    const int h = m_metrics.height();
    p.drawText(QRect(0, h, width(), 2 * h), Qt::AlignRight, m_value);
}

// A press is handled from start to end in this one call. The dialog is hidden, the caption is
// tried as a toggle and then as an editor, and the dialog comes back at the end even when neither
// knows the caption. An editor that runs through finishAndRun blocks here until it is closed, so
// the row, the gauge and the dialog are refreshed with the final values.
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

// Flips one flag of the gauge when the caption names a toggle. The row's text is read back from
// the gauge after the change, so it shows what the gauge holds and not what was asked for. False
// means the caption is no toggle and nothing was touched, which lets mousePressEvent go on to
// runEditor.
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
        // Half of the growth goes to each side: an LED going from 20 to 32 pixels moves 6 left and
        // 6 up, and one shrinking back moves 6 right and 6 down. The old size has to be taken
        // before the orientation changes.
        g->move(g->x() - (after.width() - before.width()) / 2,
                g->y() - (after.height() - before.height()) / 2);
        m_value = g->orientation() ? QStringLiteral("Large") : QStringLiteral("Normal");
    } else {
        return false;
    }
    return true;
}

// The caption is the key that picks the editor, so a caption reworded elsewhere must be reworded
// here too, or the press only logs that it was not found. The three colour rows share editColor,
// which looks at the caption again to tell them apart.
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

// The caller owns the returned frame and holds it in a unique_ptr. The widgets an editor makes are
// children of that frame and go with it, so their contents must be read before the editor's
// function returns. `column` receives the layout the editor fills.
QDialog *configItemWidget::editorFrame(QVBoxLayout **column, bool header)
{
    QDialog *frame = makeEditorFrame(parentWidget(), m_caption, header, column);
    frame->setStyleSheet(parameterEditStyle);
    return frame;
}

// The last step of building an editor: rows added to the column after this call would come too
// late to be seen. exec() blocks until the frame closes and its result is dropped, so callers
// store what the fields hold whichever way it was closed. `focus` may be null.
void configItemWidget::finishAndRun(QDialog *frame, QVBoxLayout *column, QWidget *focus,
                                    NumberFields *numbers)
{
    column->addStretch();
    finishEditorFrame(frame, column, numbers);
    if (focus)
        focus->setFocus();
    frame->exec();
}

// ---- text and number editors

void configItemWidget::editLabel()
{
    QMeter *g = m_gauge;
    const qmeter_gaugetype kind = g->gaugeType();
    // Taken before anything is changed, because the status LED is placed again at the end relative
    // to where it stood.
    const QRect before = g->geometry();
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));

    QString help = QStringLiteral("<font size=-1>The name or symbol for the gauge may be "
                                  "modified here.");
    const int channel = g->channel();
    // The range is only a coarse filter that spans all three tables and the gaps between them.
    // channelRecordName does the exact check, and an empty result leaves the sentence out of the
    // help.
    if (m_config.groupflags[4] == 1 && channel >= 373 && channel <= 2036) {
        const QString name = channelRecordName(channel);
        // The help is shown as rich text, so a name holding < or & has to be escaped or it would
        // be read as markup.
        if (!name.isEmpty())
            help += QStringLiteral("  The channel name is <i>") + name.toHtmlEscaped() +
                    QStringLiteral("</i>.");
    }
    help += QStringLiteral("</font>");
    column->addWidget(helpLabel(help, frame.get()));

    // Stays null for a symbol gauge, which gets no checkbox. The code after the editor closes
    // tests for that and switches the label display off for this kind.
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
    const int shownPixels = QFontInfo(g->font()).pixelSize();
    // Kept beside the field so that the text can be compared with it after closing; only a
    // different text replaces the font.
    const QString shownSize = QString::number(shownPixels);
    QLineEdit *size = keypadEdit(QString(), frame.get());
    size->setObjectName(QStringLiteral("fontSizeEdit"));
    auto *numbers = new NumberFields(nullptr, frame.get());
    const int sizeField = addField(numbers, size, FieldRule{CAPTION_FONT_MIN, CAPTION_FONT_MAX, 0},
                                   shownPixels, shownSize);
    auto *second = new QHBoxLayout;
    second->addStretch();
    second->addWidget(new QLabel(QStringLiteral("font size"), frame.get()));
    second->addWidget(size);
    column->addLayout(second);
    finishAndRun(frame.get(), column, text, numbers);

    m_value = text->text();
    g->setLabel(text->text());
    g->setLabelDisplayEnabled(visible ? visible->isChecked() : false);
    // A read-out that shows its label is at least 40 pixels high, the same lower limit editSize
    // offers for it. The label's visibility must already be stored, because this test asks the
    // gauge.
    if (isDigital(kind) && g->isLabelDisplayEnabled() && g->height() <= 39)
        g->resize(g->width(), 40);
    // Sizes outside 5 to 240 pixels (the keypad bypasses the validator) keep
    // the font, and so does the size shown (a font set in points stays so).
    const std::optional<double> pixels = numbers->number(sizeField);
    if (pixels && size->text() != shownSize) {
        QFont font = g->font();
        font.setPixelSize(int(*pixels));
        g->setFont(font);
    }
    if (kind == QMETER_STATUS_LED) {
        // Keep the horizontal centre and the bottom edge.
        const QSize after = g->size();
        // With a size going from 40 x 40 to 60 x 60, the LED moves 10 left and 20 up from its old
        // corner, so it grows upwards and evenly to both sides.
        g->move(before.x() - (after.width() - before.width()) / 2,
                before.y() - (after.height() - before.height()));
    }
    g->update();
}

// Changes only the text and its visibility, never the value. The text still matters to
// editChannelMath, which looks for a degree sign followed by C or F in it when the conversion is
// switched on or off.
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
    auto *numbers = new NumberFields(nullptr, frame.get());
    QLineEdit *min = keypadEdit(QString(), frame.get());
    min->setObjectName(QStringLiteral("minEdit"));
    // The exact minimum goes in as a number and its short form as text, so a field left alone
    // gives back the exact minimum instead of the rounded one.
    const int minField = addField(numbers, min, kValueField, g->minValue(), g6(g->minValue()));
    QLineEdit *max = keypadEdit(QString(), frame.get());
    max->setObjectName(QStringLiteral("maxEdit"));
    const int maxField = addField(numbers, max, kValueField, g->maxValue(), g6(g->maxValue()));
    column->addLayout(fieldLine(new QLabel(QStringLiteral("min"), frame.get()), min));
    column->addLayout(fieldLine(new QLabel(QStringLiteral("max"), frame.get()), max));
    // A scale runs from its minimum up to its maximum: the other way round
    // is said at once, and Ok waits for it to be put right.
    auto *order = new QLabel(QStringLiteral("min must be below max"), frame.get());
    order->setObjectName(QStringLiteral("rangeOrder"));
    QSizePolicy keepPlace = order->sizePolicy();
    // A hidden widget normally gives up its place in the layout. Keeping it stops the fields from
    // shifting each time the message appears or goes.
    keepPlace.setRetainSizeWhenHidden(true);
    order->setSizePolicy(keepPlace);
    column->addWidget(order, 0, Qt::AlignRight);
    // Serves twice: as the live rule behind Ok and as the last check after closing. A field that
    // does not read counts with the gauge's present value. The comparison is strict, so equal ends
    // are refused: on a gauge of 0 to 100, typing 100 as the minimum fails, and closing then
    // leaves 0 to 100.
    auto ordered = [numbers, minField, maxField, g] {
        return fieldNumber(numbers, minField, g->minValue()) <
               fieldNumber(numbers, maxField, g->maxValue());
    };
    numbers->setRule([ordered, order] {
        const bool ok = ordered();
        order->setVisible(!ok);
        return ok;
    });
    finishAndRun(frame.get(), column, min, numbers);

    // Closed past Ok with the two the wrong way round: the scale stays.
    if (ordered()) {
        // Both ends are stored together or not at all. Storing a single end could leave the gauge
        // with an inverted range.
        g->setMinValue(fieldNumber(numbers, minField, g->minValue()));
        g->setMaxValue(fieldNumber(numbers, maxField, g->maxValue()));
    }
    // Read from the gauge and not from the fields, so after a refused pair the row shows the range
    // still in force.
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
    // Row and precision are the same number here, 0 to 3. Any other precision selects nothing
    // (-1), and the check after closing then leaves the gauge's precision alone unless a row was
    // picked.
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
    QLineEdit *steps = keypadEdit(QString(), frame.get());
    steps->setObjectName(QStringLiteral("segmentsEdit"));
    auto *numbers = new NumberFields(nullptr, frame.get());
    // The present count is shown even if it lies outside 1 to 100, and is kept while the field is
    // untouched. A typed 150 does not read and leaves the former count.
    const int stepsField =
        addField(numbers, steps, kStepsField, g->steps(), QString::number(g->steps()));
    column->addWidget(helpLabel(QStringLiteral("<font size=-1>Change the number of major tick "
                                               "marks or segments on the gauge.</font>"),
                                frame.get()));
    column->addLayout(fieldLine(new QLabel(m_caption, frame.get()), steps));
    finishAndRun(frame.get(), column, nullptr, numbers);

    g->setSteps(int(fieldNumber(numbers, stepsField, g->steps())));
    // The setter has run by now, so the row shows the gauge's own count and not the typed text.
    m_value = QString::number(g->steps());
}

void configItemWidget::editScaleDivisor()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    QLineEdit *divisor = keypadEdit(QString(), frame.get());
    divisor->setObjectName(QStringLiteral("divisorEdit"));
    auto *numbers = new NumberFields(nullptr, frame.get());
    // The divisor is an int, and INT_MAX as the upper end of the field lets the typed number be
    // converted back without overflow.
    const int divisorField = addField(numbers, divisor, kDivisorField, g->scalingDivisor(),
                                      QString::number(g->scalingDivisor()));
    column->addLayout(fieldLine(new QLabel(m_caption, frame.get()), divisor));
    finishAndRun(frame.get(), column, nullptr, numbers);

    g->setScalingDivisor(int(fieldNumber(numbers, divisorField, g->scalingDivisor())));
    m_value = QString::number(g->scalingDivisor());
}

void configItemWidget::editSize()
{
    QMeter *g = m_gauge;
    const qmeter_gaugetype kind = g->gaugeType();
    // Such a read-out needs 40 pixels instead of 20. A lower one, down to any height, is shown as
    // 40 below and is resized to that when the editor closes without another size being typed.
    const bool labelledDigital = isDigital(kind) && g->isLabelDisplayEnabled();
    const int low = labelledDigital ? 40 : 20;
    // A gauge grows from its top-left corner, so it may be no larger than the
    // room the 800 x 480 screen leaves right of and below where it stands: a
    // lying bar sets its width, a read-out or a standing bar its height, a
    // dial both. Never below the smallest size, for one standing at an edge.
    const int roomRight = 800 - qMax(0, g->x());
    const int roomBelow = 480 - qMax(0, g->y());
    const bool sizesWidth = kind == QMETER_BARGRAPH && !g->orientation();
    const int room = sizesWidth         ? roomRight
                     : sizedByHeight(g) ? roomBelow
                                        : qMin(roomRight, roomBelow);
    // A dial at x 600, y 100 has 200 pixels to the right and 380 below, so it may reach 200. At x
    // 790 only 10 remain; the limit is then raised to 20, which keeps the field's range from being
    // inverted.
    const int high = qMax(low, room);
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    const int current = sizedByHeight(g) ? g->height() : g->width();
    const int shown = labelledDigital && g->height() <= 39 ? 40 : current;
    QLineEdit *size = keypadEdit(QString(), frame.get());
    size->setObjectName(QStringLiteral("sizeEdit"));
    auto *numbers = new NumberFields(nullptr, frame.get());
    const int sizeField = addField(numbers, size, FieldRule{double(low), double(high), 0}, shown,
                                   QString::number(shown));
    column->addWidget(
        helpLabel(QStringLiteral("<font size=-1>Change the size of the gauge (in pixels).</font>"),
                  frame.get()));
    column->addLayout(fieldLine(new QLabel(m_caption, frame.get()), size));
    finishAndRun(frame.get(), column, nullptr, numbers);

    // The keypad writes past the validator: a size outside the field's range
    // (one below 20 would make the gauge vanish) leaves the gauge as it is.
    const std::optional<double> typed = numbers->number(sizeField);
    // Leaves before m_value is set, so the row goes on showing the former size along with the
    // gauge.
    if (!typed)
        return;
    const int n = int(*typed);
    // A bar or a read-out changes along one side and keeps the other. The remaining kinds are made
    // square, so one number is enough for them.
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
    // Full rate is stored as 0 although it is the last row, which is why the selection goes
    // through findData and not through the row number.
    addComboItem(combo, QStringLiteral("full rate"), 0);
    combo->setCurrentIndex(combo->findData(g->updatesPerSec()));
    column->addLayout(
        fieldLine(new QLabel(QStringLiteral("Value update rate"), frame.get()), combo));
    finishAndRun(frame.get(), column, nullptr);

    // A rate that is not listed, such as 25, leaves nothing selected, and the gauge then keeps it
    // unless a row is picked.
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
    // The position in this list is stored as the qmeter_averagingmode value, so the order of the
    // names must follow that enumeration.
    const char *const modes[] = {"None", "Slow", "Medium", "Fast", "Very Fast"};
    for (int i = 0; i < 5; ++i)
        addComboItem(combo, QString::fromLatin1(modes[i]), i);
    combo->setCurrentIndex(g->averagingMode() >= 0 && g->averagingMode() <= 4 ? g->averagingMode()
                                                                              : -1);
    column->addLayout(
        fieldLine(new QLabel(QStringLiteral("Gauge Averaging Mode"), frame.get()), combo));
    finishAndRun(frame.get(), column, nullptr);

    // With nothing selected currentData() is invalid and toInt() would give 0, storing the first
    // mode by accident.
    if (combo->currentIndex() >= 0)
        g->setAveragingMode(qmeter_averagingmode(combo->currentData().toInt()));
    m_value = combo->currentText();
}

// ---- warnings, peaks, sweep, colours and channel math

void configItemWidget::editWarnings()
{
    QMeter *g = m_gauge;
    const qmeter_gaugetype kind = g->gaugeType();
    // The engine-speed bar has no low side. Its grid starts at the normal column, so fields[0] and
    // fields[1] stay null and each use of them further down has to allow for that.
    const bool rpmBar = kind == QMETER_RPM_BAR;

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
    int index[5] = {};
    // A set point may lie outside the gauge's range (a band's colour that
    // starts past the scale's end): it takes what a layout may hold, and an
    // empty field turns it off.
    auto *numbers = new NumberFields(nullptr, frame.get());
    auto *grid = new QGridLayout;
    const char *const heads[5] = {"Low", "Low", "", "High", "High"};
    const char *const names[5] = {"Alarm", "Warning", "Normal", "Warning", "Alarm"};
    for (int col = rpmBar ? 2 : 0; col < 5; ++col) {
        if (*heads[col])
            grid->addWidget(new QLabel(QString::fromLatin1(heads[col]), frame.get()), 0, col,
                            Qt::AlignHCenter);
        grid->addWidget(new QLabel(QString::fromLatin1(names[col]), frame.get()), 1, col,
                        Qt::AlignHCenter);
        // The normal column has a colour but no set point, so fields[2] stays null and index[2]
        // must not be used.
        if (col != 2) {
            fields[col] = keypadEdit(QString(), frame.get());
            fields[col]->setObjectName(QStringLiteral("setPoint%1").arg(col));
            fields[col]->setMaximumWidth(100);
            index[col] = addField(numbers, fields[col], kSetPointField, points[col],
                                  setPointText(points[col]));
            // An empty field means the limit is off, so unlike in the other editors it must not
            // hold back Ok.
            numbers->allowEmpty(index[col]);
            grid->addWidget(fields[col], 2, col, Qt::AlignHCenter);
        }
        const bool alpha = col == 2 && !rpmBar;
        // Works on the gauge itself: no colour is read back from the swatches after the editor
        // closes. Only the normal colour may be transparent, and not on the engine-speed bar.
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
        // These are children of the frame without a place in its layout. Unless hidden, they would
        // appear in its top-left corner once the frame is shown.
        low->hide();
        high->hide();
    }
    column->addLayout(grid);
    column->addStretch();
    // These kinds are not offered a flash rate. The combo is still made and set for them, so the
    // code after closing needs no separate case.
    const bool dialOrGraph = kind == QMETER_ANALOG || kind == QMETER_AFR ||
                             kind == QMETER_THIN_ANALOG || kind == QMETER_GRAPH;
    if (!dialOrGraph)
        column->addWidget(flash);
    else
        flash->hide();
    // The first set point on the screen gets the focus: the low alarm, or the high warning on the
    // engine-speed bar.
    finishAndRun(frame.get(), column, fields[0] ? fields[0] : fields[3], numbers);

    if (fields[0])
        g->setCautionMin(setPointValue(numbers, index[0], fields[0], g->cautionMin(), -1));
    // Runs for every kind, since columns 3 and 4 are always built. The low side is guarded because
    // its fields can be null.
    g->setCautionMax(setPointValue(numbers, index[4], fields[4], g->cautionMax(), 1));
    if (fields[1])
        g->setNormalMin(setPointValue(numbers, index[1], fields[1], g->normalMin(), -1));
    g->setNormalMax(setPointValue(numbers, index[3], fields[3], g->normalMax(), 1));
    // The checkboxes were hidden on the engine-speed bar, so its two flags are left as they were.
    if (!rpmBar) {
        g->setMaxThresholdEnabled(high->isChecked());
        g->setMinThresholdEnabled(low->isChecked());
    }
    m_value = minMaxText(g->minThresholdEnabled(), g->maxThresholdEnabled());
    g->setGaugeType(kind);
    // Where the combo was hidden it still has the gauge's own rate selected, so this writes the
    // same rate back. A rate that is not in the list gives index -1 and is left alone.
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
    // Reads both flags back from the gauge. The arguments go minimum first, the other way round
    // from the checkboxes above.
    m_value = minMaxText(g->minPeakIndicatorEnabled(), g->maxPeakIndicatorEnabled());
}

void configItemWidget::editSweep()
{
    QMeter *g = m_gauge;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    auto *numbers = new NumberFields(nullptr, frame.get());
    QLineEdit *start = keypadEdit(QString(), frame.get());
    start->setObjectName(QStringLiteral("startEdit"));
    const int startField =
        addField(numbers, start, kSweepField, g->startAngle(), g6(g->startAngle()));
    QLineEdit *end = keypadEdit(QString(), frame.get());
    end->setObjectName(QStringLiteral("endEdit"));
    const int endField = addField(numbers, end, kSweepField, g->endAngle(), g6(g->endAngle()));

    auto *presets = new QHBoxLayout;
    // Each preset lies evenly about 12 o'clock: -135 to 135 covers 270 degrees and leaves the gap
    // at the bottom of the dial. The buttons are given the gauge and both fields, so the fields
    // have to exist before them.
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
    // Does by itself what finishAndRun does elsewhere, because the stretch was already added above
    // the presets. A second one below the fields would lift them off the bottom.
    finishEditorFrame(frame.get(), column, numbers);
    start->setFocus();
    frame->exec();

    // The fallback is the gauge's angle at this moment, not the one it had when the editor opened.
    // Start and end are independent: one that does not read does not hold back the other.
    g->setStartAngle(fieldNumber(numbers, startField, g->startAngle()));
    g->setEndAngle(fieldNumber(numbers, endField, g->endAngle()));
    m_value = gaugeOptionValue(g, QStringLiteral("Gauge Sweep"));
}

void configItemWidget::editColor()
{
    QMeter *g = m_gauge;
    const bool foreground = m_caption == QLatin1String("Foreground Color");
    // Background Color and Bar Background both edit the gauge's background; only their title
    // differs. The variable carries the present colour into the editor and the chosen one back
    // out, and a false result leaves the gauge unchanged.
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
    // Keeps red, green and blue for the end, where only the alpha is replaced: a background of 10,
    // 20, 30 with the slider at 128 becomes 10, 20, 30 with alpha 128.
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
    // The slider alone is read, so the spin box counts only through the slider it was made with.
    color.setAlpha(slider->value());
    g->setBackground(color);
    m_value = QString::number(slider->value());
}

void configItemWidget::editChannelMath()
{
    QMeter *g = m_gauge;
    const double a0 = g->valueMultiplierA(), b0 = g->valueMultiplierB(), c0 = g->valueMultiplierC();
    // Three zero terms do not mean a value of 0; they are the mark for the built-in Fahrenheit to
    // Celsius conversion. Every path that stores terms has to respect this.
    const bool startedFahrenheit = a0 == 0 && b0 == 0 && c0 == 0;

    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(editorFrame(&column));
    frame->setMinimumSize(480, 300);
    // Both buttons have the frame as parent, and Qt makes radio buttons of one parent exclude each
    // other. Testing one of them after closing therefore settles both.
    auto *toCelsius = new QRadioButton(QStringLiteral("F to C"), frame.get());
    auto *user = new QRadioButton(QStringLiteral("User-defined"), frame.get());
    (startedFahrenheit ? toCelsius : user)->setChecked(true);

    QLineEdit *a = keypadEdit(QString(), frame.get());
    QLineEdit *b = keypadEdit(QString(), frame.get());
    QLineEdit *c = keypadEdit(QString(), frame.get());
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
    // Shown for the user's own terms; the conversion itself has none.
    const double shown[3] = {a0, startedFahrenheit ? 1.0 : b0, c0};
    auto *numbers = new NumberFields(nullptr, frame.get());
    for (int i = 0; i < 3; ++i) {
        // The returned index is not kept: the fields are the first ones added and go in order, so
        // they are read below as 0, 1 and 2. A field added before this loop would shift them.
        addField(numbers, fields[i], kValueField, shown[i], g6(shown[i]));
        auto *line = new QHBoxLayout;
        auto *label = new QLabel(QString::fromLatin1(names[i]), frame.get());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(label, 1);
        line->addWidget(fields[i]);
        column->addLayout(line);
    }
    finishAndRun(frame.get(), column, nullptr, numbers);

    if (user->isChecked()) {
        const double na = fieldNumber(numbers, 0, a0);
        // Falls back to the same 1 that was shown, not to the stored 0, so a multiplier that does
        // not read still gives the unchanged value.
        double nb = fieldNumber(numbers, 1, startedFahrenheit ? 1.0 : b0);
        const double nc = fieldNumber(numbers, 2, c0);
        if (na == 0 && nb == 0 && nc == 0)
            nb = 1; // all zero would mean the Fahrenheit conversion
        // Leaving the conversion makes the gauge show the channel's own Fahrenheit value again, so
        // the unit changes with it. Only the matching part is replaced, and a unit without a
        // degree sign and C stays as written.
        if (startedFahrenheit && g->units().contains(kDegC, Qt::CaseInsensitive)) {
            QString units = g->units();
            units.replace(kDegC, kDegF, Qt::CaseInsensitive);
            g->setUnits(units);
        }
        g->setValueMutiplier(na, nb, nc);
        m_value =
            channelMathText(g->valueMultiplierA(), g->valueMultiplierB(), g->valueMultiplierC());
    } else if (!startedFahrenheit) {
        // Reached only when the conversion is newly chosen. If it was on already, neither the
        // terms nor the units are touched, so a unit the user worded differently survives opening
        // and closing the editor.
        g->setValueMutiplier(0, 0, 0);
        QString units = g->units();
        // A unit holding a degree sign and F keeps the rest of its text. Any other text, such as a
        // plain F or an empty one, is replaced as a whole, so the converted value is always
        // labelled in Celsius.
        if (units.contains(kDegF, Qt::CaseInsensitive))
            units.replace(kDegF, kDegC, Qt::CaseInsensitive);
        else
            units = kDegC;
        g->setUnits(units);
        m_value = QStringLiteral("F to C");
    }
}
