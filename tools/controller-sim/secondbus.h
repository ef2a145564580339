#pragma once
// The second bus ("can1") for a display run in host mode: whenever the
// display opens it, a wheel-speed device sends the engine run's wheel speeds
// and brake pressure, the frames the demonstration plug-in decodes.
#include <atomic>
#include <string>

// Listens on <folder>/can1 and serves one display at a time until `stop`.
void playSecondBus(const std::string &folder, const std::atomic<bool> &stop);
