// The closed-loop and learned compensation limits editor against the fake
// controller. The system block's floats hold their own byte offsets, so the
// grid shows where it read each cell; the axes are bins up to the last
// break-points of the base fuel table.
#include "fakecontroller/fakeblocks.h"
#include "support/blocklinktest.h"
#include "support/eventwait.h"
#include "support/temproot.h"

#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"
#include "tuning/widgets/tableeditordelegate.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QDoubleValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Menu rows: type 2 and 3 (closed loop), 0 and 1 (learned).
const int rowClosedPlus = 111;
const int rowClosedMinus = 112;
// The learned rows lead to the tables at 7240 and 7496 of the system block, the closed-loop rows
// to 6160 and 6416, as typeSelectsTheTable() checks.
const int rowLearnedPlus = 121;
const int rowLearnedMinus = 122;

// Gives the first button with exactly this text, or null. answerGrid() clicks the result directly,
// so the name passed there has to be a button of the dialog.
QPushButton *button(QWidget *w, const QString &text)
{
    for (auto *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Arms the next grid dialog: `work` gets the dialog and its view, then
// `press` ("Save" or "Cancel") is clicked.
void answerGrid(const QString &press, std::function<void(QWidget *, QTableView *)> work)
{
    // The lambda runs after answerGrid() has returned, so it holds copies. What work itself
    // captures by reference must live until the call that opens the dialog is back.
    answerNextModal([=](QWidget *w) {
        // A dialog without a grid is closed, which lets the blocked call return; the values that
        // work should have collected then stay at their defaults.
        auto *view = w->findChild<QTableView *>();
        if (!view || !view->model()) {
            w->close();
            return;
        }
        // The work comes before the click, so cells it changes are already in the model when Save
        // is handled.
        work(w, view);
        button(w, press)->click();
    });
}

// Any dialog would block the call under test until answered: this closes
// one and counts it (*result becomes 1). Set *result to -1 once the call is
// back, so that a later dialog is left alone.
std::shared_ptr<int> watchForDialogs()
{
    // The counter is shared because the armed lambda can outlive the test that asked for it.
    auto shown = std::make_shared<int>(0);
    answerNextModal([shown](QWidget *w) {
        if (*shown < 0)
            return;
        *shown = 1;
        w->close();
    });
    return shown;
}

// What an opening may leave behind on the editor: dialogs and models.
int leftovers(QWidget *editor)
{
    // Dialogs are counted among direct children, models at any depth. Tests compare the count
    // before and after a call, since an editor may own some of its own.
    return int(editor->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly).size() +
               editor->findChildren<QAbstractItemModel *>().size());
}

} // namespace

// The link is opened once for all tests, while init() and cleanup() run around each data row, so
// every row starts from fresh blocks and an empty log.
class TestClosedLoop : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void binHeaders_data();
    void binHeaders();
    void typeSelectsTheTable_data();
    void typeSelectsTheTable();
    void saveWritesTheRowsRange();
    void unhandledTypes_data();
    void unhandledTypes();
    void refreshFailure();
    void cellsChangeOnlyThroughTheKeypad();
};

void TestClosedLoop::initTestCase()
{
    // A failure in initTestCase() keeps Qt Test from running the tests, which could do nothing
    // without the link.
    QVERIFY(openBlockLink());
}

void TestClosedLoop::cleanupTestCase()
{
    closeBlockLink();
    icf_reset();
}

void TestClosedLoop::init()
{
    // The mirrors are reset before they are copied, and the patterned system image comes after the
    // copy, which would otherwise replace it.
    icf_reset();
    m_blocks->copyFromMirrors();
    QByteArray image(int(icf_mirror_size(ICF_SYSTEM)), '\0');
    // Each float equals its own offset, so 6160 in a cell means it was read from byte 6160. The
    // loop stops before an incomplete float, and offsets of this size are exact in float.
    for (int o = 0; o + 4 <= image.size(); o += 4)
        putImageFloat(image, uint32_t(o), float(o));
    m_blocks->setImage(ICF_SYSTEM, image);
    // Cleared last, so the log holds what the test itself caused and not this preparation.
    m_blocks->clearLog();
}

void TestClosedLoop::cleanup()
{
    // unhandledTypes() installs a table that lives on its stack, so the pointer must not stay set
    // once that test is over.
    zarnCustomize::setMenuTable(nullptr, 0);
    // Error 0 takes back a failure set by a test; otherwise the next one would meet it too.
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_CRC), 0);
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_WRITE), 0);
    // Objects given to deleteLater() wait for an event loop; this deletes them now, before the
    // next row starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestClosedLoop::binHeaders_data()
{
    QTest::addColumn<uint>("sizeWord"); // of the base fuel table: 0 gives 16 points
    // The offsets of the last break-points depend on the table size: 31 points are 15 more than
    // 16, and 15 floats of 4 bytes move both by 60, from 4044 to 4104 and from 3920 to 3980.
    QTest::addColumn<uint>("colMaxAt");
    QTest::addColumn<float>("colMax");
    QTest::addColumn<uint>("rowMaxAt");
    QTest::addColumn<float>("rowMax");
    QTest::addColumn<QStringList>("cols");
    QTest::addColumn<QStringList>("rows"); // top to bottom
    // Eight equal bins run from 0 to the last break-point: 6400 / 8 = 800 per column and 80 / 8 =
    // 10 per row. Rows are listed from the highest down.
    QTest::newRow("16 points") << 0u << 4044u << 6400.f << 3920u << 80.f
                               << QStringList{"0 -\n     800",     "800 -\n     1600",
                                              "1600 -\n     2400", "2400 -\n     3200",
                                              "3200 -\n     4000", "4000 -\n     4800",
                                              "4800 -\n     5600", "5600 -\n     6400"}
                               << QStringList{"70-80", "60-70", "50-60", "40-50",
                                              "30-40", "20-30", "10-20", "0-10"};
    // Uneven bins are shown without decimals.
    QTest::newRow("31 points") << 1u << 4104u << 8000.f << 3980u << 255.f
                               << QStringList{"0 -\n     1000",    "1000 -\n     2000",
                                              "2000 -\n     3000", "3000 -\n     4000",
                                              "4000 -\n     5000", "5000 -\n     6000",
                                              "6000 -\n     7000", "7000 -\n     8000"}
                               << QStringList{"223-255", "191-223", "159-191", "128-159",
                                              "96-128",  "64-96",   "32-64",   "0-32"};
}

void TestClosedLoop::binHeaders()
{
    QFETCH(uint, sizeWord);
    QFETCH(uint, colMaxAt);
    QFETCH(float, colMax);
    QFETCH(uint, rowMaxAt);
    QFETCH(float, rowMax);
    // The tuning menu has brought the fuel block in step before.
    std::memcpy(icf_fuel + 12, &sizeWord, 4);
    // Just the last break-points are written; the headers must come from these and the size word
    // alone. memcpy() puts the floats into the byte mirror without any demand on alignment.
    std::memcpy(icf_fuel + colMaxAt, &colMax, 4);
    std::memcpy(icf_fuel + rowMaxAt, &rowMax, 4);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QStringList cols, rows;
    QString heading;
    // Start values that differ from the expected ones, so a dialog that never opened cannot pass.
    double min = -1, max = -1;
    int decimals = -1;
    answerGrid(QStringLiteral("Cancel"), [&](QWidget *w, QTableView *view) {
        QAbstractItemModel *m = view->model();
        for (int i = 0; i < 8; ++i) {
            cols << m->headerData(i, Qt::Horizontal).toString();
            rows << m->headerData(i, Qt::Vertical).toString();
        }
        heading = w->findChild<QLabel *>()->text();
        auto *delegate = qobject_cast<tableEditorDelegate *>(view->itemDelegate());
        min = delegate->validator()->bottom();
        max = delegate->validator()->top();
        decimals = delegate->validator()->decimals();
        if (!qEnvironmentVariableIsEmpty("GRID_SHOT"))
            w->grab().save(qEnvironmentVariable("GRID_SHOT") + "/closedloop" +
                           QString::number(sizeWord) + ".png");
    });
    // Returns after the armed answer has pressed Cancel; cancelling also counts as success and
    // gives 0.
    QCOMPARE(d.doEditTableClosedLoopComp(rowClosedPlus), 0);
    QTEST(cols, "cols");
    QTEST(rows, "rows");
    QCOMPARE(heading, QStringLiteral("Closed Loop Compensation (+) Limits  <small>(RPM vs MAP)"
                                     "</small>"));
    QCOMPARE(min, 0.);
    QCOMPARE(max, 999.);
    QCOMPARE(decimals, 0);
}

void TestClosedLoop::typeSelectsTheTable_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<uint>("table");
    // A table is 8 * 8 floats, 256 bytes, so the tables of a pair follow each other: 7240 + 256 =
    // 7496 and 6160 + 256 = 6416.
    QTest::newRow("learned +, type 0") << rowLearnedPlus << 7240u;
    QTest::newRow("learned -, type 1") << rowLearnedMinus << 7496u;
    QTest::newRow("closed loop +, type 2") << rowClosedPlus << 6160u;
    QTest::newRow("closed loop -, type 3") << rowClosedMinus << 6416u;
}

void TestClosedLoop::typeSelectsTheTable()
{
    QFETCH(int, row);
    QFETCH(uint, table);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    QList<double> top, bottom;
    answerGrid(QStringLiteral("Cancel"), [&](QWidget *, QTableView *view) {
        QAbstractItemModel *m = view->model();
        for (int c = 0; c < 8; ++c) {
            top << m->data(m->index(0, c), Qt::EditRole).toDouble();
            bottom << m->data(m->index(7, c), Qt::EditRole).toDouble();
        }
    });
    // Counted while the editor is alive before and after the call, so its destruction cannot hide
    // a dialog or model left behind.
    const int before = leftovers(&d);
    QCOMPARE(d.doEditTableClosedLoopComp(row), 0);
    QCOMPARE(leftovers(&d), before);
    // Stored row 7 (the 32 bytes from T + 224) at the top, row 0 below.
    for (int c = 0; c < 8; ++c) {
        // For the table at 6160 the top left cell reads 6160 + 224 = 6384 and the bottom left one
        // 6160.
        QCOMPARE(top.at(c), double(table + 224 + 4 * uint32_t(c)));
        QCOMPARE(bottom.at(c), double(table + 4 * uint32_t(c)));
    }
    // The dialog was cancelled, so nothing may have been written.
    QVERIFY(m_blocks->log().filter("write").isEmpty());
}

void TestClosedLoop::saveWritesTheRowsRange()
{
    const QByteArray before = m_blocks->image(ICF_SYSTEM);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    answerGrid(QStringLiteral("Save"), [](QWidget *, QTableView *view) {
        QAbstractItemModel *m = view->model();
        // View rows run against the stored ones: the top row, column 1 is byte 6160 + 224 + 4 =
        // 6388, and the bottom row, column 7 is 6160 + 28 = 6188.
        m->setData(m->index(0, 1), QVariant(25.f), Qt::EditRole);
        m->setData(m->index(7, 7), QVariant(3.f), Qt::EditRole);
    });
    QTest::ignoreMessage(QtDebugMsg, "updated.");
    QCOMPARE(d.doEditTableClosedLoopComp(rowClosedPlus), 0);
    // Two cells changed, yet the write covers the table's whole 256 bytes from its start.
    QCOMPARE(m_blocks->log().last(), QStringLiteral("write a7 6160 256"));
    QByteArray expected = before;
    putImageFloat(expected, 6160 + 224 + 4, 25.f);
    putImageFloat(expected, 6160 + 28, 3.f);
    const QByteArray after = m_blocks->image(ICF_SYSTEM);
    QCOMPARE(imageFloat(after, 6160 + 224 + 4), 25.f);
    // Comparing the complete block shows that no byte outside the two cells changed; the single
    // float checked above gives a clearer message if the edit went astray.
    QVERIFY(after == expected);
}

void TestClosedLoop::unhandledTypes_data()
{
    QTest::addColumn<uint>("type");
    QTest::newRow("4") << 4u;
    // Read as a signed number this passed an "above 3" test and indexed
    // before the table of starts.
    QTest::newRow("0xFFFFFFFF") << 0xFFFFFFFFu;
}

void TestClosedLoop::unhandledTypes()
{
    QFETCH(uint, type);
    // The type under test sits in the condition record that the menu row points to; the rest of
    // the row describes the ordinary table at 6160.
    const param_condition record = {nullptr, nullptr, {0, type}, PARAM_CONDITION};
    const param_menu_row rows[] = {
        {"Limits", "", 1, 0, 0, ICF_SYSTEM, 6160, 256, 0, 14, 0, &record}, {}};
    zarnCustomize::setMenuTable(rows, 1);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    auto shown = watchForDialogs();
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("invalid table type %1").arg(type)));
    // Refused before any work: no dialog has opened, and the empty log below shows that no command
    // was sent either.
    QCOMPARE(d.doEditTableClosedLoopComp(0), -1);
    QCOMPARE(*shown, 0);
    *shown = -1;
    QVERIFY(m_blocks->log().isEmpty());
}

void TestClosedLoop::refreshFailure()
{
    // Error 6 comes back as code 106 (password protection).
    m_blocks->failCommand(icf_command(ICF_SYSTEM, ICF_OP_CRC), 6);
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    // The read is meant to fail before the grid opens. Should a dialog appear after all, the
    // watcher closes it, so the test reports it instead of hanging.
    auto shown = watchForDialogs();
    const int before = leftovers(&d);
    QTest::ignoreMessage(QtDebugMsg, "Error reading cl comp");
    QCOMPARE(d.doEditTableClosedLoopComp(rowLearnedMinus), 106);
    QCOMPARE(*shown, 0);
    *shown = -1;
    QVERIFY(m_blocks->log().filter("write").isEmpty());
    // Nothing of the opening stays with the editor until it closes.
    QCOMPARE(leftovers(&d), before);
}

void TestClosedLoop::cellsChangeOnlyThroughTheKeypad()
{
    zarnCustomize d(nullptr, 1, QStringLiteral("Tuning"));
    // Starts as true, so the check below holds only if the dialog was really visited.
    bool editorOpened = true;
    QVariant cell;
    answerGrid(QStringLiteral("Cancel"), [&](QWidget *, QTableView *view) {
        const QModelIndex index = view->model()->index(2, 3);
        view->setCurrentIndex(index);
        // A double click alone (no press, which goes to the cell keypad).
        const QPoint at = view->visualRect(index).center();
        // Sent straight to the viewport because QTest::mouseDClick() would also send presses,
        // which lead to the cell keypad.
        QMouseEvent click(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &click);
        // Typing a character and F2 are the usual keys that start in-place editing in a Qt item
        // view; neither may do so here.
        QTest::keyClick(view, Qt::Key_5);
        QTest::keyClick(view, Qt::Key_F2);
        // An in-place editor would be a line edit somewhere below the view.
        editorOpened = view->findChild<QLineEdit *>() != nullptr;
        cell = view->model()->data(index, Qt::EditRole);
    });
    QCOMPARE(d.doEditTableClosedLoopComp(rowClosedMinus), 0);
    QVERIFY(!editorOpened);
    // View row 2 is stored row 7 - 2 = 5, so the cell still holds its offset: 6416 + 5 * 32 + 3 *
    // 4 = 6588.
    QCOMPARE(cell.toDouble(), double(6416 + 5 * 32 + 12));
}

QTEST_MAIN(TestClosedLoop)
#include "tst_closedloop.moc"
