#pragma once
#include <QObject>
#include <QString>
class accelerometer : public QObject {
    Q_OBJECT
public:
    bool open(QString) { return false; }
    void close() {}
    void setCalibration(int, int, int) {}
};
