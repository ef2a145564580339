// The controller editor's menu table and the visibility predicates that read
// only the mirrors: the table's shape (kinds, blocks, titles, flags, the menu
// tree), its records and choice lists, and which rows the predicates show.
#include "menus/dashsecurity.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/paramrecords.h"

#include <QtTest>
#include <algorithm>
#include <cstring>
#include <map>

namespace {

// The n-th row (0-based) of menu `parent` labelled `label`, or -1.
int findRow(int parent, const char *label, int nth = 0)
{
    // Only matching rows reach the decrement, so nth counts matches and not table rows. With nth 1
    // the first match lowers it to 0 and is passed over, and the second is returned.
    for (int i = 0; i < PARAM_ROW_COUNT; ++i)
        if (myparamlist[i].parentMenu == parent && std::strcmp(myparamlist[i].label, label) == 0)
            if (nth-- == 0)
                return i;
    return -1;
}

// The kind-2 row that opens `menu`.
int opener(int menu)
{
    // Returns the first match. That it is also the sole one for each sub-menu is checked by
    // menuTree.
    for (int i = 0; i < PARAM_ROW_COUNT; ++i)
        if (myparamlist[i].kind == PARAM_KIND_SUBMENU && myparamlist[i].subMenu == menu)
            return i;
    return -1;
}

// The row itself is handed to its predicate, which lets one predicate serve many rows by looking
// at their offset or argument. Rows without a validator or predicate have no condition and count
// as shown. The index must be valid, as the -1 from findRow is not caught here.
bool shown(int row)
{
    const param_menu_row &r = myparamlist[row];
    return !r.validator || !r.validator->predicate || r.validator->predicate(&r);
}

// The list entry holds a pointer to its presence flag inside gConfig, while icf_set_word wants a
// base and an offset, so the pointer is turned back into a distance from gConfig. The id must be
// one icf_find knows, because the result is used unchecked.
void setPresent(uint32_t id, bool on)
{
    const icf_list_entry *entry = icf_find(id);
    icf_set_word(gConfig, uint32_t(entry->present - gConfig), on ? 1 : 0);
}

} // namespace

// Qt Test runs the private slots as tests, apart from init, cleanupTestCase and the _data slots,
// which it recognises by name. Each _data slot fills the rows for the test whose name it extends.
class TestParamTable : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void endsWithZeroRow();
    void kindCounts();
    void blocksAndRanges();
    void wordRowsDoNotOverlap();
    void titlesAndFlags();
    void expandedRows_data();
    void expandedRows();
    void menuTree();
    void standaloneHidesControllerMenus();
    void records();
    void settingsLock();
    void stageIndexFromOffset_data();
    void stageIndexFromOffset();
    void perGearIndexHeldToEight();
    void absentBoostBlockHidesItsMenus();
    void timingOffsetByIgnitionType();
    void wordPredicates_data();
    void wordPredicates();
};

// Qt calls this before each test function and again before each data row, so every case starts
// from reset mirrors and no locked settings. Tests may therefore set just the words they care
// about.
void TestParamTable::init()
{
    icf_reset();
    security_config = 0;
}

// Runs once after the last test, since the mirrors and security_config are globals that would
// otherwise keep the last case's values.
void TestParamTable::cleanupTestCase()
{
    icf_reset();
    security_config = 0;
}

void TestParamTable::endsWithZeroRow()
{
    for (int i = 0; i < PARAM_ROW_COUNT; ++i)
        QVERIFY2(myparamlist[i].label, qPrintable(QString::number(i)));
    // The array holds one entry beyond PARAM_ROW_COUNT, an all-zero terminator. Its null label
    // sets it apart from the real rows, whose labels the loop above has just found to be non-null.
    const param_menu_row &end = myparamlist[PARAM_ROW_COUNT];
    const param_menu_row zero{};
    QVERIFY(std::memcmp(&end, &zero, sizeof zero) == 0);
}

void TestParamTable::kindCounts()
{
    // Comparing whole maps catches a wrong count as well as a kind that appears on one side only.
    // The expected counts add up to 832, which must equal PARAM_ROW_COUNT, so adding or removing a
    // row means changing its kind's number here.
    std::map<int, int> counts;
    for (int i = 0; i < PARAM_ROW_COUNT; ++i)
        ++counts[myparamlist[i].kind];
    const std::map<int, int> expected = {{PARAM_KIND_NUMBER, 221},
                                         {PARAM_KIND_SUBMENU, 170},
                                         {PARAM_KIND_ENABLE, 149},
                                         {PARAM_KIND_CHOICE, 67},
                                         {PARAM_KIND_CURVE_1_16, 46},
                                         {PARAM_KIND_UNSIGNED, 24},
                                         {PARAM_KIND_BOOST_BY_GEAR, 20},
                                         {PARAM_KIND_DISABLE, 17},
                                         {PARAM_KIND_CYLINDER_FUEL, 10},
                                         {PARAM_KIND_CYLINDER_TIMING, 10},
                                         {PARAM_KIND_NUMBER_IN_MAP_PSI_RANGE, 8},
                                         {PARAM_KIND_ADVANCED_1D, 8},
                                         {PARAM_KIND_ADVANCED_2D, 8},
                                         {PARAM_KIND_ADVANCED_1D_PER_GEAR, 8},
                                         {PARAM_KIND_ADVANCED_2D_PER_GEAR, 8},
                                         {PARAM_KIND_SHIFT_GRAPH, 5},
                                         {PARAM_KIND_NUMBER_TO_TRANS_RPM, 5},
                                         {PARAM_KIND_CLOSED_LOOP_LIMITS, 4},
                                         {PARAM_KIND_FUEL_TABLE, 4},
                                         {PARAM_KIND_TRACTION_REDUCTION, 4},
                                         {PARAM_KIND_TRACTION_RATE, 4},
                                         {PARAM_KIND_NUMBER_IN_BOOST_RANGE, 4},
                                         {PARAM_KIND_USER_MENU, 4},
                                         {PARAM_KIND_GRID_8_16, 2},
                                         {PARAM_KIND_UNSIGNED_TO_TRANS_RPM, 2},
                                         {PARAM_KIND_GRID_8_8, 1},
                                         {PARAM_KIND_SPARK_TABLE, 1},
                                         {PARAM_KIND_WM_TABLE, 1},
                                         {PARAM_KIND_BOOST_PRESSURE, 1},
                                         {PARAM_KIND_LINE_PRESSURE, 1},
                                         {PARAM_KIND_TCC_LOCK_UNLOCK, 1},
                                         {PARAM_KIND_ALPHA_N_IDLE_FUEL, 1},
                                         {PARAM_KIND_NUMBER_TO_MAX_RPM, 1},
                                         {PARAM_KIND_NUMBER_IN_MAP_RANGE, 1},
                                         {PARAM_KIND_GEAR, 1},
                                         {PARAM_KIND_PEDAL_VS_THROTTLE, 1},
                                         {PARAM_KIND_DWELL_TABLE, 1},
                                         {PARAM_KIND_FILE_UTILITIES, 1},
                                         {PARAM_KIND_CONFIGURATION_FILES, 1},
                                         {PARAM_KIND_USB_RESET, 1},
                                         {PARAM_KIND_BACKUP, 1},
                                         {PARAM_KIND_RESTORE, 1},
                                         {PARAM_KIND_TPS_AUTOSET, 1},
                                         {PARAM_KIND_STATIC_TIMING, 1},
                                         {PARAM_KIND_SECURITY_SETTINGS, 1}};
    QCOMPARE(counts, expected);
    // These kinds are defined but no row uses them. The lookup goes through count() because
    // operator[] would insert the missing key with a zero.
    for (int unused : {PARAM_KIND_TRUE_FALSE, PARAM_KIND_ENABLED, PARAM_KIND_SLIDER,
                       PARAM_KIND_RESET_ODOMETER, PARAM_KIND_PRESET_ODOMETER})
        QCOMPARE(counts.count(unused), size_t(0));
}

void TestParamTable::blocksAndRanges()
{
    // The stretch of one block that its rows cover. The low end starts at the largest int so that
    // the first row always replaces it, and high is exclusive, one past the last byte.
    struct Span {
        int rows = 0;
        int low = INT32_MAX;
        int high = 0;
    };
    std::map<uint32_t, Span> spans;
    for (int i = 0; i < PARAM_ROW_COUNT; ++i) {
        const param_menu_row &r = myparamlist[i];
        // Rows with a zero block id edit no mirror, so they have no range to check.
        if (!r.icfId)
            continue;
        Span &s = spans[r.icfId];
        ++s.rows;
        s.low = std::min(s.low, r.offset);
        s.high = std::max(s.high, r.offset + r.size);
        // Every range lies inside its mirror.
        QVERIFY2(r.offset >= 0 && r.size > 0 &&
                     uint32_t(r.offset + r.size) <= icf_mirror_size(r.icfId),
                 r.label);
    }
    // Each entry is the row count, the lowest offset and the end offset of a block. 0xAA, for
    // example, has a single row, which starts at byte 36 and ends before byte 100, so it is 64
    // bytes long.
    const std::map<uint32_t, std::tuple<int, int, int>> expected = {
        {0xA0, {24, 12, 18644}},  {0xA1, {6, 4108, 4500}},  {0xA2, {8, 12, 224}},
        {0xA4, {48, 32, 5776}},   {0xA5, {11, 12, 1204}},   {0xA6, {190, 44, 4580}},
        {0xA7, {125, 20, 54368}}, {0xA8, {35, 56, 2484}},   {0xAA, {1, 36, 100}},
        {0xAB, {23, 16, 2164}},   {0xAC, {197, 20, 95212}}, {0x100C8, {14, 272, 512}}};
    // The loop below visits the expected blocks only, so the sizes are compared first to catch a
    // block that rows use but the list does not name.
    QCOMPARE(spans.size(), expected.size());
    for (const auto &[id, e] : expected) {
        QVERIFY2(spans.count(id), qPrintable(QString::number(id, 16)));
        const Span &s = spans[id];
        QCOMPARE(std::make_tuple(s.rows, s.low, s.high), e);
    }
    // No row edits these blocks. That does not make 0xEF irrelevant to the menus: the
    // second-nozzle cases of wordPredicates set a word in it.
    for (uint32_t none : {0xA3u, 0xA9u, 0xEFu})
        QCOMPARE(spans.count(none), size_t(0));
}

// Two single-value rows of one block write the same bytes only when they are
// the same setting shown in two menus; anything else means one of them would
// write a value into another setting's word. (A table row spans the block's
// table area, which its gear or stage rows share by design.) One word is
// shared on purpose: the throttle-body linkage and the multiport set 1 flow,
// never shown together.
void TestParamTable::wordRowsDoNotOverlap()
{
    // Block and offset of each word that two different settings may share. An addition here
    // switches the overlap check off for that word, so it needs two rows that are never visible at
    // once.
    const std::pair<uint32_t, int> shared[] = {{0xA7u, 280}};
    // Four bytes is the largest single value; anything longer is a table and is left out of the
    // comparison.
    const auto isWord = [](const param_menu_row &r) { return r.icfId && r.size <= 4; };
    for (int i = 0; i < PARAM_ROW_COUNT; ++i) {
        const param_menu_row &a = myparamlist[i];
        if (!isWord(a))
            continue;
        // Starting at i + 1 compares each pair once and never a row with itself.
        for (int j = i + 1; j < PARAM_ROW_COUNT; ++j) {
            const param_menu_row &b = myparamlist[j];
            // Ranges are half-open, so neighbours do not collide: a word at 280 ends at 284, and
            // one starting at 284 passes. Different blocks cannot overlap, whatever their offsets.
            if (!isWord(b) || b.icfId != a.icfId || b.offset >= a.offset + a.size ||
                a.offset >= b.offset + b.size)
                continue;
            // Kind and validator must agree too, because the same bytes edited under two formats
            // or limits would be two different settings.
            const bool sameSetting = a.offset == b.offset && a.size == b.size && a.kind == b.kind &&
                                     a.validator == b.validator;
            // The exemption also asks for equal start offsets, so a row that only partly covers
            // the word at 280 still fails.
            const bool sharedWord =
                a.offset == b.offset &&
                std::find(std::begin(shared), std::end(shared),
                          std::pair<uint32_t, int>{a.icfId, a.offset}) != std::end(shared);
            QVERIFY2(sameSetting || sharedWord,
                     qPrintable(QStringLiteral("%1 (%2) and %3 (%4) in %5 at %6")
                                    .arg(a.label)
                                    .arg(i)
                                    .arg(b.label)
                                    .arg(j)
                                    .arg(a.icfId, 0, 16)
                                    .arg(b.offset)));
        }
    }
}

void TestParamTable::titlesAndFlags()
{
    int titles = 0, ignition = 0, readOnly = 0;
    for (int i = 0; i < PARAM_ROW_COUNT; ++i) {
        const param_menu_row &r = myparamlist[i];
        // A title may be empty but not null, and the count below reads its first character without
        // a further check.
        QVERIFY(r.title);
        QCOMPARE(r.reserved, 0);
        titles += r.title[0] != 0;
        ignition += r.ignitionCycle != 0;
        // The flag is tested as a bit, so other flags on the row do not matter. A read-only row
        // has to be the Type choice of an advanced table, and the total of 32 matches the four
        // advanced-table kinds with eight rows each in kindCounts.
        if (r.flags & PARAM_FLAG_READONLY) {
            ++readOnly;
            QCOMPARE(r.kind, PARAM_KIND_CHOICE);
            QCOMPARE(QByteArray(r.label), QByteArray("Type"));
            QVERIFY(r.validator == &enum1DTableTypes_validator);
        }
    }
    QCOMPARE(titles, 458);
    QCOMPARE(ignition, 62);
    QCOMPARE(readOnly, 32);
}

// Rows made from the per-stage, per-cylinder and per-table patterns: their
// place, title and record.
void TestParamTable::expandedRows_data()
{
    // The nth column is needed because a menu can repeat a label; it is passed to findRow and
    // counts from 0.
    QTest::addColumn<int>("parent");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<int>("nth");
    QTest::addColumn<uint>("icfId");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("title");

    // Stages repeat every 480 bytes, so stage n adds 480 * (n - 1). For stage 5 that is 824 + 1920
    // = 2744.
    QTest::newRow("stage 5 restart") << 25440 << QByteArray("Stage Restart Time") << 0 << 0xA6u
                                     << 824 + 480 * 4 << 4 << QByteArray("Stage 5 Restart Time");
    // This menu holds the label more than once, and nth 1 picks the second row, at 772 + 2400 =
    // 3172.
    QTest::newRow("stage 6 activation menu")
        << 2644 << QByteArray("Stage Duration") << 1 << 0xA6u << 772 + 480 * 5 << 4
        << QByteArray("Stage 6 Duration");
    QTest::newRow("stage 8 progressive")
        << 28442 << QByteArray("Progressive Table") << 0 << 0xA6u << 1056 + 480 * 7 << 64
        << QByteArray("Stage 8 Progressive Control");
    // The tenth table starts at 42768 + 10440 = 53208 and ends at 54368, which is exactly the end
    // of block 0xA7 in blocksAndRanges.
    QTest::newRow("cylinder 10 spark table")
        << 2730 << QByteArray("Spark Correction (Table)") << 0 << 0xA7u << 42768 + 1160 * 9 << 1160
        << QByteArray("Cyl 10 Spark Correction Table");
    QTest::newRow("2D table 3 enable")
        << 713 << QByteArray("Enable Table") << 0 << 0xACu << 1804 + 1248 * 2 << 4
        << QByteArray("AT 2D #3 Table State");
    // Per-gear tables are 9312 bytes apart, against 1248 for the plain 2D tables and 220 for the
    // 1D ones. Table 8 has its type word at 20740 + 65184 = 85924.
    QTest::newRow("2D per-gear table 8 type")
        << 738 << QByteArray("Type") << 0 << 0xACu << 20740 + 9312 * 7 << 4
        << QByteArray("2DGear#8 Table Type");
    QTest::newRow("1D table 8 table") << 708 << QByteArray("Table") << 0 << 0xACu << 44 + 220 * 7
                                      << 220 << QByteArray("AT 1D #8 Table");
    // Titles are compared byte for byte, so the expected text must follow the table's spelling
    // exactly.
    QTest::newRow("boost builder") << 460 << QByteArray("Min Boost for Activation") << 0 << 0xA4u
                                   << 5740 << 4 << QByteArray("Min Bosst for Boost Builder");
    QTest::newRow("injector set 3") << 2233 << QByteArray("Rated injector pressure") << 0 << 0xA7u
                                    << 300 << 4 << QByteArray("Rated injecotr pressure (set 3)");
    QTest::newRow("boost by rpm gear 6") << 456 << QByteArray("Gear 6") << 0 << 0xA4u << 3892
                                         << 1056 << QByteArray("Boost vs RPM (Gear 6)");
    // The row has no title of its own. A null QByteArray compares equal to an empty one, so this
    // matches the empty string in the table.
    QTest::newRow("second cranking timing")
        << 223 << QByteArray("Cranking Ignition timing") << 0 << 0xA7u << 4360 << 4 << QByteArray();
}

void TestParamTable::expandedRows()
{
    QFETCH(int, parent);
    QFETCH(QByteArray, label);
    QFETCH(int, nth);
    QFETCH(uint, icfId);
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(QByteArray, title);
    const int i = findRow(parent, label.constData(), nth);
    // findRow gives -1 when nothing matches, so this must come before the index is used.
    QVERIFY(i >= 0);
    const param_menu_row &r = myparamlist[i];
    QCOMPARE(r.icfId, icfId);
    QCOMPARE(r.offset, offset);
    QCOMPARE(r.size, size);
    QCOMPARE(QByteArray(r.title), title);
}

void TestParamTable::menuTree()
{
    // Counts the rows that open each menu and the rows each menu contains. Comparing the two finds
    // sub-menus that would open empty and pages that nothing leads to.
    std::map<int, int> openers;
    std::map<int, int> rowsOf;
    for (int i = 0; i < PARAM_ROW_COUNT; ++i) {
        ++rowsOf[myparamlist[i].parentMenu];
        if (myparamlist[i].kind == PARAM_KIND_SUBMENU)
            ++openers[myparamlist[i].subMenu];
    }
    for (const auto &[menu, count] : openers)
        QVERIFY2(rowsOf.count(menu), qPrintable(QString::number(menu)));
    // Menus 1 and 100 are the roots and have no opener. Any other menu needs exactly one; the
    // count() test comes first so that operator[] is not reached for a missing key.
    for (const auto &[menu, count] : rowsOf) {
        if (menu == 1 || menu == 100)
            QCOMPARE(openers.count(menu), size_t(0));
        else
            QVERIFY2(openers.count(menu) && openers[menu] == 1, qPrintable(QString::number(menu)));
    }
    // A page lists its rows in table order: the user menus follow "System Setup".
    QVERIFY(findRow(100, "%s", 0) > findRow(100, "System Setup"));
    // The stage menus open their own pages, 2644 being stage 6's activation page.
    QCOMPARE(myparamlist[opener(2644)].parentMenu, 345);
    // 344 is the menu of stage 5, just as 345 above is that of stage 6.
    QCOMPARE(myparamlist[opener(25444)].parentMenu, 344);
}

// Standalone mode hides every row whose sub-menu id is above 99: the Tuning
// tree's pages and "Global Config" (which carries 999).
void TestParamTable::standaloneHidesControllerMenus()
{
    // Restates the rule on the row's own field, without calling the program: 99 stays visible and
    // 100 is the first id hidden.
    auto hidden = [](int i) { return myparamlist[i].subMenu > 99; };
    for (int i = 0; i < PARAM_ROW_COUNT; ++i) {
        const param_menu_row &r = myparamlist[i];
        if (r.parentMenu == 100 && r.kind == PARAM_KIND_SUBMENU)
            QVERIFY2(hidden(i), r.label);
        // Works in both directions: Global Config has to be hidden, and no other row of the first
        // menu may be.
        if (r.parentMenu == 1)
            QCOMPARE(hidden(i), std::strcmp(r.label, "Global Config") == 0);
    }
    QCOMPARE(myparamlist[findRow(1, "Global Config")].subMenu, 999);
}

void TestParamTable::records()
{
    // The advanced-table types: 70 in value order, a null end.
    for (int t = 0; t < 70; ++t) {
        QVERIFY(enum1DTableTypes[t].label);
        QCOMPARE(enum1DTableTypes[t].value, t);
    }
    // The entry after the last type ends the list by its null label, so code walking it needs no
    // count.
    QVERIFY(!enum1DTableTypes[70].label);
    // Labels are checked at fixed places because the loop above would not notice a name inserted
    // or dropped if the values were renumbered. Each later label would then stand for the wrong
    // type.
    QCOMPARE(QByteArray(enum1DTableTypes[12].label), QByteArray("Nitrous Stage #1 Offset"));
    QCOMPARE(QByteArray(enum1DTableTypes[36].label), QByteArray("Cylinder #16 Timing Offset"));
    QCOMPARE(QByteArray(enum1DTableTypes[52].label), QByteArray("Cylinder #16 Fuel Multiplier"));
    QCOMPARE(QByteArray(enum1DTableTypes[58].label),
             QByteArray("Injector Set #3 Fuel Flow Multiplier"));
    QCOMPARE(QByteArray(enum1DTableTypes[69].label), QByteArray("Rev Limiter #2 Offset"));

    // Units are Latin-1; a shared record is one object for all its rows.
    QCOMPARE(QByteArray(validatorFan1OnTemperature.units), QByteArray("\xB0"
                                                                      "F"));
    // Here the escape ends the literal. In the check above the literal is split before the F,
    // because F is a hex digit and would be read as part of the escape.
    QCOMPARE(QByteArray(validatorTimingOffset.units), QByteArray("\xB0"));
    // Counts by the record's address, so a copy with equal contents would not be counted. An edit
    // to the shared record changes all 21 rows at once.
    int rpmRange = 0;
    for (int i = 0; i < PARAM_ROW_COUNT; ++i)
        rpmRange += myparamlist[i].validator == &validatorRPMRange;
    QCOMPARE(rpmRange, 21); // 16 nitrous, 3 WOT shifts, alpha-N, transmission

    // The record accessors follow the record's layout, not the row's kind.
    const param_menu_row &maxRetard = myparamlist[findRow(372, "Max Timing Retard")];
    // The row is edited as a grid, yet its record has the float layout, so the float accessor must
    // return it and the enum accessor must return null.
    QCOMPARE(maxRetard.kind, PARAM_KIND_GRID_8_8);
    QVERIFY(param_float_validator(maxRetard) == &validatorSparkTimingRetard);
    QVERIFY(!param_enum_validator(maxRetard));
    // The argument is the cylinder number, counted from 1, and such a record is not a float one.
    const param_menu_row &cylinders = myparamlist[findRow(272, "Cyl 2")];
    QVERIFY(!param_float_validator(cylinders));
    QCOMPARE(cylinders.validator->arg.value, 2u);
    // The list has ten choices and then a null label. The last choice sits at index 9 but has the
    // value 255, so an index cannot stand in for the stored value.
    const enum_validator *iac = param_enum_validator(myparamlist[findRow(233, "Adv idle control")]);
    QVERIFY(iac);
    QCOMPARE(QByteArray(iac->items[9].label), QByteArray("CUSTOM"));
    QCOMPARE(iac->items[9].value, 255);
    QVERIFY(!iac->items[10].label);
    // Rows whose editor reads the argument carry it even when it is 0.
    QCOMPARE(myparamlist[findRow(100, "%s", 0)].validator->arg.value, 0u);
    // User menus count from 0, unlike the cylinders, so the fourth row carries 3.
    QCOMPARE(myparamlist[findRow(100, "%s", 3)].validator->arg.value, 3u);
    QVERIFY(!myparamlist[findRow(445, "Launch Target")].validator);
}

void TestParamTable::settingsLock()
{
    const int global = findRow(1, "Global Config");
    const int files = findRow(1, "File Util");
    const int backup = findRow(1, "Backup/Restore");
    const int security = findRow(1, "Security Settings");
    // init has cleared security_config, so nothing is locked yet and the later hidden results come
    // from the bits set below.
    QVERIFY(shown(global) && shown(files) && shown(backup) && shown(security));
    // With these two bits set, Global Config and Backup/Restore disappear while File Util stays,
    // so the rows are locked separately.
    security_config = 0x40 | 0x200;
    QVERIFY(!shown(global) && shown(files) && !shown(backup) && shown(security));
    // Security Settings stays shown even with all bits set; hiding it too would leave no row there
    // for lifting the lock.
    security_config = 0xFFFFFFFF;
    QVERIFY(!shown(global) && !shown(files) && !shown(backup) && shown(security));
    // An all-zero row has a null label and no validator. The predicate must cope with both and
    // report the row as not protected.
    const param_menu_row bare{};
    QVERIFY(is_config_notprotected(&bare));
}

// A nitrous stage is 480 bytes from 740; a row is judged by the stage its
// offset lies in, never past the eighth.
void TestParamTable::stageIndexFromOffset_data()
{
    // The expected index is (offset - 740) / 480, limited to 7.
    QTest::addColumn<uint>("icfId");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("stage"); // -1: hidden whatever the stage words say
    QTest::newRow("stage 1") << 0xA6u << 824 << 0;
    // The last byte of stage 1: 1219 - 740 = 479, which still divides to 0. One byte further gives
    // 480 and so index 1.
    QTest::newRow("below the second start") << 0xA6u << 1219 << 0;
    QTest::newRow("second start") << 0xA6u << 1220 << 1;
    QTest::newRow("stage 3 at 1700") << 0xA6u << 1700 << 2;
    QTest::newRow("stage 3 at 2179") << 0xA6u << 2179 << 2;
    QTest::newRow("stage 8") << 0xA6u << 4184 << 7;
    // 6000 - 740 = 5260 divides to 10, which is held to 7, the last stage.
    QTest::newRow("past the last stage") << 0xA6u << 6000 << 7;
    QTest::newRow("far past") << 0xA6u << INT32_MAX << 7;
    // The offset would fit stage 3, but the block is not the nitrous one. The expected -1 equals
    // no stage number, so the row must stay hidden in all eight passes.
    QTest::newRow("other block") << 0xA7u << 1700 << -1;
}

void TestParamTable::stageIndexFromOffset()
{
    QFETCH(uint, icfId);
    QFETCH(int, offset);
    QFETCH(int, stage);
    // A hand-made row allows offsets that no table row has. The predicate is called on it
    // directly.
    const param_menu_row row{"Stage Restart Time",        "", 1, 0, 0, icfId, offset, 4, 0, 9, 0,
                             &validatorNitrousRestartTime};
    // Enables one stage per pass and expects the row to show in its own stage's pass only. The
    // reset belongs inside the loop, because init does not run between passes and the previous
    // stage's word would still be set.
    for (int s = 0; s < 8; ++s) {
        icf_reset();
        icf_set_word(icf_nitrous, 820 + 480 * s, 2); // programmable restart
        QCOMPARE(is_nitrous_stage_n_programmable_restart(&row), s == stage ? 1 : 0);
    }
}

// An advanced per-gear row far past the block's tables is judged by the
// eighth table, whose words lie inside the block.
void TestParamTable::perGearIndexHeldToEight()
{
    const param_menu_row far{"Time Delay", "", 1, 0, 0, 0xAC, INT32_MAX, 4, 0, 9, 0, nullptr};
    // The eighth table's word is at 20764 + 65184 = 85948, below the 95212 where the block's rows
    // end. Without the limit, the huge offset would lead to a read far outside the mirror.
    icf_set_word(icf_advanced, 20764 + 9312 * 7, 1);
    QCOMPARE(is_at2dpergear_timedelayenabled(&far), 1);
}

void TestParamTable::absentBoostBlockHidesItsMenus()
{
    const int byGear = findRow(350, "Boost vs Gear");
    QVERIFY(byGear >= 0);
    // The mode alone would show the row, so the hidden result that follows can only come from the
    // presence flag.
    icf_set_word(icf_boost, 16, 1); // operating mode: by gear
    setPresent(ICF_BOOST, false);
    QVERIFY(!shown(byGear));
    setPresent(ICF_BOOST, true);
    QVERIFY(shown(byGear));
    // With the block present again, this row is hidden by the mode and not by absence.
    QVERIFY(!shown(findRow(350, "Boost vs RPM")));
}

void TestParamTable::timingOffsetByIgnitionType()
{
    const int row = findRow(224, "Timing Offset");
    QVERIFY(row >= 0);
    // Tries all 256 low bytes. The row shows for 6, 7, 8, 253, 254 and 255, so both edges of each
    // range are covered.
    for (uint32_t b = 0; b < 256; ++b) {
        // The upper bytes are filled with non-zero digits, so a predicate that compared the whole
        // word would fail here.
        icf_set_word(icf_system, 3088, 0x12345600u | b); // only the low byte counts
        const bool expected = (b >= 6 && b <= 8) || b >= 253;
        QVERIFY2(bool(shown(row)) == expected, qPrintable(QString::number(b)));
    }
}

// Predicates on words of the system, boost and water-methanol mirrors, each
// through a real row: the words set, and whether the row shows.
void TestParamTable::wordPredicates_data()
{
    QTest::addColumn<int>("parent");
    QTest::addColumn<QByteArray>("label");
    // The list is flat, three numbers for each word to set. Words left out are zero after init.
    QTest::addColumn<QList<uint>>("words"); // block, offset, value, ...
    QTest::addColumn<bool>("shown");
    using W = QList<uint>;
    // A cylinder row shows while its number does not exceed the count in the word at 16, so with a
    // count of 8, Cyl 9 is the first one hidden.
    QTest::newRow("cyl 9 of 8") << 272 << QByteArray("Cyl 9") << W{0xA7, 16, 8} << false;
    QTest::newRow("cyl 8 of 8") << 272 << QByteArray("Cyl 8") << W{0xA7, 16, 8} << true;
    QTest::newRow("injector set 2 of 2, multiport")
        << 223 << QByteArray("Injector Set 2") << W{0xA7, 44, 1, 0xA7, 256, 2} << true;
    QTest::newRow("injector set 3 of 2")
        << 223 << QByteArray("Injector Set 3") << W{0xA7, 44, 1, 0xA7, 256, 2} << false;
    // The count of 2 would allow set 1, but the word at 44 is 0 and hides it. The same value shows
    // the linkage row in the next case, which is why those two settings can share a word.
    QTest::newRow("injector set 1, throttle body")
        << 223 << QByteArray("Injector Set 1") << W{0xA7, 44, 0, 0xA7, 256, 2} << false;
    QTest::newRow("progressive linkage, throttle body")
        << 223 << QByteArray("Progressive TBI throttle linkage") << W{0xA7, 44, 0} << true;
    QTest::newRow("dwell table, ignition 9")
        << 224 << QByteArray("Dwell Time (Table)") << W{0xA7, 3132, 1, 0xA7, 3088, 9} << true;
    // Same words as the case above with the opposite result: switching the table on replaces the
    // single value.
    QTest::newRow("dwell value, table on")
        << 224 << QByteArray("Dwell Time") << W{0xA7, 3132, 1, 0xA7, 3088, 9} << false;
    QTest::newRow("alpha-n mode 4") << 230 << QByteArray("Alpha-N Idle") << W{0xA7, 28, 4} << true;
    QTest::newRow("alpha-n mode 3") << 230 << QByteArray("Alpha-N Idle") << W{0xA7, 28, 3} << false;
    QTest::newRow("rev 1 off, high only")
        << 243 << QByteArray("Rev Limit 1 Off") << W{0xA7, 4380, 1, 0xA7, 4384, 4} << false;
    QTest::newRow("rev 1 off, soft")
        << 243 << QByteArray("Rev Limit 1 Off") << W{0xA7, 4380, 1, 0xA7, 4384, 3} << true;
    // This predicate is inverted: 1 hides the row, and the cleared word of the next case shows it.
    QTest::newRow("tcc setup word enabled hides")
        << 319 << QByteArray("Unlock TCC during upshift") << W{0xA8, 2124, 1} << false;
    QTest::newRow("tcc setup word clear shows")
        << 319 << QByteArray("Unlock TCC during upshift") << W{} << true;
    QTest::newRow("fixed dome pressure")
        << 448 << QByteArray("Fixed Pressure Value") << W{0xA4, 2564, 1} << true;
    QTest::newRow("boost by gear, 2 gears")
        << 454 << QByteArray("Gear 3") << W{0xA4, 2832, 2} << false;
    QTest::newRow("boost by gear, 3 gears")
        << 454 << QByteArray("Gear 3") << W{0xA4, 2832, 3} << true;
    // Stage 4's type word is at 748 + 1440 = 2188. Type 3 shows the row and type 2 does not.
    QTest::newRow("stage 4 progressive type")
        << 343 << QByteArray("Progressive Control") << W{0xA6, 748 + 480 * 3, 3} << true;
    QTest::newRow("stage 4 dry type")
        << 343 << QByteArray("Progressive Control") << W{0xA6, 748 + 480 * 3, 2} << false;
    // The word in 0xEF is 1 in both nozzle cases, so the nozzle count alone, 2 or 1, makes the
    // difference.
    QTest::newRow("second nozzle, water-methanol present")
        << 1271 << QByteArray("Nozzle #2 size") << W{0xEF, 1296 + 264 * 7, 1, 0xA5, 16, 2} << true;
    QTest::newRow("second nozzle, one nozzle")
        << 1271 << QByteArray("Nozzle #2 size") << W{0xEF, 1296 + 264 * 7, 1, 0xA5, 16, 1} << false;
    QTest::newRow("stage 2 closed loop word 0")
        << 22441 << QByteArray("New Target AFR") << W{0xA6, 972, 1} << true;
    QTest::newRow("stage 2 closed loop word 1")
        << 22441 << QByteArray("New Target AFR") << W{0xA6, 972 + 480, 1} << false;
    QTest::newRow("1D table 3 time delay")
        << 703 << QByteArray("Time Delay") << W{0xAC, 88 + 440, 1} << true;
    // Table 3's delay switch is at 88 + 440 = 528 and table 2's at 308. Setting the neighbour's
    // switch must not show the row, which would happen if the index were off by one.
    QTest::newRow("1D table 3, table 2's delay")
        << 703 << QByteArray("Time Delay") << W{0xAC, 88 + 220, 1} << false;
}

void TestParamTable::wordPredicates()
{
    QFETCH(int, parent);
    QFETCH(QByteArray, label);
    QFETCH(QList<uint>, words);
    QFETCH(bool, shown);
    // The menu has two rows called Time Delay. The first is the switch, so the value row that
    // depends on it is match 1.
    const int nth = label == "Time Delay" ? 1 : 0; // the value row, below its switch
    const int row = findRow(parent, label.constData(), nth);
    QVERIFY(row >= 0);
    // Takes block, offset and value in steps of three. The k + 2 bound keeps an incomplete last
    // group from being read.
    for (int k = 0; k + 2 < words.size(); k += 3)
        icf_set_word(getIcfPointer(int(words[k])), words[k + 1], words[k + 2]);
    // The fetched variable hides the helper of the same name, so the helper is reached through the
    // global scope.
    QCOMPARE(::shown(row), shown);
}

// These tests touch only tables and mirrors in memory, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestParamTable)
#include "tst_paramtable.moc"
