#pragma once
// Finding the widgets a test presses.
#include <QString>

class QPushButton;
class QWidget;

// The first push button below `w` whose text is `text`, or null.
QPushButton *buttonWithText(QWidget *w, const QString &text);
