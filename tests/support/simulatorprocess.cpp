/*
 * Runs the controller simulator as a child process and points the display's CAN code at its socket
 * folder through an environment variable. start() takes the socket files as the sign of readiness
 * and sets the variable last; openDisplayOnSimulator() belongs after it, and stop(), which the
 * destructor also calls, unsets the variable.
 */
#include "support/simulatorprocess.h"

#include "link/canlink.h"
#include "link/devicetable.h"
#include "support/eventwait.h"
#include "support/temproot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

SimulatorProcess::SimulatorProcess(const TempRoot &root)
    : m_dir(root.real("/tmp/can")), m_root(root.path())
{
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

namespace {
// A simulator built with sanitizers starts slowly on a loaded machine; the
// wait matters only when it does not start at all.
constexpr int kStartMs = 30000;
} // namespace

bool SimulatorProcess::start(bool withDevices)
{
    if (!QDir().mkpath(m_dir))
        return false;
    m_process.setProcessChannelMode(m_capture ? QProcess::SeparateChannels
                                              : QProcess::ForwardedErrorChannel);
    QStringList arguments{m_dir, m_root};
    if (!withDevices)
        arguments << QStringLiteral("--no-gps");
    m_process.start(QCoreApplication::applicationDirPath() +
                        "/../tools/controller-sim/controller-sim",
                    arguments + m_options);
    // A started process may not listen yet, so the socket's appearance is awaited as well.
    if (!m_process.waitForStarted() ||
        !waitUntil([this] { return QFileInfo::exists(m_dir + "/can0"); }, kStartMs))
        return false;
    if (withDevices && !waitUntil(
                           [this] {
                               // isSymLink() looks at the link itself, whereas exists() would
                               // follow it to its target.
                               return QFileInfo(m_root + "/dev/ttyUSB0").isSymLink() &&
                                      QFileInfo::exists(m_dir + "/can1");
                           },
                           kStartMs))
        return false;
    qputenv("VELTRASTRAND_CAN_DIR", m_dir.toLocal8Bit());
    return true;
}

bool SimulatorProcess::stop()
{
    qunsetenv("VELTRASTRAND_CAN_DIR");
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    // It gets ten seconds to end by itself; a simulator that had to be killed counts as failed
    // whatever its exit code.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
        return false;
    }
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QByteArray SimulatorProcess::errors()
{
    // Each read empties the process's buffer, so the pieces are gathered for repeated calls.
    if (m_capture)
        m_errors += m_process.readAllStandardError();
    return m_errors;
}

bool openDisplayOnSimulator()
{
    canlink_reset();
    if (CAN_Initialize() != 0)
        return false;
    return waitUntil([] { return CAN_Lookup_Search(CANDEV_CONTROLLER, 0) >= 0; }, kStartMs);
}
