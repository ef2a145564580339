#include "link/playback.h"

#include "link/cancommunications.h"
#include "link/canlink.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/runmode.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/can/error.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

std::atomic<int> cansim_threadshutdown{1};
std::atomic<int> cansim_abort{0};
std::atomic<unsigned long> cansim_filesize{0};
std::atomic<unsigned long> cansim_totalrecords{0};
std::atomic<unsigned long> cansim_recordsread{0};
std::atomic<unsigned long> cansim_filepos{0};
DataLogFileHeader cansim_fileheader{};
std::atomic<int> can_bus_warning{0};

namespace {

// The playback thread sleeps until its next record or update falls due; a
// stop or an abort wakes it at once. The flag is set under the lock so that
// a thread about to wait cannot miss it.
std::mutex stopLock;
std::condition_variable stopAsked;

void askToStop(std::atomic<int> &flag)
{
    {
        std::lock_guard<std::mutex> guard(stopLock);
        flag = 1;
    }
    stopAsked.notify_all();
}

bool stopRequested()
{
    return cansim_threadshutdown || cansim_abort;
}

// The playback thread. A thread still running when the program ends is
// stopped and joined rather than left to abort the process.
struct PlaybackThread {
    std::thread thread;
    ~PlaybackThread()
    {
        if (thread.joinable()) {
            askToStop(cansim_threadshutdown);
            thread.join();
        }
    }
};
PlaybackThread playbackThread;

// The file being played; owned by the playback thread while it runs.
FILE *playFile = nullptr;
bool compressedPlayback = false;

// Reader state of a compressed file: the stored group being returned, the
// bytes of a run still to deliver and the group that turns decoded bytes back
// into little-endian words.
uint8_t storedGroup[4];
int storedGroupLength = 0;
// Whether the last read stopped within an item.
bool readCut = false;
int storedPosition = 4;
int pendingRun = 0;
uint8_t pendingByte = 0;
rle_group outputGroup{};

constexpr int64_t kCorruptStepMs = 2000;
constexpr int64_t kUpdateTicks = 8; // own rows and notification every 90 ms
// A test's fake clock moves without waking anyone: under it the thread looks
// at the clock this often instead of sleeping until the due time.
constexpr int64_t kFakeClockLookUs = 2000;

bool diagnostics()
{
    return g_debuggingenabled != 0;
}

uint64_t recordClock(const float_channel *record)
{
    uint32_t low;
    std::memcpy(&low, &record[0].value, sizeof low);
    return uint64_t(record[0].status) << 32 | low;
}

unsigned long threadId()
{
    return static_cast<unsigned long>(pthread_self());
}

// An entry of the channel map: hexadecimal digits only, at most eight.
bool hexEntry(const std::string &token, long &value)
{
    if (token.empty() || token.size() > 8)
        return false;
    for (char c : token) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    value = long(std::strtoul(token.c_str(), nullptr, 16));
    return true;
}

bool isGpsRow(int row)
{
    return row >= LOCAL_ROW_GPS_STATUS && row < LOCAL_ROW_FIRST_PIN;
}

// The io types of GPS rows that the map switched on for the playback only
// (-1 where it did not); the main thread gives them back when the playback
// is closed.
constexpr int kGpsRows = LOCAL_ROW_FIRST_PIN - LOCAL_ROW_GPS_STATUS;
static_assert(kGpsRows == 6, "rows 10 to 15");
int gpsTypeBefore[kGpsRows] = {-1, -1, -1, -1, -1, -1};

void giveBackGpsTypes()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    for (int i = 0; i < kGpsRows; ++i) {
        if (gpsTypeBefore[i] >= 0)
            local_to_zarn.records[LOCAL_ROW_GPS_STATUS + i].io_type = gpsTypeBefore[i];
        gpsTypeBefore[i] = -1;
    }
}

// Maps the own rows named in the header's channel map to the controller
// inputs they were logged as. Only the header's text area is read.
void applyChannelMap(const DataLogFileHeader &header)
{
    const std::string text(header.text, strnlen(header.text, sizeof header.text));
    const size_t head = text.find("cHm:");
    if (head == std::string::npos)
        return;
    // The header's text, its lines joined, as one message of the log.
    std::string oneLine;
    bool lineBreak = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            lineBreak = !oneLine.empty();
            continue;
        }
        if (lineBreak)
            oneLine += " | ";
        lineBreak = false;
        oneLine += c;
    }
    vlog::info(lcLink(), "Channel map: %s", oneLine.c_str());
    std::vector<std::string> entries;
    size_t from = head + 4;
    for (;;) {
        const size_t colon = text.find(':', from);
        entries.push_back(text.substr(from, colon == std::string::npos ? colon : colon - from));
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    long row;
    if (!hexEntry(entries[0], row))
        return;
    size_t next = 1;
    while (row > DATALOG_HIGHEST_ROW && next < entries.size()) {
        vlog::info(lcLink(), "ignoring ch %ld\n", row);
        ++next;
        --row;
    }
    for (; next < entries.size() && row >= 0; ++next, --row) {
        long slot;
        if (!hexEntry(entries[next], slot))
            break;
        local_channel_record &rec = local_to_zarn.records[row];
        if (rec.io_type != 0 && slot != 0) {
            vlog::info(lcLink(), "ch %ld = In#%ld\n", row, slot + 1);
            rec.log_input = int32_t(slot);
        } else if (isGpsRow(int(row))) {
            vlog::info(lcLink(), "ch %ld = In#%ld (override)\n", row, slot + 1);
            rec.log_input = int32_t(slot);
            int &before = gpsTypeBefore[row - LOCAL_ROW_GPS_STATUS];
            if (before < 0)
                before = rec.io_type;
            rec.io_type = 1;
        }
    }
}

// Reads one record and shows it; false at the end of the file or on a
// failed read.
bool readRecord(FILE *file, float_channel *record)
{
    if (fread_z(record, DATALOG_RECORD_SIZE, 1, file) != 1)
        return false;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        std::memcpy(Monitor, record, DATALOG_RECORD_SIZE);
    }
    _Parameters_updated(recordClock(record));
    return true;
}

// Whether the log's map gives this own row its values. An output's row is
// never filled: it holds the state the driver gave the output, and the scan
// switches the output from it.
bool filledByLog(const local_channel_record &rec)
{
    const int n = rec.log_input;
    return rec.io_type != 0 && !local_is_output_type(rec.io_type) && n >= 1 &&
           n <= int(DATALOG_MAX_INPUT);
}

// The logged own channels back onto their rows.
void updateOwnRows(uint64_t clock)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    rawrtc = clock;
    for (local_channel_record &rec : local_to_zarn.records) {
        if (filledByLog(rec))
            rec.data = Monitor[DATALOG_INPUT_ENTRY_BASE + rec.log_input];
    }
}

// The own rows as they were before the log filled them.
float_channel rowsBeforePlayback[LOCAL_CHANNEL_COUNT];

// Rows whose state no live source writes again soon after a playback: the
// display's own odometer always has a value (the main window puts it back at
// the end), and the GPS rows tell "no receiver" only when the receiver is
// set up.
bool givenBackAtEnd(int row)
{
    return row == LOCAL_ROW_ODOMETER || isGpsRow(row);
}

// At the end the other rows the log filled have no data, as the channel
// table: a row whose live source is missing must not keep the log's last
// value as valid. Live sources write them again when they have something.
void clearOwnRows()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    for (int row = 0; row < LOCAL_CHANNEL_COUNT; ++row) {
        local_channel_record &rec = local_to_zarn.records[row];
        if (!filledByLog(rec))
            continue;
        rec.data = givenBackAtEnd(row) ? rowsBeforePlayback[row]
                                       : float_channel{0.0f, CHANNEL_STATUS_NODATA};
    }
}

// A refused log plays nothing: the GPS rows its map may already have
// switched on get their io types back.
void closeRefused(FILE *file, const char *why)
{
    if (why)
        vlog::info(lcLink(), "%s", why);
    std::fclose(file);
    playFile = nullptr;
    giveBackGpsTypes();
}

} // namespace

FILE *cansimulator_open(const char *path)
{
    std::lock_guard<std::mutex> guard(logfile_lock);
    // Recording and playback share one file slot: a new playback waits until
    // the recording is stopped or the last playback thread let go of it.
    if (logfile) {
        vlog::info(lcLink(), "cannot play %s: a log is being recorded or played\n", path);
        return nullptr;
    }
    cansim_threadshutdown = 1;
    cansim_abort = 0;
    std::memset(&cansim_fileheader, 0, sizeof cansim_fileheader);
    // A log on a stick is hostile input: a link is not followed (it could
    // lead to any file of the system), a FIFO or device is never opened.
    const int fd = platform::openRecordFile(path, O_RDONLY, "cannot play", false, false, 0);
    FILE *file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    playFile = file;
    compressedPlayback = std::strstr(path, ".dlz") || std::strstr(path, ".DLZ");
    fgetc_z_reset();

    DataLogFileHeader &header = cansim_fileheader;
    const char *shortLog = " error - short logfile";
    if (fread_z(&header, 24, 1, file) != 1) {
        closeRefused(file, shortLog);
        return nullptr;
    }
    if (header.magic != DATALOG_MAGIC) {
        vlog::info(lcLink(), " Error, unknown logfile format: %08x\n", header.magic);
        closeRefused(file, nullptr);
        return nullptr;
    }
    vlog::info(lcLink(), " ZARN logfile v%d.%d, %s\n", int(header.majorversion),
               int(header.minorversion), compressedPlayback ? "compressed" : "uncompressed");
    if (header.minorversion != DATALOG_MINOR_VERSION) {
        vlog::info(lcLink(), " unrecognized logfile minor version %x\n", header.minorversion);
        closeRefused(file, nullptr);
        return nullptr;
    }
    if (fread_z(reinterpret_cast<char *>(&header) + 24, DATALOG_HEADER_SIZE - 24, 1, file) != 1) {
        closeRefused(file, shortLog);
        return nullptr;
    }
    if (diagnostics()) {
        float zerotime;
        std::memcpy(&zerotime, reinterpret_cast<const char *>(&header) + 540, sizeof zerotime);
        vlog::debug(lcLink(), " zerotime is %f\n", double(zerotime));
    }
    if (header.minorversion > 1)
        vlog::info(lcLink(), " ECU v%X serial:%d", header.ecu_version, int(header.ecu_serial));
    // Rows a previous recording or playback mapped must not keep their input
    // when this log does not name them.
    giveBackGpsTypes();
    for (local_channel_record &rec : local_to_zarn.records)
        rec.log_input = 0;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        for (int row = 0; row < LOCAL_CHANNEL_COUNT; ++row)
            rowsBeforePlayback[row] = local_to_zarn.records[row].data;
    }
    applyChannelMap(header);
    static uint8_t configuration[DATALOG_CONFIG_SIZE];
    if (fread_z(configuration, DATALOG_CONFIG_SIZE, 1, file) != 1) {
        closeRefused(file, shortLog);
        return nullptr;
    }

    cansim_recordsread = 0;
    struct stat st {};
    const unsigned long size = fstat(fileno(file), &st) == 0 ? (unsigned long)st.st_size : 0;
    cansim_filesize = size;
    cansim_totalrecords =
        size > DATALOG_DATA_OFFSET ? (size - DATALOG_DATA_OFFSET) / DATALOG_RECORD_SIZE : 0;

    if (playbackThread.thread.joinable()) {
        // The last playback has ended and given up the file; its thread is
        // at most finishing its notifications.
        vlog::info(lcLink(), "cansim_thread_p (%lx) not zero, strange...\n",
                   static_cast<unsigned long>(playbackThread.thread.native_handle()));
        playbackThread.thread.join();
    }
    cansim_threadshutdown = 0;
    try {
        playbackThread.thread = std::thread(cansimulator_thread, nullptr);
    } catch (const std::system_error &e) {
        vlog::info(lcLink(), " pthread can't create thread: [%s]\n", e.what());
        closeRefused(file, nullptr);
        cansim_threadshutdown = 1;
        return nullptr;
    }
    logfile = file;
    if (diagnostics())
        vlog::debug(lcLink(), "%lx simulator thread created\n",
                    static_cast<unsigned long>(playbackThread.thread.native_handle()));
    return file;
}

void *cansimulator_thread(void *arg)
{
    // Named so that the CPU time per thread under /proc tells it apart.
    pthread_setname_np(pthread_self(), "playback");
    FILE *file = playFile;
    if (diagnostics())
        vlog::debug(lcLink(), "%ld cansimulator_thread(%p) init\n", long(std::time(nullptr)), arg);
    int64_t lastRead = platform::monotonicMs();
    int64_t lastUpdate = lastRead;
    float_channel record[MONITOR_ENTRIES];
    uint64_t previous = 0;
    // A log without a whole record, or one that ends within a record, was
    // cut short: what it holds is played, and its end says so.
    bool endsEarly = true;
    bool corrupt = false;
    if (readRecord(file, record)) {
        endsEarly = false;
        previous = recordClock(record);
        while (!cansim_threadshutdown && !cansim_abort) {
            int64_t now = platform::monotonicMs();
            if (now < lastRead)
                lastRead = now;
            const uint64_t current = recordClock(record);
            if (now - lastRead >= int64_t(current - previous)) {
                ++cansim_recordsread;
                lastRead = now;
                previous = current;
                if (!readRecord(file, record)) {
                    endsEarly = fread_z_cut();
                    break;
                }
                const uint64_t next = recordClock(record);
                const int64_t step = int64_t(next - previous);
                if (step > kCorruptStepMs || step < 0) {
                    vlog::info(
                        lcLink(),
                        " simulation delay %llu, maybe corrupt logfile? (%016llx)aborting...\n",
                        (unsigned long long)(next - previous), (unsigned long long)next);
                    corrupt = true;
                    break;
                }
                _RPM_updated(record[1].value);
            }
            if ((now - lastUpdate) / 10 > kUpdateTicks) {
                updateOwnRows(recordClock(record));
                _Parameters_updated(recordClock(record));
                lastUpdate = now;
            }
            // Sleep until the next record or update is due, in one wait (to
            // the microsecond, so that waking late does not add up over a
            // long log); a stop wakes it.
            const int64_t recordDue = lastRead + int64_t(recordClock(record) - previous);
            const int64_t updateDue = lastUpdate + (kUpdateTicks + 1) * 10;
            int64_t waitUs = std::min(recordDue, updateDue) * 1000 - platform::monotonicUs();
            if (platform::fakeClockActive())
                waitUs = std::min(waitUs, kFakeClockLookUs);
            if (waitUs > 0) {
                std::unique_lock<std::mutex> lock(stopLock);
                stopAsked.wait_for(lock, std::chrono::microseconds(waitUs), stopRequested);
            }
        }
    }
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        std::memset(Monitor, 0, sizeof Monitor);
    }
    // No live data yet: the screens show "no data" until the link brings it.
    invalidate_all_zarn_channels();
    clearOwnRows();
    _Parameters_updated(previous);
    _RPM_updated(0.0f);
    if (diagnostics())
        vlog::debug(lcLink(), "%ld cansimulator complete %lu records read.\n",
                    long(std::time(nullptr)), cansim_recordsread.load());
    const int code = cansim_threadshutdown        ? PLAYBACK_CLOSED
                     : corrupt                    ? PLAYBACK_CORRUPT
                     : endsEarly && !cansim_abort ? PLAYBACK_ENDS_EARLY
                                                  : PLAYBACK_ENDED;
    {
        std::lock_guard<std::mutex> guard(logfile_lock);
        std::fclose(file);
        playFile = nullptr;
        if (logfile == file)
            logfile = nullptr;
    }
    _Simulator_Shutdown(code);
    if (diagnostics())
        vlog::debug(lcLink(), "%ld cansimulator exiting\n", long(std::time(nullptr)));
    return nullptr;
}

void typesBeforePlayback(local_to_zarn_struct &table)
{
    for (int i = 0; i < kGpsRows; ++i) {
        if (gpsTypeBefore[i] >= 0)
            table.records[LOCAL_ROW_GPS_STATUS + i].io_type = gpsTypeBefore[i];
    }
}

int cansimulator_close()
{
    askToStop(cansim_threadshutdown);
    vlog::info(lcLink(), "%lx waiting for simulator thread to exit...\n", threadId());
    if (playbackThread.thread.joinable())
        playbackThread.thread.join();
    giveBackGpsTypes();
    vlog::info(lcLink(), "simulator thread exited.\n");
    return 0;
}

void cansimulator_abort()
{
    askToStop(cansim_abort);
}

// ---- reading compressed files ----

void fgetc_z_reset()
{
    storedGroupLength = 0;
    storedPosition = 4;
    pendingRun = 0;
    pendingByte = 0;
    outputGroup = rle_group{};
}

void fread_z_mode(bool compressed)
{
    compressedPlayback = compressed;
}

int fgetc_z(FILE *file, int *position)
{
    if (!position)
        return -1;
    if (*position >= storedGroupLength) {
        const size_t n = std::fread(storedGroup, 1, 4, file);
        if (n == 0)
            return -1;
        if (n < 4)
            vlog::info(lcLink(), "short read of %d bytes\n", int(n));
        storedGroupLength = int(n);
        *position = 0;
    }
    // A whole group was stored reversed; the last, short one in order.
    const int i = *position;
    ++*position;
    return storedGroupLength == 4 ? storedGroup[3 - i] : storedGroup[i];
}

bool fread_z_cut()
{
    return readCut;
}

size_t fread_z(void *buffer, int size, int count, FILE *file)
{
    readCut = false;
    if (size <= 0 || count <= 0)
        return 0;
    if (!compressedPlayback) {
        const long before = std::ftell(file);
        const size_t n = std::fread(buffer, size_t(size), size_t(count), file);
        const long after = std::ftell(file);
        cansim_filepos = (unsigned long)std::max(0L, after);
        readCut = n < size_t(count) && after > before + long(n) * size;
        return n;
    }
    uint8_t *out = static_cast<uint8_t *>(buffer);
    auto putDecoded = [&](uint8_t b) { out += memputc_swap(out, b, &outputGroup, 0); };
    // The writer leaves whole groups after every part; a short group at the
    // end is a file cut inside a group, whose bytes are not to be trusted.
    auto nextByte = [&] {
        const int c = fgetc_z(file, &storedPosition);
        return storedGroupLength == 4 ? c : -1;
    };
    size_t items = 0;
    for (; items < size_t(count); ++items) {
        int need = size;
        while (need > 0) {
            if (pendingRun > 0) {
                const int take = std::min(pendingRun, need);
                for (int i = 0; i < take; ++i)
                    putDecoded(pendingByte);
                pendingRun -= take;
                need -= take;
                continue;
            }
            const int c = nextByte();
            if (c < 0)
                break;
            if (c != 0xFF) {
                putDecoded(uint8_t(c));
                --need;
                continue;
            }
            const int length = nextByte();
            if (length < 0) {
                vlog::info(lcLink(),
                           "whoa - got EOF when I should have received a RLE count "
                           "(nbytes=%d, fpos=%lu)",
                           need, (unsigned long)std::max(0L, std::ftell(file)));
                cansim_filepos = (unsigned long)std::max(0L, std::ftell(file));
                readCut = true;
                return 0;
            }
            const int value = nextByte();
            if (value < 0) {
                vlog::info(lcLink(), "whoa - got EOF when I should have received a char\n");
                cansim_filepos = (unsigned long)std::max(0L, std::ftell(file));
                readCut = true;
                return 0;
            }
            int deliver = length;
            if (deliver > need) {
                pendingRun = deliver - need;
                pendingByte = uint8_t(value);
                vlog::info(lcLink(), "fread_z(): uncompress blocking saving %d bytes of 0x%02x\n",
                           pendingRun, value);
                deliver = need;
            }
            for (int i = 0; i < deliver; ++i)
                putDecoded(uint8_t(value));
            need -= deliver;
        }
        if (need > 0) {
            // Part of the item, or a group the file ends inside of.
            readCut = need < size || (storedGroupLength > 0 && storedGroupLength < 4);
            break;
        }
        // Items are whole words in every log; an odd tail is kept in order.
        out += memputc_swap(out, 0, &outputGroup, 1);
    }
    cansim_filepos = (unsigned long)std::max(0L, std::ftell(file));
    return items;
}

// ---- CAN diagnostics ----

void pframe(int length, const can_frame *frame)
{
    if (length <= 0 || !frame)
        return;
    char part[32];
    std::snprintf(part, sizeof part, "%08lx: ", (unsigned long)(frame->can_id & CAN_EFF_MASK));
    QByteArray line(part);
    for (int i = 0; i < std::min<int>(frame->can_dlc, 8); ++i) {
        std::snprintf(part, sizeof part, "%02X ", frame->data[i]);
        line += part;
    }
    vlog::info(lcLink(), "%s", line.constData());
}

void perror_frame(int length, const can_frame *frame)
{
    if (length <= 0 || !frame || !(frame->can_id & CAN_ERR_FLAG))
        return;
    // One line a frame: the counts, the data bytes and the controller's states.
    char part[64];
    std::snprintf(part, sizeof part, "can err frames=%u, error_mask=%08lx, ", canerrorframes.load(),
                  (unsigned long)(frame->can_id & CAN_ERR_MASK));
    QByteArray line(part);
    for (int i = 0; i < std::min<int>(frame->can_dlc, 8); ++i) {
        std::snprintf(part, sizeof part, "%02X ", frame->data[i]);
        line += part;
    }
    if (frame->can_id & CAN_ERR_CRTL) {
        const uint8_t state = frame->data[1];
        if (state & CAN_ERR_CRTL_ACTIVE) {
            line += " ERRACT";
            can_bus_warning = 0;
        }
        if (state & CAN_ERR_CRTL_TX_PASSIVE)
            line += " TXPASV";
        if (state & CAN_ERR_CRTL_RX_PASSIVE)
            line += " RXPASV";
        if (state & CAN_ERR_CRTL_TX_WARNING) {
            line += " TXWARN";
            can_bus_warning = 1;
        }
        if (state & CAN_ERR_CRTL_RX_WARNING)
            line += " RXWARN";
        if (state & CAN_ERR_CRTL_TX_OVERFLOW)
            line += " TXOF";
        if (state & CAN_ERR_CRTL_RX_OVERFLOW)
            line += " RXOF";
    }
    vlog::info(lcLink(), "%s", line.constData());
}

void playback_reset()
{
    if (playbackThread.thread.joinable())
        cansimulator_close();
    cansim_threadshutdown = 1;
    cansim_abort = 0;
    cansim_filesize = cansim_totalrecords = cansim_recordsread = cansim_filepos = 0;
    std::memset(&cansim_fileheader, 0, sizeof cansim_fileheader);
    fgetc_z_reset();
    can_bus_warning = 0;
    std::fill(std::begin(gpsTypeBefore), std::end(gpsTypeBefore), -1);
}
