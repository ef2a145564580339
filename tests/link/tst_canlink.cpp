// The CAN link end to end: the receive thread runs on one end of a socket
// pair and the test plays the bus on the other.
#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/playback.h"
#include "link/plugins.h"
#include "link/rxqueue.h"
#include "mainwindow/startup.h"
#include "platform/canport.h"
#include "platform/clock.h"
#include "support/eventwait.h"
#include "support/temproot.h"
#include "support/threaduse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/can/error.h>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t ownSerial = 0x123;
constexpr uint32_t controllerSerial = 0x2A;

uint32_t idOf(uint32_t dataBit, uint32_t targetType, uint32_t index, uint32_t sourceType,
              uint32_t sourceSerial)
{
    return canid_make(dataBit, targetType, index, sourceType, sourceSerial);
}

can_frame frame(uint32_t canId, const QByteArray &data)
{
    can_frame f{};
    f.can_id = canId;
    f.can_dlc = uint8_t(data.size());
    std::memcpy(f.data, data.constData(), size_t(data.size()));
    return f;
}

// A controller channel broadcast: value and status, both big-endian.
QByteArray channelData(float value, uint32_t status)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    QByteArray d(8, 0);
    for (int i = 0; i < 4; ++i) {
        d[i] = char(bits >> (24 - 8 * i));
        d[4 + i] = char(status >> (24 - 8 * i));
    }
    return d;
}

std::atomic<int> rpmCount{0};
std::atomic<float> lastRpm{-1.0f};
std::atomic<int> parametersCount{0};
std::atomic<uint64_t> lastParameters{0};
void onRpm(float rpm)
{
    lastRpm = rpm;
    ++rpmCount;
}
void onParameters(uint64_t clock)
{
    lastParameters = clock;
    ++parametersCount;
}

float_channel entry(int i)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return Monitor[i];
}

uint64_t clockNow()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return rawrtc;
}

uint32_t pluginStatus(int i)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return plugin_channels[i].status;
}

// A plug-in that records what the receive thread hands it.
std::atomic<int> pluginFrames{0};
std::atomic<uint32_t> pluginLastId{0};
std::atomic<long> pluginLastSeconds{0};
std::atomic<int> pluginRequestCount{0};
std::atomic<int> pluginInitializedWith{-1};
int pluginInitialize(int fd)
{
    pluginInitializedWith = fd;
    return 7;
}
int pluginSendRequest(int)
{
    ++pluginRequestCount;
    return 0;
}
int pluginProcessFrame(const can_frame *f, long seconds, long)
{
    pluginLastSeconds = seconds;
    pluginLastId = f->can_id;
    ++pluginFrames;
    return 1;
}

} // namespace

namespace {

// Voluntary context switches of the receive thread (named "canrx"); -1
// before it runs.
long canrxSleeps()
{
    return threadUse("canrx").sleeps;
}

} // namespace

class TestCanLink : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void decoderMapping_data();
    void decoderMapping();
    void decoderCoversEveryEntryOnce();
    void deviceTable();

    void startAndStop();
    void closedPortIsForgotten();
    void acceptanceFilters_data();
    void acceptanceFilters();
    void controllerClock();
    void shortClockFrameIgnored_data();
    void shortClockFrameIgnored();
    void channelBroadcast_data();
    void channelBroadcast();
    void speedInput_data();
    void speedInput();
    void staleWhileBusBusy();
    void idleBusCostsLittle();
    void quietBusWakesOncePerFrame();
    void playbackSleepsThroughTheTicks();
    void playbackCountsTheTicksByTheClock();
    void ownClockFollowsLocalTime_data();
    void ownClockFollowsLocalTime();
    void announceRequestAnsweredOncePerWindow();
    void muteAndUnmute();
    void directedFramesQueued();
    void fullQueueIsEmptied();
    void burstKeepsOrder_data();
    void burstKeepsOrder();
    void learnsDevices();
    void errorFramesCounted();
    void oversizedFrameDropped_data();
    void oversizedFrameDropped();
    void transmit();
    void can1ModesAndReopen();
    void pluginRequests();
    void pluginDueShortensTheWait();
    void pluginsGetTimeOfDay();

private:
    bool open(bool withCan1 = false);
    bool send(uint32_t canId, const QByteArray &data = {}, int fd = -1);
    // Sends a frame that passes and waits for it, so that everything sent
    // before it has been handled.
    bool sync();
    std::vector<can_frame> sentByDisplay();

    std::unique_ptr<TempRoot> m_root;
    int m_far = -1;
    int m_far2 = -1;
};

void TestCanLink::init()
{
    m_root = std::make_unique<TempRoot>();
    canlink_reset();
    monitor_reset();
    CAN_Lookup_Reset();
    plugins_reset();
    local_to_zarn_reset();
    local_to_zarn.odo_speed_source = 1;
    std::memset(&cached_ecu_info, 0, sizeof(cached_ecu_info));
    nSpeedInputBroadcastIdx = 220;
    canid_serialnumber = ownSerial;
    g_standalone_enabled = false;
    cansim_threadshutdown = 1;
    rpmCount = 0;
    lastRpm = -1.0f;
    parametersCount = 0;
    lastParameters = 0;
    pluginFrames = 0;
    pluginRequestCount = 0;
    pluginInitializedWith = -1;
    setLinkNotifications(onRpm, onParameters);
}

void TestCanLink::cleanup()
{
    canlink_reset();
    platform::useRealClock();
    for (int *fd : {&m_far, &m_far2}) {
        if (*fd >= 0)
            platform::canClose(*fd);
        *fd = -1;
    }
    m_root.reset();
}

bool TestCanLink::open(bool withCan1)
{
    int fds[2];
    if (platform::canSocketPair(fds) != 0)
        return false;
    CAN_UsePortForTests("can0", fds[0]);
    m_far = fds[1];
    if (withCan1) {
        int fds2[2];
        if (platform::canSocketPair(fds2) != 0)
            return false;
        CAN_UsePortForTests("can1", fds2[0]);
        m_far2 = fds2[1];
        local_to_zarn.can2_mode = 1;
    }
    return CAN_Initialize() == 0;
}

bool TestCanLink::send(uint32_t canId, const QByteArray &data, int fd)
{
    const can_frame f = frame(canId | CAN_EFF_FLAG, data);
    return platform::canWrite(fd < 0 ? m_far : fd, &f) == ssize_t(sizeof(f));
}

bool TestCanLink::sync()
{
    // Start and stop of the sensor broadcast by turns: the state shows when
    // this frame, and so everything before it, has been handled.
    const int next = can_sensor_broadcast_state == 1 ? 0 : 1;
    return send(idOf(0, CANDEV_ALL, next == 1 ? 3 : 4, CANDEV_SENSOR, 0x7FE)) &&
           waitUntil([&] { return can_sensor_broadcast_state == next; });
}

std::vector<can_frame> TestCanLink::sentByDisplay()
{
    std::vector<can_frame> frames;
    can_frame f;
    while (platform::canRead(m_far, &f) == ssize_t(sizeof(f)))
        frames.push_back(f);
    return frames;
}

// ---- the broadcast layout table ----

void TestCanLink::decoderMapping_data()
{
    QTest::addColumn<uint32_t>("version");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("entry"); // -1: pad

    const uint32_t newer = 0x05000550, older = 0x0500054F;
    QTest::newRow("newer 242") << newer << 242 << 317;
    QTest::newRow("older 242") << older << 242 << 242;
    QTest::newRow("newer 495 has no place") << newer << 495 << -1;
    QTest::newRow("newer 21") << newer << 21 << 21;
    QTest::newRow("newer 22") << newer << 22 << 25;
    QTest::newRow("newer 230") << newer << 230 << 268;
    QTest::newRow("newer 439 last entry") << newer << 439 << 514;
    QTest::newRow("newer 440") << newer << 440 << 22;
    QTest::newRow("newer 488") << newer << 488 << 316;
    QTest::newRow("newer 499") << newer << 499 << 269;
    QTest::newRow("newer 500") << newer << 500 << 288;
    QTest::newRow("newer 518") << newer << 518 << 287;
    QTest::newRow("newer 524") << newer << 524 << 294;
    QTest::newRow("newer 525 too large") << newer << 525 << -1;
    QTest::newRow("older 514") << older << 514 << 514;
    QTest::newRow("older 515 too large") << older << 515 << -1;
    QTest::newRow("unread version") << 0u << 300 << 300;
}

void TestCanLink::decoderMapping()
{
    QFETCH(uint32_t, version);
    QFETCH(int, index);
    QFETCH(int, entry);
    float_channel *expected = entry < 0 ? &pad : &Monitor[entry];
    QCOMPARE(getDecodedFloatchPtr(version, index), expected);
}

// The newer layout reaches every Monitor entry through exactly one index.
void TestCanLink::decoderCoversEveryEntryOnce()
{
    std::vector<int> hits(MONITOR_ENTRIES, 0);
    int padded = 0;
    for (int index = 0; index < BROADCAST_DECODER_ENTRIES; ++index) {
        float_channel *p = getDecodedFloatchPtr(0x05000550, index);
        if (p == &pad)
            ++padded;
        else
            ++hits[size_t(p - Monitor)];
    }
    QCOMPARE(padded, 10);
    for (int e = 0; e < MONITOR_ENTRIES; ++e)
        QVERIFY2(hits[size_t(e)] == 1, qPrintable(QString::number(e)));
}

void TestCanLink::deviceTable()
{
    // A full table drops the least heard device, the lowest slot on a tie.
    for (uint16_t s = 1; s <= CAN_LOOKUP_ENTRIES; ++s)
        QCOMPARE(CAN_Lookup_Save(CANDEV_SENSOR, s), int16_t(s - 1));
    QCOMPARE(CAN_Lookup_Save(CANDEV_SENSOR, 100), int16_t(-3));
    for (uint16_t s = 1; s <= CAN_LOOKUP_ENTRIES; ++s) {
        if (s != 4 && s != 9)
            QCOMPARE(CAN_Lookup_Search(CANDEV_SENSOR, s), int16_t(s - 1));
    }
    QCOMPARE(CAN_Lookup_Purge_oldest(), 0);
    QCOMPARE(CanLookupTable[3].used, uint8_t(0));
    QCOMPARE(CanLookupTable[8].used, uint8_t(1));
    QCOMPARE(CAN_Lookup_Save(CANDEV_SENSOR, 100), int16_t(3));
    QCOMPARE(CanLookupTable[3].usecount, uint32_t(CAN_LOOKUP_NEW_COUNT));

    // Serial 0 finds the first entry of a type and leaves its count alone.
    CAN_Lookup_Reset();
    QCOMPARE(CAN_Lookup_Search(CANDEV_CONTROLLER, 0), int16_t(-1));
    CAN_Lookup_Save(CANDEV_SENSOR, 5);
    CAN_Lookup_Save(CANDEV_CONTROLLER, 0x33);
    CAN_Lookup_Save(CANDEV_CONTROLLER, 0x44);
    QCOMPARE(CAN_Lookup_Search(CANDEV_CONTROLLER, 0), int16_t(1));
    QCOMPARE(CanLookupTable[1].usecount, uint32_t(CAN_LOOKUP_NEW_COUNT));
    QCOMPARE(CAN_Lookup_Search(CANDEV_CONTROLLER, 0x44), int16_t(2));
    QCOMPARE(CanLookupTable[2].usecount, uint32_t(CAN_LOOKUP_NEW_COUNT + 1));

    // The display itself, and a count held at its ceiling.
    QCOMPARE(CAN_Lookup_Search(CANDEV_DISPLAY, ownSerial), int16_t(-2));
    CanLookupTable[2].usecount = 0xFFFFFFFFu;
    CAN_Lookup_Search(CANDEV_CONTROLLER, 0x44);
    QCOMPARE(CanLookupTable[2].usecount, 0xFFFFFFFFu);
}

// ---- the link over a socket pair ----

void TestCanLink::startAndStop()
{
    for (int round = 0; round < 2; ++round) {
        QVERIFY(open());
        QVERIFY(canrx_thread_p.joinable());
        QCOMPARE(canrx_threadshutdown.load(), 0);
        // Opening asks every device to announce itself.
        QVERIFY(waitUntil([&] {
            for (const can_frame &f : sentByDisplay()) {
                if (f.can_id == (idOf(0, CANDEV_ALL, 1, CANDEV_DISPLAY, ownSerial) | CAN_EFF_FLAG))
                    return f.can_dlc == 0;
            }
            return false;
        }));
        // Without a controller, entry 0 follows the display's own clock.
        QVERIFY(waitUntil([] { return entry(0).status != 0; }));
        QCOMPARE(entry(1).status, uint32_t(CHANNEL_STATUS_NODATA));

        QCOMPARE(CAN_DeInitialize(), 0);
        QVERIFY(!canrx_thread_p.joinable());
        QCOMPARE(can_socket, 0);
        QCOMPARE(canrx_threadshutdown.load(), 1);
        can_frame f;
        sentByDisplay();
        QCOMPARE(platform::canRead(m_far, &f), ssize_t(0)); // the display's end is closed
        platform::canClose(m_far);
        m_far = -1;
    }
}

void TestCanLink::closedPortIsForgotten()
{
    QVERIFY(open());
    const int old = can_socket;
    CAN_DeInitialize();
    QCOMPARE(can_socket, 0);
    // Whatever takes the old number next must not receive the display's frames.
    int fds[2];
    QVERIFY(platform::canSocketPair(fds) == 0);
    QVERIFY(fds[0] == old || fds[1] == old);
    ZarnCanMsg msg{};
    msg.id = zarnmsg_id_word(idOf(0, CANDEV_ALL, 0, CANDEV_DISPLAY, ownSerial));
    QCOMPARE(CAN_Transmit_ZarnCanTxMsg(&msg, 1), 1);
    QCOMPARE(CAN_SendAnnounce(), 1);
    can_frame f;
    QCOMPARE(platform::canRead(fds[0], &f), ssize_t(-1));
    QCOMPARE(platform::canRead(fds[1], &f), ssize_t(-1));
    platform::canClose(fds[0]);
    platform::canClose(fds[1]);
}

void TestCanLink::acceptanceFilters_data()
{
    QTest::addColumn<uint32_t>("canId"); // with the socket layer's flags
    QTest::addColumn<bool>("passes");

    const uint32_t eff = CAN_EFF_FLAG;
    QTest::newRow("block frame to the display")
        << (eff | idOf(1, CANDEV_DISPLAY, ownSerial, CANDEV_CONTROLLER, controllerSerial)) << true;
    QTest::newRow("directed, data bit clear")
        << (eff | idOf(0, CANDEV_DISPLAY, ownSerial, CANDEV_CONTROLLER, controllerSerial)) << true;
    QTest::newRow("to another display")
        << (eff | idOf(1, CANDEV_DISPLAY, ownSerial + 1, CANDEV_CONTROLLER, controllerSerial))
        << false;
    QTest::newRow("data broadcast")
        << (eff | idOf(1, CANDEV_ALL, 5, CANDEV_CONTROLLER, controllerSerial)) << true;
    QTest::newRow("network management to all")
        << (eff | idOf(0, CANDEV_ALL, 1, CANDEV_CONTROLLER, controllerSerial)) << true;
    QTest::newRow("air-fuel packet, target type 0")
        << (eff | idOf(0, 0, 144, CANDEV_SENSOR, 9)) << true;
    QTest::newRow("air-fuel index with data bit")
        << (eff | idOf(1, 0, 144, CANDEV_SENSOR, 9)) << false;
    QTest::newRow("network management to a controller")
        << (eff | idOf(0, CANDEV_CONTROLLER, 5, CANDEV_SENSOR, 9)) << false;
    QTest::newRow("block frame between other devices")
        << (eff | idOf(1, CANDEV_CONTROLLER, 7, CANDEV_SENSOR, 9)) << false;
    QTest::newRow("remote request to all")
        << (eff | CAN_RTR_FLAG | idOf(1, CANDEV_ALL, 5, CANDEV_CONTROLLER, 1)) << false;
    QTest::newRow("standard identifier") << 0x123u << false;
}

void TestCanLink::acceptanceFilters()
{
    QFETCH(uint32_t, canId);
    QFETCH(bool, passes);
    QVERIFY(open());
    const can_frame f = frame(canId, QByteArray(8, 0));
    QVERIFY(platform::canWrite(m_far, &f) == ssize_t(sizeof(f)));
    QVERIFY(sync());
    QCOMPARE(canreceivedframes.load(), passes ? 2u : 1u);
}

void TestCanLink::controllerClock()
{
    QVERIFY(open());
    CAN_BroadCastDataAgeTics = 57;
    QVERIFY(send(idOf(1, CANDEV_ALL, 0, CANDEV_CONTROLLER, controllerSerial),
                 QByteArray::fromHex("0000017A2B3C4D5E")));
    QVERIFY(waitUntil([] { return zarncomms_ok == 1; }));
    QVERIFY(waitUntil([] { return lastParameters == 0x0000017A2B3C4D5Eull; }));
    QCOMPARE(clockNow(), 0x0000017A2B3C4D5Eull);
    const float_channel e0 = entry(0);
    uint32_t low;
    std::memcpy(&low, &e0.value, 4);
    QCOMPARE(low, 0x2B3C4D5Eu);
    QCOMPARE(e0.status, 0x0000017Au);
    QVERIFY(CAN_BroadCastDataAgeTics < 57);
}

void TestCanLink::shortClockFrameIgnored_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("three bytes") << QByteArray::fromHex("00017A");
    QTest::newRow("seven bytes") << QByteArray::fromHex("0000017A2B3C4D");
    QTest::newRow("no bytes") << QByteArray();
}

// A clock is eight bytes: a shorter frame would set the clock decades off,
// mark the controller present and write a log record.
void TestCanLink::shortClockFrameIgnored()
{
    QFETCH(QByteArray, data);
    QVERIFY(open());
    QVERIFY(sync());
    const int before = parametersCount;
    QVERIFY(send(idOf(1, CANDEV_ALL, 0, CANDEV_CONTROLLER, controllerSerial), data));
    QVERIFY(sync());
    QCOMPARE(zarncomms_ok.load(), 0);
    QVERIFY(lastParameters != 0x0000017A2B3C4D00ull && lastParameters != 0x00017A0000000000ull);
    QVERIFY(clockNow() >> 32 != 0x0000017Au && clockNow() >> 40 != 0x00017Au);
    QCOMPARE(parametersCount.load(), before);
}

void TestCanLink::channelBroadcast_data()
{
    QTest::addColumn<uint32_t>("version");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("standalone");
    QTest::addColumn<bool>("playback");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("bytes");

    QTest::newRow("engine speed") << 0u << 1 << 1 << false << false << false << 8;
    QTest::newRow("engine speed, notifications paused")
        << 0u << 1 << 1 << false << false << true << 8;
    QTest::newRow("newer layout") << 0x05000550u << 242 << 317 << false << false << false << 8;
    QTest::newRow("older layout") << 0x0500054Fu << 242 << 242 << false << false << false << 8;
    // The newer layout places indices up to 524, past the older 514.
    QTest::newRow("newer layout, index 515")
        << 0x05000550u << 515 << 284 << false << false << false << 8;
    QTest::newRow("newer layout, index 524")
        << 0x05000550u << 524 << 294 << false << false << false << 8;
    QTest::newRow("older layout ignores 515")
        << 0x0500054Fu << 515 << -1 << false << false << false << 8;
    QTest::newRow("short frame is no value") << 0u << 5 << -1 << false << false << false << 7;
    QTest::newRow("standalone ignores the controller")
        << 0u << 1 << -1 << true << false << false << 8;
    QTest::newRow("playback ignores the controller")
        << 0u << 1 << -1 << false << true << false << 8;
}

void TestCanLink::channelBroadcast()
{
    QFETCH(uint32_t, version);
    QFETCH(int, index);
    QFETCH(int, entry);
    QFETCH(bool, standalone);
    QFETCH(bool, playback);
    QFETCH(bool, paused);
    QFETCH(int, bytes);
    cached_ecu_info.firmwareversion = version;
    g_standalone_enabled = standalone;
    cansim_threadshutdown = playback ? 0 : 1;
    bPauseGaugeUpdates = paused ? 1 : 0;
    QVERIFY(open());
    QVERIFY(send(idOf(1, CANDEV_ALL, uint32_t(index), CANDEV_CONTROLLER, controllerSerial),
                 channelData(3456.5f, 7).left(bytes)));
    QVERIFY(sync());
    if (entry < 0) {
        QCOMPARE(canrx_data_broadcasts.load(), 0u);
        if (index < MONITOR_ENTRIES)
            QCOMPARE(::entry(index).status, uint32_t(CHANNEL_STATUS_NODATA));
        return;
    }
    QCOMPARE(canrx_data_broadcasts.load(), 1u);
    QCOMPARE(::entry(entry).value, 3456.5f);
    QCOMPARE(::entry(entry).status, 7u);
    const bool notified = index == 1 && !paused;
    QCOMPARE(rpmCount.load(), notified ? 1 : 0);
    if (notified)
        QCOMPARE(lastRpm.load(), 3456.5f);
}

void TestCanLink::speedInput_data()
{
    QTest::addColumn<int>("speedSource");
    QTest::addColumn<int>("speedIndex");
    QTest::addColumn<int>("sentIndex");
    QTest::addColumn<int>("changedEntry"); // -1: nothing but the counter
    QTest::addColumn<bool>("speedCopied");

    QTest::newRow("220 with source 1") << 1 << 220 << 220 << 220 << false;
    QTest::newRow("220 with source 2") << 2 << 220 << 220 << -1 << false;
    QTest::newRow("speed input 300") << 3 << 300 << 300 << 300 << true;
    // Input 480 would be copied from entry 555, past the end of the table.
    QTest::newRow("speed input without an entry") << 3 << 480 << 480 << 480 << false;
}

void TestCanLink::speedInput()
{
    QFETCH(int, speedSource);
    QFETCH(int, speedIndex);
    QFETCH(int, sentIndex);
    QFETCH(int, changedEntry);
    QFETCH(bool, speedCopied);
    local_to_zarn.odo_speed_source = speedSource;
    nSpeedInputBroadcastIdx = speedIndex;
    QVERIFY(open());
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        Monitor[258] = float_channel{-1.0f, 99};
        if (speedIndex + 75 < MONITOR_ENTRIES)
            Monitor[speedIndex + 75] = float_channel{88.0f, 0};
    }
    QVERIFY(send(idOf(1, CANDEV_ALL, uint32_t(sentIndex), CANDEV_CONTROLLER, controllerSerial),
                 channelData(55.0f, 0)));
    QVERIFY(sync());
    QCOMPARE(canrx_data_broadcasts.load(), 1u);
    if (changedEntry >= 0)
        QCOMPARE(entry(changedEntry).value, 55.0f);
    else
        QCOMPARE(entry(sentIndex).status, uint32_t(CHANNEL_STATUS_NODATA));
    const float_channel speed = entry(258);
    QCOMPARE(speed.value, speedCopied ? 88.0f : -1.0f);
    QCOMPARE(speed.status, speedCopied ? 0u : 99u);
}

// A dead controller's values go stale after 101 ticks even while other
// devices keep the bus so busy that the receive thread never waits idle.
void TestCanLink::staleWhileBusBusy()
{
    platform::useFakeClock(100000000);
    QVERIFY(open());
    QVERIFY(send(idOf(1, CANDEV_ALL, 0, CANDEV_CONTROLLER, controllerSerial),
                 QByteArray::fromHex("0000000000001000")));
    QVERIFY(
        send(idOf(1, CANDEV_ALL, 1, CANDEV_CONTROLLER, controllerSerial), channelData(2500.0f, 0)));
    QVERIFY(waitUntil([] { return entry(1).value == 2500.0f; }));
    QCOMPARE(zarncomms_ok.load(), 1);

    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const can_frame f =
            frame(CAN_EFF_FLAG | idOf(1, CANDEV_ALL, 100, CANDEV_SENSOR, 0x55), QByteArray(8, 1));
        while (!stop)
            platform::canWrite(m_far, &f); // EAGAIN while full: try again at once
    });
    for (uint32_t tick = 1; tick <= 100; ++tick) {
        platform::advanceFakeClock(10000);
        QVERIFY(waitUntil([&] { return CAN_BroadCastDataAgeTics >= tick; }));
    }
    QCOMPARE(zarncomms_ok.load(), 1);
    QCOMPARE(entry(1).status, 0u);
    const int rpmBefore = rpmCount;
    platform::advanceFakeClock(10000);
    const bool stale = waitUntil([] { return zarncomms_ok == 0; }, 3000);
    stop = true;
    flood.join();
    QVERIFY(stale);
    QCOMPARE(entry(1).status, uint32_t(CHANNEL_STATUS_NODATA));
    QCOMPARE(entry(1).value, 0.0f);
    QCOMPARE(entry(514).status, uint32_t(CHANNEL_STATUS_NODATA));
    QVERIFY(rpmCount > rpmBefore);
    QCOMPARE(lastRpm.load(), 0.0f);
    // Entry 0 follows the display's own clock again.
    QVERIFY(waitUntil([] { return clockNow() > 0x1000u; }));
}

// On a silent bus the thread wakes for its ten-millisecond housekeeping only
// (about 100 times a second), not every millisecond: the ticks go on, and
// the process's threads other than the main one go to sleep and wake far
// fewer times than a thousand a second.
void TestCanLink::idleBusCostsLittle()
{
    QVERIFY(open());
    const long wakesBefore = canrxSleeps();
    const uint32_t ticksBefore = CAN_BroadCastDataAgeTics;
    QElapsedTimer wall;
    wall.start();
    // Half a second's ticks, however long a loaded machine takes for them;
    // never more than the time allows, and far fewer wakes than milliseconds.
    QVERIFY(waitUntil([&] { return CAN_BroadCastDataAgeTics - ticksBefore >= 50; }, 60000));
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double perSecond = double(canrxSleeps() - wakesBefore) / seconds;
    const uint32_t ticks = CAN_BroadCastDataAgeTics - ticksBefore;
    QVERIFY2(ticks <= seconds * 100 + 1,
             qPrintable(QStringLiteral("%1 ticks in %2 s").arg(ticks).arg(seconds)));
    QVERIFY2(perSecond < 400, qPrintable(QString::number(perSecond)));
}

// Frames a few milliseconds apart, as a controller's broadcasts come, are
// read as they come: one wake each (the ten-millisecond housekeeping rides
// on every other one). Waiting a millisecond after every wake with frames,
// which batches a busy bus, would double the wakes here.
void TestCanLink::quietBusWakesOncePerFrame()
{
    QVERIFY(open());
    // The thread names itself as it starts.
    QVERIFY(waitUntil([&] { return canrxSleeps() >= 0; }));
    constexpr int kFrames = 50;
    int sent = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    connect(&feeder, &QTimer::timeout, this, [&] {
        if (sent < kFrames &&
            send(idOf(1, CANDEV_ALL, 29, CANDEV_CONTROLLER, controllerSerial), channelData(50, 0)))
            ++sent;
    });
    QVERIFY(sync());
    const long wakesBefore = canrxSleeps();
    const uint32_t framesBefore = canreceivedframes;
    QElapsedTimer clock;
    clock.start();
    feeder.start(5);
    QVERIFY(waitUntil([&] { return sent == kFrames; }, 30000));
    feeder.stop();
    QVERIFY(sync());
    const long woken = canrxSleeps() - wakesBefore;
    const long frames = long(canreceivedframes - framesBefore);
    QCOMPARE(frames, long(kFrames) + 1); // and the one of sync()
    // One wake per frame and one per 10 ms of housekeeping, with room for a
    // loaded machine; waiting again after each frame would take 1.6 per
    // frame. A slow machine only batches frames and stretches the allowance.
    const long housekeeping = long(clock.elapsed() / 10);
    QVERIFY2(woken < frames * 5 / 4 + housekeeping + 10,
             qPrintable(QStringLiteral("%1 wakes for %2 frames").arg(woken).arg(frames)));
}

// While a log plays, the ten-millisecond tick has nothing to do but count:
// the controller's broadcasts are ignored and neither the accelerometer nor
// the display's clock is read. On a silent bus the thread then wakes a few
// times a second, not a hundred, yet counts the ticks it slept through: the
// controller still goes stale a second after its last clock. When the
// playback ends the display's clock is kept again.
void TestCanLink::playbackSleepsThroughTheTicks()
{
    QVERIFY(open());
    QVERIFY(waitUntil([&] { return canrxSleeps() >= 0; }));
    // Timed from before the clock is sent: the receive thread counts from
    // its arrival, which the main thread sees only some time later.
    QElapsedTimer sinceClock;
    sinceClock.start();
    QVERIFY(send(idOf(1, CANDEV_ALL, 0, CANDEV_CONTROLLER, controllerSerial),
                 QByteArray::fromHex("0000000000000100")));
    QVERIFY(waitUntil([] { return zarncomms_ok == 1; }));
    cansim_threadshutdown = 0;
    const long wakesBefore = canrxSleeps();
    QVERIFY(waitUntil([] { return zarncomms_ok == 0; }, 30000));
    const qint64 staleAfter = sinceClock.elapsed();
    const double perSecond = double(canrxSleeps() - wakesBefore) * 1000 / double(staleAfter);
    QVERIFY2(staleAfter >= 1000, qPrintable(QString::number(staleAfter)));
    QVERIFY2(perSecond < 40, qPrintable(QString::number(perSecond)));
    QCOMPARE(entry(1).status, uint32_t(CHANNEL_STATUS_NODATA));
    QCOMPARE(clockNow(), 0x100u);

    cansim_threadshutdown = 1;
    QVERIFY(waitUntil([] { return clockNow() > 0x1000u; }, 30000));
}

// While a log plays, the thread counts the ticks it slept through by the
// clock, not one per wake: a second between two wakes ages the controller's
// data by a hundred ticks.
void TestCanLink::playbackCountsTheTicksByTheClock()
{
    platform::useFakeClock(100000000);
    QVERIFY(open());
    QVERIFY(send(idOf(1, CANDEV_ALL, 0, CANDEV_CONTROLLER, controllerSerial),
                 QByteArray::fromHex("0000000000000100")));
    QVERIFY(waitUntil([] { return zarncomms_ok == 1; }));
    cansim_threadshutdown = 0;
    // Each exchange is read on a pass of the thread that ends with its tick:
    // after two, a whole pass has run since the playback began, and the
    // stopped clock has let no tick pass.
    QVERIFY(sync());
    QVERIFY(sync());
    const uint32_t before = CAN_BroadCastDataAgeTics;
    platform::advanceFakeClock(1000000);
    // The same for the pass that first reads the clock moved on.
    QVERIFY(sync());
    QVERIFY(sync());
    QVERIFY(sync());
    const uint32_t grown = CAN_BroadCastDataAgeTics - before;
    QVERIFY2(grown >= 99 && grown <= 101, qPrintable(QString::number(grown)));
    QCOMPARE(zarncomms_ok.load(), 1);
}

void TestCanLink::ownClockFollowsLocalTime_data()
{
    QTest::addColumn<qint64>("utc");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("winter") << qint64(1610712000) << qint64(3600); // 2021-01-15 12:00 UTC
    QTest::newRow("summer") << qint64(1626350400) << qint64(7200); // 2021-07-15 12:00 UTC
}

void TestCanLink::ownClockFollowsLocalTime()
{
    QFETCH(qint64, utc);
    QFETCH(qint64, offset);
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    const uint64_t ms = localClockMs(time_t(utc), 250000);
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
    QCOMPARE(ms, uint64_t((utc + offset) * 1000 + 250));
}

void TestCanLink::announceRequestAnsweredOncePerWindow()
{
    platform::useFakeClock(100000000);
    QVERIFY(open());
    const can_frame announce =
        frame(CAN_EFF_FLAG | idOf(0, CANDEV_ALL, 0, CANDEV_DISPLAY, ownSerial), {});
    const uint32_t request = idOf(0, CANDEV_ALL, 1, CANDEV_CONTROLLER, controllerSerial);
    auto answers = [&] {
        int n = 0;
        for (const can_frame &f : sentByDisplay())
            n += f.can_id == announce.can_id && f.can_dlc == 0;
        return n;
    };
    QVERIFY(waitUntil([&] { return answers() > 0; })); // the first periodic one

    struct Step {
        int64_t advanceUs;
        bool answered;
    } steps[] = {
        {0, true},         // first request
        {5000000, false},  // 5 s later: inside the window
        {-7000000, true},  // the clock went back by more than 1 s
        {10000000, false}, // exactly 10 s: still inside
        {1000000, true},   // 11 s
        {0, false},
    };
    for (const Step &s : steps) {
        platform::advanceFakeClock(s.advanceUs);
        QVERIFY(send(request, QByteArray::fromHex("0100ABCD05020001")));
        QVERIFY(sync());
        QCOMPARE(answers(), s.answered ? 1 : 0);
    }
    QCOMPARE(canannouncerequestsrecd.load(), 6u);
}

void TestCanLink::muteAndUnmute()
{
    QVERIFY(open());
    QVERIFY(sync());
    const uint32_t mute = idOf(0, CANDEV_ALL, 6, CANDEV_CONTROLLER, controllerSerial);
    const uint32_t unmute = idOf(0, CANDEV_ALL, 7, CANDEV_CONTROLLER, controllerSerial);
    m_root->shell().clear();

    // A notice of someone else's mute changes nothing.
    QVERIFY(send(mute, QByteArray::fromHex("000500")));
    QVERIFY(sync());
    QCOMPARE(is_can_muted(), 0);
    QVERIFY(m_root->shell().commands().isEmpty());
    QVERIFY(CAN_Lookup_Search(CANDEV_CONTROLLER, 0) >= 0);

    QVERIFY(send(mute));
    QVERIFY(waitUntil([] { return is_can_muted() == 1; }));
    // No bit rate: can0 comes back at the owner's, which it kept while down.
    QCOMPARE(m_root->shell().commands(),
             QStringList({"/sbin/ip link set can0 down",
                          "/sbin/ip link set can0 up type can listen-only on"}));
    QVERIFY(sync());
    QCOMPARE(CAN_Lookup_Search(CANDEV_CONTROLLER, 0), int16_t(-1)); // the table was cleared
    sentByDisplay();
    QCOMPARE(CAN_SendAnnounce(), 1);
    QVERIFY(sentByDisplay().empty());

    m_root->shell().clear();
    QVERIFY(send(unmute));
    QVERIFY(waitUntil([] { return is_can_muted() == 0; }));
    QCOMPARE(m_root->shell().commands(),
             QStringList({"/sbin/ip link set can0 down",
                          "/sbin/ip link set can0 up type can restart-ms 50 listen-only off"}));
    QCOMPARE(CAN_SendAnnounce(), 0);
}

void TestCanLink::directedFramesQueued()
{
    QVERIFY(open());
    const uint32_t id = idOf(1, CANDEV_DISPLAY, ownSerial, CANDEV_CONTROLLER, controllerSerial);
    QVERIFY(send(id, QByteArray::fromHex("0102030405")));
    QVERIFY(waitUntil([] { return candirectframes == 1; }));
    std::lock_guard<std::mutex> guard(lock);
    QCOMPARE(RxQueue_EmptyIndex, 0);
    QCOMPARE(RxQueue_FillIndex, 1);
    QCOMPARE(RxQueue[0].id, zarnmsg_id_word(id));
    QCOMPARE(RxQueue[0].dlc, uint8_t(5));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(RxQueue[0].data), 5),
             QByteArray::fromHex("0102030405"));
    QCOMPARE(RxQueue[0].fmi, uint8_t(0));
    // Frames addressed to the display do not teach the device table.
    QCOMPARE(CAN_Lookup_Search(CANDEV_CONTROLLER, 0), int16_t(-1));
}

void TestCanLink::fullQueueIsEmptied()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        RxQueue_EmptyIndex = 5;
        RxQueue_FillIndex = 4; // 2047 frames wait
    }
    QVERIFY(open());
    QVERIFY(send(idOf(1, CANDEV_DISPLAY, ownSerial, CANDEV_CONTROLLER, controllerSerial),
                 QByteArray(8, 9)));
    QVERIFY(waitUntil([] { return candroppedframes == 1; }));
    {
        std::lock_guard<std::mutex> guard(lock);
        QCOMPARE(RxQueue_FillIndex, 4);
        QCOMPARE(RxQueue_EmptyIndex, 4);
    }
    QCOMPARE(candirectframes.load(), 0u);
    // The next one is queued again.
    QVERIFY(send(idOf(1, CANDEV_DISPLAY, ownSerial, CANDEV_CONTROLLER, controllerSerial)));
    QVERIFY(waitUntil([] { return candirectframes == 1; }));
}

void TestCanLink::burstKeepsOrder_data()
{
    QTest::addColumn<bool>("oneByOne");
    QTest::newRow("batched reads") << false;
    QTest::newRow("one read per frame") << true;
}

// A burst of directed frames and broadcasts, longer than one wake's batch:
// every directed frame is queued, in order, and every broadcast counted.
void TestCanLink::burstKeepsOrder()
{
    QFETCH(bool, oneByOne);
    platform::canSetSingleReads(oneByOne);
    QVERIFY(open());
    const uint32_t directed =
        idOf(1, CANDEV_DISPLAY, ownSerial, CANDEV_CONTROLLER, controllerSerial);
    // The socket holds fewer frames than the burst: a full one is waited out.
    for (int i = 0; i < 150; ++i) {
        QVERIFY(waitUntil([&] { return send(directed, QByteArray(1, char(i))); }));
        QVERIFY(waitUntil([&] {
            return send(idOf(1, CANDEV_ALL, 5, CANDEV_CONTROLLER, controllerSerial),
                        channelData(float(i), 0));
        }));
    }
    QVERIFY(waitUntil([] { return candirectframes == 150 && canrx_data_broadcasts == 150; }));
    platform::canSetSingleReads(false);
    QCOMPARE(canreceivedframes.load(), 300u);
    QCOMPARE(entry(5).value, 149.0f);
    std::lock_guard<std::mutex> guard(lock);
    QCOMPARE(RxQueue_FillIndex, 150);
    for (int i = 0; i < 150; ++i)
        QCOMPARE(RxQueue[i].data[0], uint8_t(i));
}

void TestCanLink::learnsDevices()
{
    QVERIFY(open());
    for (uint32_t s = 1; s <= 17; ++s)
        QVERIFY(send(idOf(1, CANDEV_ALL, 100, CANDEV_SENSOR, s)));
    QVERIFY(send(idOf(0, CANDEV_ALL, 0, CANDEV_CONTROLLER, controllerSerial)));
    QVERIFY(send(idOf(0, CANDEV_ALL, 0, CANDEV_DISPLAY, ownSerial))); // an echo of our own
    QVERIFY(waitUntil([] { return canannouncements == 2; }));
    // 17 sensors and the controller went through 16 places; the controller,
    // heard last, is there.
    const int16_t slot = CAN_Lookup_Search(CANDEV_CONTROLLER, 0);
    QVERIFY(slot >= 0);
    QCOMPARE(CanLookupTable[slot].serial, uint16_t(controllerSerial));
    for (const CanLookupEntry &e : CanLookupTable)
        QVERIFY(e.devicetype != CANDEV_DISPLAY);
}

void TestCanLink::errorFramesCounted()
{
    QVERIFY(open());
    const can_frame f = frame(CAN_ERR_FLAG | CAN_ERR_BUSOFF, QByteArray(8, 0));
    QVERIFY(platform::canWrite(m_far, &f) == ssize_t(sizeof(f)));
    QVERIFY(waitUntil([] { return canerrorframes == 1; }));
    QVERIFY(sync());
    QCOMPARE(canreceivedframes.load(), 1u);
}

// The stand-in bus delivers whatever length field a peer wrote; a frame that
// claims more than 8 bytes is no frame and changes nothing.
void TestCanLink::oversizedFrameDropped_data()
{
    QTest::addColumn<int>("dlc");
    QTest::newRow("9") << 9;
    QTest::newRow("15, past the message's padding") << 15;
}

// A length above 8 is no valid frame: nothing is copied, nothing is taken.
// The direct dispatch of a frame on the heap lets the sanitizer build see a
// copy of more than the frame's 8 data bytes.
void TestCanLink::oversizedFrameDropped()
{
    QFETCH(int, dlc);
    QVERIFY(open());
    can_frame f = frame(idOf(1, CANDEV_ALL, 5, CANDEV_CONTROLLER, controllerSerial) | CAN_EFF_FLAG,
                        channelData(12.5f, 0));
    f.can_dlc = uint8_t(dlc);
    QCOMPARE(platform::canWrite(m_far, &f), ssize_t(sizeof(f)));
    QVERIFY(sync());
    QCOMPARE(canrx_data_broadcasts.load(), 0u);
    QCOMPARE(entry(5).status, uint32_t(CHANNEL_STATUS_NODATA));

    const uint32_t received = canreceivedframes.load();
    auto heap = std::make_unique<can_frame>(f);
    canrx_dispatch(heap.get());
    QCOMPARE(canreceivedframes.load(), received);
    QCOMPARE(entry(5).status, uint32_t(CHANNEL_STATUS_NODATA));
}

void TestCanLink::transmit()
{
    QVERIFY(open());
    QVERIFY(sync());
    sentByDisplay();
    ZarnCanMsg msg{};
    const uint32_t id = idOf(1, CANDEV_CONTROLLER, controllerSerial, CANDEV_DISPLAY, ownSerial);
    msg.id = zarnmsg_id_word(id);
    msg.dlc = 3;
    msg.data[0] = 0xA1;
    msg.data[1] = 0xB2;
    msg.data[2] = 0xC3;
    QCOMPARE(CAN_Transmit_ZarnCanTxMsg(&msg, 5), 0);
    std::vector<can_frame> out = sentByDisplay();
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].can_id, id | CAN_EFF_FLAG);
    QCOMPARE(out[0].can_dlc, uint8_t(3));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out[0].data), 3),
             QByteArray::fromHex("A1B2C3"));

    QCOMPARE(CAN_Transmit_ZarnCanTxMsg(nullptr, 5), 1);
    msg.dlc = 9;
    QCOMPARE(CAN_Transmit_ZarnCanTxMsg(&msg, 5), 1);
    msg.dlc = 8;

    // Nobody reads the far end: the queue fills, the transmit retries (at
    // least once, however busy the machine) and gives up after its time-out.
    while (CAN_Transmit_ZarnCanTxMsg(&msg, 0) == 0) {
    }
    const uint32_t retries = txretries;
    QCOMPARE(CAN_Transmit_ZarnCanTxMsg(&msg, 3), 1);
    QVERIFY(txretries > retries);
}

void TestCanLink::can1ModesAndReopen()
{
    pluginfunctions[0].initialize = pluginInitialize;
    pluginfunctions[0].processFrame = pluginProcessFrame;
    num_plugins_loaded = 1;
    can2filters[0] = can2filter_t{0x7E8, 0x7F8};
    numcan2filters = 1;
    QVERIFY(open(true));
    QCOMPARE(m_root->shell().commands(),
             QStringList({"/sbin/ip link set can1 down",
                          "/sbin/ip link set can1 type can bitrate 1000000 restart-ms 50 "
                          "listen-only off loopback off",
                          "/sbin/ip link set can1 up"}));
    QVERIFY(can2socket >= 0);
    QCOMPARE(pluginInitializedWith.load(), can2socket.load());

    // The plug-ins' filters apply on can1.
    const can_frame other = frame(0x100, QByteArray(8, 0));
    const can_frame wanted = frame(0x7E9, QByteArray(8, 0));
    QVERIFY(platform::canWrite(m_far2, &other) == ssize_t(sizeof(other)));
    QVERIFY(platform::canWrite(m_far2, &wanted) == ssize_t(sizeof(wanted)));
    QVERIFY(waitUntil([] { return pluginFrames == 1; }));
    QCOMPARE(pluginLastId.load(), 0x7E9u);

    // Reopened from the main thread while the receive thread runs: the old
    // port is closed and the new one is served.
    m_root->shell().clear();
    local_to_zarn.can2_mode = 3;
    int fds[2];
    QVERIFY(platform::canSocketPair(fds) == 0);
    CAN_UsePortForTests("can1", fds[0]);
    QCOMPARE(CAN2_DeInitialize(), 0);
    QCOMPARE(can2socket.load(), -1);
    QCOMPARE(CAN2_Initialize(), 0);
    QCOMPARE(m_root->shell().commands().value(1),
             QString("/sbin/ip link set can1 type can bitrate 250000 restart-ms 50 "
                     "listen-only off loopback off"));
    can_frame f;
    QVERIFY(waitUntil([&] { return platform::canRead(m_far2, &f) == 0; })); // old end closed
    platform::canClose(m_far2);
    m_far2 = fds[1];
    QVERIFY(platform::canWrite(m_far2, &wanted) == ssize_t(sizeof(wanted)));
    QVERIFY(waitUntil([] { return pluginFrames == 2; }));

    // Mode off: the bus goes down and stays closed.
    m_root->shell().clear();
    local_to_zarn.can2_mode = 0;
    QCOMPARE(CAN2_Initialize(), -1);
    QCOMPARE(can2socket.load(), -1);
    QCOMPARE(m_root->shell().commands(), QStringList({"/sbin/ip link set can1 down"}));
    QVERIFY(waitUntil([&] { return platform::canRead(m_far2, &f) == 0; }));
    QVERIFY(sync());
}

void TestCanLink::pluginRequests()
{
    platform::useFakeClock(100000000);
    pluginfunctions[0].sendrequest = pluginSendRequest;
    pluginfunctions[0].requestinterval = 100;
    pluginfunctions[1].sendrequest = pluginSendRequest; // no period: never asked
    num_plugins_loaded = 2;
    QVERIFY(open(true));
    QVERIFY(sync());
    QCOMPARE(pluginRequestCount.load(), 0);
    platform::advanceFakeClock(99000);
    QVERIFY(sync());
    QCOMPARE(pluginRequestCount.load(), 0);
    platform::advanceFakeClock(1000);
    QVERIFY(waitUntil([] { return pluginRequestCount == 1; }));
    QVERIFY(sync());
    QCOMPARE(pluginRequestCount.load(), 1);

    // Ten seconds of silence on can1 mark the plug-in channels stale.
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        plugin_channels[0].status = 0;
        plugin_channels[199].status = 0;
    }
    CAN2_FrameRxInterval = 999;
    const int before = parametersCount;
    platform::advanceFakeClock(10000);
    QVERIFY(waitUntil([] { return pluginStatus(199) == CHANNEL_STATUS_NODATA; }));
    QCOMPARE(pluginStatus(0), uint32_t(CHANNEL_STATUS_NODATA));
    QVERIFY(waitUntil([&] { return parametersCount > before; }));
}

// A plug-in due before the next housekeeping tick wakes the thread when it is
// due. The fake clock stands still, so the plug-in stays 3 ms from due and
// every wait the thread chooses is that short, not the 11 ms of the tick.
void TestCanLink::pluginDueShortensTheWait()
{
    platform::useFakeClock(100000000);
    pluginfunctions[0].sendrequest = pluginSendRequest;
    pluginfunctions[0].requestinterval = 3;
    num_plugins_loaded = 1;
    QVERIFY(open(true));
    QVERIFY(sync());
    const uint32_t before = canrx_waits;
    QVERIFY(waitUntil([&] { return canrx_waits - before >= 5; }, 30000));
    QCOMPARE(pluginRequestCount.load(), 0);
    const int waitMs = canrx_lastwaitms;
    QVERIFY2(waitMs <= 3, qPrintable(QStringLiteral("waits %1 ms").arg(waitMs)));
}

// Plug-ins are handed the time of day with each frame and as their last
// request's time; only the pacing of their requests follows the monotonic
// clock (here a fake one far from the time of day).
void TestCanLink::pluginsGetTimeOfDay()
{
    platform::useFakeClock(100000000);
    pluginfunctions[0].processFrame = pluginProcessFrame;
    pluginfunctions[0].sendrequest = pluginSendRequest;
    pluginfunctions[0].requestinterval = 100;
    num_plugins_loaded = 1;
    can2filters[0] = can2filter_t{0x7E8, 0x7F8};
    numcan2filters = 1;
    QVERIFY(open(true));
    QVERIFY(sync());
    auto nearNow = [](long seconds) { return std::labs(seconds - long(time(nullptr))) <= 5; };
    QVERIFY2(nearNow(long(pluginfunctions[0].lastrequest_sec)),
             qPrintable(QString::number(pluginfunctions[0].lastrequest_sec)));
    const can_frame f = frame(0x7E9, QByteArray(8, 0));
    QVERIFY(platform::canWrite(m_far2, &f) == ssize_t(sizeof(f)));
    QVERIFY(waitUntil([] { return pluginFrames == 1; }));
    QVERIFY2(nearNow(pluginLastSeconds), qPrintable(QString::number(pluginLastSeconds)));

    // Pacing: nothing before the interval passed on the monotonic clock.
    platform::advanceFakeClock(99000);
    QVERIFY(sync());
    QCOMPARE(pluginRequestCount.load(), 0);
    platform::advanceFakeClock(1000);
    QVERIFY(waitUntil([] { return pluginRequestCount == 1; }));
    QVERIFY(nearNow(long(pluginfunctions[0].lastrequest_sec)));
    QVERIFY(pluginfunctions[0].lastrequest_usec < 1000000u);
}

QTEST_MAIN(TestCanLink)
#include "tst_canlink.moc"
