#pragma once
#include <QString>
#include <atomic>
#include <cstdint>

// The program's entry point, kept in the library so that tests can drive it.
int veltra_main(int argc, char *argv[]);

// Reads the command-line switches: "-s" (service mode) and "-d" (diagnostics),
// in any case and position; prints them to standard error.
void parseCommandLine(int argc, char *argv[]);

// Reads the CPU serial (which gives the display's CAN serial), the start
// screen into *startScreen, the brightness settings and the settings lock,
// and switches the backlight on.
void mainlineGetDefaultSettings(QString *startScreen);
// Removes the temporaries that cut saves of the program's own files left
// behind ("dashconfig.dat.XXXXXX" and the like); mainlineGetDefaultSettings
// does it first.
void removeStaleTemporaries();
// Loads the settings lock from "dashopt.dat" and adjusts the update check.
void load_security_file();
// The backlight's maximum level, 10 when it cannot be read.
int getMaxBrightness();
int getBrightness();
// Stores the level and writes it, clamped to 1..maximum, to the backlight.
void changeBrightness(int level);
// A diagnostic handler for crashes; never installed.
void sighandler(int sig);

// The CAN serial of a CPU serial: its bits 48 to 58.
uint32_t canSerialFromCpuSerial(unsigned long long serial);
// The level written to the backlight for a wanted level: 1 to the maximum.
int clampBacklightLevel(int level, int maximum);

extern unsigned char g_service_mode_available;
// Diagnostics: set at start-up and by tests, read by the receive thread too.
extern std::atomic<unsigned char> g_debuggingenabled;
// Standalone mode: the display runs without a controller. Read by the CAN
// receive thread.
extern std::atomic<bool> g_standalone_enabled;
extern int m_screenbrightness;
extern unsigned long long g_serialnumber;
// Set when no accelerometer opens: the program runs on a development machine.
extern unsigned char g_running_on_pc;
