// The grid table model (limits, colours, headers, the roles it takes), the
// cell delegate and the wiring every grid editor gives its view.
#include "input/inputdevice.h"
#include "input/numpad.h"
#include "tuning/editor/gridwiring.h"
#include "tuning/params/parammenu.h"
#include "tuning/widgets/matrixmodel.h"
#include "tuning/widgets/tableeditordelegate.h"

#include <QDoubleValidator>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <cmath>
#include <memory>
#include <vector>

// Makes QList<double> known to the meta-type system, since limits_data() stores whole grids in a
// column and limits() fetches them by that type.
Q_DECLARE_METATYPE(QList<double>)

namespace {

// A model over its own arrays, as the grid editors set one up.
struct Grid {
    // The model works on a raw pointer into cells, and headers() hands it pointers into the axis
    // vectors too. Declared before the model, the vectors are destroyed after it; they must not be
    // reallocated while it points at them.
    std::vector<double> cells, rowAxis, colAxis;
    MatrixModel model;
    // Values are taken row by row. Cells without a value stay 0 and surplus values are dropped.
    // The axis vectors get their size but are not attached, so a new Grid has no header arrays.
    Grid(int rows, int cols, const QList<double> &values = {})
        : cells(size_t(rows * cols)), rowAxis(size_t(rows)), colAxis(size_t(cols))
    {
        for (int i = 0; i < values.size() && i < rows * cols; ++i)
            cells[size_t(i)] = values[i];
        model.rows = rows;
        model.cols = cols;
        model.cells = cells.data();
    }
    // Reads the storage directly, past the model, so a check on it proves that a write reached the
    // array. Cells lie row by row: in a grid of 3 columns, (1, 2) is element 1 * 3 + 2 = 5.
    double at(int r, int c) const { return cells[size_t(r * model.cols + c)]; }
};

// Saturation and lightness are the same for each graded cell; only the hue carries the value. Hue
// is a circle, so 0 and 1 are both red.
QColor hsl(double hue)
{
    QColor c;
    c.setHslF(float(hue), 0.9f, 0.35f, 1.0f);
    return c;
}

// Built from RGB on purpose: comparing two QColor objects also compares their colour spec, so a
// red made by hsl() would not equal this one.
QColor solidRed()
{
    QColor c;
    c.setRgbF(0.9f, 0, 0, 1.0f);
    return c;
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row
// defined there; slots without such a partner run once.
class TestGridModel : public QObject {
    Q_OBJECT
private slots:
    void colour_data();
    void colour();
    void limits_data();
    void limits();
    void setDataRoles();
    void headers();
    void delegateText();
    void cellLeftAsShownKeepsItsValue_data();
    void cellLeftAsShownKeepsItsValue();
    void editorRequestsKeypad_data();
    void editorRequestsKeypad();
    void wiring();
    void gridSlots();
    void colouredGridRendering();
};

// Two ways to give "no colour" are kept apart here: none is an invalid QVariant, while the last
// row expects a valid QVariant that holds an invalid QColor.
void TestGridModel::colour_data()
{
    QTest::addColumn<bool>("bySign");
    QTest::addColumn<bool>("byRange");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<QVariant>("expected");

    const QVariant none;
    // By range, the hue is the cell's place between the limits: 2 in 1..3 gives (2 - 1) / (3 - 1)
    // = 0.5. Equal limits leave nothing to divide by and give hue 0.
    QTest::newRow("range low end") << false << true << 1.0 << 1.0 << 3.0 << QVariant(hsl(0));
    QTest::newRow("range middle") << false << true << 2.0 << 1.0 << 3.0 << QVariant(hsl(0.5));
    QTest::newRow("range high end") << false << true << 3.0 << 1.0 << 3.0 << QVariant(hsl(1));
    QTest::newRow("range all equal") << false << true << 5.0 << 5.0 << 5.0 << QVariant(hsl(0));
    // A maximum of 0 gives the solid red whatever the cell's place in the range; here -1 in -4..0
    // would otherwise be 0.75.
    QTest::newRow("range max 0") << false << true << -1.0 << -4.0 << 0.0 << QVariant(solidRed());
    // The limits can lag behind the cell. 20 in 0..10 gives 2, past the end, and turns solid red,
    // whereas a place below 0 is held at hue 0.
    QTest::newRow("range t > 1") << false << true << 20.0 << 0.0 << 10.0 << QVariant(solidRed());
    QTest::newRow("range t < 0") << false << true << -5.0 << 0.0 << 10.0 << QVariant(hsl(0));
    QTest::newRow("range not a number")
        << false << true << double(NAN) << 0.0 << 10.0 << QVariant(hsl(0));
    // Both flags are set, and the zero cell still gets no colour: colouring by sign wins, as by
    // range this cell would have had one.
    QTest::newRow("sign zero cell") << true << true << 0.0 << -4.0 << 5.0 << none;
    QTest::newRow("sign max 0") << true << false << -2.0 << -4.0 << 0.0 << none;
    QTest::newRow("sign all equal") << true << false << 3.0 << 3.0 << 3.0 << QVariant(hsl(0.33));
    // Negative cells run from hue 0 at the minimum towards 0.33 near zero, as 0.33 * (1 - value /
    // min). For -2 with a minimum of -4 that is 0.33 * 0.5 = 0.165, and for -1 it is 0.33 * 0.75 =
    // 0.2475.
    QTest::newRow("sign smallest") << true << false << -4.0 << -4.0 << 5.0 << QVariant(hsl(0));
    QTest::newRow("sign half negative")
        << true << false << -2.0 << -4.0 << 5.0 << QVariant(hsl(0.165));
    QTest::newRow("sign all negative, near 0")
        << true << false << -1.0 << -4.0 << -1.0 << QVariant(hsl(0.2475));
    // The positive rows fit 0.26 + 0.74 * value / max: 5 of 5 gives 1, and 2.5 of 5 gives 0.26 +
    // 0.37 = 0.63.
    QTest::newRow("sign largest") << true << false << 5.0 << -4.0 << 5.0 << QVariant(hsl(1));
    QTest::newRow("sign half positive")
        << true << false << 2.5 << -4.0 << 5.0 << QVariant(hsl(0.63));
    QTest::newRow("sign not a number")
        << true << false << double(NAN) << -4.0 << 5.0 << QVariant(hsl(0));
    // 10 against a maximum of 5 is held at hue 1. By sign there is no change to solid red past the
    // end, unlike by range.
    QTest::newRow("sign above stale max")
        << true << false << 10.0 << -4.0 << 5.0 << QVariant(hsl(1));
    QTest::newRow("no colouring") << false << false << 2.0 << 1.0 << 3.0 << QVariant(QColor());
}

void TestGridModel::colour()
{
    QFETCH(bool, bySign);
    QFETCH(bool, byRange);
    QFETCH(double, value);
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(QVariant, expected);

    Grid g(1, 1, {value});
    g.model.colourBySign = bySign;
    g.model.colourByRange = byRange;
    // The limits are set by hand, without refreshLimits(), so that a row can pair a cell with
    // limits it does not lie within.
    g.model.minValue = minValue;
    g.model.maxValue = maxValue;
    const QVariant got = g.model.data(g.model.index(0, 0), Qt::BackgroundRole);
    // Validity is compared first because an invalid variant would convert to a default QColor and
    // hide the difference between the two kinds of "no colour".
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(got.value<QColor>(), expected.value<QColor>());
    QCOMPARE(g.model.data(g.model.index(0, 0), Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignCenter));
}

void TestGridModel::limits_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<double>>("cells");
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::newRow("1 2 3") << 1 << QList<double>{1, 2, 3} << 1.0 << 3.0;
    // With falling values the maximum is met only in the first cell, so that one cell has to set
    // both the minimum and the maximum.
    QTest::newRow("first cell sets both") << 1 << QList<double>{3, 2, 1} << 1.0 << 3.0;
    QTest::newRow("one cell") << 1 << QList<double>{-7} << -7.0 << -7.0;
    // With no cell to look at, the scan's starting values remain, which leaves the minimum above
    // the maximum.
    QTest::newRow("no rows") << 0 << QList<double>{} << 99999.0 << -99999.0;
}

void TestGridModel::limits()
{
    QFETCH(int, rows);
    QFETCH(QList<double>, cells);
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    Grid g(rows, int(cells.size()), cells);
    // Planted values that no row expects, so a limit that refreshLimits() failed to write would
    // show, the empty grid included.
    g.model.minValue = 12345;
    g.model.maxValue = 12345;
    g.model.refreshLimits();
    QCOMPARE(g.model.minValue, minValue);
    QCOMPARE(g.model.maxValue, maxValue);
}

void TestGridModel::setDataRoles()
{
    Grid g(2, 3, {1, 2, 3, 4, 5, 6});
    MatrixModel &m = g.model;
    m.colourByRange = true;
    m.refreshLimits();
    // Counts the accepted writes: each one must announce itself once, and the refused ones further
    // down must leave the count at 2.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

    // The display role is taken like the edit role; a text converts.
    QVERIFY(m.setData(m.index(0, 1), QStringLiteral("7.25"), Qt::DisplayRole));
    QCOMPARE(g.at(0, 1), 7.25);
    QCOMPARE(m.maxValue, 7.25); // the limits follow every change
    // A float is converted as well; -1.5 is exact in both types, so the comparison needs no
    // tolerance.
    QVERIFY(m.setData(m.index(1, 2), -1.5f, Qt::EditRole));
    QCOMPARE(g.at(1, 2), -1.5);
    QCOMPARE(m.minValue, -1.5);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(1).at(0).value<QModelIndex>(), m.index(1, 2));
    QCOMPARE(m.data(m.index(1, 2), Qt::EditRole).toDouble(), -1.5);

    // Other roles, invalid indexes and another model's cells beyond this
    // table change nothing.
    QVERIFY(!m.setData(m.index(0, 0), 9.0, Qt::ToolTipRole));
    QVERIFY(!m.setData(QModelIndex(), 9.0, Qt::EditRole));
    // An index of a larger model is valid in itself, so only a check against this table's rows and
    // columns can refuse it. In a 2 x 3 grid, (4, 4) would be element 4 * 3 + 4 = 16 of six.
    QStandardItemModel other(5, 5);
    QVERIFY(!m.setData(other.index(4, 4), 9.0, Qt::EditRole));
    QVERIFY(!m.data(other.index(4, 4), Qt::DisplayRole).isValid());
    QCOMPARE(g.at(0, 0), 1.0);
    QCOMPARE(changed.size(), 2);
    QVERIFY(!m.data(m.index(0, 0), Qt::ToolTipRole).isValid());
}

void TestGridModel::headers()
{
    Grid g(2, 3);
    MatrixModel &m = g.model;
    // Without axis arrays the sections are numbered.
    QCOMPARE(m.headerData(2, Qt::Horizontal).toInt(), 2);
    // The type is checked too, because toInt() would also accept a section number delivered as
    // text.
    QCOMPARE(m.headerData(2, Qt::Horizontal).typeId(), QMetaType::Int);
    QCOMPARE(m.headerData(1, Qt::Vertical).toInt(), 1);
    // Without an axis array there is nowhere to store the value, so the write is refused.
    QVERIFY(!m.setHeaderData(0, Qt::Horizontal, 1.0));

    g.colAxis = {500, 1000, 1500.5};
    g.rowAxis = {20, 100};
    // The pointers are taken after the vectors are filled, as an assignment may move a vector's
    // storage.
    m.colHeaderValues = g.colAxis.data();
    m.rowHeaderValues = g.rowAxis.data();
    m.colHeaderDecimals = 1;
    m.rowHeaderDecimals = 0;
    QCOMPARE(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("1500.5"));
    QCOMPARE(m.headerData(1, Qt::Vertical).toString(), QStringLiteral("100"));
    QVERIFY(!m.headerData(0, Qt::Horizontal, Qt::EditRole).isValid());
    // The grid has two rows, so section 2 is the first one past the row axis even though it is a
    // valid column.
    QVERIFY(!m.headerData(2, Qt::Vertical).isValid());
    QVERIFY(!m.headerData(-1, Qt::Horizontal).isValid());

    QSignalSpy changed(&m, &QAbstractItemModel::headerDataChanged);
    QVERIFY(m.setHeaderData(1, Qt::Horizontal, QStringLiteral("1200"), Qt::EditRole));
    QCOMPARE(g.colAxis[1], 1200.0);
    QVERIFY(m.setHeaderData(0, Qt::Vertical, 30.0, Qt::EditRole));
    QCOMPARE(g.rowAxis[0], 30.0);
    QCOMPARE(changed.size(), 2);
    // Stricter than setData() for cells: a header value is taken under the edit role but not under
    // the display role.
    QVERIFY(!m.setHeaderData(0, Qt::Vertical, 1.0, Qt::DisplayRole));
    QVERIFY(!m.setHeaderData(-1, Qt::Vertical, 1.0, Qt::EditRole));
    // A wider grid than it is tall: a column section past the last column
    // does not reach the row axis, and the reverse.
    Grid tall(4, 2);
    // In this grid of 4 rows and 2 columns, section 3 is a valid row but not a valid column. A
    // bound taken from the wrong dimension would accept it and reach past the two column values.
    std::vector<double> tallRows(4, 0.0), tallCols(2, 0.0);
    tall.model.rowHeaderValues = tallRows.data();
    tall.model.colHeaderValues = tallCols.data();
    QVERIFY(!tall.model.setHeaderData(3, Qt::Horizontal, 9.0, Qt::EditRole));
    QVERIFY(!tall.model.headerData(3, Qt::Horizontal).isValid());
    QCOMPARE(tallRows[3], 0.0);
}

void TestGridModel::delegateText()
{
    Grid g(1, 1, {12.345});
    tableEditorDelegate plain;
    // A delegate made without a validator supplies its own, with these bounds and two decimals.
    // Setting a null validator later brings two decimals back, so validator() can be used without
    // a null check.
    QCOMPARE(plain.validator()->bottom(), -9e9);
    QCOMPARE(plain.validator()->top(), 9e9);
    QCOMPARE(plain.validator()->decimals(), 2);
    // Values beyond the range are shown as they are.
    plain.setValidator(new QDoubleValidator(0, 10, 1));
    QCOMPARE(plain.displayText(12.345, QLocale()), QStringLiteral("12.3"));
    plain.setValidator(nullptr);
    QCOMPARE(plain.validator()->decimals(), 2);

    tableEditorDelegate d(new QDoubleValidator(0, 100, 3));
    QWidget parent;
    QStyleOptionViewItem option;
    option.fontMetrics = parent.fontMetrics();
    const QModelIndex cell = g.model.index(0, 0);
    // The hint measures the cell at the validator's three decimals, "12.345", with a further "2"
    // after it, which makes it one digit wider than the text shown.
    QCOMPARE(d.sizeHint(option, cell),
             parent.fontMetrics().size(Qt::TextSingleLine, QStringLiteral("12.3452")));

    d.setEditorDisabled(true);
    // Declared after parent so that it is destroyed first. A child widget leaves its parent when
    // deleted; in the other order the parent would delete the editor and the pointer would delete
    // it again.
    std::unique_ptr<QWidget> editor(d.createEditor(&parent, option, cell));
    auto *edit = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(edit);
    QVERIFY(edit->property("tableViewLineEdit").toBool());
    QCOMPARE(edit->alignment(), Qt::AlignRight);
    d.setEditorData(edit, cell);
    QCOMPARE(edit->text(), QStringLiteral("12.345"));
    // Typed text is still bound by the validator.
    edit->clear();
    // The letter is refused as it is typed. 100.5 is above the top of 100 but has no more digits
    // before the point, so the validator lets it stand as unfinished input that is not acceptable.
    QTest::keyClicks(edit, QStringLiteral("1a00.5"));
    QCOMPARE(edit->text(), QStringLiteral("100.5"));
    QVERIFY(!edit->hasAcceptableInput());
    edit->setText(QStringLiteral("42.5"));
    d.setModelData(edit, &g.model, cell);
    QCOMPARE(g.at(0, 0), 42.5);
    option.rect = QRect(3, 4, 50, 20);
    d.updateEditorGeometry(edit, option, cell);
    QCOMPARE(edit->geometry(), option.rect);
    QCoreApplication::processEvents();
}

void TestGridModel::cellLeftAsShownKeepsItsValue_data()
{
    QTest::addColumn<QString>("typed");  // null: left as shown
    QTest::addColumn<bool>("confirmed"); // a keypad's or keyboard's edit
    QTest::addColumn<double>("stored");
    // The cell holds 2.3333 and shows "2.33".
    QTest::newRow("opened and left") << QString() << false << 2.3333;
    // Confirming the unchanged text is a decision for the number on show, so the cell becomes 2.33
    // and the hidden digits are lost.
    QTest::newRow("the shown text confirmed") << QString() << true << 2.33;
    QTest::newRow("a number typed") << "4.5" << true << 4.5;
}

// A cell opened and left (Esc on the keypad, the focus gone) keeps its value
// exactly, not the rounding it showed; what the user confirmed is stored.
void TestGridModel::cellLeftAsShownKeepsItsValue()
{
    QFETCH(QString, typed);
    QFETCH(bool, confirmed);
    Grid g(1, 1, {2.3333});
    tableEditorDelegate d(new QDoubleValidator(0, 10, 2));
    d.setEditorDisabled(true);
    QWidget parent;
    const QModelIndex cell = g.model.index(0, 0);
    std::unique_ptr<QWidget> editor(d.createEditor(&parent, QStyleOptionViewItem(), cell));
    auto *edit = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(edit);
    d.setEditorData(edit, cell);
    QCOMPARE(edit->text(), QStringLiteral("2.33"));
    if (!typed.isNull())
        edit->setText(typed);
    // setText() does not emit textEdited, so the signal is sent by hand to mark the text as the
    // user's. Without it the delegate must treat the cell as merely opened and left.
    if (confirmed)
        emit edit->textEdited(edit->text());
    d.setModelData(edit, &g.model, cell);
    QTEST(g.at(0, 0), "stored");
}

void TestGridModel::editorRequestsKeypad_data()
{
    QTest::addColumn<bool>("disabled");
    QTest::newRow("enabled") << false;
    QTest::newRow("disabled") << true;
}

void TestGridModel::editorRequestsKeypad()
{
    QFETCH(bool, disabled);
    // The delegate is not handed this device. The test sees the request only through the
    // visibility of the device's keypad.
    InputDevice device;
    Grid g(1, 1, {3.5});
    QWidget parent;
    parent.show();
    tableEditorDelegate d(new QDoubleValidator(0, 10, 1));
    d.setEditorDisabled(disabled);
    std::unique_ptr<QWidget> editor(
        d.createEditor(&parent, QStyleOptionViewItem(), g.model.index(0, 0)));
    d.setEditorData(editor.get(), g.model.index(0, 0));
    // The check waits for two passes of the event loop, which leaves room for a keypad request
    // that is queued instead of carried out at once.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Disabling the editor only holds back the keypad. The line edit is still created and filled,
    // as delegateText() relies on.
    QCOMPARE(device.numpadWidget()->isVisible(), !disabled);
    device.numpadWidget()->close();
}

void TestGridModel::wiring()
{
    QWidget editor;
    QFont font = editor.font();
    // Differs from the 9 pixels asked for below, so the view's font size cannot simply have been
    // inherited from the editor.
    font.setPixelSize(18);
    editor.setFont(font);
    GridEditWiring wiring(&editor);
    auto *validator = new QDoubleValidator(0, 20, 1);
    QTableView *view = wiring.makeTableView(validator, 9);
    QCOMPARE(view->parent(), &editor);
    QCOMPARE(wiring.currentTableView.data(), view);
    QCOMPARE(view->font().pixelSize(), 9);
    auto *delegate = qobject_cast<tableEditorDelegate *>(view->itemDelegate());
    QVERIFY(delegate);
    QCOMPARE(delegate->validator(), validator);
    QVERIFY(!view->dragEnabled());
    // The sum of Qt's flags DoubleClicked (2), EditKeyPressed (8) and AnyKeyPressed (16). A single
    // click or a change of the current cell does not open an editor.
    QCOMPARE(int(view->editTriggers()), 26);

    // The editor's arrays outlive the model, which the release deletes.
    std::vector<double> cells(12, 1.0);
    // Allocated on the heap because releaseTableView() deletes the attached model; a model on the
    // stack must not be passed through that call.
    auto *model = new MatrixModel;
    model->rows = 3;
    model->cols = 4;
    model->cells = cells.data();
    QItemSelectionModel *own = view->selectionModel();
    wiring.attachModel(view, model);
    QCOMPARE(view->model(), model);
    QVERIFY(view->selectionModel() != own);
    QCOMPARE(view->selectionModel()->model(), model);
    QCOMPARE(view->verticalHeader()->defaultAlignment(), Qt::AlignCenter);
    QCOMPARE(view->horizontalHeader()->sectionResizeMode(2), QHeaderView::ResizeToContents);

    // A QPointer turns null when its object is destroyed, so these three show that the release
    // really deleted the objects and did not just detach them.
    QPointer<QItemSelectionModel> selection = view->selectionModel();
    QPointer<QAbstractItemDelegate> madeDelegate = delegate;
    QPointer<QAbstractItemModel> madeModel = model;
    wiring.releaseTableView(view);
    QVERIFY(selection.isNull());
    QVERIFY(madeModel.isNull());
    QVERIFY(madeDelegate.isNull());
    // The view lives on and still paints.
    QCoreApplication::processEvents();
    view->repaint();
}

void TestGridModel::gridSlots()
{
    QWidget editor;
    GridEditWiring wiring(&editor);
    QTableView *view = wiring.makeTableView(nullptr, 10);
    Grid g(2, 2, {1, 2, 3, 4});
    wiring.attachModel(view, &g.model);
    editor.show();

    // A persistent editor at the current cell is closed.
    view->selectionModel()->setCurrentIndex(g.model.index(1, 0), QItemSelectionModel::Select);
    view->openPersistentEditor(g.model.index(1, 0));
    QVERIFY(view->isPersistentEditorOpen(g.model.index(1, 0)));
    // No editor is passed in, so the cell to close has to come from the view's current index, set
    // above to (1, 0).
    wiring.closePersistentEditorDelegate(nullptr);
    QVERIFY(!view->isPersistentEditorOpen(g.model.index(1, 0)));
    // Without a view the slots do nothing.
    wiring.currentTableView = nullptr;
    wiring.closePersistentEditorDelegate(nullptr);
    wiring.tableAdjustmentKeyboard(g.model.index(0, 0));
    wiring.handleDoubleClick(g.model.index(0, 0));
    wiring.fuelTableSelectionChanged(QItemSelection(), QItemSelection());

    // Only a row that needs an ignition cycle raises the notice.
    int ignitionRow = -1, plainRow = -1;
    // The conditional picks which variable receives i, so each ends up with the last row of its
    // kind seen before the loop stops, which it does once both kinds have turned up.
    for (int i = 0; i < PARAM_ROW_COUNT && (ignitionRow < 0 || plainRow < 0); ++i)
        (myparamlist[i].ignitionCycle ? ignitionRow : plainRow) = i;
    QVERIFY(ignitionRow >= 0 && plainRow >= 0);
    int raised = 0;
    wiring.ignitionCycleRequired = [&raised] { ++raised; };
    wiring.editRow = plainRow;
    wiring.setEditTableResult();
    QCOMPARE(raised, 0);
    // -1 stands for no row being edited. It must be caught before it is used as an index into
    // myparamlist.
    wiring.editRow = -1;
    wiring.setEditTableResult();
    QCOMPARE(raised, 0);
    wiring.editRow = ignitionRow;
    wiring.setEditTableResult();
    QCOMPARE(raised, 1);
    // The model is a member of g on the stack, so it is detached here; releaseTableView() would
    // delete it. It also goes before the view does, as g was declared after editor.
    view->setModel(nullptr);
}

void TestGridModel::colouredGridRendering()
{
    QWidget editor;
    editor.resize(400, 200);
    GridEditWiring wiring(&editor);
    QTableView *view = wiring.makeTableView(new QDoubleValidator(0, 100, 1), 10);
    view->setGeometry(0, 0, 400, 200);
    Grid g(2, 3, {0, 50, 100, 25, 75, 100});
    g.model.colourByRange = true;
    // The cells were filled directly and not through setData(), so the limits have to be worked
    // out here before anything is painted: 0 and 100, which puts the cell of 50 at hue 0.5.
    g.model.refreshLimits();
    wiring.attachModel(view, &g.model);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The viewport is grabbed and not the whole view, because visualRect() answers in viewport
    // coordinates; with the headers in the picture the probes would land in the wrong cells.
    const QImage shot = view->viewport()->grab().toImage();
    shot.save(QStringLiteral("/tmp/i34_grid.png"));
    // A pixel in the corner of a cell, away from its text.
    auto probe = [&](int r, int c) {
        const QRect rect = view->visualRect(g.model.index(r, c));
        return QColor(shot.pixel(rect.topLeft() + QPoint(2, 2)));
    };
    const QColor low = probe(0, 0), middle = probe(0, 1);
    // Red sits where the hue circle closes, so a rounding error may read as just above 0 or just
    // below 1, and both are accepted.
    QVERIFY2(qAbs(low.hslHueF() - 0.0f) < 0.02f || low.hslHueF() > 0.98f, qPrintable(low.name()));
    QVERIFY2(qAbs(middle.hslHueF() - 0.5f) < 0.02f, qPrintable(middle.name()));
    // 0.35 is the lightness the model gives its graded colours; the tolerance covers rounding when
    // the colour is turned into pixels.
    QVERIFY(qAbs(middle.lightnessF() - 0.35f) < 0.03f);
    view->setModel(nullptr);
}

QTEST_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
