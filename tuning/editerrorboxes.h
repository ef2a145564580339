#pragma once
// The boxes that tell the user a read or write of controller settings
// failed: the password-protection text for code 106, else the code itself,
// after `msg`.
#include <QString>

class QWidget;

void displayReadError(int retval, const QString &msg, QWidget *parent);
void displayWriteError(int retval, const QString &msg, QWidget *parent);
