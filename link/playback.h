#pragma once
// Log playback: a thread that feeds a recorded data log back into Monitor at
// its recorded pace. While a playback runs the playback thread writes Monitor
// and the own channels, and the receive thread leaves the controller's values
// alone. The playback thread is joinable; cansimulator_close stops it and
// waits for it.
//
// Entry 0 of every record holds the controller's clock as a 64-bit count of
// milliseconds (value word low, status word high): each record is held on
// display for the clock step between it and the record before it, measured
// on the platform's monotonic clock.
#include "link/datalog.h"

#include <atomic>
#include <cstdio>
#include <linux/can.h>

struct local_to_zarn_struct;

// 1 while no playback runs.
extern std::atomic<int> cansim_threadshutdown;
// Whether a log is playing: its records fill the channels, the controller's
// broadcasts are ignored and the local inputs are not scanned.
inline bool logPlaying()
{
    return cansim_threadshutdown != 1;
}
// Set by cansimulator_abort: the thread ends at its next pass.
extern std::atomic<int> cansim_abort;

// The counters the bridge reports: file size in bytes, total records,
// records read so far, position in the file.
extern std::atomic<unsigned long> cansim_filesize;
extern std::atomic<unsigned long> cansim_totalrecords;
extern std::atomic<unsigned long> cansim_recordsread;
extern std::atomic<unsigned long> cansim_filepos;

// The header of the log being played (zero when none was opened). Written by
// the open before the thread starts; read-only afterwards.
extern DataLogFileHeader cansim_fileheader;

// Checks the log and starts the playback thread; the open file, or null when
// the file is missing, not a data log of this version, too short, or when a
// recording or another playback holds the file slot. The file is only read.
FILE *cansimulator_open(const char *path);
// The thread body.
void *cansimulator_thread(void *arg);
// Stops the playback thread and waits for it, and gives the GPS rows that the
// log's map switched on for the playback their io type back. Returns 0.
int cansimulator_close();
// Gives `table`, a copy of the own channel table, the GPS rows' io types as
// they were before the playing log's map switched them on for the playback
// only: what is stored keeps the types the user chose.
void typesBeforePlayback(local_to_zarn_struct &table);
// Asks the thread to stop at its next pass; its end is reported as
// `_Simulator_Shutdown(1)`.
void cansimulator_abort();

// How a playback's end is reported through `_Simulator_Shutdown`: stopped by
// cansimulator_close, at its end or asked to stop, at a file that ends
// within a record or before the first one (a recording cut short, as a
// power loss leaves it), after playing the whole records it holds, or at a
// record whose clock jumps (over two seconds on, or back): the log may be
// corrupt, and the records before it were played.
enum { PLAYBACK_CLOSED = 0, PLAYBACK_ENDED = 1, PLAYBACK_ENDS_EARLY = 2, PLAYBACK_CORRUPT = 3 };

// Reads `count` items of `size` bytes from a log file, decoding a compressed
// one; the number of whole items read.
size_t fread_z(void *buffer, int size, int count, FILE *file);
// The next byte of a compressed file's stored groups, or -1 at its end.
int fgetc_z(FILE *file, int *position);
// Forgets the reader's group, pending run and output group.
void fgetc_z_reset();
// Whether the last fread_z stopped within an item: the file ends inside it.
bool fread_z_cut();
// Whether fread_z decodes; the open sets it from the file name, tests that
// read a file without playing it set it here.
void fread_z_mode(bool compressed);

// Diagnostics printers of the receive path: one frame, and an error frame.
void pframe(int length, const can_frame *frame);
void perror_frame(int length, const can_frame *frame);
// Set while the controller reports its transmitter near the error limit.
extern std::atomic<int> can_bus_warning;

// Test hook: forgets the counters and the header (no playback may run).
void playback_reset();
