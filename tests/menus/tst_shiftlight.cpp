// The shift light's two frames, read at the far end of a socket pair, and
// the rule that colours its side LEDs.
#include "link/canlink.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/shiftlight.h"
#include "menus/shiftlightleds.h"
#include "platform/canport.h"

#include <QtTest>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The tests drive the light's senders through one end of a CAN socket pair and read the frames
// back at the other end, comparing them byte by byte as hex. init builds the common state before
// each test: global resets, an own serial, a light in row 27 and its settings. A test then changes
// what it needs, calls the sender, and collects the result through sent or onlyFrame. The later
// tests call the side LED helpers directly, without a frame: severity to colour, the rule for one
// LED, its channel reading, and the packing of four flash modes into a byte.
constexpr uint32_t ownSerial = 0x123;
constexpr uint32_t lightSerial = 0x44;
constexpr int lightRow = 27;
constexpr float inf = std::numeric_limits<float>::infinity();

} // namespace

class TestShiftlight : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void barFrame_data();
    void barFrame();
    void barFromUncheckedRecord_data();
    void barFromUncheckedRecord();
    void barSentOnlyOnChange();
    void sendersRefuseOtherRows_data();
    void sendersRefuseOtherRows();
    void sideFrame();
    void statusColorMap();
    void sideLedRule_data();
    void sideLedRule();
    void sideLedReading_data();
    void sideLedReading();
    void flashByteKeepsSlots();

private:
    std::vector<can_frame> sent();
    // The one frame sent, as hex, after checking its identifier and length.
    QByteArray onlyFrame();

    // The reading end of the socket pair, owned by the test; -1 while none is open.
    int m_far = -1;
};

// The code under test keeps its state in globals, so the resets come first: a speed or a record
// left by the test before would change which frames go out.
void TestShiftlight::init()
{
    canlink_reset();
    monitor_reset();
    local_to_zarn_reset();
    shiftlight_reset();
    canid_serialnumber = ownSerial;
    int fds[2];
    QCOMPARE(platform::canSocketPair(fds), 0);
    // The senders write to this global; whatever they send arrives at m_far.
    can_socket = fds[0];
    m_far = fds[1];

    // Type 21 in a CAN row is what the senders accept as a shift light. The four speeds are the
    // bar's thresholds: 1000 to 6000 fills the first group, 6000 to 7000 the second, 7000 to 8000
    // the third. word_a holds the serial that the frames are addressed to.
    local_channel_record &r = local_to_zarn.records[lightRow];
    r.io_type = 21;
    r.gauge_min = 1000;
    r.normal_high = 6000;
    r.caution_high = 7000;
    r.gauge_max = 8000;
    r.word_a = lightSerial;
    set_shiftlight_defaults();
    update_shiftlight_icf_index(lightRow);
    // Set after the defaults, so that nothing they fill in replaces these two. The expected frames
    // count on both: 5 and 2 make up byte 2 of the bar frame.
    shiftlight_icf.brightness = 5;
    shiftlight_icf.flash_mode = 2;
}

void TestShiftlight::cleanup()
{
    canlink_reset();
    // The far end belongs to the test, so it is closed here; the -1 keeps a stale descriptor from
    // being used later.
    platform::canClose(m_far);
    m_far = -1;
}

// Drains the socket, so a count covers just the frames since the last call. The loop ends at the
// first read that is not a whole frame, which means canRead has to return, not wait, once nothing
// is queued.
std::vector<can_frame> TestShiftlight::sent()
{
    std::vector<can_frame> frames;
    can_frame f;
    while (platform::canRead(m_far, &f) == ssize_t(sizeof(f)))
        frames.push_back(f);
    return frames;
}

// QCOMPARE leaves its function with a bare return, which a function with a result cannot have. A
// wrong count or identifier therefore comes back as text, and the caller's comparison fails
// showing it.
QByteArray TestShiftlight::onlyFrame()
{
    const std::vector<can_frame> frames = sent();
    if (frames.size() != 1)
        return QByteArray("frames: ") + QByteArray::number(qulonglong(frames.size()));
    const can_frame &f = frames[0];
    // From the display (type 5, own serial) to the light (type 4, its serial).
    if (f.can_id != (CAN_EFF_FLAG | 0x08000000u | (lightSerial << 14) | 0x2800u | ownSerial))
        return QByteArray("identifier ") + QByteArray::number(f.can_id, 16);
    // Just can_dlc bytes are turned to hex, so a frame of the wrong length shows up as a string of
    // the wrong length.
    return QByteArray(reinterpret_cast<const char *>(f.data), f.can_dlc).toHex();
}

// ---- the bar ----

void TestShiftlight::barFrame_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<float>("rpm");
    QTest::addColumn<QByteArray>("frame");

    // Bar colours 2 2 2 4 4 4 4 1 1 1; brightness 5 in byte 2, flash mode 2
    // above T2 (7000).
    const float speeds[] = {1000, 3000, 4000, 6000, 6500, 7000, 7000.5f, 8000, 9000};
    // Two LEDs share a byte, the first in the low nibble. At 6500 the first group's three are lit,
    // and half of the way to 7000 lights two of the next four: five LEDs, 2 2 2 4 4, written 22 42
    // 04 00 00. Within a group the count is rounded: 4000 gives 3000 / 5000 * 3 = 1.8, so two
    // LEDs.
    const char *const inverted[] = {"0000000000", "0200000000", "2200000000",
                                    "2202000000", "2242040000", "2242440400",
                                    "2242440400", "2242441411", "2242441411"};
    // The same counts as inverted, filled from the last LED back, with the colours mirrored too:
    // one LED at 3000 is the high nibble of the last byte.
    const char *const normal[] = {"0000000000", "0000000020", "0000000022",
                                  "0000002022", "0000402422", "0040442422",
                                  "0040442422", "1141442422", "1141442422"};
    // Both ends fill towards the middle, so five steps light all ten. That point is reached at
    // 6500; from there on the LEDs stay the same, the third group's colour 1 does not appear, and
    // just the flash bits change.
    const char *const outsideIn[] = {"0000000000", "0200000020", "2200000022",
                                     "2202002022", "2242442422", "2242442422",
                                     "2242442422", "2242442422", "2242442422"};
    const struct {
        int style;
        const char *name;
        const char *const *leds;
    } styles[] = {{0, "normal", normal}, {1, "inverted", inverted}, {2, "outside in", outsideIn}};
    for (const auto &s : styles) {
        for (int i = 0; i < 9; ++i) {
            // Byte 2 is the brightness shifted left by two, with the flash mode below it: 5 * 4 =
            // 0x14, and 0x16 with mode 2. Exactly 7000 does not flash yet; 7000.5 does, though it
            // lights no further LED.
            const QByteArray head = speeds[i] > 7000 ? "010016" : "010014";
            QTest::addRow("%s %.1f", s.name, double(speeds[i]))
                << s.style << speeds[i] << head + s.leds[i];
        }
    }
}

void TestShiftlight::barFrame()
{
    QFETCH(int, style);
    QFETCH(float, rpm);
    QFETCH(QByteArray, frame);
    shiftlight_icf.style = style;
    QCOMPARE(update_shiftlight(lightRow, rpm), 0);
    QCOMPARE(onlyFrame(), frame);
    // A push also stores the speed as the row's own reading, with status 0, besides sending the
    // frame.
    QCOMPARE(local_to_zarn.records[lightRow].data.value, rpm);
    QCOMPARE(local_to_zarn.records[lightRow].data.status, 0u);
}

// Group sizes, colours and brightness come from a file; speeds may be
// anything a float holds.
void TestShiftlight::barFromUncheckedRecord_data()
{
    QTest::addColumn<int>("n1");
    QTest::addColumn<int>("n2");
    QTest::addColumn<float>("t3");
    QTest::addColumn<int>("color0");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<float>("rpm");
    QTest::addColumn<QByteArray>("frame");
    // A first group of 12 is held to the bar's ten LEDs: 2500 / 5000 * 10 lights five. Their
    // colours stay those of their places, 2 2 2 4 4, as colours go by LED and not by group.
    QTest::newRow("groups past the bar")
        << 12 << -3 << 8000.0f << 2 << 5 << 3500.0f << QByteArray("0100142242040000");
    // With no LEDs below 6000, the second group starts at the first LED: half of four lights two,
    // in those places' colour 2.
    QTest::newRow("no first group")
        << 0 << 4 << 8000.0f << 2 << 5 << 6500.0f << QByteArray("0100142200000000");
    // 0x1F keeps its low nibble F, so the neighbouring LED in the byte stays dark; brightness 0x35
    // counts as 5 and gives 0x14 again.
    QTest::newRow("colour and brightness in their nibbles")
        << 3 << 4 << 8000.0f << 0x1F << 0x35 << 3000.0f << QByteArray("0100140f00000000");
    QTest::newRow("infinite speed")
        << 3 << 4 << 8000.0f << 2 << 5 << inf << QByteArray("0100162242441411");
    QTest::newRow("minus infinite speed")
        << 3 << 4 << 8000.0f << 2 << 5 << -inf << QByteArray("0100140000000000");
    // A NaN speed is shown like one below the range: no LED lit and no flashing.
    QTest::newRow("speed not a number")
        << 3 << 4 << 8000.0f << 2 << 5 << std::nanf("") << QByteArray("0100140000000000");
    // The third group has no width here, so there is no span to scale by: it is dark up to and
    // including 7000 and full right above it.
    QTest::newRow("T3 = T2, at T2")
        << 3 << 4 << 7000.0f << 2 << 5 << 7000.0f << QByteArray("0100142242440400");
    QTest::newRow("T3 = T2, above T2")
        << 3 << 4 << 7000.0f << 2 << 5 << 7000.5f << QByteArray("0100162242441411");
}

void TestShiftlight::barFromUncheckedRecord()
{
    QFETCH(int, n1);
    QFETCH(int, n2);
    QFETCH(float, t3);
    QFETCH(int, color0);
    QFETCH(int, brightness);
    QFETCH(float, rpm);
    QFETCH(QByteArray, frame);
    // The inverted style fills from the first LED, which keeps the expected bytes in reading
    // order.
    shiftlight_icf.style = 1;
    shiftlight_icf.n1 = n1;
    shiftlight_icf.n2 = n2;
    shiftlight_icf.bar_color[0] = color0;
    shiftlight_icf.brightness = brightness;
    local_to_zarn.records[lightRow].gauge_max = t3;
    QCOMPARE(update_shiftlight(lightRow, rpm), 0);
    QCOMPARE(onlyFrame(), frame);
}

void TestShiftlight::barSentOnlyOnChange()
{
    // The first push goes out even at 0 rpm.
    QCOMPARE(last_rpm, 0.01f);
    QCOMPARE(update_shiftlight(lightRow, 0.0f), 0);
    QCOMPARE(onlyFrame(), QByteArray("0100140000000000"));
    QCOMPARE(update_shiftlight(lightRow, 0.0f), 0);
    QCOMPARE(update_shiftlight(lightRow, 3000.0f), 0);
    QCOMPARE(update_shiftlight(lightRow, 3000.0f), 0);
    // Three calls, one frame: the repeated speeds return 0 as well, so a result of 0 does not mean
    // that something was sent.
    QCOMPARE(sent().size(), size_t(1));

    // A refused frame is not repeated for the same speed.
    can_mute_tx = 1;
    QCOMPARE(update_shiftlight(lightRow, 4000.0f), 1);
    can_mute_tx = 0;
    QCOMPARE(update_shiftlight(lightRow, 4000.0f), 0);
    QCOMPARE(sent().size(), size_t(0));
    // The speed is remembered although its frame was refused, which is why the second call at 4000
    // stays silent.
    QCOMPARE(last_rpm, 4000.0f);
}

void TestShiftlight::sendersRefuseOtherRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("ioType");
    QTest::newRow("CAN row of another type") << 28 << 20;
    QTest::newRow("own row outside the CAN rows") << 16 << 21;
    QTest::newRow("no row") << 0 << 21;
    QTest::newRow("past the table") << 40 << 21;
    QTest::newRow("negative") << -3 << 21;
}

void TestShiftlight::sendersRefuseOtherRows()
{
    QFETCH(int, row);
    QFETCH(int, ioType);
    // Some rows lie outside the table on purpose; the test itself must not write there.
    if (row >= 0 && row < LOCAL_CHANNEL_COUNT)
        local_to_zarn.records[row].io_type = ioType;
    QCOMPARE(update_shiftlight(row, 5000.0f), 1);
    QCOMPARE(update_shiftlight_side_leds(row, 1, 2, 3, 4, 0xFF), 1);
    // A refused row leaves the remembered speed at its reset value, unlike a refused frame, so the
    // next valid push still goes out.
    QCOMPARE(last_rpm, 0.01f);
    QCOMPARE(sent().size(), size_t(0));
}

// ---- the side LEDs ----

void TestShiftlight::sideFrame()
{
    // With the style init leaves, the four LED codes travel in reverse order, D to A; with style 1
    // they go A to D. The flash byte goes through as given in both cases, and a zero fills the
    // eighth byte.
    QCOMPARE(update_shiftlight_side_leds(lightRow, 0x11, 0x22, 0x33, 0x44, 0xC4), 0);
    QCOMPARE(onlyFrame(), QByteArray("0101c444332211") + "00");
    shiftlight_icf.style = 1;
    QCOMPARE(update_shiftlight_side_leds(lightRow, 0x11, 0x22, 0x33, 0x44, 0x03), 0);
    QCOMPARE(onlyFrame(), QByteArray("0101031122334400"));
    can_mute_tx = 1;
    QCOMPARE(update_shiftlight_side_leds(lightRow, 0, 0, 0, 0, 0), 1);
    can_mute_tx = 0;
}

void TestShiftlight::statusColorMap()
{
    // Indexed by severity + 1, as the loop starts at -1. Severities outside 0 to 5 come out as
    // colour 7.
    const int expected[] = {7, 0, 2, 4, 1, 3, 8, 7, 7};
    for (int severity = -1; severity <= 7; ++severity)
        QCOMPARE(shiftlight_map_status_color(severity), expected[severity + 1]);
}

void TestShiftlight::sideLedRule_data()
{
    QTest::addColumn<int>("override");
    QTest::addColumn<float>("value");
    QTest::addColumn<uint32_t>("status");
    QTest::addColumn<int>("color");
    QTest::addColumn<bool>("flashing");

    // Set points 10, 20, 30, 40; colours low alarm 1, low warning 2, normal
    // 3, high warning 4, high alarm 5.
    QTest::newRow("below low alarm") << 1 << 5.0f << 0u << 1 << true;
    QTest::newRow("at low alarm") << 1 << 10.0f << 0u << 1 << true;
    QTest::newRow("low warning band") << 1 << 15.0f << 0u << 2 << false;
    QTest::newRow("at low warning") << 1 << 20.0f << 0u << 2 << false;
    QTest::newRow("normal") << 1 << 25.0f << 0u << 3 << false;
    QTest::newRow("at high warning") << 1 << 30.0f << 0u << 4 << false;
    QTest::newRow("high warning band") << 1 << 35.0f << 0u << 4 << false;
    QTest::newRow("at high alarm") << 1 << 40.0f << 0u << 5 << true;
    QTest::newRow("above high alarm") << 1 << 50.0f << 0u << 5 << true;
    QTest::newRow("status ignored with override") << 1 << 25.0f << 56u << 3 << false;
    // Following the status: its severity's colour, flashing by the record.
    QTest::newRow("status 0") << 0 << 25.0f << 0u << 0 << true;
    QTest::newRow("status green") << 0 << 5.0f << 22u << 2 << true;
    QTest::newRow("status red") << 0 << 5.0f << 7u << 1 << true;
    QTest::newRow("status blue") << 0 << 5.0f << 25u << 3 << true;
    QTest::newRow("status white") << 0 << 5.0f << 26u << 8 << true;
    // A status the table does not know gets colour 4, the same as severity 2.
    QTest::newRow("status past the table") << 0 << 5.0f << 57u << 4 << true;
}

void TestShiftlight::sideLedRule()
{
    QFETCH(int, override);
    QFETCH(float, value);
    QFETCH(uint32_t, status);
    QFETCH(int, color);
    QFETCH(bool, flashing);
    shiftlight_led_icf led{};
    led.override_set = override;
    led.normal_color = 3;
    led.brightness = 6;
    led.flash_mode = 2;
    led.low_alarm = 10;
    led.low_warning = 20;
    led.high_warning = 30;
    led.high_alarm = 40;
    led.low_alarm_color = 1;
    led.low_warning_color = 2;
    led.high_warning_color = 4;
    led.high_alarm_color = 5;
    const ShiftlightSideLed result = shiftlight_side_led(led, float_channel{value, status});
    // The colour sits in the low nibble and the brightness in the high one: low alarm gives 1 + 16
    // * 6 = 0x61.
    QCOMPARE(result.code, color + 16 * 6);
    QCOMPARE(result.flash, flashing ? 2 : 0);

    // Values from a file keep to their nibbles and slot.
    led.brightness = 0x36;
    led.flash_mode = 7;
    led.normal_color = led.low_alarm_color = led.low_warning_color = led.high_warning_color =
        led.high_alarm_color = 0x19;
    const ShiftlightSideLed masked = shiftlight_side_led(led, float_channel{value, status});
    QVERIFY(masked.code >= 0 && masked.code <= 0xFF);
    QCOMPARE(masked.code >> 4, 6);
    QCOMPARE(masked.flash, flashing ? 3 : 0);
}

void TestShiftlight::sideLedReading_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<float>("value");
    QTest::addColumn<uint32_t>("status");
    QTest::newRow("none 0") << 0 << 0.0f << 0u;
    QTest::newRow("none 1") << 1 << 0.0f << 0u;
    QTest::newRow("controller 2") << 2 << 1.5f << 3u;
    // Controller channels read the entry one below their number: 515 gives entry 514, filled with
    // 514.5.
    QTest::newRow("controller 515") << 515 << 514.5f << 3u;
    QTest::newRow("own row with input") << 2017 << 17.5f << 4u;
    // Row 18 is given no input type, so its stored 18.5 must not show: the reading is 0 with
    // status 12.
    QTest::newRow("own row without input") << 2018 << 0.0f << 12u;
    QTest::newRow("own row 36") << 2036 << 36.5f << 4u;
    // No source for these: no data.
    QTest::newRow("516") << 516 << 0.0f << 56u;
    QTest::newRow("1999") << 1999 << 0.0f << 56u;
    QTest::newRow("2037") << 2037 << 0.0f << 56u;
    QTest::newRow("plug-in channel") << 4000 << 0.0f << 56u;
    QTest::newRow("negative") << -2 << 0.0f << 56u;
}

void TestShiftlight::sideLedReading()
{
    QFETCH(int, channel);
    QFETCH(float, value);
    QFETCH(uint32_t, status);
    // Every entry gets a value that tells its index, and the two tables differ in status, 3
    // against 4, so a reading from the wrong place or table is noticed.
    for (int e = 0; e < MONITOR_ENTRIES; ++e)
        Monitor[e] = float_channel{float(e) + 0.5f, 3};
    for (int n = 0; n < LOCAL_CHANNEL_COUNT; ++n)
        local_to_zarn.records[n].data = float_channel{float(n) + 0.5f, 4};
    local_to_zarn.records[17].io_type = 4;
    local_to_zarn.records[36].io_type = 1;
    const float_channel reading = shiftlight_led_reading(channel);
    QCOMPARE(reading.value, value);
    QCOMPARE(reading.status, status);
}

void TestShiftlight::flashByteKeepsSlots()
{
    // Record A flashing, B to D steady: A's mode alone, in bits 7-6.
    const ShiftlightSideLed onlyA[4] = {{0, 3}, {0, 0}, {0, 0}, {0, 0}};
    QCOMPARE(shiftlight_flash_byte(onlyA), 0xC0);
    // A steady LED keeps its slot: C's mode stays in bits 3-2.
    const ShiftlightSideLed onlyC[4] = {{0, 0}, {0, 0}, {0, 1}, {0, 0}};
    QCOMPARE(shiftlight_flash_byte(onlyC), 0x04);
    const ShiftlightSideLed all[4] = {{0, 1}, {0, 2}, {0, 3}, {0, 1}};
    // Modes 1, 2, 3, 1 from A to D are the bit pairs 01 10 11 01, which is 0x6D.
    QCOMPARE(shiftlight_flash_byte(all), 0x6D);
}

// Nothing here opens a window, so the test runs with a plain core application and needs no
// display.
QTEST_GUILESS_MAIN(TestShiftlight)
#include "tst_shiftlight.moc"
