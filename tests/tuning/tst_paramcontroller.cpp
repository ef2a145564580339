// The parameter rules that talk to the controller: the validators that keep a
// pair of limits ordered (refresh, compare, move the partner on both sides),
// the block-presence predicates, and the boost ranges built on the dome
// sensor's refreshed record.
#include "fakecontroller/fakeblocks.h"
#include "support/blocklinktest.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include "mainwindow/startup.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/boostlimits.h"
#include "tuning/params/paramrecords.h"

#include <QtTest>
#include <cstring>
#include <memory>

namespace {

// Copies the bit pattern instead of converting the value: 6000 becomes 0x45BB8000. Validators get
// the edited value as such a word, and setWord() stores it.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

void setPresent(uint32_t id, bool on)
{
    // The entry points at its presence word inside gConfig, and the difference of the two pointers
    // is the offset icf_set_word() needs. The id must be one that icf_find() knows. Only the
    // mirror changes, not the controller's image.
    const icf_list_entry *entry = icf_find(id);
    icf_set_word(gConfig, uint32_t(entry->present - gConfig), on ? 1 : 0);
}

// A record as a test-table cell.
void *rec(const float_validator *record)
{
    // The test column holds plain void pointers, so const is dropped here. The tests cast back to
    // a const record before use.
    return const_cast<float_validator *>(record);
}

void putFloat(unsigned char *mirror, uint32_t offset, float value)
{
    std::memcpy(mirror + offset, &value, 4);
}

} // namespace

// Puts limits, settings and sensor records on the fake controller, calls the parameter rules
// directly, and compares the return value, the bus log, the mirror and the controller's image. The
// rules also work through global flags, so init() resets the ones the tests compare; tests that
// loop over several cases call init() again themselves to start each case clean.
class TestParamController : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void limitPairs_data();
    void limitPairs();
    void partnerBoundary_data();
    void partnerBoundary();
    void limitPairsFollowTheTable();
    void oddValidatorInput();
    void blockPresence_data();
    void blockPresence();
    void advancedTableNames();
    void boostRange_data();
    void boostRange();
    void boostTableScan();
    void pressureConversions();
};

void TestParamController::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestParamController::cleanupTestCase()
{
    closeBlockLink();
    // Mirrors and the debug flag are global, so they are put back when the class is done.
    icf_reset();
    g_debuggingenabled = 0;
}

void TestParamController::init()
{
    icf_reset();
    m_blocks->copyFromMirrors();
    // limitPairs() makes writes fail and doesn't lift that itself. Doing it here also covers a row
    // that stops early at a failed check.
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_WRITE), 0);
    m_blocks->failCommand(icf_command(ICF_TRANS, ICF_OP_WRITE), 0);
    m_blocks->clearLog();
    // Validators set this flag when they move a partner. Left true, it would hide a later case
    // that fails to set it.
    menuRefreshRequired = false;
    g_debuggingenabled = 0;
}

// The controller holds the pair; the mirror starts empty, so the compare can
// only be right when the partner was refreshed first. Values are float bits
// for the limiter and fan rows, plain words for the converter-clutch rows.
void TestParamController::limitPairs_data()
{
    QTest::addColumn<void *>("record");
    QTest::addColumn<uint>("block");
    QTest::addColumn<QList<uint>>("controller"); // offset, word, ...
    QTest::addColumn<uint>("value");
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<int>("returned");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<uint>("partner");
    QTest::addColumn<uint>("partnerAfter"); // in the mirror and on the controller
    using W = QList<uint>;

    // The on limit is at 4372 and the off limit at 4376. On has to stay above off.
    const W mainPair{4372, floatBits(6000), 4376, floatBits(5800)};
    // Equal already counts as broken: off 6000 meets on 6000, so on moves up to 6001.
    QTest::newRow("main off reaches on")
        << rec(&validatorMainRevOffLimit) << 0xA7u << mainPair << floatBits(6000) << false << 1 << 0
        << QStringList{"read a7 4372 4", "write a7 4372 4"} << 4372u << floatBits(6001);
    // 5900 is below the on limit of 6000, so the partner is refreshed but not written.
    QTest::newRow("main off stays below on")
        << rec(&validatorMainRevOffLimit) << 0xA7u << mainPair << floatBits(5900) << false << 1 << 0
        << QStringList{"read a7 4372 4"} << 4372u << floatBits(6000);
    // On drops to 5500, below the off limit of 5800, so off moves to one less, 5499.
    QTest::newRow("main on below off")
        << rec(&validatorMainRevOnLimit) << 0xA7u << mainPair << floatBits(5500) << false << 1 << 0
        << QStringList{"read a7 4376 4", "write a7 4376 4"} << 4376u << floatBits(5499);
    // The partner follows the edited value, not its own old one: on goes from 7000 to 7200 + 1.
    QTest::newRow("limiter 2 off reaches on")
        << rec(&validatorRev2OffLimit) << 0xA7u << W{4404, floatBits(7000), 4408, floatBits(6800)}
        << floatBits(7200) << false << 1 << 0 << QStringList{"read a7 4404 4", "write a7 4404 4"}
        << 4404u << floatBits(7201);
    QTest::newRow("fan 2 on below off")
        << rec(&validatorFan2OnTemperature) << 0xA7u
        << W{4464, floatBits(200), 4468, floatBits(190)} << floatBits(185) << false << 1 << 0
        << QStringList{"read a7 4468 4", "write a7 4468 4"} << 4468u << floatBits(184);
    QTest::newRow("fan 1 off above on")
        << rec(&validatorFan1OffTemperature) << 0xA7u
        << W{4452, floatBits(200), 4456, floatBits(190)} << floatBits(210) << false << 1 << 0
        << QStringList{"read a7 4452 4", "write a7 4452 4"} << 4452u << floatBits(211);

    // The 24 bytes from 2268 span all four duty words, so one refresh serves each of these rules.
    // Being longer than one word, it goes through the CRC comparison before the read.
    const QStringList dutyRefresh{"crc a8 2268 24", "crc a8 2268 24", "read a8 2268 24"};
    // Lock start 40 and end 60, then unlock start 60 and end 20. Locking has to rise from start to
    // end and unlocking has to fall.
    const W duties{2268, 40, 2272, 60, 2280, 60, 2284, 20};
    // Start 60 reaches end 60, so the end moves up to 61.
    QTest::newRow("lock start reaches end")
        << rec(&validatorTCCDutyCycleLockBegin) << 0xA8u << duties << 60u << false << 1 << 0
        << (dutyRefresh + QStringList{"write a8 2272 4"}) << 2272u << 61u;
    QTest::newRow("lock end above start") << rec(&validatorTCCDutyCycleLockEnd) << 0xA8u << duties
                                          << 50u << false << 1 << 0 << dutyRefresh << 2268u << 40u;
    // The unlock end is the lower one of its pair, so raising it to 60 pushes the start up to 61.
    QTest::newRow("unlock end reaches start")
        << rec(&validatorTCCDutyCycleUnlockEnd) << 0xA8u << duties << 60u << false << 1 << 0
        << (dutyRefresh + QStringList{"write a8 2280 4"}) << 2280u << 61u;
    // Start 15 falls below end 20, so the end goes down to 14.
    QTest::newRow("unlock start reaches end")
        << rec(&validatorTCCDutyCycleUnlockBegin) << 0xA8u << duties << 15u << false << 1 << 0
        << (dutyRefresh + QStringList{"write a8 2284 4"}) << 2284u << 14u;
    // The start would have to become 0 - 1, which wraps to 0xFFFFFFFF in an unsigned word. The
    // edit is refused with code 0 and nothing is written.
    QTest::newRow("lock end 0 would wrap the start")
        << rec(&validatorTCCDutyCycleLockEnd) << 0xA8u << W{2268, 0, 2272, 60} << 0u << false << 0
        << 0 << dutyRefresh << 2268u << 0u;

    // The minimum at 2116 has to stay above the disable value at 2136.
    const W clutch{2116, 2500, 2136, 2000};
    // These words are read singly, so the log shows a plain 4-byte read without a CRC query.
    QTest::newRow("clutch minimum reaches disable")
        << rec(&validatorMinTCCRPM) << 0xA8u << clutch << 1800u << false << 1 << 0
        << QStringList{"read a8 2136 4", "write a8 2136 4"} << 2136u << 1799u;
    QTest::newRow("clutch disable reaches minimum")
        << rec(&validatorTCCRPM2Disable) << 0xA8u << clutch << 3000u << false << 1 << 0
        << QStringList{"read a8 2116 4", "write a8 2116 4"} << 2116u << 3001u;
    QTest::newRow("clutch minimum 0 would wrap disable")
        << rec(&validatorMinTCCRPM) << 0xA8u << clutch << 0u << false << 0 << 0
        << QStringList{"read a8 2136 4"} << 2136u << 2000u;
    // The other end of the range: 0xFFFFFFFF + 1 would wrap the minimum to 0, so the edit is
    // refused.
    QTest::newRow("clutch disable at the top would wrap minimum")
        << rec(&validatorTCCRPM2Disable) << 0xA8u << clutch << 0xFFFFFFFFu << false << 0 << 0
        << QStringList{"read a8 2116 4"} << 2116u << 2500u;

    // A partner the controller refuses stays as it was, and the code is handed back.
    QTest::newRow("failed partner write, limiter")
        << rec(&validatorMainRevOffLimit) << 0xA7u << mainPair << floatBits(6000) << true << 0
        << 106 << QStringList{"read a7 4372 4", "write a7 4372 4 err 6"} << 4372u
        << floatBits(6000);
    // The end should move to 61, but the write is refused, so 60 has to remain on both sides. A
    // mirror already showing 61 would no longer match the controller.
    QTest::newRow("failed partner write, clutch")
        << rec(&validatorTCCDutyCycleLockBegin) << 0xA8u << duties << 60u << true << 0 << 106
        << (dutyRefresh + QStringList{"write a8 2272 4 err 6"}) << 2272u << 60u;
}

void TestParamController::limitPairs()
{
    QFETCH(void *, record);
    QFETCH(uint, block);
    QFETCH(QList<uint>, controller);
    QFETCH(uint, value);
    QFETCH(bool, failWrite);
    QFETCH(int, returned);
    QFETCH(int, code);
    QFETCH(QStringList, log);
    QFETCH(uint, partner);
    QFETCH(uint, partnerAfter);
    // The list holds offset and word in turn. Only the controller gets them, so a validator that
    // compares without refreshing sees the reset mirror.
    for (int k = 0; k + 1 < controller.size(); k += 2)
        m_blocks->setWord(block, controller[k], controller[k + 1]);
    // Only the write command fails. The refresh before it still works, which lets the validator
    // reach the point where it wants to move the partner.
    if (failWrite)
        m_blocks->failCommand(icf_command(block, ICF_OP_WRITE), 6);
    const auto *rec = static_cast<const float_validator *>(record);
    QVERIFY(rec->validate);

    OutputCapture err;
    uint32_t edited = value;
    // No row expects -1, so a validator that refuses an edit without storing its code is caught.
    int result = -1;
    QCOMPARE(rec->validate(rec, &edited, &result), returned);
    QCOMPARE(m_blocks->log(), log);
    if (returned != 1)
        QCOMPARE(result, code);
    // The menu needs redrawing only when a partner really moved, that is when the last exchange
    // was a write that succeeded.
    QCOMPARE(menuRefreshRequired, returned == 1 && log.last().startsWith("write"));
    QCOMPARE(edited, value); // the edited value itself is the editor's to write
    const unsigned char *mirror = getIcfPointer(int(block));
    // Mirror and controller are checked separately, since a move that reaches just one of them
    // leaves the two out of step.
    QCOMPARE(icf_word(mirror, partner), partnerAfter);
    QCOMPARE(icf_word(reinterpret_cast<const unsigned char *>(m_blocks->image(block).constData()),
                      partner),
             partnerAfter);
}

// Every validator that compares with a partner, at the boundary: a value equal
// to its partner breaks the order (the partner moves one step), one step away
// keeps it (nothing is written).
void TestParamController::partnerBoundary_data()
{
    QTest::addColumn<void *>("record");
    QTest::addColumn<uint>("block");
    QTest::addColumn<uint>("partner");
    QTest::addColumn<bool>("below"); // the partner stays below the edited value
    QTest::addColumn<bool>("isFloat");
    struct Row {
        const char *name;
        const float_validator *record;
        uint block, partner;
        bool below, isFloat;
    };
    // Limiter and fan rows come in twos, and each names the other's offset as partner. An on limit
    // has its partner below and an off limit has it above. Among the clutch rows the direction
    // depends on the pair: the lock end keeps its start below, while the unlock end keeps its
    // start above.
    const Row rows[] = {
        {"main on", &validatorMainRevOnLimit, 0xA7, 4376, true, true},
        {"main off", &validatorMainRevOffLimit, 0xA7, 4372, false, true},
        {"limiter 1 on", &validatorRev1OnLimit, 0xA7, 4392, true, true},
        {"limiter 1 off", &validatorRev1OffLimit, 0xA7, 4388, false, true},
        {"limiter 2 on", &validatorRev2OnLimit, 0xA7, 4408, true, true},
        {"limiter 2 off", &validatorRev2OffLimit, 0xA7, 4404, false, true},
        {"fan 1 on", &validatorFan1OnTemperature, 0xA7, 4456, true, true},
        {"fan 1 off", &validatorFan1OffTemperature, 0xA7, 4452, false, true},
        {"fan 2 on", &validatorFan2OnTemperature, 0xA7, 4468, true, true},
        {"fan 2 off", &validatorFan2OffTemperature, 0xA7, 4464, false, true},
        {"lock start", &validatorTCCDutyCycleLockBegin, 0xA8, 2272, false, false},
        {"lock end", &validatorTCCDutyCycleLockEnd, 0xA8, 2268, true, false},
        {"unlock start", &validatorTCCDutyCycleUnlockBegin, 0xA8, 2284, true, false},
        {"unlock end", &validatorTCCDutyCycleUnlockEnd, 0xA8, 2280, false, false},
        {"clutch minimum", &validatorMinTCCRPM, 0xA8, 2136, true, false},
        {"clutch disable", &validatorTCCRPM2Disable, 0xA8, 2116, false, false},
    };
    for (const Row &r : rows)
        QTest::newRow(r.name) << rec(r.record) << r.block << r.partner << r.below << r.isFloat;
}

void TestParamController::partnerBoundary()
{
    QFETCH(void *, record);
    QFETCH(uint, block);
    QFETCH(uint, partner);
    QFETCH(bool, below);
    QFETCH(bool, isFloat);
    const auto *rec = static_cast<const float_validator *>(record);
    // Gives a number in the form the row's block stores: 50 becomes 0x42480000 for a float row and
    // stays 50 for a plain word.
    const auto word = [&](int n) { return isFloat ? floatBits(float(n)) : uint32_t(n); };
    const auto partnerWord = [&] {
        return icf_word(reinterpret_cast<const unsigned char *>(m_blocks->image(block).constData()),
                        partner);
    };
    OutputCapture err;
    // With the partner at 50 and kept below, step 0 edits to 50 and expects 49, and step 1 edits
    // to 51 and expects 50 unchanged. With the partner kept above, the edits are 50 and 49, and
    // the expected partners 51 and 50.
    for (const int step : {0, 1}) {
        // QtTest calls init() once per row, not per step. Without this call the flag set in step 0
        // would still be true in step 1.
        init();
        m_blocks->setWord(block, partner, word(50));
        uint32_t edited = word(below ? 50 + step : 50 - step);
        int result = -1;
        QCOMPARE(rec->validate(rec, &edited, &result), 1);
        const uint32_t expected = step ? word(50) : word(below ? 49 : 51);
        QCOMPARE(partnerWord(), expected);
        QCOMPARE(icf_word(getIcfPointer(int(block)), partner), expected);
        QCOMPARE(menuRefreshRequired, step == 0);
    }
}

// A validator moves its partner at the offset it knows; the menu table says
// where the partner limit lives. The two must agree, or a moved limit lands in
// another word of the controller.
void TestParamController::limitPairsFollowTheTable()
{
    // Each pair is listed once; the inner loop runs it in both directions, as each limit has a
    // validator of its own.
    const std::pair<const float_validator *, const float_validator *> pairs[] = {
        {&validatorMainRevOnLimit, &validatorMainRevOffLimit},
        {&validatorRev1OnLimit, &validatorRev1OffLimit},
        {&validatorRev2OnLimit, &validatorRev2OffLimit},
        {&validatorFan1OnTemperature, &validatorFan1OffTemperature},
        {&validatorFan2OnTemperature, &validatorFan2OffTemperature},
        {&validatorTCCDutyCycleLockBegin, &validatorTCCDutyCycleLockEnd},
        {&validatorTCCDutyCycleUnlockBegin, &validatorTCCDutyCycleUnlockEnd},
        {&validatorMinTCCRPM, &validatorTCCRPM2Disable},
    };
    // Goes through the whole menu table, since several rows may share a validator, and returns
    // them all. The pointers lead into myparamlist itself.
    const auto rowsOf = [](const float_validator *record) {
        QList<const param_menu_row *> rows;
        for (int i = 0; i < PARAM_ROW_COUNT; ++i)
            if (static_cast<const void *>(myparamlist[i].validator) == record)
                rows.append(&myparamlist[i]);
        return rows;
    };
    OutputCapture err;
    for (const auto &[a, b] : pairs) {
        for (const auto &[edited, other] : {std::pair{a, b}, std::pair{b, a}}) {
            const auto editedRows = rowsOf(edited);
            const auto partnerRows = rowsOf(other);
            // Without this check a validator missing from the table would leave the loops below
            // empty and the test would pass without testing anything.
            QVERIFY(!editedRows.isEmpty() && !partnerRows.isEmpty());
            for (const param_menu_row *row : editedRows)
                for (const param_menu_row *partner : partnerRows) {
                    const QByteArray where = QByteArray(row->label) + " -> " + partner->label;
                    QCOMPARE(partner->icfId, row->icfId);
                    init();
                    // The same value on both sides breaks the order whichever
                    // side the partner keeps.
                    const bool isFloat = row->icfId == ICF_SYSTEM; // limiters and fans are floats
                    const uint32_t same = isFloat ? floatBits(50) : 50u;
                    // The word goes to the offset the menu table gives, not to the one the
                    // validator uses. That is what makes a disagreement visible.
                    m_blocks->setWord(row->icfId, uint32_t(partner->offset), same);
                    uint32_t value = same;
                    int result = -1;
                    QVERIFY2(edited->validate(edited, &value, &result) == 1, where.constData());
                    const auto image = m_blocks->image(row->icfId);
                    // A validator that moves a word at some other offset leaves this one at 50,
                    // and the check fails.
                    QVERIFY2(icf_word(reinterpret_cast<const unsigned char *>(image.constData()),
                                      uint32_t(partner->offset)) != same,
                             where.constData());
                }
        }
    }
}

void TestParamController::oddValidatorInput()
{
    int result = 0;
    // With no value to check, the validators return 0 and don't follow the pointer.
    QCOMPARE(validate_main_rev_onoff(&validatorMainRevOnLimit, nullptr, &result), 0);
    QCOMPARE(validate_fan_on_temperature(&validatorFan1OnTemperature, nullptr, &result), 0);
    QCOMPARE(validate_TCCMinRPM(&validatorMinTCCRPM, nullptr, &result), 0);
    uint32_t v = 10;
    // A record that names no pair gives the validator no partner to compare with, so it refuses
    // the edit.
    QCOMPARE(validate_main_rev_onoff(&validatorRPMRange, &v, &result), 0); // argument 0
    QCOMPARE(validate_TCCLockUnlockDuty(&validatorRPMRange, &v, &result), 0);
    // All the refusals above have to come before any refresh, so the bus stays silent.
    QVERIFY(m_blocks->log().isEmpty());
    refreshmenubuttons = false;
    // This rule needs neither record nor result pointer. It accepts the value and only asks for
    // the buttons to be refreshed.
    QCOMPARE(validate_ACShutdown(nullptr, &v, nullptr), 1);
    QVERIFY(refreshmenubuttons);
    // init() doesn't touch this flag, so it is put back here for the tests that follow.
    refreshmenubuttons = false;
}

void TestParamController::blockPresence_data()
{
    QTest::addColumn<void *>("predicate");
    QTest::addColumn<uint>("block");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QByteArray>("output");
    auto fn = [](param_predicate p) { return reinterpret_cast<void *>(p); };
    // A present block is compared as a whole from offset 0. Traction prints its result even with
    // diagnostics off, whereas nitrous, below, stays quiet.
    QTest::newRow("traction, quiet")
        << fn(is_trac_available) << 0xABu << true << false << 1 << QStringList{"crc ab 0 5488"}
        << QByteArray("trac synchronized 0\n");
    // The presence word is checked first: an absent block is hidden without any exchange.
    QTest::newRow("traction absent")
        << fn(is_trac_available) << 0xABu << false << false << 0 << QStringList{} << QByteArray();
    QTest::newRow("traction absent, diagnostics")
        << fn(is_trac_available) << 0xABu << false << true << 0 << QStringList{}
        << QByteArray("trac icf not present\n");
    QTest::newRow("nitrous, quiet") << fn(is_nitrous_available) << 0xA6u << true << false << 1
                                    << QStringList{"crc a6 0 6436"} << QByteArray();
    QTest::newRow("water-methanol, diagnostics")
        << fn(is_wm_available) << 0xA5u << true << true << 1 << QStringList{"crc a5 0 1612"}
        << QByteArray("wm synchronized 0\n");
    // The row built in blockPresence() has no condition attached, so the names aren't refreshed.
    // The block still counts as present and the log stays empty.
    QTest::newRow("advanced, names not asked for")
        << fn(is_adv_available) << 0xACu << true << true << 1 << QStringList{}
        << QByteArray("adv names synchronized 0\n");
}

void TestParamController::blockPresence()
{
    QFETCH(void *, predicate);
    QFETCH(uint, block);
    QFETCH(bool, present);
    QFETCH(bool, debug);
    QFETCH(int, shown);
    QFETCH(QStringList, log);
    QFETCH(QByteArray, output);
    // Done after init() has copied the mirrors. Only a word of the global block differs from the
    // controller, so the block under test still matches and costs one CRC query.
    setPresent(block, present);
    g_debuggingenabled = debug;
    const param_menu_row row{"x", "", 1, 0, 0, 0, 0, 0, 0, 2, 0, nullptr};
    OutputCapture err;
    QCOMPARE(reinterpret_cast<param_predicate>(predicate)(&row), shown);
    QCOMPARE(m_blocks->log(), log);
    // The whole output is compared, so a row that expects none also fails on a stray message.
    QCOMPARE(err.text(), output);
}

// Asked to, the advanced block's predicate refreshes the shift settings and
// the names of all 32 tables, which title their pages.
void TestParamController::advancedTableNames()
{
    setPresent(ICF_ADVANCED, true);
    // The argument pair {0, 1} asks for the names. The predicate finds it through the row's last
    // member, which is null in blockPresence().
    const param_condition names{nullptr, is_adv_available, {0, 1}, PARAM_CONDITION};
    const param_menu_row row{"Advanced Tables", "", 115, 500, 0, 0, 0, 0, 0, 2, 0, &names};
    QCOMPARE(is_adv_available(&row), 1);
    const QStringList log = m_blocks->log();
    // One range of shift settings plus 32 names. Mirror and controller match, so each range is a
    // single CRC query and none is read.
    QCOMPARE(log.size(), 33);
    QCOMPARE(log.first(), QString("crc ac 12 32"));
    QCOMPARE(log[1], QString("crc ac 48 20"));
    // Entry 0 is the shift settings, so entry 9 is the ninth table. The tables aren't evenly
    // spaced: the first eight take 220 bytes each (48 + 8 * 220 = 1808), but at that step the last
    // name would be at 6868, not 85904.
    QCOMPARE(log[9], QString("crc ac 1808 20"));
    QCOMPARE(log.last(), QString("crc ac 85904 20"));
}

// The boost range by target mode; in dome mode from the dome sensor's I/O
// record, which is refreshed from the controller first.
void TestParamController::boostRange_data()
{
    QTest::addColumn<float>("mapMin");
    QTest::addColumn<float>("mapMax");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("domeOff");
    QTest::addColumn<uint>("input");
    QTest::addColumn<uint>("ioType");
    QTest::addColumn<float>("low"); // the record's minimum, or its lowest calibrated output
    QTest::addColumn<float>("high");
    QTest::addColumn<QByteArray>("units");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<QString>("unitText");
    QTest::addColumn<QString>("name");

    const QByteArray none;
    // The sensor's 105 kPa is only about 0.73 psig above the 100 kPa zero point, so the upper
    // limit is raised to 1.
    QTest::newRow("MAP 10 to 105")
        << 10.f << 105.f << 0u << 0u << 0u << 0u << 0.f << 0.f << none << 0.f << 1.f << "psig"
        << "Boost Pressure";
    // (300 - 100) kPa times 0.14503774 gives 29.0075 psig.
    QTest::newRow("MAP 20 to 300") << 20.f << 300.f << 0u << 0u << 0u << 0u << 0.f << 0.f << none
                                   << 0.f << 29.007548f << "psig"
                                   << "Boost Pressure";
    QTest::newRow("duty cycle") << 20.f << 300.f << 2u << 0u << 0u << 0u << 0.f << 0.f << none
                                << 0.f << 100.f << "%"
                                << "Duty Cycle";
    // A mode outside the known ones keeps the range 0 to 100 but has no unit.
    QTest::newRow("unknown mode") << 20.f << 300.f << 3u << 0u << 0u << 0u << 0.f << 0.f << none
                                  << 0.f << 100.f << ""
                                  << "Unknown";
    // No dome range applies: the pressure sensor's, never 0..0.
    QTest::newRow("dome limits off") << 20.f << 300.f << 1u << 1u << 80u << 1020u << 100.f << 300.f
                                     << QByteArray("kpa") << 0.f << 29.007548f << "psig"
                                     << "Dome Pressure";
    // Inputs 72 to 152 have a record. 71 and 153 lie just outside, so the range is 0 to 0 and the
    // controller isn't asked.
    QTest::newRow("dome input 71") << 20.f << 300.f << 1u << 0u << 71u << 1020u << 100.f << 300.f
                                   << QByteArray("kpa") << 0.f << 0.f << "psig"
                                   << "Dome Pressure";
    QTest::newRow("dome input 153") << 20.f << 300.f << 1u << 0u << 153u << 1020u << 100.f << 300.f
                                    << QByteArray("kpa") << 0.f << 0.f << "psig"
                                    << "Dome Pressure";
    // The unit is recognised in any case: the rows use KPA, kpa and kPa. The lowest output of 100
    // kPa becomes 0 psig and the highest of 300 becomes 29.0075.
    QTest::newRow("dome calibrated in KPA")
        << 20.f << 300.f << 1u << 0u << 80u << 1020u << 100.f << 300.f << QByteArray("KPA") << 0.f
        << 29.007548f << "psig"
        << "Dome Pressure";
    // Values already in psi are passed on unconverted. Input 152 is the last one with a record.
    QTest::newRow("dome calibrated in psi, input 152")
        << 20.f << 300.f << 1u << 0u << 152u << 1020u << 5.f << 45.f << QByteArray("psi") << 5.f
        << 45.f << "psig"
        << "Dome Pressure";
    QTest::newRow("dome range fields, kPa")
        << 20.f << 300.f << 1u << 0u << 72u << 0u << 100.f << 200.f << QByteArray("kPa") << 0.f
        << 14.503774f << "psig"
        << "Dome Pressure";
    // The units field is read only up to the display format behind it.
    QTest::newRow("dome units without an end")
        << 20.f << 300.f << 1u << 0u << 72u << 0u << 100.f << 200.f << QByteArray("kpaaaa%.1f")
        << 100.f << 200.f << "psig"
        << "Dome Pressure";
}

void TestParamController::boostRange()
{
    QFETCH(float, mapMin);
    QFETCH(float, mapMax);
    QFETCH(uint, mode);
    QFETCH(uint, domeOff);
    QFETCH(uint, input);
    QFETCH(uint, ioType);
    QFETCH(float, low);
    QFETCH(float, high);
    QFETCH(QByteArray, units);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(QString, unitText);
    QFETCH(QString, name);
    // The boost settings and sensor limits go straight into the mirrors, and the getters use them
    // from there. Only the dome record has to be fetched.
    putFloat(icf_sensor, 80, mapMin);
    putFloat(icf_sensor, 140, mapMax);
    icf_set_word(icf_boost, 24, mode);
    icf_set_word(icf_boost, 72, domeOff);
    icf_set_word(icf_boost, 1408, input);

    // The sensor's record is only on the controller.
    const bool usable = input >= 72 && input <= 152;
    // Records are 332 bytes long and start at 12, so input 72 is at 12, input 80 at 2668 and input
    // 152 at 26572. For an input below 72 the unsigned subtraction wraps, so this offset is used
    // only when the input is usable.
    const uint32_t at = 12 + 332 * (input - 72);
    if (usable) {
        QByteArray io = m_blocks->image(ICF_IO);
        unsigned char *record = reinterpret_cast<unsigned char *>(io.data()) + at;
        icf_set_word(record, 68, ioType);
        putFloat(record, 72, low);
        putFloat(record, 76, high);
        // Copied without a terminator, so a text longer than the units field runs on into the
        // bytes behind it, as the last row needs.
        std::memcpy(record + 104, units.constData(), size_t(units.size()));
        // For 100 and 300 the table is 200 everywhere except 100 at index 7 and 300 at index 9.
        // Taking just the first and last entries as the range would give 200 to 200.
        for (int i = 0; i < 16; ++i) // the calibration, lowest and highest in the middle
            putFloat(record, 212 + 4 * i, i == 7 ? low : i == 9 ? high : (low + high) / 2);
        m_blocks->setImage(ICF_IO, io);
    }

    QCOMPARE(getBoostUnits(), unitText);
    QCOMPARE(getBoostName(), name);
    // The conversion from kPa runs in floating point, so a small difference is allowed.
    QVERIFY2(qAbs(getBoostMin() - min) < 1e-4f, qPrintable(QString::number(getBoostMin())));
    QVERIFY2(qAbs(getBoostMax() - max) < 1e-4f, qPrintable(QString::number(getBoostMax())));
    // The log is searched and not compared as a whole, because several getters run and CRC queries
    // surround the read. Without a usable dome record, no getter may use the bus at all.
    if (mode == 1 && !domeOff && usable)
        QVERIFY(m_blocks->log().contains(QString("read a3 %1 332").arg(at)));
    else
        QVERIFY(m_blocks->log().isEmpty());
}

void TestParamController::boostTableScan()
{
    QVERIFY(!areBoostValuesBelowMin(0));
    QVERIFY(!areBoostValuesAboveMax(0));
    // The by-RPM tables are not part of the scan; NaN is neither below nor above.
    putFloat(icf_boost, 3892 + 100, -50);
    putFloat(icf_boost, 2576, std::numeric_limits<float>::quiet_NaN());
    QVERIFY(!areBoostValuesBelowMin(0));
    QVERIFY(!areBoostValuesAboveMax(0));
    // Each stage has 16 floats, 64 bytes, so this is stage index 5, value index 15, at offset
    // 5348. A scan that stops one stage or one value early misses it.
    putFloat(icf_boost, 4968 + 64 * 5 + 4 * 15, -1); // last manual stage, last value
    QVERIFY(areBoostValuesBelowMin(0));
    // The comparison is strict: a value equal to the limit is still inside the range.
    QVERIFY(!areBoostValuesBelowMin(-1));
    // The first value of table index 7, at 2868 + 448 = 3316.
    putFloat(icf_boost, 2868 + 64 * 7, 31); // eighth gear table
    QVERIFY(areBoostValuesAboveMax(30));
    QVERIFY(!areBoostValuesAboveMax(31));
}

void TestParamController::pressureConversions()
{
    // Psi here is gauge pressure with its zero at 100 kPa, so 200 kPa gives 100 * 0.14503774. The
    // way back has to add the 100 again.
    QCOMPARE(convertKPAtoPSI(200), 14.503774f);
    QCOMPARE(convertPSItoKPA(14.503774f), 200.f);
    QCOMPARE(convertKPAtoINHG(100), 29.529984f);
    QVERIFY(qAbs(convertKPAtoINHG(0) - 59.059967f) < 1e-4f);
    // The pressure sensor's limits come from offsets 80 and 140 of the sensor mirror, the same two
    // fields boostRange() sets up.
    putFloat(icf_sensor, 80, 20);
    putFloat(icf_sensor, 140, 250);
    QCOMPARE(getMAPMin(), 20.f);
    QCOMPARE(getMAPMax(), 250.f);
}

QTEST_GUILESS_MAIN(TestParamController)
#include "tst_paramcontroller.moc"
