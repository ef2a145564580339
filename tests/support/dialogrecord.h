#pragma once
// The program's dialogs, each with the check of the dialog-fit program that
// opens it (and so holds it to the screen), and the record every test
// program keeps of the dialog windows it shows: a dialog a test shows that
// the list does not name fails that test program at its end, whichever
// program it is, so a dialog reached only through another module's tests
// cannot escape the fit checks.
#include <QString>
#include <map>

class QDialog;

// A dialog the program builds in place from a plain QDialog, as the list
// names it: by the object name its code gives it.
QString inPlaceDialog(const QString &objectName);

// Every dialog of the program with the dialog-fit check that opens it: a row
// of a data-driven check as "function/row", another check by its function's
// name. A dialog is a class of the program derived from one of Qt's, or a
// plain QDialog built in place, named "QDialog#" and its object name.
const std::map<QString, QString> &dialogChecks();

// A dialog window as the list names it: a class of the program by its name,
// a plain QDialog (or a class without its own meta-object) by its object
// name; empty for one of Qt's own (a message box, a progress dialog), which
// the dialog-fit program checks as its callers build them, and for a test's
// own stand-in (see standInDialog).
QString listedName(const QDialog *dialog);

// Marks a dialog a test builds itself (a parent, a window to lie over the
// screen), which is no dialog of the program's.
void standInDialog(QDialog &dialog);

// The test running now, as "function/row" or "function".
QString currentCheck();

// Starts the record of the dialogs shown (in a program with widgets);
// called once before the first test function.
void startDialogRecord();

// Ends the record and reports, on the error output, each dialog shown that
// the list does not name, with the test that showed it; returns how many.
int unlistedDialogsShown();
