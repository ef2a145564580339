#pragma once
#include <QObject>
class InputDevice : public QObject {
    Q_OBJECT
public:
    InputDevice() = default;
};
