#pragma once
// The look and place every dialog of the program shares, for the few that
// would not get it by themselves: a dialog over the tuning editor's black
// page inherits the page's black ground, and one whose parent is never
// shown would open at the top left of the screen.
class QDialog;
class QString;
class QWidget;
namespace platform {
class SettingsFile;
}

// A grey ground and a light frame around the dialog, its fields and fonts
// kept as they are.
void frameDialog(QDialog *dialog);

// Places the dialog in the middle of `caller`'s window when that is on the
// screen (or of the nearest window on the screen that it stands over), else
// in the middle of the screen.
void centreOverCaller(QDialog *dialog, QWidget *caller);

// From now on, every dialog window that its own code does not place is
// placed by centreOverCaller over the window it is opened from, as it
// shows. The toolkit's own placing allows for a window frame that the
// board's X, without a window manager, does not draw: it stood each dialog
// 10 px left of and 40 px above the middle, and a tall one flush with the
// screen's top edge.
void centreEveryDialog();

// A box with the text and one OK button, in the program's dialog style,
// waiting for the finger.
void informationBox(QWidget *parent, const QString &title, const QString &text);

// Puts the settings in place (sync). A save that is refused (the settings
// file was not read whole, or could not be written) is said in a "Save" box
// over `where`, and the file stays as it was. Whether the settings were saved.
bool syncOrSay(platform::SettingsFile &settings, QWidget *where);

// The "Save" box of a refused or failed save, saying `text`, over `where`.
void sayNotSaved(QWidget *where, const QString &text);
