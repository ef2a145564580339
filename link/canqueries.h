#pragma once
// The fixed questions the display asks the controller through CAN_Command:
// its system information, the display configuration block (which channels and
// inputs exist), its I/O definition, raw configuration bytes and the data logs
// it stores itself; and the records these queries fill.
//
// Every exchange reverses the bytes of each 32-bit word in both directions,
// so the records hold their words in host order. Text fields of the log
// records arrive in plain byte order and are turned back after the reversal;
// names sent to the controller travel in plain byte order too.
//
// All queries run on the main thread; each returns the exchange's result
// code (0 success) unless said otherwise.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Command words (header word 1).
enum : uint32_t {
    CMD_LOG_STATUS = 37,
    CMD_LOG_FILE_INFO = 38,
    CMD_LOG_DELETE_FILE = 39,
    CMD_LOG_DELETE_ALL = 40,
    CMD_LOG_READ_PIECE = 41,
    CMD_LCD_CONFIG = 66,
    CMD_GET_CLOCK = 75,
    CMD_SET_CLOCK = 76,
    CMD_SYSTEM_INFO = 83,
    CMD_LOG_START = 204,
    CMD_LOG_STOP = 205,
    CMD_READ_SOFT_SWITCH = 210,
    CMD_WRITE_SOFT_SWITCH = 211,
    CMD_READ_CONFIG_BYTES = 0x100C9,
    CMD_WRITE_CONFIG_BYTES = 0x100CA,
    CMD_IO_STRUCT_READ = 0x60000A31,
    CMD_IO_STRUCT_CRC = 0x60000A33,
};

#pragma pack(push, 1)
// The system information record.
struct ecu_info_t {
    uint32_t serialnumber;
    uint32_t datecode;        // printed in hexadecimal in data-log headers
    uint32_t firmwareversion; // major in bits 24-31, minor in bits 16-23
    uint32_t profile;
    uint32_t tpsautoset; // 0 while the throttle auto-set is still to be done
    uint32_t reserved;
    int32_t controllertype; // above 1: not supported
    uint8_t reserved2[292 - 28];
    uint32_t engineseconds; // engine run time, seconds
    uint8_t reserved3[316 - 296];
    uint32_t tractionspeedmanagement; // nonzero while active
    uint8_t rest[2348 - 320];
};

// A user input or output as the display configuration names it.
struct lcd_user_input {
    char name[24]; // zero-terminated, at most 18 characters
    uint32_t inuse;
    uint8_t rest[28];
};
struct lcd_user_output {
    char name[24];
    uint32_t inuse;
    uint8_t rest[44];
};

enum { LCD_USER_INPUTS = 80, LCD_USER_OUTPUTS = 31, SOFT_SWITCHES = 10, LCD_NAME_SIZE = 18 };

// The display configuration block.
struct lcd_config_t {
    uint32_t groupflags[8]; // [4] is 1 when user inputs and outputs are configured
    uint8_t reserved[1680 - 32];
    lcd_user_input inputs[LCD_USER_INPUTS];
    lcd_user_output outputs[LCD_USER_OUTPUTS];
    char softswitchnames[SOFT_SWITCHES][36];
};

// The controller's log status.
struct zarn_log_status {
    uint32_t numfiles;
    uint32_t usedblocks;
    uint32_t freeblocks;
    uint32_t blocksize; // bytes
    uint32_t logging;   // nonzero while the controller logs
    char currentfile[24];
    uint32_t rate; // frames per second
    uint32_t rest[10];
};

// One stored log file.
struct zarn_log_file_info {
    char name[24]; // not necessarily terminated
    uint32_t size; // bytes
};
#pragma pack(pop)
static_assert(sizeof(ecu_info_t) == 2348, "system information record is 2348 bytes");
static_assert(offsetof(ecu_info_t, controllertype) == 24, "controller type is word 6");
static_assert(offsetof(ecu_info_t, tpsautoset) == 16 &&
                  offsetof(ecu_info_t, engineseconds) == 292 &&
                  offsetof(ecu_info_t, tractionspeedmanagement) == 316,
              "system information layout");
static_assert(sizeof(lcd_user_input) == 56 && sizeof(lcd_user_output) == 72, "user io records");
static_assert(offsetof(lcd_config_t, inputs) == 1680, "display configuration layout");
static_assert(offsetof(lcd_config_t, outputs) == 6160, "display configuration layout");
static_assert(offsetof(lcd_config_t, softswitchnames) == 8392, "display configuration layout");
static_assert(sizeof(lcd_config_t) == 8752, "display configuration is 8752 bytes");
static_assert(sizeof(zarn_log_status) == 88, "log status is 88 bytes");
static_assert(offsetof(zarn_log_status, rate) == 44, "log rate is word 11");
static_assert(sizeof(zarn_log_file_info) == 28, "log file information is 28 bytes");

// The controller's I/O definition: input records from byte 16, output records
// from byte 26576; in each the name (18 bytes) at +0, a description at +18 and
// the in-use word at +44.
enum : uint32_t {
    IO_STRUCT_SIZE = 119572,
    IO_STRUCT_PART = 16384,
    IO_INPUTS_OFFSET = 16,
    IO_INPUT_SIZE = 332,
    IO_OUTPUTS_OFFSET = 26576,
    IO_OUTPUT_SIZE = 1500,
};

// One exchange with the controller, the word reversal on in both directions;
// header {command, tag, offset, length}.
int zarnExchange(uint32_t command, uint32_t tag, uint32_t offset, uint32_t length, const void *tx,
                 uint32_t txlength, void *rx, uint32_t rxlength, uint32_t timeout, int tries);

// Text fields travel in plain byte order; the word reversal of the exchange
// scrambles them, so they are reversed once more (in place, whole words).
void swapTextWords(char *field, uint32_t length);

// Zero until the system information was read. The receive thread reads its
// firmware version word for every broadcast; the record is replaced whole.
extern ecu_info_t cached_ecu_info;
// The version word and the serial of cached_ecu_info, for other threads: read
// under the lock the main thread holds while it replaces the record.
uint32_t controllerFirmwareVersion();
uint32_t controllerSerialNumber();
// Cleared before each read; stays cleared when the read fails.
extern lcd_config_t m_config;
extern uint8_t cached_io_struct[IO_STRUCT_SIZE];
// The broadcast index of the controller input that carries vehicle speed; 220
// at start.
extern std::atomic<int> nSpeedInputBroadcastIdx;

// Announces the display and reads the system information; a different serial
// or version (or `force`) replaces cached_ecu_info. 1 when read, 0 when the
// exchange failed (the cache is then unchanged).
int CAN_ReadSystemInfo(int force);
// Reads m_config; with after_restore also reloads the odometer. When the
// odometer follows a controller input, finds the input named "Speed".
int CAN_GetLCDConfigurationfromZARN(int after_restore);
// Brings cached_io_struct in step with the controller, reading it only when
// its CRC changed. With cached_only nothing is exchanged: 0 when a copy is
// held, 255 when none is.
int CAN_GetIOStructfromZARN(int cached_only);
// Reads or writes `length` raw configuration bytes at `offset`.
int CAN_ReadFromZarnConfig(void *buffer, uint32_t offset, uint32_t length);
int CAN_WriteToZarnConfig(const void *data, uint32_t offset, uint32_t length);

int CAN_LOG_GetStatus(zarn_log_status *record);
int CAN_LOG_GetLogFileInfo(zarn_log_file_info *record, uint32_t file);

// The controller's file count sizes a walk over its logs; a nonsense count
// must not run away with it.
enum { LOG_FILES_MAX = 8192, LOG_FILES_MAX_UNANSWERED = 3 };
enum LogWalkRefusal { LOG_WALK_SKIP_REFUSED, LOG_WALK_STOP_AT_REFUSED };
// Reads the records of logs 0, 1, ... up to `files` (at most LOG_FILES_MAX)
// and hands each to `visit` with the exchange's result (the record is valid
// only for 0); the walk ends when `visit` returns false, after
// LOG_FILES_MAX_UNANSWERED requests in a row went unanswered, or, with
// LOG_WALK_STOP_AT_REFUSED, at the first record the controller refused.
// Returns the number of records asked for.
uint32_t CAN_LOG_WalkLogFiles(
    uint32_t files, LogWalkRefusal refusal,
    const std::function<bool(uint32_t index, int result, const zarn_log_file_info &info)> &visit);
int CAN_LOG_DeleteLogFile(uint32_t file);
int CAN_LOG_DeleteAllLogFiles();
int CAN_LOG_StartLogging();
int CAN_LOG_StopLogging();
// Prints the controller's log status to standard output.
void getLogfileInfo();
// The text getLogfileInfo prints for a status: memory, free share and the
// recording time left (0 when it cannot be computed).
std::string logStatusText(const zarn_log_status &status);

int getSpeedInputBroadcastIdx();
// Stores an index of 220 to 513, and 220 for anything else.
void setSpeedInputBroadcastIdx(int index);

// Test hook: clears the records and forgets the held I/O definition.
void canqueries_reset();
