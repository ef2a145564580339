#pragma once
// Data-log recording and the data-log file format.
//
// A log file is a 7712-byte header, the 8752-byte display configuration block
// (m_config) with the display's logged own channels entered as controller
// inputs, then one 4120-byte record per sample: the whole of Monitor, with
// each logged own channel copied over the controller input it was given.
// Files whose name ends in "z" are run-length compressed (".dlz").
//
// Recording and playback share one open-file slot: only one of them runs at
// a time. A record is written on the receive thread (controller clock
// broadcast) or on the main thread (standalone tick); start and stop run on
// the main thread. One lock guards the file and the encoder, so a stop never
// closes the file under a record being written.
#include "link/monitor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

enum : uint32_t {
    DATALOG_MAGIC = 0x0085F41F,
    DATALOG_MAJOR_VERSION = 0,
    DATALOG_MINOR_VERSION = 6,
    DATALOG_HEADER_SIZE = 7712,
    DATALOG_CONFIG_SIZE = 8752,
    DATALOG_RECORD_SIZE = MONITOR_ENTRIES * 8,                       // 4120
    DATALOG_DATA_OFFSET = DATALOG_HEADER_SIZE + DATALOG_CONFIG_SIZE, // 16464
    DATALOG_TEXT_OFFSET = 28,
    DATALOG_TEXT_SIZE = 800 - 28,
    DATALOG_ECU_INFO_SIZE = 260,
    DATALOG_HIGHEST_ROW = 36,
    DATALOG_INPUT_SLOTS = 68,
    // Entry 373 + n of a record carries the channel logged as input slot n.
    DATALOG_INPUT_ENTRY_BASE = 373,
    DATALOG_MAX_INPUT = 141,
};

#pragma pack(push, 1)
// Every byte not named here is zero in a written header.
struct DataLogFileHeader {
    uint32_t magic;                       // 0
    uint32_t majorversion;                // 4
    uint32_t minorversion;                // 8
    uint32_t word3;                       // 12: 6
    uint8_t zero16[8];                    // 16
    uint32_t headersize;                  // 24
    char text[DATALOG_TEXT_SIZE];         // 28: banner then channel map, zero-terminated
    uint32_t ecu_date;                    // 800
    char ecu_info[DATALOG_ECU_INFO_SIZE]; // 804: system information bytes 28 to 287
    uint32_t ecu_version;                 // 1064
    uint32_t ecu_serial;                  // 1068
    uint8_t reserved[DATALOG_HEADER_SIZE - 1072];
};
#pragma pack(pop)
static_assert(offsetof(DataLogFileHeader, headersize) == 24, "log header layout");
static_assert(offsetof(DataLogFileHeader, text) == 28, "log header layout");
static_assert(offsetof(DataLogFileHeader, ecu_date) == 800, "log header layout");
static_assert(offsetof(DataLogFileHeader, ecu_info) == 804, "log header layout");
static_assert(offsetof(DataLogFileHeader, ecu_version) == 1064, "log header layout");
static_assert(offsetof(DataLogFileHeader, ecu_serial) == 1068, "log header layout");
static_assert(sizeof(DataLogFileHeader) == DATALOG_HEADER_SIZE, "log header is 7712 bytes");
static_assert(DATALOG_RECORD_SIZE == 4120, "a record is the whole of Monitor");

// 0 off, 1 recording, any other value the error number of a failed write
// (kept until the next start).
extern std::atomic<int> logging;

// The open-file slot shared by recording and playback, and its lock. The
// playback thread owns the slot while it plays; it takes the lock only to
// give the slot up.
extern FILE *logfile;
extern std::mutex logfile_lock;

// Starts a recording to `path`: 0 when recording, -1 when a recording or a
// playback already holds the file slot, else an error number (the file could
// not be created or written, or the controller's configuration read failed;
// nothing is left open and a half-made file is removed). A file already at
// `path` is emptied, unless `newOnly`: then it is left alone and the start
// fails with EEXIST.
int logging_start(const char *path, bool newOnly = false);
// Writes one record of Monitor: 1 when written, -1 when not recording, else
// the error number of a failed write (the recording then stops).
int logging_writerecord(unsigned timestamp);
// Ends the recording. Returns 0.
int logging_stop();
// The recording flag.
int logging_status();
// Whether a controller is present (1) or not; decides who copies the own
// channels into Monitor before each record.
void set_zarn_found(int found);

// The name a recording to `path` is written under: a path ending in "z" or
// "Z" gets the suffix of its base name replaced by (or, without one, extended
// with) ".dlz"; any other path is kept.
std::string logging_filename(const char *path);

// ---- run-length compressed files ----

// Bytes waiting to be stored as a group of four.
struct rle_group {
    uint8_t bytes[4];
    int count;
};

// Adds `byte` to the pending group and, when the group is full, writes its
// four bytes to `out` in reverse order; with `flush` set it instead writes
// the pending bytes in order. Returns the number of bytes written to `out`.
int memputc_swap(uint8_t *out, int byte, rle_group *state, int flush);

// Opens a file for compressed writing ("wb", or "wbx" to make a new file
// only, failing with EEXIST when one is there) or reading ("rb") and clears
// the group state. The file is opened as a record file (platform/rootfs):
// never through a link, nor through a folder swapped for one. Other modes
// are refused (EINVAL).
FILE *fopen_rle(const char *path, const char *mode);
// Encodes size x count bytes: 1 when written, 0 when there was nothing to
// write, -1 on a short write.
int fwrite_rle(const void *data, size_t size, size_t count, FILE *file);
// Completes the pending group with empty runs (0xFF, 0, 0), so that all
// written so far is stored in whole groups; 0, or -1 on a short write.
int fcomplete_rle(FILE *file);
// fwrite_rle of `size` bytes and fcomplete_rle in one pass: 1 when written,
// 0 when there was nothing to write, -1 on a short write.
int fwrite_rle_whole(const void *data, size_t size, FILE *file);
// Writes the pending group and closes the file; 0, or EOF when either fails.
int fclose_rle(FILE *file);

// Test hook: no recording, flags and the one-time diagnostic back to start.
void datalog_reset();
