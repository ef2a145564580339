#pragma once
// The shift light's preview bar with its four side LEDs.
#include <QString>
#include <QWidget>

class shiftlightWidget : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    // The names of the four side LEDs.
    static const QString lednames[4];
};
