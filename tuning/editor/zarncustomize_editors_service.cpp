// Service functions: file utilities, USB reset, throttle auto-set and
// static timing, and the explanation of a controller's refusal.
#include "tuning/editor/zarncustomize.h"

#include "gauges/dialogframe.h"
#include "gauges/stylesheets.h"
#include "input/numberfields.h"
#include "link/canprotocol.h"
#include "link/devicetable.h"
#include "link/zarncanmsg.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/shell.h"
#include "tuning/editor/usberrors.h"
#include "tuning/files/servicefunctions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

namespace {

// The two halves are written in different bases but share one code space: 0x49 is 73 and 0x4A is
// 74, directly after 70 to 72. A new command must avoid all five values.
enum : uint32_t {
    CMD_TPS_AUTOSET_START = 0x49,
    CMD_TPS_AUTOSET_PEDAL_DONE = 0x4A,
    CMD_STATIC_TIMING_SET = 70,
    CMD_STATIC_TIMING_GET = 71,
    CMD_STATIC_TIMING_CLEAR = 72,
};

// Serves as the window title of the autoset box and as the label of each error display in
// doTPSAutoset, so the user sees one name throughout.
const QString kAutosetLabel = QStringLiteral("TPS Autoset");

// The short error box of the service actions.
void shortErrorBox(QWidget *parent, int result, bool passwordText = true)
{
    // A refusal by the controller shows the controller's own error number.
    const int code = (result & 0xFF) > 100 ? (result & 0xFF) - 100 : result & 0xFF;
    // Only the low byte of the result counts, and only values above 100 are reduced: 106 gives
    // code 6, while 100 stays 100.
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Close);
    // The password wording is chosen by the raw low byte, 106, not by the reduced code. With
    // passwordText false the same result reads "There was an error (6)".
    box.setInformativeText(
        passwordText && (result & 0xFF) == 106
            ? QStringLiteral("This operation cannot be performed due to password protection.")
            : QStringLiteral("There was an error (%1), please try again.").arg(code));
    box.exec();
}

// Waits `ms` on the monotonic clock, keeping the screen painted.
void waitPainting(int64_t ms)
{
    // Each pass handles pending events for up to 20 ms and then sleeps 5 ms, so the wait can run
    // slightly past `ms`. Handling all events also means that input and timers may run slots of
    // the application during the wait.
    const int64_t start = platform::monotonicMs();
    while (platform::monotonicMs() - start < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// An inactive timing (0) shows nothing, on opening and after Get alike.
QString timingText(float value)
{
    // Only an exact zero gives an empty text. Other values are rounded to one decimal, so 12.34
    // becomes "12.3" and 0.04 becomes "0.0".
    return value == 0.0f ? QString() : QString::number(double(value), 'f', 1);
}

} // namespace

// Passes everything through and returns the function's result unchanged. doTPSAutoset compares
// that result with QMessageBox::Cancel to learn whether the user gave up.
int zarnCustomize::displayUSBResponseErrorToUser(uint8_t usberror, USBCommandHeaderStruct *usbcmd,
                                                 void *buf, uint32_t buflen, QString label,
                                                 QWidget *parent)
{
    return displayUSBResponseError(usberror, usbcmd, buf, buflen, label, parent);
}

int zarnCustomize::doFileManager()
{
    return runFileUtilities(nullptr);
}

// Power-cycles the supply only when its status reads 1, then brings the network interface up and
// signals the device re-initialisation in either case. Returns 0 when no command failed and 1
// otherwise; a failure does not stop the later steps.
int zarnCustomize::doUSBReset()
{
    // Shown with show() rather than exec(), so the function carries on while the box is up. That
    // is why processEvents() follows each show(): without it the text might not be painted before
    // the commands run.
    QMessageBox notice;
    notice.setWindowTitle(QStringLiteral("Reset"));
    notice.setStandardButtons(QMessageBox::NoButton);
    notice.setIcon(QMessageBox::Information);
    notice.setStyleSheet(dialogExtrasStyle);

    // A command that failed, with its exit status; empty when it did not.
    const auto run = [](const QString &command) {
        // Zero is the only status taken as success. The returned text doubles as the failure flag,
        // since the callers test it with isEmpty().
        const int status = platform::shellSystem(command);
        if (status == 0)
            return QString();
        vlog::info(lcTuning(), "USB reset: \"%s\" ended with %d", qPrintable(command), status);
        return QStringLiteral("%1 (exit status %2)").arg(command).arg(status);
    };

    const uint32_t status = getUSBSupplyStatus();
    qCDebug(lcTuning) << "USB status" << QStringLiteral("0x%1").arg(status, 0, 16);
    QString supplyFault; // the first, where several fail
    if (status == 1) {
        qCDebug(lcTuning) << "Resetting USB supply";
        notice.setText(QStringLiteral("Resetting the USB supply..."));
        notice.show();
        QCoreApplication::processEvents();
        // The order matters: the export makes the gpio170 directory appear, the direction makes
        // the pin an output, then the value goes to 0 and back to 1, and the unexport removes the
        // directory again. The command runs in the initializer of the `if`, so all five are run
        // even after a failure; the condition only decides whether the fault is kept.
        for (const char *command :
             {"echo 170 >/sys/class/gpio/export", "echo out >/sys/class/gpio/gpio170/direction",
              "echo 0 >/sys/class/gpio/gpio170/value", "echo 1 >/sys/class/gpio/gpio170/value",
              "echo 170 >/sys/class/gpio/unexport"})
            if (const QString fault = run(QString::fromLatin1(command)); supplyFault.isEmpty())
                supplyFault = fault;
        // Leaves five seconds between switching the supply and bringing up the interface, with the
        // notice still painted.
        waitPainting(5000);
        notice.hide();
    }
    notice.setText(QStringLiteral("Resetting USB devices..."));
    notice.show();
    QCoreApplication::processEvents();
    const QString devicesFault = run(QStringLiteral("/sbin/ifup eth0"));
    // Emitted whatever the commands returned, so the listeners re-initialise even after a partial
    // failure.
    emit reinit_usb_devices();
    // A box without buttons refuses to close: hidden, it is gone before the
    // result shows.
    notice.hide();

    // The notices come and go in a moment: the result stays until read.
    QMessageBox result(this);
    result.setWindowTitle(QStringLiteral("Reset"));
    result.setStyleSheet(dialogExtrasStyle);
    // A supply reset that was not called for leaves supplyFault empty and so counts as no failure;
    // the message below then mentions only the devices.
    const bool reset = supplyFault.isEmpty() && devicesFault.isEmpty();
    if (reset) {
        result.setIcon(QMessageBox::Information);
        result.setText(status == 1 ? QStringLiteral("USB supply and USB devices reset.")
                                   : QStringLiteral("USB devices reset."));
    } else {
        result.setIcon(QMessageBox::Warning);
        // `said` collects one sentence for each part and `faults` the commands behind the
        // failures. If only the supply failed, the text reads "The USB supply could not be reset.
        // USB devices reset." and a single command is listed.
        QStringList said, faults;
        if (!supplyFault.isEmpty()) {
            said << QStringLiteral("The USB supply could not be reset.");
            faults << supplyFault;
        }
        if (devicesFault.isEmpty()) {
            said << QStringLiteral("USB devices reset.");
        } else {
            said << QStringLiteral("The USB devices could not be reset.");
            faults << devicesFault;
        }
        result.setText(said.join(QLatin1Char(' ')));
        result.setInformativeText(QStringLiteral("Failed:\n") + faults.join(QLatin1Char('\n')));
    }
    result.setStandardButtons(QMessageBox::Ok);
    result.exec();
    return reset ? 0 : 1;
}

// Runs the autoset as a dialogue: find the controller, send the start command, let the user work
// the pedal, report the pedal as done, then wait for the verdict. Cancelling returns 0 just as
// completion does, so a caller cannot tell the two apart by the result.
int zarnCustomize::doTPSAutoset()
{
    QMessageBox box(this);
    box.setWindowTitle(kAutosetLabel);
    box.setStyleSheet(dialogExtrasStyle);
    box.setText(QStringLiteral("TPS AutoSet"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);

    // The lookup is repeated after each Ok, so the user can switch the ignition on and try again
    // without leaving the box. A negative slot means that nothing was found.
    int slot;
    while ((slot = CAN_Lookup_Search(CANDEV_CONTROLLER, 0)) < 0) {
        box.setIcon(QMessageBox::Critical);
        box.setInformativeText(QStringLiteral(
            "EFI not found.  Make sure the ignition is on and engine is not started."));
        if (box.exec() == QMessageBox::Cancel)
            return 0;
    }
    // The entry is held for the whole procedure, so the start and pedal commands go to the same
    // device type and serial however long the boxes stay open.
    const CanLookupEntry efi = CAN_Lookup_Get(slot);

    box.setIcon(QMessageBox::Question);
    box.setInformativeText(QStringLiteral("Make sure the ignition is on and engine is not "
                                          "started.\n\nWhen you are ready to start, click Ok"));
    if (box.exec() != QMessageBox::Ok)
        return 0;

    vlog::info(lcTuning(), "I starting tps autoset\n");
    USBCommandHeaderStruct header{CMD_TPS_AUTOSET_START, 0, 0, 0};
    uint8_t none[4];
    int r =
        CAN_TargetedCommand(efi.devicetype, efi.serial, &header, nullptr, 0, 1, none, 0, 1, 100, 2);
    if (r != 0) {
        vlog::info(lcTuning(), "could not start autoset ret=%d\n", r);
        displayUSBResponseErrorToUser(uint8_t(r), &header, nullptr, 0, kAutosetLabel, this);
        return r;
    }

    // The same box is reused for each stage, so buttons, icon and text have to be set again each
    // time. Cancel is no longer offered once the controller has started.
    box.setStandardButtons(QMessageBox::Ok);
    box.setIcon(QMessageBox::Information);
    box.setInformativeText(QStringLiteral("Slowly press the pedal to the floor, then slowly "
                                          "release the pedal.\n\nPlease do this TWICE"));
    if (box.exec() != QMessageBox::Ok)
        return 0;

    // Only sent here; the answer is collected by the receive loop below.
    header = USBCommandHeaderStruct{CMD_TPS_AUTOSET_PEDAL_DONE, 0, 0, 0};
    r = CAN_TargetedCommandTxOnly(efi.devicetype, efi.serial, &header, nullptr, 0, 1, 100, 2);
    if (r != 0) {
        displayUSBResponseErrorToUser(uint8_t(r), &header, nullptr, 0, kAutosetLabel, this);
        return r;
    }

    // The final answer. After an extended error the controller may report
    // again; it is awaited until Cancel in the error box or the time limit,
    // so that a silent controller never leaves the display blocked.
    uint8_t buffer[256];
    // Negative means that no extended error has come yet. Until one has, a receive that times out
    // ends the procedure with an error instead of being tried again.
    int64_t deadline = -1;
    for (;;) {
        // Both are set afresh on each pass: the receive call gets `length` by pointer, so it must
        // hold the full buffer size again, and an old status must not linger in `reply`.
        USBCommandHeaderStruct reply{};
        uint32_t length = sizeof buffer;
        r = CAN_TargetedCommandRxOnly(buffer, &length, &reply, 1, 100, 2);
        // The status of the reply travels in the header's offset field: 0 is success, and the
        // extended error is handled below.
        if (r == 0 && reply.offset == 0) {
            box.setStandardButtons(QMessageBox::Close);
            box.setIcon(QMessageBox::Information);
            box.setInformativeText(QStringLiteral("TPS Autoset Complete"));
            box.exec();
            return 0;
        }
        if (r == 0 && reply.offset == CAN_REPLY_STATUS_EXTERROR) {
            const int pressed = displayUSBResponseErrorToUser(uint8_t(r), &reply, buffer, length,
                                                              kAutosetLabel, this);
            if (pressed == QMessageBox::Cancel)
                return 0;
            // Counted from the moment the error box closes, so the time the user spends reading
            // does not use up the limit. Each further extended error starts it anew.
            deadline = platform::monotonicMs() + TPS_AUTOSET_ANSWER_LIMIT_MS;
            continue;
        }
        if (r == CANCMD_RX_NO_START && deadline >= 0 && platform::monotonicMs() < deadline) {
            QCoreApplication::processEvents();
            continue;
        }
        // Buffer contents are offered for display only when a reply was actually received; after a
        // failed receive the length is 0.
        displayUSBResponseErrorToUser(uint8_t(r), &reply, buffer, r == 0 ? length : 0,
                                      kAutosetLabel, this);
        return r;
    }
}

// One lost frame should not cost the user an error box: the static timing
// commands get the retry every other exchange has.
constexpr int kStaticTimingAttempts = 2;

// Reads the present value first, and opens no dialog if that fails. The buttons work through the
// member slots below, which reach the dialog's widgets by the m_staticTiming... pointers set just
// before exec().
int zarnCustomize::doStaticTiming()
{
    USBCommandHeaderStruct header{CMD_STATIC_TIMING_GET, 0, 0, 4};
    const int r =
        CAN_Command(&header, nullptr, 0, 1, &m_staticTiming, 4, 1, 100, kStaticTimingAttempts);
    if (r != 0) {
        vlog::info(lcTuning(), "get static timing ret=%d\n", r);
        shortErrorBox(this, r);
        return r;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("staticTimingDialog"));
    auto *edit = new QLineEdit(&dialog);
    edit->setProperty("keyboard", true);
    edit->setPlaceholderText(QStringLiteral("enter value"));
    auto *active = new QLabel(QStringLiteral("   Static timing is active"), &dialog);
    // Its line is kept while it is hidden, so the buttons under it never move.
    QSizePolicy keepPlace = active->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    active->setSizePolicy(keepPlace);
    active->hide();

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Static Timing Value"), &dialog));
    row->addWidget(edit);
    auto *buttons = new QHBoxLayout;
    auto *set = new QPushButton(QStringLiteral("Set"), &dialog);
    auto *get = new QPushButton(QStringLiteral("Get"), &dialog);
    auto *clear = new QPushButton(QStringLiteral("Clear"), &dialog);
    auto *close = new QPushButton(QStringLiteral("Close"), &dialog);
    for (QPushButton *b : {set, get, clear, close})
        buttons->addWidget(b);
    auto *column = new QVBoxLayout(&dialog);
    column->addLayout(row);
    column->addWidget(active);
    column->addLayout(buttons);
    connect(set, &QPushButton::clicked, this, &zarnCustomize::setStaticTiming);
    // Set is enabled only while the field reads as a number from 1 to 40;
    // a value read from the controller outside it is not sent back.
    auto *numbers = new NumberFields(set, &dialog);
    // This is the first field added, hence the index 0 used by setStaticTiming and
    // getStaticTiming. A stored 0 opens as an empty field.
    numbers->add(edit, 1.0, 40.0, 1, m_staticTiming, timingText(m_staticTiming));
    connect(get, &QPushButton::clicked, this, &zarnCustomize::getStaticTiming);
    connect(clear, &QPushButton::clicked, this, &zarnCustomize::clrStaticTiming);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);

    // These must be set before exec(), because the slots run inside it.
    m_staticTimingEdit = edit;
    m_staticTimingNumbers = numbers;
    m_staticTimingActive = active;
    // Over the editor's black page it would be a black box without an edge.
    frameDialog(&dialog);
    dialog.exec();
    // The widgets are children of the local dialog and die with it on return. Cleared pointers
    // make the null checks in the slots hold afterwards.
    m_staticTimingEdit = nullptr;
    m_staticTimingNumbers = nullptr;
    m_staticTimingActive = nullptr;
    return 0;
}

void zarnCustomize::setStaticTiming()
{
    if (!m_staticTimingNumbers)
        return;
    // Only a value the field reads goes to the controller: an empty,
    // unreadable or out-of-range field sends nothing.
    const std::optional<float> typed = m_staticTimingNumbers->value(0);
    if (!typed)
        return;
    const float value = *typed;
    m_staticTiming = value;
    USBCommandHeaderStruct header{CMD_STATIC_TIMING_SET, 0, 0, 4};
    const int r = CAN_Command(&header, &value, 4, 1, nullptr, 0, 1, 100, kStaticTimingAttempts);
    if (r != 0) {
        vlog::info(lcTuning(), "set static timing ret=%d\n", r);
        shortErrorBox(this, r);
        return;
    }
    // Reached only once the controller has accepted the value, so a failed command leaves the
    // label as it was.
    if (m_staticTimingActive)
        m_staticTimingActive->show();
}

// Reads into a local first, so that a failed exchange leaves both the stored value and the field
// untouched.
void zarnCustomize::getStaticTiming()
{
    USBCommandHeaderStruct header{CMD_STATIC_TIMING_GET, 0, 0, 4};
    float value = 0;
    const int r = CAN_Command(&header, nullptr, 0, 1, &value, 4, 1, 100, kStaticTimingAttempts);
    if (r != 0) {
        vlog::info(lcTuning(), "get static timing ret=%d\n", r);
        shortErrorBox(this, r);
        return;
    }
    m_staticTiming = value;
    if (m_staticTimingNumbers)
        m_staticTimingNumbers->setPreset(0, value, timingText(value));
}

void zarnCustomize::clrStaticTiming()
{
    // Carries no payload and expects none, hence the zero lengths, unlike Set and Get, which move
    // one four-byte float.
    USBCommandHeaderStruct header{CMD_STATIC_TIMING_CLEAR, 0, 0, 0};
    const int r = CAN_Command(&header, nullptr, 0, 1, nullptr, 0, 1, 100, kStaticTimingAttempts);
    if (r != 0) {
        vlog::info(lcTuning(), "set static timing ret=%d\n", r);
        // With false, a result of 106 shows its number instead of the password text.
        shortErrorBox(this, r, false);
        return;
    }
    if (m_staticTimingActive)
        m_staticTimingActive->hide();
}
