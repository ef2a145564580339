#pragma once
// Explaining a failed command exchange with the controller to the user: a
// result code with a short text, or the calibration-failure record that an
// extended-error reply carries, shown as measured voltages with a Help button
// that lists possible causes.
#include "link/canprotocol.h"

#include <QString>
#include <cstdint>

class QWidget;

// Shows the box and returns the standard button it was closed with last, or
// 0 when no box is shown. `usbcmd` is the reply's header (may be null; only
// its status word is read); `buf` holds `buflen` bytes of the reply (may be
// null). Words of the record that lie beyond `buflen` read as 0.
int displayUSBResponseError(uint8_t usberror, const USBCommandHeaderStruct *usbcmd, const void *buf,
                            uint32_t buflen, const QString &label, QWidget *parent);

// The texts of an extended-error record: main text, informative text and
// the list of causes (empty for an unknown code). False for an unknown code.
struct ExtendedErrorText {
    QString main;
    QString info;
    QString causes;
};
bool extendedErrorText(const void *buf, uint32_t buflen, ExtendedErrorText *out);

// The informative text of the plain path for a result code.
QString plainErrorText(uint8_t usberror);
