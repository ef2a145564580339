#pragma once
// A GPS receiver for a display run in host mode: a pseudo-terminal whose
// slave is linked at <root>/dev/ttyUSB0, sending the drive of the engine run
// as checksummed position sentences ten times a second.
#include <atomic>
#include <string>

// Links the pty and sends until `stop`; returns at once (false) when the pty
// cannot be made.
bool playGpsReceiver(const std::string &root, const std::atomic<bool> &stop);
