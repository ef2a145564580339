// The map cell view (range, hit tests, dragging, drawing) and the sensor
// calibration dialog that shows it beside the table of its 16 points.
#include "link/localtozarn.h"
#include "tuning/widgets/dlgsensorcalibratecurve.h"
#include "tuning/widgets/table8x8editview.h"
#include "tuning/widgets/tableeditordelegate.h"

#include <QDoubleValidator>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <cstring>
#include <memory>

namespace {

// A view over a two-column model, shown at the size the dialog gives it.
struct Plot {
    // Declared before the view so that it is destroyed after it: members go in reverse order, and
    // the view holds a pointer to this model.
    QStandardItemModel model;
    table8x8EditView view;
    // The view is attached while the model is still empty, so its range and point count have to
    // follow from the model's insert and change signals. Filling the model first would leave that
    // path untested.
    explicit Plot(const QList<float> &values) : model(0, 2)
    {
        model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Volts"), Qt::EditRole);
        model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Value"), Qt::EditRole);
        view.setModel(&model);
        model.insertRows(0, int(values.size()));
        for (int i = 0; i < values.size(); ++i) {
            // Abscissas go up in steps of 0.3 and are stored as doubles, so row 3 holds about 0.9
            // and row 4 about 1.2, the figures dragThreePoints compares with.
            model.setData(model.index(i, 0), i * 0.3, Qt::EditRole);
            model.setData(model.index(i, 1), values[i], Qt::EditRole);
        }
        view.resize(400, 330);
        view.show();
    }
    float value(int row) const { return model.data(model.index(row, 1)).toFloat(); }
    // Where row's marker sits in the viewport.
    QPoint marker(int row) const
    {
        // Repeats the view's own geometry. Points are spread over the plot width with n - 1 gaps,
        // and a single row takes the full width as its gap, which avoids dividing by zero. The top
        // of the range maps to y = 0 and the bottom to the plot height. The range must not be
        // flat, since top - bottom is the divisor. Scroll offsets are not included, so a caller
        // that scrolls must subtract them itself.
        const int n = model.rowCount();
        const double g = n < 2 ? view.plotWidth() : double(view.plotWidth()) / (n - 1);
        const int ph = view.plotHeight();
        const int y = int(ph - ph * (value(row) - view.bottom()) / (view.top() - view.bottom()));
        return QPoint(table8x8EditView::margin + view.labelSize() + int(row * g),
                      table8x8EditView::margin + y);
    }
    // Grabs the viewport and not the whole view, so at a device pixel ratio of 1 the image shares
    // its coordinates with marker() and the hit tests.
    QImage shot() { return view.viewport()->grab().toImage(); }
};

// Starts at zero: ramp(16, 10) gives 0, 10, ... 150.
QList<float> ramp(int n, float step)
{
    QList<float> v;
    for (int i = 0; i < n; ++i)
        v.append(i * step);
    return v;
}

// Looks for an exact match of red, green and blue, with alpha masked off, so a blended edge pixel
// does not count. Both loops include the last row and column because QRect's bottom() and right()
// lie inside the rectangle. Pixels outside the image are skipped, so an area may hang over its
// edge.
bool hasColour(const QImage &image, const QRect &area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

// A record with distinct bytes everywhere, so that a stray write shows.
void fillRecord(local_channel_record &r)
{
    // The pattern starts 3, 10, 17 and wraps at 256: byte 36 is 255 and byte 37 is 6.
    auto *bytes = reinterpret_cast<unsigned char *>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    // Overwrites the byte pattern in both curves with ordinary floats: the axis runs from 0 up to
    // 3.75, the values from 100 down to 47.5. All are multiples of 0.25, so showing them with two
    // decimals loses nothing, and a save can be compared byte for byte.
    for (int i = 0; i < LOCAL_CURVE_POINTS; ++i) {
        r.curve_axis[i] = i * 0.25f;
        r.curve_values[i] = 100 - i * 3.5f;
    }
}

// Reads the display role, which in a QStandardItemModel is the same data as the edit role. The
// dialog fills its cells with text of two decimals, so callers compare with strings such as
// "93.00".
QString cellText(const dlgSensorCalibrateCurve &dlg, int row, int column)
{
    return dlg.curveModel()->data(dlg.curveModel()->index(row, column)).toString();
}

} // namespace

// QtTest runs the private slots in the order declared here and calls a slot ending in _data first
// to supply the rows of the test it is named after.
class TestCalibration : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row. The records are global, so without the
    // reset one test's filled or saved record would reach the next.
    void init() { local_to_zarn_reset(); }
    void rangeFromData();
    void flatCurveDrawsFrameOnly();
    void markerHit();
    void dragThreePoints();
    void dragOnePoint();
    void rubberBandSelectsRun();
    void moreThanSixteenRows();
    void keyboardAndEditing();
    void scrolling();
    void dialogLayout();
    void inputColumnWhole();
    void linearize();
    void xValidator_data();
    void xValidator();
    void saveWritesRecord();
    void saveAllEqual();
    void saveKeepsUntouchedPoints();
    void cellEditTakesOnlyANumberInRange_data();
    void cellEditTakesOnlyANumberInRange();
    void cancelLeavesRecord();
};

// The range takes in zero even when no value reaches it: -5, -20 and -1 give a top of 0, not -1.
// The grid step grows with the span: 10 for 20 units, 100 for 600 and 2000 for 15000.
void TestCalibration::rangeFromData()
{
    Plot negative({-5, -20, -1});
    QCOMPARE(negative.view.top(), 0.0f);
    QCOMPARE(negative.view.bottom(), -20.0f);
    QCOMPARE(negative.view.pointCount(), 3);
    QCOMPARE(negative.view.gridStep(), 10.0f);

    Plot wide(ramp(16, 1000));
    QCOMPARE(wide.view.top(), 15000.0f);
    QCOMPARE(wide.view.gridStep(), 2000.0f);
    // Replaces the range without touching the data, whose values still go up to 15000, so the step
    // must come from the range and not from the points.
    wide.view.setRange(600, 0);
    QCOMPARE(wide.view.gridStep(), 100.0f);
}

void TestCalibration::flatCurveDrawsFrameOnly()
{
    // Sixteen zeros make top and bottom equal, the case where scaling a value to a pixel would
    // divide by zero. Plot::marker() cannot be used here for the same reason, hence the fixed
    // positions.
    Plot flat(QList<float>(16, 0.0f));
    QCOMPARE(flat.view.top(), flat.view.bottom());
    // No marker can be hit on a flat range.
    QVERIFY(!flat.view.preciseIndexAt(QPoint(flat.view.labelSize() + 8, 8)).isValid());
    QVERIFY(!flat.view.preciseIndexAt(QPoint(100, 100)).isValid());
    const QImage image = flat.shot();
    // Kept for looking at by eye; the result of the save is not checked.
    image.save(QStringLiteral("/tmp/i34_flat.png"));
    QVERIFY(!hasColour(image, image.rect(), qRgb(255, 255, 0)));
    // The frame is there, the fill is not.
    const int left = 8 + flat.view.labelSize();
    // Row 8 is the top margin, where the upper frame line runs. It has to be clearly darker than
    // the background, by more than 60 steps of lightness, whatever its precise colour.
    QVERIFY(QColor(image.pixel(left + 40, 8)).lightness() <
            flat.view.palette().color(QPalette::Base).lightness() - 60);
    // Half way down the plot, where a fill or a stray line would show, the pixel must be exactly
    // the background colour.
    const QPoint inside(left + 40, 8 + flat.view.plotHeight() / 2);
    QCOMPARE(QColor(image.pixel(inside)), flat.view.palette().color(QPalette::Base));
}

void TestCalibration::markerHit()
{
    Plot plot(ramp(16, 10));
    const QImage image = plot.shot();
    image.save(QStringLiteral("/tmp/i34_plot.png"));
    // Takes both end points and one between. Either hit test must answer with the value column,
    // and 7 pixels above the marker the precise one must already miss. The colour is looked for in
    // a 3 by 3 patch that starts 2 pixels below the marker's position.
    for (int row : {0, 5, 15}) {
        const QPoint at = plot.marker(row);
        QCOMPARE(plot.view.preciseIndexAt(at), plot.model.index(row, 1));
        QCOMPARE(plot.view.indexAt(at), plot.model.index(row, 1));
        QVERIFY(!plot.view.preciseIndexAt(at - QPoint(0, 7)).isValid());
        // Markers are yellow while nothing is picked.
        QVERIFY(hasColour(image, QRect(at - QPoint(1, -2), QSize(3, 3)), qRgb(255, 255, 0)));
    }
    // The area under the curve is filled, half-transparent dark blue.
    QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Blends the fill over the palette's background with the same painter rules as the view, so
    // the expected colour follows the palette. Over white, alpha 128 gives a red of about 127 and
    // a blue of about 223.
    expected.fill(plot.view.palette().color(QPalette::Base));
    QPainter p(&expected);
    p.fillRect(expected.rect(), QColor(0, 0, 192, 128));
    // The painter must be finished before the image is read.
    p.end();
    // Between two vertical grid lines.
    const QPoint under = (plot.marker(8) + plot.marker(9)) / 2 + QPoint(0, 40);
    const QColor fill(image.pixel(under)), want(expected.pixel(0, 0));
    // Two steps either way allow for rounding in the blend.
    QVERIFY2(qAbs(fill.red() - want.red()) <= 2 && qAbs(fill.blue() - want.blue()) <= 2,
             qPrintable(fill.name() + QLatin1Char(' ') + want.name()));
    // Above the curve there is no fill.
    const QColor above(image.pixel((plot.marker(2) + plot.marker(3)) / 2 - QPoint(0, 61)));
    // Blue close to red means no blue tint. The lightness limit of 200 presumes a light palette.
    QVERIFY2(above.blue() - above.red() < 8 && above.lightness() > 200, qPrintable(above.name()));
    // No rows hit beyond the plot.
    QVERIFY(!plot.view.indexAt(QPoint(316, 50)).isValid());
}

void TestCalibration::dragThreePoints()
{
    // One unit a pixel, so the pointer moves values by whole numbers.
    QList<float> values = ramp(16, 10);
    // Stretches the range to 0..294 to match the plot height at this view size. The comparison
    // below checks that, so if the margins or the label size change, this number must change too.
    values[15] = 294;
    Plot plot(values);
    QCOMPARE(plot.view.top() - plot.view.bottom(), float(plot.view.plotHeight()));
    QItemSelectionModel *selection = plot.view.selectionModel();
    for (int row : {3, 4, 5})
        selection->select(plot.model.index(row, 1), QItemSelectionModel::Select);
    // An abscissa picked with them (the table shares the selection) moves
    // by as much.
    selection->select(plot.model.index(3, 0), QItemSelectionModel::Select);
    // Point 4 is already selected, so pressing on it must keep the whole selection for the drag,
    // unlike the press on an unselected point in dragOnePoint.
    const QPoint at = plot.marker(4);
    QTest::mousePress(plot.view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Built by hand so that the event says the left button is held: no button causes a move, but
    // the set of pressed buttons must contain the left one for it to be a drag.
    QMouseEvent move(QEvent::MouseMove, at - QPoint(0, 2), plot.view.viewport()->mapToGlobal(at),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plot.view.viewport(), &move);
    QTest::mouseRelease(plot.view.viewport(), Qt::LeftButton, Qt::NoModifier, at - QPoint(0, 2));
    // Two pixels up is two units: 30, 40 and 50 become 32, 42 and 52, while unselected point 6
    // stays at 60.
    QCOMPARE(plot.value(3), 32.0f);
    QCOMPARE(plot.value(4), 42.0f);
    QCOMPARE(plot.value(5), 52.0f);
    QCOMPARE(plot.value(6), 60.0f);
    // Row 3's abscissa was selected, so it goes from 0.9 to 2.9. Row 4's was not and stays at 1.2,
    // although its value moved.
    QCOMPARE(plot.model.data(plot.model.index(3, 0)).toFloat(), 0.9f + 2.0f);
    QCOMPARE(plot.model.data(plot.model.index(4, 0)).toFloat(), 1.2f);
}

void TestCalibration::dragOnePoint()
{
    QList<float> values = ramp(16, 10);
    values[15] = 294;
    Plot plot(values);
    // Nothing is selected yet, so the press itself has to choose the point.
    const QPoint at = plot.marker(7);
    QTest::mousePress(plot.view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The press picks that point alone.
    QCOMPARE(plot.view.selectionModel()->selectedIndexes(),
             QModelIndexList{plot.model.index(7, 1)});
    // With a plot height of 294, point 7 (value 70) sits at y = 8 + 294 - 70 = 232. Moving 25
    // pixels up gives y = 207, and 294 + 8 - 207 = 95, which is 70 + 25.
    const QPoint to = at - QPoint(0, 25);
    QMouseEvent move(QEvent::MouseMove, to, plot.view.viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plot.view.viewport(), &move);
    QTest::mouseRelease(plot.view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    // The value under the pointer: bottom + (plot height + margin - y).
    QCOMPARE(plot.value(7), float(plot.view.plotHeight() + 8 - to.y()));
    QCOMPARE(plot.value(6), 60.0f);
}

void TestCalibration::rubberBandSelectsRun()
{
    // The press must miss the markers, or it would start a drag instead of a band.
    Plot plot(ramp(16, 10));
    // From above the curve just left of point 2 to just right of point 5.
    const QPoint from = plot.marker(2) - QPoint(3, 100);
    // Three rows are 30 of 150 units, a fifth of the plot height or about 59 pixels. The band runs
    // from 100 to about 59 pixels above marker 2, so markers 2 to 4 lie below it and are still
    // expected in the selection: the horizontal extent decides.
    const QPoint to = plot.marker(5) + QPoint(3, 0);
    QTest::mousePress(plot.view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, plot.view.viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plot.view.viewport(), &move);
    QTest::mouseRelease(plot.view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QModelIndexList picked = plot.view.selectionModel()->selectedIndexes();
    // The selection model promises no order, so the indexes are sorted, by row first, before they
    // are compared.
    std::sort(picked.begin(), picked.end());
    QCOMPARE(picked, (QModelIndexList{plot.model.index(2, 1), plot.model.index(3, 1),
                                      plot.model.index(4, 1), plot.model.index(5, 1)}));
    QCOMPARE(plot.value(4), 40.0f); // nothing dragged
}

void TestCalibration::moreThanSixteenRows()
{
    // Point 15 is the sixteenth and must have its marker. Point 17 must not, yet pointCount()
    // still reports all 20 rows.
    Plot plot(ramp(20, 5));
    plot.view.resize(340, 330);
    const QImage image = plot.shot();
    QVERIFY(
        hasColour(image, QRect(plot.marker(15) + QPoint(-1, 2), QSize(3, 3)), qRgb(255, 255, 0)));
    QVERIFY(
        !hasColour(image, QRect(plot.marker(17) + QPoint(-1, 2), QSize(3, 3)), qRgb(255, 255, 0)));
    QCOMPARE(plot.view.pointCount(), 20);
}

void TestCalibration::keyboardAndEditing()
{
    Plot plot(ramp(4, 10));
    plot.view.setCurrentIndex(plot.model.index(3, 1));
    // Row 3 is the last of four, so Down must leave the current index where it is.
    QTest::keyClick(&plot.view, Qt::Key_Down);
    QCOMPARE(plot.view.currentIndex(), plot.model.index(3, 1));
    // Left goes to the previous point and stays in the value column, as the points run from left
    // to right. It does not step to the neighbouring column as it would in a table.
    QTest::keyClick(&plot.view, Qt::Key_Left);
    QCOMPARE(plot.view.currentIndex(), plot.model.index(2, 1));
    // Only the abscissa column opens an editor.
    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    // The refusal makes Qt print the warning announced above. The announcement has to come first,
    // and the test fails if the message does not appear.
    plot.view.edit(plot.model.index(2, 1));
    QVERIFY(plot.view.findChildren<QLineEdit *>().isEmpty());
    plot.view.edit(plot.model.index(2, 0));
    // An open editor is a descendant of the view, so the recursive search finds it.
    QCOMPARE(plot.view.findChildren<QLineEdit *>().size(), 1);
}

void TestCalibration::scrolling()
{
    Plot plot(ramp(16, 10));
    // Smaller than the content, which is 316 by 270 pixels, so both scroll bars get a range equal
    // to what does not fit.
    plot.view.resize(200, 150);
    // Lets pending resize and layout events take effect before the viewport is measured.
    QCoreApplication::processEvents();
    const QSize port = plot.view.viewport()->size();
    QCOMPARE(plot.view.horizontalScrollBar()->maximum(), 316 - port.width());
    QCOMPARE(plot.view.verticalScrollBar()->maximum(), 270 - port.height());
    QCOMPARE(plot.view.horizontalScrollBar()->pageStep(), port.width());
    // Hit tests follow the scrolled content.
    const QPoint at = plot.marker(6);
    // The marker position was taken before scrolling, and marker() knows nothing of the offsets.
    // Content scrolled by 40 and 30 therefore appears that much further left and up.
    plot.view.horizontalScrollBar()->setValue(40);
    plot.view.verticalScrollBar()->setValue(30);
    QCOMPARE(plot.view.preciseIndexAt(at - QPoint(40, 30)), plot.model.index(6, 1));
    QCOMPARE(plot.view.indexAt(at - QPoint(40, 30)), plot.model.index(6, 1));
    // Large enough, nothing scrolls.
    plot.view.resize(400, 330);
    QCoreApplication::processEvents();
    QCOMPARE(plot.view.horizontalScrollBar()->maximum(), 0);
    QCOMPARE(plot.view.verticalScrollBar()->maximum(), 0);
}

void TestCalibration::dialogLayout()
{
    // The dialog for slot 3 edits the record at LOCAL_ROW_FIRST_PIN + 3. The record has to be
    // filled before the dialog is constructed, because its cells are loaded from it.
    fillRecord(local_to_zarn.records[LOCAL_ROW_FIRST_PIN + 3]);
    dlgSensorCalibrateCurve dlg(3, 4, QStringLiteral("Fuel Level"), QStringLiteral("Volts"),
                                QStringLiteral("Value"));
    QCOMPARE(dlg.size(), QSize(650, 430));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.grab().save(QStringLiteral("/tmp/i34_calibration.png"));
    QStringList buttons;
    for (QPushButton *b : dlg.findChildren<QPushButton *>())
        buttons << b->text();
    // Sorted so that the order in which the buttons were created does not matter. The comparison
    // is with the full list, so a further push button in the dialog would fail here, whereas extra
    // labels are tolerated.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"&Cancel", "&Save", "Linearize"}));
    QStringList labels;
    for (QLabel *l : dlg.findChildren<QLabel *>())
        labels << l->text();
    QVERIFY(labels.contains("Fuel Level Calibration Curve"));
    QVERIFY(labels.contains("<font size=-1><i>(double-tap to edit table)</i></font>"));
    QCOMPARE(dlg.curveModel()->rowCount(), 16);
    QCOMPARE(cellText(dlg, 1, 0), QStringLiteral("0.25"));
    // 100 - 2 * 3.5 = 93.
    QCOMPARE(cellText(dlg, 2, 1), QStringLiteral("93.00"));
    QCOMPARE(dlg.curveModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    // Both views share one model and one selection.
    QCOMPARE(dlg.plotView()->model(), dlg.tableView()->model());
    // With one selection model, picking a cell in the table picks the point in the plot, which is
    // how an abscissa can join a drag.
    QCOMPARE(dlg.plotView()->selectionModel(), dlg.tableView()->selectionModel());
    QVERIFY(dlg.plotView()->pointCount() == 16);

    // The expected text includes Qt's own formatting of a QVariant and shows that the cell holds a
    // string, not a number.
    QTest::ignoreMessage(QtDebugMsg, "press at QVariant(QString, \"0.25\")");
    dlg.handlePressed(dlg.curveModel()->index(1, 0));
}

void TestCalibration::inputColumnWhole()
{
    // Under the I/O dialog's 18-pixel text the input column still shows its
    // name and every value whole.
    local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_PIN + 8];
    // Six digits before the point make texts such as "100015.00", much wider than the header
    // "Ohms".
    for (int i = 0; i < LOCAL_CURVE_POINTS; ++i) {
        r.curve_axis[i] = 100000.0f + float(i);
        r.curve_values[i] = float(i);
    }
    // Passes its style sheet down to the dialog as its parent. It is declared first so that the
    // dialog, which is on the stack too, is destroyed before its parent.
    QDialog io;
    io.setStyleSheet(QStringLiteral("* { font: 18px; font-family: \"Roboto\"; }"));
    dlgSensorCalibrateCurve dlg(8, 17, QStringLiteral("Coolant"), QStringLiteral("Ohms"),
                                QStringLiteral("Temperature"), &io);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTableView *table = dlg.tableView();
    // Read after the window is exposed, when the inherited style has reached the table's font.
    const QFontMetrics metrics(table->font());
    QStringList texts{QStringLiteral("Ohms")};
    for (int i = 0; i < LOCAL_CURVE_POINTS; ++i)
        texts << cellText(dlg, i, 0);
    // The text's advance plus 6 pixels of room has to fit in the column.
    for (const QString &text : texts)
        QVERIFY2(metrics.horizontalAdvance(text) + 6 <= table->columnWidth(0), qPrintable(text));
}

void TestCalibration::linearize()
{
    local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_PIN];
    fillRecord(r);
    // Only the end values matter to the result: (150 - 0) / 15 = 10 per point, so row 7 becomes
    // "70.00" whatever fillRecord put there. The axis is evenly spaced, so counting by row or by
    // abscissa gives the same line, and the axis itself must not change.
    r.curve_values[0] = 0;
    r.curve_values[15] = 150;
    dlgSensorCalibrateCurve dlg(0, 17, QStringLiteral("Coolant"), QStringLiteral("Ohms"),
                                QStringLiteral("Temperature"));
    dlg.doLinearize();
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(cellText(dlg, i, 1), QString::number(i * 10) + QStringLiteral(".00"));
        QCOMPARE(cellText(dlg, i, 0), QString::number(i * 0.25, 'f', 2));
    }
    QCOMPARE(dlg.plotView()->top(), 150.0f);
}

void TestCalibration::xValidator_data()
{
    // The column types must match those fetched in the test. Types 2, 4 and 16 get the volts
    // limit, which lets 5.01 through but not 5.5. Types 6 and 19 get the ohms limit, with 250000
    // still allowed. More than two decimals are refused.
    QTest::addColumn<int>("sensorType");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::newRow("volts 6") << 4 << "6" << false;
    QTest::newRow("volts 5.01") << 16 << "5.01" << true;
    QTest::newRow("type 2 is volts") << 2 << "5.5" << false;
    QTest::newRow("ohms 250000") << 6 << "250000" << true;
    QTest::newRow("ohms 250001") << 19 << "250001" << false;
    QTest::newRow("three decimals") << 6 << "1.125" << false;
}

void TestCalibration::xValidator()
{
    QFETCH(int, sensorType);
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    dlgSensorCalibrateCurve dlg(1, sensorType, QStringLiteral("In"), QStringLiteral("X"),
                                QStringLiteral("Y"));
    // The cast gives null for any other delegate, which the check below catches before either is
    // used. The columns need separate delegates because their limits differ.
    auto *x = qobject_cast<tableEditorDelegate *>(dlg.tableView()->itemDelegateForColumn(0));
    auto *y = qobject_cast<tableEditorDelegate *>(dlg.tableView()->itemDelegateForColumn(1));
    QVERIFY(x && y && x != y);
    int pos = 0;
    // validate() takes both arguments by reference, hence the variables. A QDoubleValidator may
    // call a number above its top Intermediate and not Invalid, so only Acceptable counts as
    // taken.
    QCOMPARE(x->validator()->validate(typed, pos) == QValidator::Acceptable, taken);
    // The value column's limit is the same for all the sensor types tried.
    QCOMPARE(y->validator()->top(), 9e9);
}

void TestCalibration::saveWritesRecord()
{
    local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_PIN + 9];
    fillRecord(r);
    local_channel_record expected;
    // Copied as raw bytes, padding included, so that memcmp can later compare whole records. It
    // must be done before the dialog can write anything.
    std::memcpy(&expected, &r, sizeof r);
    local_channel_record neighbour;
    std::memcpy(&neighbour, &local_to_zarn.records[LOCAL_ROW_FIRST_PIN + 8], sizeof neighbour);

    dlgSensorCalibrateCurve dlg(9, 6, QStringLiteral("Oil"), QStringLiteral("Ohms"),
                                QStringLiteral("Temperature"));
    QStandardItemModel *m = dlg.curveModel();
    // Cells may hold text, as typed, or a float, as dragged; saving has to read both.
    m->setData(m->index(4, 0), QStringLiteral("1234.50"), Qt::EditRole);
    m->setData(m->index(7, 1), QStringLiteral("-12.25"), Qt::EditRole);
    m->setData(m->index(0, 1), 180.5f, Qt::EditRole); // as a drag writes it
    expected.curve_axis[4] = 1234.5f;
    expected.curve_values[7] = -12.25f;
    expected.curve_values[0] = 180.5f;
    // The limits come from the value column alone: the lowest is -12.25 and the highest 180.5,
    // while 1234.5 on the axis plays no part.
    expected.range_low = expected.gauge_min = -12.25f;
    expected.range_high = expected.gauge_max = 180.5f;

    QPushButton *save = nullptr;
    for (QPushButton *b : dlg.findChildren<QPushButton *>())
        if (b->text() == QLatin1String("&Save"))
            save = b;
    QVERIFY(save);
    save->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // Compares all bytes, so it also shows that fields outside the curve and its limits were left
    // alone.
    QVERIFY(std::memcmp(&r, &expected, sizeof r) == 0);
    QVERIFY(std::memcmp(&local_to_zarn.records[LOCAL_ROW_FIRST_PIN + 8], &neighbour,
                        sizeof neighbour) == 0);
}

void TestCalibration::saveAllEqual()
{
    local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_PIN + 2];
    fillRecord(r);
    // Lowest and highest are then the same, and the saved limits must stay equal instead of being
    // spread apart.
    for (float &y : r.curve_values)
        y = 42.5f;
    dlgSensorCalibrateCurve dlg(2, 4, QStringLiteral("Boost"), QStringLiteral("Volts"),
                                QStringLiteral("Pressure"));
    dlg.accept();
    QCOMPARE(r.range_low, 42.5f);
    QCOMPARE(r.range_high, 42.5f);
    QCOMPARE(r.gauge_min, 42.5f);
    QCOMPARE(r.gauge_max, 42.5f);

    // A slot that is no local input: nothing can be saved, nothing written.
    const QByteArray before(reinterpret_cast<const char *>(&local_to_zarn), sizeof local_to_zarn);
    // Announced before the dialog is constructed, so the message is expected from construction
    // onwards.
    QTest::ignoreMessage(QtWarningMsg, "calibration curve: no local input in slot 10");
    dlgSensorCalibrateCurve stray(10, 4, QStringLiteral("X"), QStringLiteral("Volts"),
                                  QStringLiteral("Value"));
    stray.accept();
    QCOMPARE(stray.result(), int(QDialog::Rejected));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&local_to_zarn), sizeof local_to_zarn),
             before);
}

void TestCalibration::saveKeepsUntouchedPoints()
{
    // Points with more than the two decimals shown, as a default curve has.
    local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_PIN + 3];
    fillRecord(r);
    // Thirds and sixteenths do not fit in two decimals: the first value is about 7666.6667 but is
    // shown as 7666.67. Reading the shown text back would alter points nobody edited, so a save
    // must keep their stored floats.
    for (int i = 0; i < LOCAL_CURVE_POINTS; ++i) {
        r.curve_axis[i] = float(i) / 3.0f;
        r.curve_values[i] = 23000.0f / 3.0f - float(i) * 1.0625f;
    }
    local_channel_record expected;
    std::memcpy(&expected, &r, sizeof r);
    dlgSensorCalibrateCurve dlg(3, 4, QStringLiteral("Fuel"), QStringLiteral("Volts"),
                                QStringLiteral("Value"));
    QCOMPARE(cellText(dlg, 0, 1), QStringLiteral("7666.67"));
    QStandardItemModel *m = dlg.curveModel();
    m->setData(m->index(5, 1), QStringLiteral("7000.25"), Qt::EditRole); // typed
    m->setData(m->index(6, 1), 7001.5f, Qt::EditRole);                   // dragged
    // This point holds 7 / 3, shown as 2.33. Entering 2.33 is still an edit, so 2.33 must be saved
    // even though the visible text stays the same.
    m->setData(m->index(7, 0), 2.33, Qt::EditRole); // the text shown, typed into the cell
    expected.curve_axis[7] = 2.33f;
    expected.curve_values[5] = 7000.25f;
    expected.curve_values[6] = 7001.5f;
    // The untouched values end near 7650.73, so the typed 7000.25 is the lowest. The highest is
    // point 0 at its full precision, not the rounded 7666.67.
    expected.range_low = expected.gauge_min = 7000.25f;
    expected.range_high = expected.gauge_max = expected.curve_values[0];
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // Names the values that differ if a point is wrong. QCOMPARE allows floats a small tolerance,
    // so the memcmp that follows is what demands identical bits.
    for (int i = 0; i < LOCAL_CURVE_POINTS; ++i) {
        QCOMPARE(r.curve_axis[i], expected.curve_axis[i]);
        QCOMPARE(r.curve_values[i], expected.curve_values[i]);
    }
    QVERIFY(std::memcmp(&r, &expected, sizeof r) == 0);
}

// The cell starts at 400, so "400.00" means the input was refused. 250001 is one above the top for
// this sensor type.
void TestCalibration::cellEditTakesOnlyANumberInRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "1500.5"
                           << "1500.50";
    QTest::newRow("group separator") << "1,500"
                                     << "400.00";
    QTest::newRow("above the top") << "250001"
                                   << "400.00";
    QTest::newRow("empty") << ""
                           << "400.00";
}

// What a cell's editor hands back is stored only when it reads as a number
// within the column's range; anything else leaves the point as it was.
void TestCalibration::cellEditTakesOnlyANumberInRange()
{
    QFETCH(QString, typed);
    local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_PIN + 4];
    fillRecord(r);
    r.curve_axis[2] = 400;
    dlgSensorCalibrateCurve dlg(4, 6, QStringLiteral("Oil"), QStringLiteral("Ohms"),
                                QStringLiteral("Value"));
    auto *x = qobject_cast<tableEditorDelegate *>(dlg.tableView()->itemDelegateForColumn(0));
    const QModelIndex cell = dlg.curveModel()->index(2, 0);
    // Created without a parent, so the unique_ptr is the editor's sole owner.
    std::unique_ptr<QWidget> editor(x->createEditor(nullptr, QStyleOptionViewItem(), cell));
    auto *edit = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(edit);
    edit->setText(typed); // past the validator, as a keypad's answer is
    // Called directly, as a view would when it commits an editor, so the check on the text must be
    // in the delegate itself.
    x->setModelData(edit, dlg.curveModel(), cell);
    // Goes through displayText so that a stored number and a stored string are compared in the
    // form the user sees: 1500.5 as "1500.50".
    QTEST(x->displayText(cell.data(Qt::EditRole), QLocale()), "shown");
}

void TestCalibration::cancelLeavesRecord()
{
    local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_PIN + 5];
    fillRecord(r);
    const QByteArray before(reinterpret_cast<const char *>(&r), sizeof r);
    dlgSensorCalibrateCurve dlg(5, 4, QStringLiteral("Fuel"), QStringLiteral("Volts"),
                                QStringLiteral("Value"));
    // Changes both columns in the model, which must stay a working copy until the dialog is
    // accepted.
    dlg.doLinearize();
    dlg.curveModel()->setData(dlg.curveModel()->index(3, 0), QStringLiteral("4.00"));
    for (QPushButton *b : dlg.findChildren<QPushButton *>())
        if (b->text() == QLatin1String("&Cancel"))
            b->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&r), sizeof r), before);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
