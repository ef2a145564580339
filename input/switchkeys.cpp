/*
 * Turns a key raised by the input scan into a Qt press and release for the widget that should
 * receive it.
 */
#include "input/switchkeys.h"

#include "sensors/localsensorreadthread.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

void pressKeyForFocus(int key)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return; // nobody to press it for
    // The event queue takes ownership of posted events, so both must be allocated with new.
    QCoreApplication::postEvent(
        target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(), false, 1));
    QCoreApplication::postEvent(
        target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(), false, 1));
    QCoreApplication::sendPostedEvents(target);
}

void installSwitchKeys()
{
    setLocalKeyPress(&pressKeyForFocus);
}
