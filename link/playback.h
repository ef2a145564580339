#pragma once
// Log playback: a thread that feeds a recorded data log back into Monitor at
// its recorded pace. While a playback runs the playback thread writes Monitor
// and the receive thread leaves the controller's values alone.
//
// Not built yet: opening a log reports failure and nothing ever plays.
#include <atomic>
#include <cstdio>

// 1 while no playback runs.
extern std::atomic<int> cansim_threadshutdown;

// The counters the bridge reports: file size in bytes, total records,
// records read so far, position in the file.
extern std::atomic<unsigned long> cansim_filesize;
extern std::atomic<unsigned long> cansim_totalrecords;
extern std::atomic<unsigned long> cansim_recordsread;
extern std::atomic<unsigned long> cansim_filepos;

// Checks the log and starts the playback thread; the open file, or null.
FILE *cansimulator_open(const char *path);
// Stops the playback thread and waits for it; 0 when stopped, -1 when no
// playback could run.
int cansimulator_close();
