// The cell keypad of the grid editors: which press opens it, the per-cell
// functions and their limits, smoothing, interpolation and cancelling.
#include "input/numerictablekeyboard.h"
#include "support/eventwait.h"
#include "support/widgetfind.h"
#include "tuning/editor/gridwiring.h"
#include "tuning/widgets/matrixmodel.h"
#include "tuning/widgets/tableadjustmentkeyboard.h"

#include <QDoubleValidator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>
#include <memory>
#include <vector>

// interpolation_data() hands whole grids to its rows as QList<double>, and addColumn() and QFETCH
// move such values through Qt's meta-type system.
Q_DECLARE_METATYPE(QList<double>)

namespace {

// An editor with one wired grid view over its own cells, limited to
// -100 .. 100 with 2 decimals unless told otherwise.
struct GridEditor {
    // Declared ahead of wiring, which takes its address: members are built in the order of their
    // declaration.
    QWidget editor;
    GridEditWiring wiring{&editor};
    // The model works on this buffer through the raw pointer from data(), so the vector must not
    // be resized while the fixture lives; a reallocation would leave the model pointing at freed
    // memory.
    std::vector<double> cells;
    MatrixModel *model = new MatrixModel;
    QTableView *view;

    // Values fill the grid row by row and may be fewer than the cells; the rest stay 0. More than
    // rows * cols would write past the vector, since the loop does not check.
    GridEditor(int rows, int cols, const QList<double> &values = {}, int decimals = 2)
        : cells(size_t(rows * cols), 0.0)
    {
        for (int i = 0; i < values.size(); ++i)
            cells[size_t(i)] = values[i];
        editor.resize(800, 480);
        // The validator carries the limits and decimals of the cells. perCell() sees the same -100
        // and 100 as the points where results are clamped.
        view = wiring.makeTableView(new QDoubleValidator(-100, 100, decimals), 10);
        view->setGeometry(0, 0, 800, 480);
        // Size and cell pointer are set before refreshLimits() and attachModel(), so both get a
        // model that already describes the filled grid.
        model->rows = rows;
        model->cols = cols;
        model->cells = cells.data();
        model->colourByRange = true;
        model->refreshLimits();
        wiring.attachModel(view, model);
    }
    // The destructor body runs before any member is destroyed, so the view is released while the
    // wiring, the cells and the editor still exist.
    ~GridEditor() { wiring.releaseTableView(view); }
    // Cells lie row by row: in a grid of 40 columns, row 33, column 34 is element 33 * 40 + 34 =
    // 1354.
    double at(int r, int c) const { return cells[size_t(r * model->cols + c)]; }
    QModelIndex index(int r, int c) const { return model->index(r, c); }
    // Adds to the selection, as the Select flag comes without Clear; repeated calls can build
    // scattered selections such as the four corners of a rectangle. No mouse event is involved, so
    // this does not count as a press on the cell.
    void select(int r, int c)
    {
        view->selectionModel()->select(index(r, c), QItemSelectionModel::Select);
    }
    // Bottom and right are inclusive: 0, 0, 9, 29 covers 10 * 30 = 300 cells.
    void selectBlock(int top, int left, int bottom, int right)
    {
        view->selectionModel()->select(QItemSelection(index(top, left), index(bottom, right)),
                                       QItemSelectionModel::Select);
    }
    // The point comes from the laid-out view, so the tests show the editor and wait for its
    // exposure before they press.
    void press(int r, int c)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(index(r, c)).center());
    }
    // Applies a function straight to the selection, as the keypad's answer
    // would.
    void apply(int function, double value = 0)
    {
        // The selection is read at the moment of the call, and may be empty, as smoothing() tries.
        applyTableFunction(view, &editor, view->selectionModel()->selectedIndexes(), function,
                           value);
    }
};

// Answers the next cell keypad with a function and a typed value; stores
// the value it was opened with.
void answerKeypad(const QString &function, const QString &typed, QString *shown = nullptr,
                  bool apply = true)
{
    // Arm this before the press: the keypad is modal, so the press does not return until it is
    // answered. The lambda runs after answerKeypad() has returned and therefore copies its
    // arguments; the string behind shown must still exist by then.
    answerNextModal([=](QWidget *w) {
        auto *pad = qobject_cast<numericTableKeyboard *>(w);
        // Some other modal window is closed, so that the press under test can return and the
        // checks after it can report.
        if (!pad) {
            w->close();
            return;
        }
        auto *display = childFor<QLineEdit>(pad);
        if (!display)
            return;
        // Read first, because choosing a function and setting the text below may change what the
        // display shows.
        if (shown)
            *shown = display->text();
        if (!apply) {
            pad->reject();
            return;
        }
        // The function is picked by its visible label; a label that matches no button leaves the
        // function the keypad opened with. The text is set after the click, so it is what stands
        // in the display when applyFunction() runs.
        for (QRadioButton *b : pad->findChildren<QRadioButton *>())
            if (b->text() == function)
                b->click();
        // QLineEdit::setText() does not consult a validator, so this route skips the filtering of
        // keystrokes. setTypedOnAKeyboard() sends real key events for that.
        display->setText(typed);
        pad->applyFunction();
    });
}

// Cancels the progress dialog as soon as it has been shown, the way a
// press on its Cancel button between two reports would.
class CancelOnShow : public QObject {
public:
    // Stays empty until a progress dialog has been shown, so comparing it also proves that there
    // was one.
    QString label;
    // Installed on the application, the filter sees the events of other objects too; the cast
    // picks out progress dialogs.
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        auto *dialog = qobject_cast<QProgressDialog *>(obj);
        if (dialog && event->type() == QEvent::Show) {
            label = dialog->labelText();
            // Queued, so the cancel does not run inside the dialog's own show handling but when
            // events are next processed. With the dialog as receiver, the call is dropped if the
            // dialog is gone by then.
            QMetaObject::invokeMethod(dialog, &QProgressDialog::cancel, Qt::QueuedConnection);
        }
        // False lets the event go on to its target; the filter merely watches.
        return false;
    }
};

} // namespace

// Qt Test calls the private slots as tests and pairs a _data slot with the test of the same name.
// Each test builds its own grid or keypad, so none relies on cells or selections left by another.
class TestCellKeypad : public QObject {
    Q_OBJECT
private slots:
    void secondPressOpensKeypad();
    void selectionOpensAtOnce();
    void keypadIsFramed();
    void keypadSaysItsDecimals_data();
    void keypadSaysItsDecimals();
    void cancelRestoresSelection();
    void perCell_data();
    void perCell();
    void smoothing();
    void interpolation_data();
    void interpolation();
    void interpolationBeyondRow31();
    void cancelStopsAtHundredCells();
    void setTypedOnAKeyboard_data();
    void setTypedOnAKeyboard();
};

// Follows one cell through three presses: the first selects it, the second opens the keypad, and
// the third, after the keypad was applied, selects again. The cell holds 50 amid zeros, so the
// shown text and the new maximum can come from nowhere else.
void TestCellKeypad::secondPressOpensKeypad()
{
    GridEditor g(3, 3, {0, 0, 0, 0, 50, 0, 0, 0, 0});
    g.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.editor));

    bool opened = false;
    answerNextModal(
        [&opened](QWidget *w) {
            opened = true;
            w->close();
        },
        300);
    g.press(1, 1);
    // The wait has to run out with opened still false: the keypad must open neither during the
    // press nor shortly after it.
    QVERIFY(!waitUntil([&] { return opened; }, 400));
    QCOMPARE(g.view->selectionModel()->selectedIndexes(), QModelIndexList{g.index(1, 1)});

    QString shown;
    // Minus ten percent of 50 is -5, which gives 45. The keypad shows 50.00 because the grid has
    // two decimals.
    answerKeypad(QStringLiteral("Offset by %"), QStringLiteral("-10"), &shown);
    g.press(1, 1);
    QCOMPARE(shown, QStringLiteral("50.00"));
    QCOMPARE(g.at(1, 1), 45.0);
    // The limits were taken while the cell held 50; a maximum of 45 shows that they were refreshed
    // after the change.
    QCOMPARE(g.model->maxValue, 45.0);
    // The header sizes itself to its contents again.
    QCOMPARE(g.view->horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);

    // The keypad forgot the cell: the next press on it only selects again.
    opened = false;
    answerNextModal(
        [&opened](QWidget *w) {
            opened = true;
            w->close();
        },
        300);
    g.press(1, 1);
    QVERIFY(!waitUntil([&] { return opened; }, 400));
}

// With two cells already selected, a Ctrl press on a third opens the keypad without a second
// press. The function reaches the old selection and the pressed cell: 10, 20 and 40 are doubled,
// while the unselected 30 stays.
void TestCellKeypad::selectionOpensAtOnce()
{
    GridEditor g(2, 2, {10, 20, 30, 40});
    g.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.editor));
    g.selectBlock(0, 0, 0, 1);
    answerKeypad(QStringLiteral("Multiply"), QStringLiteral("2"));
    QTest::mouseClick(g.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      g.view->visualRect(g.index(1, 1)).center());
    QCOMPARE(g.at(0, 0), 20.0);
    QCOMPARE(g.at(0, 1), 40.0);
    QCOMPARE(g.at(1, 1), 80.0);
    QCOMPARE(g.at(1, 0), 30.0);
}

// The keypad stands over the grid: a light frame at its edge keeps the
// cells from running into it.
void TestCellKeypad::keypadIsFramed()
{
    GridEditor g(2, 2, {10, 20, 30, 40});
    // A QWidget rule cascades to the widgets below the editor, so the dark page makes a missing
    // light edge show up.
    g.editor.setStyleSheet(
        QStringLiteral("QWidget { background-color: black; }")); // the editor's page
    g.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.editor));
    g.selectBlock(0, 0, 0, 1);
    QImage keypad;
    answerNextModal([&keypad](QWidget *w) {
        // The picture has to be taken while the keypad is open; the reject() below then lets the
        // mouse click return.
        keypad = w->grab().toImage();
        if (qEnvironmentVariableIsSet("VELTRA_KEEP_GRABS"))
            keypad.save(QStringLiteral("/tmp/cell_keypad.png"));
        static_cast<QDialog *>(w)->reject();
    });
    QTest::mouseClick(g.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      g.view->visualRect(g.index(1, 1)).center());
    QVERIFY(!keypad.isNull());
    // Takes the middle of the left, top and right edges. qGray() runs from 0 for black to 255 for
    // white, so the dark page colour stays well below 150.
    for (const QPoint edge : {QPoint(0, keypad.height() / 2), QPoint(keypad.width() / 2, 0),
                              QPoint(keypad.width() - 1, keypad.height() / 2)})
        QVERIFY2(qGray(keypad.pixel(edge)) > 150, "no frame");
}

void TestCellKeypad::keypadSaysItsDecimals_data()
{
    QTest::addColumn<int>("decimals"); // the cells'
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("said");
    QTest::newRow("cells of 2 decimals") << 2 << "Set Value"
                                         << "2 decimals";
    QTest::newRow("cells of 1 decimal") << 1 << "Set Value"
                                        << "1 decimal";
    // Whole cells take no decimals, and then the label stays empty instead of saying 0.
    QTest::newRow("whole cells") << 0 << "Set Value" << QString();
    // The count depends on the function as well as on the cells: a percentage takes one decimal
    // even where the cells have none.
    QTest::newRow("percent of whole cells") << 0 << "Offset by %"
                                            << "1 decimal";
    QTest::newRow("smoothing takes no number") << 2 << "Smooth Selection" << QString();
}

// Digits typed past the decimals the chosen function takes are not taken:
// the keypad says how many it takes, beside its limits, as the other keypads
// do.
void TestCellKeypad::keypadSaysItsDecimals()
{
    QFETCH(int, decimals);
    QFETCH(QString, function);
    numericTableKeyboard pad;
    // The range comes before the value and the choice of function, so both meet a keypad that
    // knows its decimals.
    pad.setRange(-100, 100, decimals);
    pad.setValue(12.5f);
    for (QRadioButton *b : pad.findChildren<QRadioButton *>())
        if (b->text() == function)
            b->click();
    // Label sizes and positions are final only once the window has been laid out, so the geometry
    // checks below wait for it to be shown.
    pad.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pad));
    auto *label = pad.findChild<QLabel *>(QStringLiteral("lbl_decimals"));
    QVERIFY(label);
    QTEST(label->text(), "said");
    // The text must fit the label at its own font, or its end would be cut off.
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <=
            label->contentsRect().width());
    // No other label with text may overlap this one. Geometry is relative to the parent widget, so
    // rectangles are compared between labels of the same parent only.
    for (QLabel *other : pad.findChildren<QLabel *>())
        QVERIFY(other == label || other->text().isEmpty() ||
                !other->geometry().intersects(label->geometry()) ||
                other->parentWidget() != label->parentWidget());
    // With the variable set, a picture is kept under the row's name, such as
    // cellkeypad-whole-cells.png.
    if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR"))
        pad.grab().save(qEnvironmentVariable("VELTRA_SHOT_DIR") + "/cellkeypad-" +
                        QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".png");
}

// Starts with the left column selected and presses a cell outside it. The answer is a reject, so
// function and text stay null: answerKeypad() returns before it would use them.
void TestCellKeypad::cancelRestoresSelection()
{
    GridEditor g(2, 2, {10, 20, 30, 40});
    g.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.editor));
    g.selectBlock(0, 0, 1, 0);
    // The press moves the selection to the pressed cell; Cancel brings back
    // the cells that were selected.
    answerKeypad(QString(), QString(), nullptr, false);
    QTest::mouseClick(g.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      g.view->visualRect(g.index(0, 1)).center());
    const QModelIndexList selected = g.view->selectionModel()->selectedIndexes();
    QVERIFY(selected.contains(g.index(0, 0)));
    QVERIFY(selected.contains(g.index(1, 0)));
    QCOMPARE(g.cells, (std::vector<double>{10, 20, 30, 40}));
}

// The expected values fix the meaning of the codes: 0 sets, 1 adds, 2 offsets by percent, 3
// multiplies and 4 divides. Changing a code in the keypad breaks these rows.
void TestCellKeypad::perCell_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("cell");
    QTest::addColumn<double>("expected");
    QTest::newRow("offset -10% on 50") << 2 << -10.0 << 50.0 << 45.0;
    QTest::newRow("set") << 0 << 12.5 << 50.0 << 12.5;
    // Results are clamped to the validator's limits: 150 becomes 100 here, and below 50 - 200 =
    // -150 becomes -100.
    QTest::newRow("set above the top") << 0 << 150.0 << 50.0 << 100.0;
    QTest::newRow("add below the bottom") << 1 << -200.0 << 50.0 << -100.0;
    // Subtraction has no code of its own; it is an addition of a negative number, 50 - 5.5 = 44.5.
    QTest::newRow("subtract") << 1 << -5.5 << 50.0 << 44.5;
    QTest::newRow("multiply") << 3 << 1.5 << 50.0 << 75.0;
    QTest::newRow("divide") << 4 << 4.0 << 50.0 << 12.5;
    // A zero divisor leaves the cell as it was.
    QTest::newRow("divide by 0") << 4 << 0.0 << 50.0 << 50.0;
    QTest::newRow("unknown code") << 7 << 3.0 << 50.0 << 50.0;
}

void TestCellKeypad::perCell()
{
    QFETCH(int, function);
    QFETCH(double, value);
    QFETCH(double, cell);
    QFETCH(double, expected);
    // The top row is selected; the lower row holds one cell with the same start value and one
    // different, so a function that reaches too far is noticed.
    GridEditor g(2, 2, {cell, cell, cell, 1});
    g.selectBlock(0, 0, 0, 1);
    if (function == 7) { // one line per cell
        // One ignoreMessage() covers one message, and the test fails if it never arrives. Two
        // selected cells therefore need two calls, made before the function is applied.
        QTest::ignoreMessage(QtDebugMsg, "Unhandled function 7");
        QTest::ignoreMessage(QtDebugMsg, "Unhandled function 7");
    }
    g.apply(function, value);
    QCOMPARE(g.at(0, 0), expected);
    QCOMPARE(g.at(0, 1), expected);
    QCOMPARE(g.at(1, 0), cell); // not selected
    QCOMPARE(g.at(1, 1), 1.0);
}

void TestCellKeypad::smoothing()
{
    // A corner averages itself and its three neighbours.
    GridEditor corner(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Cells beyond the edge do not count as zeros: (1 + 2 + 4 + 5) / 4 = 3.
    corner.select(0, 0);
    corner.apply(numericTableKeyboard::func_smooth);
    QCOMPARE(corner.at(0, 0), 3.0);

    // Two neighbours in turn: the second sees the first one's new value.
    GridEditor pair(3, 3, {0, 0, 0, 0, 9, 0, 0, 0, 0});
    // The centre becomes 9 / 9 = 1. The cell to its right has six cells in reach, which now add up
    // to 1, hence 1/6; with the old 9 it would be 1.5.
    pair.select(1, 1);
    pair.select(1, 2);
    pair.apply(numericTableKeyboard::func_smooth);
    QCOMPARE(pair.at(1, 1), 1.0);
    // One sixth has no exact binary form, so the comparison is made in float precision.
    QCOMPARE(float(pair.at(1, 2)), 1.0f / 6.0f);
    QCOMPARE(pair.at(0, 0), 0.0);

    // Nothing selected: nothing happens.
    GridEditor none(2, 2, {1, 2, 3, 4});
    none.apply(numericTableKeyboard::func_smooth);
    none.apply(numericTableKeyboard::func_interpolate);
    QCOMPARE(none.cells, (std::vector<double>{1, 2, 3, 4}));
}

void TestCellKeypad::interpolation_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QList<double>>("cells");
    QTest::addColumn<QList<int>>("selected"); // row, column pairs
    QTest::addColumn<QList<double>>("expected");

    // The ends stay and the cells between are spread evenly: (14.5 - 10.5) / 4 gives steps of 1.
    // The halves would be lost if whole numbers were used on the way.
    QTest::newRow("one row keeps fractions")
        << 1 << 5 << QList<double>{10.5, 0, 0, 0, 14.5} << QList<int>{0, 0, 0, 1, 0, 2, 0, 3, 0, 4}
        << QList<double>{10.5, 11.5, 12.5, 13.5, 14.5};
    QTest::newRow("one column keeps fractions")
        << 5 << 1 << QList<double>{10.5, 0, 0, 0, 14.5} << QList<int>{0, 0, 1, 0, 2, 0, 3, 0, 4, 0}
        << QList<double>{10.5, 11.5, 12.5, 13.5, 14.5};
    // Four selected corners fill the whole rectangle, including cells that are not selected. The
    // top middle is (0.5 + 20.5) / 2 = 10.5, the left middle (0.5 + 40.5) / 2 = 20.5 and the
    // centre 30.5; the sevens are overwritten.
    QTest::newRow("rectangle from its corners")
        << 3 << 3 << QList<double>{0.5, 7, 20.5, 7, 7, 7, 40.5, 7, 60.5}
        << QList<int>{0, 0, 0, 2, 2, 0, 2, 2}
        << QList<double>{0.5, 10.5, 20.5, 20.5, 30.5, 40.5, 40.5, 50.5, 60.5};
    QTest::newRow("single cell") << 2 << 2 << QList<double>{1, 2, 3, 4} << QList<int>{1, 1}
                                 << QList<double>{1, 2, 3, 4};
    // Selecting the cells with 1 and 3 puts 2 between them; the nines around the block must
    // survive.
    QTest::newRow("inner block only")
        << 3 << 4 << QList<double>{9, 9, 9, 9, 9, 1, 9, 3, 9, 9, 9, 9} << QList<int>{1, 1, 1, 3}
        << QList<double>{9, 9, 9, 9, 9, 1, 2, 3, 9, 9, 9, 9};
}

void TestCellKeypad::interpolation()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(QList<double>, cells);
    QFETCH(QList<int>, selected);
    QFETCH(QList<double>, expected);
    GridEditor g(rows, cols, cells);
    // The flat list is read in pairs, row then column.
    for (int i = 0; i + 1 < selected.size(); i += 2)
        g.select(selected[i], selected[i + 1]);
    g.apply(numericTableKeyboard::func_interpolate);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(g.cells[size_t(i)], expected[i]);
}

// Row and column numbers both lie above 31 here. The background of -1 is a value the interpolation
// cannot produce between its corners 0 and 48, so a stray write or a skipped cell is seen.
void TestCellKeypad::interpolationBeyondRow31()
{
    GridEditor g(40, 40);
    for (double &c : g.cells)
        c = -1;
    const int top = 33, left = 34, bottom = 37, right = 38;
    g.cells[size_t(top * 40 + left)] = 0;
    g.cells[size_t(top * 40 + right)] = 8;
    g.cells[size_t(bottom * 40 + left)] = 40;
    g.cells[size_t(bottom * 40 + right)] = 48;
    g.select(top, left);
    g.select(top, right);
    g.select(bottom, left);
    g.select(bottom, right);
    g.apply(numericTableKeyboard::func_interpolate);
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 40; ++c) {
            const bool inside = r >= top && r <= bottom && c >= left && c <= right;
            // Four steps lead from 0 to 40 downwards and from 0 to 8 across, so 10 per row and 2
            // per column: cell 35, 36 is 2 * 10 + 2 * 2 = 24.
            const double want = inside ? (r - top) * 10 + (c - left) * 2 : -1;
            // A plain loop instead of QCOMPARE, so that the failure names the cell.
            if (g.at(r, c) != want)
                QFAIL(qPrintable(QStringLiteral("cell %1,%2 is %3, not %4")
                                     .arg(r)
                                     .arg(c)
                                     .arg(g.at(r, c))
                                     .arg(want)));
        }
    }
}

// Runs Set Value on a large selection and cancels it midway. The 300 selected cells leave work to
// do after the second progress report, so a cancel that went unnoticed would show in the count.
void TestCellKeypad::cancelStopsAtHundredCells()
{
    GridEditor g(10, 30);
    g.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.editor));
    g.selectBlock(0, 0, 9, 29);
    CancelOnShow canceller;
    // In place before the press, because the progress dialog comes and goes while the mouse click
    // is still being handled.
    qApp->installEventFilter(&canceller);
    answerKeypad(QStringLiteral("Set Value"), QStringLiteral("7"));
    QTest::mouseClick(g.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      g.view->visualRect(g.index(9, 29)).center());
    qApp->removeEventFilter(&canceller);
    QCOMPARE(canceller.label, QStringLiteral("Applying Changes"));
    // The dialog shows at the first report (100 cells) and the Cancel is seen
    // at the next (200): the cells before keep their new value, the rest
    // stay as they were.
    int changed = 0;
    // The grid started at 0, so a 7 can only come from the function; the comparison adds 0 or 1.
    for (double c : g.cells)
        changed += c == 7;
    QCOMPARE(changed, 198);
    QVERIFY(changed < int(g.cells.size()));
}

// The .moc include is needed because a class with Q_OBJECT is declared in a source file. The two
// definitions below can still follow, since the class already declares them.
QTEST_MAIN(TestCellKeypad)
#include "tst_cellkeypad.moc"

void TestCellKeypad::setTypedOnAKeyboard_data()
{
    QTest::addColumn<bool>("block");
    QTest::addColumn<QString>("typed"); // null: Set with the text as shown
    QTest::addColumn<bool>("applied");
    QTest::addColumn<double>("result");
    // The cell holds -5.25 and shows one decimal.
    QTest::newRow("one cell, untouched keeps its exact value")
        << false << QString() << true << -5.25;
    // The result passes through float, so the cell holds the float nearest to -5.3, not the
    // double.
    QTest::newRow("one cell, typed") << false << "-5.3" << true << double(-5.3f);
    // The number lies exactly halfway between two one-decimal texts, so the expected value is
    // formatted by QString::number() instead of assuming how the tie is rounded.
    QTest::newRow("a block, untouched fills with the number shown")
        << true << QString() << true << double(QString::number(-5.25f, 'f', 1).toFloat());
    // The comma is dropped while typing and the digits on either side close up, leaving 15.
    QTest::newRow("group separator typed is kept out") << false << "1,5" << true << 15.0;
    // Apply is disabled for such a text, so the cell stays at -5.25. This differs from
    // applyTableFunction(), which clamps.
    QTest::newRow("beyond the range is refused, not clamped") << false << "-150" << false << -5.25;
}

void TestCellKeypad::setTypedOnAKeyboard()
{
    QFETCH(bool, block);
    QFETCH(QString, typed);
    QFETCH(bool, applied);
    QFETCH(double, result);
    GridEditor g(2, 2, {-5.25, 7, 0, 0}, 1);
    g.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.editor));
    // Both branches leave the grid one press short of the keypad: a block needs the Ctrl press
    // that joins the second cell, a single cell its second press.
    if (block)
        g.select(0, 1); // the press on the cell holding -5.25 adds it
    else
        g.press(0, 0); // selects; the next press opens the keypad

    bool applyEnabled = false;
    answerNextModal([&](QWidget *w) {
        auto *pad = qobject_cast<numericTableKeyboard *>(w);
        if (!pad) {
            w->close();
            return;
        }
        auto *display = childFor<QLineEdit>(pad);
        if (!display)
            return;
        // Null means that the display is not touched at all; even retyping the same digits would
        // count as an edit.
        if (!typed.isNull()) {
            // With the shown text selected, the first key replaces it instead of adding to it.
            display->setFocus();
            display->selectAll();
            QTest::keyClicks(display, typed);
        }
        QPushButton *apply = nullptr;
        for (QPushButton *b : pad->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Apply"))
                apply = b;
        applyEnabled = apply && apply->isEnabled();
        // A disabled Apply cannot close the keypad, so it is rejected; otherwise the press below
        // would never return.
        if (applyEnabled)
            QTest::mouseClick(apply, Qt::LeftButton);
        else
            pad->reject();
    });
    if (block)
        QTest::mouseClick(g.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          g.view->visualRect(g.index(0, 0)).center());
    else
        g.press(0, 0);
    QCOMPARE(applyEnabled, applied);
    QCOMPARE(g.at(0, 0), result);
    // In a block the neighbour gets the same number as the pressed cell; otherwise its 7 must be
    // untouched.
    QCOMPARE(g.at(0, 1), block ? result : 7.0);
}
