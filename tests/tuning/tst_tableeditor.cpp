// The table editor dialog: its layout, the series store and the divisors,
// the load and save forms and their refusals, breakpoints from the axis
// range, the series buttons, and the owners of what it replaces.
#include "mainwindow/startup.h"
#include "support/eventwait.h"
#include "support/outputcapture.h"
#include "tuning/widgets/matrixtablemodel.h"
#include "tuning/widgets/tableeditorwidget.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <vector>

namespace {

// Drives the table editor through its own calls: a test loads values, edits cells through the
// graph's model, saves into a buffer and compares. Callers hold undivided values, while the store
// and the model hold curves divided by the axis divisor; loading divides and saving multiplies
// back. In a curve model a row is a point, column 0 is the x axis and column s is series s. The 8
// by 16 grid differs: it has no axis column, is not divided and is shown with its last record row
// on top.
struct Dialog : tableEditorWidget {
    Dialog() : tableEditorWidget("Shift RPM", "Throttle", "RPM") {}
    QAbstractItemModel *model() const { return graph()->model(); }
    float shown(int row, int column) const
    {
        return model()->data(model()->index(row, column)).toFloat();
    }
    // Gives the first button with this text, or null, which the layout test uses to check that the
    // button exists.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

// Lays the series out one after another, so point j of series s (from 0) is at s * points + j. The
// values tell where they belong: the sixth point of the second series is 2000 + 50 = 2050.
std::vector<float> seriesData(int series, int points)
{
    std::vector<float> v;
    for (int s = 0; s < series; ++s)
        for (int j = 0; j < points; ++j)
            v.push_back(1000.0f * (s + 1) + 10.0f * j);
    return v;
}

} // namespace

class TestTableEditor : public QObject {
    Q_OBJECT
private slots:
    // gridRecord leaves the debugging switch on, and it must be off for the next test.
    void init() { g_debuggingenabled = 0; }
    void layout();
    void divisorRoundTrip();
    void zeroDivisors();
    void saveRefusesSeriesCount_data();
    void saveRefusesSeriesCount();
    void tooManyPoints();
    void breakpoints_data();
    void breakpoints();
    void givenBreakpoints();
    void fourteenSeries();
    void cancelKeepsCallerData();
    void seriesButtons();
    void singleCurveRecord();
    void gridRecord();
    void replacedModelsFreed();
    void maxConstraint();
};

void TestTableEditor::layout()
{
    // Announced before the dialog exists, because the constructor writes the message; the test
    // fails if it does not come.
    QTest::ignoreMessage(QtDebugMsg, "table: \"Shift RPM\" \"Throttle\" \"RPM\"");
    Dialog dlg;
    QCOMPARE(dlg.size(), QSize(800, 480));
    QCOMPARE(dlg.minimumSize(), QSize(800, 480));
    QVERIFY(dlg.button("Set") && dlg.button("Cancel"));
    bool titled = false;
    for (QLabel *l : dlg.findChildren<QLabel *>())
        titled |= l->text() == "Shift RPM";
    QVERIFY(titled);
    // Unloaded cells of every matrix read -1.
    QCOMPARE(dlg.curveCell(15, 14), -1.0f);
    QCOMPARE(dlg.singleCell(0, 1), -1.0f);
    QCOMPARE(dlg.gridCell(15, 15), -1.0f);
    QCOMPARE(dlg.numSeries(), 1);

    dlg.setXAxis("%", "%.0f", "%.0f", 0, 100, 1, true, false);
    dlg.setYAxis("", "%.0f", "%.0f", 0, 8000, 1, true, false, true);
    std::vector<float> data = seriesData(3, 11);
    for (int s = 0; s < 3; ++s)
        for (int j = 0; j < 11; ++j)
            data[size_t(s * 11 + j)] = 2500 + 400 * s + j * 250 + (j % 3) * 120;
    dlg.setValues(3, data.data(), 11, nullptr, nullptr);
    dlg.setSeriesNames({"1-2", "2-3", "3-4"});
    dlg.setYReferenceValue(3000);
    dlg.setYReferenceColor(Qt::red);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.grab().save("/tmp/i36_dialog.png");
    // The table view only holds the model: never shown.
    QVERIFY(!dlg.tableView()->isVisible());
    QVERIFY(dlg.graph()->isVisible());
    QCOMPARE(dlg.tableView()->model(), dlg.model());
    QCOMPARE(dlg.tableView()->selectionModel(), dlg.graph()->selectionModel());
    // The whole plot and its titles fit beside the series buttons.
    QVERIFY(dlg.graph()->viewport()->width() >= 600);
    QVERIFY(dlg.graph()->viewport()->height() >= 330);
    QVERIFY(dlg.graph()->shadedZone()); // three series or more
}

void TestTableEditor::divisorRoundTrip()
{
    Dialog dlg;
    dlg.setXAxis("MPH", "%.0f", "%.0f", 0, 150, 1, true, false);
    dlg.setYAxis("RPM", "%.0f", "%.0f", 0, 8000, 10, true, false, false);
    std::vector<float> data = seriesData(2, 16);
    // The fourth point of the first series, found in the model at row 3, column 1 as 1500 / 10 =
    // 150. The cell at 5, 2 is 2050 / 10 = 205, and the axis maximum of 8000 becomes 800.
    data[3] = 1500;
    dlg.setValues(2, data.data(), 16, nullptr, nullptr);
    QCOMPARE(dlg.shown(3, 1), 150.0f);
    QCOMPARE(dlg.shown(5, 2), 205.0f);
    QCOMPARE(dlg.graph()->yAxis().configMax, 800.0);
    QVERIFY(!dlg.graph()->shadedZone());
    std::vector<float> out(32, 0);
    dlg.saveData(2, out.data(), 16);
    QCOMPARE(out, data);
    // Edits reach the store at once and are scaled back on saving.
    dlg.model()->setData(dlg.model()->index(3, 1), 151.5f, Qt::EditRole);
    dlg.saveData(2, out.data(), 16);
    QCOMPARE(out[3], 1515.0f);
}

void TestTableEditor::zeroDivisors()
{
    Dialog dlg;
    // A divisor of 0 acts as 1 on both axes: 300 is stored and saved as it is, and the axis keeps
    // its steps of 10.
    dlg.setXAxis("MPH", "%.0f", "%.0f", 0, 100, 0, true, false);
    dlg.setYAxis("RPM", "%.0f", "%.0f", 0, 8000, 0, true, false, false);
    float data[4] = {100, 200, 300, 400};
    dlg.setValues(data, 4, nullptr, nullptr);
    QCOMPARE(dlg.shown(2, 1), 300.0f);
    QCOMPARE(dlg.curveCell(1, 0), 10.0f);
    float out[4] = {};
    dlg.saveData(out, 4);
    QCOMPARE(out[3], 400.0f);
    float axis[3] = {};
    dlg.saveXaxis(axis, 3);
    QCOMPARE(axis[2], 20.0f);
    // Drawing has to cope with the zero divisors too, not just loading and saving.
    dlg.graph()->grab();
}

void TestTableEditor::saveRefusesSeriesCount_data()
{
    QTest::addColumn<int>("series");
    QTest::newRow("0") << 0;
    QTest::newRow("15") << 15;
}

void TestTableEditor::saveRefusesSeriesCount()
{
    QFETCH(int, series);
    Dialog dlg;
    std::vector<float> data = seriesData(2, 4);
    dlg.setValues(2, data.data(), 4, nullptr, nullptr);
    // Large enough for fifteen series of sixteen points and filled with 7, so that a single value
    // written by a refused save would show.
    std::vector<float> out(15 * 16, 7.0f);
    QTest::ignoreMessage(
        QtDebugMsg, qPrintable(QString("tableEditorWidget: max series exceeded %1").arg(series)));
    dlg.saveData(series, out.data(), 4);
    QCOMPARE(out, std::vector<float>(15 * 16, 7.0f));
}

void TestTableEditor::tooManyPoints()
{
    Dialog dlg;
    std::vector<float> data = seriesData(1, 4);
    dlg.setValues(1, data.data(), 4, nullptr, nullptr);
    QAbstractItemModel *before = dlg.model();
    // One point more than the sixteen a series can hold.
    std::vector<float> more(17, 5.0f);
    // The text contains the full signature of the method, so a change to its parameters has to be
    // made here too.
    QTest::ignoreMessage(
        QtDebugMsg,
        "void tableEditorWidget::setValues(int, float*, int, QVariant*, QVariant*) invalid size");
    dlg.setValues(1, more.data(), 17, nullptr, nullptr);
    // A refused load must leave the old model in place, with its four rows and its values. Row 5
    // still reads -1 because only four points were ever loaded.
    QCOMPARE(dlg.model(), before);
    QCOMPARE(dlg.model()->rowCount(), 4);
    QCOMPARE(dlg.curveCell(0, 1), 1000.0f);
    QCOMPARE(dlg.curveCell(5, 1), -1.0f);
    // The single-series form refuses too, and so do saves past 16 points.
    QTest::ignoreMessage(QtDebugMsg,
                         "void tableEditorWidget::setValues(float*, int, QVariant*, QVariant*) "
                         "invalid size");
    dlg.setValues(more.data(), 17, nullptr, nullptr);
    QCOMPARE(dlg.curveCell(0, 1), 1000.0f);
    dlg.saveData(1, more.data(), 17);
    dlg.saveData(more.data(), 17);
    // `more` serves as the target of both saves: had either gone through, its first value would
    // now be 1000.
    QCOMPARE(more, std::vector<float>(17, 5.0f));
    // Series counts outside 1 to 14 load nothing.
    dlg.setValues(15, more.data(), 1, nullptr, nullptr);
    QCOMPARE(dlg.model(), before);
}

// The steps are round numbers, and sixteen of them may run past the maximum: 0 to 100 in tens ends
// at 150. The divisor comes first, so 500 to 7000 with 10 starts at 50. A range of no width still
// gets a step above 0, which keeps the points apart.
void TestTableEditor::breakpoints_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<float>("first");
    QTest::addColumn<float>("step");
    QTest::newRow("0..100") << 0.f << 100.f << 1 << 0.f << 10.f;
    QTest::newRow("30000") << 0.f << 30000.f << 1 << 0.f << 5000.f;
    QTest::newRow("divided") << 500.f << 7000.f << 10 << 50.f << 100.f;
    QTest::newRow("0..1") << 0.f << 1.f << 1 << 0.f << 0.1f;
    QTest::newRow("flat") << 3.f << 3.f << 1 << 3.f << 0.001f;
}

void TestTableEditor::breakpoints()
{
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(int, divisor);
    QFETCH(float, first);
    QFETCH(float, step);
    Dialog dlg;
    dlg.setXAxis("", "%.0f", "%.0f", min, max, divisor, true, false);
    for (int i = 0; i < 16; ++i) {
        // Calculated in double and rounded once; adding float steps one by one would drift from
        // this in the last digits.
        QCOMPARE(dlg.curveCell(i, 0), float(first + i * double(step)));
        QCOMPARE(dlg.singleCell(i, 0), dlg.curveCell(i, 0));
    }
}

void TestTableEditor::givenBreakpoints()
{
    Dialog dlg;
    float given[16];
    for (int i = 0; i < 16; ++i)
        given[i] = 400.0f * i;
    dlg.setXAxis("RPM", "%.0f", "%.0f", 0, 6000, 100, true, false, given);
    // Given breakpoints are divided like calculated ones: 5 * 400 / 100 = 20. Saving multiplies
    // back, so the last one returns as 15 * 400 = 6000.
    QCOMPARE(dlg.curveCell(5, 0), 20.0f);
    float out[16] = {};
    dlg.saveXaxis(out, 16);
    QCOMPARE(out[15], 6000.0f);
    // A null target must simply be passed over; reaching the next line is the check.
    dlg.saveXaxis(nullptr, 16);
    // Another gear's axis replaces them and redraws.
    std::vector<float> data = seriesData(2, 16);
    dlg.setValues(2, data.data(), 16, nullptr, nullptr);
    for (int i = 0; i < 16; ++i)
        given[i] = 300.0f * i;
    // Created after setValues, which replaces the model; a spy on the earlier one would see
    // nothing.
    QSignalSpy changed(dlg.model(), &QAbstractItemModel::dataChanged);
    QTest::ignoreMessage(QtDebugMsg, "tabledatachanged");
    dlg.updateXAxisValues(given);
    // 5 * 300 / 100 = 15, in the curve store and in the single-series store alike.
    QCOMPARE(dlg.shown(5, 0), 15.0f);
    QCOMPARE(dlg.singleCell(5, 0), 15.0f);
    // One signal covers the whole column, so the graph is not told sixteen times.
    QCOMPARE(changed.size(), 1);
}

void TestTableEditor::fourteenSeries()
{
    Dialog dlg;
    dlg.setYAxis("", "%.1f", "%.0f", 0, 20000, 10, true, false, true);
    std::vector<float> data = seriesData(14, 16);
    dlg.setValues(14, data.data(), 16, nullptr, nullptr);
    QCOMPARE(dlg.graph()->numSeries(), 14);
    // The largest load allowed, checked in its last cell: 14150 / 10 = 1415.
    QCOMPARE(dlg.curveCell(15, 14), (14000.0f + 150.0f) / 10);
    dlg.graph()->grab(); // all fourteen drawn
    std::vector<float> out(14 * 16);
    dlg.saveData(14, out.data(), 16);
    QCOMPARE(out, data);
}

void TestTableEditor::cancelKeepsCallerData()
{
    Dialog dlg;
    float data[5] = {1, 2, 3, 4, 5};
    dlg.setValues(data, 5, nullptr, nullptr);
    // Edits the dialog's copy; the caller's array still holds 3 at this place.
    dlg.model()->setData(dlg.model()->index(2, 1), 33.0f, Qt::EditRole);
    // Queued first, because exec blocks until a button has been clicked.
    answerNextModal([](QWidget *w) {
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == "Cancel")
                b->click();
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QCOMPARE(data[2], 3.0f);
    QCOMPARE(dlg.curveCell(2, 1), 33.0f); // the store holds the edit all the same
    answerNextModal([](QWidget *w) {
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == "Set")
                b->click();
    });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    // Accepting does not write to the caller either: the edit arrives with this call.
    dlg.saveData(data, 5);
    QCOMPARE(data[2], 33.0f);
}

void TestTableEditor::seriesButtons()
{
    Dialog dlg;
    // Has to exist before the names are set, since setting them selects the first series and emits
    // the signal.
    QSignalSpy changed(&dlg, &tableEditorWidget::seriesChanged);
    dlg.setSeriesNames({"Upshift", "Downshift", "Lockup"});
    QButtonGroup *group = dlg.seriesButtons();
    QCOMPARE(group->buttons().size(), 3);
    // Button ids start at 1 and so match the series columns of the model, where 0 is the axis.
    QCOMPARE(group->id(group->buttons().at(0)), 1);
    QCOMPARE(group->button(3)->text(), QString("Lockup"));
    QVERIFY(group->button(1)->isChecked());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.last().at(0).toInt(), 1);
    dlg.show();
    QTest::mouseClick(group->button(3), Qt::LeftButton);
    QCOMPARE(changed.last().at(0).toInt(), 3);
    QCOMPARE(dlg.graph()->currentSeries(), 3);
    // New names replace the buttons.
    dlg.setSeriesNames({"A", "B"});
    QCOMPARE(group->buttons().size(), 2);
    // Counts the children of the dialog, so the old buttons must be deleted at once and not merely
    // taken out of the group.
    QCOMPARE(dlg.findChildren<QRadioButton *>().size(), 2);
    QCOMPARE(dlg.graph()->currentSeries(), 1);
}

void TestTableEditor::singleCurveRecord()
{
    Dialog dlg;
    dlg.setYAxis("", "%.0f", "%.0f", 0, 1000, 4, true, false, false);
    Table_1x16_Struct record;
    for (int i = 0; i < 16; ++i)
        record.values[i] = 8.0f * i;
    dlg.setValues(&record, nullptr, nullptr);
    QCOMPARE(dlg.model()->rowCount(), 16);
    QCOMPARE(dlg.model()->columnCount(), 2);
    // 8 * 3 = 24, divided by 4, is 6. The edit to 7.5 comes back as 30, and the untouched last
    // value as 120.
    QCOMPARE(dlg.shown(3, 1), 6.0f);
    dlg.model()->setData(dlg.model()->index(3, 1), 7.5f, Qt::EditRole);
    Table_1x16_Struct out;
    dlg.saveData(&out);
    QCOMPARE(out.values[3], 30.0f);
    QCOMPARE(out.values[15], 120.0f);
}

void TestTableEditor::gridRecord()
{
    Table_8x16_Struct record;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c)
            record.values[r][c] = r * 100.0f + c;
    for (bool debugging : {false, true}) {
        g_debuggingenabled = debugging;
        Dialog dlg;
        dlg.setYAxis("", "%.0f", "%.0f", 0, 1000, 10, true, false, false);
        // Captures from here on, so the text holds what setValues writes and nothing from the
        // set-up.
        OutputCapture err;
        dlg.setValues(&record, nullptr, nullptr);
        // Cells are written out only when debugging.
        QCOMPARE(err.text().contains("(7,0)=0.000000\n"), debugging);
        QCOMPARE(err.text().contains("(0,15)=715.000000\n"), debugging);
        QCOMPARE(dlg.model()->rowCount(), 8);
        QCOMPARE(dlg.shown(0, 2), 702.0f); // last record row on top, undivided
        // Model row m is record row 7 - m, so row 7 here is row 0 of the record; the column stays
        // the same.
        dlg.model()->setData(dlg.model()->index(7, 4), -3.0f, Qt::EditRole);
        Table_8x16_Struct out;
        dlg.saveData(&out);
        QCOMPARE(out.values[0][4], -3.0f);
        QCOMPARE(out.values[7][2], 702.0f);
    }
}

void TestTableEditor::replacedModelsFreed()
{
    Dialog dlg;
    std::vector<float> data = seriesData(3, 8);
    for (int i = 0; i < 3; ++i)
        dlg.setValues(3, data.data(), 8, nullptr, nullptr);
    Table_1x16_Struct single{};
    dlg.setValues(&single, nullptr, nullptr);
    QCOMPARE(dlg.findChildren<MatrixTableModel *>().size(), 1);
    // Only direct children are counted, which leaves out selection models that belong to the views
    // inside the dialog.
    QCOMPARE(dlg.findChildren<QItemSelectionModel *>(QString(), Qt::FindDirectChildrenOnly).size(),
             1);
    QCOMPARE(dlg.model()->columnCount(), 2);
    // The shaded zone, once on, stays on.
    QVERIFY(dlg.graph()->shadedZone());
}

void TestTableEditor::maxConstraint()
{
    Dialog dlg;
    dlg.setYAxis("", "%.0f", "%.0f", 0, 100, 1, true, false, false);
    float data[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    dlg.setValues(data, 8, nullptr, nullptr);
    // Limits point 2 alone; point 3 has no limit and serves as the comparison in the drags below.
    dlg.setMaxConstraint(2, 40);
    dlg.setMaxConstraint(16, 1); // no such point
    dlg.setYReferenceValue(5);
    // The positions of the points are only meaningful once the graph has been laid out on screen.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.grab().save("/tmp/i36_dialog_single.png");
    graphEdit *g = dlg.graph();
    for (int row : {2, 3}) {
        const QPoint at = g->pointPosition(row);
        // Straight up to the top edge of the viewport, so both points are pulled towards the axis
        // maximum of 100.
        const QPoint to(at.x(), 0);
        OutputCapture err;
        QTest::mousePress(g->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Built by hand so that the move carries the left button as held down, which makes it a
        // drag.
        QMouseEvent move(QEvent::MouseMove, to, g->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(g->viewport(), &move);
        QTest::mouseRelease(g->viewport(), Qt::LeftButton, Qt::NoModifier, to);
        // The text appears for the limited point and not for the free one; a new capture in every
        // round keeps the two apart.
        QCOMPARE(err.text().startsWith("col 2 "), row == 2);
    }
    // The same drag stops at the limit of 40 on one point and passes 90 on the other.
    QCOMPARE(dlg.curveCell(2, 1), 40.0f);
    QVERIFY(dlg.curveCell(3, 1) > 90.0f);
    dlg.clearMaxConstraint(2);
}

QTEST_MAIN(TestTableEditor)
#include "tst_tableeditor.moc"
