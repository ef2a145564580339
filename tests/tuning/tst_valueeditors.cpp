// The single-value pages of the controller editor against the fake
// controller: what each page reads and writes (exact exchanges), the keypad
// limits it opens with, validators, failed reads and writes, the choice and
// check-box pages, the slider, and the ignition-cycle notice.
#include "fakecontroller/fakeblocks.h"
#include "support/blocklinktest.h"
#include "support/eventwait.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include "gauges/smallwidgets.h"
#include "input/myqslider.h"
#include "input/numericparamedit.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/paramrecords.h"
#include "tuning/widgets/u32paramedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// One decimal and a unit: 12.5 appears as "12.5" on the page and as "12.5 psi" on the menu button.
const float_validator percent = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0, 100, 1, "%.1f", "psi"};
const float_validator whole = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0, 5000, 0, "%.0f", "rpm"};
// The entry with the null name ends the list, so the combo box holds three items. The values have
// gaps on purpose of use: index 2 stands for 7, and 5 matches no entry.
const enum_item colours[] = {{"Red", 1}, {"Green", 2}, {"Blue", 7}, {nullptr, 0}};
const enum_validator colourChoice = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, colours};
// The slider works in whole positions of a tenth: the range 0 to 10 becomes 0 to 100 and the step
// 0.5 becomes 5.
const slider_array tenths = {{0, 0, 0}, 0, 10, 1, 0.5f, "%.1f", ""};

// Copies the bit pattern, as the blocks store a float in a 32-bit word. Comparing the words is
// exact, while QCOMPARE on two floats allows a small tolerance.
uint32_t bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

float asFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Fills in the columns the tests do not vary. The 1 after the empty string equals the menu number
// the dialogs are opened with, and the size is 4 bytes, one word. The label and record pointers
// are stored as given, so both must outlive the table.
param_menu_row row(const char *label, int kind, uint32_t id, uint32_t offset,
                   const param_condition *record, int ignition = 0, int flags = 0)
{
    return {label, "", 1, 0, 0, id, int32_t(offset), 4, ignition, kind, flags, record};
}

// Null when the stack is empty, which the tests use as the sign that no page is open.
QWidget *page(zarnCustomize &d)
{
    return d.findChild<QStackedWidget *>()->currentWidget();
}

// Looks each button up afresh just before its click. A missing key fails the test and ends this
// helper, but the caller carries on with its next line. After "Set" the page may be closed, so
// callers fetch it again instead of using the old pointer.
void press(QWidget *w, const QStringList &keys)
{
    for (const QString &k : keys) {
        QPushButton *b = buttonWithText(w, k);
        QVERIFY2(b, qPrintable(k));
        QTest::mouseClick(b, Qt::LeftButton);
    }
}

// The read and write lines of the log, without the CRC queries of the
// button refreshes.
QStringList valueExchanges(const FakeBlocks &blocks)
{
    QStringList out;
    for (const QString &line : blocks.log())
        if (!line.startsWith(QLatin1String("crc")))
            out << line;
    return out;
}

// The anchor keeps the match to the start of the line, where the log names the operation. A full
// line reads "write a7 100 4": block, offset and size.
QStringList writes(const FakeBlocks &blocks)
{
    return blocks.log().filter(QRegularExpression(QStringLiteral("^write")));
}

// Keys are pressed on a shown dialog, as on the screen.
void showEditor(zarnCustomize &d)
{
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
}

// Asks isHidden and not isVisible, because visibility also depends on the parents being on screen.
// A dialog without the label counts as not showing the notice.
bool ignitionShown(zarnCustomize &d)
{
    for (auto *l : d.findChildren<QLabel *>())
        if (l->text() == QLatin1String("Ignition Cycle Required"))
            return !l->isHidden();
    return false;
}

QString description(zarnCustomize &d, const QString &label)
{
    auto *b = d.findChild<myScrollMenuButton *>(QStringLiteral("submenuItem:") + label);
    // The placeholder keeps a missing button apart from a button with an empty description when a
    // comparison fails.
    return b ? b->description() : QStringLiteral("<no button>");
}

} // namespace

// The controller link is opened once for the whole class, and m_blocks and m_link, inherited from
// the base class, are shared by the tests. What keeps the tests apart is init and cleanup, which
// run around each test and each data row.
class TestValueEditors : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void numericPageReadsAndWritesOnce();
    void numericLimits_data();
    void numericLimits();
    void validatorPartnerWrittenFirst();
    void realPageWritesOnlyItsRows();
    void refusedValidationShowsBox_data();
    void refusedValidationShowsBox();
    void failedWriteKeepsControllerValue();
    void readFailureOpensNoPage();
    void toggle_data();
    void toggle();
    void handHeldRecordCommandWords();
    void choiceReadOnly();
    void choiceUnknownValueNeedsSelection();
    void choiceReadFailure();
    void choiceWriteFailure();
    void checkBoxPage();
    void unsignedPage();
    void sliderPage();
    void typedOnAKeyboard_data();
    void typedOnAKeyboard();

private:
    // Takes over the rows, appends an empty end row and hands the dialog a pointer into the
    // member. The count is taken before the end row is added, and the pointer after it, since
    // push_back may move the storage.
    void useTable(std::vector<param_menu_row> rows)
    {
        m_table = std::move(rows);
        const int n = int(m_table.size());
        m_table.push_back({});
        zarnCustomize::setMenuTable(m_table.data(), n);
    }

    // Backs the table in use, so it must stay unchanged while a dialog is open. The dialogs are
    // locals of the tests and are gone before cleanup withdraws the table.
    std::vector<param_menu_row> m_table;
};

void TestValueEditors::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestValueEditors::cleanupTestCase()
{
    closeBlockLink();
    icf_reset();
}

void TestValueEditors::init()
{
    // The order matters: the mirrors are reset first and then copied to the controller, so both
    // sides start equal, and the log is emptied last so that it begins with the test's own
    // traffic.
    icf_reset();
    m_blocks->copyFromMirrors();
    m_blocks->clearLog();
    // These two flags are globals and would otherwise carry a refresh request from one test into
    // the next.
    refreshmenubuttons = false;
    menuRefreshRequired = false;
}

void TestValueEditors::cleanup()
{
    zarnCustomize::setMenuTable(nullptr, 0);
    // Clears the injected errors for five blocks and three operations, 15 commands in all. It is
    // done here because cleanup also runs after a test that failed halfway.
    for (uint32_t id : {ICF_SYSTEM, ICF_TRANS, ICF_BOOST, ICF_SENSOR, ICF_HANDHELD})
        for (icf_op op : {ICF_OP_READ, ICF_OP_WRITE, ICF_OP_CRC})
            m_blocks->failCommand(icf_command(id, op), 0);
    // Delivers deletions queued with deleteLater, so that widgets of this test do not linger into
    // the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestValueEditors::numericPageReadsAndWritesOnce()
{
    useTable({row("Pressure", PARAM_KIND_NUMBER, ICF_SYSTEM, 100, &percent)});
    m_blocks->setWord(ICF_SYSTEM, 100, bits(12.5f));
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    // Emptied once the dialog is up, so that traffic from filling the menu buttons is not counted
    // as the page's.
    m_blocks->clearLog();

    QCOMPARE(d.doEditNumeric(0, &percent), 0);
    QWidget *p = page(d);
    QVERIFY(p && p->findChild<numericParamEdit *>());
    QCOMPARE(p->findChild<QLineEdit *>()->text(), QStringLiteral("12.5"));
    // Opening the page costs one read of the word and nothing else.
    QCOMPARE(valueExchanges(*m_blocks), QStringList{"read a7 100 4"});
    press(p, {"4", "2", "Set"});

    // The log was not emptied after opening, so the page's read is still its first entry, ahead of
    // the single write.
    QCOMPARE(valueExchanges(*m_blocks).value(0), QStringLiteral("read a7 100 4"));
    QCOMPARE(writes(*m_blocks), QStringList{"write a7 100 4"});
    // The new value has to arrive on both sides, in the local mirror here and in the controller's
    // block below.
    QCOMPARE(asFloat(icf_word(icf_system, 100)), 42.0f);
    QCOMPARE(
        asFloat(icf_word(
            reinterpret_cast<const unsigned char *>(m_blocks->image(ICF_SYSTEM).constData()), 100)),
        42.0f);
    QCOMPARE(description(d, QStringLiteral("Pressure")), QStringLiteral("42.0 psi"));
    QVERIFY(!page(d));
    QVERIFY(!ignitionShown(d));
}

void TestValueEditors::numericLimits_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("record");
    QTest::addColumn<QString>("bottom");
    QTest::addColumn<QString>("top");
    // Without a record the keypad opens with -100 to 100.
    QTest::newRow("no record") << int(PARAM_KIND_NUMBER) << false << "-100"
                               << "100";
    QTest::newRow("record") << int(PARAM_KIND_NUMBER) << true << "0"
                            << "100";
    // Boost by MAP: 0 psig up to the sensor's top (300 kPa), as far as one
    // decimal can go.
    QTest::newRow("launch target") << int(PARAM_KIND_BOOST_PRESSURE) << false << "0"
                                   << "29";
}

void TestValueEditors::numericLimits()
{
    QFETCH(int, kind);
    QFETCH(bool, record);
    QFETCH(QString, bottom);
    QFETCH(QString, top);
    useTable({row("Launch Target", kind, ICF_BOOST, 36, record ? &percent : nullptr)});
    m_blocks->setWord(ICF_BOOST, 36, bits(1.0f));
    // The top follows from this word: 300 kPa absolute is roughly 199 kPa above the atmosphere,
    // about 28.8 psi, which the label rounds to 29. The rows that are not boost pressure do not
    // depend on it.
    m_blocks->setWord(ICF_SENSOR, 140, bits(300.0f));
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    // The tap goes through the dispatch, which picks the limits by kind.
    d.handleClick(0);
    QWidget *p = page(d);
    QVERIFY(p);
    QStringList labels;
    for (auto *l : p->findChild<numericParamEdit *>()->findChildren<QLabel *>())
        labels << l->text();
    // The labels are searched and not compared as a list, because the keypad's other labels are of
    // no interest here.
    QVERIFY2(labels.contains(bottom) && labels.contains(top), qPrintable(labels.join('|')));

    // Without a record nothing validates: the typed value goes out as it is.
    m_blocks->clearLog();
    press(p, {"2", "Set"});
    QCOMPARE(writes(*m_blocks), QStringList{"write a4 36 4"});
    QCOMPARE(asFloat(icf_word(icf_boost, 36)), 2.0f);
}

void TestValueEditors::validatorPartnerWrittenFirst()
{
    // The main limiter's on value keeps its off value (offset 4376) below it.
    useTable({row("Rev On", PARAM_KIND_NUMBER, ICF_SYSTEM, 4372, &validatorMainRevOnLimit)});
    // The pair starts in order, 7000 above 6000. Typing 5000 puts the on value below the off
    // value, so the partner has to move to 5000 - 1 = 4999.
    m_blocks->setWord(ICF_SYSTEM, 4372, bits(7000));
    m_blocks->setWord(ICF_SYSTEM, 4376, bits(6000));
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    QCOMPARE(d.doEditNumeric(0, &validatorMainRevOnLimit), 0);
    m_blocks->clearLog();
    press(page(d), {"5", "0", "0", "0", "Set"});

    // The partner goes out first. In the other order the controller would hold on 5000 with off
    // 6000 between the two writes.
    QCOMPARE(writes(*m_blocks), (QStringList{"write a7 4376 4", "write a7 4372 4"}));
    const auto *image =
        reinterpret_cast<const unsigned char *>(m_blocks->image(ICF_SYSTEM).constData());
    QCOMPARE(asFloat(icf_word(image, 4376)), 4999.0f);
    QCOMPARE(asFloat(icf_word(image, 4372)), 5000.0f);
}

// Each numeric row of a real menu page (the main rev limiter's) writes exactly
// its own bytes of the block, and reads back through its own row.
void TestValueEditors::realPageWritesOnlyItsRows()
{
    // A menu of the built-in table. No table is set in this test, so the dialog takes indices into
    // myparamlist.
    const int menu = 391;
    // Starting from 8000 and 6000, typing 7500 leaves the pair at 7500 and 6000, and typing 6500
    // then leaves it at 7500 and 6500, so on stays above off throughout.
    m_blocks->setWord(ICF_SYSTEM, 4372, bits(8000));
    m_blocks->setWord(ICF_SYSTEM, 4376, bits(6000));
    zarnCustomize d(nullptr, menu, QStringLiteral("Rev Limit"));
    showEditor(d);
    // Values that keep the pair ordered, so no validator moves a partner.
    const std::pair<const char *, float> typed[] = {{"Main Rev Limit On", 7500},
                                                    {"Main Rev Limit Off", 6500}};
    for (const auto &[label, value] : typed) {
        // The search covers menu and label together, and -1 remains if the row is not found, which
        // stops the test before the table is indexed.
        int index = -1;
        for (int i = 0; i < PARAM_ROW_COUNT; ++i)
            if (myparamlist[i].parentMenu == menu && std::strcmp(myparamlist[i].label, label) == 0)
                index = i;
        QVERIFY2(index >= 0, label);
        const param_menu_row &r = myparamlist[index];
        QCOMPARE(r.kind, PARAM_KIND_NUMBER);
        // A copy taken before the edit, against which every byte outside the row is compared
        // afterwards.
        const QByteArray before = m_blocks->image(r.icfId);
        QCOMPARE(d.doEditNumeric(index, param_float_validator(r)), 0);
        QWidget *p = page(d);
        QVERIFY2(p, label);
        QStringList keys;
        for (const QChar c : QString::number(value))
            keys << QString(c);
        press(p, keys << QStringLiteral("Set"));
        const QByteArray after = m_blocks->image(r.icfId);
        QCOMPARE(after.size(), before.size());
        // The row owns the bytes from offset up to but not including offset + size. For offset
        // 4372 and size 4 these are 4372 to 4375, and 4376 already belongs to the partner.
        for (int b = 0; b < after.size(); ++b)
            if (b < r.offset || b >= r.offset + r.size)
                QVERIFY2(
                    after[b] == before[b],
                    qPrintable(
                        QStringLiteral("%1: byte %2 changed").arg(QLatin1String(label)).arg(b)));
        QCOMPARE(asFloat(icf_word(reinterpret_cast<const unsigned char *>(after.constData()),
                                  uint32_t(r.offset))),
                 value);
        // The mirror is checked through the row's own block id and offset, the same pair that
        // located the word in the controller's image.
        QCOMPARE(asFloat(icf_word(getIcfPointer(int(r.icfId)), uint32_t(r.offset))), value);
    }
}

void TestValueEditors::refusedValidationShowsBox_data()
{
    // The two rows reach the box by different routes. With 500 the partner must drop from 1000 to
    // below 500, and that write is refused with error 6. With 0 the partner would have to go below
    // 0, which an unsigned word cannot do.
    QTest::addColumn<uint>("partnerError"); // 0: the validator refuses by itself
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("box");
    QTest::newRow("partner write refused")
        << 6u << QStringList{"5", "0", "0", "Set"}
        << "Cannot change ECU settings due to password protection";
    QTest::newRow("partner cannot go below 0") << 0u << QStringList{"0", "Set"} << "0 is not valid";
}

void TestValueEditors::refusedValidationShowsBox()
{
    QFETCH(uint, partnerError);
    QFETCH(QStringList, keys);
    QFETCH(QString, box);
    // Minimum speed to lock the converter (u32, trans 2116); the speed to
    // unlock it (2136) stays below.
    useTable({row("TCC Min", PARAM_KIND_UNSIGNED, ICF_TRANS, 2116, &validatorMinTCCRPM, 1)});
    m_blocks->setWord(ICF_TRANS, 2116, 1500);
    m_blocks->setWord(ICF_TRANS, 2136, 1000);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    // The limits 0 to 5000 let both 500 and 0 through the keypad, so Set is enabled and the
    // refusal comes from the validator.
    QCOMPARE(d.doEditu32(0, &whole), 0);
    if (partnerError)
        m_blocks->failCommand(icf_command(ICF_TRANS, ICF_OP_WRITE), partnerError);
    m_blocks->clearLog();

    QString seen;
    // Armed before the keys, since the box is modal and the click on Set does not return until it
    // is answered.
    answerNextMessageBox(QString(), &seen);
    press(page(d), keys);
    QCOMPARE(seen, box);
    // Nothing of the value was written, and both words are what the
    // controller holds.
    for (const QString &line : valueExchanges(*m_blocks))
        QVERIFY2(!line.startsWith(QLatin1String("write a8 2116")), qPrintable(line));
    QCOMPARE(icf_word(icf_trans, 2116), 1500u);
    QCOMPARE(icf_word(icf_trans, 2136), 1000u);
    // A refusal still closes the page, and the ignition notice appears although the value was not
    // changed.
    QVERIFY(!page(d));
    QVERIFY(ignitionShown(d));
}

void TestValueEditors::failedWriteKeepsControllerValue()
{
    useTable({row("Pressure", PARAM_KIND_NUMBER, ICF_SYSTEM, 100, &percent, 1)});
    m_blocks->setWord(ICF_SYSTEM, 100, bits(12.5f));
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    QCOMPARE(d.doEditNumeric(0, &percent), 0);
    // Injected after the page has opened, because the read failure set below would otherwise stop
    // the page from opening. The box shows the error plus 100, so 4 becomes 104.
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_WRITE), 4);
    // Nor can the button's refresh bring the controller's value back.
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_READ), 4);

    QString seen;
    answerNextMessageBox(QString(), &seen);
    press(page(d), {"7", "Set"});
    QCOMPARE(seen, QStringLiteral("Error 104 communicating with ECU"));
    // With reads failing too, 12.5 cannot have been fetched again: the mirror must hold the old
    // value by itself.
    QCOMPARE(asFloat(icf_word(icf_system, 100)), 12.5f);
    QCOMPARE(description(d, QStringLiteral("Pressure")), QStringLiteral("12.5 psi"));
    // A page's Set shows the notice even when the write failed.
    QVERIFY(ignitionShown(d));
}

void TestValueEditors::readFailureOpensNoPage()
{
    useTable({row("Pressure", PARAM_KIND_NUMBER, ICF_SYSTEM, 100, &percent)});
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    // Set after the dialog is shown, so that the failing read is the page's own. The call returns
    // 100 + 6 = 106, and code 6 has a text of its own instead of a number.
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_READ), 6);
    QString seen;
    answerNextMessageBox(QString(), &seen);
    QCOMPARE(d.doEditNumeric(0, &percent), 106);
    QCOMPARE(seen, QStringLiteral("Cannot read ECU settings due to password protection"));
    QVERIFY(!page(d));
}

void TestValueEditors::toggle_data()
{
    QTest::addColumn<uint>("before");
    QTest::addColumn<uint>("writeError");
    QTest::addColumn<uint>("after");
    QTest::addColumn<bool>("notice");
    // The start value 5 is not 1 but still counts as on, so the toggle goes to 0. The check-box
    // page treats the same 5 as unticked.
    QTest::newRow("5 gives 0") << 5u << 0u << 0u << true;
    QTest::newRow("0 gives 1") << 0u << 0u << 1u << true;
    QTest::newRow("refused") << 0u << 6u << 0u << false;
}

void TestValueEditors::toggle()
{
    QFETCH(uint, before);
    QFETCH(uint, writeError);
    QFETCH(uint, after);
    QFETCH(bool, notice);
    useTable({row("Switch", PARAM_KIND_ENABLED, ICF_SYSTEM, 100, nullptr, 1)});
    m_blocks->setWord(ICF_SYSTEM, 100, before);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    m_blocks->clearLog();
    if (writeError)
        m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_WRITE), writeError);

    QString seen;
    // Armed only for the refused row. In the other rows an armed answer would wait for a box that
    // does not come.
    if (writeError)
        answerNextMessageBox(QString(), &seen);
    const int r = d.doToggleBool(0);
    QCOMPARE(r, writeError ? int(100 + writeError) : 0);
    if (writeError)
        QCOMPARE(seen, QStringLiteral("Cannot change ECU settings due to password protection"));
    // No read first: the toggle starts from the mirror.
    QCOMPARE(valueExchanges(*m_blocks).value(0).left(13), QStringLiteral("write a7 100 "));
    QCOMPARE(icf_word(icf_system, 100), after);
    QCOMPARE(description(d, QStringLiteral("Switch")),
             after ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    // Unlike Set on a page, a toggle that was refused does not bring up the ignition notice.
    QCOMPARE(ignitionShown(d), notice);
}

void TestValueEditors::handHeldRecordCommandWords()
{
    useTable({row("Target", PARAM_KIND_NUMBER, ICF_HANDHELD, 272, &percent),
              row("Sw", PARAM_KIND_TRUE_FALSE, ICF_HANDHELD, 276, nullptr)});
    m_blocks->setWord(ICF_HANDHELD, 272, bits(14.7f));
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    // This test looks at the raw request headers and not at the log, because the command word
    // itself is what it checks.
    m_link->ecu().clearRequests();

    QCOMPARE(d.doEditNumeric(0, &percent), 0);
    QCOMPARE(d.doToggleBool(1), 0);
    std::vector<uint32_t> words;
    // Filtering by the two offsets leaves out unrelated requests, such as the CRC queries.
    for (const auto &r : m_link->ecu().requests())
        if (r.header.offset == 272 || r.header.offset == 276)
            words.push_back(r.header.command);
    // Guards front() below against an empty list. At least one read and one write are expected.
    QVERIFY(words.size() >= 2);
    // The page's read at offset 272 comes first and carries 0x100C9. The write of the toggle
    // carries 0x100CA.
    QCOMPARE(words.front(), 0x100C9u);
    QVERIFY(std::find(words.begin(), words.end(), 0x100CAu) != words.end());
    QCOMPARE(icf_word(hh_config, 276), 1u);
}

void TestValueEditors::choiceReadOnly()
{
    useTable(
        {row("Colour", PARAM_KIND_CHOICE, ICF_SYSTEM, 100, &colourChoice, 0, PARAM_FLAG_READONLY)});
    m_blocks->setWord(ICF_SYSTEM, 100, 2);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    d.doEditCombo(0);
    QWidget *p = page(d);
    QVERIFY(p);
    // A read-only row offers a single Ok in place of Set and Cancel, and its combo box is disabled
    // but still shows the name for the stored 2.
    QVERIFY(buttonWithText(p, QStringLiteral("Ok")));
    QVERIFY(!buttonWithText(p, QStringLiteral("Set")));
    QVERIFY(!buttonWithText(p, QStringLiteral("Cancel")));
    auto *combo = p->findChild<QComboBox *>();
    QVERIFY(!combo->isEnabled());
    QCOMPARE(combo->currentText(), QStringLiteral("Green"));
    bool plainLabel = false;
    for (auto *l : p->findChildren<QLabel *>())
        plainLabel |= l->text() == QLatin1String("<font size=-1>Colour</font>");
    QVERIFY(plainLabel);
}

void TestValueEditors::choiceUnknownValueNeedsSelection()
{
    useTable({row("Colour", PARAM_KIND_CHOICE, ICF_SYSTEM, 100, &colourChoice, 1)});
    // No entry has the value 5, so nothing is selected, and Set stays disabled until the user
    // picks an entry. Otherwise Set could write a choice nobody made.
    m_blocks->setWord(ICF_SYSTEM, 100, 5);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    m_blocks->clearLog();
    d.doEditCombo(0);
    QWidget *p = page(d);
    QVERIFY(p);
    auto *combo = p->findChild<QComboBox *>();
    QPushButton *set = buttonWithText(p, QStringLiteral("Set"));
    QCOMPARE(combo->currentIndex(), -1);
    QVERIFY(!set->isEnabled());
    QCOMPARE(combo->count(), 3);
    bool prompt = false;
    for (auto *l : p->findChildren<QLabel *>())
        prompt |= l->text() == QLatin1String("<font size=-1>Select new value for Colour</font>");
    QVERIFY(prompt);

    // Index 2 is Blue, and the word written is its value 7, not the index.
    combo->setCurrentIndex(2);
    QVERIFY(set->isEnabled());
    QTest::mouseClick(set, Qt::LeftButton);
    QCOMPARE(valueExchanges(*m_blocks).value(0), QStringLiteral("read a7 100 4"));
    QCOMPARE(writes(*m_blocks), QStringList{"write a7 100 4"});
    QCOMPARE(icf_word(icf_system, 100), 7u);
    QCOMPARE(description(d, QStringLiteral("Colour")), QStringLiteral("Blue"));
    QVERIFY(ignitionShown(d));
}

void TestValueEditors::choiceReadFailure()
{
    useTable({row("Colour", PARAM_KIND_CHOICE, ICF_SYSTEM, 100, &colourChoice)});
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_READ), 3);
    m_blocks->clearLog();
    QString seen;
    answerNextMessageBox(QString(), &seen);
    // The call has no result to compare, so the failure is judged by the box, the absent page and
    // a log without writes.
    d.doEditCombo(0);
    QCOMPARE(seen, QStringLiteral("Error 103 communicating with ECU"));
    QVERIFY(!page(d));
    for (const QString &line : m_blocks->log())
        QVERIFY2(!line.startsWith(QLatin1String("write")), qPrintable(line));
}

void TestValueEditors::choiceWriteFailure()
{
    useTable({row("Colour", PARAM_KIND_CHOICE, ICF_SYSTEM, 100, &colourChoice, 1)});
    m_blocks->setWord(ICF_SYSTEM, 100, 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    d.doEditCombo(0);
    QWidget *p = page(d);
    p->findChild<QComboBox *>()->setCurrentIndex(1);
    // Both failures are set once the page is open, as its opening read must succeed. With reads
    // refused as well, the 1 and "Red" below can only come from what the mirror held.
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_WRITE), 6);
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_READ), 6);
    QString seen;
    answerNextMessageBox(QString(), &seen);
    QTest::mouseClick(buttonWithText(p, QStringLiteral("Set")), Qt::LeftButton);
    QCOMPARE(seen, QStringLiteral("Cannot change ECU settings due to password protection"));
    QCOMPARE(icf_word(icf_system, 100), 1u);
    QCOMPARE(description(d, QStringLiteral("Colour")), QStringLiteral("Red"));
    QVERIFY(ignitionShown(d));
}

void TestValueEditors::checkBoxPage()
{
    useTable({row("Flag", PARAM_KIND_TRUE_FALSE, ICF_SYSTEM, 100, nullptr)});
    m_blocks->setWord(ICF_SYSTEM, 100, 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    QCOMPARE(d.doEditBool(0), 0);
    QWidget *p = page(d);
    auto *box = p->findChild<QCheckBox *>();
    QVERIFY(box->isChecked());
    // Changing the box alone sends nothing to the controller; the write comes with Set.
    box->setChecked(false);
    m_blocks->clearLog();
    QTest::mouseClick(buttonWithText(p, QStringLiteral("Set")), Qt::LeftButton);
    QCOMPARE(writes(*m_blocks), QStringList{"write a7 100 4"});
    QCOMPARE(icf_word(icf_system, 100), 0u);
    QCOMPARE(description(d, QStringLiteral("Flag")), QStringLiteral("False"));

    // A value other than exactly 1 leaves the box unticked.
    m_blocks->setWord(ICF_SYSTEM, 100, 5);
    // The first page was closed by Set, so this opens a new one that reads the changed word.
    QCOMPARE(d.doEditBool(0), 0);
    QVERIFY(!page(d)->findChild<QCheckBox *>()->isChecked());
}

void TestValueEditors::unsignedPage()
{
    useTable({row("Speed", PARAM_KIND_UNSIGNED, ICF_SYSTEM, 100, &whole)});
    m_blocks->setWord(ICF_SYSTEM, 100, 1250);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    // Called without limits, so the row's own record applies and 3000 lies within its 0 to 5000.
    QCOMPARE(d.doEditu32(0, nullptr), 0);
    QWidget *p = page(d);
    QVERIFY(p->findChild<u32ParamEdit *>());
    QCOMPARE(p->findChild<QLineEdit *>()->text(), QStringLiteral("1250"));
    QPushButton *set = buttonWithText(p, QStringLiteral("Set"));
    QVERIFY(set->isEnabled());
    press(p, {"Clr"});
    // An empty text is not a number that could be sent, so Set is disabled until digits follow.
    QVERIFY(!set->isEnabled());
    press(p, {"3", "0", "0", "0"});
    QVERIFY(set->isEnabled());
    m_blocks->clearLog();
    press(p, {"Set"});
    QCOMPARE(writes(*m_blocks), QStringList{"write a7 100 4"});
    QCOMPARE(icf_word(icf_system, 100), 3000u);
    QCOMPARE(description(d, QStringLiteral("Speed")), QStringLiteral("3000 rpm"));
}

void TestValueEditors::sliderPage()
{
    useTable({row("Time", PARAM_KIND_SLIDER, ICF_SYSTEM, 100, nullptr, 1)});
    m_blocks->setWord(ICF_SYSTEM, 100, bits(2.5f));
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    QCOMPARE(d.doEditSlider(0, &tenths), 0);
    QWidget *p = page(d);
    auto *slider = p->findChild<myQSlider *>();
    auto *text = p->findChild<QLineEdit *>();
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->singleStep(), 5);
    QCOMPARE(slider->pageStep(), 10);
    // Position 25 stands for 2.5, with ten positions to the unit.
    QCOMPARE(slider->value(), 25);
    QCOMPARE(text->text(), QStringLiteral("2.5"));
    QVERIFY(text->property("keyboard").toBool());

    slider->setValue(37);
    QCOMPARE(text->text(), QStringLiteral("3.7"));
    // A typed value moves the slider and is the one written.
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("9.9"));
    QCOMPARE(slider->value(), 99);
    m_blocks->clearLog();
    QTest::mouseClick(buttonWithText(p, QStringLiteral("Set")), Qt::LeftButton);
    QCOMPARE(writes(*m_blocks), QStringList{"write a7 100 4"});
    // The value comes from the typed text.
    QCOMPARE(asFloat(icf_word(icf_system, 100)), 9.9f);
    QVERIFY(ignitionShown(d));
    QVERIFY(!page(d));

    // Set on the untouched page writes the value held, not its rounding.
    m_blocks->setWord(ICF_SYSTEM, 100, bits(2.53f));
    QCOMPARE(d.doEditSlider(0, &tenths), 0);
    QCOMPARE(page(d)->findChild<QLineEdit *>()->text(), QStringLiteral("2.5"));
    QTest::mouseClick(buttonWithText(page(d), QStringLiteral("Set")), Qt::LeftButton);
    // Compared as words, because the point is that the exact bits of 2.53 survive although the
    // page shows 2.5. Working from slider position 25 would have written 2.5.
    QCOMPARE(icf_word(icf_system, 100), bits(2.53f));

    // Without a slider record there is no range to build the page from, and the call reports -1.
    QCOMPARE(d.doEditSlider(0, nullptr), -1);
}

void TestValueEditors::typedOnAKeyboard_data()
{
    QTest::addColumn<bool>("slider"); // the slider page, else the numeric page
    QTest::addColumn<bool>("german");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("written");
    QTest::addColumn<float>("value");
    // Numeric page 0 to 100, slider page 0 to 10, both with one decimal; a
    // keyboard types over the whole text.
    for (bool german : {false, true}) {
        // Becomes part of the row name, so the rows of the two locales can be told apart in the
        // output.
        const char *locale = german ? ", German default locale" : "";
        for (bool slider : {false, true}) {
            const char *kind = slider ? "slider" : "numeric";
            QTest::addRow("%s, tenths%s", kind, locale)
                << slider << german << "9.5" << true << 9.5f;
            // 150 is above both tops, 100 and 10, so one row text serves both pages. The value
            // column is not used where nothing is written.
            QTest::addRow("%s, above the top%s", kind, locale)
                << slider << german << "150" << false << 0.0f;
            QTest::addRow("%s, emptied%s", kind, locale) << slider << german << "" << false << 0.0f;
            // The comma is dropped as it is typed, leaving "0010", which is 10. That is also the
            // slider page's top, so the limit itself is accepted.
            QTest::addRow("%s, group separator kept out%s", kind, locale)
                << slider << german << "0,010" << true << 10.0f;
            // Without its comma the text is "25": inside 0 to 100 on the numeric page, but above
            // 10 on the slider page, where Set is disabled.
            QTest::addRow("%s, decimal comma kept out%s", kind, locale)
                << slider << german << "2,5" << !slider << 25.0f;
        }
    }
}

// The controller receives exactly the number shown, or nothing with Set
// disabled, whatever a keyboard types and whatever the default locale.
void TestValueEditors::typedOnAKeyboard()
{
    QFETCH(bool, slider);
    QFETCH(bool, german);
    QFETCH(QString, typed);
    QFETCH(bool, written);
    QFETCH(float, value);
    // Set before the dialog is built, so that the page and its validators are created under the
    // German default.
    if (german)
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    useTable({row("Pressure", slider ? PARAM_KIND_SLIDER : PARAM_KIND_NUMBER, ICF_SYSTEM, 100,
                  slider ? nullptr : &percent)});
    m_blocks->setWord(ICF_SYSTEM, 100, bits(2.5f));
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    showEditor(d);
    QCOMPARE(slider ? d.doEditSlider(0, &tenths) : d.doEditNumeric(0, &percent), 0);
    QWidget *p = page(d);
    auto *text = p->findChild<QLineEdit *>();
    typeOver(text, typed);
    m_blocks->clearLog();
    QPushButton *set = buttonWithText(p, QStringLiteral("Set"));
    QCOMPARE(set->isEnabled(), written);
    // A click on a disabled button does nothing, so the same line serves the rows where no write
    // is expected.
    QTest::mouseClick(set, Qt::LeftButton);
    QLocale::setDefault(QLocale::c());
    if (!written) {
        QVERIFY(writes(*m_blocks).isEmpty());
        // With nothing sent, the mirror still holds the 2.5 the page was opened with.
        QCOMPARE(asFloat(icf_word(icf_system, 100)), 2.5f);
        return;
    }
    QCOMPARE(writes(*m_blocks), QStringList{"write a7 100 4"});
    QCOMPARE(asFloat(icf_word(icf_system, 100)), value);
}

QTEST_MAIN(TestValueEditors)
#include "tst_valueeditors.moc"
