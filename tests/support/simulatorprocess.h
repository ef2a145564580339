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

    // Starts the simulator and waits until its bus socket exists. With
    // `withDevices` it also gets the root folder, so it plays the GPS
    // receiver and the second-bus device; start() then also waits for the
    // receiver's link and the second bus's socket.
    bool start(bool withDevices = false);
    // Ends it with SIGTERM; true when it exited cleanly with code 0.
    bool stop();

private:
    QString m_dir;
    QString m_root;
    QProcess m_process;
};
