#include "link/canlink.h"

#include "link/byteorder.h"

#include "link/candevices.h"
#include "link/canprotocol.h"
#include "link/canqueries.h"
#include "link/crc32.h"
#include "link/datalog.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/odometer.h"
#include "link/playback.h"
#include "link/plugins.h"
#include "link/runmode.h"
#include "link/rxqueue.h"
#include "platform/canport.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/shell.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <mutex>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {
// "Never" for the announcement times, so that the first announcement and the
// first answer to a request go out at once whatever the monotonic clock reads.
constexpr time_t longAgo = -1000000;
} // namespace

uint32_t canid_serialnumber = 0;
int can_socket = 0;
std::atomic<int> can2socket{-1};
std::thread canrx_thread_p;
std::atomic<int> canrx_threadshutdown{1};
std::atomic<int> zarncomms_ok{0};
std::atomic<uint32_t> CAN_BroadCastDataAgeTics{0};
std::atomic<uint32_t> CAN2_FrameRxInterval{0};
time_t CAN_AnnounceRequestRtc = longAgo;
time_t lastannreq_recd = longAgo;
std::atomic<int> firmware_update_detected{0};
std::atomic<int> bPauseGaugeUpdates{0};
std::atomic<int> can_mute_tx{0};
std::atomic<int> can_sensor_broadcast_state{0};
std::atomic<uint32_t> canreceivedframes{0};
std::atomic<uint32_t> candirectframes{0};
std::atomic<uint32_t> candroppedframes{0};
std::atomic<uint32_t> canerrorframes{0};
std::atomic<uint32_t> canannouncements{0};
std::atomic<uint32_t> canannouncerequestsrecd{0};
std::atomic<uint32_t> canrx_data_broadcasts{0};
std::atomic<uint32_t> txretries{0};
std::atomic<int> canrx_lastwaitms{0};
std::atomic<uint32_t> canrx_waits{0};

int get_can_socket()
{
    return can_socket;
}
void set_can_socket(int socket)
{
    can_socket = socket;
}

namespace {

enum {
    STALE_TICKS = 100,       // controller silent for more than 1 s
    CAN2_STALE_TICKS = 1000, // can1 silent for 10 s
    ANNOUNCE_PERIOD_S = 16,
    ANNOUNCE_ANSWER_WINDOW_S = 10,
    TICK_MS = 9, // a tick passes when more than this many whole ms went by
    NM_TIMEOUT_MS = 1,
    TX_RETRY_SLEEP_US = 150,
    SENSOR_DATA_FIRST = 72,
    SENSOR_DATA_LAST = 95,
    WBAFR_INDEX = 144,
    ODOMETER_SPEED_ENTRY = 258,
    SPEED_INPUT_OFFSET = 75,
    RX_BATCH = 64, // frames per port and wake; a saturated bus brings about 8 a millisecond
};

enum NetworkIndex {
    NM_ANNOUNCE = 0,
    NM_ANNOUNCE_REQUEST = 1,
    NM_SHUTDOWN = 2,
    NM_START_BROADCAST = 3,
    NM_STOP_BROADCAST = 4,
    NM_SINGLE_BROADCAST = 5,
    NM_MUTE = 6,
    NM_UNMUTE = 7,
};

std::atomic<RpmNotification> rpmNotify{nullptr};
std::atomic<ParametersNotification> parametersNotify{nullptr};
std::atomic<LinkLostNotification> linkLostNotify{nullptr};

// Why can0 of the open link went away (an errno value), 0 while it is there.
std::atomic<int> can0LostError{0};

// Ports handed in by tests for the next open of can0 / can1.
int testPort[2] = {-1, -1};

// can1 descriptors given up while the receive thread may still be waiting on
// them. The thread closes them before it builds its next poll set, so it never
// waits on a closed descriptor, nor on a number that was reused meanwhile.
std::mutex retiredLock;
std::vector<int> retiredCan2;
std::atomic<bool> retiredPending{false};

bool diagnostics()
{
    return g_debuggingenabled != 0;
}

uint32_t ownSerial()
{
    return canid_serialnumber & 0x7FFu;
}

time_t monotonicSeconds(int64_t us)
{
    return time_t(us / 1000000);
}

// ---- opening ----

int openPort(const char *ifname)
{
    int &queued = testPort[std::strcmp(ifname, "can1") == 0 ? 1 : 0];
    if (queued >= 0) {
        const int fd = queued;
        queued = -1;
        return fd;
    }
    return platform::canOpen(ifname);
}

void reportOpenFailure(int result)
{
    const int error = errno;
    if (result == platform::CanOpenBindFailed)
        vlog::systemError(lcLink(), "bind");
    else
        vlog::systemError(lcLink(), error == ENODEV ? "ioctl" : "socket");
    errno = error; // the caller tells why from it
}

// Why the last open of can0 failed (its result and errno), 0 after one that
// worked. Opens tried again while the bus stays away report only a new
// reason, so that a display waiting for its bus does not fill the log.
int lastCan0Failure = 0;

// A driver-private request some CAN drivers take as the bit rate; the link
// works without it, so its result does not matter.
void requestDriverBitrate(int fd)
{
    if (platform::canIsStandIn(fd))
        return;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", "can0");
    ifr.ifr_ifru.ifru_ivalue = 500000;
    ::ioctl(fd, SIOCDEVPRIVATE, &ifr);
}

void setCan0Filters(int fd)
{
    const can_filter filters[] = {
        {0x8A000000u | (ownSerial() << 14), 0xCFFFC000u}, // addressed to the display
        {0x9E000000u, 0xDE000000u},                       // data broadcasts
        {0x8E000000u, 0xDE000000u},                       // network management to all
        {0x80240000u, 0xD1FFC000u},                       // wide-band air-fuel packets
    };
    const int count = int(sizeof(filters) / sizeof(filters[0]));
    if (diagnostics()) {
        for (int i = 0; i < count; ++i)
            vlog::info(lcLink(), " filter %d=0x%08x:0x%08x\n", i, filters[i].can_id,
                       filters[i].can_mask);
    }
    if (platform::canSetFilters(fd, filters, count) != 0)
        vlog::systemError(lcLink(), "CAN_Initialize, error setting filter");
}

int can2Bitrate(int mode)
{
    switch (mode) {
    case 1:
        return 1000000;
    case 2:
    case 4:
        return 500000;
    case 3:
    case 5:
        return 250000;
    default:
        return 0;
    }
}

void setCan2Filters(int fd)
{
    can_filter filters[CAN2_FILTERS];
    const int count = numcan2filters < 0              ? 0
                      : numcan2filters > CAN2_FILTERS ? CAN2_FILTERS
                                                      : numcan2filters;
    for (int i = 0; i < count; ++i)
        filters[i] = can_filter{can2filters[i].id, can2filters[i].mask};
    if (platform::canSetFilters(fd, filters, count) != 0)
        vlog::systemError(lcLink(), "can1, error setting filter");
    vlog::info(lcLink(), "can1 initialized, socket=%d, %d plugins\n", fd, num_plugins_loaded);
    for (int i = 0; i < count; ++i)
        vlog::info(lcLink(), " filter %d=%x:%x\n", i, filters[i].can_id, filters[i].can_mask);
}

void initializePlugins(int fd)
{
    for (int i = 0; i < num_plugins_loaded && i < PLUGIN_SLOTS; ++i) {
        if (pluginfunctions[i].initialize)
            vlog::info(lcLink(), " plugin %d initialized (%d)\n", i,
                       pluginfunctions[i].initialize(fd));
    }
}

void retireCan2(int fd)
{
    if (!canrx_thread_p.joinable()) {
        platform::canClose(fd);
        return;
    }
    std::lock_guard<std::mutex> guard(retiredLock);
    retiredCan2.push_back(fd);
    retiredPending = true;
}

// Returns true when something was closed.
bool closeRetiredCan2()
{
    if (!retiredPending)
        return false;
    std::lock_guard<std::mutex> guard(retiredLock);
    for (int fd : retiredCan2)
        platform::canClose(fd);
    retiredCan2.clear();
    retiredPending = false;
    return true;
}

// ---- live values ----

void storeClock(uint64_t ms)
{
    const uint32_t low = uint32_t(ms);
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    rawrtc = ms;
    std::memcpy(&Monitor[0].value, &low, sizeof(low));
    Monitor[0].status = uint32_t(ms >> 32);
}

uint64_t currentClock()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return rawrtc;
}

float readValue(int entry)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return Monitor[entry].value;
}

void controllerClock(const ZarnCanMsg &msg)
{
    zarncomms_ok = 1;
    CAN_BroadCastDataAgeTics = 0;
    firmware_update_detected = 0;
    const uint64_t ms = uint64_t(getBE32(msg.data)) << 32 | getBE32(msg.data + 4);
    storeClock(ms);
    if (!bPauseGaugeUpdates)
        _Parameters_updated(ms);
    if (logging == 1)
        logging_writerecord(unsigned(ms));
}

// A controller input chosen as the speed source is copied into the vehicle
// speed entry, when the input's entry exists.
void copySpeedInput(uint32_t index)
{
    const uint32_t source = index + SPEED_INPUT_OFFSET;
    if (source >= MONITOR_ENTRIES)
        return;
    float speed;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        Monitor[ODOMETER_SPEED_ENTRY] = Monitor[source];
        speed = Monitor[ODOMETER_SPEED_ENTRY].value;
    }
    update_odometer(speed);
}

void controllerChannel(const ZarnCanMsg &msg, uint32_t index, uint32_t version)
{
    const int speedSource = odometerSpeedSource();
    if (index == 220 && speedSource != 1) {
        ++canrx_data_broadcasts;
        return;
    }
    float_channel *entry = getDecodedFloatchPtr(version, int(index));
    const uint32_t valueBits = getBE32(msg.data);
    const uint32_t status = getBE32(msg.data + 4);
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        std::memcpy(&entry->value, &valueBits, sizeof(valueBits));
        entry->status = status;
    }
    if (index == 1 && !bPauseGaugeUpdates)
        _RPM_updated(readValue(1));
    if (index == 220)
        update_odometer(readValue(ODOMETER_SPEED_ENTRY));
    else if (int(index) == nSpeedInputBroadcastIdx && speedSource == 3)
        copySpeedInput(index);
    ++canrx_data_broadcasts;
}

void dataBroadcast(const ZarnCanMsg &msg, uint32_t id)
{
    const uint32_t index = canid_target_serial(id);
    const bool playing = logPlaying();
    switch (canid_source_type(id)) {
    case CANDEV_CONTROLLER:
        if (g_standalone_enabled || playing)
            return;
        // A clock, like a channel value, is taken only whole.
        if (msg.dlc != 8)
            return;
        if (index == 0) {
            controllerClock(msg);
        } else {
            // Every index the active layout places is a channel.
            const uint32_t version = controllerFirmwareVersion();
            if (int(index) < broadcastIndexCount(version))
                controllerChannel(msg, index, version);
        }
        return;
    case CANDEV_SENSOR:
        if (!playing && index >= SENSOR_DATA_FIRST && index <= SENSOR_DATA_LAST)
            can_sensor_data(&msg);
        return;
    default:
        return;
    }
}

// ---- network management ----

void announcement(const ZarnCanMsg &msg, uint32_t id)
{
    ++canannouncements;
    const uint32_t type = canid_source_type(id);
    const uint32_t serial = canid_source_serial(id);
    if (diagnostics()) {
        char when[16];
        const time_t now = std::time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        std::strftime(when, sizeof(when), "%T", &local);
        if (type == CANDEV_SENSOR)
            vlog::info(lcLink(), "%s got announcement from %d:%d:%03x\n", when, int(type),
                       msg.data[0], serial);
        else
            vlog::info(lcLink(), "%s got announcement from %d:%03x\n", when, int(type), serial);
    }
    if (type == CANDEV_SENSOR && msg.dlc >= 1 && msg.data[0] == 1)
        can_shiftlight_announced(uint16_t(serial));
}

void announceRequest(const ZarnCanMsg &msg, uint32_t id)
{
    ++canannouncerequestsrecd;
    const time_t now = monotonicSeconds(platform::monotonicUs());
    const time_t since = now - lastannreq_recd;
    if (since < -1 || since > ANNOUNCE_ANSWER_WINDOW_S) {
        lastannreq_recd = now;
        CAN_AnnounceRequestRtc = now;
        CAN_SendAnnounce();
    }
    if (msg.dlc == 8 && msg.data[1] == 0 && diagnostics())
        vlog::debug(lcLink(), "announce req from %d:%02x sub:%d Product:%x Ver:%d.%d htt:%d\n",
                    int(canid_source_type(id)), canid_source_serial(id), msg.data[0],
                    msg.data[2] << 8 | msg.data[3], msg.data[4], msg.data[5],
                    msg.data[6] << 8 | msg.data[7]);
}

void sensorBroadcastState(int state, const char *message)
{
    if (diagnostics() && can_sensor_broadcast_state != state)
        vlog::debug(lcLink(), "%s", message);
    can_sensor_broadcast_state = state;
}

void networkManagement(const ZarnCanMsg &msg, uint32_t id)
{
    switch (canid_target_serial(id)) {
    case NM_ANNOUNCE:
        announcement(msg, id);
        return;
    case NM_ANNOUNCE_REQUEST:
        announceRequest(msg, id);
        return;
    case NM_SHUTDOWN:
        saveOdometer();
        vlog::info(lcLink(), "I Got shutdown from %d:%03x\n", int(canid_source_type(id)),
                   canid_source_serial(id));
        return;
    case NM_START_BROADCAST:
        sensorBroadcastState(1, "CAN:start broadcast\n");
        return;
    case NM_STOP_BROADCAST:
        sensorBroadcastState(0, "CAN:stop broadcast\n");
        return;
    case NM_SINGLE_BROADCAST:
        sensorBroadcastState(2, "CAN:single broadcast\n");
        return;
    case NM_MUTE:
        if (msg.dlc > 2 && msg.data[1] == 5) {
            vlog::info(lcLink(), "CAN: saw mute command\n");
            return;
        }
        vlog::info(lcLink(), "CAN: received mute command\n");
        mute_can();
        CAN_Lookup_Reset();
        return;
    case NM_UNMUTE:
        vlog::info(lcLink(), "CAN: received unmute command upgrade complete\n");
        unmute_can();
        return;
    case WBAFR_INDEX:
        if (canid_target_type(id) == 0 && msg.dlc == 8)
            can_wbafr_packet(&msg);
        return;
    default:
        if (diagnostics())
            vlog::debug(lcLink(), "unknown frame %x dlc=%d\n", id | CAN_EFF_FLAG, msg.dlc);
        return;
    }
}

// ---- frames addressed to the display ----

void printQueuedFrame(int slot)
{
    const ZarnCanMsg &m = RxQueue[slot];
    const uint32_t id = zarnmsg_canid(m.id);
    vlog::info(lcLink(), "canrx:drop (%d) %d:%d->%d:%d %d\n", slot, int(canid_source_type(id)),
               int(canid_source_serial(id)), int(canid_target_type(id)),
               int(canid_target_serial(id)), m.dlc);
}

void queueDirectedFrame(const ZarnCanMsg &msg)
{
    std::lock_guard<std::mutex> guard(lock);
    const int next = (RxQueue_FillIndex + 1) % RXQUEUE_SIZE;
    if (next != RxQueue_EmptyIndex) {
        RxQueue[RxQueue_FillIndex] = msg;
        RxQueue_FillIndex = next;
        ++candirectframes;
        return;
    }
    // Full: the waiting exchange has lost its reply anyway; start over.
    vlog::info(lcLink(), "canrx:dropped frames %u, %d %d\n", ++candroppedframes, RxQueue_FillIndex,
               RxQueue_EmptyIndex);
    for (int slot = RxQueue_EmptyIndex; slot != RxQueue_FillIndex; slot = (slot + 1) % RXQUEUE_SIZE)
        printQueuedFrame(slot);
    RxQueue_EmptyIndex = RxQueue_FillIndex;
}

void directedFrame(ZarnCanMsg &msg, uint32_t id)
{
    if (!canid_data_bit(id))
        vlog::info(lcLink(), "protocol error, command bit set on a directed frame (?)\n");
    if (canid_source_type(id) == CANDEV_SENSOR)
        receiveAsyncZarnCanCommand(&msg);
    else
        queueDirectedFrame(msg);
}

void learnDevice(uint32_t id)
{
    const uint8_t type = uint8_t(canid_source_type(id));
    const uint16_t serial = uint16_t(canid_source_serial(id));
    if (CAN_Lookup_Search(type, serial) != -1)
        return;
    if (CAN_Lookup_Save(type, serial) == -3) {
        CAN_Lookup_Purge_oldest();
        CAN_Lookup_Save(type, serial);
    }
}

void perror_frame(const can_frame &frame)
{
    vlog::info(lcLink(),
               "canirq:error frame class 0x%x data %02x %02x %02x %02x %02x %02x %02x %02x\n",
               frame.can_id & CAN_ERR_MASK, frame.data[0], frame.data[1], frame.data[2],
               frame.data[3], frame.data[4], frame.data[5], frame.data[6], frame.data[7]);
}

// ---- the receive thread ----

// The controller's broadcasts stopped: its values are no longer live.
void controllerGone()
{
    zarncomms_ok = 0;
    invalidate_all_zarn_channels();
    _Parameters_updated(currentClock());
    _RPM_updated(0.0f);
}

void checkStaleness()
{
    if (zarncomms_ok && CAN_BroadCastDataAgeTics > STALE_TICKS) {
        controllerGone();
    } else if (can2socket >= 0 && CAN2_FrameRxInterval >= CAN2_STALE_TICKS) {
        invalidate_all_can2_channels();
        _Parameters_updated(currentClock());
    }
}

void keepOwnClock()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    storeClock(localClockMs(ts.tv_sec, ts.tv_nsec / 1000));
}

constexpr int64_t kTickUs = (TICK_MS + 1) * 1000;

// `slept` tells that the thread may have slept through ticks (see
// housekeepingWaitMs): they are all counted now, and the part of a tick
// left over is kept, so that long waits do not slow the count.
void tick(int64_t &tickReferenceUs, int64_t nowUs, bool slept)
{
    if (nowUs < tickReferenceUs)
        tickReferenceUs = nowUs;
    if ((nowUs - tickReferenceUs) / 1000 <= TICK_MS)
        return;
    const uint32_t ticks = slept ? uint32_t((nowUs - tickReferenceUs) / kTickUs) : 1u;
    CAN_BroadCastDataAgeTics += ticks;
    CAN2_FrameRxInterval += ticks;
    tickReferenceUs = slept ? tickReferenceUs + int64_t(ticks) * kTickUs : nowUs;
    // On every tick, not only when the bus is quiet: other devices may keep
    // it busy long after the controller went silent.
    checkStaleness();
    if (!logPlaying())
        processLocalSensors();
    if (can_socket == 0)
        vlog::info(lcLink(), "why is cansocket=0?\n");
}

void announceWhenDue(int64_t nowUs)
{
    const time_t now = monotonicSeconds(nowUs);
    if (CAN_AnnounceRequestRtc > now)
        CAN_AnnounceRequestRtc = now;
    if (now - CAN_AnnounceRequestRtc > ANNOUNCE_PERIOD_S) {
        CAN_AnnounceRequestRtc = now;
        if (!firmware_update_detected)
            CAN_SendAnnounce();
    }
}

// When each plug-in was last asked, on the monotonic clock that paces the
// requests; the plug-in's own record holds the time of day it is shown.
// Written and read by the receive thread only.
int64_t pluginLastRequestUs[PLUGIN_SLOTS];

void setPluginRequestTime(pluginfunctions_t &p, const timeval &wall)
{
    p.lastrequest_sec = uint32_t(wall.tv_sec);
    p.lastrequest_usec = uint32_t(wall.tv_usec);
}

void setPluginRequestTimes(int64_t nowUs, const timeval &wall)
{
    for (int i = 0; i < PLUGIN_SLOTS; ++i) {
        pluginLastRequestUs[i] = nowUs;
        setPluginRequestTime(pluginfunctions[i], wall);
    }
}

// When plug-in i's next request falls due on the monotonic clock;
// INT64_MAX for a plug-in that asks for no requests.
int64_t pluginDueUs(int i)
{
    const pluginfunctions_t &p = pluginfunctions[i];
    if (!p.sendrequest || p.requestinterval == 0)
        return INT64_MAX;
    return pluginLastRequestUs[i] + int64_t(p.requestinterval) * 1000;
}

void sendPluginRequests(int fd2, int64_t nowUs, const timeval &wall)
{
    for (int i = 0; i < num_plugins_loaded && i < PLUGIN_SLOTS; ++i) {
        // A clock that went back counts as no time passed.
        if (nowUs < pluginDueUs(i) || nowUs < pluginLastRequestUs[i])
            continue;
        pluginfunctions_t &p = pluginfunctions[i];
        pluginLastRequestUs[i] = nowUs;
        setPluginRequestTime(p, wall);
        p.sendrequest(fd2);
    }
}

// Reports a read that took nothing as a single read of can0 reports it.
void reportCan0ReadError()
{
    if (errno == EINTR)
        vlog::info(lcLink(), "canirq:caught signal, retrying read\n");
    else if (errno != EAGAIN && errno != EWOULDBLOCK)
        vlog::systemError(lcLink(), "canirq:error in read");
}

// Takes the frames waiting on can1, up to a batch, and offers each to the
// plug-ins. False when the port reached its end.
bool readCan1(int fd2, const timeval &wall)
{
    can_frame frames[RX_BATCH];
    bool ended = false;
    const int n = platform::canReadBatch(fd2, frames, RX_BATCH, &ended);
    for (int i = 0; i < n; ++i) {
        processcan2frame(&frames[i], long(wall.tv_sec), long(wall.tv_usec));
        CAN2_FrameRxInterval = 0;
    }
    return !ended;
}

// After a wake with frames on a busy bus the thread waits until a
// millisecond has passed since that wake: a wake costs far more than a
// frame, and a saturated bus would otherwise wake it for every single frame.
// The bus counts as busy when the wake before, which also took frames, was
// less than this long ago; frames further apart are read as they come.
constexpr int64_t kBusyGapUs = 2000;

void holdOff(const timespec &wake)
{
    timespec until = wake;
    until.tv_nsec += 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// While a log plays the thread waits at most this long, so that it takes up
// its ten-millisecond housekeeping soon after the playback ends.
constexpr int64_t kPlaybackWaitUs = 100000;

// While a log plays, a tick has nothing to do but count: the controller's
// broadcasts are ignored and neither the accelerometer nor the display's
// clock is read. The thread then sleeps until a count reaches the limit at
// which something happens, or until the next announcement.
int64_t playbackHousekeepingDueUs(int64_t tickReferenceUs, int fd2)
{
    int64_t ticks = INT64_MAX;
    if (zarncomms_ok)
        ticks = std::max<int64_t>(1, int64_t(STALE_TICKS) + 1 - CAN_BroadCastDataAgeTics);
    if (fd2 >= 0)
        ticks = std::min<int64_t>(
            ticks, std::max<int64_t>(1, int64_t(CAN2_STALE_TICKS) - CAN2_FrameRxInterval));
    int64_t dueUs = (int64_t(CAN_AnnounceRequestRtc) + ANNOUNCE_PERIOD_S + 1) * 1000000;
    if (ticks != INT64_MAX)
        dueUs = std::min(dueUs, tickReferenceUs + ticks * kTickUs);
    return dueUs;
}

// How long the thread may wait for frames: until the next ten-millisecond
// tick (while a log plays, the housekeeping above) or the next plug-in
// request falls due, never longer than a tick (a clock that went back is
// caught up by tick()).
int housekeepingWaitMs(int64_t tickReferenceUs, int64_t nowUs, int fd2, bool playing)
{
    int64_t dueUs =
        playing ? playbackHousekeepingDueUs(tickReferenceUs, fd2) : tickReferenceUs + kTickUs;
    if (fd2 >= 0)
        for (int i = 0; i < num_plugins_loaded && i < PLUGIN_SLOTS; ++i)
            dueUs = std::min(dueUs, pluginDueUs(i));
    const int64_t waitUs =
        std::clamp<int64_t>(dueUs - nowUs, 0, playing ? kPlaybackWaitUs : kTickUs);
    return int((waitUs + 999) / 1000);
}

void makeNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool readable(const pollfd &p)
{
    return p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace

uint64_t localClockMs(time_t seconds, long microseconds)
{
    // The local time's own offset, which includes daylight-saving time.
    tm local{};
    localtime_r(&seconds, &local);
    return uint64_t((int64_t(seconds) + local.tm_gmtoff) * 1000 + microseconds / 1000);
}

void _RPM_updated(float rpm)
{
    if (RpmNotification notify = rpmNotify.load())
        notify(rpm);
}

void _Parameters_updated(uint64_t clock)
{
    if (ParametersNotification notify = parametersNotify.load())
        notify(clock);
}

void setLinkNotifications(RpmNotification rpm, ParametersNotification parameters)
{
    rpmNotify = rpm;
    parametersNotify = parameters;
}

void setLinkLostNotification(LinkLostNotification lost)
{
    linkLostNotify = lost;
}

int CAN_Can0Lost()
{
    return can0LostError;
}

int CAN_RX0_IRQHandler()
{
    can_frame frame;
    const ssize_t n = platform::canRead(can_socket, &frame);
    if (n == 0)
        return -1;
    if (n < 0) {
        if (errno == EINTR)
            vlog::info(lcLink(), "canirq:caught signal, retrying read\n");
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            vlog::systemError(lcLink(), "canirq:error in read");
        return 0;
    }
    if (n == ssize_t(sizeof(frame)))
        canrx_dispatch(&frame);
    return 1;
}

int CAN_RX0_ReadBatch()
{
    can_frame frames[RX_BATCH];
    bool ended = false;
    const int n = platform::canReadBatch(can_socket, frames, RX_BATCH, &ended);
    const int error = errno;
    if (n < 0)
        reportCan0ReadError();
    for (int i = 0; i < n; ++i)
        canrx_dispatch(&frames[i]);
    // A stand-in bus that ended, or an interface that was taken away (an
    // adapter pulled): nothing more comes through this port.
    if (ended || (n < 0 && error == ENODEV)) {
        can0LostError = ended ? ECONNRESET : ENODEV;
        return -1;
    }
    return n < 0 ? 0 : n;
}

void canrx_dispatch(const can_frame *frame)
{
    if (frame->can_id & CAN_ERR_FLAG) {
        ++canerrorframes;
        perror_frame(*frame);
        return;
    }
    if (frame->can_id & CAN_RTR_FLAG) {
        vlog::info(lcLink(), "canirq:rtr flag set\n");
        return;
    }
    // Standard identifiers are not ours; a length above 8 is no valid frame.
    if (!(frame->can_id & CAN_EFF_FLAG) || frame->can_dlc > 8)
        return;
    const uint32_t id = frame->can_id & CAN_EFF_MASK;
    ZarnCanMsg msg{};
    msg.id = zarnmsg_id_word(id);
    msg.dlc = frame->can_dlc;
    std::memcpy(msg.data, frame->data, frame->can_dlc);
    ++canreceivedframes;
    if (canid_target_type(id) == CANDEV_DISPLAY && canid_target_serial(id) == ownSerial()) {
        directedFrame(msg, id);
        return;
    }
    learnDevice(id);
    if (canid_data_bit(id))
        dataBroadcast(msg, id);
    else
        networkManagement(msg, id);
}

int processcan2frame(const can_frame *frame, long seconds, long microseconds)
{
    for (int i = 0; i < num_plugins_loaded && i < PLUGIN_SLOTS; ++i) {
        if (!pluginfunctions[i].processFrame)
            continue;
        if (const int result = pluginfunctions[i].processFrame(frame, seconds, microseconds))
            return result;
    }
    return 0;
}

// can0 went away under the open link: the controller is gone with it, and
// the bridge is told so that it can join the bus again.
static void can0Lost()
{
    vlog::info(lcLink(), "can0: the bus went away (%s)\n", std::strerror(can0LostError));
    if (zarncomms_ok)
        controllerGone();
    if (LinkLostNotification notify = linkLostNotify.load())
        notify();
}

void *canrx_thread(void *arg)
{
    // Named so that the CPU time per thread under /proc tells it apart.
    pthread_setname_np(pthread_self(), "canrx");
    if (diagnostics())
        vlog::debug(lcLink(), "%ld canrx_thread(%p) init\n", long(pthread_self()), arg);
    vlog::info(lcLink(), "canrx_thread:operating with %d fds\n", can2socket >= 0 ? 2 : 1);
    int64_t tickReferenceUs = platform::monotonicUs();
    timeval wall;
    gettimeofday(&wall, nullptr);
    setPluginRequestTimes(tickReferenceUs, wall);
    openLocalSensors();
    // Ports whose peer went away are left out of the poll set, or poll would
    // report them readable for ever.
    bool can0Ended = false;
    int endedCan2 = -1;
    int64_t lastFramesUs = tickReferenceUs - kBusyGapUs;
    while (!canrx_threadshutdown) {
        if (closeRetiredCan2())
            endedCan2 = -1;
        const int fd2 = can2socket;
        pollfd fds[2] = {{can0Ended ? -1 : can_socket, POLLIN, 0},
                         {fd2 == endedCan2 ? -1 : fd2, POLLIN, 0}};
        // Woken by frames, or when housekeeping falls due: an idle bus costs
        // a wake per tick, not one per millisecond.
        const bool playing = logPlaying();
        const int waitMs =
            housekeepingWaitMs(tickReferenceUs, platform::monotonicUs(), fd2, playing);
        canrx_lastwaitms = waitMs;
        ++canrx_waits;
        const int ready = ::poll(fds, fd2 >= 0 ? 2 : 1, waitMs);
        timespec wake;
        clock_gettime(CLOCK_MONOTONIC, &wake);
        const int64_t nowUs = platform::monotonicUs();
        // The plug-ins on can1 are handed the time of day; pacing keeps to
        // the monotonic clock.
        if (fd2 >= 0)
            gettimeofday(&wall, nullptr);
        if (ready > 0) {
            if (readable(fds[0]) && CAN_RX0_ReadBatch() < 0) {
                can0Ended = true;
                can0Lost();
            }
            if (fd2 >= 0 && readable(fds[1]) && !readCan1(fd2, wall))
                endedCan2 = fd2;
        }
        if (!zarncomms_ok && !logPlaying())
            keepOwnClock();
        tick(tickReferenceUs, nowUs, playing);
        announceWhenDue(nowUs);
        if (fd2 >= 0)
            sendPluginRequests(fd2, nowUs, wall);
        if (ready > 0) {
            if (nowUs - lastFramesUs < kBusyGapUs)
                holdOff(wake);
            lastFramesUs = nowUs;
        }
    }
    closeLocalSensors();
    return nullptr;
}

int CAN_Initialize()
{
    if (canrx_thread_p.joinable() || can_socket != 0)
        CAN_DeInitialize();
    // A try again after a failed open leaves the live table alone until the
    // bus is there: what fills it meanwhile (a playback, the tests) stays.
    const bool again = lastCan0Failure != 0;
    if (!again) {
        vlog::info(lcLink(), "CAN:Initializing\n");
        invalidate_all_zarn_channels();
    }
    const int fd = openPort("can0");
    if (fd < 0) {
        const int failure = fd * 4096 - errno;
        if (failure != lastCan0Failure)
            reportOpenFailure(fd);
        lastCan0Failure = failure;
        can_socket = 0;
        return fd == platform::CanOpenBindFailed ? -2 : -1;
    }
    if (again)
        invalidate_all_zarn_channels();
    lastCan0Failure = 0;
    can0LostError = 0;
    requestDriverBitrate(fd);
    makeNonBlocking(fd);
    can_socket = fd;
    platform::canSetErrorFilter(fd, 0xFF);
    setCan0Filters(fd);
    CAN_Lookup_Reset();
    CAN2_Initialize();
    canrx_threadshutdown = 0;
    bool created = true;
    try {
        canrx_thread_p = std::thread(canrx_thread, nullptr);
    } catch (const std::system_error &) {
        created = false;
    }
    if (diagnostics())
        vlog::debug(lcLink(), "%ld canrx_thread create%s\n",
                    created ? long(canrx_thread_p.native_handle()) : 0L,
                    created ? "...Success" : "...Failed");
    CAN_SendAnnounceRequest();
    return 0;
}

int CAN2_Initialize()
{
    CAN2_DeInitialize();
    const int bitrate = can2Bitrate(local_to_zarn.can2_mode);
    platform::shellRun(QStringLiteral("/sbin/ip link set can1 down"));
    if (bitrate == 0)
        return -1;
    platform::shellRun(QString::asprintf(
        "/sbin/ip link set can1 type can bitrate %d restart-ms 50 listen-only off loopback off",
        bitrate));
    platform::shellRun(QStringLiteral("/sbin/ip link set can1 up"));
    const int fd = openPort("can1");
    if (fd < 0) {
        reportOpenFailure(fd);
        return fd == platform::CanOpenBindFailed ? -2 : -1;
    }
    makeNonBlocking(fd);
    platform::canSetErrorFilter(fd, 0xFF);
    setCan2Filters(fd);
    initializePlugins(fd);
    can2socket = fd;
    return 0;
}

int CAN_DeInitialize()
{
    canrx_threadshutdown = 1;
    if (canrx_thread_p.joinable()) {
        if (diagnostics())
            vlog::debug(lcLink(), "%ld waiting for CAN rx thread to finish...\n",
                        long(canrx_thread_p.native_handle()));
        canrx_thread_p.join();
    }
    can0LostError = 0;
    closeRetiredCan2();
    CAN2_DeInitialize();
    if (can_socket != 0) {
        platform::canClose(can_socket);
        // Marked closed, so that no later transmit writes into a reused number.
        can_socket = 0;
    } else {
        vlog::info(lcLink(), "can_deinitialize: why was socket already closed?\n");
    }
    return 0;
}

int CAN2_DeInitialize()
{
    const int fd = can2socket.exchange(-1);
    if (fd >= 0)
        retireCan2(fd);
    return 0;
}

int CAN_Transmit_ZarnCanTxMsgOn(int socket, const ZarnCanMsg *msg, int timeoutMs)
{
    if (!msg) {
        vlog::systemError(lcLink(), "CAN_Transmit_ZarnCanTxMsg:internal error, TxMessage=NULL");
        return 1;
    }
    if (can_socket == 0 || can_mute_tx)
        return 1;
    if (msg->dlc > 8) {
        vlog::info(lcLink(), "CAN_Transmit_ZarnCanTxMsg:error, dlc of %d > 8\n", msg->dlc);
        return 1;
    }
    can_frame frame{};
    frame.can_id = zarnmsg_canid(msg->id) | CAN_EFF_FLAG;
    frame.can_dlc = msg->dlc;
    std::memcpy(frame.data, msg->data, sizeof(frame.data));
    const int64_t timeoutUs = int64_t(timeoutMs) * 1000;
    const int64_t startUs = platform::monotonicUs();
    int64_t sleptUs = 0;
    for (;;) {
        const ssize_t n = platform::canWrite(socket, &frame);
        if (n == 0) {
            vlog::info(lcLink(), "tx_write: nothing written\n");
            return 1;
        }
        if (n > 0)
            return n == ssize_t(sizeof(frame)) ? 0 : 1;
        ::usleep(TX_RETRY_SLEEP_US);
        sleptUs += TX_RETRY_SLEEP_US;
        ++txretries;
        // The time slept also counts, so that a clock standing still (tests)
        // cannot keep the retries going for ever.
        if (can_mute_tx || platform::monotonicUs() - startUs >= timeoutUs || sleptUs >= timeoutUs)
            return 1;
    }
}

int CAN_Transmit_ZarnCanTxMsg(const ZarnCanMsg *msg, int timeoutMs)
{
    return CAN_Transmit_ZarnCanTxMsgOn(can_socket, msg, timeoutMs);
}

namespace {
int sendNetworkManagement(uint32_t index)
{
    ZarnCanMsg msg{};
    msg.id = zarnmsg_id_word(canid_make(0, CANDEV_ALL, index, CANDEV_DISPLAY, ownSerial()));
    return CAN_Transmit_ZarnCanTxMsg(&msg, NM_TIMEOUT_MS) == 0 ? 0 : 1;
}
} // namespace

int CAN_SendAnnounce()
{
    return sendNetworkManagement(NM_ANNOUNCE);
}

int CAN_SendAnnounceRequest()
{
    return sendNetworkManagement(NM_ANNOUNCE_REQUEST);
}

int CAN_SendStartBroadcast()
{
    return sendNetworkManagement(NM_START_BROADCAST);
}

int CAN_SendStopBroadcast()
{
    return sendNetworkManagement(NM_STOP_BROADCAST);
}

// Muting and unmuting name no bit rate: can0 keeps the one it was brought up
// at (the owner's, set by veltrastrand-can-up), which a rate written here
// would replace.
int mute_can()
{
    platform::shellRun(QStringLiteral("/sbin/ip link set can0 down"));
    platform::shellRun(QStringLiteral("/sbin/ip link set can0 up type can listen-only on"));
    can_mute_tx = 1;
    return 0;
}

int unmute_can()
{
    platform::shellRun(QStringLiteral("/sbin/ip link set can0 down"));
    platform::shellRun(
        QStringLiteral("/sbin/ip link set can0 up type can restart-ms 50 listen-only off"));
    vlog::info(lcLink(), "unmuting tx in response to announce request\n");
    can_mute_tx = 0;
    return 0;
}

int is_can_muted()
{
    return can_mute_tx ? 1 : 0;
}

void CAN_UsePortForTests(const char *ifname, int fd)
{
    int &queued = testPort[std::strcmp(ifname, "can1") == 0 ? 1 : 0];
    if (queued >= 0)
        platform::canClose(queued);
    queued = fd;
}

void canlink_reset()
{
    if (canrx_thread_p.joinable() || can_socket != 0)
        CAN_DeInitialize();
    CAN2_DeInitialize();
    for (int &queued : testPort) {
        if (queued >= 0)
            platform::canClose(queued);
        queued = -1;
    }
    lastCan0Failure = 0;
    zarncomms_ok = 0;
    CAN_BroadCastDataAgeTics = 0;
    CAN2_FrameRxInterval = 0;
    CAN_AnnounceRequestRtc = longAgo;
    lastannreq_recd = longAgo;
    firmware_update_detected = 0;
    bPauseGaugeUpdates = 0;
    can_mute_tx = 0;
    can_sensor_broadcast_state = 0;
    for (std::atomic<uint32_t> *counter :
         {&canreceivedframes, &candirectframes, &candroppedframes, &canerrorframes,
          &canannouncements, &canannouncerequestsrecd, &canrx_data_broadcasts, &txretries})
        *counter = 0;
    setLinkNotifications(nullptr, nullptr);
    setLinkLostNotification(nullptr);
    can0LostError = 0;
    rxqueue_reset();
}
