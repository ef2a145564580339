// The controller's logging set-up: what the form shows for a stored block,
// what OK writes back (what the user changed, every other word as read), the
// trigger channels on offer, and failed reads and writes.
#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakecontroller.h"
#include "input/inputdevice.h"
#include "input/numpad.h"
#include "link/canqueries.h"
#include "menus/configureloggingdialog.h"
#include "support/blocklinktest.h"
#include "support/eventwait.h"
#include "support/temproot.h"
#include "support/widgetfind.h"
#include "tuning/mirror/icf.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QtTest>
#include <cstring>
#include <memory>

namespace {

// Copies the bit pattern instead of converting the number, because the block stores the threshold
// as a float inside a 32-bit word. 100.0f gives 0x42C80000, where a plain cast would give 100.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A set-up with every field set, and words that nobody may change at both
// ends.
const uint32_t kBase[9] = {0xDEADBEEF, 0, 50, 60, 218, 0, floatBits(100.0f), 0, 0x01234567};

// Takes exactly nine words, since the parameter is a reference to an array of that size. The
// explicit length of 36 (9 words of 4 bytes) is needed because the data holds zero bytes, and the
// result is a copy that outlives the caller's array.
QByteArray blockBytes(const uint32_t (&words)[9])
{
    return QByteArray(reinterpret_cast<const char *>(words), 36);
}

// The base set-up with the given words (index, value) changed.
QByteArray baseWith(std::initializer_list<std::pair<int, uint32_t>> changes)
{
    // Works on a copy so that kBase stays the same for every test. An index must lie in 0 to 8, as
    // nothing checks it. {{4, 75}} replaces word 4, the trigger channel, and leaves the other
    // eight as they are.
    uint32_t words[9];
    std::memcpy(words, kBase, sizeof words);
    for (const auto &[index, value] : changes)
        words[index] = value;
    return blockBytes(words);
}

// The logging words in the display's mirror.
QByteArray mirrorBlock()
{
    // Copies the bytes as they are at the time of the call, so a test can compare the mirror
    // before and after a step.
    return QByteArray(reinterpret_cast<const char *>(icf_system) + LOGGING_BLOCK_OFFSET, 36);
}

// Gives a widget's state as text so that one data column can serve radio buttons, combo boxes and
// both kinds of spin box. A spin box's text includes its suffix, hence "60 sec". A combo box with
// no current entry gives an empty string, which is how a trigger that is not on offer is
// recognised.
QString shown(QWidget *w)
{
    if (auto b = qobject_cast<QRadioButton *>(w))
        return b->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (auto c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto s = qobject_cast<QAbstractSpinBox *>(w))
        return s->text();
    return QString();
}

QAbstractButton *dialogButton(QDialog &d, QDialogButtonBox::StandardButton which)
{
    return d.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(which);
}

// Collects the channel numbers stored as item data, not the texts, and keeps those from "from" to
// "to" inclusive. Limiting the range lets a test check one family of channels without listing the
// rest.
QSet<int> offeredIds(QDialog &d, int from, int to)
{
    QSet<int> ids;
    auto combo = d.findChild<QComboBox *>(QStringLiteral("comboBoxTriggerChannel"));
    for (int i = 0; i < combo->count(); ++i) {
        const int id = combo->itemData(i).toInt();
        if (id >= from && id <= to)
            ids.insert(id);
    }
    return ids;
}

// Both ends are included, and an end below the start gives an empty set. The feature rows that add
// no channels rely on this with range(0, -1).
QSet<int> range(int from, int to)
{
    QSet<int> s;
    for (int i = from; i <= to; ++i)
        s.insert(i);
    return s;
}

} // namespace

// Qt Test runs the private slots as tests and calls init() before each of them and before each
// data row. The tests share three pieces of state: the fake controller's stored image, the
// display's mirror icf_system, and m_config, which decides the channels on offer. The two helpers
// below are not slots, so they are not run as tests.
class TestConfigureLogging : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void roundTrip_data();
    void roundTrip();
    void editedFieldTakesTheForm_data();
    void editedFieldTakesTheForm();
    void cancelWritesNothing();
    void featureGroups_data();
    void featureGroups();
    void userInputsAndOutputs();
    void failedRead();
    void failedWrite();
    void looks();
    void numbersByKeypad();
    void shownNumberConfirmedIsTaken_data();
    void shownNumberConfirmedIsTaken();

private:
    // Reads the fake controller's own image and not the mirror, so a comparison shows what really
    // arrived there. The two can differ, as after a failed write.
    QByteArray controllerBlock() const
    {
        return m_blocks->image(ICF_SYSTEM).mid(LOGGING_BLOCK_OFFSET, LOGGING_BLOCK_SIZE);
    }
    // Replaces the logging bytes inside the full image and puts it back, so the rest of the block
    // keeps its content. The bytes must be LOGGING_BLOCK_SIZE long, or everything after them would
    // shift.
    void setControllerBlock(const QByteArray &bytes)
    {
        QByteArray image = m_blocks->image(ICF_SYSTEM);
        image.replace(LOGGING_BLOCK_OFFSET, LOGGING_BLOCK_SIZE, bytes);
        m_blocks->setImage(ICF_SYSTEM, image);
    }
};

void TestConfigureLogging::initTestCase()
{
    // A failure here makes Qt Test skip all the tests, which could do nothing without the link.
    QVERIFY(openBlockLink());
}

void TestConfigureLogging::init()
{
    // With everything zero, no feature group is on and no user input or output is in use. Tests
    // switch on just what they need.
    std::memset(&m_config, 0, sizeof m_config);
    std::memset(icf_system, 0, ICF_SYSTEM_SIZE);
    // Code 0 removes the failure that failedRead() or failedWrite() has set, which would otherwise
    // carry over to the tests after them.
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_READ), 0);
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_WRITE), 0);
    setControllerBlock(blockBytes(kBase));
    // Comes last so that each test starts with an empty log and can compare the whole of it.
    m_blocks->clearLog();
}

void TestConfigureLogging::cleanupTestCase()
{
    closeBlockLink();
}

void TestConfigureLogging::roundTrip_data()
{
    // QFETCH finds the columns by name and needs the same type, which is why the stored values are
    // written as unsigned, such as 60u. "word" is the index in the nine-word block.
    QTest::addColumn<int>("word");
    QTest::addColumn<uint>("stored");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("display");

    // What the form cannot show as stored (clamped, rounded, a code it has no
    // choice for, a trigger it does not offer) still goes back as stored.
    QTest::newRow("as stored") << 3 << 60u << "spinBoxLoggingDuration"
                               << "60 sec";
    QTest::newRow("duration 200000") << 3 << 200000u << "spinBoxLoggingDuration"
                                     << "100000 sec";
    QTest::newRow("rate 0") << 2 << 0u << "spinBoxLoggingRate"
                            << "1 FPS";
    QTest::newRow("rate 500") << 2 << 500u << "spinBoxLoggingRate"
                              << "300 FPS";
    // The same bits read as a signed int are -1, which would clamp to the bottom of the box.
    // Expecting 300 checks that the word is treated as a large unsigned number.
    QTest::newRow("rate huge") << 2 << 0xFFFFFFFFu << "spinBoxLoggingRate"
                               << "300 FPS";
    QTest::newRow("immediate") << 1 << 0u << "radioButtonStartImmediate"
                               << "checked";
    QTest::newRow("triggered") << 1 << 1u << "radioButtonStartTriggered"
                               << "checked";
    // A start code other than 0 and 1 shows as deactivated, yet the 5 itself must go back.
    QTest::newRow("start 5") << 1 << 5u << "radioButtonStartDeactivated"
                             << "checked";
    QTest::newRow("trigger RPM") << 4 << 218u << "comboBoxTriggerChannel"
                                 << "RPM";
    QTest::newRow("trigger 216") << 4 << 216u << "comboBoxTriggerChannel"
                                 << "Trig 216";
    // Channel 50 belongs to the boost group, 47 to 56, which is off after init(). The combo box
    // therefore has no entry for it and shows nothing.
    QTest::newRow("trigger 50, no boost") << 4 << 50u << "comboBoxTriggerChannel"
                                          << "";
    QTest::newRow("trigger negative") << 4 << uint(-3) << "comboBoxTriggerChannel"
                                      << "";
    QTest::newRow("greater than") << 5 << 7u << "comboBoxTriggeredComparison"
                                  << "is greater than";
    QTest::newRow("threshold 3000") << 6 << floatBits(3000.0f) << "doubleSpinBoxTriggeredValue"
                                    << "3000.00";
    QTest::newRow("threshold -12.5") << 6 << floatBits(-12.5f) << "doubleSpinBoxTriggeredValue"
                                     << "-12.50";
    // The box has two decimals, so 0.125 shows as 0.13. Writing the shown value back would change
    // the stored bits.
    QTest::newRow("threshold 0.125") << 6 << floatBits(0.125f) << "doubleSpinBoxTriggeredValue"
                                     << "0.13";
    QTest::newRow("threshold 5000000") << 6 << floatBits(5e6f) << "doubleSpinBoxTriggeredValue"
                                       << "999999.99";
    QTest::newRow("system log") << 7 << 3u << "radioButtonLogSystem"
                                << "checked";
}

// OK with nothing touched writes the block back as it was read.
void TestConfigureLogging::roundTrip()
{
    QFETCH(int, word);
    QFETCH(uint, stored);
    QFETCH(QString, widget);
    QFETCH(QString, display);
    uint32_t in[9];
    std::memcpy(in, kBase, sizeof in);
    in[word] = stored;
    setControllerBlock(blockBytes(in));

    // The constructor does the read, so its outcome and the mirror can be checked straight away.
    configureLoggingDialog dialog;
    QVERIFY(dialog.readSucceeded());
    QCOMPARE(mirrorBlock(), blockBytes(in));
    QWidget *w = dialog.findChild<QWidget *>(widget);
    QVERIFY(w);
    QCOMPARE(shown(w), display);
    // The trigger widgets show only for a triggered start.
    auto combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBoxTriggerChannel"));
    // isHidden() is used because the dialog is never shown here, and isVisible() would be false
    // for every child. Only start code 1 reveals the trigger widgets; 0 and 5 hide them.
    QCOMPARE(!combo->isHidden(), in[1] == 1);

    // click() runs the connected slots before it returns, so the result, the controller's block
    // and the log can be checked at once.
    dialogButton(dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(controllerBlock(), blockBytes(in));
    // Comparing the whole log proves there was one read and one write of 36 bytes, with no second
    // read. OK writes even when nothing was changed.
    QCOMPARE(m_blocks->log(), (QStringList{"read a7 4984 36", "write a7 4984 36"}));
}

void TestConfigureLogging::editedFieldTakesTheForm_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QVariant>("input"); // a radio button is tapped
    QTest::addColumn<int>("word");
    QTest::addColumn<uint>("written");
    QTest::newRow("start immediate") << "radioButtonStartImmediate" << QVariant() << 1 << 0u;
    QTest::newRow("start triggered") << "radioButtonStartTriggered" << QVariant() << 1 << 1u;
    // Tapping the choice already shown changes nothing.
    QTest::newRow("deactivated tapped again")
        << "radioButtonStartDeactivated" << QVariant() << 1 << 5u;
    QTest::newRow("rate") << "spinBoxLoggingRate" << QVariant(250) << 2 << 250u;
    QTest::newRow("duration") << "spinBoxLoggingDuration" << QVariant(900) << 3 << 900u;
    QTest::newRow("trigger channel") << "comboBoxTriggerChannel" << QVariant("RPM") << 4 << 218u;
    QTest::newRow("comparison") << "comboBoxTriggeredComparison" << QVariant("is less than") << 5
                                << 0u;
    QTest::newRow("threshold") << "doubleSpinBoxTriggeredValue" << QVariant(4500.5) << 6
                               << floatBits(4500.5f);
    QTest::newRow("normal log") << "radioButtonLogNormal" << QVariant() << 7 << 0u;
}

// A field the user changed takes what the form shows; every other word of a
// block the form cannot show as stored stays as it was.
void TestConfigureLogging::editedFieldTakesTheForm()
{
    QFETCH(QString, widget);
    QFETCH(QVariant, input);
    QFETCH(int, word);
    QFETCH(uint, written);
    // Words 1 to 7 hold values that the form shows inexactly or maps to a choice with another
    // code, such as rate 500 shown as 300 and threshold 0.125 shown as 0.13. If the dialog rebuilt
    // the block from its widgets, words beyond the edited one would change. In the "rate" row only
    // word 2 may differ, going from 500 to 250.
    const uint32_t odd[9] = {0xDEADBEEF, 5, 500, 200000, 50, 7, floatBits(0.125f), 3, 0x01234567};
    setControllerBlock(blockBytes(odd));
    configureLoggingDialog dialog;
    QWidget *w = dialog.findChild<QWidget *>(widget);
    QVERIFY(w);
    // The widget's type decides how the input is applied, and whatever is left must be a
    // QDoubleSpinBox. The start code is 5, so the trigger widgets are hidden, but setting them
    // from code still counts as a change and must reach the block.
    if (auto b = qobject_cast<QRadioButton *>(w))
        b->click();
    else if (auto c = qobject_cast<QComboBox *>(w))
        c->setCurrentIndex(c->findText(input.toString()));
    else if (auto i = qobject_cast<QSpinBox *>(w))
        i->setValue(input.toInt());
    else
        qobject_cast<QDoubleSpinBox *>(w)->setValue(input.toDouble());
    dialogButton(dialog, QDialogButtonBox::Ok)->click();
    uint32_t out[9];
    std::memcpy(out, odd, sizeof out);
    out[word] = written;
    QCOMPARE(controllerBlock(), blockBytes(out));
}

void TestConfigureLogging::cancelWritesNothing()
{
    configureLoggingDialog dialog;
    // The edit makes the test meaningful: without a changed field, an unwanted write would leave
    // the block the same.
    dialog.findChild<QSpinBox *>(QStringLiteral("spinBoxLoggingRate"))->setValue(10);
    dialogButton(dialog, QDialogButtonBox::Cancel)->click();
    QCOMPARE(m_blocks->log(), QStringList{"read a7 4984 36"});
    QCOMPARE(controllerBlock(), blockBytes(kBase));
}

void TestConfigureLogging::featureGroups_data()
{
    // "word" is the index into groupflags, with -1 for no flag at all. "first" and "last" bound
    // the channels that the flag adds, and 0 with -1 means none.
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("none") << -1 << 0 << -1;
    QTest::newRow("boost") << 0 << 47 << 56;
    QTest::newRow("water-methanol") << 1 << 27 << 32;
    QTest::newRow("nitrous") << 2 << 33 << 46;
    QTest::newRow("transmission") << 3 << 68 << 71;
    QTest::newRow("drive-by-wire") << 5 << 57 << 67;
    QTest::newRow("traction only") << 6 << 0 << -1;
}

void TestConfigureLogging::featureGroups()
{
    QFETCH(int, word);
    QFETCH(int, first);
    QFETCH(int, last);
    if (word >= 0)
        m_config.groupflags[word] = 1;
    configureLoggingDialog dialog;
    // Channel 26 is expected in every row, whatever the flags. Comparing the full span 26 to 71
    // also catches channels of groups that are off: the boost row must give 26 and 47 to 56 and
    // nothing else.
    QCOMPARE(offeredIds(dialog, 26, 71), range(26, 26) + range(first, last));
    // Every sensor is offered, the one without a name by its number.
    QCOMPARE(offeredIds(dialog, 214, 311), range(214, 311));
    auto combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBoxTriggerChannel"));
    QVERIFY(combo->findText(QStringLiteral("Idle:IAC PWM Output")) >= 0);
    // Sorted by text, and the stored trigger still the current entry.
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    QStringList sorted = texts;
    // The default sort compares character codes and is case-sensitive, so this is the order the
    // list must follow, not a locale's.
    sorted.sort();
    QCOMPARE(texts, sorted);
    // Checks both text and number, since sorting must move the channel number along with its name
    // and must not leave the selection on another row.
    QCOMPARE(combo->currentText(), QStringLiteral("RPM"));
    QCOMPARE(combo->currentData().toInt(), 218);
}

void TestConfigureLogging::userInputsAndOutputs()
{
    // Fills a record by byte offset: the name from 0, the flags word at 20 and the in-use word at
    // 24. The name must fit in 20 bytes and is copied without a terminator; the cleared bytes
    // after it end a shorter one.
    auto setRecord = [](void *record, const char *name, uint32_t flags, uint32_t inUse) {
        char *r = static_cast<char *>(record);
        std::memset(r, 0, 24);
        std::memcpy(r, name, std::strlen(name));
        std::memcpy(r + 20, &flags, 4);
        std::memcpy(r + 24, &inUse, 4);
    };
    // An input's channel number is 72 plus its index, so input 3 is 75, and an output's is 152
    // plus its index, so output 30 is 182.
    setRecord(&m_config.inputs[0], "", 0x1, 1);          // unnamed: by its number from 0
    setRecord(&m_config.inputs[3], "Brake Sw", 0x40, 1); // named
    setRecord(&m_config.inputs[4], "Spare", 0x1, 0);     // not in use
    setRecord(&m_config.inputs[5], "Odd", 0x80, 1);      // of a kind not compared
    setRecord(&m_config.inputs[6], "Long/Name_0123456", 0x1, 1);
    // The name has 17 characters, and three more fill bytes 17 to 19, leaving no zero byte before
    // the flags. Reading on to a terminator would take in the flags byte 0x01. The form is
    // expected to show 18 characters, the 17 and one Z.
    std::memset(m_config.inputs[6].name + 17, 'Z', 3); // runs up to the flags word
    setRecord(&m_config.outputs[2], "Fan", 0x200, 1);
    setRecord(&m_config.outputs[30], "", 0x2, 1);

    setControllerBlock(baseWith({{4, 75}})); // "Brake Sw"
    configureLoggingDialog dialog;
    auto combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBoxTriggerChannel"));
    QCOMPARE(combo->currentText(), QStringLiteral("Brake Sw"));
    // 76 is missing because input 4 is not in use, and 77 because input 5 has the flag 0x80.
    QCOMPARE(offeredIds(dialog, 72, 213), (QSet<int>{72, 75, 78, 154, 182}));
    QCOMPARE(combo->itemData(combo->findText(QStringLiteral("Input #0"))).toInt(), 72);
    QCOMPARE(combo->itemData(combo->findText(QStringLiteral("Output #30"))).toInt(), 182);
    QCOMPARE(combo->itemData(combo->findText(QStringLiteral("Fan"))).toInt(), 154);
    // A name is read no further than its field allows.
    QCOMPARE(combo->itemText(combo->findData(78)), QStringLiteral("Long/Name_0123456Z"));
}

void TestConfigureLogging::failedRead()
{
    // The pattern differs from the zeros set by init() and from the controller's block, so either
    // one overwriting the mirror would show.
    const QByteArray before(36, '\x5A');
    std::memcpy(icf_system + LOGGING_BLOCK_OFFSET, before.constData(), 36);
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_READ), 3);
    QString text;
    // Must be set up before the dialog is built, because the constructor does the read and reports
    // its failure in a message box. "text" receives the message.
    answerNextMessageBox(QString(), &text);
    configureLoggingDialog dialog;
    QCOMPARE(text,
             QStringLiteral(
                 "Error reading datalog configuration, is the ECU connected and powered on?"));
    QVERIFY(!dialog.readSucceeded());
    QVERIFY(!dialogButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    // The mirror keeps what it held; the form shows an empty set-up.
    QCOMPARE(mirrorBlock(), before);
    // An all-zero set-up shows start code 0 as immediate, and rate 0 as 1 FPS because that is the
    // bottom of the box.
    QCOMPARE(shown(dialog.findChild<QWidget *>(QStringLiteral("radioButtonStartImmediate"))),
             QStringLiteral("checked"));
    QCOMPARE(shown(dialog.findChild<QWidget *>(QStringLiteral("spinBoxLoggingRate"))),
             QStringLiteral("1 FPS"));
    // Nothing can write it, not even a stray accept.
    dialog.writeSetup();
    QCOMPARE(controllerBlock(), blockBytes(kBase));
    // The failed read is the only entry, so writeSetup() sent nothing to the controller at all.
    QCOMPARE(m_blocks->log(), QStringList{"read a7 4984 36 err 3"});
}

void TestConfigureLogging::failedWrite()
{
    // Only the write is made to fail, so the dialog still opens with a good read and OK can be
    // clicked.
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_WRITE), 3);
    configureLoggingDialog dialog;
    dialog.findChild<QSpinBox *>(QStringLiteral("spinBoxLoggingRate"))->setValue(25);
    QString text;
    // Set up before the click, since the message box appears while click() is still running.
    answerNextMessageBox(QString(), &text);
    dialogButton(dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(text, QStringLiteral("Error writing datalog configuration, is the ECU connected and "
                                  "powered on?"));
    QCOMPARE(controllerBlock(), blockBytes(kBase));
    // The mirror holds what the user chose.
    uint32_t rate;
    // The rate is word 2 of the block, so it starts at byte 8. After a failed write the mirror
    // holds 25 while the controller still holds 50.
    std::memcpy(&rate, icf_system + LOGGING_BLOCK_OFFSET + 8, 4);
    QCOMPARE(rate, 25u);
}

void TestConfigureLogging::looks()
{
    // Start code 1 is needed here, because the trigger row is hidden for other codes and the
    // visibility checks below would fail.
    setControllerBlock(baseWith({{1, 1}, {6, floatBits(3000.0f)}, {5, 1}}));
    configureLoggingDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Logging Setup"));
    QCOMPARE(dialog.size(), QSize(656, 344));
    dialog.show();
    // Waits until the window is on screen, so that the layout is final before the picture is taken
    // and the positions are compared.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab().save(QDir::tempPath() + "/configurelogging.png");
    // Every widget of the trigger row fits inside its group box.
    auto group = dialog.findChild<QWidget *>(QStringLiteral("groupBox_2"));
    for (const char *name :
         {"comboBoxTriggerChannel", "comboBoxTriggeredComparison", "doubleSpinBoxTriggeredValue"}) {
        QWidget *w = dialog.findChild<QWidget *>(QLatin1String(name));
        QVERIFY(w->isVisible());
        // geometry() is relative to the widget's parent and rect() starts at 0,0 in the group box,
        // so the comparison relies on these widgets being direct children of the group box.
        QVERIFY(group->rect().contains(w->geometry()));
    }
}

void TestConfigureLogging::numbersByKeypad()
{
    // Threshold, rate and duration are typed on the keypad (a threshold of
    // 4500 is not 1500 taps away from 3000), and their arrows are a finger's
    // size.
    InputDevice device;
    setControllerBlock(baseWith({{1, 1}, {6, floatBits(3000.0f)}}));
    configureLoggingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Numpad *keypad = device.numpadWidget();
    // Each character of "keys" is one key press and picks the button named after it, so '4'
    // presses btn_4.
    const struct {
        const char *field;
        const char *keys;
    } typed[] = {{"doubleSpinBoxTriggeredValue", "4500"},
                 {"spinBoxLoggingRate", "250"},
                 {"spinBoxLoggingDuration", "900"}};
    for (const auto &t : typed) {
        auto *box = dialog.findChild<QAbstractSpinBox *>(QLatin1String(t.field));
        QVERIFY(box->height() >= 30);
        // The click must go to the line edit inside the spin box, near its left edge, as a finger
        // on the number would do and not on the arrows.
        QLineEdit *text = box->findChild<QLineEdit *>();
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, text->height() / 2));
        QVERIFY2(keypad->isVisible(), t.field);
        // Clears the entry first so that the result depends only on the keys pressed here.
        QTest::mouseClick(keypad->findChild<QPushButton *>("btn_clear"), Qt::LeftButton);
        for (const char *k = t.keys; *k; ++k)
            QTest::mouseClick(keypad->findChild<QPushButton *>(QStringLiteral("btn_%1").arg(*k)),
                              Qt::LeftButton);
        QTest::mouseClick(keypad->findChild<QPushButton *>("btn_enter"), Qt::LeftButton);
        QVERIFY(!keypad->isVisible());
    }
    dialogButton(dialog, QDialogButtonBox::Ok)->click();
    // All three numbers were entered in one dialog and go out with one OK. The trigger channel,
    // comparison, log type and both end words must still match the base set-up.
    QCOMPARE(controllerBlock(), baseWith({{1, 1}, {2, 250}, {3, 900}, {6, floatBits(4500.0f)}}));
}

void TestConfigureLogging::shownNumberConfirmedIsTaken_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("word");
    QTest::addColumn<uint>("written");
    // The stored words are 500, 200000 and 0.125. Here the expected word is the number shown,
    // where roundTrip() expects the stored one because nothing was confirmed.
    QTest::newRow("rate above the box's top") << "spinBoxLoggingRate"
                                              << "300 FPS" << 2 << 300u;
    QTest::newRow("duration above the box's top") << "spinBoxLoggingDuration"
                                                  << "100000 sec" << 3 << 100000u;
    QTest::newRow("threshold rounded") << "doubleSpinBoxTriggeredValue"
                                       << "0.13" << 6 << floatBits(0.13f);
}

// The number shown, confirmed on the keypad, is what the user asked for even
// where the box shows the stored word clamped or rounded.
void TestConfigureLogging::shownNumberConfirmedIsTaken()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    QFETCH(int, word);
    QFETCH(uint, written);
    // Start code 1 makes the threshold box visible, so that the keypad can be opened from it.
    const uint32_t odd[9] = {0xDEADBEEF, 1, 500, 200000, 218, 1, floatBits(0.125f), 0, 7};
    setControllerBlock(blockBytes(odd));
    InputDevice device;
    configureLoggingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *box = dialog.findChild<QAbstractSpinBox *>(field);
    QCOMPARE(box->text(), shown);
    // Takes the part before the first space, so "300 FPS" becomes "300". "0.13" has no space and
    // is used whole.
    QString keys = shown.section(' ', 0, 0);
    QVERIFY(typeOnKeypad(device, box, keys));
    // The text is the same before and after, so a change of the box's value cannot be what marks
    // the field as edited. The confirmation itself has to count.
    QCOMPARE(box->text(), shown);
    dialogButton(dialog, QDialogButtonBox::Ok)->click();
    uint32_t out[9];
    std::memcpy(out, odd, sizeof out);
    // Only the confirmed word changes. In the rate row 500 becomes 300, while the duration stays
    // 200000 although its box shows 100000.
    out[word] = written;
    QCOMPARE(controllerBlock(), blockBytes(out));
}

// Supplies main() with an application object, which widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestConfigureLogging)
#include "tst_configurelogging.moc"
