// The display tick, the engine-speed push and the status bar.
//
// Engine speed is pushed by the link (handleRPMUpdate); everything else is
// polled: every 33 ms the tick copies each gauge's value out of the live
// tables and hands it to the gauge, and every 100 ms read_localsensors polls
// the GPS receiver and writes a data-log record when no controller does.
// Values are copied under monitoraccess_lock and drawn outside it; the gauge
// list lock is never held together with it.
#include "mainwindow/mainwindow.h"

#include "gauges/graphtrace.h"
#include "gauges/qmeter.h"
#include "gauges/switchedoutput.h"
#include "link/cancommunications.h"
#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/datalog.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/odometer.h"
#include "link/playback.h"
#include "link/shiftlight.h"
#include "link/zarncanmsg.h"
#include "mainwindow/startup.h"
#include "menus/shiftlightleds.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/shell.h"
#include "platform/systemclock.h"
#include "sensors/localsensorreadthread.h"
#include "tuning/mirror/gcf.h"

#include <QDebug>
#include <QFileInfo>
#include <QGraphicsTextItem>
#include <QMutexLocker>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

namespace {

// Monitor entries the tick reads by name.
enum {
    MON_RPM = 1,
    MON_TARGET_AFR = 5,
    MON_AFR_LEFT = 6,
    MON_CL_STATUS = 14,
    MON_BARO = 35,
    MON_SPEED = 258,
};

// Own channel rows of the GPS receiver and the odometer.
enum {
    ROW_GPS_STATUS = 10,
    ROW_GPS_SPEED = 11,
    ROW_GPS_LAT = 12,
    ROW_GPS_LONG = 13,
    ROW_GPS_ELV = 14,
    ROW_GPS_DIR = 15,
    ROW_ODOMETER = 36,
    ROW_FIRST_OUTPUT_PIN = 16,
    ROW_SHIFTLIGHT_TYPE = 21,
};

// StatusMessage rows written into own channels.
enum : uint32_t {
    ST_OK = 0,
    ST_UNDEFINED = 17,
    ST_ERROR = 18,
    ST_NO_FIX = 23,
    ST_NO_SPEED = 26,
    ST_ACQUIRING = 54,
    ST_NO_GPS = 55,
};

constexpr int kMenuFrameSpacingMs = 500;
constexpr int kStatusHideMs = 5000;
constexpr int kPlaybackTextMax = 132;
constexpr char kDashVersion[] = "6.0";

uint64_t controllerClock()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return rawrtc;
}

float_channel monitorEntry(int entry)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return Monitor[entry];
}

// While the main menu is open the light gets at most one frame per half
// second of the controller's clock (a clock that went back sends at once).
bool menuAllowsFrame(bool menuOpen, uint64_t *last)
{
    if (!menuOpen)
        return true;
    const uint64_t now = controllerClock();
    if (now > *last + kMenuFrameSpacingMs || now < *last) {
        *last = now;
        return true;
    }
    return false;
}

int secondsOfDay(const tm &t)
{
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// The time a clock gauge shows: the controller's clock (UTC breakdown) once
// a controller was found or during a playback, the local time before.
int clockGaugeSeconds(bool controllerTime)
{
    tm broken{};
    if (controllerTime) {
        const time_t t = time_t(controllerClock() / 1000);
        if (!gmtime_r(&t, &broken))
            return 0;
    } else {
        const time_t t = time(nullptr);
        if (!localtime_r(&t, &broken))
            return 0;
    }
    return secondsOfDay(broken);
}

// The UTC time of a GPS record as seconds since 1970; false for a date or
// time that does not exist (the fields are checked by converting back).
bool gpsUtcSeconds(const _nmeaTIME &utc, time_t *out)
{
    if (utc.year < 70 || utc.month < 0 || utc.month > 11 || utc.day < 1 || utc.day > 31 ||
        utc.hour < 0 || utc.hour > 23 || utc.minute < 0 || utc.minute > 59 || utc.second < 0 ||
        utc.second > 59)
        return false;
    tm broken{};
    broken.tm_year = utc.year;
    broken.tm_mon = utc.month;
    broken.tm_mday = utc.day;
    broken.tm_hour = utc.hour;
    broken.tm_min = utc.minute;
    broken.tm_sec = utc.second;
    const time_t t = timegm(&broken);
    tm back{};
    if (t == time_t(-1) || !gmtime_r(&t, &back))
        return false;
    if (back.tm_year != utc.year || back.tm_mon != utc.month || back.tm_mday != utc.day)
        return false;
    *out = t;
    return true;
}

QString diagnosticOverlay(CanCommunications *comms, const gps &receiver)
{
    const time_t now = time(nullptr);
    char local[32] = "";
    ctime_r(&now, local);
    QString dash = QString::fromLatin1(local).trimmed();
    dash += QString::asprintf(" %s%ld%s", tzname[0], long(timezone / 3600), tzname[1]);

    const uint64_t clock = controllerClock();
    const time_t rtcSeconds = time_t(clock / 1000);
    tm rtc{};
    QString rtcText;
    char asc[32] = "";
    if (gmtime_r(&rtcSeconds, &rtc) && asctime_r(&rtc, asc)) {
        // "Www Mmm dd hh:mm:ss yyyy": the hundredths go before the year.
        const QString text = QString::fromLatin1(asc).trimmed();
        const int yearAt = text.lastIndexOf(QLatin1Char(' '));
        rtcText =
            text.left(yearAt) + QString::asprintf(".%02u %s", unsigned(clock % 100),
                                                  text.mid(yearAt + 1).toLatin1().constData());
    }
    const float baro = monitorEntry(MON_BARO).value;
    QString html = QString::asprintf(
        "DASH: %s<br>RTC: %s (%d)<br>baro: %4.2f<br>skip: %u    rpm skip: %u",
        dash.toLatin1().constData(), rtcText.toLatin1().constData(), 4, double(baro),
        comms ? comms->missedUpdates() : 0u, comms ? comms->missedRPMUpdates() : 0u);
    if (receiver.isPresent()) {
        html += QString::asprintf("<br>gps %2d:%02d:%02d", info.utc.hour, info.utc.minute,
                                  info.utc.second);
        html += QString::asprintf("  spd=%3.1f  hdg=%03.0f", info.speed, info.direction);
        const char *fix = info.fix == 2 ? "2d" : info.fix == 3 ? "3D" : "--";
        html += QString::asprintf("<br>sat %-2d/%2d hdop=%2.1f sig=%d fix=%s", info.satellitesInUse,
                                  info.satellitesInView, info.hdop, info.fix, fix);
    }
    return html;
}

} // namespace

int drivenShiftlightRow()
{
    if (!g_dash_drives_shiftlight)
        return 0;
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    const int row = shiftlight_icf.row;
    if (row <= 0 || row >= LOCAL_CHANNEL_COUNT)
        return 0;
    return row;
}

void MainWindow::handleRPMUpdate(float rpm)
{
    m_lastRpm = rpm;
    if (!m_editMode || screenLockedForEdit()) {
        QMutexLocker lock(m_gaugeListLock);
        for (QMeter *gauge : m_rpmGauges)
            if (gauge)
                gauge->setValue(double(rpm));
    }
    const int row = drivenShiftlightRow();
    if (row > 0 && menuAllowsFrame(m_mainMenuOpen, &m_lastShiftlightUpdate))
        update_shiftlight(row, rpm);
    if (g_debuggingenabled && m_lowerText)
        m_lowerText->setPlainText(QString::asprintf("rpm: %7.0f", double(rpm)));
    if (m_canComms)
        m_canComms->rpmUpdateProcessed();
}

// One gauge's value as the tick gives it: a clock gauge (no channel) the
// time, any other its channel's value and, when it has one, its second
// value. A dial glides to its value unless `smooth` is off.
void MainWindow::feedGauge(QMeter *gauge, bool controllerTime, bool smooth)
{
    floatch *primary = gauge->floatchptr();
    if (!primary) {
        gauge->setValue(double(clockGaugeSeconds(controllerTime)));
        return;
    }
    floatch *secondary = gauge->secondaryFloatchptr();
    float value;
    float secondValue = 0.0f;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        value = primary->value;
        if (secondary)
            secondValue = secondary->value;
    }
    if (gauge->gaugeType() == QMETER_ANALOG && smooth)
        gauge->setSmoothedValue(double(value), 75);
    else
        gauge->setValue(double(value));
    if (secondary)
        gauge->setSecondaryValue(double(secondValue));
}

void MainWindow::feedAfrMeter()
{
    if (!m_afrMeter)
        return;
    // The meter shows its own channel (left, right, average or the target
    // itself); AFR Left only stands in for a meter without one.
    const floatch *own = m_afrMeter->floatchptr();
    float_channel closedLoop, target, afr;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        closedLoop = Monitor[MON_CL_STATUS];
        target = Monitor[MON_TARGET_AFR];
        afr = own ? *own : Monitor[MON_AFR_LEFT];
    }
    const bool closed = closedLoop.value == 1.0f;
    m_afrMeter->setStatus(closed ? QStringLiteral("Closed Loop") : QStringLiteral("Open Loop"));
    if (closed)
        m_afrMeter->setTargetAnimate(double(target.value));
    else
        m_afrMeter->setTargetNoRotate(double(target.value));
    m_afrMeter->setValue(double(afr.value));
}

// Every gauge of the screen takes its value once, engine-speed gauges and
// the air-fuel meter included. In customize mode the tick leaves the gauges
// alone (a gauge being moved or edited keeps still), so a screen laid out
// or a gauge added there would otherwise show the zero it is built with
// rather than the vehicle's value or "No Data".
void MainWindow::feedScreenGauges()
{
    const bool controllerTime = m_playbackRunning || m_controllerFound;
    for (QMeter *gauge : m_gauges)
        if (gauge)
            feedGauge(gauge, controllerTime, false);
}

void MainWindow::showLiveValues()
{
    feedScreenGauges();
    feedAfrMeter();
}

void MainWindow::handleupdateParameters()
{
    // While nobody sees the screens the dials take their values without the
    // glide, which would otherwise run its steps for nothing.
    const bool covered = screensCovered();
    // A screen locked against customizing keeps showing its channels in
    // customize mode: none of its gauges is being edited.
    if (!m_editMode || screenLockedForEdit()) {
        const bool controllerTime = m_playbackRunning || m_controllerFound;
        for (QMeter *gauge : m_gauges) {
            if (!gauge)
                continue;
            if (gauge->floatchptr()) {
                QMutexLocker lock(m_gaugeListLock);
                bool engineSpeed = false;
                for (QMeter *rpmGauge : m_rpmGauges)
                    engineSpeed = engineSpeed || rpmGauge == gauge;
                if (engineSpeed)
                    continue;
            }
            feedGauge(gauge, controllerTime, !covered);
        }

        if (m_playbackRunning) {
            QMeter *rpmGauges[MAX_RPM_GAUGES];
            {
                QMutexLocker lock(m_gaugeListLock);
                std::copy(std::begin(m_rpmGauges), std::end(m_rpmGauges), rpmGauges);
            }
            for (QMeter *gauge : rpmGauges) {
                if (!gauge || !gauge->floatchptr())
                    continue;
                float value;
                {
                    std::lock_guard<std::mutex> guard(monitoraccess_lock);
                    value = gauge->floatchptr()->value;
                }
                gauge->setValue(double(value));
            }
        }

        feedAfrMeter();

        if (!m_peaksResetDone && monitorEntry(MON_RPM).value > 500.0f) {
            if (g_debuggingenabled)
                qCDebug(lcMainWindow) << " resetting peak indicators ";
            for (QMeter *gauge : m_gauges) {
                if (!gauge)
                    continue;
                if (gauge->minPeakIndicatorEnabled()) {
                    gauge->setMinPeakIndicatorEnabled(false);
                    gauge->setMinPeakIndicatorEnabled(true);
                }
                if (gauge->maxPeakIndicatorEnabled()) {
                    gauge->setMaxPeakIndicatorEnabled(false);
                    gauge->setMaxPeakIndicatorEnabled(true);
                }
            }
            m_peaksResetDone = true;
            if (!zarn_firmware_mismatch && !m_recording)
                m_statusBarHideTimer.start(kStatusHideMs);
        }
    }

    // The light's side LEDs follow their channels in edit mode too.
    if (const int row = drivenShiftlightRow()) {
        shiftlight_icf_struct icf;
        bool isLight;
        {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            icf = shiftlight_icf;
            isLight = local_to_zarn.records[row].io_type == ROW_SHIFTLIGHT_TYPE;
        }
        if (isLight) {
            ShiftlightSideLed leds[SHIFTLIGHT_SIDE_LEDS];
            for (int i = 0; i < SHIFTLIGHT_SIDE_LEDS; ++i)
                leds[i] =
                    shiftlight_side_led(icf.led[i], shiftlight_led_reading(icf.led[i].channel));
            if (menuAllowsFrame(m_mainMenuOpen, &m_lastSideLedUpdate))
                update_shiftlight_side_leds(row, leds[0].code, leds[1].code, leds[2].code,
                                            leds[3].code, shiftlight_flash_byte(leds));
        }
    }

    if (g_debuggingenabled && m_upperText)
        m_upperText->setHtml(diagnosticOverlay(m_canComms, m_gps));

    // The graphs' histories go on for the channels no graph paints now (a
    // screen away or covered): shown again, a graph has the time between.
    sampleGraphTraces(platform::monotonicUs());

    // One frame per tick, with only what changed since the last one; none
    // while nobody can see the screens (the values above still flow, and
    // the first tick after shows them).
    if (!covered)
        for (QMeter *gauge : m_gauges)
            if (gauge)
                gauge->flushRepaint();

    updateStatusBar();
    if (m_canComms)
        m_canComms->parameterUpdateProcessed();
}

void MainWindow::read_localsensors()
{
    if (!m_playbackRunning) {
        const int result = m_gps.run(&info);
        local_channel_record *rows = local_to_zarn.records;
        const bool gpsSpeed = local_to_zarn.odo_speed_source == 0;
        if (result == -2) {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            rows[ROW_GPS_STATUS].data = float_channel{1.0f, ST_NO_GPS};
            for (int row = ROW_GPS_SPEED; row <= ROW_GPS_DIR; ++row)
                rows[row].data.status = ST_NO_GPS;
            if (gpsSpeed) {
                rows[ROW_ODOMETER].data.status = ST_NO_SPEED;
                Monitor[MON_SPEED] = float_channel{0.0f, ST_NO_GPS};
            }
        } else if (!m_gps.isPresent()) {
            vlog::info(lcMainWindow(), "gps not present anymore\n");
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            rows[ROW_GPS_STATUS].data.status = ST_ERROR;
        } else {
            const int fix = info.fix;
            bool fixChanged = false;
            {
                std::lock_guard<std::mutex> guard(monitoraccess_lock);
                if (rows[ROW_GPS_STATUS].data.value != float(fix)) {
                    rows[ROW_GPS_STATUS].data =
                        float_channel{float(fix), fix < 2 ? ST_NO_FIX : ST_OK};
                    fixChanged = true;
                }
            }
            if (fixChanged && m_clockNotSetFromGps && info.signal > 0) {
                time_t utc = 0;
                if (!gpsUtcSeconds(info.utc, &utc)) {
                    vlog::info(lcMainWindow(), "GPS: impossible date %d-%02d-%02d, clock not set\n",
                               info.utc.year + 1900, info.utc.month + 1, info.utc.day);
                } else if (!platform::setSystemClock(utc) ||
                           platform::shellSystem(QStringLiteral("/sbin/hwclock -w -u")) != 0) {
                    vlog::info(lcMainWindow(), "GPS: error saving time\n");
                } else {
                    vlog::info(lcMainWindow(), "Clock set by gps to %2d:%02d:%02d\n", info.utc.hour,
                               info.utc.minute, info.utc.second);
                    m_clockNotSetFromGps = false;
                    for (QMeter *gauge : m_gauges)
                        if (gauge)
                            gauge->resetUpdateTimer();
                }
            }
            const float mph = float(info.speed * 0.621371);
            if (fix <= 1) {
                std::lock_guard<std::mutex> guard(monitoraccess_lock);
                rows[ROW_GPS_DIR].data.status = ST_ACQUIRING;
                rows[ROW_GPS_SPEED].data = float_channel{0.0f, ST_ACQUIRING};
                if (gpsSpeed) {
                    rows[ROW_ODOMETER].data.status = ST_NO_SPEED;
                    Monitor[MON_SPEED] = float_channel{0.0f, ST_ACQUIRING};
                }
            } else {
                {
                    std::lock_guard<std::mutex> guard(monitoraccess_lock);
                    rows[ROW_GPS_DIR].data.status = ST_OK;
                    rows[ROW_GPS_SPEED].data = float_channel{mph, ST_OK};
                    if (gpsSpeed)
                        rows[ROW_ODOMETER].data.status = ST_OK;
                }
                if (gpsSpeed) {
                    update_odometer(mph);
                    std::lock_guard<std::mutex> guard(monitoraccess_lock);
                    Monitor[MON_SPEED] = float_channel{mph, ST_OK};
                }
            }
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            rows[ROW_GPS_DIR].data.value = float(info.direction);
            rows[ROW_GPS_LAT].data = float_channel{float(info.latitude), ST_OK};
            rows[ROW_GPS_LONG].data = float_channel{float(info.longitude), ST_OK};
            rows[ROW_GPS_ELV].data =
                float_channel{float(info.elevation * 3.2808399), fix == 3 ? ST_OK : ST_UNDEFINED};
        }
    }

    if (m_recording) {
        const int result =
            m_controllerFound ? logging_status() : logging_writerecord(unsigned(controllerClock()));
        if (result != 1)
            stopRecording(result);
    }
}

void MainWindow::updateStatusBar()
{
    if (!m_statusBar)
        return;
    if (!m_editMode && m_autoplay && !is_can_muted()) {
        if (m_statusBar->isVisible())
            m_statusBar->hide();
        return;
    }

    if (m_playbackRunning) {
        QString text = m_playbackFile;
        if (cansim_fileheader.majorversion == 0 && cansim_fileheader.minorversion >= 2) {
            text = QFileInfo(m_playbackFile).fileName();
            if (g_debuggingenabled)
                text += QString::asprintf(", ECU v%04x ser #%d", cansim_fileheader.ecu_version,
                                          int(cansim_fileheader.ecu_serial));
            else
                text += QString::asprintf(", ECU ser #%d", int(cansim_fileheader.ecu_serial));
        }
        const unsigned long size = m_canComms ? m_canComms->getSimulatorFileSize() : 0;
        const unsigned long position = m_canComms ? m_canComms->getSimulatorFilePos() : 0;
        const double share = size ? double(position) / double(size) * 100.0 : 0.0;
        text += QString::asprintf(" (%.0f %%)", share);
        // Repaints only when the share shown has moved.
        m_statusBar->showMessage(text.left(kPlaybackTextMax));
        return;
    }

    if (is_can_muted()) {
        m_statusBarHideTimer.stop();
        m_controllerFound = false;
        m_statusBar->showMessage(
            QStringLiteral("External firmware update in progress, Dash is offline..."));
        m_statusBar->show();
        return;
    }

    // Without an open port there is nothing to wait for: the failure text
    // stays in view, with the link's latest reason while it tries again, as
    // every gauge says "No Data" and only this says why.
    // A message the program put up meanwhile (a recording, its failure) is
    // left for the user to read; the reason comes back once it is cleared.
    if (m_canComms && m_canComms->getSocket() == 0 && !m_canComms->openFailure().isEmpty()) {
        m_statusBarHideTimer.stop();
        const QString closed = canClosedText(m_canComms->openFailure());
        const QString shown = m_statusBar->currentMessage();
        // What this tick itself said of the bus and the controller is out of
        // date once the port is closed.
        const bool ours = shown.isEmpty() || shown.startsWith(canClosedText(QString())) ||
                          shown.startsWith(QLatin1String("EFI: ")) ||
                          shown == QLatin1String("Waiting for data...");
        if (shown != closed && ours)
            m_statusBar->showMessage(closed);
        m_statusBar->show();
        return;
    }

    if (g_standalone_enabled || m_controllerFound)
        return;

    if (!m_canComms || m_canComms->getSocket() == 0)
        return;

    const QString waiting = QStringLiteral("Waiting for data...");
    if (!m_recording && m_statusBar->currentMessage() != waiting)
        m_statusBar->showMessage(waiting);

    // Shows a text that must stay until it is dealt with.
    auto keepShown = [this](const QString &text) {
        m_statusBarHideTimer.stop();
        m_statusBar->show();
        m_statusBar->showMessage(text);
        m_statusBar->update();
    };

    for (int slot = 0; slot < CAN_LOOKUP_ENTRIES; ++slot) {
        const CanLookupEntry entry = CAN_Lookup_Get(slot);
        if (!entry.used || entry.devicetype != CANDEV_CONTROLLER)
            continue;
        if (CAN_ReadSystemInfo(0) != 1) {
            vlog::info(lcMainWindow(), " no response from ZARN s/n %d\n", int(entry.serial));
            m_statusBarHideTimer.stop();
            m_statusBar->show();
            // The receive thread may have reused the slot meanwhile: only
            // this controller's entry is freed.
            CAN_Lookup_Free(slot, entry.devicetype, entry.serial);
            continue;
        }
        m_controllerFound = true;
        set_zarn_found(1);
        QString text = QStringLiteral("EFI: ");
        if (cached_ecu_info.controllertype > 1) {
            text += QString::asprintf(" Unsupported ECU type (%d), upgrade required",
                                      int(cached_ecu_info.controllertype));
            zarn_firmware_mismatch = true;
            keepShown(text);
            return;
        }
        text += QString::asprintf("ser %d ", int(cached_ecu_info.serialnumber));
        const uint32_t firmware = cached_ecu_info.firmwareversion;
        if ((firmware >> 16) != 0x0600u) {
            if (firmware >> 24)
                text +=
                    QString::asprintf(" Firmware mismatch (EFI v%x.%x, DASH v%s) - please upgrade",
                                      firmware >> 24, (firmware >> 16) & 0xFFu, kDashVersion);
            else
                text += QString::asprintf(" Firmware mismatch (EFI v%x, DASH v%s) - please upgrade",
                                          firmware, kDashVersion);
            zarn_firmware_mismatch = true;
            keepShown(text);
            return;
        }
        const int gcf = get_gcf();
        if (gcf == 106) {
            m_controllerFound = true;
            m_controllerProtected = true;
            vlog::info(lcMainWindow(), "zarn is protected\n");
        } else if (gcf != 0) {
            m_controllerFound = false;
            vlog::info(lcMainWindow(), "cannot grab gcf (err %d)\n", gcf);
            return;
        }
        if (m_controllerProtected || CAN_GetLCDConfigurationfromZARN(0) != 0)
            continue;
        vlog::info(lcMainWindow(), " got config info %s\n", text.toLatin1().constData());
        soft_switch_record states[SOFT_SWITCHES];
        const int r = zarnExchange(CMD_READ_SOFT_SWITCH, 0x700, 0, sizeof states, nullptr, 0,
                                   states, sizeof states, 200, 2);
        if (r == 0) {
            std::memcpy(lcdSoftSwitches, states, sizeof states);
            for (SwitchedOutput *output : m_switches) {
                if (!output)
                    continue;
                // Channel 0 switches nothing and has no state to show.
                const int channel = output->channel();
                float value;
                if (channel >= 1 && channel <= SOFT_SWITCHES) {
                    value = lcdSoftSwitches[channel - 1].value;
                } else if (channel > SOFT_SWITCHES && channel <= MAX_SCREEN_SWITCHES) {
                    std::lock_guard<std::mutex> guard(monitoraccess_lock);
                    value = local_to_zarn.records[ROW_FIRST_OUTPUT_PIN + channel - 11].data.value;
                } else {
                    continue;
                }
                output->storeValue(value);
                output->outputUpdated(channel, value);
            }
        } else {
            vlog::info(lcMainWindow(), "(E) %d err retrieving ZARN switch state\n", r);
        }
        m_statusBarHideTimer.start(kStatusHideMs);
        m_statusBar->showMessage(text);
        m_statusBar->update();
        return;
    }
}

bool MainWindow::StartLiveMode()
{
    m_playbackRunning = false;
    if (m_playbackButton)
        m_playbackButton->setText(QStringLiteral("Playback"));
    if (!g_standalone_enabled) {
        m_controllerFound = false;
    } else {
        qCDebug(lcMainWindow) << "can0 initialized for standalone, socket = "
                              << (m_canComms ? m_canComms->getSocket() : 0);
        if (m_localThread)
            m_localThread->resume();
    }
    return true;
}

void MainWindow::handleOutputChanged(int channel, float value)
{
    qCDebug(lcMainWindow) << " output" << channel << "=" << value << "success";
}

int MainWindow::resetGauges()
{
    m_peaksResetDone = false;
    for (QMeter *gauge : m_gauges)
        if (gauge)
            gauge->resetThreshold();
    return 0;
}

void MainWindow::doHideStatusbar()
{
    if (m_statusBar)
        m_statusBar->hide();
}
