// The controller editor's shell against the fake controller: pages built from
// the menu table (predicates, standalone mode, the settings lock), the
// breadcrumb and "Prev", the value text of every kind, the dispatch's boxes,
// block-named titles, and the user menus with their settings-file groups.
#include "fakecontroller/fakeblocks.h"
#include "support/blocklinktest.h"
#include "support/editorpage.h"
#include "support/eventwait.h"
#include "support/messagelog.h"
#include "support/outputcapture.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include "gauges/smallwidgets.h"
#include "link/odometer.h"
#include "mainwindow/startup.h"
#include "menus/dashsecurity.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyleOptionSlider>
#include <QtTest>
#include <cstring>
#include <memory>

namespace {

// The condition head is the first member of each validator, so a pointer to the whole record can
// travel as a plain param_condition pointer; valueTexts() relies on that when it casts the record
// column back. The format and the unit are joined with a space: 12.5 gives "12.5 psi".
const float_validator unitsOneDecimal = {
    {nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0, 100, 1, "%.1f", "psi"};
const float_validator unitsNoDecimals = {
    {nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0, 9000, 0, "%.0f", "rpm"};
// The null name ends the list. A value that matches no entry, such as 7, must run into it and
// yield an empty text.
const enum_item colours[] = {{"Red", 1}, {"Green", 2}, {nullptr, 0}};
const enum_validator colourChoice = {{nullptr, nullptr, {0, 0}, PARAM_ENUM}, colours};
// User menus count from 0, so 0 to 3 are "User 1" to "User 4" and the 4 here is one past the last.
const param_condition fifthUserMenu = {nullptr, nullptr, {0, 4}, PARAM_CONDITION};

// One row on page 1 of a table of its own.
param_menu_row valueRow(int kind, uint32_t offset, const param_condition *record, int flags = 0)
{
    // The row sits on page 1, opens no page and covers four bytes of the system block at `offset`.
    // Only the record's address is stored, so the record must outlive the table; the ones used
    // here are file-scope constants.
    return {"Value", "", 1, 0, 0, ICF_SYSTEM, int32_t(offset), 4, 0, kind, flags, record};
}

// QVERIFY2 returns from this helper only: a missing row marks the test failed, but the caller runs
// on. The click is handled before tap() returns, so the answer to a modal dialog it opens must be
// armed beforehand.
void tap(QWidget *d, const QString &label)
{
    myScrollMenuButton *b = rowButton(d, label);
    QVERIFY2(b, qPrintable(label));
    b->click();
}

// The tests write through the organisation and application names and read back through this path
// under the temporary root, so both must lead to the same file.
QString settingsFile(const TempRoot &root)
{
    return root.real(QStringLiteral("/home/root/.config/Talvor/Veltrastrand.conf"));
}

// The rows of user menu u as the settings file on disk holds them.
QList<int> storedMenu(const TempRoot &root, int u, QString *name = nullptr)
{
    // The file is opened by path and the INI format is given, so the lookup does not depend on the
    // names the editor uses for its settings.
    QSettings file(settingsFile(root), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("UserMenu%1").arg(u));
    // The name is read before the array is entered, because inside the array each key is prefixed
    // with the array's name and index.
    if (name)
        *name = file.value(QStringLiteral("n")).toString();
    QList<int> rows;
    // QSettings takes the count from "m/size" and numbers entries from 1 in the file: index 0 here
    // is the key "m/1/i". A missing array gives 0 and so an empty list.
    const int n = file.beginReadArray(QStringLiteral("m"));
    for (int i = 0; i < n; ++i) {
        file.setArrayIndex(i);
        rows << file.value(QStringLiteral("i")).toInt();
    }
    file.endArray();
    return rows;
}

// Answers the next modal dialog by clicking the check button of `menuName`
// and then OK.
void toggleInNextLongPress(const QString &menuName)
{
    // The name is captured by value because the answer runs after this function has returned. The
    // click toggles, so the same helper puts a row into a menu and takes it out again; the caller
    // must know which state it starts from.
    answerNextModal([menuName](QWidget *w) {
        for (auto *r : w->findChildren<QRadioButton *>())
            if (r->text() == menuName)
                r->click();
        static_cast<QDialog *>(w)->accept();
    });
}

void renameInNextDialog(const QString &name)
{
    // Arm this before the long press, whose dialog holds up the caller until it is answered.
    // setText() replaces the old name as a whole, so an empty argument really leaves an empty
    // field.
    answerNextModal([name](QWidget *w) {
        w->findChild<QLineEdit *>()->setText(name);
        static_cast<QDialog *>(w)->accept();
    });
}

// The fake controller stores raw words, so a float goes in by its bit pattern, not by conversion:
// 12.5f becomes 0x41480000, not 12. The memcpy keeps clear of the aliasing rules.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

} // namespace

// Qt Test runs the private slots in the order declared. initTestCase() opens one link for them
// all, while init() and cleanup() run around each test and around each row of a data-driven one,
// so no test may count on what another left behind.
class TestEditorShell : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void utilitiesPage_data();
    void utilitiesPage();
    void breadcrumbAndPrev();
    void deepBreadcrumbKeepsItsEnd();
    void valueTexts_data();
    void valueTexts();
    void dispatchBoxes_data();
    void dispatchBoxes();
    void lockSettingsRebuildInPlace();
    void refreshAfterWrite();
    void longPageScrolls();
    void blockNamedTitles();
    void userMenusDefaultAndStored();
    void userMenuPageAndLongPress();
    void userMenuRename();
    void userMenuNumberOutOfRange();
    void readOnlyRowDrawnGrey();

private:
    // The editor is given a bare pointer to these rows, so they live in the fixture and not in a
    // test's body: they must stay until cleanup() has taken the table away again. Tests end the
    // table with an empty row that is not in the count they pass.
    std::vector<param_menu_row> m_table;
};

void TestEditorShell::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestEditorShell::cleanupTestCase()
{
    closeBlockLink();
    icf_reset();
}

void TestEditorShell::init()
{
    // The mirrors are reset before the fake controller copies them, so it starts from the reset
    // state and not from the last test's words.
    icf_reset();
    m_blocks->copyFromMirrors();
    m_blocks->clearLog();
    // These are globals of the program, and tests leave them changed: utilitiesPage() never turns
    // standalone mode off again. Without this the next page would be built with other rows, or
    // with a redraw still pending.
    security_config = 0;
    g_standalone_enabled = false;
    refreshmenubuttons = false;
    menuRefreshRequired = false;
    // User menus are kept in the settings, so one test's menus would turn up in the next editor.
    // The sync() carries the clearing through to the file before an editor reads it.
    QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    settings.clear();
    settings.sync();
}

void TestEditorShell::cleanup()
{
    // A null table puts the program's own menu table back, which tests that set none rely on for
    // pages such as 100 and 300. This belongs here because cleanup() also runs after a test that
    // stopped at a failed check.
    zarnCustomize::setMenuTable(nullptr, 0);
    // Error 0 takes an armed failure away. The four commands cover those the tests make fail: the
    // reads of both blocks and the system block's CRC.
    for (uint32_t id : {ICF_SYSTEM, ICF_TRANS})
        for (icf_op op : {ICF_OP_READ, ICF_OP_CRC})
            m_blocks->failCommand(icf_command(id, op), 0);
    // Deferred deletes wait for an event loop that may not turn between tests. Asking for this
    // event type by name delivers them now, so widgets passed to deleteLater() do not last into
    // the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestEditorShell::utilitiesPage_data()
{
    // The column names and types must match the QFETCH lines of utilitiesPage() exactly; a
    // mismatch shows only when the test runs.
    QTest::addColumn<uint>("lock");
    QTest::addColumn<QStringList>("shown");
    // Standalone mode hides "Global Config" (it opens menu 999).
    QTest::newRow("unlocked") << 0u
                              << QStringList{"File Util", "Backup/Restore", "Reset USB",
                                             "Security Settings"};
    QTest::newRow("file utilities locked")
        << 0x100u << QStringList{"Backup/Restore", "Reset USB", "Security Settings"};
}

void TestEditorShell::utilitiesPage()
{
    QFETCH(uint, lock);
    QFETCH(QStringList, shown);
    // Both settings come before the constructor because the page is built there, and the
    // predicates are asked at that moment.
    g_standalone_enabled = true;
    security_config = lock;
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    QCOMPARE(pageLabels(&d), shown);
    QCOMPARE(crumb(&d), QStringLiteral("Utilities"));
    // The dialog is never shown, so isVisible() would be false for every button. isHidden() tells
    // whether the editor itself hid it.
    QVERIFY(buttonWithText(&d, QStringLiteral("Prev"))->isHidden());
    QVERIFY(buttonWithText(&d, QStringLiteral("Scroll Up"))->isHidden());
    QVERIFY(buttonWithText(&d, QStringLiteral("Scroll Down"))->isHidden());
}

void TestEditorShell::breadcrumbAndPrev()
{
    zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));
    // The pointer is fetched once and used across page changes: only the rows are replaced, the
    // navigation buttons stay the same objects.
    QPushButton *prev = buttonWithText(&d, QStringLiteral("Prev"));
    QCOMPARE(crumb(&d), QStringLiteral("Tuning"));
    QVERIFY(prev->isHidden());
    QVERIFY(pageLabels(&d).contains(QStringLiteral("Basic")));

    tap(&d, QStringLiteral("Basic"));
    QCOMPARE(crumb(&d), QStringLiteral("Tuning:Basic"));
    QVERIFY(!prev->isHidden());
    tap(&d, QStringLiteral("Basic Fuel"));
    QCOMPARE(crumb(&d), QStringLiteral("Tuning:Basic:Basic Fuel"));
    // The stack holds menu numbers from the root to the page on show, so its length matches the
    // parts of the breadcrumb: 100 is "Tuning", 101 "Basic" and 300 "Basic Fuel".
    QCOMPARE(d.menuStack(), (QList<int>{100, 101, 300}));
    QVERIFY(buttonWithText(&d, QStringLiteral("Scroll Up"))->isHidden());

    prev->click();
    QCOMPARE(crumb(&d), QStringLiteral("Tuning:Basic"));
    QVERIFY(pageLabels(&d).contains(QStringLiteral("Basic Fuel")));
    // prevLevel() does what the button does and returns the menu it lands on. With the root
    // reached, the stack is down to one entry and "Prev" hides again.
    QCOMPARE(d.prevLevel(), 100);
    QCOMPARE(crumb(&d), QStringLiteral("Tuning"));
    QVERIFY(prev->isHidden());
    QCOMPARE(d.menuStack(), QList<int>{100});
}

// A deep page's path is longer than the screen is wide: the path keeps its
// end, the page the user is on, and the header stays on the screen.
void TestEditorShell::deepBreadcrumbKeepsItsEnd()
{
    const QString path = QStringLiteral("Tuning:Performance:Advanced Tables:1D Per Gear Tables:"
                                        "Gear Based Timing Offset Table");
    zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));
    // The path is set on the label directly, so the test needs no tapping through five levels and
    // does not depend on those pages' rows.
    auto *label = d.findChild<QLabel *>(QStringLiteral("menulevel"));
    label->setText(path);
    d.resize(800, 480);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The label keeps the whole path as its text and shortens only what it draws. A plain QLabel
    // would ask for the width of its full text and push the dialog past 800 pixels, which the next
    // checks rule out.
    QCOMPARE(crumb(&d), path);
    QCOMPARE(d.width(), 800);
    QVERIFY(d.minimumSizeHint().width() <= 800);
    QVERIFY(label->geometry().right() < 800);
    const QImage shot = d.grab().toImage();
    // Naming a file in the environment saves the picture for looking at; the checks do not depend
    // on it.
    if (!qEnvironmentVariableIsEmpty("VELTRA_SHOT"))
        shot.save(qEnvironmentVariable("VELTRA_SHOT"));
    // What is drawn is the path's end, its start left out.
    QCOMPARE(
        label->property("shownText").toString(),
        label->fontMetrics().elidedText(crumb(&d), Qt::ElideLeft, label->contentsRect().width()));
    // The comparison above would also hold for a path that fits. The leading ellipsis proves that
    // it was really cut, and on the left.
    QVERIFY(label->property("shownText").toString().startsWith(QChar(0x2026)));
}

void TestEditorShell::valueTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("word"); // what the controller holds
    // The column carries validators of different types, and void * is a type Qt's meta-object
    // system already knows, so none of them needs registering. A null means that the row has no
    // record.
    QTest::addColumn<void *>("record");
    QTest::addColumn<QString>("text");
    // The column type has no const, so it is cast away here; valueTexts() casts back to a const
    // pointer and nothing writes through it.
    auto rec = [](const void *r) { return const_cast<void *>(r); };

    // A true/false row takes every nonzero word as true, hence the 5. The "disable" kind differs:
    // 1 reads "Disabled", but 2 reads "Enabled" just as 0 does, so it compares with one instead of
    // testing for nonzero.
    QTest::newRow("true/false nonzero")
        << int(PARAM_KIND_TRUE_FALSE) << 5u << rec(nullptr) << "True";
    QTest::newRow("true/false zero") << int(PARAM_KIND_TRUE_FALSE) << 0u << rec(nullptr) << "False";
    QTest::newRow("enabled one") << int(PARAM_KIND_ENABLED) << 1u << rec(nullptr) << "Enabled";
    QTest::newRow("enable zero") << int(PARAM_KIND_ENABLE) << 0u << rec(nullptr) << "Disabled";
    QTest::newRow("disable one") << int(PARAM_KIND_DISABLE) << 1u << rec(nullptr) << "Disabled";
    QTest::newRow("disable zero") << int(PARAM_KIND_DISABLE) << 0u << rec(nullptr) << "Enabled";
    QTest::newRow("disable two") << int(PARAM_KIND_DISABLE) << 2u << rec(nullptr) << "Enabled";
    QTest::newRow("choice match") << int(PARAM_KIND_CHOICE) << 2u << rec(&colourChoice) << "Green";
    QTest::newRow("choice no match") << int(PARAM_KIND_CHOICE) << 7u << rec(&colourChoice) << "";
    // With a record the number takes its format and unit. Without one, as in the next row, it is
    // rounded to a whole number with no unit: 12.6 shows as "13".
    QTest::newRow("number units") << int(PARAM_KIND_NUMBER) << floatBits(12.5f)
                                  << rec(&unitsOneDecimal) << "12.5 psi";
    QTest::newRow("number bare") << int(PARAM_KIND_NUMBER) << floatBits(12.6f) << rec(nullptr)
                                 << "13";
    QTest::newRow("boost range units") << int(PARAM_KIND_NUMBER_IN_BOOST_RANGE) << floatBits(3.0f)
                                       << rec(&unitsOneDecimal) << "3.0 psi";
    QTest::newRow("unsigned units")
        << int(PARAM_KIND_UNSIGNED) << 1500u << rec(&unitsNoDecimals) << "1500 rpm";
    QTest::newRow("gear bare") << int(PARAM_KIND_GEAR) << 4u << rec(nullptr) << "4";
    // This kind brings its own format and unit, with no space between them, and needs no record.
    QTest::newRow("boost pressure")
        << int(PARAM_KIND_BOOST_PRESSURE) << floatBits(7.5f) << rec(nullptr) << "7.5psig";
    QTest::newRow("kind 23, none") << 23 << 9u << rec(nullptr) << "";
    QTest::newRow("submenu none") << int(PARAM_KIND_SUBMENU) << 9u << rec(nullptr) << "";
}

void TestEditorShell::valueTexts()
{
    QFETCH(int, kind);
    QFETCH(uint, word);
    QFETCH(void *, record);
    QFETCH(QString, text);
    // The word must be in the controller before the editor is built, since the constructor fetches
    // the value and makes the text.
    m_blocks->setWord(ICF_SYSTEM, 100, word);
    m_table = {valueRow(kind, 100, static_cast<const param_condition *>(record)), {}};
    zarnCustomize::setMenuTable(m_table.data(), 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    myScrollMenuButton *b = rowButton(&d, QStringLiteral("Value"));
    QVERIFY(b);
    QCOMPARE(b->description(), text);
}

void TestEditorShell::dispatchBoxes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("failWord"); // answered with an error, or silent
    QTest::addColumn<int>("error");     // -1: no answer at all
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("line");

    const uint transRead = icf_command(ICF_TRANS, ICF_OP_READ);
    const uint systemRead = icf_command(ICF_SYSTEM, ICF_OP_READ);
    // Code 6 gets a text of its own. Other refusals are shown with 100 added, so the 4 below reads
    // "Error 104", while a controller that never answers is reported as 9.
    QTest::newRow("trans rpm password") << int(PARAM_KIND_NUMBER_TO_TRANS_RPM) << transRead << 6
                                        << "Cannot change ECU settings due to password protection"
                                        << "error getting trans maxrpm\n";
    QTest::newRow("trans rpm, unsigned no reply")
        << int(PARAM_KIND_UNSIGNED_TO_TRANS_RPM) << transRead << -1
        << "Error 9 communicating with ECU"
        << "could not trans setup\n";
    QTest::newRow("max rpm refused") << int(PARAM_KIND_NUMBER_TO_MAX_RPM) << systemRead << 4
                                     << "Error 104 communicating with ECU"
                                     << "error getting max rpm\n";
    QTest::newRow("map range password") << int(PARAM_KIND_NUMBER_IN_MAP_RANGE) << systemRead << 6
                                        << "Cannot change ECU settings due to password protection"
                                        << "err getting max map\n";
    // With error 0 no fault is armed: the box comes from the dispatch itself, which names the
    // kind's number and the row's title in its log line.
    QTest::newRow("kind 23, unimplemented") << 23 << 0u << 0 << "Unimplemented menu action"
                                            << "unhandled menu action 23 for Value\n";
    QTest::newRow("odometer preset unimplemented")
        << int(PARAM_KIND_PRESET_ODOMETER) << 0u << 0 << "Unimplemented menu action"
        << "unhandled menu action 55 for Value\n";
}

void TestEditorShell::dispatchBoxes()
{
    QFETCH(int, kind);
    QFETCH(uint, failWord);
    QFETCH(int, error);
    QFETCH(QString, box);
    QFETCH(QString, line);
    m_table = {valueRow(kind, 100, nullptr), {}};
    zarnCustomize::setMenuTable(m_table.data(), 1);
    // The page is built before the fault is armed. The other way round, building it could use up
    // the fault or fail on its own, and the tap would no longer be what is tested.
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));

    if (error > 0)
        m_blocks->failCommand(failWord, uint(error));
    else if (error < 0)
        m_link->ecu().replyNext(FakeController::Reply::none(), 2);
    QString seen;
    // A silent controller is waited for on every try.
    answerNextMessageBox(QString(), &seen, 30000);
    OutputCapture err;
    MessageLog log; // a line of the program's log, not written past it
    tap(&d, QStringLiteral("Value"));
    QCOMPARE(seen, box);
    QVERIFY2(err.text().contains(line.toLatin1()), err.text().constData());
    // The log keeps its lines without the newline that the error stream carries, so the last
    // character is dropped before comparing.
    QVERIFY(log.lines().contains(line.chopped(1)));
    // Silent replies left over would otherwise be spent on the next data row.
    m_link->ecu().clearFaults();
}

void TestEditorShell::lockSettingsRebuildInPlace()
{
    odometer_reset();
    // The raw odometer counts hundredths, so a preset of 250 reads back below as 25000.
    presetOdometer(250);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    tap(&d, QStringLiteral("Backup/Restore"));
    QCOMPARE(crumb(&d), QStringLiteral("Utilities:Backup/Restore"));
    // This check also does the work: the call goes back to page 1, where the rows used next are.
    QVERIFY(d.prevLevel() == 1);
    QVERIFY(pageLabels(&d).contains(QStringLiteral("File Util")));

    // The lock dialog changes the mask; the page follows without moving.
    security_config = lock_file_util | lock_ecu_global_transfer;
    answerNextModal([](QWidget *lock) { lock->close(); }); // the lock dialog is modal
    tap(&d, QStringLiteral("Security Settings"));
    QCOMPARE(pageLabels(&d), (QStringList{"Backup/Restore", "Reset USB", "Security Settings"}));
    QCOMPARE(crumb(&d), QStringLiteral("Utilities"));
    QCOMPARE(d.menuStack(), QList<int>{1});
    // The editor must take the redraw request back once it has served it, or a later page would be
    // redrawn for no reason.
    QVERIFY(!refreshmenubuttons);

    // Kind 54 clears the odometer.
    m_table = {valueRow(54, 0, nullptr), {}};
    zarnCustomize::setMenuTable(m_table.data(), 1);
    zarnCustomize odo(nullptr, 1, QStringLiteral("Utilities"));
    QCOMPARE(rawOdometerValue(), 25000u);
    tap(&odo, QStringLiteral("Value"));
    QCOMPARE(rawOdometerValue(), 0u);
    // The odometer is not among the things init() resets, so the test clears it itself.
    odometer_reset();
}

// After an editor wrote: the named row only, or every row of the page when a
// validator moved other values too.
void TestEditorShell::refreshAfterWrite()
{
    m_blocks->setWord(ICF_SYSTEM, 100, 1);
    m_blocks->setWord(ICF_SYSTEM, 104, 2);
    m_table = {{"First", "", 1, 0, 0, ICF_SYSTEM, 100, 4, 0, PARAM_KIND_UNSIGNED, 0, nullptr},
               {"Second", "", 1, 0, 0, ICF_SYSTEM, 104, 4, 0, PARAM_KIND_UNSIGNED, 0, nullptr},
               {}};
    zarnCustomize::setMenuTable(m_table.data(), 2);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    myScrollMenuButton *first = rowButton(&d, QStringLiteral("First"));
    myScrollMenuButton *second = rowButton(&d, QStringLiteral("Second"));
    // Both texts are joined to check them in one go: "1" and "2" give "12".
    QCOMPARE(first->description() + second->description(), QStringLiteral("12"));

    m_blocks->setWord(ICF_SYSTEM, 100, 10);
    m_blocks->setWord(ICF_SYSTEM, 104, 20);
    // Rows count from 0, so 1 names "Second". The result "120" is the old "1" followed by the new
    // "20"; had the first row been refreshed instead, it would read "102".
    d.updateMenuLabelValue(1);
    QCOMPARE(first->description() + second->description(), QStringLiteral("120"));
    // With the flag up the argument no longer limits the refresh: "10" and "20" give "1020". The
    // call also lowers the flag, so the next one is narrow again.
    menuRefreshRequired = true;
    d.updateMenuLabelValue(1);
    QCOMPARE(first->description() + second->description(), QStringLiteral("1020"));
    QVERIFY(!menuRefreshRequired);
    QCOMPARE(rowButton(&d, QStringLiteral("First")), first); // refreshed, not rebuilt
}

void TestEditorShell::longPageScrolls()
{
    // Thirty rows and the empty one that ends the table.
    m_table.assign(31, param_menu_row{});
    // The rows store bare pointers into these byte arrays, and m_table outlives this function, so
    // the labels are static. The list is const, so indexing it never detaches and moves the
    // strings.
    static const QList<QByteArray> labels = [] {
        QList<QByteArray> l;
        for (int i = 0; i < 30; ++i)
            l << QByteArray("Row ") + QByteArray::number(i);
        return l;
    }();
    for (int i = 0; i < 30; ++i)
        m_table[size_t(i)] = {labels[i].constData(), "", 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr};
    zarnCustomize::setMenuTable(m_table.data(), 30);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    d.resize(800, 480);
    d.show();
    // The scroll bar's range and the widths below exist only once the window has been laid out on
    // the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QPushButton *down = buttonWithText(&d, QStringLiteral("Scroll Down"));
    QVERIFY(!down->isHidden());
    QVERIFY(!buttonWithText(&d, QStringLiteral("Scroll Up"))->isHidden());
    auto *area = d.findChild<QScrollArea *>();
    QScrollBar *bar = area->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    // A finger drags the bar and taps its arrows; the rows beside it keep
    // their whole width.
    QVERIFY(bar->isVisible());
    QVERIFY2(bar->width() >= 30, qPrintable(QString::number(bar->width())));
    // QScrollBar's own way to fill this option is protected, so the slider fields are copied by
    // hand. initFrom() sets only what all widgets share, and without range, page step and
    // orientation the style could not place the arrows.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    for (auto part : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
        const QRect arrow = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
        QVERIFY2(arrow.width() >= 28 && arrow.height() >= 28,
                 qPrintable(QStringLiteral("%1 x %2").arg(arrow.width()).arg(arrow.height())));
    }
    for (const QString &label : pageLabels(&d)) {
        myScrollMenuButton *row = rowButton(&d, label);
        // The row's right edge is mapped into the viewport's coordinates, so a row that runs under
        // the scroll bar shows up as an x beyond the viewport's width.
        const int right = row->mapTo(area->viewport(), QPoint(row->width(), 0)).x();
        QVERIFY2(right <= area->viewport()->width(),
                 qPrintable(QStringLiteral("%1 ends at %2 of %3")
                                .arg(label)
                                .arg(right)
                                .arg(area->viewport()->width())));
    }
    // One step is a full page, so thirty rows must give a range of at least that much, or the bar
    // would stop short of the value expected.
    d.scrollDown();
    QCOMPARE(bar->value(), bar->pageStep());
    d.scroll(-5);
    QCOMPARE(bar->value(), bar->pageStep() - 5);
    // From five short of a page, going up a whole page would land on -5; the bar stops at its
    // minimum, 0.
    d.scrollUp();
    QCOMPARE(bar->value(), 0);
}

// A "%s" row shows the name field of its block: 20 bytes, Latin-1, never the
// bytes after them even when no NUL ends the field.
void TestEditorShell::blockNamedTitles()
{
    QByteArray name("Launch Fuel 20 bytes");
    // 0xB0 is the degree sign in Latin-1 but not valid UTF-8 on its own, so a title decoded as
    // UTF-8 would not match.
    name[0] = char(0xB0);
    QCOMPARE(name.size(), 20);
    QByteArray image(int(ICF_SYSTEM_SIZE), '\0');
    image.replace(200, 20, name);
    // No NUL follows the name: the field ends at byte 219 and this text starts at 220. Together
    // with the X bytes put into the mirror, any reading past the 20 bytes becomes visible.
    image.replace(220, 8, "TRAILING");
    m_blocks->setImage(ICF_SYSTEM, image);
    std::memset(icf_system + 220, 'X', 40); // what the display already had behind it

    m_table = {{"%s", "", 1, 600, 0, ICF_SYSTEM, 200, 20, 0, PARAM_KIND_SUBMENU, 0, nullptr},
               {"Inner", "", 600, 0, 0, 0, 0, 0, 0, PARAM_KIND_NONE, 0, nullptr},
               {}};
    zarnCustomize::setMenuTable(m_table.data(), 2);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    const QString expected = QString::fromLatin1(name);
    QCOMPARE(expected.at(0), QChar(0x00B0));
    QCOMPARE(pageLabels(&d), QStringList{expected});

    // Rows are looked up by the title in the table, which stays "%s" whatever the button shows.
    tap(&d, QStringLiteral("%s"));
    QCOMPARE(crumb(&d), QStringLiteral("Utilities:") + expected);
    QCOMPARE(pageLabels(&d), QStringList{"Inner"});

    // A failed refresh names the error instead, on the button and in the
    // breadcrumb; the page is still built.
    d.prevLevel();
    // The error is armed before the second editor is built, because the block is refreshed during
    // building. Code 6 appears as 106, written "Err 106 (%s)" on the button but "%s (Err106)" in
    // the breadcrumb.
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_CRC), 6);
    zarnCustomize failing(nullptr, 1, QStringLiteral("Utilities"));
    QCOMPARE(pageLabels(&failing), QStringList{"Err 106 (%s)"});
    tap(&failing, QStringLiteral("%s"));
    QCOMPARE(crumb(&failing), QStringLiteral("Utilities:%s (Err106)"));
    QCOMPARE(pageLabels(&failing), QStringList{"Inner"});
}

void TestEditorShell::userMenusDefaultAndStored()
{
    {
        zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));
        const QStringList labels = pageLabels(&d);
        QCOMPARE(labels.mid(labels.size() - 4),
                 (QStringList{"User 1", "User 2", "User 3", "User 4"}));
        for (int u = 0; u < 4; ++u)
            QVERIFY(d.userMenu(u).isEmpty());

        // Added twice, listed once, and on disk at once.
        d.updateFavourite(821);
        // updateFavourite() picks the row and the adjust calls act on it, so the order matters:
        // true adds row 821 to user menu 1, which is "User 2", and false takes it out. A second
        // add leaves the list as it is.
        d.adjustFavMenu(1, true);
        d.adjustFavMenu(1, true);
        d.updateFavourite(24);
        // This variant has its menu fixed: row 24 ends up in user menu 1 behind 821, in the order
        // added.
        d.adjustFavMenu2(true);
        QCOMPARE(d.userMenu(1), (QList<int>{821, 24}));
        QString name;
        QCOMPARE(storedMenu(*m_root, 1, &name), (QList<int>{821, 24}));
        QCOMPARE(name, QStringLiteral("User 2"));
        d.updateFavourite(821);
        d.adjustFavMenu(1, false);
        QCOMPARE(storedMenu(*m_root, 1), QList<int>{24});
    }

    // Indices this table does not have are dropped when the menus are read.
    {
        QSettings s(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
        s.beginGroup(QStringLiteral("UserMenu3"));
        s.setValue(QStringLiteral("n"), QStringLiteral("Mine"));
        s.beginWriteArray(QStringLiteral("m"));
        // The table has 832 rows, so 831 is the last good index and 832 the first bad one. The
        // text "x" would turn into 0 if converted carelessly; as 0 is not in the expected list, it
        // has to be rejected and not taken for row 0.
        const QList<QVariant> stored{5, 832, -1, 100000, QStringLiteral("x"), 831};
        for (int i = 0; i < stored.size(); ++i) {
            s.setArrayIndex(i);
            s.setValue(QStringLiteral("i"), stored.at(i));
        }
        s.endArray();
        s.endGroup();
        s.sync();
    }
    // A stored count is read only as far as the table has rows (a menu
    // holds each row once): near 2^31 it would keep the editor from opening.
    {
        QSettings s(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
        // The count is written as a bare key because QSettings would otherwise store the true one.
        // Entries count from 1 in the file: "m/1/i" is index 0 and is kept, while "m/850/i" is
        // index 849 and beyond the limit of 832.
        s.setValue(QStringLiteral("UserMenu0/m/size"), 2000000000);
        s.setValue(QStringLiteral("UserMenu0/m/1/i"), 12);
        s.setValue(QStringLiteral("UserMenu2/m/size"), 900);
        s.setValue(QStringLiteral("UserMenu2/m/850/i"), 7);
        s.sync();
    }
    QElapsedTimer clock;
    clock.start();
    zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));
    // Reading two thousand million entries would take many minutes.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(d.userMenu(3), (QList<int>{5, 831}));
    QCOMPARE(d.userMenuName(3), QStringLiteral("Mine"));
    QCOMPARE(d.userMenu(1), QList<int>{24});
    QCOMPARE(d.userMenu(0), QList<int>{12});
    QVERIFY(d.userMenu(2).isEmpty()); // its one entry lies past the table's 832 rows
}

void TestEditorShell::userMenuPageAndLongPress()
{
    zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));
    // An empty user menu says so and leaves the page as it was. The box
    // stands out from the editor's black page as the program's other boxes
    // do: a grey ground, not black.
    QString seen;
    QRgb ground = 0;
    // Capturing by reference works here because the answer runs inside the tap() below, while the
    // locals still exist.
    answerNextModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        seen = box->text();
        const QImage shot = box->grab().toImage();
        // A pixel close to the left edge at half height shows the box's ground and not its text.
        ground = shot.pixel(4, shot.height() / 2);
        if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR"))
            shot.save(qEnvironmentVariable("VELTRA_SHOT_DIR") + "/usermenu-empty.png");
        box->accept();
    });
    tap(&d, QStringLiteral("%s")); // the first user-menu row: "User 1"
    QVERIFY(seen.startsWith(QStringLiteral("The user-defined menu is empty.")));
    QVERIFY2(qGray(ground) > 40, qPrintable(QColor(ground).name()));
    QCOMPARE(crumb(&d), QStringLiteral("Tuning"));
    QVERIFY(!d.isUserMenuMode());

    // A long press on a value row adds it to "User 2".
    tap(&d, QStringLiteral("Basic"));
    tap(&d, QStringLiteral("Spark"));
    // The signal is emitted directly, so the test needs no real press and no waiting for its time
    // to pass. The row arrives in the user menu as table index 35.
    myScrollMenuButton *timing = rowButton(&d, QStringLiteral("Ign timing at idle"));
    toggleInNextLongPress(QStringLiteral("User 2"));
    emit timing->longPress(timing);
    QCOMPARE(d.userMenu(1), QList<int>{35});
    QCOMPARE(storedMenu(*m_root, 1), QList<int>{35});
    d.updateFavourite(821);
    d.adjustFavMenu(1, true);

    d.prevLevel();
    d.prevLevel();
    QCOMPARE(crumb(&d), QStringLiteral("Tuning"));
    // All four user-menu rows have the title "%s", so looking up by title would find the first
    // one. This one is picked by the text it shows.
    const QList<myScrollMenuButton *> all = d.findChildren<myScrollMenuButton *>();
    for (myScrollMenuButton *b : all)
        if (b->text() == QLatin1String("User 2"))
            b->click();
    QVERIFY(d.isUserMenuMode());
    QCOMPARE(crumb(&d), QStringLiteral("Tuning:User 2"));
    // Rows from anywhere, under their long titles.
    QCOMPARE(pageLabels(&d), (QStringList{"Ign timing at idle", "Trans Max RPM"}));

    // Taking a row out of the menu on show rebuilds the page in place.
    timing = rowButton(&d, QStringLiteral("Ign timing at idle"));
    toggleInNextLongPress(QStringLiteral("User 2"));
    emit timing->longPress(timing);
    QCOMPARE(pageLabels(&d), QStringList{"Trans Max RPM"});
    QCOMPARE(crumb(&d), QStringLiteral("Tuning:User 2"));
    // Still one entry above the root: the rebuild must not push the user menu a second time. The
    // 12 equals the table row of "User 2", 11 + 1.
    QCOMPARE(d.menuStack(), (QList<int>{100, 12}));

    // Taking out the last one empties the page and ends the redraw.
    myScrollMenuButton *rpm = rowButton(&d, QStringLiteral("Max RPM"));
    toggleInNextLongPress(QStringLiteral("User 2"));
    emit rpm->longPress(rpm);
    QVERIFY(pageLabels(&d).isEmpty());
    QVERIFY(!refreshmenubuttons);
    QCOMPARE(storedMenu(*m_root, 1), QList<int>{});
    QCOMPARE(d.prevLevel(), 100);
    QCOMPARE(crumb(&d), QStringLiteral("Tuning"));
    // Opening a normal page afterwards shows that the user-menu mode has ended and left nothing on
    // the stack.
    tap(&d, QStringLiteral("Performance"));
    QCOMPARE(crumb(&d), QStringLiteral("Tuning:Performance"));
    QCOMPARE(d.menuStack(), (QList<int>{100, 115}));
}

void TestEditorShell::userMenuRename()
{
    zarnCustomize d(nullptr, 100, QStringLiteral("Tuning"));
    // The user menus are table rows 11 to 14, so the row number tells them apart even when their
    // names are equal or empty. The button is searched for on each call, so no pointer is kept
    // across a rename.
    auto userMenuButton = [&d](int u) {
        for (auto *b : d.findChildren<myScrollMenuButton *>())
            if (b->objectName() == QLatin1String("submenuItem:%s") && b->row == 11 + u)
                return b;
        // The cast gives both returns the same type, which the lambda needs to deduce its own.
        return static_cast<myScrollMenuButton *>(nullptr);
    };

    // An empty name is stored empty, and the menu can still be renamed.
    renameInNextDialog(QString());
    emit userMenuButton(0)->longPress(userMenuButton(0));
    QCOMPARE(userMenuButton(0)->text(), QString());
    // It starts with a text that is not the expected one, so the check can pass only if the read
    // replaced it.
    QString name = QStringLiteral("unset");
    storedMenu(*m_root, 0, &name);
    QCOMPARE(name, QString());

    // Two menus of one name: each button renames its own menu.
    renameInNextDialog(QStringLiteral("Mine"));
    emit userMenuButton(1)->longPress(userMenuButton(1));
    renameInNextDialog(QStringLiteral("Mine"));
    emit userMenuButton(2)->longPress(userMenuButton(2));
    // Menus 1 and 2 are both called "Mine" at this point. A rename that searched by name would hit
    // menu 1, and the checks below would find "Third" in the wrong place.
    renameInNextDialog(QStringLiteral("Third"));
    emit userMenuButton(2)->longPress(userMenuButton(2));
    renameInNextDialog(QStringLiteral("First"));
    emit userMenuButton(0)->longPress(userMenuButton(0));
    QCOMPARE(d.userMenuName(0), QStringLiteral("First"));
    QCOMPARE(d.userMenuName(1), QStringLiteral("Mine"));
    QCOMPARE(d.userMenuName(2), QStringLiteral("Third"));
    storedMenu(*m_root, 2, &name);
    QCOMPARE(name, QStringLiteral("Third"));

    // Cancel keeps the name; neither leaves the next page a redraw.
    answerNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    emit userMenuButton(3)->longPress(userMenuButton(3));
    QCOMPARE(d.userMenuName(3), QStringLiteral("User 4"));
    QVERIFY(!refreshmenubuttons);
    tap(&d, QStringLiteral("Basic"));
    QCOMPARE(crumb(&d), QStringLiteral("Tuning:Basic"));
    QCOMPARE(d.menuStack(), (QList<int>{100, 101}));

    // Names survive the editor.
    zarnCustomize again(nullptr, 100, QStringLiteral("Tuning"));
    QCOMPARE(again.userMenuName(1), QStringLiteral("Mine"));
    QCOMPARE(again.userMenuName(2), QStringLiteral("Third"));
}

// A record naming user menu 4 is a fault of the table: the row is a normal
// page, never a fifth list.
void TestEditorShell::userMenuNumberOutOfRange()
{
    m_table = {{"%s", "", 1, 0, 0, 0, 0, 0, 0, PARAM_KIND_USER_MENU, 0, &fifthUserMenu}, {}};
    zarnCustomize::setMenuTable(m_table.data(), 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    // The number is checked already when the title is made: with no name to show for menu 4, the
    // row gets this placeholder.
    QCOMPARE(pageLabels(&d), QStringList{"FAV??"});
    OutputCapture err;
    MessageLog log;
    tap(&d, QStringLiteral("%s"));
    QVERIFY(err.text().contains(" correcting error -> should be normal menu\n"));
    QVERIFY(log.lines().contains(QStringLiteral(" correcting error -> should be normal menu")));
    QVERIFY(!d.isUserMenuMode());
    QCOMPARE(crumb(&d), QStringLiteral("Utilities:FAV??"));
    // The row's target page is 0, and that is what is pushed once it is treated as a normal page.
    QCOMPARE(d.menuStack(), (QList<int>{1, 0}));
}

void TestEditorShell::readOnlyRowDrawnGrey()
{
    m_blocks->setWord(ICF_SYSTEM, 100, 1);
    // Both rows read the same word and so show the same text, which leaves the read-only flag as
    // the only cause of a difference in colour.
    m_table = {{"Editable", "", 1, 0, 0, ICF_SYSTEM, 100, 4, 0, PARAM_KIND_ENABLED, 0, nullptr},
               {"Fixed", "", 1, 0, 0, ICF_SYSTEM, 100, 4, 0, PARAM_KIND_ENABLED,
                PARAM_FLAG_READONLY, nullptr},
               {}};
    zarnCustomize::setMenuTable(m_table.data(), 2);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    d.resize(800, 480);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QImage whole = d.grab().toImage();
    if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR"))
        whole.save(qEnvironmentVariable("VELTRA_SHOT_DIR") + QStringLiteral("/editorshell.png"));

    // Pixels are compared for exact equality, so the picture is first brought to a format without
    // alpha. Blended edge pixels of the letters do not count, which is why the checks ask for more
    // than none and not for a set number.
    auto count = [](QWidget *w, QColor c) {
        const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) == c;
        return n;
    };
    const QColor grey(192, 192, 192), cyan(Qt::cyan);
    myScrollMenuButton *editable = rowButton(&d, QStringLiteral("Editable"));
    myScrollMenuButton *fixed = rowButton(&d, QStringLiteral("Fixed"));
    QCOMPARE(fixed->description(), QStringLiteral("Enabled"));
    QVERIFY(count(editable, cyan) > 0);
    QCOMPARE(count(editable, grey), 0);
    QVERIFY(count(fixed, grey) > 0);
    QCOMPARE(count(fixed, cyan), 0);

    // A read-only row does nothing when tapped.
    fixed->click();
    QCOMPARE(crumb(&d), QStringLiteral("Utilities"));
}

// The class is declared in this source file, so the meta-object code has to be included at its
// end. The macro also creates the application object that widgets need before any test runs.
QTEST_MAIN(TestEditorShell)
#include "tst_editorshell.moc"
