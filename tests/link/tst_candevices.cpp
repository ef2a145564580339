// CAN sensor devices in the own channel table, the device table's counters,
// the accelerometer step and the display's own sensor broadcast. Device
// frames reach the receive thread through a socket pair; the accelerometer is
// a plain sample file in the temporary root, rewritten between steps.
#include "fakecontroller/fakecontroller.h"
#include "link/candevices.h"
#include "link/canlink.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/playback.h"
#include "link/shiftlight.h"
#include "mainwindow/startup.h"
#include "platform/canport.h"
#include "support/eventwait.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include <QtTest>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t ownSerial = 0x123;
const char *const samplePath = "/sys/class/input/event3/device/device/cur";

// Returns a copy, so the lock is free again before the caller compares. The lock is not recursive:
// a test that already holds it must read the table directly.
float_channel rowData(int n)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return local_to_zarn.records[n].data;
}

// A copy of a row, read under the lock as the display reads it while the
// receive thread may be filling it.
local_channel_record record(int n)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return local_to_zarn.records[n];
}

// A row counts as taken once word_a is not zero, so the tests use this to fill up the table.
void setWordA(int n, uint32_t word)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    local_to_zarn.records[n].word_a = word;
}

shiftlight_icf_struct shiftlightNow()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return shiftlight_icf;
}

void setRowData(int n, float value, uint32_t status)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    local_to_zarn.records[n].data = float_channel{value, status};
}

QString text(const char *field, int size)
{
    return local_text(field, size);
}

// The index is the module's sub-type times 8, plus a frame number: 9 * 8 = 72 for one channel, 10
// * 8 = 80 for four, and 88 and 89 for the two halves of an eight-channel module. Index 0 is used
// just for registering.
uint32_t egtId(uint32_t index, uint32_t serial)
{
    return canid_make(1, CANDEV_ALL, index, CANDEV_SENSOR, serial);
}

uint32_t wbafrId(uint32_t serial)
{
    return canid_make(0, 0, 144, CANDEV_SENSOR, serial);
}

// Packs temperature counts high byte first, as the modules send them: 0x1F40 becomes 1F 40. The
// display's own broadcast has the opposite byte order, see le16.
QByteArray counts(std::initializer_list<uint16_t> values)
{
    QByteArray d;
    for (uint16_t v : values) {
        d.append(char(v >> 8));
        d.append(char(v & 0xFF));
    }
    return d;
}

// A byte image of the whole table, so that a comparison also notices a change in a row or field
// that the test does not name.
QByteArray tableBytes()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return QByteArray(reinterpret_cast<const char *>(&local_to_zarn), sizeof(local_to_zarn));
}

// True while another thread is blocked waiting for `lock`, which the caller
// holds: glibc turns the lock word of a normal mutex from 1 (held) into 2
// (held, with waiters) before a waiter goes to sleep on it.
bool othersWaitFor(std::mutex &lock)
{
    // This reads a private field of glibc's mutex, so it holds for that library alone. The load is
    // atomic because the waiting thread changes the word at the same time.
    return __atomic_load_n(&lock.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) > 1;
}

// Reads the i-th word low byte first and keeps its sign: the bytes 9C FF give 0xFF9C, which is
// -100.
int16_t le16(const can_frame &f, int i)
{
    return int16_t(f.data[2 * i] | f.data[2 * i + 1] << 8);
}

} // namespace

// Tests come in two kinds. Those that call openLink have a receive thread, so they go through the
// locked helpers and wait for results; the others call the code directly on the test's thread and
// may touch the table without the lock.
class TestCanDevices : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void deviceTableCounts();
    void registerTemperatureModules();
    void registerWithoutRoomChangesNothing();
    void temperatureCounts_data();
    void temperatureCounts();
    void multiChannelTemperatures();
    void airFuel_data();
    void airFuel();
    void airFuelRowsAndRoom();
    void shiftLightAdopted();
    void rowsFilledUnderTheLock_data();
    void rowsFilledUnderTheLock();

    void accelerometerPeriod();
    void accelerometerRotation_data();
    void accelerometerRotation();
    void accelerometerUnreadable();
    void accelerometerBroadcast_data();
    void accelerometerBroadcast();
    void broadcastSensorData();
    void logInputsIntoMonitor_data();
    void logInputsIntoMonitor();

private:
    // The link opened on a socket pair, the receive thread running.
    bool openLink();
    // Only the port, for calls made directly from the test.
    void openPortOnly();
    bool send(uint32_t canid29, const QByteArray &data);
    // Waits until everything sent before has been handled.
    bool sync();
    // Takes the waiting frames off the far end, so a second call returns just what was sent since
    // the first.
    std::vector<can_frame> sentByDisplay();
    bool writeSample(const QByteArray &line);

    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<FakeController> m_bus;
    // The test's end of the socket pair, closed in cleanup; -1 while no pair is open.
    int m_far = -1;
};

// The link, the table and the switches are globals that outlive a test, so they are put back here
// before each one. A cansim_threadshutdown of 1 means that no log is playing; tests set it to 0 to
// act as if one were.
void TestCanDevices::init()
{
    m_root = std::make_unique<TempRoot>();
    canlink_reset();
    monitor_reset();
    CAN_Lookup_Reset();
    local_to_zarn_reset();
    shiftlight_reset();
    candevices_reset();
    canid_serialnumber = ownSerial;
    g_standalone_enabled = false;
    g_debuggingenabled = 0;
    cansim_threadshutdown = 1;
}

// The fake controller uses the far descriptor, so it goes first and the descriptor is closed after
// it. The switches are restored here as well, because a failed check leaves a test before its own
// restoring lines.
void TestCanDevices::cleanup()
{
    m_bus.reset();
    canlink_reset();
    candevices_reset();
    if (m_far >= 0)
        platform::canClose(m_far);
    m_far = -1;
    g_standalone_enabled = false;
    g_dash_drives_shiftlight = 0;
    cansim_threadshutdown = 1;
    m_root.reset();
}

// The link gets fds[0] and the test keeps fds[1]. The port must be handed over before
// CAN_Initialize, which then runs on the socket pair instead of a real interface.
bool TestCanDevices::openLink()
{
    int fds[2];
    if (platform::canSocketPair(fds) != 0)
        return false;
    CAN_UsePortForTests("can0", fds[0]);
    m_far = fds[1];
    m_bus = std::make_unique<FakeController>(fds[1], fds[0]);
    return CAN_Initialize() == 0;
}

// Puts the near end straight into can_socket without CAN_Initialize, so no receive thread runs and
// what the display sends stays in the far end until sentByDisplay reads it.
void TestCanDevices::openPortOnly()
{
    int fds[2];
    QCOMPARE(platform::canSocketPair(fds), 0);
    can_socket = fds[0];
    m_far = fds[1];
}

bool TestCanDevices::send(uint32_t canid29, const QByteArray &data)
{
    return m_bus->sendFrame(FakeController::frame(canid29, data));
}

bool TestCanDevices::sync()
{
    // Start and stop of the sensor broadcast by turns: the state shows when
    // this frame, and so everything before it, has been handled.
    const int next = can_sensor_broadcast_state == 1 ? 0 : 1;
    // Index 3 starts the broadcast and 4 stops it. Sending the one that differs from the present
    // state makes the change visible: from state 1 it sends 4 and waits for 0. The wait proves
    // something about earlier frames because they are handled in the order sent.
    return send(canid_make(0, CANDEV_ALL, next == 1 ? 3 : 4, CANDEV_SENSOR, 0x7FE), {}) &&
           waitUntil([&] { return can_sensor_broadcast_state == next; });
}

std::vector<can_frame> TestCanDevices::sentByDisplay()
{
    std::vector<can_frame> frames;
    can_frame f;
    // Ends at the first read that brings less than a whole frame, so it relies on canRead
    // returning at once when nothing is waiting.
    while (platform::canRead(m_far, &f) == ssize_t(sizeof(f)))
        frames.push_back(f);
    return frames;
}

bool TestCanDevices::writeSample(const QByteArray &line)
{
    // Rewritten in place, as the driver's file changes under an open handle.
    QFile f(m_root->real(samplePath));
    if (!f.exists())
        return m_root->writeFile(samplePath, line);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    // Emptied first, or a shorter line would leave the tail of the longer one before it. Replacing
    // the file instead would leave the code under test reading the old one through its open
    // handle.
    f.resize(0);
    return f.write(line) == line.size();
}

// ---- device table and mapping ----

void TestCanDevices::deviceTableCounts()
{
    QCOMPARE(CAN_Lookup_GetCount(), 0);
    QCOMPARE(CAN_Lookup_GetAvailableSlotsCount(), 16);
    CAN_Lookup_Save(CANDEV_CONTROLLER, 1);
    CAN_Lookup_Save(CANDEV_SENSOR, 2);
    CAN_Lookup_Save(CANDEV_SENSOR, 3);
    // Drops one entry of the three, which leaves 2 used and 14 of the 16 slots free.
    CAN_Lookup_Purge_oldest();
    QCOMPARE(CAN_Lookup_GetCount(), 2);
    QCOMPARE(CAN_Lookup_GetAvailableSlotsCount(), 14);
    // Twenty new serials for 14 free slots: the count stops at 16 and the free slots at 0 instead
    // of going below.
    for (uint16_t s = 10; s < 30; ++s)
        CAN_Lookup_Save(CANDEV_SENSOR, s);
    QCOMPARE(CAN_Lookup_GetCount(), 16);
    QCOMPARE(CAN_Lookup_GetAvailableSlotsCount(), 0);
    OutputCapture err;
    QCOMPARE(printcanlookuptable(7), 7);
    QCOMPARE(err.text(), QByteArray());
}

void TestCanDevices::registerTemperatureModules()
{
    openPortOnly();
    OutputCapture err;
    // A one-channel module at row 26, a four-channel one at rows 27 to 30.
    QCOMPARE(add_device_to_can_sensor_map(zarnmsg_id_word(egtId(0, 5)), CANSENSOR_EGT1), 0);
    QCOMPARE(add_device_to_can_sensor_map(zarnmsg_id_word(egtId(0, 6)), CANSENSOR_EGT4), 0);
    const local_channel_record &one = local_to_zarn.records[26];
    QCOMPARE(one.word_a, egtId(72, 5));
    QCOMPARE(one.io_type, int32_t(CANROW_IOTYPE_EGT));
    QCOMPARE(text(one.name, 18), QStringLiteral("EGT-5"));
    QCOMPARE(text(one.notes, 18), QStringLiteral("5"));
    QCOMPARE(text(one.units, 6), QString(QChar(0x00B0)) + "F");
    QCOMPARE(QByteArray(one.format), QByteArray("%.2f"));
    QCOMPARE(one.range_high, 9999.0f);
    QCOMPARE(one.gauge_max, 1800.0f);
    QCOMPARE(one.caution_high, 1800.0f);
    for (int c = 0; c < 4; ++c) {
        const local_channel_record &r = local_to_zarn.records[27 + c];
        const QString letter(QChar('A' + c));
        QCOMPARE(r.word_a, egtId(80, 6));
        // Channels of one frame share word_a and differ in word_b, which grows by 16, the width of
        // a count in bits: channel C, the third, has 32.
        QCOMPARE(r.word_b, uint32_t(16 * c));
        QCOMPARE(text(r.name, 18), "EGT4-6." + letter);
        QCOMPARE(text(r.notes, 18), "6." + letter);
    }
    const QByteArray printed = err.text();
    QVERIFY(printed.contains(
        QString::asprintf("+ subtype 9 id 5 detected %x\n", egtId(72, 5)).toLatin1()));
    QVERIFY(printed.contains(
        QString::asprintf("+ subtype 10 id 6 detected %x\n", egtId(80, 6)).toLatin1()));
    // Each call asks the devices to start broadcasting.
    const std::vector<can_frame> frames = sentByDisplay();
    // One request for each call, not for each row: the four-channel module filled four rows and
    // still sent a single frame.
    QCOMPARE(frames.size(), size_t(2));
    QCOMPARE(frames[0].can_id & CAN_EFF_MASK,
             canid_make(0, CANDEV_ALL, 3, CANDEV_DISPLAY, ownSerial));

    // Already mapped: nothing new.
    const QByteArray before = tableBytes();
    // Registering a known module again succeeds, so callers need not check first.
    QCOMPARE(add_device_to_can_sensor_map(zarnmsg_id_word(egtId(0, 6)), CANSENSOR_EGT4), 0);
    QCOMPARE(tableBytes(), before);

    // An eight-channel module takes its second index for channels 4 to 7.
    local_to_zarn_reset();
    QCOMPARE(add_device_to_can_sensor_map(zarnmsg_id_word(egtId(0, 7)), CANSENSOR_EGT8), 0);
    QCOMPARE(local_to_zarn.records[26].word_a, egtId(88, 7));
    // Row 31 is channel 5. It belongs to the second frame, index 88 + 1, where it is the second
    // count, so its word_b is 16 and not 80.
    QCOMPARE(local_to_zarn.records[31].word_a, egtId(89, 7));
    QCOMPARE(local_to_zarn.records[31].word_b, 16u);
    QCOMPARE(text(local_to_zarn.records[33].name, 18), QStringLiteral("EGT8-7.H"));
    QVERIFY(err.text().contains(
        QString::asprintf("+ subtype 11 id 7 detected %x ch 5 ttl\n", egtId(89, 7)).toLatin1()));
}

// A module that does not fit is refused whole, with a message.
void TestCanDevices::registerWithoutRoomChangesNothing()
{
    // Rows 26 to 35 are open to devices. With seven taken, 33 to 35 remain: one too few for four
    // channels, yet enough for the single channel tried afterwards.
    for (int n = 26; n <= 32; ++n)
        local_to_zarn.records[n].word_a = 0x1000 + uint32_t(n);
    const QByteArray before = tableBytes();
    OutputCapture err;
    QCOMPARE(add_device_to_can_sensor_map(zarnmsg_id_word(egtId(0, 6)), CANSENSOR_EGT4), -1);
    QCOMPARE(tableBytes(), before);
    QVERIFY(err.text().contains("no room to fit sensor id 6"));
    // What fits still goes in.
    QCOMPARE(add_device_to_can_sensor_map(zarnmsg_id_word(egtId(0, 5)), CANSENSOR_EGT1), 0);
    QCOMPARE(local_to_zarn.records[33].word_a, egtId(72, 5));
}

// ---- device frames through the receive thread ----

void TestCanDevices::temperatureCounts_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<float>("value");
    QTest::addColumn<uint32_t>("status");
    // A count is an eighth of a degree: 0x1F40 is 8000, and 8000 / 8 = 1000.
    QTest::newRow("1000 degrees") << counts({0x1F40}) << 1000.0f << 0u;
    // 0xFFFF is the mark for a missing reading and is not scaled: the value becomes 0 and the
    // status 14.
    QTest::newRow("no reading") << counts({0xFFFF}) << 0.0f << 14u;
    QTest::newRow("eighths") << counts({0x0003}) << 0.375f << 0u;
}

void TestCanDevices::temperatureCounts()
{
    QFETCH(QByteArray, data);
    QFETCH(float, value);
    QFETCH(uint32_t, status);
    QVERIFY(openLink());
    add_device_to_can_sensor_map(zarnmsg_id_word(egtId(0, 5)), CANSENSOR_EGT1);
    // Neither -1 nor status 99 can come from these frames, so a change of status shows that the
    // frame was stored, even when the new value is 0.
    setRowData(26, -1.0f, 99);
    QVERIFY(send(egtId(72, 5), data));
    QVERIFY(waitUntil([] { return rowData(26).status != 99; }));
    QCOMPARE(rowData(26).value, value);
    QCOMPARE(rowData(26).status, status);
}

void TestCanDevices::multiChannelTemperatures()
{
    QVERIFY(openLink());
    add_device_to_can_sensor_map(zarnmsg_id_word(egtId(0, 6)), CANSENSOR_EGT4); // rows 26-29
    // Marked beyond the module's four rows, so that a write into a neighbouring row would show.
    for (int n = 26; n <= 35; ++n)
        setRowData(n, -1.0f, 99);
    // Divided by 8 these give 10, 20 and 40 degrees, with no reading for the third channel.
    QVERIFY(send(egtId(80, 6), counts({80, 160, 0xFFFF, 320})));
    // A module without rows, and a short frame that carries two channels.
    QVERIFY(send(egtId(80, 9), counts({8, 8, 8, 8})));
    QVERIFY(sync());
    QCOMPARE(rowData(26).value, 10.0f);
    QCOMPARE(rowData(27).value, 20.0f);
    QCOMPARE(rowData(28).status, 14u);
    QCOMPARE(rowData(29).value, 40.0f);
    QCOMPARE(rowData(30).status, 99u);
    // Four bytes carry two counts. Rows 28 and 29 must keep what the full frame gave them rather
    // than take bytes that were not sent.
    QVERIFY(send(egtId(80, 6), counts({8, 16})));
    QVERIFY(sync());
    QCOMPARE(rowData(26).value, 1.0f);
    QCOMPARE(rowData(27).value, 2.0f);
    QCOMPARE(rowData(28).status, 14u);
    QCOMPARE(rowData(29).value, 40.0f);

    // The second index of an eight-channel module feeds channels 4 to 7.
    local_to_zarn_reset();
    add_device_to_can_sensor_map(zarnmsg_id_word(egtId(0, 7)), CANSENSOR_EGT8); // rows 26-33
    // The first count of the second frame belongs to channel 4, row 26 + 4 = 30: 800 / 8 = 100.
    // Row 26 is fed by index 88 and stays at 0.
    QVERIFY(send(egtId(89, 7), counts({800, 1600, 2400, 3200})));
    QVERIFY(waitUntil([] { return rowData(33).value == 400.0f; }));
    QCOMPARE(rowData(30).value, 100.0f);
    QCOMPARE(rowData(26).value, 0.0f);

    // Nothing is taken while a log plays.
    cansim_threadshutdown = 0;
    QVERIFY(send(egtId(89, 7), counts({8, 8, 8, 8})));
    // The frame must be handled before the flag goes back to 1, otherwise it could be stored after
    // all and the check would fail by chance. The broadcast commands still work while a log plays,
    // so sync can be used here.
    QVERIFY(sync());
    cansim_threadshutdown = 1;
    QCOMPARE(rowData(30).value, 100.0f);
}

void TestCanDevices::airFuel_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<uint32_t>("status");
    // The ratio is the second byte plus the third in 256ths: 0x0E and 0x80 give 14 + 128 / 256 =
    // 14.5. The status is taken from the upper half of the fourth byte plus one, so 0x30 gives 4.
    QTest::newRow("81 0E 80 30") << QByteArray::fromHex("810e803000000000") << 14.5f << 4u;
    QTest::newRow("status byte 0") << QByteArray::fromHex("810e800000000000") << 14.5f << 1u;
    // 0x0C and 0x40 give 12 + 64 / 256 = 12.25. The lower half of 0x7F has no effect: 7 + 1 = 8.
    QTest::newRow("nibble 7") << QByteArray::fromHex("810c407f00000000") << 12.25f << 8u;
    // Just three bits of the upper half count, so 8 wraps to 0 and the status is 1 again.
    QTest::newRow("nibble 8") << QByteArray::fromHex("8114008000000000") << 20.0f << 1u;
}

void TestCanDevices::airFuel()
{
    QFETCH(QByteArray, packet);
    QFETCH(float, ratio);
    QFETCH(uint32_t, status);
    QVERIFY(openLink());
    OutputCapture err;
    // Nothing is registered beforehand: unlike a temperature module, an air-fuel sensor gets its
    // row from its first reading.
    QVERIFY(send(wbafrId(0x21), packet));
    QVERIFY(waitUntil([] { return record(26).word_b == 50; }));
    QCOMPARE(rowData(26).value, ratio);
    QCOMPARE(rowData(26).status, status);
    const local_channel_record r = record(26);
    QCOMPARE(r.word_a, wbafrId(0x21));
    QCOMPARE(r.io_type, int32_t(CANROW_IOTYPE_WBAFR));
    // The id is written in decimal, so 0x21 appears as 33.
    QCOMPARE(text(r.name, 18), QStringLiteral("AFR-33"));
    QCOMPARE(text(r.notes, 18), QStringLiteral("33"));
    QCOMPARE(text(r.units, 6), QStringLiteral("A/F"));
    QCOMPARE(QByteArray(r.format), QByteArray("%.1f"));
    QCOMPARE(r.range_low, 2.0f);
    QCOMPARE(r.caution_high, 20.0f);
    QVERIFY(err.text().contains("+ wbafr id 33 detected\n"));
}

void TestCanDevices::airFuelRowsAndRoom()
{
    QVERIFY(openLink());
    OutputCapture err;
    // A sensor keeps its row; ignored and unknown kinds change no value.
    QVERIFY(send(wbafrId(0x21), QByteArray::fromHex("810e803000000000")));
    QVERIFY(send(wbafrId(0x22), QByteArray::fromHex("810f000000000000")));
    // Both packets would set the ratio to 15 if their first byte were not looked at; 14.5 in row
    // 26 shows that 0x81 alone carries a reading here. Of the two, 0x5a is reported as unknown.
    QVERIFY(send(wbafrId(0x21), QByteArray::fromHex("820f000000000000")));
    QVERIFY(send(wbafrId(0x21), QByteArray::fromHex("5a0f000000000000")));
    QVERIFY(sync());
    QCOMPARE(record(27).word_a, wbafrId(0x22));
    QCOMPARE(record(28).word_a, 0u);
    QCOMPARE(rowData(26).value, 14.5f);
    QCOMPARE(rowData(27).value, 15.0f);
    QCOMPARE(err.text().count("+ wbafr id 33 detected"), 1);
    QVERIFY(err.text().contains("WBAFR:unknown packet 5a\n"));

    // No free row: the sensor is reported and nothing changes.
    for (int n = 28; n <= 35; ++n)
        setWordA(n, 0x2000 + uint32_t(n));
    const QByteArray before = tableBytes();
    QVERIFY(send(wbafrId(0x23), QByteArray::fromHex("810e803000000000")));
    QVERIFY(sync());
    QCOMPARE(tableBytes(), before);
    // The sensor is announced before a row is looked for, which is why both messages appear.
    QVERIFY(err.text().contains("+ wbafr id 35 detected\nWBAFR:no room to fit sensor id 35\n"));

    // While a log plays the row's value stays.
    cansim_threadshutdown = 0;
    // Would read 16.0 if it were taken. The sensor already has its row, so only the value is at
    // stake.
    QVERIFY(send(wbafrId(0x21), QByteArray::fromHex("8110000000000000")));
    QVERIFY(sync());
    cansim_threadshutdown = 1;
    QCOMPARE(rowData(26).value, 14.5f);
}

void TestCanDevices::shiftLightAdopted()
{
    QVERIFY(openLink());
    const uint32_t announce = canid_make(0, CANDEV_ALL, 0, CANDEV_SENSOR, 0x44);
    // Not driving a shift light: the announcement is only heard.
    QVERIFY(send(announce, QByteArray(1, 1)));
    QVERIFY(sync());
    QCOMPARE(record(26).word_a, 0u);
    QCOMPARE(shiftlightNow().row, 0);

    g_dash_drives_shiftlight = 1;
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        // A value other than the default of 3, so that the later check can tell a fresh
        // configuration from one left as it was.
        shiftlight_icf.n1 = 9; // replaced by the defaults
    }
    OutputCapture err;
    // Another sub-type is no shift light.
    QVERIFY(send(announce, QByteArray(1, 10)));
    QVERIFY(send(announce, QByteArray(1, 1)));
    // The repeated announcement must find the row of the first: row 27 stays empty and the message
    // appears once.
    QVERIFY(send(announce, QByteArray(1, 1)));
    QVERIFY(sync());
    const local_channel_record r = record(26);
    QCOMPARE(r.io_type, int32_t(CANROW_IOTYPE_SHIFTLIGHT));
    // This row holds the bare serial, where temperature and air-fuel rows hold the full 29-bit id.
    QCOMPARE(r.word_a, 0x44u);
    QCOMPARE(text(r.name, 18), QStringLiteral("shiftlt-68"));
    QCOMPARE(text(r.notes, 18), QStringLiteral("shiftlight-68"));
    QCOMPARE(text(r.units, 6), QStringLiteral("rpm"));
    QCOMPARE(QByteArray(r.format), QByteArray("%.0f"));
    QCOMPARE(r.gauge_min, 1000.0f);
    QCOMPARE(r.gauge_max, 8000.0f);
    QCOMPARE(r.normal_high, 6000.0f);
    QCOMPARE(r.caution_high, 7000.0f);
    QCOMPARE(r.range_high, 8000.0f);
    QCOMPARE(record(27).word_a, 0u);
    QCOMPARE(shiftlightNow().serial, 0x44);
    QCOMPARE(shiftlightNow().row, 26);
    QCOMPARE(shiftlightNow().n1, 3);
    QCOMPARE(shiftlightNow().led[1].channel, 38);
    QCOMPARE(err.text().count("+ shiftlight id 68 detected\n"), 1);
}

void TestCanDevices::rowsFilledUnderTheLock_data()
{
    QTest::addColumn<uint32_t>("canid");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("air-fuel sensor") << wbafrId(0x21) << QByteArray::fromHex("810e803000000000");
    QTest::newRow("shift light") << canid_make(0, CANDEV_ALL, 0, CANDEV_SENSOR, 0x44)
                                 << QByteArray(1, 1);
}

// A new row is filled while the display tick and the dialogs may read the
// table: the receive thread waits for the lock before it writes.
void TestCanDevices::rowsFilledUnderTheLock()
{
    QFETCH(uint32_t, canid);
    QFETCH(QByteArray, data);
    // The shift light case needs this to get a row at all; the air-fuel case does not depend on
    // it.
    g_dash_drives_shiftlight = 1;
    // While a log plays the receive thread takes the lock only for frames.
    cansim_threadshutdown = 0;
    QVERIFY(openLink());
    {
        std::unique_lock<std::mutex> held(monitoraccess_lock);
        QVERIFY(send(canid, data));
        // Seeing the receive thread blocked proves that it has reached the frame. Checking the row
        // without this wait could pass merely because the frame had not been read yet.
        QVERIFY(waitUntil([] { return othersWaitFor(monitoraccess_lock); }));
        // The lock is ours here: read the row directly.
        QCOMPARE(local_to_zarn.records[26].word_a, 0u);
        QCOMPARE(local_to_zarn.records[26].io_type, 0);
    }
    // The lock was released at the end of the block, so the thread can go on. The row is created
    // although a log is playing; playback holds back values, not new rows.
    QVERIFY(waitUntil([] { return record(26).word_a != 0; }));
}

// ---- the accelerometer and the own broadcast ----

void TestCanDevices::accelerometerPeriod()
{
    QVERIFY(writeSample("0,0,2048\n"));
    QCOMPARE(openLocalSensors(), 0);
    // For the accelerometer, word_b of row 0 is the sampling period in ticks.
    local_to_zarn.records[0].word_b = 3;
    setRowData(0, -5.0f, 99);
    QList<float> seen;
    for (int tick = 1; tick <= 7; ++tick) {
        // The sample changes on each tick, so the value tells which tick was read: x = 3 * 2048 on
        // the third gives -3 in row 2, and the samples of ticks 4 and 5 must not show up.
        QVERIFY(writeSample(QByteArray::number(tick * 2048) + ",0,0\n"));
        processLocalSensors();
        seen.append(rowData(2).value);
    }
    // Read on the third and the sixth tick only (the sample is -x / 2048).
    QCOMPARE(seen, (QList<float>{0, 0, -3, -3, -3, -6, -6}));

    // Period 0: never sampled.
    local_to_zarn.records[0].word_b = 0;
    setRowData(2, 1.0f, 0);
    for (int tick = 0; tick < 5; ++tick)
        processLocalSensors();
    QCOMPARE(rowData(2).value, 1.0f);
}

void TestCanDevices::accelerometerRotation_data()
{
    QTest::addColumn<float>("sine");
    QTest::addColumn<float>("cosine");
    QTest::newRow("level") << 0.0f << 1.0f;
    QTest::newRow("30 degrees") << 0.5f << 0.8660254f;
    QTest::newRow("upside down") << 0.0f << -1.0f;
}

void TestCanDevices::accelerometerRotation()
{
    QFETCH(float, sine);
    QFETCH(float, cosine);
    QVERIFY(writeSample("100,200,2048\n"));
    QCOMPARE(openLocalSensors(), 0);
    local_to_zarn.records[0].word_b = 1;
    acc_tilt_sin = sine;
    acc_tilt_cos = cosine;
    processLocalSensors();
    // The tilt turns the x and z axes and leaves y alone; 2048 counts make 1.0. At 30 degrees row
    // 0 is (2048 * 0.866 + 100 * 0.5) / 2048, about 0.890, and row 2 is (2048 * 0.5 - 100 * 0.866)
    // / 2048, about 0.458.
    QCOMPARE(rowData(0).value, (2048 * cosine + 100 * sine) / 2048);
    QCOMPARE(rowData(1).value, 200.0f / 2048);
    QCOMPARE(rowData(2).value, (2048 * sine - 100 * cosine) / 2048);
    for (int n = 0; n < 3; ++n)
        QCOMPARE(rowData(n).status, 0u);
}

void TestCanDevices::accelerometerUnreadable()
{
    local_to_zarn.records[0].word_b = 1;
    // A short sample line marks the rows as having no source.
    QVERIFY(writeSample("12,34\n"));
    QCOMPARE(openLocalSensors(), 0);
    setRowData(0, 0.5f, 0);
    // Two numbers instead of three: the three rows get status 12 while the last value stays.
    processLocalSensors();
    for (int n = 0; n < 3; ++n)
        QCOMPARE(rowData(n).status, 12u);
    QCOMPARE(rowData(0).value, 0.5f);

    // No file: said once, nothing changes.
    QVERIFY(QFile::remove(m_root->real(samplePath)));
    OutputCapture err;
    QCOMPARE(openLocalSensors(), -1);
    setRowData(0, 0.25f, 0);
    for (int tick = 0; tick < 3; ++tick)
        processLocalSensors();
    QCOMPARE(rowData(0).value, 0.25f);
    const QByteArray printed = err.text();
    QVERIFY(printed.contains("accelerometer"));
    // Three ticks without a file give one message, so a missing sensor does not flood the output.
    QCOMPARE(printed.count("no file handle "), 1);
}

void TestCanDevices::accelerometerBroadcast_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<QList<int>>("words");
    // The words are raw counts, not divided by 2048, in the order of rows 0 to 2: z, y and x with
    // its sign turned, so -100 is sent as 100. The fourth word is 0.
    QTest::newRow("level") << QByteArray("-100,200,2048\n") << QList<int>{2048, 200, 100, 0};
    // Axes beyond the 16-bit word are held at its ends, not wrapped.
    QTest::newRow("clamped high") << QByteArray("-40000,70000,40000\n")
                                  << QList<int>{32767, 32767, 32767, 0};
    // The limit applies after the sign of x is turned: 40000 becomes -40000 and is held at -32768.
    QTest::newRow("clamped low") << QByteArray("40000,-70000,-40000\n")
                                 << QList<int>{-32768, -32768, -32768, 0};
}

void TestCanDevices::accelerometerBroadcast()
{
    QFETCH(QByteArray, sample);
    QFETCH(QList<int>, words);
    openPortOnly();
    QVERIFY(writeSample(sample));
    QCOMPARE(openLocalSensors(), 0);
    // In row 0, word_a switches the broadcast on and word_b = 1 samples on every tick, so one call
    // sends one frame.
    local_to_zarn.records[0].word_a = 1;
    local_to_zarn.records[0].word_b = 1;
    processLocalSensors();
    const std::vector<can_frame> frames = sentByDisplay();
    QCOMPARE(frames.size(), size_t(1));
    const can_frame &f = frames[0];
    QCOMPARE(f.can_id, CAN_EFF_FLAG | canid_make(1, CANDEV_ALL, 16, CANDEV_SENSOR, ownSerial));
    QCOMPARE(int(f.can_dlc), 8);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(le16(f, i)), words[i]);

    // Nothing goes out while the broadcast is muted, switched off, in
    // standalone mode or while the transmitter is muted.
    QCOMPARE(muteSensorBroadcast(5), 5);
    processLocalSensors();
    QCOMPARE(unmuteSensorBroadcast(6), 6);
    local_to_zarn.records[0].word_a = 0;
    processLocalSensors();
    local_to_zarn.records[0].word_a = 1;
    g_standalone_enabled = true;
    processLocalSensors();
    g_standalone_enabled = false;
    can_mute_tx = 1;
    processLocalSensors();
    can_mute_tx = 0;
    QCOMPARE(sentByDisplay().size(), size_t(0));
    // With the four conditions lifted a frame goes out again, which shows that they caused the
    // silence.
    processLocalSensors();
    QCOMPARE(sentByDisplay().size(), size_t(1));
}

void TestCanDevices::broadcastSensorData()
{
    openPortOnly();
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The index is made of the sub-type and a frame number: 3 * 8 + 5 = 29. The third argument is
    // the length, so three of the eight bytes are sent.
    QCOMPARE(broadcast_sensor_data(3, 5, 3, data), 0);
    const std::vector<can_frame> frames = sentByDisplay();
    QCOMPARE(frames.size(), size_t(1));
    QCOMPARE(frames[0].can_id,
             CAN_EFF_FLAG | canid_make(1, CANDEV_ALL, 29, CANDEV_SENSOR, ownSerial));
    QCOMPARE(int(frames[0].can_dlc), 3);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frames[0].data), 3),
             QByteArray::fromHex("010203"));

    g_debuggingenabled = 1;
    OutputCapture err;
    // Frame numbers run from 0 to 7, since 8 would spill into the next sub-type's indexes. This
    // error gives -1, while a length over 8 or a muted transmitter gives 1.
    QCOMPARE(broadcast_sensor_data(2, 8, 8, data), -1);
    g_debuggingenabled = 0;
    QVERIFY(err.text().contains("E bcast idx out of range 8\n"));
    QCOMPARE(broadcast_sensor_data(2, 0, 9, data), 1);
    can_mute_tx = 1;
    QCOMPARE(broadcast_sensor_data(2, 0, 8, data), 1);
    can_mute_tx = 0;
    QCOMPARE(sentByDisplay().size(), size_t(0));
}

void TestCanDevices::logInputsIntoMonitor_data()
{
    QTest::addColumn<int>("ioType");
    QTest::addColumn<int>("logInput");
    QTest::addColumn<bool>("copied");
    // Inputs 1 to 79 go to Monitor[373 + input], here 374, and 452 for input 79. Inputs 0 and 80
    // lie just outside, and a row with io type 0 is skipped even if its input is valid.
    QTest::newRow("input 1") << 1 << 1 << true;
    QTest::newRow("input 79") << 4 << 79 << true;
    QTest::newRow("input 0") << 1 << 0 << false;
    QTest::newRow("input 80") << 1 << 80 << false;
    QTest::newRow("no io type") << 0 << 5 << false;
}

void TestCanDevices::logInputsIntoMonitor()
{
    QFETCH(int, ioType);
    QFETCH(int, logInput);
    QFETCH(bool, copied);
    local_channel_record &r = local_to_zarn.records[17];
    r.io_type = ioType;
    r.log_input = logInput;
    r.data = float_channel{12.5f, 19};
    // An image of the whole array, because a wrongly accepted input could land in a slot that the
    // test would not think of checking.
    const QByteArray before(reinterpret_cast<const char *>(Monitor), sizeof(Monitor));
    localsensor_to_monitor();
    if (copied) {
        QCOMPARE(Monitor[373 + logInput].value, 12.5f);
        QCOMPARE(Monitor[373 + logInput].status, 19u);
    } else {
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Monitor), sizeof(Monitor)), before);
    }
}

QTEST_GUILESS_MAIN(TestCanDevices)
#include "tst_candevices.moc"
