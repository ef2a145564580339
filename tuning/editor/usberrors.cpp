/*
 * Turns a failed exchange with the controller into a message box. The status word of the reply
 * header picks the path: an extended error carries a record that extendedErrorText decodes into
 * measured voltages and causes, anything else gets plainErrorText for its result code. The record
 * is read word by word through word(), which bounds each access, so a short reply yields zeros
 * instead of a read past its end. An extended record of a known code can show its box twice, the
 * second time with the causes.
 */
#include "tuning/editor/usberrors.h"

#include "gauges/stylesheets.h"
#include "platform/log.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <cstdio>
#include <cstring>

namespace {

// The record's word at `offset`, 0 when the reply was shorter.
uint32_t word(const void *buf, uint32_t buflen, uint32_t offset)
{
    // Copied with memcpy because the record may not be aligned, and taken in host byte order. With
    // buflen 12, offset 8 is the last word that is read; offset 12 gives 0.
    uint32_t w = 0;
    if (buf && offset + 4 <= buflen)
        std::memcpy(&w, static_cast<const uint8_t *>(buf) + offset, 4);
    return w;
}

QString volts(const void *buf, uint32_t buflen, uint32_t offset)
{
    // The word holds a float's bit pattern, so it is copied and not converted: 0x40200000 is 2.5
    // and shows as 2.50. A word beyond the reply shows as 0.00.
    const uint32_t w = word(buf, buflen, offset);
    float f;
    std::memcpy(&f, &w, 4);
    return QString::number(double(f), 'f', 2);
}

QString direction(const void *buf, uint32_t buflen, uint32_t offset)
{
    return word(buf, buflen, offset) ? QStringLiteral("Rising") : QStringLiteral("Falling");
}

const char kPedalCauses[] =
    "Some of the possible causes include:<ul><li>The pedal didn&lsquo;t move enough during the "
    "test</li><li>The pedal wiring is not connected</li><li>The wrong Throttle Body Type is "
    "selected in software</li><li>The pedal is faulty</li><li>There is a wiring issue</li></ul>";
const char kReturnCauses[] =
    "Some of the possible causes include:<ul><li>The pedal did not return to its resting position "
    "at the end of the TPS autoset</li><li>The pedal was not in its resting position at the start "
    "of the TPS autoset</li><li>The pedal is faulty</li><li>There is a wiring issue</li></ul>";
const char kRangeCauses[] =
    "Some of the possible causes include:<ul><li>The pedal wiring is not connected</li><li>The "
    "wrong Throttle Body Type is selected in software</li><li>The pedal is faulty</li><li>There is "
    "a wiring issue</li></ul>";
const char kBodyCauses[] =
    "Some of the possible causes include:<ul><li>The throttle body is bad</li><li>The throttle "
    "body wiring is not connected</li><li>The wrong Throttle Body Type is selected in "
    "software</li><li>The throttle body was not able to complete its sweep from closed to "
    "open</li><li>There is a wiring issue</li></ul>";
const char kTpsCauses[] =
    "Some of the possible causes include:<li>The throttle body didn&ltquo;t move enough during "
    "the test</li><li>The throttle position sensor is not installed properly</li><li>The throttle "
    "position sensor wiring is not connected</li><li>There is a wiring issue</li></ul>";

int run(QMessageBox &box)
{
    return box.exec();
}

} // namespace

QString plainErrorText(uint8_t usberror)
{
    // Codes above 100 without a text of their own are shown with 100 taken off, so 109 reads as
    // error 9; codes up to 100 are shown unchanged.
    if (usberror > 100) {
        switch (usberror) {
        case 105:
            return QStringLiteral("Please ensure the engine is not running and try again");
        case 106:
            return QStringLiteral("This operation cannot be performed due to password protection.");
        case 108:
            return QStringLiteral(
                "There was a pedal problem auto setting the TPS, please try again.");
        case 136:
            return QStringLiteral("Engine must not be running to perform TPS autoset");
        default:
            return QStringLiteral("There was an error (%1), please try again.").arg(usberror - 100);
        }
    }
    if (usberror == CANCMD_RX_NO_START)
        return QStringLiteral("No response from EFI");
    return QStringLiteral("Unknown error (%1)\n").arg(usberror);
}

bool extendedErrorText(const void *buf, uint32_t n, ExtendedErrorText *out)
{
    // With n below 4 the code reads as 0, which is itself a known code, so callers should pass at
    // least the first word.
    const uint32_t code = word(buf, n, 0);
    const QString pedalFailed = QStringLiteral("Pedal Position Calibration Failed\n\n");
    // The layout for codes 0, 1 and 3: each pedal has a direction, a minimum and a maximum, at 4,
    // 8, 12 and at 16, 20, 24. It is built before the code is looked at, which does no harm to
    // shorter records since word() stays within n.
    const QString pedals =
        QStringLiteral("Pedal #1 %1 Min=%2V, Max=%3V\nPedal #2 %4 Min=%5V, Max=%6V")
            .arg(direction(buf, n, 4), volts(buf, n, 8), volts(buf, n, 12), direction(buf, n, 16),
                 volts(buf, n, 20), volts(buf, n, 24));
    switch (code) {
    case 0:
        out->main = pedalFailed + QStringLiteral("The pedal sensor did not have enough voltage "
                                                 "change between min and max.");
        out->info = pedals;
        out->causes = QString::fromLatin1(kPedalCauses);
        return true;
    case 1:
        out->main = pedalFailed + QStringLiteral("The pedal sensor did not have enough voltage "
                                                 "difference between min and max.");
        out->info = pedals;
        out->causes = QString::fromLatin1(kPedalCauses);
        return true;
    case 2:
        out->main = pedalFailed + QStringLiteral("Voltage at end of calibration does not match "
                                                 "voltage at start.");
        // This record has no direction words: sensor 1 has its start and end at 4 and 8, sensor 2
        // at 12 and 16.
        out->info =
            QStringLiteral("Sensor #1 Starting voltage=%1V, Ending voltage=%2V\nSensor #2 "
                           "Starting voltage=%3V, Ending voltage=%4V")
                .arg(volts(buf, n, 4), volts(buf, n, 8), volts(buf, n, 12), volts(buf, n, 16));
        out->causes = QString::fromLatin1(kReturnCauses);
        return true;
    case 3:
        out->main = pedalFailed + QStringLiteral("One or more of the pedal voltages was outside of "
                                                 "the allowable range.");
        out->info = pedals;
        out->causes = QString::fromLatin1(kRangeCauses);
        return true;
    // Both throttle bodies share one layout. The drive word at 4 moves the two sensor groups one
    // word on, to 8 and 20, so the full record is 32 bytes.
    case 4:
    case 5:
        out->main = code == 4 ? QStringLiteral("Throttle body #1 calibration failed")
                              : QStringLiteral("Throttle body #2 calibration failed");
        out->info =
            QStringLiteral("Throttle Body Drive: %1\nTB Sensor #1 %2 Min=%3V Max=%4V\nTB "
                           "Sensor #2 %5 Min=%6V Max=%7V")
                .arg(word(buf, n, 4) ? QStringLiteral("Reversed") : QStringLiteral("Normal"),
                     direction(buf, n, 8), volts(buf, n, 12), volts(buf, n, 16),
                     direction(buf, n, 20), volts(buf, n, 24), volts(buf, n, 28));
        out->causes = QString::fromLatin1(kBodyCauses);
        return true;
    case 6:
        // Only one sensor here, so the full record is 16 bytes.
        out->main = QStringLiteral("TPS calibration failed.");
        out->info = QStringLiteral("There was not enough voltage change between min and max TPS "
                                   "readings.\nTB Sensor %1 Min=%2V Max=%3V")
                        .arg(direction(buf, n, 4), volts(buf, n, 8), volts(buf, n, 12));
        out->causes = QString::fromLatin1(kTpsCauses);
        return true;
    // out stays as it was, so its texts count only after a true result.
    default:
        return false;
    }
}

int displayUSBResponseError(uint8_t usberror, const USBCommandHeaderStruct *usbcmd, const void *buf,
                            uint32_t buflen, const QString &label, QWidget *parent)
{
    // A null header counts as not extended and leads to the plain text.
    const bool extended = usbcmd && usbcmd->offset == CAN_REPLY_STATUS_EXTERROR;
    if (extended && !buf) {
        vlog::info(lcTuning(), "E buf not present\n");
        return 0;
    }
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Error"));
    box.setStyleSheet(dialogExtrasStyle);
    box.setText(label);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Help);
    // A message box takes its size from its layout, so a 700-pixel spacer in an extra bottom row,
    // spanning every column, is what widens it.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(700, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());

    if (!extended) {
        // Codes above 100 offer only Close. The others keep Ok, Cancel and Help, and on this path
        // Help just ends the box and is returned to the caller.
        if (usberror > 100) {
            box.setStandardButtons(QMessageBox::Close);
            box.setIcon(QMessageBox::Warning);
        }
        box.setInformativeText(plainErrorText(usberror));
        return run(box);
    }

    ExtendedErrorText text;
    if (!extendedErrorText(buf, buflen, &text)) {
        const uint32_t code = word(buf, buflen, 0);
        vlog::info(lcTuning(), "Extended error code %d\n", int(code));
        box.setInformativeText(QStringLiteral("Extended TPS error code %1").arg(code));
        return run(box);
    }
    box.setText(text.main);
    box.setInformativeText(text.info);
    int result = run(box);
    // The same box is reused with Help taken away, so the second run is the last and its button is
    // the one returned. The causes are HTML, which the box's automatic text format recognises;
    // text.info is plain text with line breaks.
    if (result == QMessageBox::Help) {
        box.setInformativeText(text.causes);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        result = run(box);
    }
    return result;
}
