/*
 * Draws a switch, turns taps into output requests and lets the user drag or customize it in edit
 * mode. Two states are kept apart: m_value is the last one requested or stored, m_shown the one
 * the picture displays. A tap changes m_value and emits changeOutput; outputUpdated later sets
 * both and repaints. In edit mode a press opens the menu instead, and choosing Move starts a drag
 * phase that m_moveTimer ends. Changes to text, font or skin go through setText, which keeps the
 * widget's size in step.
 */
#include "gauges/switchedoutput.h"

#include "gauges/pressmenu.h"
#include "gauges/switchdialog.h"
#include "gauges/switchtable.h"
#include "link/cancommunications.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/runmode.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

// Shared by all switches and read on each drag event, so a new value applies from the next one.
int SwitchedOutput::moveTimeoutMs = 1000;

SwitchedOutput::SwitchedOutput(QWidget *parent, int channel) : QWidget(parent)
{
    // Each drag event restarts the timer, so it fires once, after the last of them.
    m_moveTimer.setSingleShot(true);
    connect(&m_moveTimer, &QTimer::timeout, this, &SwitchedOutput::handleMouseMoveTimeout);
    // Measuring a placeholder gives the caption a usable size before the first setText; the text
    // itself is then cleared.
    m_text = QStringLiteral("xxx");
    measureCaption();
    m_text.clear();
    loadPicture(QStringLiteral("/opt/veltrand/content/switches-slider.png"));
    m_overlap = 8;
    m_channel = channel;
    // Channels 1 to 10 use soft switch entries 0 to 9, and 11 to 17 use records 16 to 22, read
    // under the monitor's lock. Any other channel starts with both states at 0.
    if (channel >= 1 && channel <= 10) {
        m_value = m_shown = lcdSoftSwitches[channel - 1].value;
    } else if (channel >= 11 && channel <= 17) {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        m_value = m_shown = local_to_zarn.records[channel + 5].data.value;
    }
}

SwitchedOutput::~SwitchedOutput() = default;

void SwitchedOutput::loadPicture(const QString &logicalPath)
{
    m_picture = QPixmap(platform::sysPath(logicalPath));
    // The frames lie side by side: a picture 300 pixels wide gives frames of 100. A picture that
    // fails to load gives 0.
    m_frameWidth = m_picture.width() / 3;
}

void SwitchedOutput::measureCaption()
{
    const QSize size = fontMetrics().size(Qt::TextSingleLine, m_text);
    m_captionWidth = size.width();
    m_captionHeight = size.height();
}

void SwitchedOutput::setText(QString text)
{
    m_text = text;
    measureCaption();
    // The overlap is not subtracted: a caption 20 high and a picture 60 high give 80, although
    // with an overlap of 8 the picture ends at 72.
    resize(qMax(m_captionWidth, m_frameWidth), m_captionHeight + m_picture.height());
    // A caption or picture of the same size repaints too.
    update();
}

void SwitchedOutput::setInactiveColor(QColor color)
{
    m_inactiveColor = color;
    update();
}

void SwitchedOutput::setActiveColor(QColor color)
{
    m_activeColor = color;
    update();
}

void SwitchedOutput::setBackground(QColor color)
{
    m_background = color;
    update();
}

void SwitchedOutput::setFont(QFont font)
{
    // The base font must change first, because setText measures the caption with the widget's
    // current font.
    QWidget::setFont(font);
    setText(m_text);
}

void SwitchedOutput::setPixelSize(int size)
{
    QFont f = font();
    f.setPixelSize(size);
    setFont(f);
}

QSize SwitchedOutput::sizeHint() const
{
    return QSize(qMax(m_captionWidth, m_frameWidth), m_picture.height() + font().pixelSize());
}

void SwitchedOutput::setSwitchStyle(switchstyle style)
{
    m_switchStyle = style;
    // Row 0 also serves a style that is not in the table. The search is by number: style 1 is
    // found in row 2.
    int row = 0;
    for (int i = 0; i < SWITCH_SKINS; ++i) {
        if (switchtable[i].switchstyle == int(style)) {
            row = i;
            break;
        }
    }
    loadPicture(switchtable[row].picture);
    // With no overlap the picture starts right below the caption. The setText call then resizes
    // the widget to the new picture.
    m_overlap = 0;
    setText(m_text);
}

void SwitchedOutput::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_editEnabled) {
        p.setPen(Qt::gray);
        p.setBrush(Qt::NoBrush);
        p.drawRect(p.window());
    } else {
        p.setPen(m_background);
        p.setBrush(m_background);
        p.drawRect(rect());
    }
    int frame;
    QColor captionColor;
    // Channel 0 takes the disabled frame whatever the state. Otherwise any state but exactly 0
    // counts as on, so 0.5 draws frame 1.
    if (m_channel == 0) {
        frame = 2;
        captionColor = m_inactiveColor;
    } else if (m_shown == 0.0f) {
        frame = 0;
        captionColor = m_inactiveColor;
    } else {
        frame = 1;
        captionColor = m_activeColor;
    }
    // Centres the picture under a wider caption: 90 against a frame of 50 gives x = 20.
    const int x = m_captionWidth > m_frameWidth ? (m_captionWidth - m_frameWidth) / 2 : 0;
    const int y = qMax(0, m_captionHeight - m_overlap);
    p.drawPixmap(QPoint(x, y), m_picture,
                 QRect(frame * m_frameWidth, 0, m_frameWidth, m_picture.height()));
    p.setPen(captionColor);
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, m_text);
}

void SwitchedOutput::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->position().toPoint();
    raise();
    if (!m_editEnabled) {
        // Based on the request, not the picture, so a second tap before the confirmation takes the
        // first one back.
        const float next = m_value >= 1.0f ? 0.0f : 1.0f;
        if (g_debuggingenabled)
            qCDebug(lcGauges) << "output change request, change" << m_channel << "to" << next;
        // Stored before the signal: a directly connected slot may call outputUpdated, and its
        // value must be the last one written.
        m_value = next;
        event->accept();
        emit changeOutput(m_channel, next);
        return;
    }
    event->accept();
    // During a move a new press only sets the grab point for the next drag, without opening the
    // menu again.
    if (m_moving || event->button() != Qt::LeftButton)
        return;
    switch (runPressMenu(this, mapToGlobal(m_pressPoint))) {
    case PressMenuChoice::Move:
        // The timer is not started here, so the switch waits for its first drag without a limit.
        m_moving = true;
        break;
    case PressMenuChoice::Customize: {
        auto *dialog = new customizeSwitchedOutputMenu(this);
        dialog->setModal(true);
        dialog->exec();
        delete dialog;
        break;
    }
    case PressMenuChoice::Delete:
        if (confirmDelete(this, QStringLiteral("Do you really want to delete the switch?"))) {
            // The widget is only hidden and marked through donotsave; the object stays alive.
            hide();
            m_donotsave = true;
        }
        break;
    default:
        break;
    }
}

void SwitchedOutput::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && m_moving && m_editEnabled) {
        m_moveTimer.start(moveTimeoutMs);
        // Keeps the grabbed point under the finger: pressed at x = 10 and now at 14, the switch
        // moves 4 to the right.
        move(mapToParent(event->position().toPoint() - m_pressPoint));
        event->accept();
    }
}

void SwitchedOutput::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the second press of a quick pair here, and QWidget's own handler would pass it to
    // mousePressEvent. Recording just the point makes a double tap switch once.
    m_pressPoint = event->position().toPoint();
}

void SwitchedOutput::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void SwitchedOutput::handleMouseMoveTimeout()
{
    m_moving = false;
}

void SwitchedOutput::outputUpdated(int channel, float value)
{
    if (channel != m_channel) {
        if (g_debuggingenabled)
            qCDebug(lcGauges) << "outputUpdated: not for me" << m_channel;
        return;
    }
    if (g_debuggingenabled)
        qCDebug(lcGauges) << "outputUpdated: output" << channel << "was physically updated to"
                          << value;
    // The confirmed state is also the requested one: after a lost
    // confirmation the next tap must ask for the opposite of what is shown.
    m_shown = value;
    m_value = value;
    update();
}

void SwitchedOutput::storeValue(float value)
{
    // Out-of-range values and NaN are ignored. The picture keeps m_shown until outputUpdated.
    if (value >= 0.0f && value <= 1.0f)
        m_value = value;
}

void SwitchedOutput::setValue(float value)
{
    // Written as a negated range test so that NaN is rejected too.
    if (!(value >= 0.0f && value <= 1.0f))
        return;
    m_value = value;
    if (m_channel != 0)
        emit changeOutput(m_channel, value);
}

void SwitchedOutput::setChannel(int channel)
{
    if (channel < 0 || channel > 17)
        return;
    // A request still pending was for the old output; the first tap on the
    // new one asks for the opposite of what the picture shows.
    if (channel != m_channel)
        m_value = m_shown;
    m_channel = channel;
    // Channel 0 draws the dim picture, any other the switch's state.
    update();
    // Emitted even when the channel is the one already set.
    emit channelWasChanged(channel);
}

void SwitchedOutput::setEditEnabled(bool enable)
{
    m_editEnabled = enable;
    // Mouse events must reach the switch in both modes: for taps in one, for the menu and dragging
    // in the other.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}
