#pragma once
// Start-up of the whole program. The flags and settings it sets live in the
// modules that read them; their headers are included here for its callers.
#include "link/runmode.h"
#include "menus/backlight.h"
#include "tuning/params/servicemode.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// The program's entry point, kept in the library so that tests can drive it.
int veltra_main(int argc, char *argv[]);

// Makes numbers read and written in the C locale, without group separators,
// whatever the environment's locale: Qt's default locale and the C library's
// numeric one. veltra_main does it once the application exists.
void useOneNumberLocale();

// Reads the command-line switches: "-s" (service mode) and "-d" (diagnostics),
// in any case and position; prints them to standard error.
void parseCommandLine(int argc, char *argv[]);

// Reads the CPU serial (which gives the display's CAN serial), the start
// screen into *startScreen, the brightness settings and the settings lock,
// and switches the backlight on.
void mainlineGetDefaultSettings(QString *startScreen);
// Removes the temporaries that cut saves, copies, backups and restores of
// the program left behind: its own marked ones (".veltra-...", ".cpN.part")
// in internal storage, the settings folder and the media that are in, and
// the exact names earlier versions used ("dashconfig.dat.XXXXXX",
// "config.zarn.XXXXXX"); never a user's file that merely looks alike.
// mainlineGetDefaultSettings does it first. Returns the staging folders of
// restores cut short that could not be undone (logical paths): they hold the
// files those restores replaced, and are left as they are.
QStringList removeStaleTemporaries();
// Loads the settings lock from "dashopt.dat" and adjusts the update check.
void load_security_file();
// A diagnostic handler for crashes; never installed.
void sighandler(int sig);

// SIGTERM (how the board's service manager stops the program) and SIGINT end
// the program the way closing it does: the event loop is left, the main
// window deleted (a recording closed whole, a playback stopped), the private
// settings folder removed, and the request written to the log. The handler
// itself only wakes the event loop. Once the application exists.
void installStopSignals();
// Runs the event loop for `window` until the program is asked to end, then
// deletes the window; returns the loop's exit code. A stop asked before the
// loop runs (during start-up) ends it at once.
class MainWindow;
int runMainWindow(MainWindow *window);

// The CAN serial of a CPU serial: its bits 48 to 58.
uint32_t canSerialFromCpuSerial(unsigned long long serial);

extern unsigned long long g_serialnumber;
// Set when no accelerometer opens: the program runs on a development machine.
extern unsigned char g_running_on_pc;
