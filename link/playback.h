#pragma once
// Log playback. Only its run flag so far, which the receive thread reads:
// while a playback runs the playback thread writes Monitor and the receive
// thread leaves the controller's values alone.
#include <atomic>

// 1 while no playback runs.
extern std::atomic<int> cansim_threadshutdown;
