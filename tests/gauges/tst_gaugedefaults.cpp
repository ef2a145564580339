// The default look of a new gauge: the table of written-down records and its
// look-up, and the look by channel source (records, generic controller
// channels, user inputs asked from the controller, user outputs, own and
// plug-in channels, numbers that name nothing).
#include "fakecontroller/fakeblocks.h"
#include "gauges/gaugedefaults.h"
#include "link/canprotocol.h"
#include "link/canqueries.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/plugins.h"
#include "support/blocklinktest.h"
#include "support/outputcapture.h"
#include "support/temproot.h"
#include "tuning/mirror/icf.h"

#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

// Collects the debug stream while alive.
class MessageLog {
public:
    // Qt's message handler is a plain function, so the object is reached through the static
    // s_current. The handler replaced here is kept for the destructor to put back.
    MessageLog() : m_previous(qInstallMessageHandler(&MessageLog::handle)) { s_current = this; }
    // Use one log at a time: destroying a second, nested one sets s_current to null, and the outer
    // log then collects nothing more.
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // Looks for the text inside single messages; a text spread over two messages is not found.
    bool has(const QString &text) const
    {
        for (const QString &line : m_lines)
            if (line.contains(text))
                return true;
        return false;
    }
    // Gives the whole log as one string, which populate() prints when an expected message is
    // missing.
    QString all() const { return m_lines.join(QLatin1Char('\n')); }

private:
    // Messages are stored and not passed on to the previous handler, so they do not show in the
    // test's output while a log is alive. With no current log they are dropped.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (s_current)
            s_current->m_lines << text;
    }
    static MessageLog *s_current;
    QtMessageHandler m_previous;
    QStringList m_lines;
};
MessageLog *MessageLog::s_current = nullptr;

// Gives the bit pattern of a float, as setWord() takes words: 1.0f becomes 0x3F800000. The copy
// through memcpy avoids reading a float through an integer pointer, which the language does not
// allow.
uint32_t bitsOf(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Turns the display switches into one string in a fixed order, so a row can state them all at once
// and a mismatch is readable. The rows must use the same order: num, crown, lbl, unit, cc.
QString flagsOf(const GAUGE_DISPLAY_PARAM_INFO_t &r)
{
    QStringList f;
    if (r.numericIndicatorEnabled)
        f << "num";
    if (r.crownEnabled)
        f << "crown";
    if (r.labelDisplayEnabled)
        f << "lbl";
    if (r.unitsDisplayEnabled)
        f << "unit";
    if (r.cautionColorEnabled)
        f << "cc";
    return f.join(' ');
}

// The offset counts bytes, not floats. memcpy also works where the target is not aligned for a
// float.
void putFloat(void *base, uint32_t offset, float value)
{
    std::memcpy(static_cast<char *>(base) + offset, &value, 4);
}

// Where a gauge's value pointer leads, as text.
QString pointerOf(const QMeter &g)
{
    // Addresses are compared as bytes, because the value sits at a different byte offset in each
    // kind of record.
    const auto *p = reinterpret_cast<const unsigned char *>(g.floatchptr());
    if (!p)
        return QStringLiteral("none");
    const auto *monitor = reinterpret_cast<const unsigned char *>(Monitor);
    // The division rounds down to the element's index, so the text tells which Monitor element is
    // meant but not the place within it. Channel 2 points at Monitor[1] and reads "monitor:1".
    if (p >= monitor && p < monitor + sizeof Monitor)
        return QStringLiteral("monitor:%1").arg((p - monitor) / sizeof(float_channel));
    // Here the match is exact: the pointer must lead to the float 40 bytes into the record, not
    // just somewhere inside it.
    for (int n = 0; n < LOCAL_CHANNEL_COUNT; ++n)
        if (p == reinterpret_cast<const unsigned char *>(&local_to_zarn.records[n]) + 40)
            return QStringLiteral("local:%1").arg(n);
    // Plug-in channels are matched the same way, with the value 64 bytes into the entry.
    for (int m = 0; m < PLUGIN_CHANNELS; ++m)
        if (p == reinterpret_cast<const unsigned char *>(&plugin_channels[m]) + 64)
            return QStringLiteral("plugin:%1").arg(m);
    // No row expects this text, so a stray pointer shows up as a failed comparison without being
    // followed.
    return QStringLiteral("elsewhere");
}

using Map = QVariantMap;

} // namespace

// Data-driven test of gaugeDefaults on a simulated controller, whose link, block store and display
// configuration (m_link, m_blocks, m_config) come from the base class. Each function ending in
// _data supplies the rows for its namesake, and init() brings the shared global state back to a
// known start before every row. The first half checks the table of records itself; populate() then
// arranges a channel's source, fills a real QMeter and compares just the properties the row lists.
class TestGaugeDefaults : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void lookup_data();
    void lookup();
    void tableShape();
    void records_data();
    void records();
    void stateColours_data();
    void stateColours();

    void populate_data();
    void populate();
    void nullGaugeAndChannelZero();
    void inputQueryWithoutControllerReturnsAtOnce();

private:
    // Kept out of the private slots, since Qt Test would otherwise try to run it as a test of its
    // own.
    void arrange(unsigned channel, const Map &setup);
};

// If the link does not open, Qt Test skips the test functions, so the rest may rely on m_link and
// m_blocks.
void TestGaugeDefaults::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestGaugeDefaults::cleanupTestCase()
{
    closeBlockLink();
}

// Qt Test calls this before each data row, not just once per function. The configuration, own
// channels and plug-in channels are globals that arrange() writes to, so without the reset one
// row's setup would leak into the next.
void TestGaugeDefaults::init()
{
    std::memset(&m_config, 0, sizeof m_config);
    local_to_zarn_reset();
    plugins_reset();
    m_blocks->setImage(ICF_IO, QByteArray());
    // Sets the error for this command back to 0 after rows that made it fail with 5.
    m_blocks->failCommand(CMD_IO_STRUCT_READ, 0);
    // Both records of traffic are emptied last, because populate() compares them exactly: one
    // request and one logged read, or no request at all.
    m_blocks->clearLog();
    m_link->ecu().clearRequests();
}

// ---- the table

void TestGaugeDefaults::lookup_data()
{
    // Channel numbers start at 1 and have gaps, while slots start at 0 and run on without any.
    // That is why channel 2 sits in slot 1 but channel 303 in slot 66.
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("slot"); // -1: no record
    QTest::addColumn<QString>("label");

    QTest::newRow("clock") << 1 << 0 << "Clock";
    QTest::newRow("engine speed") << 2 << 1 << "Engine RPM";
    // Channels 303 to 305 fill slots 66 to 68, the last of the 69 that tableShape() counts.
    QTest::newRow("303") << 303 << 66 << "TB Position";
    QTest::newRow("304") << 304 << 67 << "TB2 Position";
    QTest::newRow("305") << 305 << 68 << "Brake Pedal";
    // These numbers have no record, and the look-up must answer null for them, not the nearest
    // neighbour.
    QTest::newRow("19: gap") << 19 << -1 << "";
    QTest::newRow("47: gap") << 47 << -1 << "";
    QTest::newRow("between 18 and 26") << 22 << -1 << "";
    QTest::newRow("372") << 372 << -1 << "";
    QTest::newRow("373: past the records") << 373 << -1 << "";
    QTest::newRow("0") << 0 << -1 << "";
    QTest::newRow("negative") << -2 << -1 << "";
}

void TestGaugeDefaults::lookup()
{
    QFETCH(int, channel);
    QFETCH(int, slot);
    QFETCH(QString, label);
    gaugeDefaults table;
    const GAUGE_DISPLAY_PARAM_INFO_t *rec = table.getDefault(channel);
    // A row with slot -1 expects no record, and the function must end here because the checks
    // below follow the pointer.
    if (slot < 0) {
        QVERIFY(!rec);
        return;
    }
    // Compares addresses, not contents: the look-up has to hand out the table's own entry.
    QCOMPARE(rec, table.slot(slot));
    QCOMPARE(rec->label, label);
    // QCOMPARE wants both sides to have the same type, and the record holds its channel as a
    // double.
    QCOMPARE(rec->channel, double(channel));
    // Monitor is indexed from 0, so channel 303 leads to Monitor[302]. The clock, channel 1, has
    // no monitor value and therefore a null pointer.
    QCOMPARE(rec->floatchptr, channel == 1 ? nullptr : &Monitor[channel - 1]);
}

void TestGaugeDefaults::tableShape()
{
    // Must exist before the table does, so that a message from the table's constructor is caught
    // as well.
    MessageLog log;
    gaugeDefaults table;
    QCOMPARE(table.count(), 69);
    // Walks the full capacity, not just the filled part, to show that the records lie in slots 0
    // to 68 without holes and that each later slot gives null.
    for (int i = 0; i < MAX_GAUGE_DEFAULTS; ++i) {
        const GAUGE_DISPLAY_PARAM_INFO_t *rec = table.slot(i);
        QCOMPARE(rec != nullptr, i < 69);
        if (!rec)
            continue;
        // Every record's range is one a gauge accepts, and no record turns
        // the peak markers on.
        QVERIFY2(rec->maxValue > rec->minValue, qPrintable(rec->label));
        QVERIFY(!rec->minPeakIndicatorEnabled && !rec->maxPeakIndicatorEnabled);
        // QSize counts as valid when neither side is negative; a default-made QSize is -1 by -1
        // and would fail.
        QVERIFY(rec->dialSize.isValid() && rec->digitalSize.isValid());
    }
    QVERIFY(!log.has("ERROR: need to increase MAX_GAUGE_DEFAULTS to"));
}

void TestGaugeDefaults::records_data()
{
    // The lists carry no field names, so their order has to match the order in which records()
    // gathers the fields. In "numbers" each pair is low then high, ending with the start and end
    // angle of the dial.
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("texts");     // label, name, units
    QTest::addColumn<QList<double>>("numbers"); // min, max, caution, normal, angles
    QTest::addColumn<QList<int>>("ints");       // steps, hi, lo, divisor, precision
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QSize>("dial");
    QTest::addColumn<QSize>("digital");

    // The degree sign is built from its code point, so the test does not depend on the encoding of
    // the source file.
    const QString degF = QString(QChar(0x00B0)) + "F";
    QTest::newRow("34") << 34 << QStringList{"MAT", "Manifold Air Temperature", degF}
                        << QList<double>{-40, 999, -40, 250, 0, 230, -120, 120}
                        << QList<int>{3, 1, 0, 1, 1} << "num crown unit" << QSize(200, 200)
                        << QSize(100, 50);
    QTest::newRow("38") << 38 << QStringList{"Oil Press", "Oil Pressure", "psi"}
                        << QList<double>{0, 180, 1, 180, 8, 150, -120, 120}
                        << QList<int>{3, 0, 1, 1, 1} << "num crown unit" << QSize(200, 200)
                        << QSize(100, 50);
    // Covers a range with zero in its middle: -100 to 100 over -90 to 90 degrees, no crown, and
    // both thresholds off.
    QTest::newRow("181") << 181 << QStringList{"Boost Sol Duty", "Boost Sol D.C.", "%"}
                         << QList<double>{-100, 100, -100, 100, -100, 100, -90, 90}
                         << QList<int>{8, 0, 0, 1, 0} << "num lbl unit" << QSize(200, 200)
                         << QSize(100, 50);
    QTest::newRow("260") << 260 << QStringList{"Trans Pres", "Transmission Line Presure", "%"}
                         << QList<double>{0, 100, 0, 95, 10, 90, -120, 120}
                         << QList<int>{9, 1, 1, 1, 1} << "num crown unit" << QSize(200, 200)
                         << QSize(100, 50);
    QTest::newRow("261") << 261 << QStringList{"Input Shaft RPM", "Input Shaft RPM", "RPM"}
                         << QList<double>{0, 8000, 0, 8000, 0, 7000, -120, 120}
                         << QList<int>{9, 1, 1, 1000, 0} << "num crown unit" << QSize(200, 200)
                         << QSize(100, 50);
    // The one row here with the "cc" flag. Its dial sweeps 250 degrees, from -205 to 45, and is
    // 400 pixels wide where most others have 200.
    QTest::newRow("2") << 2 << QStringList{"Engine RPM", "Engine RPM", "rpm"}
                       << QList<double>{0, 8000, 0, 7000, 0, 6500, -205, 45}
                       << QList<int>{8, 1, 0, 1000, 0} << "num crown unit cc" << QSize(400, 400)
                       << QSize(200, 100);
    // The dial runs 0 to 12 over a full turn of 360 degrees. This is the stored record; for a
    // digital read-out populateMeterDefaults() changes maximum and units, as the clock rows in
    // populate_data() show.
    QTest::newRow("1") << 1 << QStringList{"Clock", "Clock", ""}
                       << QList<double>{0, 12, 0, 9999999, 0, 9999999, 0, 360}
                       << QList<int>{4, 0, 0, 1, 0} << "num" << QSize(150, 150) << QSize(100, 50);
    // The offset's listed maximum equalled its minimum; it runs to +5.
    QTest::newRow("12") << 12 << QStringList{"AFR Offset", "Coolant AFR Offset", "A/F"}
                        << QList<double>{-5, 5, 0, 0, 0, 0, -60, 60} << QList<int>{2, 0, 0, 1, 1}
                        << "num crown unit" << QSize(200, 200) << QSize(100, 50);
    // Texts are compared character by character, so the double space in the name has to stay in
    // both places.
    QTest::newRow("53: two spaces")
        << 53 << QStringList{"Warning", "Sensor  Warning", ""}
        << QList<double>{0, 1, 0, 1, 0, 1, -60, 60} << QList<int>{1, 1, 0, 1, 1} << "crown lbl"
        << QSize(200, 200) << QSize(100, 50);
}

void TestGaugeDefaults::records()
{
    QFETCH(int, channel);
    QFETCH(QStringList, texts);
    QFETCH(QList<double>, numbers);
    QFETCH(QList<int>, ints);
    QFETCH(QString, flags);
    QFETCH(QSize, dial);
    QFETCH(QSize, digital);
    gaugeDefaults table;
    const GAUGE_DISPLAY_PARAM_INFO_t *r = table.getDefault(channel);
    QVERIFY(r);
    // The extra parentheses are needed: QCOMPARE is a macro, and the commas inside the braces
    // would otherwise be taken as separators between its arguments.
    QCOMPARE((QStringList{r->label, r->name, r->units}), texts);
    QCOMPARE((QList<double>{r->minValue, r->maxValue, r->cautionMin, r->cautionMax, r->normalMin,
                            r->normalMax, r->startAngle, r->endAngle}),
             numbers);
    // The two threshold switches are booleans and become 0 or 1 in the integer list.
    QCOMPARE((QList<int>{r->steps, r->maxThresholdEnabled, r->minThresholdEnabled,
                         r->scalingDivisor, r->precision}),
             ints);
    QCOMPARE(flagsOf(*r), flags);
    QCOMPARE(r->dialSize, dial);
    QCOMPARE(r->digitalSize, digital);
    // Checks that the degree sign is the single byte B0 in Latin-1. The literal is split in two
    // because F is a hex digit, and "\xB0F" would be read as one escape.
    if (channel == 34)
        QCOMPARE(r->units.toLatin1(), QByteArray("\xB0"
                                                 "F"));
}

void TestGaugeDefaults::stateColours_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("colours"); // empty: none given

    // Five colours in the order of the record's stateColors array. The first three are the same in
    // each list of this function; the sets differ in the last two alone.
    const QStringList blueHigh{"#ff0000", "#c0c000", "#404040", "#0000ff", "#0000ff"};
    const QStringList redHigh{"#ff0000", "#c0c000", "#404040", "#c0c000", "#ff0000"};
    const QStringList greenHigh{"#ff0000", "#c0c000", "#404040", "#00ff00", "#00ff00"};
    QTest::newRow("15") << 15 << blueHigh;
    QTest::newRow("16") << 16 << blueHigh;
    QTest::newRow("48") << 48 << blueHigh;
    for (int ch : {41, 42, 43, 45, 46, 49, 53, 175, 176, 177, 178, 179, 180, 182})
        QTest::addRow("%d", ch) << ch << redHigh;
    for (int ch : {44, 50, 51})
        QTest::addRow("%d", ch) << ch << greenHigh;
    QTest::newRow("52") << 52 << QStringList{"#ff0000", "#c0c000", "#404040", "#c0c000", "#00ff00"};
    QTest::newRow("54") << 54 << QStringList{"#ff0000", "#c0c000", "#404040", "#c0c000", "#c0c000"};
    // An empty list stands for a record that gives no colours of its own, so stateColorsGiven must
    // be false.
    QTest::newRow("2: none") << 2 << QStringList();
    QTest::newRow("181: none") << 181 << QStringList();
}

void TestGaugeDefaults::stateColours()
{
    QFETCH(int, channel);
    QFETCH(QStringList, colours);
    gaugeDefaults table;
    const GAUGE_DISPLAY_PARAM_INFO_t *r = table.getDefault(channel);
    QVERIFY(r);
    // The flag is checked in both directions, so a record that gives colours unexpectedly fails
    // too.
    QCOMPARE(r->stateColorsGiven, !colours.isEmpty());
    if (colours.isEmpty())
        return;
    QStringList seen;
    // All entries are gathered before comparing, so a wrong number of colours fails as well as a
    // wrong colour.
    for (const QColor &c : r->stateColors) {
        // QColor::name() leaves out the alpha part, so a transparent colour would pass the text
        // comparison unnoticed.
        QCOMPARE(c.alpha(), 255);
        seen << c.name();
    }
    QCOMPARE(seen, colours);
}

// ---- the look by channel source

// setup keys: "config" (word 4 of the display configuration), "inUse" and
// "units" (the user input's record), "io" (its definition in the
// controller: style, type, range [min, max, normal low, high, caution low,
// high], tire, ratio), "fail" (the controller answers its read with this
// error), "local" (own record: io, range, units), "plugin" (range, units,
// format).
void TestGaugeDefaults::arrange(unsigned channel, const Map &setup)
{
    // Without a "config" key the word is 0, which the rows use as the unconfigured case.
    m_config.groupflags[4] = setup.value("config", 0).toUInt();
    // The index of the user input: 374 gives 0 and 380 gives 6. The casts make it signed, so lower
    // channels, and 0xFFFFFFFF too, come out negative and skip the block.
    const int k = int(channel) - 374;
    if (k >= 0 && k < LCD_USER_INPUTS) {
        lcd_user_input &in = m_config.inputs[k];
        in.inuse = setup.value("inUse", false).toBool() ? 1 : 0;
        const QByteArray units = setup.value("units").toByteArray();
        // The units field starts at byte 40 and holds 16 bytes. The copy adds no ending zero:
        // shorter texts end because init() cleared the configuration, while a text of 16 or more
        // fills the field completely.
        std::memcpy(reinterpret_cast<char *>(&in) + 40, units.constData(),
                    size_t(qMin(units.size(), 16)));
        // The next record's name follows the units field directly.
        if (k + 1 < LCD_USER_INPUTS)
            std::strcpy(m_config.inputs[k + 1].name, "Next");
        const Map io = setup.value("io").toMap();
        if (!io.isEmpty()) {
            // Start of the input's record in the ICF_IO block: 16 bytes lead, then 332 per input.
            // Input 6 begins at 16 + 6 * 332 = 2008.
            const uint32_t rec = 16 + 332 * uint32_t(k);
            m_blocks->setWord(ICF_IO, rec + 56, io.value("style").toUInt());
            m_blocks->setWord(ICF_IO, rec + 64, io.value("type").toUInt());
            const QVariantList range = io.value("range").toList();
            // Six floats in a row, at bytes 76 to 99 of the record, in the order given above for
            // "range".
            for (int i = 0; i < range.size(); ++i)
                m_blocks->setWord(ICF_IO, rec + 76 + 4 * uint32_t(i), bitsOf(range[i].toFloat()));
            // Rows without a tire or ratio get 0 in these words, since a missing key converts to
            // 0.
            m_blocks->setWord(ICF_IO, rec + 280, bitsOf(io.value("tire").toFloat()));
            m_blocks->setWord(ICF_IO, rec + 284, bitsOf(io.value("ratio").toFloat()));
        }
        // Setting the error does not depend on "io": the row for channel 377 makes the read fail
        // without giving any definition.
        if (setup.contains("fail"))
            m_blocks->failCommand(CMD_IO_STRUCT_READ, setup.value("fail").toUInt());
    }
    const Map local = setup.value("local").toMap();
    if (!local.isEmpty() && channel >= 2000 && channel < 2037) {
        local_channel_record &r = local_to_zarn.records[channel - 2000];
        r.io_type = local.value("io").toInt();
        const QVariantList range = local.value("range").toList();
        // Maps the positions of "range" to the record's fields, so the order must stay minimum,
        // maximum, normal, caution. The list in a row may hold at most six values, or the loop
        // would leave this array.
        float *fields[] = {&r.gauge_min,   &r.gauge_max,   &r.normal_low,
                           &r.normal_high, &r.caution_low, &r.caution_high};
        for (int i = 0; i < range.size(); ++i)
            *fields[i] = range[i].toFloat();
        // strncpy fills the rest of the field with zeros, but adds no ending zero if the units
        // take up all LOCAL_UNITS_SIZE bytes.
        std::strncpy(r.units, local.value("units").toByteArray().constData(), LOCAL_UNITS_SIZE);
    }
    const Map plugin = setup.value("plugin").toMap();
    if (!plugin.isEmpty() && channel >= 4000 && channel < 4200) {
        plugin_channel_t &p = plugin_channels[channel - 4000];
        std::strcpy(p.name, "Wheel Speed");
        const QVariantList range = plugin.value("range").toList();
        // The six floats take bytes 88 to 111, so the units follow directly at 112 and the format
        // at 118.
        for (int i = 0; i < range.size(); ++i)
            putFloat(&p, 88 + 4 * uint32_t(i), range[i].toFloat());
        const QByteArray units = plugin.value("units").toByteArray();
        const QByteArray format = plugin.value("format").toByteArray();
        // Units get at most 6 bytes and the format at most 10. Neither copy writes an ending zero,
        // so a units text of full length would run straight into the format.
        std::memcpy(reinterpret_cast<char *>(&p) + 112, units.constData(),
                    size_t(qMin(units.size(), 6)));
        std::memcpy(reinterpret_cast<char *>(&p) + 118, format.constData(),
                    size_t(qMin(format.size(), 10)));
    }
}

void TestGaugeDefaults::populate_data()
{
    // "expect" names just the properties a row cares about; populate() leaves others unchecked.
    // "channel" in that map is the number stored in the gauge, which for controller channels is
    // one less than the row's own.
    QTest::addColumn<uint>("channel");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Map>("setup");
    QTest::addColumn<Map>("expect");

    const QVariantList r0to1{0, 1, 0, 1, 0, 1};
    const Map config{{"config", 1}};

    // Records.
    QTest::newRow("2 on a dial") << 2u << int(QMETER_ANALOG) << "Engine RPM" << Map()
                                 << Map{{"size", QSize(400, 400)},
                                        {"label", "Engine RPM"},
                                        {"channel", 1},
                                        {"ptr", "monitor:1"},
                                        {"divisor", 1000},
                                        {"max", 8000.0},
                                        {"edit", false},
                                        {"log", " Found defaults for meter"}};
    // The same record gives different looks by gauge kind. A digital clock gets maximum 1999999
    // and units "AM", while the lamp in the next row keeps the record's 12 and empty units.
    QTest::newRow("1 on a read-out: the clock")
        << 1u << int(QMETER_DIGITAL) << "Clock" << Map()
        << Map{{"max", 1999999.0}, {"units", "AM"}, {"unitsShown", true}, {"labelShown", false},
               {"channel", 0},     {"ptr", "none"}, {"font", 15}};
    QTest::newRow("1 on a lamp: no clock change")
        << 1u << int(QMETER_STATUS_LED) << "Clock" << Map()
        << Map{{"max", 12.0}, {"units", ""}, {"steps", 4}, {"channel", 0}, {"ptr", "none"}};

    // Generic controller channels.
    QTest::newRow("100: generic") << 100u << int(QMETER_ANALOG) << "Chan 100" << config
                                  << Map{{"label", "Chan 100"},
                                         {"units", "Chan 100"},
                                         {"min", 0.0},
                                         {"max", 150.0},
                                         {"steps", 6},
                                         {"hiThr", true},
                                         {"ptr", "monitor:99"},
                                         {"channel", 99},
                                         {"edit", true},
                                         {"requests", 0},
                                         {"log", " Using generic settings for meter"}};
    // Channels 320 and 330 both lack a record but differ: the first gets the large counter maximum
    // and no upper threshold, the second the usual 150.
    QTest::newRow("320: counter") << 320u << int(QMETER_DIGITAL) << "Count" << Map()
                                  << Map{{"hiThr", false}, {"max", 99999999.0}, {"channel", 319}};
    QTest::newRow("330: no counter")
        << 330u << int(QMETER_DIGITAL) << "X" << Map() << Map{{"hiThr", true}, {"max", 150.0}};

    // User inputs.
    const Map style16{{"style", 16}, {"type", 1}, {"range", QVariantList{0, 50, 0, 50, 0, 50}}};
    // "request" holds the index of the input whose record must be read, while "requests" in other
    // rows holds a number of requests.
    QTest::newRow("374: on/off input")
        << 374u << int(QMETER_ANALOG) << "Input 1"
        << Map{{"config", 1}, {"inUse", true}, {"units", "kPa"}, {"io", style16}}
        << Map{{"min", 0.0},           {"max", 1.0},
               {"hiThr", true},        {"loThr", false},
               {"steps", 1},           {"units", "kPa"},
               {"ptr", "monitor:373"}, {"channel", 373},
               {"request", 0},         {"log", "input type is"}};
    // The definition is there, but the read fails. The range falls back to the generic 0 to 150,
    // the units still come from the display configuration, and io_icf must end up all zero.
    QTest::newRow("375: failed exchange")
        << 375u << int(QMETER_ANALOG) << "Input 2"
        << Map{{"config", 1}, {"inUse", true}, {"units", "kPa"}, {"io", style16}, {"fail", 5}}
        << Map{{"min", 0.0},     {"max", 150.0}, {"steps", 6},
               {"units", "kPa"}, {"log", "err"}, {"ioCleared", true}};
    // Without the in-use mark the configured "kPa" is ignored, the name stands in as units, and
    // nothing is sent.
    QTest::newRow("376: not in use")
        << 376u << int(QMETER_ANALOG) << "Input 3"
        << Map{{"config", 1}, {"units", "kPa"}, {"io", style16}}
        << Map{{"max", 150.0}, {"units", "Input 3"}, {"requests", 0}, {"channel", 375}};
    // The 19 characters must be cut to the 16 that the field can hold.
    QTest::newRow("377: units without an end")
        << 377u << int(QMETER_ANALOG) << "Input 4"
        << Map{{"config", 1}, {"inUse", true}, {"units", "0123456789abcdefXYZ"}, {"fail", 5}}
        << Map{{"units", "0123456789abcdef"}};
    struct Span {
        const char *name;
        double min, max;
        int steps;
    };
    // Shows how the step count depends on the span: 0 to 8 gives 4 steps, 0 to 7 just 1, and -3 to
    // 6, a span of 9, gives 3.
    for (const Span &s : {Span{"0..100", 0, 100, 5}, Span{"0..8", 0, 8, 4}, Span{"0..7", 0, 7, 1},
                          Span{"-3..6", -3, 6, 3}, Span{"0..0.5", 0, 0.5, 5}}) {
        // Normal and caution limits equal the full range, so there is no band to mark and both
        // thresholds are expected off.
        const Map io{{"style", 1},
                     {"type", 1},
                     {"range", QVariantList{s.min, s.max, s.min, s.max, s.min, s.max}}};
        QTest::addRow("steps for %s", s.name)
            << 380u << int(QMETER_ANALOG) << "Input 7"
            << Map{{"config", 1}, {"inUse", true}, {"io", io}}
            << Map{{"min", s.min},   {"max", s.max},   {"steps", s.steps},
                   {"hiThr", false}, {"loThr", false}, {"request", 6}};
    }
    // Reads as range 0 to 100, normal 10 to 90, caution 5 to 95. The limits lie inside the range
    // at both ends, so both thresholds come on.
    const Map bands{{"style", 1}, {"type", 1}, {"range", QVariantList{0, 100, 10, 90, 5, 95}}};
    QTest::newRow("input with bands") << 380u << int(QMETER_ANALOG) << "Input 7"
                                      << Map{{"config", 1}, {"inUse", true}, {"io", bands}}
                                      << Map{{"hiThr", true}, {"loThr", true}, {"cmin", 5.0},
                                             {"cmax", 95.0},  {"nmin", 10.0},  {"nmax", 90.0}};
    const Map speed{{"style", 2},
                    {"type", 3},
                    {"range", QVariantList{0, 160, 0, 160, 0, 160}},
                    {"tire", 26.0},
                    {"ratio", 3.73}};
    // The units change from "mph" to "mi", and the multiplier is about 0.0048. Tire and ratio pass
    // through 32-bit words, so the expected value uses 26.0f and 3.73f: the double 3.73 differs by
    // more than QCOMPARE's tolerance for doubles.
    QTest::newRow("rotational speed")
        << 375u << int(QMETER_ANALOG) << "Speed"
        << Map{{"config", 1}, {"inUse", true}, {"units", "mph"}, {"io", speed}}
        << Map{{"units", "mi"},
               {"precision", 1},
               {"hiThr", false},
               {"loThr", false},
               {"multiplier", double(26.0f) * 3.14 * 1.57828e-05 * double(3.73f)},
               {"steps", 5},
               {"log", "Rotational speed, multiplier="}};
    // The input is in use and defined, but the configuration word is 0, so the look stays generic
    // and no request goes out.
    QTest::newRow("input without configuration")
        << 374u << int(QMETER_ANALOG) << "Input 1" << Map{{"inUse", true}, {"io", style16}}
        << Map{{"max", 150.0}, {"requests", 0}};

    // User outputs.
    for (uint ch : {454u, 515u}) {
        QTest::addRow("%u configured", ch) << ch << int(QMETER_ANALOG) << "Out" << config
                                           << Map{{"min", 0.0},
                                                  {"max", 1.0},
                                                  {"steps", 1},
                                                  {"hiThr", true},
                                                  {"cmax", 1.0},
                                                  {"nmax", 1.0},
                                                  {"channel", int(ch - 1)}};
        QTest::addRow("%u unconfigured", ch) << ch << int(QMETER_ANALOG) << "Out" << Map()
                                             << Map{{"max", 150.0},
                                                    {"steps", 6},
                                                    {"hiThr", true},
                                                    {"ptr", QString("monitor:%1").arg(ch - 1)}};
    }

    // Own channels.
    QTest::newRow("2001 G-meter")
        << 2001u << int(QMETER_GMETER) << "GMeter" << Map()
        << Map{{"label", "GMeter"}, {"min", -4.0},
               {"max", 4.0},        {"cmin", -4.0},
               {"nmin", -4.0},      {"cmax", 4.0},
               {"nmax", 4.0},       {"precision", 2},
               {"avg", 4},          {"channel", 2001},
               {"ptr", "local:1"},  {"log", "extracting defaults from local_to_zarn for"}};
    // The pin's own range ends at 100 and the name is "Pin 1", yet label, units and the maximum of
    // 180 are those of the oil pressure record, channel 38.
    QTest::newRow("2016 oil pressure pin")
        << 2016u << int(QMETER_ANALOG) << "Pin 1"
        << Map{{"local", Map{{"io", 13}, {"range", QVariantList{0, 100, 0, 100, 0, 100}}}}}
        << Map{{"label", "Oil Press"}, {"units", "psi"}, {"min", 0.0}, {"max", 180.0}, {"avg", 2},
               {"ptr", "local:16"},    {"channel", 2016}};
    // A range wholly below zero must survive as it is. Normal (-35 to -15) and caution (-38 to
    // -12) lie inside it, so both thresholds are on.
    QTest::newRow("own range all below zero")
        << 2020u << int(QMETER_ANALOG) << "Freezer"
        << Map{{"local", Map{{"io", 0},
                             {"range", QVariantList{-40, -10, -35, -15, -38, -12}},
                             {"units", "C"}}}}
        << Map{{"min", -40.0},  {"max", -10.0},    {"units", "C"},     {"hiThr", true},
               {"loThr", true}, {"channel", 2020}, {"ptr", "local:20"}};
    // The stored range of 10 to 20 must give way to the fixed 0 to 5.1 for this io type.
    QTest::newRow("own voltage pin")
        << 2017u << int(QMETER_BARGRAPH) << "Pin 2"
        << Map{{"local", Map{{"io", 2}, {"range", QVariantList{10, 20, 10, 20, 10, 20}}}}}
        << Map{{"min", 0.0}, {"max", 5.1}, {"precision", 2}};
    // "gpsRecord" looks beyond the gauge: local record 10 itself must hold the limits 1 and 3
    // after the call.
    QTest::newRow("GPS status") << 2010u << int(QMETER_STATUS_LED) << "GPS Status" << Map()
                                << Map{{"min", 1.0},
                                       {"max", 3.0},
                                       {"loThr", true},
                                       {"hiThr", false},
                                       {"cmin", 1.0},
                                       {"nmin", 2.0},
                                       {"normalColour", "#00ff00"},
                                       {"gpsRecord", true}};

    // Plug-in channels.
    QTest::newRow("4000 %.1f") << 4000u << int(QMETER_ANALOG) << "Wheel Speed"
                               << Map{{"plugin",
                                       Map{{"range", QVariantList{-20, -5, -20, -5, -20, -5}},
                                           {"units", "kph"},
                                           {"format", "%.1f"}}}}
                               << Map{{"precision", 1}, {"min", -20.0},      {"max", -5.0},
                                      {"units", "kph"}, {"ptr", "plugin:0"}, {"channel", 4000},
                                      {"hiThr", false}, {"loThr", false}};
    // Without a point the leading digit is taken, so "3f" gives 3. Channel 4199 is the last
    // plug-in channel, entry 199.
    QTest::newRow("4199 format without a point")
        << 4199u << int(QMETER_DIGITAL) << "Last"
        << Map{{"plugin", Map{{"range", QVariantList{0, 10, 0, 10, 0, 10}}, {"format", "3f"}}}}
        << Map{{"precision", 3}, {"ptr", "plugin:199"}, {"channel", 4199}};

    // Numbers that name no value: generic look, no pointer, a message.
    for (uint ch : {516u, 1999u, 2037u, 3999u, 4200u, 0xFFFFFFFFu})
        QTest::addRow("%u names nothing", ch)
            << ch << int(QMETER_ANALOG) << "Nothing" << config
            << Map{{"max", 150.0},
                   {"ptr", "none"},
                   {"channel", 0},
                   {"label", "Nothing"},
                   {"log", "populateMeterDefaults index out of range"}};
}

void TestGaugeDefaults::populate()
{
    QFETCH(uint, channel);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(Map, setup);
    QFETCH(Map, expect);
    // The source must be in place before populateMeterDefaults() runs, as that call reads it.
    arrange(channel, setup);
    // A non-zero filling, so that the "ioCleared" check can tell a buffer that was cleared from
    // one that was not touched.
    std::memset(io_icf, 0x5A, sizeof io_icf);

    // Declared before the gauge so that it is destroyed after it. The other way round, the parent
    // would try to delete a child that lives on the stack.
    QWidget screen;
    QMeter gauge(200, 200, qmeter_gaugetype(kind), &screen, false);
    // The request's tag is a time in whole seconds. Taking the time before and after the call
    // gives bounds that hold even if the second changes in between.
    const uint32_t before = uint32_t(std::time(nullptr));
    MessageLog log;
    {
        // The block limits the capture to the call, so output from the checks further down is not
        // caught.
        OutputCapture err;
        gaugeDefaults table;
        table.populateMeterDefaults(channel, &gauge, name);
        // With the configuration word set to 1, the input message must appear for all 80 inputs,
        // in use or not, and also when the read fails.
        const int k = int(channel) - 374;
        if (k >= 0 && k < 80 && setup.value("config").toInt() == 1)
            QVERIFY(err.text().contains(QByteArray(" Meter is Input[") + QByteArray::number(k) +
                                        "]\n"));
    }
    const uint32_t after = uint32_t(std::time(nullptr));

    // Each key picks one check. A key that no branch knows ends in QFAIL, so a misspelt
    // expectation cannot pass silently.
    for (auto it = expect.cbegin(); it != expect.cend(); ++it) {
        const QString key = it.key();
        const QVariant v = it.value();
        const QByteArray what = key.toLatin1();
        if (key == "label")
            QCOMPARE(gauge.label(), v.toString());
        else if (key == "units")
            QCOMPARE(gauge.units(), v.toString());
        else if (key == "min")
            QCOMPARE(gauge.minValue(), v.toDouble());
        else if (key == "max")
            QCOMPARE(gauge.maxValue(), v.toDouble());
        else if (key == "cmin")
            QCOMPARE(gauge.cautionMin(), v.toDouble());
        else if (key == "cmax")
            QCOMPARE(gauge.cautionMax(), v.toDouble());
        else if (key == "nmin")
            QCOMPARE(gauge.normalMin(), v.toDouble());
        else if (key == "nmax")
            QCOMPARE(gauge.normalMax(), v.toDouble());
        else if (key == "steps")
            QCOMPARE(gauge.steps(), v.toInt());
        else if (key == "hiThr")
            QCOMPARE(gauge.maxThresholdEnabled(), v.toBool());
        else if (key == "loThr")
            QCOMPARE(gauge.minThresholdEnabled(), v.toBool());
        else if (key == "channel")
            QCOMPARE(gauge.channel(), v.toInt());
        else if (key == "ptr")
            QCOMPARE(pointerOf(gauge), v.toString());
        else if (key == "precision")
            QCOMPARE(gauge.precision(), v.toInt());
        else if (key == "avg")
            QCOMPARE(int(gauge.averagingMode()), v.toInt());
        else if (key == "divisor")
            QCOMPARE(gauge.scalingDivisor(), v.toInt());
        else if (key == "size")
            QCOMPARE(gauge.size(), v.toSize());
        else if (key == "edit")
            QCOMPARE(gauge.isEditEnabled(), v.toBool());
        else if (key == "unitsShown")
            QCOMPARE(gauge.isUnitsDisplayEnabled(), v.toBool());
        else if (key == "labelShown")
            QCOMPARE(gauge.isLabelDisplayEnabled(), v.toBool());
        else if (key == "font")
            QCOMPARE(gauge.font().pixelSize(), v.toInt());
        else if (key == "multiplier")
            QCOMPARE(gauge.valueMultiplierB(), v.toDouble());
        else if (key == "normalColour")
            QCOMPARE(gauge.stateColor(GAUGE_NORMAL).name(), v.toString());
        else if (key == "log")
            QVERIFY2(log.has(v.toString()), qPrintable(log.all()));
        else if (key == "requests")
            QCOMPARE(int(m_link->ecu().requests().size()), v.toInt());
        else if (key == "gpsRecord")
            QVERIFY(local_to_zarn.records[10].gauge_min == 1.0f &&
                    local_to_zarn.records[10].gauge_max == 3.0f);
        else if (key == "ioCleared")
            QVERIFY(
                std::all_of(io_icf, io_icf + sizeof io_icf, [](unsigned char b) { return !b; }));
        else if (key == "request") {
            // One read of the input's record, from 4 bytes before it.
            const uint32_t offset = 12 + 332 * uint32_t(v.toInt());
            // The read starts 4 bytes before the record that arrange() wrote: for input 6 at 12 +
            // 6 * 332 = 2004, where the record begins at 2008.
            const auto requests = m_link->ecu().requests();
            // Exactly one request: a read that succeeds must not be repeated.
            QCOMPARE(int(requests.size()), 1);
            const USBCommandHeaderStruct &h = requests[0].header;
            QCOMPARE(h.command, uint32_t(0x60000A31));
            QVERIFY(h.tag >= before && h.tag <= after);
            QCOMPARE(h.offset, offset);
            QCOMPARE(h.length, 332u);
            // The block store's own log must agree with the request; for input 0 it reads "read a3
            // 12 332".
            QCOMPARE(m_blocks->log(), QStringList{QStringLiteral("read a3 %1 332").arg(offset)});
        } else
            QFAIL(what.constData());
    }
}

void TestGaugeDefaults::nullGaugeAndChannelZero()
{
    MessageLog log;
    gaugeDefaults table;
    // Channel 5 is a usable number, so the null gauge is the reason for the message.
    table.populateMeterDefaults(5, nullptr, "X");
    QVERIFY(log.has("populateMeterDefaults:fatal, QMeter pointer is null"));
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    // Marks the gauge, so the last check can show that the refused call for channel 0 left the
    // label alone.
    gauge.setLabel("Before");
    table.populateMeterDefaults(0, &gauge, "X");
    QVERIFY(log.has("populateMeterDefaults: monitorparameter should be >= 1"));
    QCOMPARE(gauge.label(), QString("Before"));
}

// Calls the query directly, with no gauge involved, to check that it gives up at once when no
// controller is known.
void TestGaugeDefaults::inputQueryWithoutControllerReturnsAtOnce()
{
    // Drops the devices found so far, which leaves the query without a controller to address.
    CAN_Lookup_Reset();
    QElapsedTimer clock;
    clock.start();
    const int result = fetchUserInputDefinition(3);
    // Read before the comparisons, so their own time does not count.
    const qint64 ms = clock.elapsed();
    QCOMPARE(result, 1);
    // Two tries that waited for a reply would take at least their 2-second
    // time-out each; nothing waits here beyond the queue flush.
    QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
    // Nothing may have been sent, which separates giving up early from sending and then missing
    // the reply.
    QVERIFY(m_link->ecu().requests().empty());
    // Waits until the controller has been found again, so that a test running after this one has a
    // working link.
    QVERIFY(m_link->waitUntilKnown());
}

// Supplies main() with the application object that widgets need. The .moc file has to be included
// after the class, because Q_OBJECT is used inside a .cpp file.
QTEST_MAIN(TestGaugeDefaults)
#include "tst_gaugedefaults.moc"
