#pragma once
// Finding the widgets a test presses, and typing into them.
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

// The first push button below `w` whose text is `text`, or null.
QPushButton *buttonWithText(QWidget *w, const QString &text);

// Types `typed` over the whole of `field` as a keyboard would; an empty text
// erases it.
void typeOver(QLineEdit *field, const QString &typed);
