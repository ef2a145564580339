/*
 * Provides a menu placer, a busy indicator, a command button that tells taps from long presses and
 * drags, a label that reports presses and a tap-and-hold detector. The indicator's timer only
 * advances an angle and asks for a repaint, which draws the capsules from it. The button keeps a
 * mouse press from its base class until the release, and replays it there only if neither a drag
 * nor a long press came between. Its painting also counts the title's lines, and the description's
 * place and the size hints rest on that count.
 */
#include "gauges/smallwidgets.h"
#include "platform/log.h"

#include <QDebug>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>
#include <cmath>

QPoint userFriendlyMenuPos(QPoint pos, QMenu *menu)
{
    const int w = menu ? menu->sizeHint().width() : 0;
    // Right of the point if the menu then ends before x = 800, otherwise left of it. For a menu
    // 200 wide, x = 500 gives 510, as 590 > 500, while x = 600 gives 390. Without a menu the width
    // counts as 0.
    if (790 - w > pos.x())
        return QPoint(pos.x() + 10, pos.y());
    return QPoint(pos.x() - w - 10, pos.y());
}

// ---- QProgressIndicator

QProgressIndicator::QProgressIndicator(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

QProgressIndicator::Capsule QProgressIndicator::capsuleFor(int s)
{
    Capsule c;
    // Outer and inner radius, then the capsule's length and width, each cut to a whole number. For
    // s = 65: ro = 32, ri = 32 - 12 = 20, ch = 12 and cw = int(2.76) = 2.
    c.ro = int((s - 1) / 2.0);
    c.ri = c.ro - int(0.38 * (s - 1) / 2);
    c.ch = c.ro - c.ri;
    c.cw = s > 32 ? int(c.ch * 0.23) : int(c.ch * 0.35);
    return c;
}

void QProgressIndicator::startAnimation()
{
    m_angle = 0;
    // An id of -1 means stopped. Starting again while running sets the angle back but keeps the
    // one timer, so the speed does not double.
    if (m_timerId == -1)
        m_timerId = startTimer(m_delay);
}

void QProgressIndicator::stopAnimation()
{
    if (m_timerId != -1)
        killTimer(m_timerId);
    m_timerId = -1;
    update();
}

void QProgressIndicator::setAnimationDelay(int delay)
{
    // A running timer cannot take a new interval under its old id, so it is replaced; when
    // stopped, the delay just waits for the next start.
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = startTimer(delay);
    }
    m_delay = delay;
}

void QProgressIndicator::setDisplayedWhenStopped(bool state)
{
    m_displayedWhenStopped = state;
    update();
}

void QProgressIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void QProgressIndicator::timerEvent(QTimerEvent *)
{
    // Eight ticks make a full turn.
    m_angle = (m_angle + 45) % 360;
    update();
}

void QProgressIndicator::paintEvent(QPaintEvent *)
{
    if (!m_displayedWhenStopped && !isAnimated())
        return;
    const Capsule c = capsuleFor(qMin(width(), height()));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        QColor color = m_color;
        color.setAlphaF(1.0f - float(i) / 12.0f);
        p.setBrush(color);
        p.save();
        p.translate((width() - 1) / 2, (height() - 1) / 2);
        // The angle between capsules equals the timer's step, so at each tick a capsule takes the
        // place of the one before it, and the fading tail follows the head. The save and restore
        // around it keep the turns from adding up.
        p.rotate(m_angle - 45 * i);
        p.drawRoundedRect(-(c.cw / 2), -c.ro, c.cw, c.ch, c.cw / 2, c.cw / 2);
        p.restore();
    }
}

// ---- myScrollMenuButton

int myScrollMenuButton::longPressMs = 1500;

myScrollMenuButton::myScrollMenuButton(QWidget *parent) : QCommandLinkButton(parent)
{
    init();
}

myScrollMenuButton::myScrollMenuButton(const QString &text, QWidget *parent)
    : QCommandLinkButton(text, parent)
{
    init();
}

void myScrollMenuButton::init()
{
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::PushButton);
    // Makes layouts ask heightForWidth, so a narrower button can grow taller for its wrapped text.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setIconSize(QSize(40, 40));
    setIcon(style()->standardIcon(QStyle::SP_CommandLink));
    setMinimumSize(220, 30);
    resize(220, 30);
    m_longPressTimer.setSingleShot(true);
    connect(&m_longPressTimer, &QTimer::timeout, this, &myScrollMenuButton::timeout);
}

void myScrollMenuButton::setText(const QString &text)
{
    QCommandLinkButton::setText(text);
}

void myScrollMenuButton::timeout()
{
    qCDebug(lcGauges) << "timer timeout";
    m_longPressTimer.stop();
    emit longPress(this);
}

bool myScrollMenuButton::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(e);
        m_pressPos = me->position().toPoint();
        m_lastDragY = m_pressPos.y();
        m_dragging = false;
        m_longPressTimer.start(longPressMs);
        // The base class does not see this press, so the button does not go down and a drag or
        // long press cannot end in a click.
        return true;
    }
    case QEvent::MouseMove: {
        // A finger that moves more than a little drags the page: the press
        // becomes a scroll and no click or long press follows.
        auto *me = static_cast<QMouseEvent *>(e);
        if (!(me->buttons() & Qt::LeftButton))
            break;
        const QPoint pos = me->position().toPoint();
        // The distance is the sum of both axes: 6 across and 4 down is 10 and still a tap, one
        // pixel more starts a drag.
        if (!m_dragging && (pos - m_pressPos).manhattanLength() > 10) {
            m_dragging = true;
            m_longPressTimer.stop();
        }
        if (m_dragging) {
            // Positive when the finger goes up: from y = 100 to 88 sends scroll(12). The first
            // step counts from the press, so the distance spent on the threshold is not lost.
            const int displacement = m_lastDragY - pos.y();
            m_lastDragY = pos.y();
            if (displacement != 0)
                emit scroll(displacement);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // Has to come before the timer test, because a drag stops the timer as well.
        if (m_dragging) {
            m_dragging = false;
            return true;
        }
        if (!m_longPressTimer.isActive())
            return true; // the long press has fired
        m_longPressTimer.stop();
        auto *me = static_cast<QMouseEvent *>(e);
        // The base class needs a press before the release to make a click. On a release, buttons()
        // no longer holds the released button, so it is added back for the made-up press.
        QMouseEvent press(QEvent::MouseButtonPress, me->position(), me->scenePosition(),
                          me->globalPosition(), me->button(), me->buttons() | me->button(),
                          me->modifiers());
        QCommandLinkButton::event(&press);
        return QCommandLinkButton::event(e);
    }
    default:
        break;
    }
    return QCommandLinkButton::event(e);
}

QFont myScrollMenuButton::titleFont() const
{
    QFont f = font();
    f.setBold(true);
    f.setPointSize(9);
    return f;
}

QFont myScrollMenuButton::descriptionFont() const
{
    QFont f = font();
    f.setPointSize(9);
    return f;
}

QRect myScrollMenuButton::titleRect() const
{
    QRect r(QPoint(textOffset(), 10), QPoint(width() - 5, height() - 1));
    if (description().isEmpty()) {
        const int fontHeight = QFontMetrics(titleFont()).height();
        // A title standing alone is centred on the icon: with an icon 40 high and a font 14 high
        // the top is 10 + 13 = 23. A font taller than the icon starts at 10.
        r.setTop(10 + qMax(0, (iconSize().height() - fontHeight) / 2));
    }
    return r;
}

int myScrollMenuButton::descriptionOffset() const
{
    // m_titleLines comes from the last paintEvent, so the result can change after a paint. Two
    // lines of 14 pixels give 38.
    return QFontMetrics(titleFont()).height() * m_titleLines + 10;
}

QRect myScrollMenuButton::descriptionRect() const
{
    return QRect(QPoint(textOffset(), descriptionOffset()), QPoint(width() - 5, height() - 6));
}

namespace {
int laidOutHeight(const QString &text, const QFont &font, int lineWidth)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    qreal height = 0;
    layout.beginLayout();
    // createLine returns an invalid line once the text is used up. The width must be set before
    // the height is read, as it decides where the line breaks.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}
} // namespace

int myScrollMenuButton::textHeight(int w) const
{
    return laidOutHeight(text(), descriptionFont(), w - 14);
}

int myScrollMenuButton::descriptionHeight(int w) const
{
    return laidOutHeight(description(), descriptionFont(), w - 14);
}

QSize myScrollMenuButton::sizeHint() const
{
    // With a one-line title 14 high, a description 28 high gives 24 + 28 + 5 = 57; without one, 29
    // is raised to 41.
    const int h = descriptionOffset() + descriptionHeight(220) + 5;
    return QSize(220, qMax(h, 41));
}

QSize myScrollMenuButton::minimumSizeHint() const
{
    QSize s = sizeHint();
    s.setHeight(qMax(descriptionOffset() + 5, iconSize().height() + 10));
    return s;
}

int myScrollMenuButton::heightForWidth(int w) const
{
    return qMax(descriptionOffset() + textHeight(w) + descriptionHeight(w) + 5,
                iconSize().height() + 15);
}

QColor myScrollMenuButton::mergedColors(const QColor &a, const QColor &b, int v)
{
    QColor c = a;
    // v is the weight of a, from 0 (all b) to 255 (all a); alpha stays that of a. Each term is cut
    // on its own: 200 and 100 at v = 128 give 100 + 49 = 149.
    c.setRed(v * a.red() / 255 + (255 - v) * b.red() / 255);
    c.setGreen(v * a.green() / 255 + (255 - v) * b.green() / 255);
    c.setBlue(v * a.blue() / 255 + (255 - v) * b.blue() / 255);
    return c;
}

void myScrollMenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.save();
    int hOffset = 0;
    int vOffset = 0;
    if (isDown()) {
        hOffset = style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, nullptr, this);
        vOffset = style()->pixelMetric(QStyle::PM_ButtonShiftVertical, nullptr, this);
    }
    if (!icon().isNull())
        icon().paint(&p, QRect(QPoint(7 + hOffset, 10 + vOffset), iconSize()), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled,
                     isChecked() ? QIcon::On : QIcon::Off);
    int flags = Qt::TextShowMnemonic | Qt::TextWordWrap;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this))
        flags |= Qt::TextHideMnemonic;

    p.setFont(titleFont());
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    QRect bounds;
    p.drawText(titleRect().translated(hOffset, vOffset), flags, text(), &bounds);
    const int fontHeight = QFontMetrics(titleFont()).height();
    // Must be set before descriptionRect is used below, or the description would be placed by the
    // previous paint's count. Bounds 28 high with a 14 pixel font give two lines.
    m_titleLines = qMax(1, fontHeight > 0 ? bounds.height() / fontHeight : 1);

    p.setFont(descriptionFont());
    p.setPen(inactive ? QColor(192, 192, 192) : QColor(Qt::cyan));
    p.drawText(descriptionRect().translated(hOffset, vOffset), flags | Qt::AlignLeft,
               description());
    p.restore();
    p.setPen(Qt::gray);
    // Drawn without the offsets, so the line stays put while the button is down.
    p.drawLine(7, height() - 1, width() - 4, height() - 1);
}

// ---- ClickableLabel

ClickableLabel::ClickableLabel(QWidget *parent) : QLabel(parent) {}

void ClickableLabel::mousePressEvent(QMouseEvent *)
{
    // Sent at the press, for any mouse button, without waiting for a release.
    emit clicked();
}

// ---- tapAndHoldGesture

tapAndHoldGesture::tapAndHoldGesture(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &tapAndHoldGesture::timeout);
}

void tapAndHoldGesture::handleEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A new press starts the second afresh; a release or any move before it is over cancels
        // the hold.
        m_timer.start(1000);
        break;
    case QEvent::MouseButtonRelease:
        if (m_timer.isActive())
            m_timer.stop();
        break;
    case QEvent::MouseMove:
        m_timer.stop();
        break;
    default:
        break;
    }
}

void tapAndHoldGesture::timeout()
{
    emit handleTapAndHold();
    m_timer.stop();
}
