/*
 * Runs the settings window for a shift light's LED bar and edits the shared shiftlight_icf record
 * while it is open. The constructor keeps a copy of the record and fills the widgets; changes of
 * style, alarm mode and colours then go straight into the record, from which the preview paints.
 * The counts in the boxes, the brightness and the four set points wait for accept, while reject
 * puts the copy back. Each access to shiftlight_icf here holds monitoraccess_lock, in short blocks
 * that end before another method takes it.
 */
#include "menus/shiftlightconfigdialog.h"

#include "gauges/stylesheets.h"
#include "input/numberfields.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/shiftlight.h"
#include "menus/shiftlightwidget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// The number is the position of "Outside in" in the list given to m_style, because addComboItems
// stores the position as the item's data. Moving that entry means changing this value too.
enum { STYLE_OUTSIDE_IN = 2 };

// The set points the dialog edits in the light's own record: minimum,
// normal high ("Warning"), caution high ("Alarm") and maximum.
template <typename Record> auto *setPointField(Record &r, int i)
{
    // The pointer type follows the record: for a const record the entries point to const, so
    // copySetPoints can read its source and write its target through the same helper. The index is
    // not checked; callers pass 0 to 3.
    decltype(&r.gauge_min) fields[4] = {&r.gauge_min, &r.normal_high, &r.caution_high,
                                        &r.gauge_max};
    return fields[i];
}

void addComboItems(QComboBox *combo, const QStringList &texts)
{
    for (int i = 0; i < texts.size(); ++i)
        combo->addItem(texts[i], i);
}

} // namespace

// Group 1 gives way first so that one LED is left for group 2, which then takes what remains. For
// "Outside in" the limit is 4, so counts of 5 and 3 become 3 and 4 - 3 = 1. The limits are one
// short of the 5 or 10 LEDs to share, so group 3 keeps at least one.
void shiftlightConfigDialog::clampGroups(int style, int &n1, int &n2)
{
    const int limit = style == STYLE_OUTSIDE_IN ? 4 : 9;
    n1 = std::clamp(n1, 1, 9);
    n2 = std::clamp(n2, 1, 9);
    if (n1 > limit - 1)
        n1 = limit - 1;
    if (n1 + n2 > limit)
        n2 = limit - n1;
}

// With n1 = 2 and n2 = 1, "Outside in" gives LEDs 0 and 1 the first colour, LED 2 the second, LEDs
// 3 and 4 the third, and LEDs 9 down to 5 repeat them. Plain order gives the third colour to LEDs
// 3 to 9. It takes no lock, so accept can call it while holding one.
void shiftlightConfigDialog::colourBar(int style, int n1, int n2, const int colours[3], int bar[10])
{
    if (style == STYLE_OUTSIDE_IN) {
        for (int i = 0; i < 5; ++i) {
            const int c = i < n1 ? colours[0] : i < n1 + n2 ? colours[1] : colours[2];
            bar[i] = c;
            bar[9 - i] = c;
        }
        return;
    }
    for (int i = 0; i < 10; ++i)
        bar[i] = i < n1 ? colours[0] : i < n1 + n2 ? colours[1] : colours[2];
}

void shiftlightConfigDialog::giveBackRecord(const shiftlight_icf_struct &saved)
{
    // Comparison and copy share one lock, so the receive thread cannot adopt another light between
    // them. The mutex is not recursive: callers must not hold it.
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    if (shiftlight_icf.serial == saved.serial && shiftlight_icf.row == saved.row)
        shiftlight_icf = saved;
}

void shiftlightConfigDialog::copySetPoints(const local_channel_record &from,
                                           local_channel_record &to)
{
    for (int i = 0; i < 4; ++i)
        *setPointField(to, i) = *setPointField(from, i);
}

int shiftlightConfigDialog::configureShiftlight(int canRow, QWidget *parent)
{
    // The constructor would clamp a bad row to a valid one and edit that light's set points, so
    // such a row is turned away before anything is built.
    if (canRow < 0 || canRow > 9)
        return QDialog::Rejected;
    std::unique_ptr<shiftlightConfigDialog> dialog(new shiftlightConfigDialog(canRow, parent));
    return dialog->exec();
}

shiftlightConfigDialog::shiftlightConfigDialog(int canRow, QWidget *parent)
    : QDialog(parent), m_row(std::clamp(canRow, 0, 9))
{
    int n1, n2, brightness;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        // Copied before the clamped counts are written below, so Cancel brings back the counts as
        // they were stored.
        m_saved = shiftlight_icf;
        n1 = shiftlight_icf.n1;
        n2 = shiftlight_icf.n2;
        clampGroups(shiftlight_icf.style, n1, n2);
        // The clamped counts are what the bar shows from now on.
        shiftlight_icf.n1 = n1;
        shiftlight_icf.n2 = n2;
        brightness = shiftlight_icf.brightness;
    }

    auto *column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("Shiftlight Configuration"), this));
    m_preview = new shiftlightWidget(0, this);
    column->addWidget(m_preview, 0, Qt::AlignHCenter);
    auto *help = new QLabel(QStringLiteral("<font size=-1>Tap on the values and colors below to "
                                           "adjust the range for each group of LEDS.  You can "
                                           "also change the number of LEDs in each group.</font>"),
                            this);
    help->setWordWrap(true);
    column->addWidget(help, 1);

    m_group1 = new QSpinBox(this);
    m_group2 = new QSpinBox(this);
    for (QSpinBox *box : {m_group1, m_group2}) {
        box->setRange(1, 9);
        box->setStyleSheet(touchSpinBoxStyle);
    }
    m_group1->setValue(n1);
    m_group2->setValue(n2);
    m_group3 = new QLabel(this);
    m_group3->setIndent(10);

    const char *heads[4] = {"Min", "Warning", "Alarm", "Max"};

    const shiftlight_icf_struct record = [] {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        return shiftlight_icf;
    }();
    // Group 2 begins right after group 1, so its colour is read at index n1: for n1 = 3, clamp(9,
    // 6, 15) - 6 = 3. This and the use of entries 0 and 9 rely on accept storing the bar in plain
    // order.
    const int first2 = std::clamp(6 + n1, 6, 15) - 6;
    m_colours[0] = new shiftlightColorWidget(record.bar_color[0], false, this);
    m_colours[1] = new shiftlightColorWidget(record.bar_color[first2], false, this);
    m_colours[2] = new shiftlightColorWidget(record.bar_color[9], false, this);

    auto *grid = new QGridLayout;
    local_channel_record &own = local_to_zarn.records[26 + m_row];
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(heads[i]), this), 1, 2 * i);
        m_setPoints[i] = new QLineEdit(this);
        m_setPoints[i]->setProperty("keyboard", true);
        m_setPoints[i]->setMaximumWidth(100);
        grid->addWidget(m_setPoints[i], 2, 2 * i);
    }
    for (int i = 0; i < 3; ++i)
        grid->addWidget(m_colours[i], 3, 2 * i, 1, 2);
    // Each count in cells of its own, under its group's colour.
    grid->addWidget(m_group1, 4, 0, 1, 2);
    grid->addWidget(m_group2, 4, 2, 1, 2);
    grid->addWidget(m_group3, 4, 4, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("Main bar alarm mode:"), this), 6, 0, 1, 4);
    m_alarmMode = new QComboBox(this);
    addComboItems(m_alarmMode,
                  {QStringLiteral("Steady color"), QStringLiteral("Flash rate slow"),
                   QStringLiteral("Flash rate medium"), QStringLiteral("Flash rate quick")});
    for (int i = 0; i < m_alarmMode->count(); ++i)
        m_alarmMode->setItemData(i, QSize(75, 45), Qt::SizeHintRole);
    // findData gives -1 for a code that is not in the list; the box then shows no choice, and
    // accept leaves the stored mode alone. The brightness and style boxes work the same way.
    m_alarmMode->setCurrentIndex(m_alarmMode->findData(record.flash_mode));
    grid->addWidget(m_alarmMode, 6, 4, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Brightness:"), this), 7, 0, 1, 4);
    m_brightness = new QComboBox(this);
    m_brightness->addItem(QStringLiteral("Auto"), 0);
    for (int level = 1; level <= 15; ++level)
        m_brightness->addItem(QString::number(level), level);
    m_brightness->setCurrentIndex(m_brightness->findData(brightness));
    grid->addWidget(m_brightness, 7, 4, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Orientation / Style:"), this), 8, 0, 1, 4);
    m_style = new QComboBox(this);
    addComboItems(m_style, {QStringLiteral("Normal"), QStringLiteral("Inverted"),
                            QStringLiteral("Outside in")});
    m_style->setCurrentIndex(m_style->findData(record.style));
    grid->addWidget(m_style, 8, 4, 1, 3);

    auto *centred = new QHBoxLayout;
    centred->addStretch();
    centred->addLayout(grid);
    centred->addStretch();
    column->addLayout(centred);
    column->addStretch();
    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &shiftlightConfigDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &shiftlightConfigDialog::reject);
    m_numbers = new NumberFields(buttons->button(QDialogButtonBox::Ok), this);
    for (int i = 0; i < 4; ++i) {
        const float value = *setPointField(own, i);
        m_numbers->add(m_setPoints[i], 0, 20000, 0, value, setPointText(value));
    }
    column->addWidget(buttons);

    // Connected only after the boxes have their first values, so the slot does not run on a
    // half-built window; the direct call below does the first update. The int each signal carries
    // is ignored, since the slot reads counts and colours from the widgets.
    connect(m_group1, &QSpinBox::valueChanged, this, &shiftlightConfigDialog::updatealarmLEDcount);
    connect(m_group2, &QSpinBox::valueChanged, this, &shiftlightConfigDialog::updatealarmLEDcount);
    for (auto *colour : m_colours)
        connect(colour, &shiftlightColorWidget::colorchanged, this,
                &shiftlightConfigDialog::updatealarmLEDcount);
    connect(m_alarmMode, &QComboBox::currentIndexChanged, this,
            &shiftlightConfigDialog::flashratechanged);
    connect(m_style, &QComboBox::currentIndexChanged, this,
            &shiftlightConfigDialog::shiftlightStyleChanged);
    updatealarmLEDcount(0);

    // A window opens at most two thirds of the screen high unless its
    // layout needs more, and the wrapped help text does not tell the layout
    // how high it is: held lower, the rows would be squeezed over each other.
    ensurePolished();
    setMinimumHeight(heightForWidth(minimumSizeHint().width()));
}

shiftlightConfigDialog::~shiftlightConfigDialog() = default;

void shiftlightConfigDialog::updatealarmLEDcount(int)
{
    if (!m_group1 || !m_group2 || !m_group3 || !m_colours[2] || !m_preview)
        return;
    int style;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        style = shiftlight_icf.style;
    }
    const int total = style == STYLE_OUTSIDE_IN ? 5 : 10;
    const int n1 = m_group1->value();
    const int n2 = m_group2->value();
    const int free = total - n1 - n2;
    // Each maximum is the box's own count plus the free LEDs, less the one that stays with group
    // 3. With counts of 3 and 3 out of 10, 4 are free and both boxes may go up to 6. No maximum
    // falls below the current value, so setting it changes no count and does not call this slot
    // again.
    if (free > 1) {
        m_group1->setMaximum(n1 + free - 1);
        m_group2->setMaximum(n2 + free - 1);
    } else {
        m_group1->setMaximum(m_group1->value());
        m_group2->setMaximum(m_group2->value());
    }
    m_group3->setText(QStringLiteral("%1").arg(free));
    const int colours[3] = {m_colours[0]->currentColor(), m_colours[1]->currentColor(),
                            m_colours[2]->currentColor()};
    int bar[10];
    colourBar(style, n1, n2, colours, bar);
    {
        // The preview paints from the record, so the new bar has to be there before update() asks
        // for a repaint.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        std::copy(bar, bar + 10, shiftlight_icf.bar_color);
    }
    m_preview->update();
}

void shiftlightConfigDialog::shiftlightStyleChanged(int index)
{
    if (!m_style || !m_group1 || !m_group2)
        return;
    const int style = m_style->itemData(index).toInt();
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        shiftlight_icf.style = style;
        if (style == STYLE_OUTSIDE_IN) {
            shiftlight_icf.n1 = 2;
            shiftlight_icf.n2 = 2;
        }
    }
    // Counts for ten LEDs may not fit a half of five, so both restart at 2, which leaves one LED
    // for group 3. The limit of 9 comes first because a spin box cuts a value to its range: after
    // counts of 8 and 1 the second box is capped at 1 and would not take the 2.
    if (style == STYLE_OUTSIDE_IN) {
        // Lower the maxima first so that neither value is held back.
        m_group1->setMaximum(9);
        m_group2->setMaximum(9);
        // Without the blockers updatealarmLEDcount could run after the first setValue with one old
        // count and the new style. They end with this block, and the call below then works on both
        // new counts.
        const QSignalBlocker b1(m_group1);
        const QSignalBlocker b2(m_group2);
        m_group1->setValue(2);
        m_group2->setValue(2);
    }
    updatealarmLEDcount(0);
}

void shiftlightConfigDialog::flashratechanged(int index)
{
    const int mode = m_alarmMode->itemData(index).toInt();
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    shiftlight_icf.flash_mode = mode;
}

void shiftlightConfigDialog::accept()
{
    const int n1 = m_group1->value();
    const int n2 = m_group2->value();
    // A set point that does not read is never stored as something else.
    if (!m_numbers->acceptable())
        return;
    // Nothing has been written up to here, so a field that cannot be read leaves the record as it
    // was and the window open.
    float points[4];
    for (int i = 0; i < 4; ++i)
        points[i] = *m_numbers->value(i);
    const int colours[3] = {m_colours[0]->currentColor(), m_colours[1]->currentColor(),
                            m_colours[2]->currentColor()};
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        if (n1 + n2 <= 9) {
            shiftlight_icf.n1 = n1;
            shiftlight_icf.n2 = n2;
        }
        if (m_alarmMode->currentIndex() >= 0)
            shiftlight_icf.flash_mode = m_alarmMode->currentData().toInt();
        // Stored in plain order, group 1 first, whatever the style.
        colourBar(0, n1, n2, colours, shiftlight_icf.bar_color);
        local_channel_record &own = local_to_zarn.records[26 + m_row];
        for (int i = 0; i < 4; ++i)
            *setPointField(own, i) = points[i];
        const int level = m_brightness->currentIndex() >= 0 ? m_brightness->currentData().toInt()
                                                            : shiftlight_icf.brightness;
        shiftlight_icf.brightness = level;
        // Each side LED has a brightness of its own in the record, which the one level chosen here
        // replaces.
        for (auto &led : shiftlight_icf.led)
            led.brightness = level;
        if (m_style->currentIndex() >= 0)
            shiftlight_icf.style = m_style->currentData().toInt();
    }
    QDialog::accept();
}

void shiftlightConfigDialog::reject()
{
    // Everything the dialog changed while it was open goes back: the style,
    // both group counts, the bar colours, the alarm mode and the side LEDs.
    giveBackRecord(m_saved);
    QDialog::reject();
}
