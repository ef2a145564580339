/*
 * Shows a modal information box with a Close button for a failed settings read or write, choosing
 * between a password-protection text and one that quotes the code.
 */
#include "tuning/editerrorboxes.h"

#include <QMessageBox>

namespace {

void showBox(const QString &text, QWidget *parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Information);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Close);
    box.exec();
}

} // namespace

void displayReadError(int retval, const QString &msg, QWidget *parent)
{
    // Nothing is put between msg and the text, so msg brings its own separator; code 3 gives msg
    // followed by "Error 3 communicating with ECU".
    showBox(msg + (retval == 106 ? QStringLiteral("Cannot read ECU settings due to password "
                                                  "protection")
                                 : QStringLiteral("Error %1 communicating with ECU").arg(retval)),
            parent);
}

void displayWriteError(int retval, const QString &msg, QWidget *parent)
{
    showBox(msg + (retval == 106 ? QStringLiteral("Cannot change ECU settings due to password "
                                                  "protection")
                                 : QStringLiteral("Error %1 communicating with ECU").arg(retval)),
            parent);
}
