// The broadcast channel table, the status texts and the names a gauge gives
// its channel from every name source.
#include "gauges/channelinfo.h"
#include "gauges/qmeter.h"
#include "gauges/statusmessage.h"
#include "link/canqueries.h"
#include "link/crc32.h"
#include "link/localtozarn.h"
#include "link/plugins.h"

#include <QSet>
#include <QtTest>
#include <cstring>
#include <memory>

namespace {

// Copies the bytes without a terminating zero. Short names end properly only because init() has
// zeroed the field; a longer one runs on into what follows it.
void putName(uint8_t *field, const QByteArray &name)
{
    std::memcpy(field, name.constData(), size_t(name.size()));
}

uint8_t *inputRecord(int index)
{
    return reinterpret_cast<uint8_t *>(m_config.inputs[index].name);
}

uint8_t *outputRecord(int index)
{
    return reinterpret_cast<uint8_t *>(m_config.outputs[index].name);
}

} // namespace

// init() and cleanup() surround every test run and every data row, so the names written by one row
// never reach the next.
class TestChannelTables : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void tellingRows_data();
    void tellingRows();
    void tableShape();
    void statusRows_data();
    void statusRows();
    void statusColourAndRule();
    void channelNames_data();
    void channelNames();

private:
    // Copy of the whole own-channel table, taken in init() and put back in cleanup().
    std::unique_ptr<local_to_zarn_struct> m_savedLocal;
};

void TestChannelTables::init()
{
    // The copy has to come before the names are cleared below, or cleanup() would put back empty
    // names.
    m_savedLocal.reset(new local_to_zarn_struct(local_to_zarn));
    std::memset(&m_config, 0, sizeof m_config);
    std::memset(plugin_channels, 0, sizeof plugin_channels);
    // Only the names are cleared; the other fields of each record keep their values during the
    // test.
    for (local_channel_record &r : local_to_zarn.records)
        std::memset(r.name, 0, sizeof r.name);
}

void TestChannelTables::cleanup()
{
    local_to_zarn = *m_savedLocal;
    std::memset(&m_config, 0, sizeof m_config);
    plugins_reset();
}

// Samples both ends of the table, each kind that occurs (0, 2 and 3), and rows with and without
// units. In these rows the format is the value format, followed by the units where there are any.
void TestChannelTables::tellingRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("units");
    QTest::addColumn<QByteArray>("valueformat");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<int>("kind");
    QTest::newRow("0") << 0 << QByteArray("Placeholder") << QByteArray("%.0f") << QByteArray()
                       << QByteArray("%.0f") << 0.0f << 1.0f << 0;
    QTest::newRow("1") << 1 << QByteArray("RTC") << QByteArray("%.3f sec") << QByteArray("sec")
                       << QByteArray("%.3f") << -1000000.0f << 1000000.0f << 0;
    QTest::newRow("2") << 2 << QByteArray("RPM") << QByteArray("%.0f") << QByteArray("RPM")
                       << QByteArray("%.0f") << 0.0f << 20000.0f << 2;
    QTest::newRow("3") << 3 << QByteArray("Inj PW") << QByteArray("%.2f msec") << QByteArray("msec")
                       << QByteArray("%.2f") << 0.0f << 70.0f << 2;
    // The doubled percent sign prints as one, so this format still takes a single value.
    QTest::newRow("4") << 4 << QByteArray("Duty Cycle") << QByteArray("%.1f%%") << QByteArray("%")
                       << QByteArray("%.1f") << 0.0f << 100.0f << 2;
    QTest::newRow("6") << 6 << QByteArray("Target AFR") << QByteArray("%.1f A/F")
                       << QByteArray("A/F") << QByteArray("%.1f") << 2.0f << 20.0f << 2;
    QTest::newRow("15") << 15 << QByteArray("CL Status") << QByteArray("%.0f") << QByteArray()
                        << QByteArray("%.0f") << 0.0f << 1.0f << 3;
    QTest::newRow("65") << 65 << QByteArray("Status 1") << QByteArray("%.2f") << QByteArray()
                        << QByteArray("%.2f") << -99999.0f << 99999.0f << 0;
    QTest::newRow("73") << 73 << QByteArray("Inj Driver #1 PPH") << QByteArray("%.1f lb/hr")
                        << QByteArray("lb/hr") << QByteArray("%.1f") << 0.0f << 5000.0f << 0;
    QTest::newRow("373") << 373 << QByteArray("AT 2D Gear #8") << QByteArray("%.2f") << QByteArray()
                         << QByteArray("%.2f") << 0.0f << 100.0f << 0;
}

// Rows are looked up by index, so the id stored in a row must equal its position.
void TestChannelTables::tellingRows()
{
    QFETCH(int, row);
    const ChannelInfoStruct &r = ChannelInfo[row];
    QCOMPARE(r.id, row);
    QTEST(QByteArray(r.name), "name");
    QTEST(QByteArray(r.format), "format");
    QTEST(QByteArray(r.units), "units");
    QTEST(QByteArray(r.valueformat), "valueformat");
    QTEST(r.min, "min");
    QTEST(r.max, "max");
    QTEST(int(r.kind), "kind");
}

void TestChannelTables::tableShape()
{
    // The byte B0 is the degree sign in Latin-1. The literal is split before the F because F is a
    // hex digit and would otherwise be read as part of the escape.
    const QSet<QByteArray> allowedUnits = {"%",
                                           "lb/hr",
                                           "\xB0",
                                           "msec",
                                           "sec",
                                           "Volts",
                                           "A/F",
                                           "RPM",
                                           "\xB0"
                                           "F",
                                           "psig",
                                           "kPa",
                                           "psi",
                                           "%\xB0",
                                           "MPH",
                                           "mpg",
                                           "kpa/sec x10",
                                           "%/sec",
                                           "bar",
                                           "PSI",
                                           ""};
    // One slot for each possible kind. Slot 1 stays at zero, since the loop accepts only 0, 2 and
    // 3.
    int kinds[4] = {};
    int unitless = 0;
    for (int i = 0; i < CHANNEL_INFO_ROWS; ++i) {
        const ChannelInfoStruct &r = ChannelInfo[i];
        QCOMPARE(r.id, i);
        QVERIFY(r.name && *r.name);
        QVERIFY2(allowedUnits.contains(r.units), r.name);
        QVERIFY2(r.min < r.max, r.name);
        // Both formats are safe to hand a float: one conversion, else text.
        QVERIFY2(is_float_format(r.format, std::strlen(r.format) + 1), r.name);
        // The length handed over includes the terminating zero.
        QVERIFY2(is_float_format(r.valueformat, std::strlen(r.valueformat) + 1), r.name);
        // Has to come before the count below, which uses the kind as an array index.
        QVERIFY(r.kind == 0 || r.kind == 2 || r.kind == 3);
        ++kinds[r.kind];
        if (!*r.units)
            ++unitless;
        // An on/off channel has the fixed range 0 to 1 and no units, so its rows also count as
        // unitless.
        if (r.kind == CHANNEL_KIND_ONOFF)
            QVERIFY2(r.min == 0 && r.max == 1 && !*r.units, r.name);
    }
    // The three counts add up to 374, one for each row from 0 to 373. Adding a row or changing its
    // kind means adjusting them.
    QCOMPARE(kinds[CHANNEL_KIND_VALUE], 169);
    QCOMPARE(kinds[CHANNEL_KIND_ONOFF], 73);
    QCOMPARE(kinds[CHANNEL_KIND_OTHER], 132);
    // The 73 on/off rows are among these, which leaves 83 unitless rows of other kinds.
    QCOMPARE(unitless, 156);
}

// Lists the expected rows in status order: 0 to 20 from the first array, 21 to 31 from the two
// loops, 32 to 56 from the tail. The position is the status number, so an entry put in the middle
// shifts all that follow.
void TestChannelTables::statusRows_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("show");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shortText");
    // Blank texts are padded to the full width, seven characters for the long form and four for
    // the short one.
    const QByteArray s7("       "), s4("    ");
    const struct {
        int severity, show;
        const char *text, *shortText;
    } rows[] = {
        {0, 0, "No Err ", "    "},   {0, 1, "Disabled", " ..."},  {2, 1, "Init...", "In  "},
        {2, 1, "Heating", "H0  "},   {0, 0, "Active ", "    "},   {2, 0, "Cold!  ", "Cld "},
        {2, 0, "Hot!   ", "Hot "},   {3, 1, "Unplugged", "UnP "}, {3, 1, "Slow!  ", "Slo "},
        {2, 0, "Uncal! ", "Unc "},   {3, 0, "Uncal! ", "Unc "},   {3, 1, "Replace", "bAd "},
        {0, 1, "Disabled", " ..."},  {3, 1, "Shortd!", "Sht "},   {3, 1, "Open!  ", "OPn "},
        {2, 0, "OverRange", "HI  "}, {2, 0, "UndrRange", "LO  "}, {3, 1, "Undefined", "Und "},
        {3, 1, "Error! ", "Err "},   {3, 1, "LOW Err", "LEr "},   {3, 1, "HI Err ", "HEr "}};
    int status = 0;
    // The row's tag is its status number, which statusRows() reads back.
    for (const auto &r : rows)
        QTest::addRow("%d", status++)
            << r.severity << r.show << QByteArray(r.text) << QByteArray(r.shortText);
    // Statuses 21 to 26 are blank rows that show no text, one for each severity from 0 to 5.
    for (int severity = 0; severity <= 5; ++severity)
        QTest::addRow("%d", status++) << severity << 0 << s7 << s4;
    // Statuses 27 to 31 are blank too but do show their text. Severity starts at 1 here, so there
    // are five rows and not six.
    for (int severity = 1; severity <= 5; ++severity)
        QTest::addRow("%d", status++) << severity << 1 << s7 << s4;
    const struct {
        int severity, show;
        const char *text, *shortText;
    } tail[] = {{3, 1, "Stall! ", "Stl "},  {0, 0, "Sync'd ", "    "}, {2, 1, "Syncing ", "Snc "},
                {3, 1, "Error! ", "Err "},  {3, 1, "Error! ", "Err "}, {3, 1, "NeedCal", "CaL "},
                {4, 1, "OpenLp ", "OLP "},  {1, 1, "CloseLp", "CLP "}, {4, 1, "NoLearn", "nLn "},
                {1, 1, "Learng ", "Lrn "},  {5, 1, "       ", "OFF "}, {1, 1, "       ", "On  "},
                {5, 1, "       ", "    "},  {3, 1, "RevLim ", "RLI "}, {5, 1, "       ", "    "},
                {3, 1, "CutOff!", "Cut "},  {5, 1, "       ", "    "}, {3, 1, "Warning!", "    "},
                {2, 1, "Caution!", "    "}, {0, 0, "       ", "    "}, {1, 0, "Retard ", "    "},
                {2, 0, "Fixed  ", "    "},  {2, 1, "Acq Sat", "Acq "}, {3, 1, "No GPS ", "Err "},
                {3, 1, "No Data", "CAN?"}};
    for (const auto &r : tail)
        QTest::addRow("%d", status++)
            << r.severity << r.show << QByteArray(r.text) << QByteArray(r.shortText);
}

void TestChannelTables::statusRows()
{
    const int status = QString::fromLatin1(QTest::currentDataTag()).toInt();
    // Checked before the table is indexed, so a table that is too short fails the test and is not
    // read past its end.
    QVERIFY(status < STATUS_MESSAGE_ROWS);
    const StatusMessageStruct &row = StatusMessage[status];
    // The severity and show columns were declared as int, and QTEST needs the same type on both
    // sides, hence the casts.
    QTEST(int(row.severity), "severity");
    QTEST(int(row.showtext), "show");
    QTEST(QByteArray(row.text), "text");
    QTEST(QByteArray(row.shorttext), "shortText");
    QCOMPARE(statusText(row), QString::fromLatin1(row.text));
}

// Checks the colour for each severity, then the rule for when a status replaces the value with a
// text: the row must exist and must have its show flag set.
void TestChannelTables::statusColourAndRule()
{
    QCOMPARE(int(sizeof StatusMessage / sizeof StatusMessage[0]), StatusMessageArraySize());
    // Indexed by severity. The last entry stands for 6, a severity that no row uses, and expects
    // the same white as severity 0.
    const QColor expected[] = {Qt::white, Qt::green, Qt::yellow, Qt::red,
                               Qt::blue,  Qt::gray,  Qt::white};
    for (int severity = 0; severity <= 6; ++severity) {
        StatusMessageStruct row{uint8_t(severity), 1, "", ""};
        QCOMPARE(translateStatusColor(row), expected[severity]);
    }
    // Status 56 is the last row and 57 the first number past it, so these checks cover both sides
    // of the table's end.
    QVERIFY(statusTextRow(56));
    QCOMPARE(statusText(*statusTextRow(56)), QStringLiteral("No Data"));
    QCOMPARE(statusText(*statusTextRow(1)), QStringLiteral("Disabled"));
    QVERIFY(!statusTextRow(0));  // the value is shown
    QVERIFY(!statusTextRow(15)); // a row that shows no text
    QVERIFY(!statusTextRow(57)); // no row
    // Read as a signed number this would be -1, which would pass a check against the upper end
    // alone.
    QVERIFY(!statusTextRow(0xFFFFFFFFu));
}

// Below 2000 a gauge's channel number is one less than the table row: channel 1 is row 2, "RPM",
// and 372 is row 373. Inputs follow from 373 and outputs from 453, so channel 483 is output index
// 30, shown as #31. Own channels start at 2000 and plug-ins at 4000, each with record 0.
void TestChannelTables::channelNames_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name");
    QTest::newRow("engine speed") << 1 << "RPM";
    QTest::newRow("clock") << 0 << "RTC";
    QTest::newRow("last broadcast") << 372 << "AT 2D Gear #8";
    // A negative number is shown as it is, without the "chan" prefix.
    QTest::newRow("negative") << -1 << "-1";
    QTest::newRow("first input") << 373 << "Boost Knob (Input #1)";
    // An input without a name keeps its suffix, so the text starts with a space.
    QTest::newRow("unnamed input") << 374 << " (Input #2)";
    // The record gets 26 letters, but only the first 18 belong to the name field.
    QTest::newRow("full-width input name") << 375 << "ABCDEFGHIJKLMNOPQR (Input #3)";
    QTest::newRow("last input") << 452 << "Line Lock (Input #80)";
    QTest::newRow("first output") << 453 << "Water Pump (Output #1)";
    QTest::newRow("second output") << 454 << "Fan Relay (Output #2)";
    QTest::newRow("last output") << 483 << "Horn (Output #31)";
    QTest::newRow("rest of the table") << 484 << "chan 484";
    QTest::newRow("past the table") << 515 << "chan 515";
    QTest::newRow("no source") << 1999 << "chan 1999";
    QTest::newRow("own channel") << 2000 << "Accel Lon";
    // Without a name an own channel falls back to its number; it gets no suffix as inputs and
    // outputs do.
    QTest::newRow("unnamed own channel") << 2016 << "chan 2016";
    QTest::newRow("full-width own name") << 2017 << "abcdefghijklmnopqr";
    QTest::newRow("last own channel") << 2036 << "Odometer";
    // 2036 is record 36, the last own channel, so 2037 must not be read from the table.
    QTest::newRow("past the own table") << 2037 << "chan 2037";
    QTest::newRow("between tables") << 3999 << "chan 3999";
    QTest::newRow("first plug-in") << 4000 << "Wheel Speed FL";
    QTest::newRow("full-width plug-in name") << 4001 << "0123456789abcdefgh";
    QTest::newRow("last plug-in") << 4199 << "Last";
    QTest::newRow("past the plug-ins") << 4200 << "chan 4200";
}

// All sources are filled for every data row, so a channel looked up in the wrong one shows a wrong
// name and not just an empty one.
void TestChannelTables::channelNames()
{
    QFETCH(int, channel);
    QFETCH(QString, name);
    putName(inputRecord(0), "Boost Knob");
    // A name filling its whole field, with no terminating zero before the
    // record's next field.
    putName(inputRecord(2), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    putName(inputRecord(79), "Line Lock");
    putName(outputRecord(0), "Water Pump");
    putName(outputRecord(1), "Fan Relay");
    putName(outputRecord(30), "Horn");
    std::strcpy(local_to_zarn.records[0].name, "Accel Lon");
    // Exactly 18 bytes, with no room for a terminating zero. The notes are filled with Z so that a
    // read running on into them would show in the name.
    std::memcpy(local_to_zarn.records[17].name, "abcdefghijklmnopqr", 18);
    std::memset(local_to_zarn.records[17].notes, 'Z', sizeof local_to_zarn.records[17].notes);
    std::strcpy(local_to_zarn.records[36].name, "Odometer");
    std::strcpy(plugin_channels[0].name, "Wheel Speed FL");
    // The 26 bytes are more than the expected 18 characters, so the gauge must stop at the end of
    // the name field.
    std::memcpy(plugin_channels[1].name, "0123456789abcdefghijklmnop", 26);
    // Record 199 is channel 4199, the last plug-in.
    std::strcpy(plugin_channels[199].name, "Last");

    // The gauge is built after the names are in place, and the name is read only once the channel
    // is set.
    QMeter gauge(100, 100, QMETER_DIGITAL, nullptr, false);
    gauge.setChannel(channel);
    QCOMPARE(gauge.getChannelName(), name);
}

// Supplies main() with the application object that must exist before a gauge is built.
QTEST_MAIN(TestChannelTables)
#include "tst_channeltables.moc"
