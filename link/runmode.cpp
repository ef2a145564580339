/*
 * Defines the run-mode flags, all off until start-up sets them.
 */
#include "link/runmode.h"

std::atomic<unsigned char> g_debuggingenabled{0};
std::atomic<bool> g_standalone_enabled{false};
bool zarn_firmware_mismatch = false;
