// Recording, playback and removable media.
#include "mainwindow/mainwindow.h"

#include "gauges/dialogframe.h"
#include "gauges/qmeter.h"
#include "gauges/stylesheets.h"
#include "link/cancommunications.h"
#include "link/canlink.h"
#include "link/datalog.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/odometer.h"
#include "link/playback.h"
#include "link/shiftlight.h"
#include "mainwindow/startup.h"
#include "menus/dlgfilebrowser.h"
#include "menus/mediaprobe.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/shell.h"
#include "sensors/localsensorreadthread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>

namespace {

// This is a logical path: it is compared as it stands with the file browser's answer, and goes
// through platform::sysPath before InitSimulator gets it.
const char autoplayFile[] = "/internal/logs/autoplay.V4.dl";

// Takes an errno value and gives the system's text for it. A negative result becomes EBUSY first,
// so -1 reads as a busy file and not as an unknown error.
QString errorText(int error)
{
    // The recorder answers -1 when a playback holds the log file.
    if (error < 0)
        error = EBUSY;
    char buffer[256];
    // Ended at once, so that the fallback below gives an empty text rather than stray bytes.
    buffer[0] = '\0';
    // The GNU form returns the text, which need not be the buffer.
    const char *text = strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text ? text : buffer);
}

} // namespace

// The first mounted entry of removableMedia wins, so the order of that table is the order of
// preference; with none mounted the internal folder is used. The mounts are looked at on each
// call, so two calls may answer differently when a medium comes or goes between them.
QString MainWindow::getPreferredLogPath()
{
    for (const removableMedium &m : removableMedia)
        if (mediumMounted(QLatin1String(m.mountPoint)))
            return QLatin1String(m.logFolder);
    return QStringLiteral(INTERNAL_LOG_FOLDER);
}

// Walks the table in the same order as getPreferredLogPath, so both name the same medium as long
// as no mount changes between the calls.
QString MainWindow::getPreferredStorageDevice()
{
    for (const removableMedium &m : removableMedia)
        if (mediumMounted(QLatin1String(m.mountPoint)))
            return QLatin1String(m.mountPoint);
    return QStringLiteral(INTERNAL_STORAGE);
}

// The flag sticks: once a stick was seen mounted, the answer stays true without another look, even
// after it is pulled out. goSafelyRemove clears it, and the next call here looks at the mounts
// again.
bool MainWindow::isUSBstickPresent()
{
    if (m_usbStickPresent)
        return true;
    // Entries 0 and 1 are the two that goSafelyRemove unmounts as USB1 and USB2. A medium further
    // down the table can still take logs, but does not bring up the Eject button.
    if (mediumMounted(QLatin1String(removableMedia[0].mountPoint)) ||
        mediumMounted(QLatin1String(removableMedia[1].mountPoint)))
        m_usbStickPresent = true;
    return m_usbStickPresent;
}

// Gives the bytes free on the file system holding the path. A null path and a failed statvfs also
// give 0, so a caller cannot tell them from a full medium.
unsigned long long MainWindow::freespace(const char *path)
{
    struct statvfs st {};
    if (!path || statvfs(platform::sysPathStd(path).c_str(), &st) != 0)
        return 0;
    // 64 bits: a stick of more than 4 GiB must not wrap on a 32-bit board.
    const unsigned long long bytes =
        static_cast<unsigned long long>(st.f_bavail) * static_cast<unsigned long long>(st.f_bsize);
    vlog::info(lcMainWindow(), "freespace of %s is %llu\n", path, bytes);
    return bytes;
}

// The folder comes without a trailing slash. A log begun on 7 March at 14:05 is named
// 03071405.dlz; if that is taken, 03071405_1.dlz is tried, then _2 and so on, up to the first free
// name.
QString MainWindow::logFileName(const QString &folder, const QDateTime &when)
{
    // The name carries neither year nor seconds: a second log in the same
    // minute gets a number rather than overwriting the first.
    const QString stem = folder + QLatin1Char('/') + when.toString(QStringLiteral("MMddHHmm"));
    QString name = stem + QStringLiteral(".dlz");
    // Whatever has the name counts, a link leading nowhere too: the log is
    // never written through one.
    auto taken = [](const QString &logical) {
        // exists() follows a link and is false when its target is missing; isSymLink() catches
        // that case.
        const QFileInfo info(platform::sysPath(logical));
        return info.exists() || info.isSymLink();
    };
    for (int n = 1; taken(name); ++n)
        name = stem + QStringLiteral("_%1.dlz").arg(n);
    return name;
}

// One button both starts and stops, and m_recording decides which. Starting picks a free name,
// opens the log, marks it as live and, for a log on removable media, starts the watch that ends
// the recording when the medium goes.
void MainWindow::handleRecordButton()
{
    // With mismatched firmware the button does nothing at all, not even stop.
    if (zarn_firmware_mismatch)
        return;
    m_screenButtonHideTimer.start(5000);
    if (m_recording) {
        stopRecording(0);
        return;
    }
    const QString name = logFileName(getPreferredLogPath(), QDateTime::currentDateTime());
    m_recordButton->setText(QStringLiteral("Busy.."));
    m_statusBar->showMessage(QStringLiteral("Preparing logfile..."));
    m_statusBar->show();
    // Lets the window paint "Busy.." and the message before logging_start holds up this thread.
    QCoreApplication::processEvents();

    // Only a new file: the name was found free by a look of its own, and
    // whatever took it since (an earlier log seen through a changing
    // medium) is never emptied.
    const int result = logging_start(platform::sysPath(name).toLocal8Bit().constData(), true);
    // The recorder's own state tells whether it records; its result code may
    // come from the controller's configuration read.
    if (logging_status() != 1) {
        m_statusBar->showMessage(
            QStringLiteral("Error creating logfile:%1").arg(errorText(result)));
        m_statusBarHideTimer.start(5000);
        m_recordButton->setText(QStringLiteral("Record"));
        return;
    }
    m_recording = true;
    // Known to every writer, so that none puts another file in its place.
    const platform::FileDescriptor log(platform::openRecordFile(
        platform::sysPath(name).toLocal8Bit().toStdString(), O_RDONLY, "recording", true));
    // The mark stays until stopRecording takes it back with -1.
    platform::setLiveRecording(log.get());
    m_recordButton->setText(QStringLiteral("Stop"));
    m_statusBar->showMessage(QStringLiteral("Recording to %1").arg(name));
    // A hide timer still running from an earlier message would take the bar away; stopped, it
    // leaves the file name in view while recording.
    m_statusBarHideTimer.stop();
    m_statusBar->show();

    // A log on a stick or card is watched: pulled out, it takes the log with
    // it, so the recording stops and says so.
    m_recordingMedium.clear();
    // The added slash makes the whole folder name count: with a log folder /a/logs, the file
    // /a/logs2/x.dlz does not match. A log in the internal folder matches no medium, leaves
    // m_recordingMedium empty and is not watched.
    for (const removableMedium &m : removableMedia)
        if (name.startsWith(QLatin1String(m.logFolder) + QLatin1Char('/')))
            m_recordingMedium = QLatin1String(m.mountPoint);
    if (!m_recordingMedium.isEmpty()) {
        // This runs at every start of a watched recording. Without UniqueConnection each start
        // would add another connection, and one timeout would call the slot several times.
        connect(&m_recordingMediumTimer, &QTimer::timeout, this, &MainWindow::checkRecordingMedium,
                Qt::UniqueConnection);
        m_recordingMediumTimer.start(1500);
    }
}

// Runs every 1.5 seconds while a log on removable media is open, so a pulled medium is noticed
// within about that time. Should it run with nothing to watch, it turns its own timer off.
void MainWindow::checkRecordingMedium()
{
    if (!m_recording || m_recordingMedium.isEmpty()) {
        m_recordingMediumTimer.stop();
        return;
    }
    // ENODEV goes through stopRecording to errorText, so the status bar shows the system's text
    // for a missing device.
    if (!mediumMounted(m_recordingMedium))
        stopRecording(ENODEV);
}

// Closes the log for whatever reason: 0 is an ordinary stop, any other value is an error shown to
// the user for 10 seconds. It does not check m_recording itself; the callers here do.
void MainWindow::stopRecording(int error)
{
    m_recordButton->setText(QStringLiteral("Record"));
    // Cleared before processEvents below, so that nothing handled there takes this recording as
    // still running.
    m_recording = false;
    m_recordingMediumTimer.stop();
    m_statusBar->showMessage(QStringLiteral("Closing logfile..."));
    logging_stop();
    // The mark goes only after logging_stop, so the file counts as live for as long as the
    // recorder may still write to it.
    platform::setLiveRecording(-1);
    QCoreApplication::processEvents();
    // Written data may still sit in the kernel's cache; sync has it written out before the user is
    // told the log is complete and may pull the stick.
    platform::shellSystem(QStringLiteral("sync"));
    if (error) {
        m_statusBar->showMessage(QStringLiteral("Error writing logfile:%1").arg(errorText(error)));
        m_statusBarHideTimer.start(10000);
    } else if (g_standalone_enabled || m_controllerFound) {
        m_statusBar->showMessage(QStringLiteral("Logging complete"));
        m_statusBarHideTimer.start(2000);
    } else {
        m_statusBar->showMessage(QStringLiteral("Waiting for data..."));
        m_statusBarHideTimer.start(4000);
    }
    m_statusBar->show();
}

// Toggles playback. It is also the way the demo repeats: handleSimulatorShutdown calls it with
// m_autoplay still set, which skips the file dialog and plays the same file again.
void MainWindow::handlePlaybackMenu()
{
    if (m_recording)
        stopRecording(0);
    m_screenButtonHideTimer.start(5000);
    m_playbackButton->raise();
    if (g_debuggingenabled)
        qCDebug(lcMainWindow) << "playback, demo mode=" << m_autoplay << "m_simulatormode"
                              << m_playbackRunning;

    if (m_playbackRunning) {
        // The end arrives later as Simulator_shutdown.
        if (g_debuggingenabled)
            qCDebug(lcMainWindow) << "user requested simulator to stop";
        // This only asks for the end. m_playbackRunning stays true until handleSimulatorShutdown
        // clears it and puts the button's text back.
        cansimulator_abort();
        return;
    }

    // Row 0 means there is no light to drive.
    if (const int row = drivenShiftlightRow()) {
        bool valid;
        {
            // Held only for the look at the record: std::mutex is not recursive, so a light update
            // that took it again on this thread would hang.
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            valid = local_to_zarn.records[row].io_type == 21;
        }
        if (valid) {
            update_shiftlight(row, 0);
            update_shiftlight_side_leds(row, 0, 0, 0, 0, 0);
        }
    }

    // Local sensor readings must not mix with the played ones. The thread resumes at the end of
    // this method if nothing was started, otherwise in handleSimulatorShutdown.
    if (m_localThread)
        m_localThread->pause();
    qCDebug(lcMainWindow) << " can statistics: canrxframes=" << canreceivedframes.load();
    m_playbackButton->clearFocus();

    QString file;
    if (m_autoplay) {
        file = QLatin1String(autoplayFile);
    } else {
        dlgFileBrowser dialog(this, QStringLiteral("Select Log File"),
                              QStringLiteral("<small>Select the log file for playback.</small>"),
                              QString());
        dialog.setNameFilters({QStringLiteral("*.dl"), QStringLiteral("*.dlz"),
                               QStringLiteral("*.DL"), QStringLiteral("*.DLZ")});
        dialog.configureAction1Button(QStringLiteral("Open"), true);
        dialog.setEnableDelete(true);
        if (dialog.exec() == QDialog::Accepted) {
            // Open with no file picked names the folder shown: nothing to play.
            const QStringList chosen = dialog.selectedFiles();
            if (!chosen.isEmpty() && !QFileInfo(platform::sysPath(chosen.first())).isDir())
                file = chosen.first();
        }
        // Picking the demo file by hand switches demo mode on: the screens then advance every 10
        // seconds, and the file starts over at its end.
        if (file == QLatin1String(autoplayFile)) {
            m_autoplay = true;
            connect(&m_autoplayTimer, &QTimer::timeout, this, &MainWindow::goNextScreen,
                    Qt::UniqueConnection);
            m_autoplayTimer.start(10000);
        }
    }
    m_playbackFile = file;

    bool started = false;
    if (!file.isEmpty()) {
        // InitSimulator answers 0 for success. A missing m_canComms ends in the same message as a
        // file that cannot be played.
        if (m_canComms && m_canComms->InitSimulator(platform::sysPath(file)) == 0) {
            started = true;
            m_playbackRunning = true;
            m_statusBar->show();
            m_statusBarHideTimer.stop();
            doHideScreenButtons();
        } else {
            informationBox(this, QStringLiteral("Error"), QStringLiteral("Unsupported log file"));
        }
    }

    if (m_playbackRunning) {
        m_playbackButton->setText(QStringLiteral("Stop"));
    } else {
        // A cancelled dialog or a file that fails to open also ends demo mode, so the screens stop
        // paging by themselves.
        m_autoplay = false;
        m_autoplayTimer.stop();
        doHideScreenButtons();
        qCDebug(lcMainWindow) << "simulator mode off";
    }
    if (!started) {
        StartLiveMode();
        if (m_localThread)
            m_localThread->resume();
    }
    resetGauges();
    updateStatusBar();
}

// The argument tells how playback ended: cut short, corrupt, any other nonzero value for complete,
// or 0 for an end without a message. Demo mode shows no box, which would wait for a tap and hold
// up the next round.
void MainWindow::handleSimulatorShutdown(int interactive)
{
    updateStatusBar();
    if (g_debuggingenabled)
        qCDebug(lcMainWindow) << "mainwindow:handleSimulatorShutdown";
    m_statusBar->clearMessage();
    if (m_canComms)
        m_canComms->DeInitSimulator();
    // Must be false before handlePlaybackMenu is called below, which would otherwise take the call
    // as a request to stop.
    m_playbackRunning = false;
    m_playbackButton->setText(QStringLiteral("Playback"));
    m_playbackButton->clearFocus();
    if (!m_autoplay && interactive == PLAYBACK_ENDS_EARLY) {
        // A recording cut short (a power loss): its whole records played.
        const unsigned long played = cansim_recordsread;
        const QString text =
            played == 0 ? QStringLiteral("The log file ends early, before its first record: "
                                         "nothing was played.")
            : played == 1
                ? QStringLiteral("The log file ends early, after its first record: "
                                 "that record was played.")
                : QStringLiteral("The log file ends early, after %1 records: they were played.")
                      .arg(played);
        informationBox(this, QStringLiteral("Playback"), text);
    } else if (!m_autoplay && interactive == PLAYBACK_CORRUPT) {
        // Stopped at a record whose clock jumps: what came before it played.
        const unsigned long played = cansim_recordsread;
        const QString text =
            played == 1 ? QStringLiteral("The log file may be corrupt: its time jumps after its "
                                         "first record, which was played. Playback stopped there.")
                        : QStringLiteral("The log file may be corrupt: its time jumps after %1 "
                                         "records, which were played. Playback stopped there.")
                              .arg(played);
        informationBox(this, QStringLiteral("Playback"), text);
    } else if (!m_autoplay && interactive) {
        informationBox(this, QStringLiteral("Playback"), QStringLiteral("Playback complete\n"));
    }
    m_controllerFound = false;

    if (m_autoplay) {
        // The next round starts without going through live mode, and the local sensors stay
        // paused. If the file no longer opens, handlePlaybackMenu itself returns to live mode.
        handlePlaybackMenu();
        return;
    }
    {
        QMutexLocker guard(m_gaugeListLock);
        for (int i = 0; i < m_gaugeCount; ++i)
            if (m_gauges[i])
                m_gauges[i]->setValue(0);
    }
    // Fetched before the lock is taken, so that the lock covers just the one store.
    const float odometer = odometerValue();
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        local_to_zarn.records[36].data.value = odometer;
    }
    StartLiveMode();
    if (m_localThread)
        m_localThread->resume();
}

// The order matters: the log is closed, the working directory leaves the stick, and only then is
// it unmounted. The message is put together from what each unmount answered.
void MainWindow::goSafelyRemove()
{
    // A log open on a stick is closed before the stick goes.
    if (m_recording)
        stopRecording(0);
    // A working directory on the stick would keep the file system in use and make the unmount
    // fail.
    QDir::setCurrent(platform::sysPath(QStringLiteral("/internal/")));

    bool mounted[2] = {false, false};
    int code[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        const QString point = QLatin1String(removableMedia[i].mountPoint);
        if (mediumMounted(point)) {
            mounted[i] = true;
            code[i] = unmountMedium(point);
        }
    }
    qCDebug(lcMainWindow) << "safelyremove" << code[0] << code[1];

    // Any failed unmount leaves the stick in use: it is reported as busy,
    // never as removable.
    const bool busy[2] = {mounted[0] && code[0] != 0, mounted[1] && code[1] != 0};
    const bool freed[2] = {mounted[0] && code[0] == 0, mounted[1] && code[1] == 0};
    const auto names = [](const bool which[2]) {
        QString text;
        if (which[0])
            text += QStringLiteral("USB1");
        if (which[0] && which[1])
            text += QLatin1Char(',');
        if (which[1])
            text += QStringLiteral("USB2");
        return text;
    };
    QString message;
    if (busy[0] || busy[1]) {
        message = QStringLiteral("Memory stick ") + names(busy) +
                  QStringLiteral(" is busy.  Please eject at a later time");
    } else if (!freed[0] && !freed[1]) {
        // Pulled without Eject: there is nothing left to eject either.
        message = QStringLiteral("Memory stick not present, nothing to eject");
        m_usbStickPresent = false;
        m_ejectButton->hide();
    } else {
        message = QStringLiteral("You may now remove memory stick: ") + names(freed);
        // Cleared so that isUSBstickPresent looks at the mounts again and finds the next stick.
        m_usbStickPresent = false;
        m_ejectButton->hide();
    }
    informationBox(this, QStringLiteral("Device Removal"), message);
}
