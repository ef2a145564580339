#pragma once
// Finding the widgets a test presses, and typing into them.
#include <QString>

class InputDevice;
class QLineEdit;
class QPushButton;
class QWidget;

// The first push button below `w` whose text is `text`, or null.
QPushButton *buttonWithText(QWidget *w, const QString &text);

// Types `typed` over the whole of `field` as a keyboard would; an empty text
// erases it.
void typeOver(QLineEdit *field, const QString &typed);

// Types `keys` on the pop-up keypad of `field` (a line edit, or a spin box by
// its text) as a finger does: a tap on the field, "Clear", the keys ("." the
// point, "-" the sign key), "Ok". False when no keypad opened or Ok left it
// open.
bool typeOnKeypad(InputDevice &device, QWidget *field, const QString &keys);
