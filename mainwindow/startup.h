#pragma once
#include <atomic>

// The program's entry point, kept in the library so that tests can drive it.
int veltra_main(int argc, char *argv[]);

// Reads the command-line switches: "-s" (service mode) and "-d" (diagnostics),
// in any case and position; prints them to standard error.
void parseCommandLine(int argc, char *argv[]);

extern unsigned char g_service_mode_available;
// Diagnostics: set at start-up and by tests, read by the receive thread too.
extern std::atomic<unsigned char> g_debuggingenabled;
// Standalone mode: the display runs without a controller. Read by the CAN
// receive thread.
extern std::atomic<bool> g_standalone_enabled;
