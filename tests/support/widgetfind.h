#pragma once
// Finding the widgets a test presses, and typing into them.
#include <QString>
#include <QWidget>

class InputDevice;
class QLineEdit;
class QPushButton;

// The first push button below `w` whose text is `text`, or null.
QPushButton *buttonWithText(QWidget *w, const QString &text);
// The same for an answer: null after failMissingChild() when there is none.
QPushButton *buttonFor(QWidget *w, const QString &text);
// Clicks that button; false after failMissingChild() when there is none.
bool clickButton(QWidget *w, const QString &text);

// Types `typed` over the whole of `field` as a keyboard would; an empty text
// erases it. A null field fails the running test instead.
void typeOver(QLineEdit *field, const QString &typed);

// Types `keys` on the pop-up keypad of `field` (a line edit, or a spin box by
// its text) as a finger does: a tap on the field, "Clear", the keys ("." the
// point, "-" the sign key), "Ok". False when no keypad opened or Ok left it
// open.
bool typeOnKeypad(InputDevice &device, QWidget *field, const QString &keys);

// Fails the running test, naming `wanted` and the window `w` that came in its
// place (a message box by its text): an answer that finds no field or button
// to work on has met another window than the one it was written for.
void failMissingChild(QWidget *w, const char *wanted);

// The child of `w` of type T (with object name `name` when given) that an
// answer works on; null after failMissingChild() when there is none, and the
// answer then returns at once:
//     auto *edit = childFor<QLineEdit>(w);
//     if (!edit)
//         return;
template <class T> T *childFor(QWidget *w, const char *name = nullptr)
{
    T *child = nullptr;
    if (w)
        child = name ? w->findChild<T *>(QString::fromLatin1(name)) : w->findChild<T *>();
    if (!child)
        failMissingChild(w, name ? name : T::staticMetaObject.className());
    return child;
}
