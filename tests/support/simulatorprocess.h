#pragma once
// The controller simulator as a separate bus process for end-to-end tests:
// it listens in <root>/tmp/can, and the display's CAN stand-in is pointed
// there (VELTRASTRAND_CAN_DIR) until stop().
#include <QProcess>
#include <QString>

class TempRoot;

class SimulatorProcess {
public:
    explicit SimulatorProcess(const TempRoot &root);
    ~SimulatorProcess();

    // Starts the simulator and waits until its bus socket exists.
    bool start();
    // Ends it with SIGTERM; true when it exited cleanly with code 0.
    bool stop();

private:
    QString m_dir;
    QProcess m_process;
};
