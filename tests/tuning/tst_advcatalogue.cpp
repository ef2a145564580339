// The table-type catalogue and the controller I/O catalogue over the block
// mirrors: type descriptions, the type combo, names, ranges, steps and
// channels of I/O identifiers, and text fields read within their bounds.
#include "tuning/mirror/icf.h"
#include "tuning/params/configadvancedhelper.h"
#include "tuning/params/iohelper.h"
#include "tuning/params/paramrecords.h"
#include "tuning/widgets/tabletypecombo.h"

#include <QComboBox>
#include <QtTest>
#include <cstring>

namespace {

// Marks a block as loaded or not through the first word at its `present` pointer, which the list
// hands out read-only, hence the cast. A failed QVERIFY leaves this helper alone: the calling test
// runs on, already marked as failed.
void setPresent(uint32_t id, bool present)
{
    const icf_list_entry *row = icf_find(id);
    QVERIFY(row && row->present);
    icf_set_word(const_cast<unsigned char *>(row->present), 0, present ? 1 : 0);
}

// Copies the bytes as they lie in memory, so `offset` needs no alignment. The caller keeps offset
// + 4 within the mirror.
void putFloat(unsigned char *mirror, uint32_t offset, float value)
{
    std::memcpy(mirror + offset, &value, 4);
}

// Built from its code point, so the source file's encoding plays no part.
const QString deg = QString(QChar(0xB0));

// Record k of the user inputs and outputs in the I/O block.
constexpr uint32_t inputAt(int k)
{
    // `k` counts from 0: inputAt(3) is 12 + 996 = 1008. The 80 inputs that recordLists() counts
    // end at 12 + 80 * 332 = 26572, just where the outputs begin.
    return 12 + 332 * uint32_t(k);
}
constexpr uint32_t outputAt(int k)
{
    return 26572 + 1500 * uint32_t(k);
}

} // namespace

// Most tests come as a pair: the _data slot fills a table, and its partner runs once for each row,
// fetching the inputs with QFETCH and comparing results with the named column through QTEST.
class TestAdvCatalogue : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row as well, so mirror bytes written for one row do not
    // reach the next. recordNamesAndBounds() leaves the I/O block present, while recordLists()
    // begins by expecting no records.
    void init() { icf_reset(); }
    void tableTypes_data();
    void tableTypes();
    void helpTextsKeepTheirBlanks();
    void choiceLabelsFollowTheCatalogue();
    void typeCombo_data();
    void typeCombo();
    void names_data();
    void names();
    void recordNamesAndBounds();
    void settings_data();
    void settings();
    void userInputFormatsFromTheController();
    void steps_data();
    void steps();
    void channels_data();
    void channels();
    void recordLists();
    void launchInput();
};

// The rows sit mostly at the edges of groups. Fuel multipliers take type 36 + cylinder, so 37 is
// cylinder 1 and 52 is cylinder 16; timing offsets take 20 + cylinder, so 36 is cylinder 16.
void TestAdvCatalogue::tableTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("boostMode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("units");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::newRow("0") << 0 << 0u << "Fuel Flow Offset"
                       << "%.3f"
                       << "lb/hr" << -100000.f << 100000.f;
    QTest::newRow("4 degrees") << 4 << 0u << "Timing Offset"
                               << "%.1f" << deg << -60.f << 60.f;
    QTest::newRow("5 nearest 9.9") << 5 << 0u << "Target Air/Fuel Ratio Offset"
                                   << "%.1f"
                                   << "A/F" << -9.9f << 9.9f;
    // Type 11 is the one tried with several boost modes: 0 and 1 give psi up to 999 either way,
    // and 2 gives percent up to 100.
    QTest::newRow("11 psi") << 11 << 0u << "Boost Offset"
                            << "%.0f"
                            << "psi" << -999.f << 999.f;
    QTest::newRow("11 mode 1") << 11 << 1u << "Boost Offset"
                               << "%.0f"
                               << "psi" << -999.f << 999.f;
    QTest::newRow("11 percent") << 11 << 2u << "Boost Offset"
                                << "%.0f"
                                << "%" << -100.f << 100.f;
    QTest::newRow("12") << 12 << 0u << "Nitrous Stage #1 Offset"
                        << "%.0f"
                        << "%" << -100.f << 100.f;
    QTest::newRow("20 to 5") << 20 << 0u << "Drive By Wire Offset"
                             << "%.1f"
                             << "%" << -100.f << 5.f;
    QTest::newRow("36") << 36 << 0u << "Cylinder #16 Timing Offset"
                        << "%.1f" << deg << -720.f << 720.f;
    QTest::newRow("37") << 37 << 0u << "Cylinder #1 Fuel Multiplier"
                        << "%.1f"
                        << "%" << -500.f << 500.f;
    QTest::newRow("52") << 52 << 0u << "Cylinder #16 Fuel Multiplier"
                        << "%.1f"
                        << "%" << -500.f << 500.f;
    QTest::newRow("54") << 54 << 0u << "Cranking Fuel Multiplier"
                        << "%.1f"
                        << "%" << -100.f << 999.f;
    QTest::newRow("57") << 57 << 0u << "Injector Set #X Fuel Flow Multiplier"
                        << "%.1f"
                        << "%" << -100.f << 500.f;
    QTest::newRow("62") << 62 << 0u << "Racing Trans Dump Valve #4 Offset"
                        << "%.0f"
                        << "%" << -100.f << 100.f;
    QTest::newRow("69") << 69 << 0u << "Rev Limiter #2 Offset"
                        << "%.0f"
                        << "RPM" << -9999.f << 9999.f;
    // Types run from 0 to 69. One past either end still gets a usable description, with a range of
    // 0 to 100 and no units, instead of a failure.
    QTest::newRow("70") << 70 << 0u << "Unknown"
                        << "%.1f"
                        << "" << 0.f << 100.f;
    QTest::newRow("-1") << -1 << 0u << "Unknown"
                        << "%.1f"
                        << "" << 0.f << 100.f;
}

void TestAdvCatalogue::tableTypes()
{
    QFETCH(int, type);
    QFETCH(uint, boostMode);
    ConfigAdvancedHelper catalogue;
    const TableInfo_Struct info = catalogue.getTableTypeInfo(type, boostMode);
    QTEST(info.name, "name");
    QTEST(info.format, "format");
    QTEST(info.units, "units");
    QTEST(info.min, "min");
    QTEST(info.max, "max");
    // The exact wording is compared in helpTextsKeepTheirBlanks(); here it is enough that an
    // unknown type has a help text too.
    QVERIFY(!info.help.isEmpty());
}

// The uneven blanks, three before "A" for type 0 and two after "RPM" for type 67, belong to the
// expected text, so tidying the catalogue's strings fails this test.
void TestAdvCatalogue::helpTextsKeepTheirBlanks()
{
    ConfigAdvancedHelper c;
    QCOMPARE(c.getTableTypeInfo(0, 0).help,
             QStringLiteral("0 lb/hr is the neutral value that does not modify fuel flow.   A "
                            "positive value adds fuel flow."));
    QCOMPARE(c.getTableTypeInfo(67, 0).help,
             QStringLiteral("0 RPM  is the neutral value that does not modify rev limit.  A "
                            "positive value increases rev limit rpm."));
    QCOMPARE(c.getTableTypeInfo(53, 0).help,
             QStringLiteral("0") + deg +
                 QStringLiteral(" is the neutral value that does not modify end angle.  A "
                                "negative value advances injection event."));
    QCOMPARE(c.getTableTypeInfo(8, 0).help, c.getTableTypeInfo(7, 0).help);
    QCOMPARE(c.getTableTypeInfo(70, 0).help, QStringLiteral("Unknown Table Type"));
}

void TestAdvCatalogue::choiceLabelsFollowTheCatalogue()
{
    ConfigAdvancedHelper c;
    for (int t = 0; t < 70; ++t) {
        // Position and value must agree, because the list is indexed by type here.
        QCOMPARE(enum1DTableTypes[t].value, t);
        const QString label = QString::fromLatin1(enum1DTableTypes[t].label);
        // The catalogue names type 57 with a literal "#X", while the list numbers the sets: 57 -
        // 55 = 2 gives "Injector Set #2 Fuel Flow Multiplier".
        if (t >= 56 && t <= 58)
            QCOMPARE(label, QStringLiteral("Injector Set #%1 Fuel Flow Multiplier").arg(t - 55));
        else
            QCOMPARE(label, c.getTableTypeInfo(t, 0).name);
    }
    // The entry after type 69 has a null label, which closes the list.
    QVERIFY(!enum1DTableTypes[70].label);
}

// The box holds 21 entries up to type 20, two for each cylinder, then types 53, 54 and 55. With 8
// cylinders that is 21 + 16 + 3 = 40, and the last cylinder type is 36 + 8 = 44. A count of 20 is
// cut to 16, giving 56 and 52.
void TestAdvCatalogue::typeCombo_data()
{
    QTest::addColumn<uint>("cylinders");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("lastCylinderType");
    QTest::newRow("none") << 0u << 24 << 20;
    QTest::newRow("8") << 8u << 40 << 44;
    QTest::newRow("20 taken as 16") << 20u << 56 << 52;
}

void TestAdvCatalogue::typeCombo()
{
    QFETCH(uint, cylinders);
    icf_set_word(icf_system, 16, cylinders);
    QComboBox box;
    // An entry from before must go: if it stayed, the count would be one too high and item 0 would
    // read "stale".
    box.addItem(QStringLiteral("stale"));
    setupTableTypeCombo(&box);
    QTEST(box.count(), "entries");
    const int n = box.count();
    QCOMPARE(box.itemText(0), QStringLiteral("Fuel Flow Offset"));
    // Counted from the end, because the last three entries move with the number of cylinders: they
    // start at 21 with none and at 37 with 8.
    QCOMPARE(box.itemData(n - 3).toInt(), 53);
    QCOMPARE(box.itemData(n - 2).toInt(), 54);
    QCOMPARE(box.itemData(n - 1).toInt(), 55);
    QTEST(box.itemData(n - 4).toInt(), "lastCylinderType");
    if (cylinders == 8) {
        // With 8 cylinders, items 21 to 28 are the timing offsets and the fuel multipliers follow
        // at 29. Item 29 holds type 37, not 29, so code reading the choice has to use the item's
        // data, not its position.
        QCOMPARE(box.itemText(21), QStringLiteral("Cylinder #1 Timing Offset"));
        QCOMPARE(box.itemText(29), QStringLiteral("Cylinder #1 Fuel Multiplier"));
        QCOMPARE(box.itemData(29).toInt(), 37);
    }
}

// Ids 72 and 213 are the first user input and the last user output. Their names come from the
// controller's records, so they are empty while no block is present, as is 316, one past the named
// 315.
void TestAdvCatalogue::names_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("214") << 214 << "TPS";
    QTest::newRow("215") << 215 << "MAP";
    QTest::newRow("258") << 258 << "W/M Flow Total";
    QTest::newRow("259") << 259 << "N2O Stage 1";
    QTest::newRow("274") << 274 << "N2O Timer #8";
    QTest::newRow("279") << 279 << "AT Gear";
    QTest::newRow("280") << 280 << "AT 1D #1";
    QTest::newRow("300") << 300 << "AT 1D Gear #5";
    QTest::newRow("311") << 311 << "AT 2D Gear #8";
    QTest::newRow("315") << 315 << "Trans Range Pos";
    QTest::newRow("316") << 316 << "";
    QTest::newRow("72 unnamed") << 72 << "";
    QTest::newRow("213 unnamed") << 213 << "";
}

void TestAdvCatalogue::names()
{
    QFETCH(int, id);
    // No block present: only the built-in names.
    QTEST(ioHelper().getIONameByID(id), "name");
}

void TestAdvCatalogue::recordNamesAndBounds()
{
    setPresent(ICF_SYSTEM, true);
    setPresent(ICF_IO, true);
    // A configured record carrying 215 names it, over the built-in name.
    icf_set_word(icf_system, 61328, 215);
    // The name follows the record's id word, 4 bytes on: 61328 + 4 = 61332. The user input below
    // is laid out the same way.
    std::strcpy(reinterpret_cast<char *>(icf_system + 61332), "Manifold");
    // A user input whose name fills its field without an end.
    icf_set_word(icf_io, inputAt(3), 75);
    // With no zero byte in the field, the read has to stop at IO_NAME_SIZE by itself; running on
    // would add bytes of the next field to the name.
    std::memset(icf_io + inputAt(3) + 4, 'N', 40);
    ioHelper io;
    QCOMPARE(io.getIONameByID(215), QStringLiteral("Manifold"));
    QCOMPARE(io.getIONameByID(75), QString(IO_NAME_SIZE, QLatin1Char('N')));
    // The axis description must take its name from the same record, so that both catalogues agree.
    QCOMPARE(ConfigAdvancedHelper().getAxisInfo(215).name, QStringLiteral("Manifold"));
    // Latin-1.
    icf_io[inputAt(3) + 4] = 0xB0;
    // A lone 0xB0 is not valid UTF-8 and would come out as a replacement character, so this tells
    // the two decodings apart.
    QCOMPARE(io.getIONameByID(75).at(0), QChar(0xB0));
    // The record's bytes are still in the mirror; the cleared presence word alone brings the
    // built-in name back.
    setPresent(ICF_SYSTEM, false);
    QCOMPARE(io.getIONameByID(215), QStringLiteral("MAP"));
}

// `known` is the value getIOSetting() returns. An unknown id still gets a full set of defaults: 0
// to 1, "%.0f" and no units. Several expected ranges depend on the values settings() writes into
// the mirrors first.
void TestAdvCatalogue::settings_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("known");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("units");
    QTest::newRow("1") << 1 << 1 << 0.f << 1.f << "%.0f"
                       << "";
    QTest::newRow("61") << 61 << 1 << 0.f << 5.f << "%.2f"
                        << "volts";
    QTest::newRow("71") << 71 << 1 << 1.f << 40000.f << "%.0f"
                        << "ppm";
    // The range is not built in: 10 and 250 are the two sensor floats settings() writes.
    QTest::newRow("215 MAP sensor") << 215 << 1 << 10.f << 250.f << "%.0f"
                                    << "kPa";
    QTest::newRow("216") << 216 << 1 << -40.f << 999.f << "%.0f" << deg + "F";
    QTest::newRow("231") << 231 << 1 << 0.f << 999.99f << "%.2f"
                         << "sec";
    QTest::newRow("235") << 235 << 1 << 0.f << 9999.9f << "%.1f"
                         << "lb/hr";
    QTest::newRow("247") << 247 << 1 << -720.f << 720.f << "%.1f" << deg;
    // 280 is AT 1D #1, so 283 is #4, index 3 in the mirror. Its format, units and range are those
    // of the table type stored there.
    QTest::newRow("283 AT 1D #4 of type 3") << 283 << 1 << -100.f << 500.f << "%.1f"
                                            << "%";
    // Type 11 with boost mode 2, so the range is the percent one of the "11 percent" row in
    // tableTypes_data().
    QTest::newRow("291 AT 2D #4 boost percent") << 291 << 1 << -100.f << 100.f << "%.0f"
                                                << "%";
    QTest::newRow("315") << 315 << 1 << -2.f << 4.f << "%.0f"
                         << "";
    QTest::newRow("316") << 316 << 0 << 0.f << 1.f << "%.0f"
                         << "";
    QTest::newRow("331") << 331 << 1 << 0.f << 5.f << "%.1f"
                         << "V";
    QTest::newRow("360") << 360 << 0 << 0.f << 1.f << "%.0f"
                         << "";
    // The same values as an unknown id gets, so the returned 1 is what tells them apart.
    QTest::newRow("370") << 370 << 1 << 0.f << 1.f << "%.0f"
                         << "";
    QTest::newRow("0") << 0 << 0 << 0.f << 1.f << "%.0f"
                       << "";
    QTest::newRow("input on/off") << 72 << 1 << 0.f << 1.f << "%.0f"
                                  << "";
    QTest::newRow("input") << 73 << 1 << -5.f << 50.f << "%.2f"
                           << "psi";
    QTest::newRow("output on/off") << 152 << 1 << 0.f << 1.f << "%.0f"
                                   << "";
    QTest::newRow("output percent") << 153 << 1 << -100.f << 100.f << "%.1f"
                                    << "%";
    QTest::newRow("output time") << 154 << 1 << -99999.f << 99999.f << "%.2f"
                                 << "msec";
}

// Every row runs against the same mirror contents. No block is marked present here, so the
// settings are expected from the mirrors' bytes whatever the presence word says.
void TestAdvCatalogue::settings()
{
    QFETCH(int, id);
    putFloat(icf_sensor, 80, 10);
    putFloat(icf_sensor, 140, 250);
    icf_set_word(icf_advanced, ADV_TYPE_1D + 3 * ADV_STRIDE_1D, 3);
    icf_set_word(icf_advanced, ADV_TYPE_2D + 3 * ADV_STRIDE_2D, 11);
    icf_set_word(icf_boost, BOOST_UNIT_MODE_OFFSET, 2);
    // Input 1 is on/off whatever its range; input 2 has its own.
    icf_set_word(icf_io, inputAt(0) + 60, 0x10);
    // A range of up to 80 that the result must not show: the flag word at +60 makes id 72 on/off,
    // from 0 to 1.
    putFloat(icf_io, inputAt(0) + 76, 80);
    // Id 73 is record 73 - 72 = 1. Its minimum lies at +72, its maximum at +76, its units at +104
    // and its format at +110.
    putFloat(icf_io, inputAt(1) + 72, -5);
    putFloat(icf_io, inputAt(1) + 76, 50);
    std::strcpy(reinterpret_cast<char *>(icf_io + inputAt(1) + 104), "psi");
    std::strcpy(reinterpret_cast<char *>(icf_io + inputAt(1) + 110), "%.2f");
    // User outputs begin at id 152, so record 1 is id 153, expected in percent, and record 2 is id
    // 154, expected in msec. Record 0 is left untouched and reads as on/off.
    icf_set_word(icf_io, outputAt(1) + 60, 0x200);
    icf_set_word(icf_io, outputAt(1) + 292, 1);
    icf_set_word(icf_io, outputAt(2) + 60, 0x400);

    // No row expects -7, so a bound that getIOSetting() leaves unwritten fails the comparison, for
    // unknown ids too.
    float min = -7, max = -7;
    QString format, units;
    QTEST(ioHelper().getIOSetting(id, &min, &max, &format, &units), "known");
    QTEST(min, "min");
    QTEST(max, "max");
    QTEST(format, "format");
    QTEST(units, "units");
    QTEST(ConfigAdvancedHelper().getAxisInfo(id).format, "format");
}

void TestAdvCatalogue::userInputFormatsFromTheController()
{
    // A format that is not one float conversion never reaches a printf, and
    // units and format are read within their fields.
    std::strcpy(reinterpret_cast<char *>(icf_io + inputAt(1) + 110), "%s");
    // Six characters fill the units field from +104 to +109 without a zero byte. The format starts
    // right behind at +110, so a read past the end would give "LONGUN%s".
    std::memcpy(icf_io + inputAt(1) + 104, "LONGUNITS", 6);
    ioHelper io;
    QCOMPARE(io.getIOFormatByID(73), QStringLiteral("%.1f"));
    QCOMPARE(io.getIOUnitsByID(73), QStringLiteral("LONGUN"));
    std::memset(icf_io + inputAt(1) + 110, '1', 10); // no end within the field
    QCOMPARE(io.getIOFormatByID(73), QStringLiteral("%.1f"));
    // A field width is allowed, since the text is still a single float conversion; it comes back
    // unchanged.
    std::strcpy(reinterpret_cast<char *>(icf_io + inputAt(1) + 110), "%5.2f");
    QCOMPARE(io.getIOFormatByID(73), QStringLiteral("%5.2f"));
}

// The step follows the decimals of the id's format: "%.2f" gives 0.01 and 2 decimals. The last row
// is the exception, where "%.3f" is expected to give a step of 1 with 1 decimal.
void TestAdvCatalogue::steps_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<float>("increment");
    QTest::addColumn<int>("precision");
    QTest::newRow("%.0f") << 218 << 1.f << 0;
    QTest::newRow("%.1f") << 220 << 0.1f << 1;
    QTest::newRow("%.2f") << 226 << 0.01f << 2;
    QTest::newRow("%.3f") << 241 << 1.f << 1;
}

void TestAdvCatalogue::steps()
{
    QFETCH(int, id);
    ioHelper io;
    QTEST(io.getIOIncrementByID(id), "increment");
    QTEST(io.getIOPrecisionByID(id), "precision");
}

// Each pair is an id and its channel, -1 where the id has none. Several ids can share a channel,
// as 28 and 29 share 190, so a channel does not lead back to one id. The user records are tried at
// both ends: 72 + 302 = 374 and 213 + 302 = 515.
void TestAdvCatalogue::channels_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("channel");
    const int cases[][2] = {{1, 42},    {5, 46},    {28, 190},  {29, 190},  {38, 199},  {259, 199},
                            {262, 202}, {71, 259},  {229, 259}, {72, 374},  {213, 515}, {218, 2},
                            {247, 61},  {279, 341}, {311, 373}, {342, 203}, {345, 206}, {353, 161},
                            {14, -1},   {316, -1},  {0, -1},    {400, -1}};
    for (const auto &c : cases)
        QTest::newRow(QByteArray::number(c[0])) << c[0] << c[1];
}

void TestAdvCatalogue::channels()
{
    QFETCH(int, id);
    QTEST(ioHelper().getChannelByID(id), "channel");
}

void TestAdvCatalogue::recordLists()
{
    // getIO() is given no array size, so the caller must provide enough room; the fullest list
    // expected here is 80 + 62 + 1 = 143.
    InputOutput *list[1024] = {};
    ioHelper io;
    QCOMPARE(io.getIO(list, true, true), 0);
    setPresent(ICF_IO, true);
    setPresent(ICF_IDLE, true);
    QCOMPARE(io.getIO(list, true, false), 80);
    // The one beyond the 62 user outputs is the idle block's output, counted with the outputs and
    // not with the inputs.
    QCOMPARE(io.getIO(list, false, true), 62 + 1);
    QCOMPARE(io.getIO(list, true, true), 80 + 62 + 1);
    // Idle output first, then the user inputs, then the user outputs.
    QCOMPARE(reinterpret_cast<unsigned char *>(list[0]), icf_idle + 224);
    QCOMPARE(reinterpret_cast<unsigned char *>(list[1]), icf_io + inputAt(0));
    // Index 81 is the idle output plus the 80 inputs before it.
    QCOMPARE(reinterpret_cast<unsigned char *>(list[81]), icf_io + outputAt(0));
    QVERIFY(!io.getIOByID(99));
    // Records are found by the id stored in them, not by their place: by place, output 4 would be
    // id 152 + 4 = 156, yet it is found as 99 once that is written into it.
    icf_set_word(icf_io, outputAt(4), 99);
    QCOMPARE(reinterpret_cast<unsigned char *>(io.getIOByID(99)), icf_io + outputAt(4));
    setPresent(ICF_IO, false);
    setPresent(ICF_IDLE, false);
}

void TestAdvCatalogue::launchInput()
{
    ConfigAdvancedHelper c;
    QVERIFY(!c.isLaunchInputEnabled());
    // The word lies at index 7 of a 9312-byte stride, at 20760 + 65184 = 85944, so a check of the
    // first entry alone would miss it.
    icf_set_word(icf_advanced, 20760 + 9312 * 7, 4);
    QVERIFY(c.isLaunchInputEnabled());
}

// typeCombo() builds a QComboBox, which needs a QApplication; QTEST_MAIN creates one in a program
// built with Qt Widgets.
QTEST_MAIN(TestAdvCatalogue)
#include "tst_advcatalogue.moc"
