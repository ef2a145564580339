#pragma once
#include <QObject>
class localSensorReadThread : public QObject {
    Q_OBJECT
public:
    localSensorReadThread() = default;
    void run() {}
    void pause() {}
    void resume() {}
    void stop() {}
    void reinit_hw() {}
signals:
    void RPMupdated(float);
};
