/*
 * Draws the shift light and lets the user edit its side LEDs by touch. The drawing paints from a
 * copy of shiftlight_icf; a tap on a side LED opens an editor, which loads that LED's record,
 * works on values of its own and writes them back in accept, after which the drawing repaints.
 * Colours are picked in swatches that open a list in a popup and signal once the user confirms.
 * The lock on the shared record is not recursive, so it is released before an editor, which takes
 * it itself, is opened.
 */
#include "menus/shiftlightwidget.h"

#include "input/numberfields.h"

#include "gauges/channelinfo.h"
#include "gauges/channelpicker.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/shiftlight.h"
#include "platform/log.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <memory>

const QString shiftlightWidget::lednames[4] = {QStringLiteral("A"), QStringLiteral("B"),
                                               QStringLiteral("C"), QStringLiteral("D")};

QString setPointText(float value)
{
    // The shortest text that reads back as exactly this float, never in
    // exponent form ("1e+05"): a field shows and takes plain numbers only.
    char text[64];
    // 64 characters are enough: the longest fixed form of a finite float, a tiny negative number
    // with its leading zeros, needs about 50.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    // to_chars writes no closing zero, so the length is taken from the end pointer.
    return QString::fromLatin1(text, int(end.ptr - text));
}

namespace {

const char comboStyle[] =
    " QComboBox { border: 1px solid gray; border-radius: 3px; padding: 1px 3px 1px 3px; "
    "min-width: 6em; }\n QComboBox:on { padding-top: 3px; padding-left: 4px; }\n "
    "QComboBox::drop-down { subcontrol-origin: padding; width:30px; }; ";

// A copy of the record, taken under the lock the receive thread writes it
// under when it adopts a light.
shiftlight_icf_struct recordCopy()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    // The value is copied before the guard lets go. Callers then read their copy without the lock,
    // and must not hold it when they call.
    return shiftlight_icf;
}

} // namespace

// ---- colour swatch

shiftlightColorWidget::shiftlightColorWidget(int colour, bool flag, QWidget *parent)
    : QLabel(parent), m_colour(colour), m_flag(flag)
{
    paintSwatch();
}

// Codes 0 to 7 have a colour each; 8 and any value outside the list, negative ones included, come
// out white.
QColor shiftlightColorWidget::mapShiftlightColor(int code)
{
    switch (code) {
    case 0:
        return Qt::black;
    case 1:
        return Qt::red;
    case 2:
        return Qt::green;
    case 3:
        return Qt::blue;
    case 4:
        return Qt::yellow;
    case 5:
        return QColor(QStringLiteral("#FF0091"));
    case 6:
        return QColor(QStringLiteral("#FF8C00"));
    case 7:
        return QColor(QStringLiteral("#FF00FF"));
    default:
        return Qt::white;
    }
}

void shiftlightColorWidget::setColor(int colour)
{
    m_colour = colour;
    paintSwatch();
}

void shiftlightColorWidget::paintSwatch()
{
    // As high as a finger: a tap on the swatch opens its colour list.
    QPixmap pixmap(100, 30);
    QPainter p(&pixmap);
    p.fillRect(pixmap.rect(), Qt::black);
    p.setBrush(mapShiftlightColor(m_colour));
    // The outline is drawn one pixel wider and higher than the rectangle given, so the rectangle
    // is made smaller by one to keep the right and bottom edges inside the pixmap.
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    p.end();
    setPixmap(pixmap);
}

void shiftlightColorWidget::mousePressEvent(QMouseEvent *)
{
    QDialog popup(this);
    popup.setObjectName(QStringLiteral("colorPopup"));
    popup.setModal(true);
    auto *column = new QVBoxLayout(&popup);
    column->addWidget(new QLabel(QStringLiteral("Select color"), &popup));
    auto *combo = new QComboBox(&popup);
    combo->setObjectName(QStringLiteral("colorCombo"));
    // The position of a name is the code stored in m_colour, so the order has to match
    // mapShiftlightColor.
    const char *names[] = {"Black", "Red",    "Green",  "Blue", "Yellow",
                           "Pink",  "Orange", "Violet", "White"};
    for (int code = 0; code < 9; ++code)
        combo->addItem(QString::fromLatin1(names[code]), code);
    // A code outside 0 to 8 selects nothing; pressing Ok then changes nothing, because of the
    // index check after exec.
    combo->setCurrentIndex(combo->findData(m_colour));
    column->addWidget(combo);
    column->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &popup);
    connect(buttons, &QDialogButtonBox::accepted, &popup, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &popup, &QDialog::reject);
    column->addWidget(buttons);
    if (popup.exec() != QDialog::Accepted || combo->currentIndex() < 0)
        return;
    m_colour = combo->currentData().toInt();
    paintSwatch();
    // Sent on each confirmed choice, even when the colour is the same as before;
    // shiftlightConfigDialog recolours its bar on this signal.
    emit colorchanged(m_colour);
}

// ---- the drawing of the light

shiftlightWidget::shiftlightWidget(int, QWidget *parent) : QWidget(parent) {}

int shiftlightWidget::sideLedAt(QPoint pos)
{
    // QRect counts both corner points, so each target is 30 pixels wide: LED 0 covers x 0 to 29
    // and LED 1 covers 33 to 62. A tap at x = 31 falls between them and gives -1, as does one on
    // the bar. paintEvent has the same positions shifted by one pixel, so both lists have to move
    // together.
    const int left[] = {0, 33, 462, 495};
    for (int i = 0; i < SHIFTLIGHT_SIDE_LEDS; ++i)
        if (QRect(QPoint(left[i], 0), QPoint(left[i] + 29, 29)).contains(pos))
            return i;
    return -1;
}

void shiftlightWidget::paintEvent(QPaintEvent *)
{
    // Drawing from a copy means the lock is not held while painting, and the whole picture shows
    // one state of the record.
    const shiftlight_icf_struct record = recordCopy();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::gray, 2));
    p.setBrush(Qt::gray);
    p.drawRoundedRect(rect(), 10, 10);

    const int left[] = {1, 34, 463, 496};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < SHIFTLIGHT_SIDE_LEDS; ++i) {
        const QRect circle(QPoint(left[i], 1), QPoint(left[i] + 29, 30));
        const shiftlight_led_icf &led = record.led[i];
        // A LED without override gets its colour from its channel's status, not from the colours
        // in its record, and is drawn black here.
        p.setBrush(led.override_set ? colorfrommap(led.normal_color) : QColor(Qt::black));
        p.drawEllipse(circle);
        p.setPen(Qt::darkGray);
        p.drawText(circle, Qt::AlignCenter, lednames[i]);
    }
    for (int k = 0; k < SHIFTLIGHT_BAR_LEDS; ++k) {
        // The bar sits between the two side pairs: LED 0 starts at x = 100 and LED 9 at 100 + 33 *
        // 9 = 397, which ends at 426, well before the third side LED at 463.
        const int x = 100 + 33 * k;
        p.setBrush(colorfrommap(record.bar_color[k]));
        p.drawEllipse(QRect(QPoint(x, 1), QPoint(x + 29, 30)));
    }
}

void shiftlightWidget::mousePressEvent(QMouseEvent *event)
{
    const int led = sideLedAt(event->position().toPoint());
    if (led < 0)
        return;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        shiftlight_led_icf &r = shiftlight_icf.led[led];
        // A LED whose four warning and alarm colours are all black gets red, blue, yellow and red,
        // and its override is turned on. This is written before the editor opens, since the editor
        // loads its fields from the record, and it stays there when only the editor is cancelled.
        if (r.low_alarm_color == 0 && r.low_warning_color == 0 && r.high_warning_color == 0 &&
            r.high_alarm_color == 0) {
            r.low_alarm_color = 1;
            r.low_warning_color = 3;
            r.high_warning_color = 4;
            r.high_alarm_color = 1;
            r.override_set = 1;
        }
    }
    dlgConfigShiftlight editor(led, this);
    editor.exec();
    update();
}

// ---- the side-LED editor

QString dlgConfigShiftlight::channelName(int channel)
{
    if (channel >= 0 && channel <= 372)
        return QString::fromLatin1(ChannelInfo[channel].name);
    // Channels from 2000 on are rows of the local record table: 2026 is records[26], the first row
    // shiftlightConfigDialog edits.
    if (channel >= 2000 && channel <= 2036) {
        const auto &row = local_to_zarn.records[channel - 2000];
        return local_text(row.name, int(sizeof row.name));
    }
    return QStringLiteral("channel %1").arg(channel);
}

bool dlgConfigShiftlight::suggestedSetPoints(int channel, float points[4])
{
    // Channel 2 is tested first because the range below covers it too and would spread the points
    // over the channel's whole span.
    if (channel == 2) {
        const float rpm[4] = {500, 6000, 7000, 8000};
        std::copy(rpm, rpm + 4, points);
        return true;
    }
    if (channel >= 0 && channel <= 373) {
        const double min = ChannelInfo[channel].min;
        const double span = double(ChannelInfo[channel].max) - min;
        // The points lie at fixed parts of the channel's range: for 0 to 200 they are 20, 50, 150
        // and 180.
        const double at[4] = {0.1, 0.25, 0.75, 0.9};
        for (int i = 0; i < 4; ++i)
            points[i] = float(min + at[i] * span);
        return true;
    }
    if (channel >= 2000 && channel <= 2036) {
        // Low alarm, low warning, high warning and high alarm of the own row:
        // its caution low, normal low, normal high and caution high.
        const auto &row = local_to_zarn.records[channel - 2000];
        points[0] = row.caution_low;
        points[1] = row.normal_low;
        points[2] = row.normal_high;
        points[3] = row.caution_high;
        return true;
    }
    return false;
}

dlgConfigShiftlight::dlgConfigShiftlight(int index, QWidget *parent)
    : QDialog(parent), m_index(index)
{
    // With a bad index the window stays empty and its widget pointers null; accept tests m_index
    // again before it uses them.
    if (index < 0 || index >= SHIFTLIGHT_SIDE_LEDS) {
        qCDebug(lcMenus) << "alarm led index out of range";
        return;
    }
    qCDebug(lcMenus) << "... alarm input" << index;
    const shiftlight_led_icf led = recordCopy().led[index];
    m_channel = led.channel;

    auto *column = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(
        QStringLiteral("Alarm LED %1 settings").arg(shiftlightWidget::lednames[index]), this));
    header->addStretch();
    m_sourceButton = new QPushButton(channelName(m_channel), this);
    m_sourceButton->setObjectName(QStringLiteral("sourceButton"));
    connect(m_sourceButton, &QPushButton::clicked, this, &dlgConfigShiftlight::changeSource);
    header->addWidget(m_sourceButton);
    column->addLayout(header);

    m_override = new QGroupBox(QStringLiteral("Overide EFI status indicator"), this);
    m_override->setCheckable(true);
    m_override->setChecked(led.override_set != 0);
    auto *grid = new QGridLayout(m_override);
    const char *heads[2][5] = {{"Low", "Low", "", "High", "High"},
                               {"Alarm", "Warning", "Normal", "Warning", "Alarm"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c)
            if (*heads[r][c])
                grid->addWidget(new QLabel(QString::fromLatin1(heads[r][c]), m_override), r, c);

    const char *editNames[4] = {"mincautedit", "minnormaledit", "maxnormaledit", "maxcautedit"};
    const float values[4] = {led.low_alarm, led.low_warning, led.high_warning, led.high_alarm};
    // Column 2 gets no field because the normal band has no set point of its own: it lies between
    // the low and the high warning. Four fields therefore stand above five swatches.
    const int editColumns[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        m_edits[i] = new QLineEdit(m_override);
        m_edits[i]->setObjectName(QLatin1String(editNames[i]));
        m_edits[i]->setMaximumWidth(100);
        m_edits[i]->setProperty("keyboard", true);
        grid->addWidget(m_edits[i], 2, editColumns[i]);
    }
    const char *swatchNames[5] = {"minCritColorBox", "minNormColorBox", "normalColorBox",
                                  "maxNormColorBox", "maxCritColorBox"};
    const int codes[5] = {led.low_alarm_color, led.low_warning_color, led.normal_color,
                          led.high_warning_color, led.high_alarm_color};
    for (int i = 0; i < 5; ++i) {
        m_swatches[i] = new shiftlightColorWidget(codes[i], false, m_override);
        m_swatches[i]->setObjectName(QLatin1String(swatchNames[i]));
        grid->addWidget(m_swatches[i], 3, i);
    }
    auto *help = new QLabel(QStringLiteral("<font size=-1>Adjust the warning set point and "
                                           "colors.  Tap on the color bar to adjust the "
                                           "colors.</font>"),
                            m_override);
    help->setWordWrap(true);
    grid->addWidget(help, 4, 0, 1, 5);
    column->addWidget(m_override);

    m_flash = new QComboBox(this);
    m_flash->setObjectName(QStringLiteral("flashCombo"));
    const char *flashes[] = {"Steady warning color", "Flash rate slow", "Flash rate medium",
                             "Flash rate quick"};
    for (int i = 0; i < 4; ++i) {
        m_flash->addItem(QString::fromLatin1(flashes[i]), i);
        m_flash->setItemData(i, QSize(75, 45), Qt::SizeHintRole);
    }
    m_flash->setCurrentIndex(led.flash_mode);
    m_flash->setStyleSheet(QLatin1String(comboStyle));
    column->addWidget(m_flash);
    column->addStretch(2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    connect(ok, &QPushButton::clicked, this, &dlgConfigShiftlight::accept);
    m_numbers = new NumberFields(ok, this);
    // The order low alarm, low warning, high warning, high alarm is shared with
    // suggestedSetPoints, changeSource and accept, which address the fields by number.
    for (int i = 0; i < 4; ++i)
        m_numbers->add(m_edits[i], -9e9, 9e9, 2, values[i], setPointText(values[i]));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Cancel needs no undo here, since the source, colours and numbers live in this window until
    // accept stores them.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

dlgConfigShiftlight::~dlgConfigShiftlight() = default;

void dlgConfigShiftlight::changeSource()
{
    std::unique_ptr<monitorParameterSelectDialog> picker(new monitorParameterSelectDialog(this));
    if (picker->exec() != QDialog::Accepted)
        return;
    const int channel = picker->getCurrentChannelID();
    const QString text = picker->getCurrentItem();
    if (channel == 0)
        return; // accepted with nothing chosen
    qCDebug(lcMenus) << "new" << channel << text;
    m_channel = channel;
    m_sourceButton->setText(text);
    float points[4];
    // When the channel suggests nothing, the fields keep the numbers they show and only the source
    // changes.
    if (suggestedSetPoints(channel, points))
        for (int i = 0; i < 4; ++i)
            m_numbers->setPreset(i, points[i], setPointText(points[i]));
}

void dlgConfigShiftlight::accept()
{
    if (m_index >= 0 && m_index < SHIFTLIGHT_SIDE_LEDS) {
        qCDebug(lcMenus) << "in accept";
        // A set point that does not read is never stored as something else.
        if (!m_numbers->acceptable())
            return;
        float values[4];
        for (int i = 0; i < 4; ++i)
            values[i] = *m_numbers->value(i);
        // Taken after the last early return. Set points, colours and channel change under one
        // lock, so a reader that takes it sees either the old set or the new one, not a mixture.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        shiftlight_led_icf &led = shiftlight_icf.led[m_index];
        led.low_alarm = values[0];
        led.low_warning = values[1];
        led.high_warning = values[2];
        led.high_alarm = values[3];
        led.low_alarm_color = m_swatches[0]->currentColor();
        led.low_warning_color = m_swatches[1]->currentColor();
        led.normal_color = m_swatches[2]->currentColor();
        led.high_warning_color = m_swatches[3]->currentColor();
        led.high_alarm_color = m_swatches[4]->currentColor();
        if (m_flash->currentIndex() >= 0)
            led.flash_mode = m_flash->currentData().toInt();
        led.override_set = m_override->isChecked() ? 1 : 0;
        led.channel = m_channel;
    }
    QDialog::accept();
}
