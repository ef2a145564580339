/*
 * Turns each question to the controller into one command-block exchange and keeps the answers that
 * other code needs later. The queries go through zarnExchange, which has every 32-bit word
 * reversed in both directions, so numbers arrive ready to use while text has to be turned back
 * with swapTextWords. System info, LCD configuration and I/O definition stay in globals; the I/O
 * definition is fetched again only when the controller reports another CRC. Results are the
 * exchange codes with 0 for success, except in CAN_ReadSystemInfo, which returns 1 for success and
 * 0 for failure.
 */
#include "link/canqueries.h"

#include "link/canlink.h"
#include "link/canprotocol.h"
#include "link/crc32.h"
#include "link/localtozarn.h"
#include "link/odometer.h"
#include "link/runmode.h"
#include "platform/log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

ecu_info_t cached_ecu_info;
lcd_config_t m_config;
// Overwritten only after every part of a new definition has arrived, so a failed read leaves the
// previous one in place.
uint8_t cached_io_struct[IO_STRUCT_SIZE];
// Atomic because it is read and set without ecuInfoLock. It holds 220 until a speed input is found
// or a valid index is set.
std::atomic<int> nSpeedInputBroadcastIdx{220};

namespace {

// Held while cached_ecu_info is replaced and while another thread reads it.
std::mutex ecuInfoLock;

// The CRC of the I/O definition held in cached_io_struct, valid only while
// ioStructHeld is set: a controller may well report a CRC of 0.
uint32_t retrieved_crc = 0;
bool ioStructHeld = false;

constexpr int kSpeedInputBase = 297;
constexpr uint32_t kLogHeaderBytes = 16464;
constexpr uint32_t kLogRecordBytes = 4120;

// A bounded, terminated copy of a fixed text field.
std::string fieldText(const char *field, size_t size)
{
    // strnlen stops at the field's end, so a name that fills all its bytes without a terminator is
    // still read correctly.
    return std::string(field, strnlen(field, size));
}

// Logs the records in use of one table inside cached_io_struct. The loop ends at `count` or at the
// last record that fits whole in the structure, whichever comes first, so a caller may pass
// UINT32_MAX to list a table up to the end.
void printIoRecords(const char *kind, uint32_t first, uint32_t size, uint32_t count)
{
    for (uint32_t i = 0; i < count && first + (i + 1) * size <= IO_STRUCT_SIZE; ++i) {
        const uint8_t *record = cached_io_struct + first + i * size;
        uint32_t inuse;
        // The in-use word follows the two text fields (18 + 26 = 44 bytes). It is copied out
        // because a record need not be aligned for a 32-bit read.
        std::memcpy(&inuse, record + 44, 4);
        if (!inuse)
            continue;
        const std::string name = fieldText(reinterpret_cast<const char *>(record), 18);
        const std::string description = fieldText(reinterpret_cast<const char *>(record + 18), 26);
        vlog::info(lcLink(), "%s %u is N=%s D=%s\n", kind, i + 1, name.c_str(),
                   description.c_str());
    }
}

// Reads the whole I/O definition into `scratch`, part by part.
int readIoStruct(uint8_t *scratch)
{
    // Parts count from 1 and travel as the tag, while the offset counts from 0. The last part is
    // shortened to what remains, so nothing is written past `scratch`.
    for (uint32_t part = 1, offset = 0; offset < IO_STRUCT_SIZE; ++part, offset += IO_STRUCT_PART) {
        const uint32_t length = u32_min(IO_STRUCT_PART, IO_STRUCT_SIZE - offset);
        vlog::info(lcLink(), "IO getting part %u @%u len %u\n", part, offset, length);
        const int r = zarnExchange(CMD_IO_STRUCT_READ, part, offset, length, nullptr, 0,
                                   scratch + offset, length, 1000, 2);
        if (r != 0) {
            if (offset + length == IO_STRUCT_SIZE)
                vlog::info(lcLink(), "error retrieving io info\n");
            return r;
        }
    }
    return 0;
}

// The first input in use whose name matches, ignoring case, wins. Without a match the index keeps
// its earlier value.
void findSpeedInput()
{
    for (int i = 0; i < LCD_USER_INPUTS; ++i) {
        const lcd_user_input &input = m_config.inputs[i];
        if (input.inuse && strncasecmp(input.name, "Speed", LCD_NAME_SIZE) == 0) {
            // Inputs are numbered from 1 here: array element 0 gives 297 + 0 + 1 = 298.
            nSpeedInputBroadcastIdx = kSpeedInputBase + i + 1;
            vlog::info(lcLink(), "found speed input at Input#%d\n", i + 1);
            return;
        }
    }
}

} // namespace

int zarnExchange(uint32_t command, uint32_t tag, uint32_t offset, uint32_t length, const void *tx,
                 uint32_t txlength, void *rx, uint32_t rxlength, uint32_t timeout, int tries)
{
    // `length` is the header word the controller sees; txlength and rxlength are the bytes really
    // sent and expected. They can differ, as in the CRC query of CAN_GetIOStructfromZARN.
    USBCommandHeaderStruct header{command, tag, offset, length};
    return CAN_Command(&header, tx, txlength, 1, rx, rxlength, 1, timeout, tries);
}

// Undoes the word reversal for text: "1gol" becomes "log1". Applying it twice restores the field,
// so it serves before sending as well as after receiving. A tail shorter than 4 bytes is left as
// it is.
void swapTextWords(char *field, uint32_t length)
{
    for (uint32_t i = 0; i + 4 <= length; i += 4)
        std::reverse(field + i, field + i + 4);
}

int CAN_ReadSystemInfo(int force)
{
    CAN_SendAnnounce();
    if (g_debuggingenabled)
        vlog::debug(lcLink(), "Getting ECU version...\n");
    ecu_info_t info;
    if (zarnExchange(CMD_SYSTEM_INFO, 0, 0, sizeof info, nullptr, 0, &info, sizeof info, 500, 1) !=
        0)
        return 0;
    // Without `force`, a controller with the same serial number and firmware version leaves the
    // cache untouched, even if other fields of the answer differ. The call still counts as a
    // success.
    if (!force && info.serialnumber == cached_ecu_info.serialnumber &&
        info.firmwareversion == cached_ecu_info.firmwareversion)
        return 1;
    vlog::info(lcLink(), "new ECU detected (s/n:%d v:%x)\n", int(info.serialnumber),
               info.firmwareversion);
    {
        std::lock_guard<std::mutex> guard(ecuInfoLock);
        cached_ecu_info = info;
    }
    return 1;
}

int CAN_GetLCDConfigurationfromZARN(int after_restore)
{
    // Cleared before the read, so the configuration held earlier is lost even when the exchange
    // fails.
    std::memset(&m_config, 0, sizeof m_config);
    const int r = zarnExchange(CMD_LCD_CONFIG, 0, 0, sizeof m_config, nullptr, 0, &m_config,
                               sizeof m_config, 3000, 2);
    if (r != 0) {
        vlog::info(lcLink(), "error retrieving lcd info\n");
        std::fflush(stdout);
        return r;
    }
    vlog::info(lcLink(), "got LCD config\n");
    if (after_restore)
        restoreOdoValue();
    if (local_to_zarn.odo_speed_source == 3 && m_config.groupflags[4] != 0)
        findSpeedInput();
    return 0;
}

int CAN_GetIOStructfromZARN(int cached_only)
{
    if (cached_only) {
        // 255 is also the code of an exchange refused before sending; here it means that no
        // definition has been read yet.
        if (!ioStructHeld)
            return 255;
        vlog::info(lcLink(), "Using cached I/O ICF\n");
        return 0;
    }
    uint32_t crc = 0;
    // The header names the size of the whole definition, although the reply expected is just the
    // 4-byte CRC.
    int r = zarnExchange(CMD_IO_STRUCT_CRC, 0, 0, IO_STRUCT_SIZE, nullptr, 0, &crc, 4, 1000, 2);
    vlog::info(lcLink(), "IO ICF crc=%x\n", crc);
    if (r != 0)
        return r;
    if (ioStructHeld && crc == retrieved_crc) {
        vlog::info(lcLink(), "Using cached I/O ICF\n");
        return 0;
    }
    // A failure half-way must not leave a mix of two definitions under one CRC.
    std::vector<uint8_t> scratch(IO_STRUCT_SIZE);
    r = readIoStruct(scratch.data());
    if (r != 0)
        return r;
    std::memcpy(cached_io_struct, scratch.data(), IO_STRUCT_SIZE);
    // The CRC and the flag are set only after the copy, so they describe a completely read
    // definition.
    retrieved_crc = crc;
    ioStructHeld = true;
    vlog::info(lcLink(), "successfully read IO_Struct\n");
    printIoRecords("Input", IO_INPUTS_OFFSET, IO_INPUT_SIZE, LCD_USER_INPUTS);
    printIoRecords("Output", IO_OUTPUTS_OFFSET, IO_OUTPUT_SIZE, UINT32_MAX);
    return 0;
}

int CAN_ReadFromZarnConfig(void *buffer, uint32_t offset, uint32_t length)
{
    return zarnExchange(CMD_READ_CONFIG_BYTES, 0, offset, length, nullptr, 0, buffer, length, 1000,
                        2);
}

int CAN_WriteToZarnConfig(const void *data, uint32_t offset, uint32_t length)
{
    return zarnExchange(CMD_WRITE_CONFIG_BYTES, 0, offset, length, data, length, nullptr, 0, 1000,
                        2);
}

int CAN_LOG_GetStatus(zarn_log_status *record)
{
    const int r = zarnExchange(CMD_LOG_STATUS, 0, 0, sizeof *record, nullptr, 0, record,
                               sizeof *record, 250, 2);
    // Only a successful reply has filled the field, so the text is turned back only then.
    if (r == 0)
        swapTextWords(record->currentfile, sizeof record->currentfile);
    return r;
}

int CAN_LOG_GetLogFileInfo(zarn_log_file_info *record, uint32_t file)
{
    // The file number rides in the tag too, which the controller echoes: a
    // late answer about another file is then told from this one's.
    const int r = zarnExchange(CMD_LOG_FILE_INFO, file, file, sizeof *record, nullptr, 0, record,
                               sizeof *record, 250, 2);
    if (r == 0)
        swapTextWords(record->name, sizeof record->name);
    return r;
}

// Asks for files 0, 1, 2 and so on, handing every result to `visit`, failures included, and
// returns how many were asked for. With three files, the second refused and
// LOG_WALK_STOP_AT_REFUSED given, `visit` sees indexes 0 and 1 and the result is 2.
uint32_t CAN_LOG_WalkLogFiles(
    uint32_t files, LogWalkRefusal refusal,
    const std::function<bool(uint32_t index, int result, const zarn_log_file_info &info)> &visit)
{
    const uint32_t bound = std::min<uint32_t>(files, LOG_FILES_MAX);
    int unanswered = 0;
    uint32_t i = 0;
    while (i < bound) {
        zarn_log_file_info info{};
        const int r = CAN_LOG_GetLogFileInfo(&info, i);
        ++i;
        // The exchange already tried again what was worth trying; an answer
        // that refuses the record would be the same the next time.
        const bool refused = r > 100;
        // Counts failures in a row: a good answer or a refusal shows that the controller is
        // responding and sets the count back to 0.
        unanswered = r != 0 && !refused ? unanswered + 1 : 0;
        if (!visit(i - 1, r, info))
            break;
        if (refused && refusal == LOG_WALK_STOP_AT_REFUSED)
            break;
        if (unanswered >= LOG_FILES_MAX_UNANSWERED) {
            vlog::info(lcLink(), "log list: %d requests unanswered, giving up\n", unanswered);
            break;
        }
    }
    return i;
}

int CAN_LOG_DeleteLogFile(uint32_t file)
{
    zarn_log_file_info info;
    // The file is deleted by name, so its record is fetched first; if that fails, nothing is
    // deleted and the code is passed on.
    int r = CAN_LOG_GetLogFileInfo(&info, file);
    if (r != 0)
        return r;
    // The name goes out as the controller sent it: bounded, zero-padded and in
    // plain byte order on the wire.
    char name[sizeof info.name] = {};
    std::memcpy(name, info.name, strnlen(info.name, sizeof info.name));
    swapTextWords(name, sizeof name);
    return zarnExchange(CMD_LOG_DELETE_FILE, 0, 0, sizeof name, name, sizeof name, nullptr, 0,
                        10000, 2);
}

int CAN_LOG_DeleteAllLogFiles()
{
    // The time-out bounds each step of an attempt, so with two tries the caller can be blocked
    // well beyond 90 seconds.
    return zarnExchange(CMD_LOG_DELETE_ALL, 0, 0, 0, nullptr, 0, nullptr, 0, 90000, 2);
}

int CAN_LOG_StartLogging()
{
    return zarnExchange(CMD_LOG_START, 0, 0, 0, nullptr, 0, nullptr, 0, 250, 2);
}

int CAN_LOG_StopLogging()
{
    return zarnExchange(CMD_LOG_STOP, 0, 0, 0, nullptr, 0, nullptr, 0, 250, 2);
}

std::string logStatusText(const zarn_log_status &status)
{
    // Widened to 64 bits before adding and multiplying, so large block counts do not wrap. For 3
    // free and 1 used block of 32768 bytes, 98304 of 131072 bytes are free, 75%.
    const uint64_t blocks = uint64_t(status.freeblocks) + status.usedblocks;
    const uint64_t freeBytes = uint64_t(status.freeblocks) * status.blocksize;
    const uint64_t total = blocks * status.blocksize;
    const double share = blocks ? double(status.freeblocks) / double(blocks) * 100.0 : 0.0;
    // A nearly full memory or an unknown rate leaves no time to report.
    const uint64_t perSecond = uint64_t(status.rate) * kLogRecordBytes;
    // The comparison keeps the unsigned subtraction from wrapping and the second test avoids a
    // division by zero. With 98304 bytes free at rate 10, (98304 - 16464) / 41200 gives 1 second,
    // rounded down.
    const uint64_t seconds =
        freeBytes > kLogHeaderBytes && perSecond ? (freeBytes - kLogHeaderBytes) / perSecond : 0;
    char text[256];
    std::snprintf(text, sizeof text,
                  "Logging: %s\nFiles on ECU: %d\nTotal memory: %" PRIu64 ", Free: %" PRIu64
                  " (%.0F%%)\n~%" PRIu64 "s remains at %d FPS\n",
                  status.logging ? "Running" : "Stopped", int(status.numfiles), total, freeBytes,
                  share, seconds, int(status.rate));
    return text;
}

void getLogfileInfo()
{
    zarn_log_status status;
    const int r = CAN_LOG_GetStatus(&status);
    if (r != 0)
        vlog::info(lcLink(), " error %d\n", r);
    else
        std::fputs(logStatusText(status).c_str(), stdout);
    std::fflush(stdout);
}

int getSpeedInputBroadcastIdx()
{
    return nSpeedInputBroadcastIdx;
}

void setSpeedInputBroadcastIdx(int index)
{
    // An index outside 220..513 falls back to 220 rather than to the nearest bound: 514 becomes
    // 220, not 513.
    nSpeedInputBroadcastIdx = index >= 220 && index <= 513 ? index : 220;
}

uint32_t controllerFirmwareVersion()
{
    std::lock_guard<std::mutex> guard(ecuInfoLock);
    return cached_ecu_info.firmwareversion;
}

uint32_t controllerSerialNumber()
{
    std::lock_guard<std::mutex> guard(ecuInfoLock);
    return cached_ecu_info.serialnumber;
}

void canqueries_reset()
{
    {
        std::lock_guard<std::mutex> guard(ecuInfoLock);
        std::memset(&cached_ecu_info, 0, sizeof cached_ecu_info);
    }
    std::memset(&m_config, 0, sizeof m_config);
    std::memset(cached_io_struct, 0, sizeof cached_io_struct);
    nSpeedInputBroadcastIdx = 220;
    retrieved_crc = 0;
    // With the flag cleared, a cached-only request returns 255 and the next full request reads the
    // definition again, whatever CRC is reported.
    ioStructHeld = false;
}
