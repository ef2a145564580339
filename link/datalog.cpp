#include "link/datalog.h"

#include "link/candevices.h"
#include "link/canqueries.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/runmode.h"
#include "link/zarncanmsg.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::atomic<int> logging{0};
FILE *logfile = nullptr;
std::mutex logfile_lock;

namespace {

// Guarded by logfile_lock.
bool slotIsRecording = false; // the slot holds a recording, not a playback
bool compressedRecording = false;
rle_group writerGroup{};

std::atomic<int> zarnFound{0};
// Prints the channel mapping of the first record written by this process.
std::atomic<bool> firstRecordDiagnostic{true};

constexpr uint32_t kSlotBase = 1680;
constexpr uint32_t kSlotSize = 56;
enum SlotField : uint32_t {
    SLOT_NAME = 0,
    SLOT_NAME_SIZE = 20, // up to the word that follows
    SLOT_WORD = 20,      // 4096 in a filled slot
    SLOT_ENABLED = 24,
    SLOT_MIN = 32,
    SLOT_MAX = 36,
    SLOT_UNITS = 40,
    SLOT_UNITS_COPY = 6,
    SLOT_FORMAT = 48,
    SLOT_FORMAT_COPY = 5,
};
constexpr uint32_t kStandaloneDate = 0x20151001;
constexpr uint32_t kStandaloneVersion = 0x06000000;
constexpr uint32_t kConfigNoControllerWord = 16;

bool diagnostics()
{
    return g_debuggingenabled != 0;
}

// errno of a failed call, never 0: a failure must not read as success.
int failure()
{
    return errno ? errno : EIO;
}

void printError(const char *what, int err)
{
    const size_t n = std::strlen(what);
    vlog::info(lcLink(), n && what[n - 1] == ':' ? "%s %s\n" : "%s: %s\n", what,
               std::strerror(err));
}

// The display configuration written into the file: the controller's, with
// the own channels in its free input slots. m_config itself stays as the
// controller sent it, or the channel picker would list the own channels a
// second time as controller inputs. Used by the main thread only.
lcd_config_t fileConfig;

uint8_t *configBytes()
{
    return reinterpret_cast<uint8_t *>(&fileConfig);
}

void putWord(uint8_t *at, uint32_t value)
{
    std::memcpy(at, &value, 4);
}

void putFloat(uint8_t *at, float value)
{
    std::memcpy(at, &value, 4);
}

uint32_t getWord(const uint8_t *at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Copies at most `n` characters of a field of `fieldSize` bytes, zero-filling
// the rest of the n bytes (strncpy without reading past the source field).
void copyBounded(uint8_t *to, const char *from, size_t fieldSize, size_t n)
{
    std::memset(to, 0, n);
    for (size_t i = 0; i < n && i < fieldSize && from[i]; ++i)
        to[i] = uint8_t(from[i]);
}

// The range logged for own rows whose value has a fixed meaning.
bool fixedRange(int row, float &low, float &high)
{
    struct Range {
        int first, last;
        float low, high;
    };
    static const Range ranges[] = {
        {0, 2, -4, 4},           {3, 5, -360, 360}, {6, 8, -9999, 9999},
        {9, 9, 0, 255},          {10, 10, 1, 3},    {11, 11, 0, 999},
        {12, 13, -99999, 99999}, {14, 14, 0, 9000}, {15, 15, 0, 360},
    };
    for (const Range &r : ranges) {
        if (row >= r.first && row <= r.last) {
            low = r.low;
            high = r.high;
            return true;
        }
    }
    return false;
}

void fillSlot(int slot, int row)
{
    const local_channel_record &rec = local_to_zarn.records[row];
    uint8_t *s = configBytes() + kSlotBase + kSlotSize * uint32_t(slot);
    copyBounded(s + SLOT_NAME, rec.name, LOCAL_NAME_SIZE, SLOT_NAME_SIZE);
    copyBounded(s + SLOT_UNITS, rec.units, LOCAL_UNITS_SIZE, SLOT_UNITS_COPY);
    copyBounded(s + SLOT_FORMAT, rec.format, LOCAL_FORMAT_SIZE, SLOT_FORMAT_COPY);
    putWord(s + SLOT_WORD, 4096);
    putWord(s + SLOT_ENABLED, 1);
}

// The slot's range: the row's own, or a fixed one for rows whose value has a
// fixed meaning.
void setSlotRange(int slot, int row)
{
    const local_channel_record &rec = local_to_zarn.records[row];
    uint8_t *s = configBytes() + kSlotBase + kSlotSize * uint32_t(slot);
    float low = rec.range_low;
    float high = rec.range_high;
    if (!fixedRange(row, low, high) && row >= LOCAL_ROW_FIRST_CAN && diagnostics())
        vlog::debug(lcLink(), "logging_start: using generic default for type %d\n", row);
    putFloat(s + SLOT_MIN, low);
    putFloat(s + SLOT_MAX, high);
}

// Gives the own rows free input slots of the file's configuration, highest row to the highest
// free slot, and returns the channel map that tells playback which is which.
std::string buildChannelMap()
{
    std::string map = "\r\n\r\n--- do not edit below ---\r\ncHm:";
    char entry[16];
    std::snprintf(entry, sizeof entry, "%x", unsigned(DATALOG_HIGHEST_ROW));
    map += entry;
    for (local_channel_record &rec : local_to_zarn.records)
        rec.log_input = 0;
    int row = DATALOG_HIGHEST_ROW;
    int slot = DATALOG_INPUT_SLOTS;
    while (row >= 0 && slot >= 1) {
        if (getWord(configBytes() + kSlotBase + kSlotSize * uint32_t(slot) + SLOT_ENABLED) != 0) {
            --slot;
            continue;
        }
        local_channel_record &rec = local_to_zarn.records[row];
        if (rec.io_type == 0) {
            map += ":0";
            --row;
            continue;
        }
        fillSlot(slot, row);
        rec.log_input = slot;
        std::snprintf(entry, sizeof entry, ":%x", unsigned(slot));
        map += entry;
        if (diagnostics())
            vlog::debug(lcLink(), " local %d (%s) -> in#%d\n", row,
                        local_text(rec.name, LOCAL_NAME_SIZE).toLatin1().constData(), slot + 1);
        setSlotRange(slot, row);
        --row;
        --slot;
    }
    return map;
}

void setText(DataLogFileHeader &header, const char *banner, const std::string &map)
{
    const std::string text = banner + map;
    const size_t n = std::min(text.size(), sizeof header.text - 1);
    std::memcpy(header.text, text.data(), n);
}

// Writes one part of the file; 0, or the error number.
int writePart(FILE *file, bool compressed, const void *data, size_t size)
{
    errno = 0;
    // Each compressed part ends on a whole stored group: the part is flushed
    // after it, and a power cut must not leave its last bytes in memory.
    const bool ok = compressed ? fwrite_rle_whole(data, size, file) == 1
                               : std::fwrite(data, size, 1, file) == 1;
    return ok ? 0 : failure();
}

// Closes the recording's file; under logfile_lock.
int closeRecordingFile()
{
    const int r = compressedRecording ? fclose_rle(logfile) : std::fclose(logfile);
    logfile = nullptr;
    slotIsRecording = false;
    return r;
}

} // namespace

std::string logging_filename(const char *path)
{
    std::string name = path ? path : "";
    if (name.empty() || (name.back() != 'z' && name.back() != 'Z'))
        return name;
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= base)
        name.erase(dot);
    return name + ".dlz";
}

namespace {
// A new log, or one of that name emptied unless `newOnly`. A link of the
// log's name (a stick may hold one, dangling or not) is refused, never
// written through, and so is a folder on the way swapped for a link: the
// log's folder is reached from its storage folder one name at a time.
FILE *openLogForWriting(const char *path, bool newOnly = false)
{
    const int fd = platform::openRecordFile(path, O_WRONLY | O_CREAT | (newOnly ? O_EXCL : O_TRUNC),
                                            "logging", false);
    if (fd < 0)
        return nullptr;
    FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return file;
}
} // namespace

int logging_start(const char *path, bool newOnly)
{
    const bool compressed = path && *path && (path[std::strlen(path) - 1] | 0x20) == 'z';
    const std::string name = logging_filename(path);
    FILE *file;
    {
        std::lock_guard<std::mutex> guard(logfile_lock);
        if (logfile)
            return -1;
        errno = 0;
        if (compressed)
            vlog::info(lcLink(), "Writing to filename %s\n", name.c_str());
        file = compressed ? fopen_rle(name.c_str(), newOnly ? "wbx" : "wb")
                          : openLogForWriting(name.c_str(), newOnly);
        if (!file) {
            const int err = failure();
            printError("error creating logfile", err);
            return err;
        }
        // The slot is taken from here on; records are refused until the flag
        // is set, so the writer state is the main thread's alone meanwhile.
        logfile = file;
        slotIsRecording = true;
        compressedRecording = compressed;
    }
    vlog::info(lcLink(), "logging to [%s] started\n", name.c_str());

    const bool controller = CAN_Lookup_Search(CANDEV_CONTROLLER, 0) >= 0;
    int result = 0;
    if (controller) {
        result = CAN_GetLCDConfigurationfromZARN(0);
        fileConfig = m_config;
    } else {
        std::memset(&fileConfig, 0, sizeof fileConfig);
    }
    if (result != 0) {
        // Without the configuration the file could not be played back; the
        // caller reports the code and nothing is left half made.
        vlog::info(lcLink(), "logging_start: display configuration read failed (%d)\n", result);
        std::lock_guard<std::mutex> guard(logfile_lock);
        closeRecordingFile();
        platform::removeFileAt(QFile::decodeName(QByteArray::fromStdString(name)));
        return result;
    }

    DataLogFileHeader header;
    std::memset(&header, 0, sizeof header);
    header.magic = DATALOG_MAGIC;
    header.majorversion = DATALOG_MAJOR_VERSION;
    header.minorversion = DATALOG_MINOR_VERSION;
    header.word3 = DATALOG_MINOR_VERSION;
    header.headersize = DATALOG_HEADER_SIZE;
    const std::string map = buildChannelMap();
    if (controller) {
        vlog::info(lcLink(), "Logging for connected ZARN\n");
        setText(header, "Veltrastrand Logfile v4", map);
        header.ecu_date = cached_ecu_info.datecode;
        std::memcpy(header.ecu_info, reinterpret_cast<const char *>(&cached_ecu_info) + 28,
                    sizeof header.ecu_info);
        header.ecu_version = cached_ecu_info.firmwareversion;
        header.ecu_serial = cached_ecu_info.serialnumber;
    } else {
        std::strcpy(header.ecu_info, "vltrs-logfile");
        putWord(configBytes() + kConfigNoControllerWord, 1);
        if (g_standalone_enabled) {
            header.ecu_date = kStandaloneDate;
            header.ecu_version = kStandaloneVersion;
            setText(header, "Veltrastrand Standalone Logfile", map);
            vlog::info(lcLink(), "logging for standalone\n");
        } else {
            setText(header, "Veltrastrand Logfile", map);
        }
    }

    std::lock_guard<std::mutex> guard(logfile_lock);
    int err = writePart(logfile, compressed, &header, sizeof header);
    if (err == 0) {
        if (controller)
            vlog::info(lcLink(), "header: ECU v%x ser %d date %x len=%u\n", header.ecu_version,
                       int(header.ecu_serial), header.ecu_date, unsigned(DATALOG_HEADER_SIZE));
        else if (!g_standalone_enabled)
            vlog::info(lcLink(), "header: standalone\n");
        err = writePart(logfile, compressed, &fileConfig, sizeof fileConfig);
    }
    if (err == 0)
        err = std::fflush(logfile) == 0 ? 0 : failure();
    if (err != 0) {
        closeRecordingFile();
        printError("cannot start logging", err);
        return err;
    }
    logging = 1;
    return 0;
}

int logging_writerecord(unsigned)
{
    std::lock_guard<std::mutex> guard(logfile_lock);
    if (logging != 1 || !logfile || !slotIsRecording)
        return -1;
    if (zarnFound != 1)
        localsensor_to_monitor();
    float_channel record[MONITOR_ENTRIES];
    const bool printMapping = firstRecordDiagnostic.exchange(false);
    {
        std::lock_guard<std::mutex> values(monitoraccess_lock);
        std::memcpy(record, Monitor, sizeof record);
        for (int row = 0; row < LOCAL_CHANNEL_COUNT; ++row) {
            const local_channel_record &rec = local_to_zarn.records[row];
            const int n = rec.log_input;
            if (rec.io_type == 0 || n < 1 || n > int(DATALOG_MAX_INPUT))
                continue;
            record[DATALOG_INPUT_ENTRY_BASE + n] = rec.data;
            if (printMapping)
                vlog::info(lcLink(), "in#%d lch %d v=%f s=%u\n", n + 1, row, double(rec.data.value),
                           rec.data.status);
        }
    }
    int err = writePart(logfile, compressedRecording, record, sizeof record);
    // Each record reaches the system at once: a crash or a stop of the
    // program loses nothing already sampled.
    if (err == 0 && std::fflush(logfile) != 0)
        err = failure();
    if (err != 0) {
        printError(compressedRecording ? "Log writez:" : "Log write", err);
        logging = err;
        return err;
    }
    return 1;
}

int logging_stop()
{
    std::lock_guard<std::mutex> guard(logfile_lock);
    logging = 0;
    if (logfile && slotIsRecording) {
        errno = 0;
        if (closeRecordingFile() != 0)
            printError("logging_stop", failure());
        vlog::info(lcLink(), "logging complete.\n");
    }
    return 0;
}

int logging_status()
{
    const int flag = logging;
    if (flag < 0)
        vlog::info(lcLink(), "logging err %d\n", flag);
    return flag;
}

void set_zarn_found(int found)
{
    zarnFound = found;
}

// ---- run-length compressed files ----

int memputc_swap(uint8_t *out, int byte, rle_group *state, int flush)
{
    if (flush) {
        const int n = state->count;
        std::memcpy(out, state->bytes, size_t(n));
        state->count = 0;
        return n;
    }
    state->bytes[state->count++] = uint8_t(byte);
    if (state->count < 4)
        return 0;
    out[0] = state->bytes[3];
    out[1] = state->bytes[2];
    out[2] = state->bytes[1];
    out[3] = state->bytes[0];
    state->count = 0;
    return 4;
}

FILE *fopen_rle(const char *path, const char *mode)
{
    writerGroup = rle_group{};
    if (std::strcmp(mode, "wb") == 0 || std::strcmp(mode, "wbx") == 0)
        return openLogForWriting(path, mode[2] == 'x');
    if (std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "r") == 0) {
        const int fd = platform::openRecordFile(path, O_RDONLY, "playback", false);
        FILE *file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
        if (fd >= 0 && !file)
            ::close(fd);
        return file;
    }
    errno = EINVAL;
    return nullptr;
}

namespace {

// Collects encoded bytes and writes them out in pieces of about 2 KB.
class RleSink {
public:
    explicit RleSink(FILE *file) : m_file(file) {}

    bool put(uint8_t b)
    {
        m_used += size_t(memputc_swap(m_buffer + m_used, b, &writerGroup, 0));
        if (m_used <= kHighWater)
            return true;
        return drain("write error %zu!=%zu\n");
    }
    bool run(uint8_t b, int length)
    {
        if (length > 3 || length == 0 || b == 0xFF)
            return put(0xFF) && put(uint8_t(length)) && put(b);
        for (int i = 0; i < length; ++i) {
            if (!put(b))
                return false;
        }
        return true;
    }
    bool finish() { return drain("write error 2 %zu!=%zu\n"); }

private:
    bool drain(const char *message)
    {
        const size_t written = m_used ? std::fwrite(m_buffer, 1, m_used, m_file) : 0;
        const bool ok = written == m_used;
        if (!ok)
            vlog::info(lcLink(), message, written, m_used);
        m_used = 0;
        return ok;
    }

    static constexpr size_t kHighWater = 2043; // room for one more group
    FILE *m_file;
    uint8_t m_buffer[2048];
    size_t m_used = 0;
};

} // namespace

namespace {

// Encodes `n` bytes into the sink.
bool encodeRle(RleSink &sink, const uint8_t *in, size_t n)
{
    const size_t whole = n & ~size_t(3);
    // The stream takes each 32-bit word most significant byte first; bytes
    // after the last whole word follow in order.
    auto at = [&](size_t i) { return i < whole ? in[(i & ~size_t(3)) + 3 - (i & 3)] : in[i]; };
    uint8_t current = at(0);
    int length = 1;
    for (size_t i = 1; i < n; ++i) {
        const uint8_t b = at(i);
        if (b == current && length < 255) {
            ++length;
            continue;
        }
        if (!sink.run(current, length))
            return false;
        current = b;
        length = 1;
    }
    return sink.run(current, length);
}

// Fills the pending group. A run of length 0 stands for nothing; each of
// them adds three bytes, so as many of them as bytes are pending fill the
// group (k + 3k = 4k).
bool completeGroup(RleSink &sink)
{
    const int pending = writerGroup.count;
    for (int i = 0; i < pending; ++i) {
        if (!sink.run(0, 0))
            return false;
    }
    return true;
}

} // namespace

int fwrite_rle(const void *data, size_t size, size_t count, FILE *file)
{
    const size_t n = size * count;
    if (n == 0)
        return 0;
    RleSink sink(file);
    if (!encodeRle(sink, static_cast<const uint8_t *>(data), n) || !sink.finish())
        return -1;
    return 1;
}

int fcomplete_rle(FILE *file)
{
    if (writerGroup.count == 0)
        return 0;
    RleSink sink(file);
    return completeGroup(sink) && sink.finish() ? 0 : -1;
}

int fwrite_rle_whole(const void *data, size_t size, FILE *file)
{
    if (size == 0)
        return 0;
    RleSink sink(file);
    return encodeRle(sink, static_cast<const uint8_t *>(data), size) && completeGroup(sink) &&
                   sink.finish()
               ? 1
               : -1;
}

int fclose_rle(FILE *file)
{
    uint8_t tail[4];
    const size_t n = size_t(memputc_swap(tail, 0, &writerGroup, 1));
    const bool tailOk = n == 0 || std::fwrite(tail, 1, n, file) == n;
    const int closed = std::fclose(file);
    return tailOk && closed == 0 ? 0 : EOF;
}

void datalog_reset()
{
    std::lock_guard<std::mutex> guard(logfile_lock);
    if (logfile && slotIsRecording)
        closeRecordingFile();
    logging = 0;
    zarnFound = 0;
    firstRecordDiagnostic = true;
}
