/*
 * Keeps the rows of local_to_zarn supplied with readings from sensor modules on the CAN bus and
 * from the display's own accelerometer, and copies them on to the Monitor table. A device first
 * claims a free CAN row, one whose word_a is 0; later frames find that row again by the id stored
 * there. Temperature modules must be mapped by add_device_to_can_sensor_map before can_sensor_data
 * can store anything for them, while an AFR sensor claims its row with its first packet. The
 * accelerometer is opened once and then sampled by repeated calls of processLocalSensors. The rows
 * are shared between threads and are touched under monitoraccess_lock.
 */
#include "link/candevices.h"

#include "link/canlink.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/playback.h"
#include "link/runmode.h"
#include "link/shiftlight.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

// Gates just the accelerometer broadcast in processLocalSensors; sampling and the row updates go
// on while it is 0.
std::atomic<int> bsensorBroadcastEnable{1};
// Calls of processLocalSensors counted since the last sample was due.
int acc_10_ms_units = 0;
// Sine and cosine of the tilt that processLocalSensors rotates out. The start values 0 and 1 mean
// no rotation.
float acc_tilt_sin = 0.0f;
float acc_tilt_cos = 1.0f;

namespace {

constexpr const char *accelerometerSample = "/sys/class/input/event3/device/device/cur";

// The temperature modules divide the target index into blocks of eight: 72 to 79 for one channel,
// 80 to 87 for four, 88 to 95 for eight.
enum {
    EGT1_FIRST_INDEX = 72,
    EGT4_FIRST_INDEX = 80,
    EGT8_FIRST_INDEX = 88,
    EGT8_LAST_INDEX = 95,
    WBAFR_MARK = 50,
    ACC_BROADCAST_GROUP = 2,
    SENSOR_TX_TIMEOUT_MS = 1,
    LOGGED_FIRST_ENTRY = 373,
    LOG_INPUT_LAST = 79,
};

// The accelerometer's sample file, open for the life of the receive thread.
int accFd = -1;
// "no file handle" is said once per open attempt, not on every tick.
bool accMissingReported = false;

bool diagnostics()
{
    return g_debuggingenabled != 0;
}

// The index is not checked: callers pass a fixed row, a loop bound or a search result known not to
// be -1, and hold monitoraccess_lock while they use the reference.
local_channel_record &row(int n)
{
    return local_to_zarn.records[n];
}

// Writes a text into a record's field: always terminated, never past the
// field, the rest of the field zeroed so that the stored file stays clean.
__attribute__((format(printf, 3, 4))) void setText(char *field, size_t size, const char *format,
                                                   ...)
{
    std::memset(field, 0, size);
    va_list args;
    va_start(args, format);
    std::vsnprintf(field, size, format, args);
    va_end(args);
}

void setBands(local_channel_record &r, float rangeLow, float rangeHigh, float gaugeMin,
              float gaugeMax, float normalLow, float normalHigh, float cautionLow,
              float cautionHigh)
{
    r.range_low = rangeLow;
    r.range_high = rangeHigh;
    r.gauge_min = gaugeMin;
    r.gauge_max = gaugeMax;
    r.normal_low = normalLow;
    r.normal_high = normalHigh;
    r.caution_low = cautionLow;
    r.caution_high = cautionHigh;
}

// The first CAN row whose word A is `wordA` (0: the first free row), or -1.
// Caller holds monitoraccess_lock.
int findCanRow(uint32_t wordA)
{
    for (int n = LOCAL_ROW_FIRST_CAN; n <= LOCAL_ROW_LAST_CAN; ++n) {
        if (row(n).word_a == wordA)
            return n;
    }
    return -1;
}

// The first CAN row fed by `id` at channel offset `wordB`, or -1.
int findChannelRow(uint32_t id, uint32_t wordB)
{
    // Up to four rows share one id and differ in word_b, so the id alone would find just the first
    // of them.
    for (int n = LOCAL_ROW_FIRST_CAN; n <= LOCAL_ROW_LAST_CAN; ++n) {
        if (row(n).word_a == id && row(n).word_b == wordB)
            return n;
    }
    return -1;
}

// A temperature count: 1/8 degree, big-endian; 0xFFFF is no reading.
void storeTemperature(local_channel_record &r, const uint8_t *bytes)
{
    // The bytes 0x2E 0xE0 give 12000, stored as 1500.0 degrees. For 0xFFFF the value is set to 0
    // and the status tells it from a real zero.
    const uint16_t count = uint16_t(bytes[0] << 8 | bytes[1]);
    if (count == 0xFFFF)
        r.data = float_channel{0.0f, CANSENSOR_STATUS_NOREADING};
    else
        r.data = float_channel{float(count) / 8.0f, 0};
}

// An axis in counts for the 16-bit broadcast word, held at its ends rather
// than wrapped.
int16_t clampToInt16(float v)
{
    // True for NaN alone. It would fail both range tests below and reach the cast, whose result is
    // then undefined.
    if (v != v)
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return int16_t(v);
}

// One channel of a temperature module that needs a row.
struct EgtChannel {
    // The channel counts from 0 and gives the letter in the row's name, 0 being A.
    uint32_t id;
    uint32_t wordB;
    int channel;
};

} // namespace

// ---- sensor device frames ----

void can_sensor_data(const ZarnCanMsg *msg)
{
    if (!msg)
        return;
    const uint32_t id = zarnmsg_canid(msg->id);
    const uint32_t index = canid_target_serial(id);
    if (index < EGT1_FIRST_INDEX || index > EGT8_LAST_INDEX)
        return;
    if (index >= EGT8_FIRST_INDEX && diagnostics())
        vlog::debug(lcLink(), "egt8ch broadcast ind %x\n", index & 3);
    const int dlc = msg->dlc > 8 ? 8 : msg->dlc;
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    if (index < EGT4_FIRST_INDEX) {
        // A single-channel row is found by id alone, because its word_b is not set when it is
        // mapped.
        const int n = findCanRow(id);
        if (n >= 0 && dlc >= 2)
            storeTemperature(row(n), msg->data);
        return;
    }
    // Only the channels whose bytes the frame carries.
    for (int c = 0; c < 4 && 2 * c + 2 <= dlc; ++c) {
        // The offset is in bits, 16 for each channel. A frame of 6 bytes updates offsets 0, 16 and
        // 32 and leaves the row at 48 as it was.
        const int n = findChannelRow(id, uint32_t(16 * c));
        if (n >= 0)
            storeTemperature(row(n), msg->data + 2 * c);
    }
}

void can_wbafr_packet(const ZarnCanMsg *msg)
{
    if (!msg)
        return;
    const uint32_t id = zarnmsg_canid(msg->id);
    const int serial = int(canid_source_serial(id));
    int n;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        n = findCanRow(id);
        if (n < 0) {
            vlog::info(lcLink(), "+ wbafr id %d detected\n", serial);
            // Looking for id 0 finds a free row. Search and claim happen under one lock, so no
            // other thread can take the row in between.
            n = findCanRow(0);
            if (n < 0) {
                vlog::info(lcLink(), "WBAFR:no room to fit sensor id %d\n", serial);
                return;
            }
            local_channel_record &r = row(n);
            r.word_a = id;
            r.io_type = CANROW_IOTYPE_WBAFR;
            setText(r.notes, sizeof(r.notes), "%d", serial);
            setText(r.name, sizeof(r.name), "%s-%d", "AFR", serial);
            setText(r.units, sizeof(r.units), "%s", "A/F");
            setText(r.format, sizeof(r.format), "%s", "%.1f");
            setBands(r, 2.0f, 20.0f, 2.0f, 20.0f, 2.0f, 20.0f, 2.0f, 20.0f);
        }
    }
    switch (msg->data[0]) {
    case 0x81: {
        // A playback fills the live tables itself, so a live reading must not overwrite it. A new
        // sensor has still got its row above.
        if (logPlaying())
            return;
        // Whole part and 256ths: the bytes 14 and 179 give about 14.70.
        const float ratio = float(msg->data[1]) + float(msg->data[2]) / 256.0f;
        const unsigned nibble = msg->data[3] >> 4;
        // Nibbles 1 to 7 become status 2 to 8, the others become 1. A fourth byte of 0x30 thus
        // gives status 4.
        const uint32_t status = nibble >= 1 && nibble <= 7 ? nibble + 1 : 1;
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        row(n).word_b = WBAFR_MARK;
        row(n).data = float_channel{ratio, status};
        return;
    }
    // Carries nothing that is stored here, but as a first packet it has already claimed the
    // sensor's row.
    case 0x82:
        return;
    default:
        vlog::info(lcLink(), "WBAFR:unknown packet %x\n", msg->data[0]);
        return;
    }
}

void can_shiftlight_announced(uint16_t serial)
{
    if (!g_dash_drives_shiftlight)
        return;
    // Keeps 11 bits. A result of 0 claims nothing, since the search below then either matches a
    // free row or finds none at all.
    serial &= 0x7FF;
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    // A repeated announcement ends here, so the settings made at the first one are not reset.
    if (findCanRow(serial) >= 0)
        return;
    const int n = findCanRow(0);
    if (n < 0)
        return;
    vlog::info(lcLink(), "+ shiftlight id %d detected\n", serial);
    local_channel_record &r = row(n);
    r.io_type = CANROW_IOTYPE_SHIFTLIGHT;
    setText(r.notes, sizeof(r.notes), "shiftlight-%d", serial);
    setText(r.name, sizeof(r.name), "%s-%d", "shiftlt", serial);
    setText(r.units, sizeof(r.units), "%s", "rpm");
    setText(r.format, sizeof(r.format), "%s", "%.0f");
    setBands(r, 0.0f, 8000.0f, 1000.0f, 8000.0f, 0.0f, 6000.0f, 0.0f, 7000.0f);
    // Runs with monitoraccess_lock held, as does the index update below. The mutex is not
    // recursive, so neither may lock it again. The serial is stored after the defaults so that
    // they cannot replace it.
    set_shiftlight_defaults();
    r.word_a = serial;
    shiftlight_icf.serial = serial;
    update_shiftlight_icf_index(n);
}

// Gives each channel of a temperature module its own row. Returns 0 when the module is mapped or
// the subtype is not one of these, -1 when the rows do not suffice. Calling it again for a mapped
// module adds no rows.
int add_device_to_can_sensor_map(uint32_t idWord, int subtype)
{
    const uint32_t serial = canid_source_serial(zarnmsg_canid(idWord));
    int channels;
    const char *prefix;
    switch (subtype) {
    case CANSENSOR_EGT1:
        channels = 1;
        prefix = "EGT";
        break;
    case CANSENSOR_EGT4:
        channels = 4;
        prefix = "EGT4";
        break;
    case CANSENSOR_EGT8:
        channels = 8;
        prefix = "EGT8";
        break;
    default:
        return 0;
    }
    // Just the serial comes from idWord; the id is built as the module's data frames will carry
    // it, so rows can exist before the first reading.
    const uint32_t firstId =
        canid_make(1, CANDEV_ALL, uint32_t(subtype) * 8, CANDEV_SENSOR, serial);
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        // Which channels still need a row, and whether they all fit: a module
        // is mapped whole or not at all.
        EgtChannel missing[8];
        int count = 0;
        for (int c = 0; c < channels; ++c) {
            // The second four channels arrive under a second id with the same offsets. Channel 5
            // gets firstId + 0x4000 and word_b 16, and its letter is F.
            const uint32_t id = firstId + (c >= 4 ? (1u << 14) : 0u);
            const uint32_t wordB = channels == 1 ? 0u : uint32_t(16 * (c % 4));
            const bool mapped =
                channels == 1 ? findCanRow(id) >= 0 : findChannelRow(id, wordB) >= 0;
            if (!mapped)
                missing[count++] = EgtChannel{id, wordB, c};
        }
        int free = 0;
        for (int n = LOCAL_ROW_FIRST_CAN; n <= LOCAL_ROW_LAST_CAN; ++n)
            free += row(n).word_a == 0 ? 1 : 0;
        // Counts only what is missing: a module with three of eight channels mapped needs five
        // free rows.
        if (free < count) {
            vlog::info(lcLink(), "EGT:no room to fit sensor id %d (%d rows needed, %d free)\n",
                       int(serial), count, free);
            return -1;
        }
        for (int i = 0; i < count; ++i) {
            const EgtChannel &ch = missing[i];
            const char letter = char('A' + ch.channel);
            if (subtype == CANSENSOR_EGT8)
                vlog::info(lcLink(), "+ subtype %d id %d detected %x ch %d ttl\n", subtype,
                           int(serial), ch.id, ch.channel);
            else
                vlog::info(lcLink(), "+ subtype %d id %d detected %x\n", subtype, int(serial),
                           ch.id);
            // Cannot be -1: the count above proved enough free rows, the lock is still held, and
            // each pass uses up one by setting word_a.
            local_channel_record &r = row(findCanRow(0));
            r.word_a = ch.id;
            r.io_type = CANROW_IOTYPE_EGT;
            if (channels == 1) {
                setText(r.notes, sizeof(r.notes), "%d", int(serial));
                setText(r.name, sizeof(r.name), "%s-%d", prefix, int(serial));
            } else {
                r.word_b = ch.wordB;
                setText(r.notes, sizeof(r.notes), "%d.%c", int(serial), letter);
                setText(r.name, sizeof(r.name), "%s-%d.%c", prefix, int(serial), letter);
            }
            // 0xB0 is the degree sign in Latin-1, written as one byte whatever the encoding of the
            // source.
            setText(r.units, sizeof(r.units), "%cF", char(0xB0));
            setText(r.format, sizeof(r.format), "%s", "%.2f");
            setBands(r, 0.0f, 9999.0f, 0.0f, 1800.0f, 0.0f, 1800.0f, 0.0f, 1800.0f);
        }
    }
    // Sent after the lock is released, and also when no row was added.
    CAN_SendStartBroadcast();
    return 0;
}

// ---- the display's own sensors ----

int broadcast_sensor_data(int group, int channel, int length, const uint8_t *data)
{
    // Returns 0 when sent, -1 for a channel out of range, and 1 when muted, given a bad length or
    // data, or not transmitted.
    if (can_mute_tx)
        return 1;
    // A channel of 8 would land on the next group: group 2 starts at 16, and 16 + 8 is channel 0
    // of group 3.
    if (channel < 0 || channel > 7) {
        if (diagnostics())
            vlog::debug(lcLink(), "E bcast idx out of range %d\n", channel);
        return -1;
    }
    if (length < 0 || length > 8 || (length > 0 && !data))
        return 1;
    ZarnCanMsg msg{};
    msg.id = zarnmsg_id_word(canid_make(1, CANDEV_ALL, uint32_t(group * 8 + channel), CANDEV_SENSOR,
                                        canid_serialnumber));
    msg.dlc = uint8_t(length);
    if (length > 0)
        std::memcpy(msg.data, data, size_t(length));
    return CAN_Transmit_ZarnCanTxMsg(&msg, SENSOR_TX_TIMEOUT_MS) == 0 ? 0 : 1;
}

// Returns its argument unchanged, as does unmuteSensorBroadcast. Direct calls of
// broadcast_sensor_data are not held back by this flag.
int muteSensorBroadcast(int x)
{
    bsensorBroadcastEnable = 0;
    return x;
}

int unmuteSensorBroadcast(int x)
{
    bsensorBroadcastEnable = 1;
    return x;
}

int openLocalSensors()
{
    // Opening again must not leak the earlier descriptor.
    closeLocalSensors();
    accMissingReported = false;
    const std::string path = platform::sysPathStd(accelerometerSample);
    accFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (accFd < 0) {
        vlog::systemError(lcLink(), "accelerometer");
        return -1;
    }
    return 0;
}

void closeLocalSensors()
{
    if (accFd >= 0)
        ::close(accFd);
    accFd = -1;
}

void processLocalSensors()
{
    uint32_t period, broadcastOn;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        // In the accelerometer's first row word_b is the sampling period in calls, 0 for off, and
        // word_a switches the broadcast on.
        period = row(LOCAL_ROW_ACC_LON).word_b;
        broadcastOn = row(LOCAL_ROW_ACC_LON).word_a;
    }
    if (period == 0)
        return;
    // With a period of 5, four calls count up and the fifth samples; with 1, every call samples.
    if (uint32_t(acc_10_ms_units) + 1 < period) {
        ++acc_10_ms_units;
        return;
    }
    acc_10_ms_units = 0;
    if (accFd < 0) {
        if (!accMissingReported)
            vlog::info(lcLink(), "no file handle ");
        accMissingReported = true;
        return;
    }
    char line[64];
    ssize_t n;
    // Reading from offset 0 fetches a fresh sample each time without reopening the file.
    do
        n = ::pread(accFd, line, sizeof(line) - 1, 0);
    while (n < 0 && errno == EINTR);
    // A failed or empty read leaves an empty text, which the parse below rejects like a malformed
    // line.
    line[n > 0 ? n : 0] = '\0';
    int x, y, z;
    if (std::sscanf(line, "%d,%d,%d", &x, &y, &z) < 3) {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        // Only the status changes; the last values stay in the rows.
        for (int r = 0; r < 3; ++r)
            row(LOCAL_ROW_ACC_LON + r).data.status = LOCAL_STATUS_NOSOURCE;
        return;
    }
    // Rotates about the lateral axis, which leaves y alone, and scales 2048 counts to 1. Without
    // tilt, z = 1024 and x = -2048 give lon 0.5 and vert 1.0.
    const float s = acc_tilt_sin, c = acc_tilt_cos;
    const float lon = (float(z) * c + float(x) * s) / 2048.0f;
    const float lat = float(y) / 2048.0f;
    const float vert = (float(z) * s - float(x) * c) / 2048.0f;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        row(LOCAL_ROW_ACC_LON).data = float_channel{lon, 0};
        row(LOCAL_ROW_ACC_LON + 1).data = float_channel{lat, 0};
        row(LOCAL_ROW_ACC_LON + 2).data = float_channel{vert, 0};
    }
    if (bsensorBroadcastEnable != 1 || g_standalone_enabled || broadcastOn == 0)
        return;
    // Back to counts for the wire. The rotation can push an axis beyond 16 bits, hence the clamp.
    const int16_t axes[4] = {clampToInt16(lon * 2048.0f), clampToInt16(float(y)),
                             clampToInt16(vert * 2048.0f), 0};
    uint8_t data[8];
    for (int i = 0; i < 4; ++i) {
        const uint16_t w = uint16_t(axes[i]);
        // Low byte first, unlike the temperature frames: -2 goes out as FE FF.
        data[2 * i] = uint8_t(w);
        data[2 * i + 1] = uint8_t(w >> 8);
    }
    broadcast_sensor_data(ACC_BROADCAST_GROUP, 0, 8, data);
}

void localsensor_to_monitor()
{
    for (int n = 0; n < LOCAL_CHANNEL_COUNT; ++n) {
        // Locked row by row, so other threads wait briefly; one pass may therefore mix rows from
        // before and after an update.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        const local_channel_record &r = row(n);
        // Inputs 1 to 79 go to Monitor entries 374 to 452; 0 means not logged. If two rows name
        // the same input, the later row wins.
        if (r.io_type != 0 && r.log_input >= 1 && r.log_input <= LOG_INPUT_LAST)
            Monitor[LOGGED_FIRST_ENTRY + r.log_input] = r.data;
    }
}

// Restores the start values of this state and closes the accelerometer; the rows of local_to_zarn
// are left as they are.
void candevices_reset()
{
    closeLocalSensors();
    accMissingReported = false;
    bsensorBroadcastEnable = 1;
    acc_10_ms_units = 0;
    acc_tilt_sin = 0.0f;
    acc_tilt_cos = 1.0f;
}
