#pragma once
// How the program runs, set once by start-up from its command line and
// settings (and by tests); read by every module from the receive thread up.
#include <atomic>

// Diagnostics ("-d"): extra lines on standard error. Read by the receive
// thread too.
extern std::atomic<unsigned char> g_debuggingenabled;
// Standalone mode: the display runs without a controller. Read by the CAN
// receive thread.
extern std::atomic<bool> g_standalone_enabled;
// Set by the display's status pass when the controller's firmware or type
// cannot be served; blocks recording and tuning.
extern bool zarn_firmware_mismatch;
