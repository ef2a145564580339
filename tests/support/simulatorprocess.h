#pragma once
// The controller simulator as a separate bus process for end-to-end tests:
// it listens in <root>/tmp/can, and the display's CAN stand-in is pointed
// there (VELTRASTRAND_CAN_DIR) until stop().
#include <QProcess>
#include <QString>
#include <QStringList>

class TempRoot;

class SimulatorProcess {
public:
    explicit SimulatorProcess(const TempRoot &root);
    ~SimulatorProcess();

    // Starts the simulator with the root folder (for its sensor devices) and
    // waits until its bus socket exists. With `withDevices` it also plays the
    // GPS receiver and the second-bus device; start() then also waits for the
    // receiver's link and the second bus's socket.
    bool start(bool withDevices = false);
    // Ends it with SIGTERM; true when it exited cleanly with code 0.
    bool stop();

    // Keeps the simulator's standard error for errors() instead of passing it
    // on; set before start().
    void setCaptureErrors(bool on) { m_capture = on; }
    // What the simulator printed so far (with setCaptureErrors).
    QByteArray errors();
    // Options passed after the folders (for example "--firmware=0x05000000");
    // set before start().
    void setOptions(const QStringList &options) { m_options = options; }

private:
    QString m_dir;
    QString m_root;
    bool m_capture = false;
    QByteArray m_errors;
    QStringList m_options;
    QProcess m_process;
};

// Opens the display's CAN stand-in afresh (after canlink_reset) on the
// simulator's bus and waits until the display knows the controller; false
// where the port did not open or the controller was not heard.
bool openDisplayOnSimulator();
