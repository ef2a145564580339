// The gauge in edit mode: its press menu, moving and deleting.
#include "gauges/customizemenu.h"
#include "gauges/pressmenu.h"
#include "gauges/qmeter.h"
#include "link/runmode.h"
#include "platform/log.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QDebug>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace {

// A move ends once this long passes without a move event, since every accepted one restarts the
// timer.
constexpr int kMoveTimeoutMs = 1000;

QString listedName(const QMeter *gauge)
{
    return gauge->label().isEmpty() ? gauge->getChannelName() : gauge->label();
}

// The shown gauges beside `gauge` (itself included) whose rectangle holds
// `point` (in the parent's coordinates), the topmost first.
QList<QMeter *> gaugesAt(QMeter *gauge, QPoint point)
{
    QList<QMeter *> all;
    if (QWidget *parent = gauge->parentWidget())
        all = parent->findChildren<QMeter *>(Qt::FindDirectChildrenOnly);
    else
        all = {gauge};
    QList<QMeter *> hit;
    // Qt keeps sibling widgets in stacking order, bottom first, so walking backwards puts the
    // topmost first. A gauge deleted through the menu is hidden and so drops out here.
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (!(*it)->isHidden() && (*it)->geometry().contains(point))
            hit << *it;
    return hit;
}

} // namespace

void QMeter::mousePressEvent(QMouseEvent *event)
{
    // Stored before any early return: a press during a move opens no menu but still sets the grip
    // point that mouseMoveEvent subtracts.
    m_pressPoint = event->position().toPoint();
    if (!m_editEnabled) {
        if (g_debuggingenabled)
            qCDebug(lcGauges) << m_label << "mouse press" << m_pressPoint;
        event->ignore();
        return;
    }
    if (m_moving || event->button() != Qt::LeftButton)
        return;

    const QList<QMeter *> stack = gaugesAt(this, mapToParent(m_pressPoint));
    raise();

    // The group owns the entries made through addAction, so they and chosenEntry are valid only
    // until this handler returns.
    QActionGroup group(nullptr);
    group.setExclusive(true);
    QList<QAction *> entries;
    if (stack.size() > 1) {
        QStringList names;
        for (int j = 0; j < stack.size(); ++j) {
            QAction *entry = group.addAction(listedName(stack[j]));
            entry->setCheckable(true);
            // The index into stack, and so into listed, by which the Heading case finds the gauge
            // again.
            entry->setData(j);
            entry->setChecked(j == 0);
            entries << entry;
            names << entry->text();
        }
        if (g_debuggingenabled)
            qCDebug(lcGauges) << "overlapped gauges = " << names;
    } else {
        QAction *entry = group.addAction(listedName(this));
        entry->setCheckable(true);
        entry->setChecked(true);
        entry->setEnabled(false);
        entries << entry;
    }

    // The menu runs its own event loop: a listed gauge may be gone after it.
    QList<QPointer<QMeter>> listed;
    for (QMeter *g : stack)
        listed << g;

    QAction *chosenEntry = nullptr;
    const PressMenuChoice choice =
        runPressMenu(this, mapToGlobal(m_pressPoint), entries, &chosenEntry);
    if (QAction *marked = group.checkedAction(); marked && g_debuggingenabled)
        qCDebug(lcGauges) << "checked action" << marked->text();

    switch (choice) {
    case PressMenuChoice::Move:
        m_moving = true;
        break;
    case PressMenuChoice::Customize:
        runGaugeCustomizeDialog(this);
        break;
    case PressMenuChoice::Delete:
        if (confirmDelete(this, QStringLiteral("Do you really want to delete the gauge?"))) {
            // The object stays alive: hiding takes it out of gaugesAt, and the flag marks it as
            // not to be saved.
            hide();
            m_donotsave = true;
        }
        break;
    case PressMenuChoice::Heading: {
        const int j = chosenEntry ? chosenEntry->data().toInt() : -1;
        if (j < 0 || j >= listed.size() || !listed[j])
            break;
        // The chosen gauge opens its own menu once this one has closed and
        // its handler returned, so menus never nest.
        QPointer<QMeter> target = listed[j];
        target->raise();
        // Posted with the target as context, so the call is dropped if that gauge is destroyed
        // before the event loop reaches it.
        QMetaObject::invokeMethod(
            target,
            [target] {
                if (!target)
                    return;
                // A point within the target's own corner, not the original press point. As the
                // target was just raised, it comes first in the list its own press builds, though
                // the gauges listed below it may differ.
                const QPointF local(1, 1);
                QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(target, &press);
            },
            Qt::QueuedConnection);
        break;
    }
    case PressMenuChoice::Cancel:
    case PressMenuChoice::None:
        break;
    }
    event->accept();
}

void QMeter::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    if (!m_moving || !m_editEnabled)
        return;
    // Made on the first drag and owned by the gauge; later drags reuse it.
    if (!m_moveTimer) {
        m_moveTimer = new QTimer(this);
        m_moveTimer->setObjectName(QStringLiteral("moveTimer"));
        m_moveTimer->setSingleShot(true);
        connect(m_moveTimer, &QTimer::timeout, this, &QMeter::handleMouseMoveTimeout);
    }
    m_moveTimer->start(kMoveTimeoutMs);
    // Keeps the gripped point under the cursor. A gauge at (100, 50) gripped at (10, 10) with the
    // cursor at local (25, 12) moves to (115, 52); the cursor is then at local (10, 10) again, so
    // m_pressPoint stays right for the next event.
    move(mapToParent(event->position().toPoint() - m_pressPoint));
    event->accept();
}

// QWidget's default handler would call mousePressEvent and open the menu again. Here the second
// click only renews the grip point.
void QMeter::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressPoint = event->position().toPoint();
}

// Runs once dragging has paused for kMoveTimeoutMs; the next left press in edit mode then opens
// the menu instead of continuing the move.
void QMeter::handleMouseMoveTimeout()
{
    m_moving = false;
}
