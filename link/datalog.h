#pragma once
// Data-log recording. Only what the receive thread needs so far: the
// recording flag and the writer of one record.
#include <atomic>

// 1 while a data log is being recorded.
extern std::atomic<int> logging;

// Writes one record of Monitor. 1 when written, -1 when not recording.
int logging_writerecord(unsigned timestamp);
int logging_stop();
