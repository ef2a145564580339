/*
 * Runs the dialog that shows one gauge's settings and changes the channel it reads. A table
 * decides which option rows a gauge kind gets, and the row captions then serve as keys to look up
 * each row's value text. The source button takes a channel number from the picker, points the
 * gauge at that channel's live data, relabels it and calls the rebound hook. The colour swatch and
 * the sweep preset also write straight to the gauge, so nothing here waits for the dialog's "&Ok".
 */
#include "gauges/customizegaugedialog.h"

#include "gauges/channelpicker.h"
#include "gauges/customizeeditors.h"
#include "gauges/customizepalette.h"
#include "gauges/dialogframe.h"
#include "gauges/fingerscroll.h"
#include "gauges/smallwidgets.h"
#include "gauges/talvorcustomstyle.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/plugins.h"
#include "platform/log.h"

#include <QColorDialog>
#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace {

// One bit per gauge kind: offered() shifts 1 by the kind's enum value, so the bit positions must
// follow the order of qmeter_gaugetype.
enum : unsigned {
    K0 = 1u << 0,
    K1 = 1u << 1,
    K2 = 1u << 2,
    K3 = 1u << 3,
    K4 = 1u << 4,
    K5 = 1u << 5,
    K6 = 1u << 6,
    K7 = 1u << 7,
    K8 = 1u << 8,
    K9 = 1u << 9,
    K10 = 1u << 10,
    // Bits 0 to 10 set, 2047. A twelfth kind needs a wider mask here, or the rows written as "all
    // but" leave it out.
    ALL_KINDS = (1u << 11) - 1,
    DIALS = K0 | K3 | K4,
};

// One possible row: `kinds` is the mask of gauge kinds that get it, and `needsChannel` withholds
// it while the gauge has no channel.
struct OptionRow {
    const char *caption;
    unsigned kinds;
    bool needsChannel;
    // Rows that only show a value until pressed: not selectable.
    bool checkableOnly;
};

// The rows appear in this order. Each caption is also the key that gaugeOptionValue compares, so a
// caption renamed here alone falls through to "change...".
const OptionRow kRows[] = {
    {"Label", ALL_KINDS & ~K6, false, true},
    {"Units", K0 | K1 | K2 | K3 | K4 | K7 | K9, true, false},
    {"Range", ALL_KINDS & ~K8, true, false},
    {"Warnings", ALL_KINDS & ~K10, true, false},
    {"Peak Hold", DIALS, true, false},
    {"Gauge Sweep", DIALS, true, false},
    {"Foreground Color", ALL_KINDS & ~(K6 | K8), false, true},
    {"Background Color", ALL_KINDS & ~(K5 | K8), false, true},
    {"Transparency", ALL_KINDS & ~(K5 | K8), false, true},
    {"Precision", K0 | K1 | K2 | K3 | K4 | K7 | K9, true, true},
    {"Segments", DIALS | K1 | K9, true, true},
    {"Scale values visible", DIALS | K1 | K9, true, false},
    {"Scale Divisor", DIALS | K1 | K9, true, true},
    {"Size", ALL_KINDS & ~(K5 | K6 | K8), false, false},
    {"Value Display", DIALS | K1, false, false},
    {"Updates per second", K0 | K1 | K2 | K3 | K4, true, false},
    {"Averaging", K0 | K1 | K2 | K3 | K4 | K9, true, false},
    {"Border", DIALS | K1, false, false},
    {"Orientation", K1, false, false},
    {"LED Size", K5, false, false},
    {"Channel Math", ALL_KINDS & ~(K5 | K10), true, false},
};

bool offered(const OptionRow &row, qmeter_gaugetype kind, bool hasChannel)
{
    // The range check comes before the shift: a negative count, or one as wide as the type, is
    // undefined in C++.
    if (kind < 0 || kind > QMETER_GMETER)
        return false;
    return (row.kinds & (1u << kind)) && (hasChannel || !row.needsChannel);
}

QString rowCaption(const OptionRow &row, qmeter_gaugetype kind)
{
    // Only the caption shown changes; the row's mask and flags stay those of "Background Color".
    if (kind == QMETER_BARGRAPH && qstrcmp(row.caption, "Background Color") == 0)
        return QStringLiteral("Bar Background");
    return QString::fromLatin1(row.caption);
}

QString enabledText(bool on)
{
    return on ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

QString minMaxText(bool min, bool max)
{
    // Both set gives "Min,Max", one gives its own word, and neither gives "(disabled)".
    QStringList words;
    if (min)
        words << QStringLiteral("Min");
    if (max)
        words << QStringLiteral("Max");
    return words.isEmpty() ? QStringLiteral("(disabled)") : words.join(QLatin1Char(','));
}

QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

QStringList gaugeOptionRows(qmeter_gaugetype kind, bool hasChannel)
{
    QStringList captions;
    for (const OptionRow &row : kRows)
        if (offered(row, kind, hasChannel))
            captions << rowCaption(row, kind);
    return captions;
}

QString channelMathText(double a, double b, double c)
{
    // Three zero factors stand for the built-in conversion and not for a formula that yields 0.
    if (a == 0 && b == 0 && c == 0)
        return QStringLiteral("F to C");
    // The square term is left out when its factor is 0: 0, 2, 5 reads "2 * x + 5", while 0.5, 2, 5
    // reads "0.5 * x^2 + 2 * x + 5".
    QString text;
    if (a != 0)
        text = g6(a) + QStringLiteral(" * x^2 + ");
    return text + g6(b) + QStringLiteral(" * x + ") + g6(c);
}

// Takes the caption as rowCaption returned it and compares it with one option after another. `g`
// is read at once, so it must not be null.
QString gaugeOptionValue(const QMeter *g, const QString &caption)
{
    const qmeter_gaugetype kind = g->gaugeType();
    if (caption == QLatin1String("Label"))
        return g->label();
    if (caption == QLatin1String("Units"))
        return g->units();
    if (caption == QLatin1String("Range"))
        return QString::number(g->minValue(), 'f', g->precision()) + QStringLiteral(" .. ") +
               QString::number(g->maxValue(), 'f', g->precision());
    if (caption == QLatin1String("Warnings"))
        return minMaxText(g->minThresholdEnabled(), g->maxThresholdEnabled());
    if (caption == QLatin1String("Peak Hold"))
        return minMaxText(g->minPeakIndicatorEnabled(), g->maxPeakIndicatorEnabled());
    if (caption == QLatin1String("Gauge Sweep"))
        return QString::number(g->startAngle(), 'f', 0) + QStringLiteral(" .. ") +
               QString::number(g->endAngle(), 'f', 0);
    if (caption == QLatin1String("Transparency"))
        return QString::number(g->background().alpha());
    // Shows the precision by example: 'g' counts significant digits, and 1.234 has one before the
    // point, hence the + 1. Precision 2 gives "1.23", precision 0 gives "1".
    if (caption == QLatin1String("Precision"))
        return QString::number(1.234, 'g', g->precision() + 1);
    if (caption == QLatin1String("Segments"))
        return QString::number(g->steps());
    if (caption == QLatin1String("Scale values visible"))
        return enabledText(g->isScaleTextValuesEnabled());
    if (caption == QLatin1String("Scale Divisor"))
        return QString::number(g->scalingDivisor());
    if (caption == QLatin1String("Size")) {
        // One number stands for the size: the height for both digital kinds and for a bar graph
        // with its orientation set, the width for the others.
        const bool byHeight = kind == QMETER_DIGITAL || kind == QMETER_DIGITAL2 ||
                              (kind == QMETER_BARGRAPH && g->orientation());
        return QString::number(byHeight ? g->height() : g->width());
    }
    if (caption == QLatin1String("Value Display"))
        return enabledText(g->isNumericIndicatorEnabled());
    if (caption == QLatin1String("Updates per second"))
        return g->updatesPerSec() == 0 ? QStringLiteral("full rate")
                                       : QStringLiteral("%1 / sec").arg(g->updatesPerSec());
    if (caption == QLatin1String("Averaging")) {
        switch (g->averagingMode()) {
        case AVERAGING_SLOW:
            return QStringLiteral("Slow");
        case AVERAGING_MEDIUM:
            return QStringLiteral("Medium");
        case AVERAGING_FAST:
            return QStringLiteral("Fast");
        case AVERAGING_VERY_FAST:
            return QStringLiteral("Very Fast");
        default:
            return QStringLiteral("None");
        }
    }
    if (caption == QLatin1String("Border"))
        return enabledText(g->isCrownEnabled());
    if (caption == QLatin1String("Orientation"))
        return g->orientation() ? QStringLiteral("Vertical") : QStringLiteral("Normal");
    if (caption == QLatin1String("LED Size"))
        return g->orientation() ? QStringLiteral("Large") : QStringLiteral("Normal");
    if (caption == QLatin1String("Channel Math"))
        return channelMathText(g->valueMultiplierA(), g->valueMultiplierB(), g->valueMultiplierC());
    // Options without a text of their own end here, such as the colour rows.
    return QStringLiteral("change...");
}

// Maps a picker number to the data the gauge reads. The gauge keeps a raw pointer into the channel
// tables, so these must outlive it.
bool bindGaugeChannel(QMeter *gauge, int id)
{
    floatch *value = nullptr;
    int stored = id;
    if (id >= 1 && id <= MONITOR_ENTRIES) {
        // Controller channels count from 1 but are stored from 0: id 5 is stored as 4 and reads
        // Monitor[4]. The other two ranges keep their number: 2003 stays 2003 and reads record 3.
        stored = id - 1;
        value = &Monitor[id - 1];
    } else if (id >= 2000 && id < 2000 + LOCAL_CHANNEL_COUNT) {
        value = &local_to_zarn.records[id - 2000].data;
    } else if (id >= 4000 && id < 4000 + PLUGIN_CHANNELS) {
        // The record's value and status words lie together like a channel's.
        value = reinterpret_cast<floatch *>(&plugin_channels[id - 4000].value);
    } else {
        return false;
    }
    // Reached only with an id in range, so a refused one, 0 included, leaves the gauge as it was.
    gauge->setChannel(stored);
    gauge->setFloatchptr(value);
    return true;
}

namespace {
std::function<void(QMeter *)> &reboundHook()
{
    // A static inside the function is built on first use, so the hook can be set even while other
    // files' globals are still being constructed.
    static std::function<void(QMeter *)> hook;
    return hook;
}
} // namespace

void setGaugeReboundHook(std::function<void(QMeter *)> hook)
{
    // There is one hook: a new one replaces the last, and an empty function switches it off.
    reboundHook() = std::move(hook);
}

// ---- the dialog

void runCustomizeMenu(QMeter *gauge)
{
    // The gauge is the dialog's parent, but the dialog is deleted on return here and so does not
    // pile up among the gauge's children.
    std::unique_ptr<customizeMenu> dialog(new customizeMenu(gauge));
    dialog->setModal(true);
    dialog->exec();
}

// The gauge is found by casting the parent. With any other parent m_gauge is null, and the dialog
// opens with no rows.
customizeMenu::customizeMenu(QWidget *parent)
    : QDialog(parent), m_gauge(qobject_cast<QMeter *>(parent)), m_palette(customizePalette())
{
    setPalette(m_palette);
    setModal(true);
    setWindowTitle(QStringLiteral("Customize gauge"));
    centreOverCaller(this, parent);
    m_list = new QListWidget(this);
    // Item views keep their own theme palette unless given one.
    m_list->setPalette(m_palette);
    m_listFont = font();
    m_listFont.setWeight(QFont::Bold);
    m_list->setFont(m_listFont);
    m_source = new QPushButton(this);
    // Made without a parent, and setStyle takes no ownership, so the destructor has to free it.
    m_style = new TalvorCustomStyle;
    configureParams();
}

customizeMenu::~customizeMenu()
{
    // Deletes the child widgets before the style, as they may still use it while they go. The
    // widget members dangle after this call.
    releaseOwnStyle(this, m_style);
}

void customizeMenu::configureParams()
{
    // Without a gauge the kind is only a placeholder, as the loop then skips every row.
    const qmeter_gaugetype kind = m_gauge ? m_gauge->gaugeType() : QMETER_ANALOG;
    const bool hasChannel = m_gauge && m_gauge->channel() != 0;
    for (const OptionRow &row : kRows) {
        if (!m_gauge || !offered(row, kind, hasChannel))
            continue;
        const QString caption = rowCaption(row, kind);
        auto *item = new QListWidgetItem(caption);
        item->setSizeHint(QSize(100, 50));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        const bool symbolLabel = kind == QMETER_SYMBOL && caption == QLatin1String("Label");
        // setFlags replaces the whole set, so these rows lose the enabled flag as well as the
        // selectable one.
        if (row.checkableOnly && !symbolLabel)
            item->setFlags(Qt::ItemIsUserCheckable);
        m_list->addItem(item);
        auto *widget = new configItemWidget(m_list, m_gauge);
        widget->setLabel(caption);
        widget->setData(gaugeOptionValue(m_gauge, caption));
        // The list takes the widget over and deletes it with the row.
        m_list->setItemWidget(item, widget);
    }
    setStyle(m_style);
    m_list->setVerticalScrollBar(new CScrollBar(m_list));
    enableFingerScroll(m_list);

    connect(m_source, &QPushButton::clicked, this, &customizeMenu::changeSource);
    // At 50 pixels a row about eight rows show at once; the rest are scrolled to.
    m_list->setFixedSize(300, 400);
    m_source->setText(m_gauge ? m_gauge->getChannelName() : QString());

    auto *right = new QVBoxLayout;
    right->addWidget(m_source);
    right->addStretch();
    m_ok = new QPushButton(QStringLiteral("&Ok"), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    right->addWidget(m_ok);
    auto *middle = new QVBoxLayout;
    middle->addItem(new QSpacerItem(100, 200, QSizePolicy::Minimum, QSizePolicy::Minimum));
    auto *row = new QHBoxLayout;
    row->setSizeConstraint(QLayout::SetMinAndMaxSize);
    row->addWidget(m_list);
    row->addLayout(middle);
    row->addLayout(right);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(new QLabel(QStringLiteral("Customize gauge"), this));
    outer->addLayout(row);

    QFont f = font();
    f.setPixelSize(20);
    setFont(f);
    // The list's own (bold) font takes the dialog's size as well.
    m_listFont.setPixelSize(20);
    m_list->setFont(m_listFont);
}

void customizeMenu::changeSource()
{
    std::unique_ptr<monitorParameterSelectDialog> picker(new monitorParameterSelectDialog(this));
    if (picker->exec() != QDialog::Accepted || !m_gauge)
        return;
    // Accepting with nothing chosen gives 0; that changes nothing, like a
    // cancel.
    if (!bindGaugeChannel(m_gauge, picker->getCurrentChannelID()))
        return;
    // Read after the binding, so it is the new channel's name. It also overwrites a label the user
    // had typed.
    const QString name = m_gauge->getChannelName();
    m_source->setText(name);
    m_gauge->setLabel(name);
    m_gauge->update();
    // Calling an empty std::function throws, so the hook is tested first.
    if (reboundHook())
        reboundHook()(m_gauge);
}

// ---- the state colour swatch

quickColorButton::quickColorButton(QMeter *gauge, gaugeState state, bool alpha, QWidget *)
    : QLabel(nullptr), m_gauge(gauge), m_state(state), m_pixmap(new QPixmap(100, 25)),
      m_alpha(alpha)
{
    setText(QStringLiteral("Color..."));
    paintSwatch();
}

quickColorButton::~quickColorButton()
{
    // The label holds its own copy from setPixmap; this one belongs to the button.
    delete m_pixmap;
}

void quickColorButton::paintSwatch()
{
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(m_pixmap);
        // Black first, so that a translucent colour shows as it would on a
        // dark screen.
        p.fillRect(m_pixmap->rect(), Qt::black);
        if (m_gauge)
            p.fillRect(m_pixmap->rect(), m_gauge->stateColor(m_state));
    }
    setPixmap(*m_pixmap);
}

void quickColorButton::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from travelling on to the parent widget.
    event->accept();
    if (!m_gauge)
        return;
    // The swatch sits in the warnings editor: its dialog wears that style.
    std::unique_ptr<QColorDialog> dialog(
        makeColorDialog(m_gauge->stateColor(m_state), this, m_alpha));
    if (dialog->exec() != QDialog::Accepted)
        return;
    const QColor chosen = dialog->selectedColor();
    if (!chosen.isValid())
        return;
    // The colour is stored first because paintSwatch reads it back from the gauge.
    m_gauge->setStateColor(m_state, chosen);
    paintSwatch();
}

// ---- the sweep preset

quickSweepButton::quickSweepButton(const QString &text, int start, int end, QMeter *gauge,
                                   QLineEdit *startField, QLineEdit *endField, QWidget *parent)
    : QPushButton(text, parent), m_start(start), m_end(end), m_text(text), m_gauge(gauge),
      m_startField(startField), m_endField(endField)
{
    connect(this, &QPushButton::clicked, this, &quickSweepButton::onClick);
}

void quickSweepButton::onClick()
{
    // The gauge and both fields are each optional. The gauge is set directly and does not depend
    // on the fields passing their text on.
    if (m_gauge) {
        m_gauge->setStartAngle(m_start);
        m_gauge->setEndAngle(m_end);
    }
    if (m_startField)
        m_startField->setText(QString::number(m_start));
    if (m_endField)
        m_endField->setText(QString::number(m_end));
    qCDebug(lcGauges) << ("\"" + m_text + "\"") << "clicked";
}
