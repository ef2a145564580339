#pragma once
// How the main window asks the user for a file. The touch file dialog lives
// with the menus; it installs itself here with setFileChooser(), and tests
// install answers of their own. Until something is installed every request
// comes back cancelled.
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct FileChooserRequest {
    QWidget *parent = nullptr;
    QString title;
    QString description; // rich text shown above the list
    QString name;        // proposed file name; empty when none
    QStringList nameFilters;
    QString action1Text; // the first action button, which accepts
    bool action1Visible = false;
    QSize size; // the dialog's size; empty leaves the dialog's own
};

struct FileChooserResult {
    int result = 0;                    // the dialog's exec() result; 1 = accepted
    QStringList selectedExistingFiles; // full paths of the chosen files that exist
};

using FileChooser = std::function<FileChooserResult(const FileChooserRequest &)>;

// Installs the chooser; an empty one restores the default (cancelled).
void setFileChooser(FileChooser chooser);
// Runs the installed chooser modally.
FileChooserResult runFileChooser(const FileChooserRequest &request);

// The touch file dialog as a chooser; start-up installs it.
FileChooserResult runTouchFileDialog(const FileChooserRequest &request);
