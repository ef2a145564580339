// The curve editor surface: decimals of number formats, the grid step and
// range, titles, drags (bounded, per-point limits, several points without
// drift), typing a value on a label tap, a flat range, and what a painted
// three-series graph looks like.
#include "support/curvelabels.h"
#include "support/eventwait.h"
#include "support/outputcapture.h"
#include "support/widgetfind.h"
#include "tuning/widgets/graphedit.h"
#include "tuning/widgets/matrixtablemodel.h"
#include "tuning/widgets/valuelabelplacer.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// A graph over a 15-column matrix: column 0 the breakpoints, 1 to 14 the
// series, shown at the size the dialog gives it.
struct Plot {
    float cells[16][15];
    MatrixTableModel model;
    graphEdit graph;

    Plot(int rows, int series, float min, float max, bool autoRange, float fill = 50)
        : model(rows, 15, &cells[0][0])
    {
        for (int r = 0; r < 16; ++r) {
            cells[r][0] = r * 10.0f;
            for (int c = 1; c < 15; ++c)
                cells[r][c] = fill;
        }
        graph.setXAxis("RPM", "", "%.0f", "%.0f", 0, 150, 1, true, false);
        graph.setYAxis("Speed", "MPH", "%.0f", "%.0f", min, max, 1, true, false, autoRange);
        graph.setModel(&model);
        graph.setNumSeries(series);
        graph.resize(720, 400);
    }
    void set(int row, float value, int series = 1)
    {
        model.setData(model.index(row, series), value, Qt::EditRole);
    }
    float value(int row, int series = 1) const { return cells[row][series]; }
    QWidget *port() { return graph.viewport(); }
    QImage shot()
    {
        graph.show();
        return port()->grab().toImage();
    }
    void drag(const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(port(), Qt::LeftButton, Qt::NoModifier, from);
        move(to);
        QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, to);
    }
    void move(const QPoint &to)
    {
        QMouseEvent event(QEvent::MouseMove, to, port()->mapToGlobal(to), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(port(), &event);
    }
};

bool near(QRgb pixel, QColor want, int slack = 40)
{
    const QColor c(pixel);
    return qAbs(c.red() - want.red()) <= slack && qAbs(c.green() - want.green()) <= slack &&
           qAbs(c.blue() - want.blue()) <= slack;
}

bool anyPixel(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && test(image.pixel(x, y)))
                return true;
    return false;
}

// Types `text` into the next "Modify value" dialog and confirms it, even
// where its keypad would refuse the value; a dialog that refuses it is then
// cancelled.
void typeNextValue(const QString &text, QString *shown = nullptr)
{
    answerNextModal([text, shown](QWidget *w) {
        auto *line = childFor<QLineEdit>(w);
        if (!line)
            return;
        if (shown)
            *shown = line->text();
        line->setText(text);
        QMetaObject::invokeMethod(w, "setEditNumericResult");
        if (w->isVisible())
            qobject_cast<QDialog *>(w)->reject();
    });
}

// A float's bits, so that a comparison tells apart values a fuzzy one takes
// for equal.
quint32 bitsOf(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

} // namespace

class TestGraphEdit : public QObject {
    Q_OBJECT
private slots:
    void decimals_data();
    void decimals();
    void gridStep_data();
    void gridStep();
    void yLabelsEverySecondLine();
    void singleRowAtLeft();
    void titles_data();
    void titles();
    void unsafeFormats();
    void dragBounded();
    void dragSeveral();
    void dragClampedNoDrift();
    void rubberBand();
    void tapLabelTypesValue();
    void tapLabelUntouchedKeepsValue();
    void valueKeypadIsFramed();
    void labelsKeepApart();
    void labelsPlacedOncePerChange();
    void labelPastTheEndsOnlyWhenFree_data();
    void labelPastTheEndsOnlyWhenFree();
    void valueLabelsPlaced_data();
    void valueLabelsPlaced();
    void tapsReachTheirOwnPoint();
    void xLabelsNeverTouch();
    void flatRangeHitsNothing();
    void rendering();
    void scrolling();
};

void TestGraphEdit::decimals_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("decimals");
    QTest::newRow("%.2f") << "%.2f" << 2;
    QTest::newRow("%.0f") << "%.0f" << 0;
    QTest::newRow("%.1f") << "%.1f" << 1;
    QTest::newRow("no point") << "%d" << 0;
    QTest::newRow("width") << "%6.3f" << 3;
    QTest::newRow("text after") << "%.1f%%" << 1;
    QTest::newRow("two digits") << "%.12f" << 12;
    QTest::newRow("empty") << "" << 0;
}

void TestGraphEdit::decimals()
{
    QFETCH(QString, format);
    QFETCH(int, decimals);
    QCOMPARE(getDecimals(format), decimals);
}

void TestGraphEdit::gridStep_data()
{
    QTest::addColumn<bool>("autoRange");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<int>("rows");
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    QTest::addColumn<float>("top");
    QTest::addColumn<float>("bottom");
    QTest::addColumn<float>("step");
    QTest::newRow("0..100 fixed") << false << 0.f << 100.f << 16 << 50.f << 50.f << 100.f << 0.f
                                  << 10.f;
    QTest::newRow("fixed one row")
        << false << 0.f << 100.f << 1 << 50.f << 50.f << 100.f << 0.f << 100.f;
    QTest::newRow("30000 fixed") << false << 0.f << 30000.f << 16 << 0.f << 1.f << 30000.f << 0.f
                                 << 5000.f;
    QTest::newRow("auto flat") << true << 0.f << 100.f << 16 << 40.f << 40.f << 50.f << 40.f
                               << 10.f;
    QTest::newRow("auto fits data")
        << true << 0.f << 100.f << 16 << 20.f << 70.f << 70.f << 20.f << 10.f;
    QTest::newRow("auto 30000") << true << 0.f << 50000.f << 16 << 0.f << 30000.f << 30000.f << 0.f
                                << 5000.f;
    // The bottom stops at the configured minimum; the top reaches a value
    // stored above the maximum, which must not go unseen.
    QTest::newRow("auto past both ends")
        << true << 0.f << 100.f << 16 << -30.f << 250.f << 250.f << 0.f << 50.f;
    QTest::newRow("auto small") << true << 0.f << 10.f << 16 << 1.f << 1.4f << 1.4f << 1.f << 0.05f;
}

void TestGraphEdit::gridStep()
{
    QFETCH(bool, autoRange);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(int, rows);
    QFETCH(float, low);
    QFETCH(float, high);
    Plot plot(rows, 14, min, max, autoRange, low);
    plot.set(rows - 1, high, 3);
    QTEST(float(plot.graph.top()), "top");
    QTEST(float(plot.graph.bottom()), "bottom");
    QTEST(plot.graph.gridStep(), "step");
    plot.shot(); // paints without stalling
}

void TestGraphEdit::yLabelsEverySecondLine()
{
    // Points and their labels far above the plot, out of the way.
    Plot plot(16, 1, 0, 100, false, 1000);
    plot.graph.setYAxis("", "", "%.0f", "%.0f", 0, 100, 1, true, false, false);
    const QImage image = plot.shot();
    image.save("/tmp/i36_graph_labels.png");
    const int left = graphEdit::margin + plot.graph.labelWidth();
    const int ph = plot.graph.plotHeight();
    for (int v = 0; v <= 100; v += 10) {
        const int y = graphEdit::margin + ph - ph * v / 100;
        const QRect digits(left - 13, y - 5, 7, 10);
        const bool white = anyPixel(image, digits, [](QRgb p) { return qGray(p) > 200; });
        QVERIFY2(white == (v % 20 == 0), qPrintable(QString::number(v)));
    }
}

void TestGraphEdit::singleRowAtLeft()
{
    Plot plot(1, 1, 0, 100, false);
    const QPoint at = plot.graph.pointPosition(0);
    QCOMPARE(at.x(), graphEdit::margin + plot.graph.labelWidth());
    const QImage image = plot.shot();
    QVERIFY(anyPixel(image, QRect(at + QPoint(-2, 3), QSize(5, 5)),
                     [](QRgb p) { return near(p, Qt::yellow, 30); }));
    QCOMPARE(plot.graph.preciseIndexAt(at), plot.model.index(0, 1));
    QCOMPARE(plot.graph.indexAt(at + QPoint(plot.graph.plotWidth(), 0)), plot.model.index(0, 1));
}

void TestGraphEdit::titles_data()
{
    QTest::addColumn<QString>("units");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<QString>("title");
    QTest::newRow("units, x10") << "MPH" << 10 << "Speed (MPHx10)";
    QTest::newRow("no units") << "" << 10 << "Speedx10";
    QTest::newRow("divisor 1") << "MPH" << 1 << "Speed (MPH)";
    QTest::newRow("divisor 0 as 1") << "MPH" << 0 << "Speed (MPH)";
}

void TestGraphEdit::titles()
{
    QFETCH(QString, units);
    QFETCH(int, divisor);
    graphEdit graph;
    graph.setXAxis("Speed", units, "%.0f", "%.0f", 0, 100, divisor, true, false);
    graph.setYAxis("Speed", units, "%.0f", "%.0f", 0, 100, divisor, true, false, false);
    QTEST(graph.xTitleText(), "title");
    QTEST(graph.yTitleText(), "title");
}

void TestGraphEdit::unsafeFormats()
{
    // Formats from controller records reach the formatter only when they hold
    // one float conversion; anything else is drawn as "%.1f".
    Plot plot(4, 1, 0, 100, false);
    plot.graph.setXAxis("RPM", "", "%s", "%s%s%s", 0, 150, 1, true, false);
    plot.graph.setYAxis("Speed", "", "%n", "%s %d", 0, 100, 1, true, false, false);
    plot.shot();
    const QRect area = plot.graph.valueLabelArea(2);
    QFont font = plot.graph.font();
    font.setPixelSize(18);
    QCOMPARE(area.width(), QFontMetrics(font).horizontalAdvance(" 50.0 "));
    // The keypad shows the value with the checked format's decimals.
    QString shown;
    typeNextValue("50", &shown);
    QTest::mouseClick(plot.port(), Qt::LeftButton, Qt::NoModifier, area.center());
    QCOMPARE(shown, QString("50.0"));
}

void TestGraphEdit::dragBounded()
{
    Plot plot(16, 1, 0, 100, false);
    plot.shot();
    // Far above the plot: held at the configured maximum.
    plot.drag(plot.graph.pointPosition(5), QPoint(plot.graph.pointPosition(5).x(), -200));
    QCOMPARE(plot.value(5), 100.0f);
    QCOMPARE(plot.value(4), 50.0f);
    // A per-point limit stops it sooner, and says so.
    plot.set(5, 20);
    plot.graph.setYRangeOverride(5, 0, 50);
    OutputCapture err;
    plot.drag(plot.graph.pointPosition(5), QPoint(plot.graph.pointPosition(5).x(), 10));
    QCOMPARE(plot.value(5), 50.0f);
    QVERIFY2(err.text().startsWith("col 5 "), err.text().constData());
    plot.graph.clearYRangeOverride(5);
    plot.drag(plot.graph.pointPosition(5), QPoint(plot.graph.pointPosition(5).x(), -50));
    QCOMPARE(plot.value(5), 100.0f);
}

void TestGraphEdit::dragSeveral()
{
    // One unit a pixel.
    Plot plot(16, 1, 0, 276, false, 100);
    QCOMPARE(plot.graph.plotHeight(), 276);
    plot.set(4, 30);
    plot.set(5, 40);
    plot.set(6, 50);
    plot.shot();
    for (int row : {4, 5, 6})
        plot.graph.selectionModel()->select(plot.model.index(row, 1), QItemSelectionModel::Select);
    const QPoint at = plot.graph.pointPosition(5);
    plot.drag(at, at - QPoint(3, 5));
    QCOMPARE(plot.value(4), 35.0f);
    QCOMPARE(plot.value(5), 45.0f);
    QCOMPARE(plot.value(6), 55.0f);
    QCOMPARE(plot.value(7), 100.0f);
    // The dragged points stay selected for the next drag.
    QCOMPARE(plot.graph.selectionModel()->selectedIndexes().size(), 3);
    plot.shot().save("/tmp/i36_graph_selected.png");
}

void TestGraphEdit::dragClampedNoDrift()
{
    Plot plot(16, 1, 0, 276, false, 100);
    plot.set(4, 30);
    plot.set(5, 40);
    plot.set(6, 270);
    plot.shot();
    for (int row : {4, 5, 6})
        plot.graph.selectionModel()->select(plot.model.index(row, 1), QItemSelectionModel::Select);
    const QPoint at = plot.graph.pointPosition(5);
    QTest::mousePress(plot.port(), Qt::LeftButton, Qt::NoModifier, at);
    plot.move(at - QPoint(0, 10));
    QCOMPARE(plot.value(4), 40.0f);
    QCOMPARE(plot.value(5), 50.0f);
    QCOMPARE(plot.value(6), 276.0f); // held at the maximum
    plot.move(at - QPoint(0, 20));
    plot.move(at);
    QTest::mouseRelease(plot.port(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(plot.value(4), 30.0f);
    QCOMPARE(plot.value(5), 40.0f);
    QCOMPARE(plot.value(6), 270.0f);
}

void TestGraphEdit::rubberBand()
{
    Plot plot(16, 2, 0, 100, false, 20);
    plot.shot();
    plot.graph.setCurrentSeries(2);
    const QPoint from = plot.graph.pointPosition(2) - QPoint(5, 150);
    const QPoint to = plot.graph.pointPosition(5) + QPoint(5, 0);
    plot.drag(from, to);
    QModelIndexList picked = plot.graph.selectionModel()->selectedIndexes();
    std::sort(picked.begin(), picked.end());
    QCOMPARE(picked, (QModelIndexList{plot.model.index(2, 2), plot.model.index(3, 2),
                                      plot.model.index(4, 2), plot.model.index(5, 2)}));
    QCOMPARE(plot.value(3, 2), 20.0f); // nothing dragged
    // A press on one of them drags all four.
    plot.drag(plot.graph.pointPosition(3), plot.graph.pointPosition(3) - QPoint(0, 30));
    QVERIFY(plot.value(2, 2) > 20.0f && plot.value(5, 2) == plot.value(2, 2));
    QCOMPARE(plot.value(6, 2), 20.0f);
    QCOMPARE(plot.value(3, 1), 20.0f);
}

void TestGraphEdit::tapLabelTypesValue()
{
    Plot plot(16, 1, -10, 100, false);
    plot.graph.setYAxis("Speed", "", "%.1f", "%.0f", -10, 100, 1, true, false, false);
    plot.shot();
    const QRect area = plot.graph.valueLabelArea(3);
    QVERIFY(!area.isEmpty());
    QVERIFY(!plot.graph.preciseIndexAt(area.center()).isValid());
    typeNextValue("72.5");
    QTest::mouseClick(plot.port(), Qt::LeftButton, Qt::NoModifier, area.center());
    QCOMPARE(plot.value(3), 72.5f);
    // A value beyond the configured range is refused, not clamped: the
    // point keeps its value.
    plot.shot();
    typeNextValue("150");
    QTest::mouseClick(plot.port(), Qt::LeftButton, Qt::NoModifier,
                      plot.graph.valueLabelArea(3).center());
    QCOMPARE(plot.value(3), 72.5f);
    plot.shot();
    typeNextValue("-99");
    QTest::mouseClick(plot.port(), Qt::LeftButton, Qt::NoModifier,
                      plot.graph.valueLabelArea(3).center());
    QCOMPARE(plot.value(3), 72.5f);
    QCOMPARE(plot.value(2), 50.0f);
}

// The keypad stands over the plot: a light frame at its edge keeps the
// grid lines from running into it.
void TestGraphEdit::valueKeypadIsFramed()
{
    Plot plot(16, 1, 0, 100, false);
    plot.graph.setStyleSheet(
        QStringLiteral("QWidget { background-color: black; }")); // the editor's page
    plot.shot();
    QImage keypad;
    answerNextModal([&keypad](QWidget *w) {
        keypad = w->grab().toImage();
        if (qEnvironmentVariableIsSet("VELTRA_KEEP_GRABS"))
            keypad.save(QStringLiteral("/tmp/curve_keypad.png"));
        static_cast<QDialog *>(w)->reject();
    });
    QTest::mouseClick(plot.port(), Qt::LeftButton, Qt::NoModifier,
                      plot.graph.valueLabelArea(3).center());
    QVERIFY(!keypad.isNull());
    for (const QPoint edge : {QPoint(0, keypad.height() / 2), QPoint(keypad.width() / 2, 0),
                              QPoint(keypad.width() - 1, keypad.height() / 2)})
        QVERIFY2(qGray(keypad.pixel(edge)) > 150, "no frame");
}

void TestGraphEdit::tapLabelUntouchedKeepsValue()
{
    // The label shows 6 and the keypad takes no decimals, but confirming
    // the keypad untouched must leave the point's own bits alone.
    Plot plot(16, 1, 0, 100, false, 6.4f);
    plot.shot();
    QString shown;
    answerNextModal([&shown](QWidget *w) {
        shown = w->findChild<QLineEdit *>()->text();
        QMetaObject::invokeMethod(w, "setEditNumericResult");
    });
    QTest::mouseClick(plot.port(), Qt::LeftButton, Qt::NoModifier,
                      plot.graph.valueLabelArea(3).center());
    QCOMPARE(shown, QStringLiteral("6"));
    QCOMPARE(bitsOf(plot.value(3)), bitsOf(6.4f));
    // Typed over, even with the same digit, the typed value counts.
    plot.shot();
    answerNextModal([](QWidget *w) {
        clickButton(w, QStringLiteral("6"));
        clickButton(w, QStringLiteral("Set"));
    });
    QTest::mouseClick(plot.port(), Qt::LeftButton, Qt::NoModifier,
                      plot.graph.valueLabelArea(3).center());
    QCOMPARE(plot.value(3), 6.0f);
}

void TestGraphEdit::labelsKeepApart()
{
    // Sixteen points of four digits: every second label stands farther out
    // rather than covering its neighbours.
    Plot plot(16, 1, 0, 10000, false, 7500);
    plot.graph.setYAxis("RPM", "", "%.0f", "%.0f", 0, 10000, 1, true, false, false);
    plot.shot();
    for (int i = 0; i < 15; ++i) {
        const QRect a = plot.graph.valueLabelArea(i), b = plot.graph.valueLabelArea(i + 1);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY2(!a.intersects(b), qPrintable(QString::number(i)));
        if (i < 14)
            QVERIFY(!a.intersects(plot.graph.valueLabelArea(i + 2)));
    }
}

// Repaints that change nothing keep the labels where they were placed; a
// changed value, selection or size places them again, as a fresh graph would.
void TestGraphEdit::labelsPlacedOncePerChange()
{
    Plot plot(16, 2, 0, 100, false);
    plot.shot();
    auto areas = [](Plot &p) {
        QList<QRect> out;
        for (int i = 0; i < 16; ++i)
            out << p.graph.valueLabelArea(i);
        return out;
    };
    const int first = plot.graph.labelPlacements();
    const QList<QRect> placed = areas(plot);
    for (int i = 0; i < 3; ++i)
        plot.port()->grab();
    QCOMPARE(plot.graph.labelPlacements(), first);
    QCOMPARE(areas(plot), placed);

    auto placedAgain = [&](const char *what, const std::function<void()> &change) {
        const int before = plot.graph.labelPlacements();
        change();
        plot.port()->grab();
        plot.port()->grab();
        QVERIFY2(plot.graph.labelPlacements() == before + 1, what);
        // Where a graph painted from scratch puts them.
        Plot fresh(16, 2, 0, 100, false);
        std::memcpy(fresh.cells, plot.cells, sizeof plot.cells);
        fresh.graph.resize(plot.graph.size());
        for (const QModelIndex &i : plot.graph.selectionModel()->selectedIndexes())
            fresh.graph.selectionModel()->select(fresh.model.index(i.row(), i.column()),
                                                 QItemSelectionModel::Select);
        fresh.shot();
        QVERIFY2(areas(fresh) == areas(plot), what);
    };
    placedAgain("value", [&] { plot.set(7, 90); });
    QVERIFY(areas(plot) != placed);
    placedAgain("size", [&] { plot.graph.resize(700, 380); });
    placedAgain("selection", [&] {
        plot.graph.selectionModel()->select(plot.model.index(3, 1), QItemSelectionModel::Select);
    });
}

// A point at the plot's end whose every place over the plot covers an axis
// text: its label goes out past the end only where it is free there; where
// it would cover another curve's point out there as well, the nearest place
// over the plot is as grave a fault and nearer, so the label stays.
void TestGraphEdit::labelPastTheEndsOnlyWhenFree_data()
{
    QTest::addColumn<QList<QRect>>("others");
    QTest::addColumn<bool>("goesPast");
    QTest::newRow("free past the end") << QList<QRect>() << true;
    QTest::newRow("another curve's point past the end")
        << QList<QRect>{QRect(120, 0, 200, 200)} << false;
}

void TestGraphEdit::labelPastTheEndsOnlyWhenFree()
{
    QFETCH(QList<QRect>, others);
    QFETCH(bool, goesPast);
    LabelScene scene;
    scene.points = {QPoint(100, 100)};
    scene.sizes = {QSize(40, 20)};
    scene.radii = {12};
    scene.others = others;
    scene.axes = {QRect(-50, 0, 170, 200)}; // up to 119 across
    scene.area = QRect(-50, 0, 400, 200);
    scene.plotWidth = 100;
    const QList<QRect> boxes = ValueLabelPlacer(scene).place();
    QCOMPARE(boxes.size(), 1);
    const QRect box = boxes.first();
    const bool past = box.right() > scene.plotWidth + 20 || box.left() < -20;
    QVERIFY2(past == goesPast, qPrintable(QStringLiteral("%1,%2 %3x%4")
                                              .arg(box.x())
                                              .arg(box.y())
                                              .arg(box.width())
                                              .arg(box.height())));
    QVERIFY(!box.intersects(markerBox(scene.points.first(), 12)));
    if (goesPast)
        QVERIFY(!box.intersects(scene.axes.first()));
    else
        QVERIFY(box.center().y() < 100 ? 100 - box.bottom() < 20 : box.top() - 100 < 20);
}

void TestGraphEdit::valueLabelsPlaced_data()
{
    // The values of the sixteen points, the Y range and the value format.
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<bool>("autoRange");
    QTest::addColumn<QString>("format");
    auto ramp = [](float from, float step) {
        QList<float> v;
        for (int i = 0; i < 16; ++i)
            v << from + step * float(i);
        return v;
    };
    auto flat = [](float value) { return QList<float>(16, value); };
    QTest::newRow("retard off: all at the bottom") << flat(0) << 0.f << 40.f << false << "%.1f";
    QTest::newRow("all at the top") << flat(100) << 0.f << 100.f << false << "%.0f";
    QTest::newRow("four digits, level") << flat(7500) << 0.f << 10000.f << false << "%.0f";
    QTest::newRow("two decimals, level") << flat(12.34f) << 0.f << 50.f << false << "%.2f";
    QTest::newRow("steep rise") << ramp(0, 100.f / 15) << 0.f << 100.f << false << "%.1f";
    QTest::newRow("steep fall") << ramp(100, -100.f / 15) << 0.f << 100.f << false << "%.1f";
    QTest::newRow("gentle rise, one decimal") << ramp(20, 1.5f) << 0.f << 60.f << false << "%.1f";
    QTest::newRow("boost 5 to 7 in auto range")
        << QList<float>{5.0f, 5.2f, 5.4f, 5.6f, 5.8f, 6.0f, 6.2f, 6.4f,
                        6.6f, 6.8f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f}
        << 0.f << 21.8f << true << "%.1f";
    QTest::newRow("zigzag") << QList<float>{40, 60, 40, 60, 40, 60, 40, 60,
                                            40, 60, 40, 60, 40, 60, 40, 60}
                            << 0.f << 100.f << false << "%.1f";
    QTest::newRow("step") << QList<float>{0,   0,   0,   0,   0,   0,   0,   0,
                                          100, 100, 100, 100, 100, 100, 100, 100}
                          << 0.f << 100.f << false << "%.0f";
    QTest::newRow("line pressure, gear 1")
        << QList<float>{35, 38, 42, 46, 50, 54, 58, 62, 66, 70, 74, 78, 82, 86, 90, 95} << 0.f
        << 100.f << false << "%.0f";
}

void TestGraphEdit::valueLabelsPlaced()
{
    QFETCH(QList<float>, values);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(bool, autoRange);
    QFETCH(QString, format);
    Plot plot(16, 1, min, max, autoRange);
    plot.graph.setYAxis("Value", "", format, format, min, max, 1, true, false, autoRange);
    for (int i = 0; i < 16; ++i)
        plot.cells[i][1] = values.at(i);
    plot.model.announceAll();
    const QImage image = plot.shot();
    if (!qEnvironmentVariableIsEmpty("CURVE_SHOT"))
        image.save(qEnvironmentVariable("CURVE_SHOT") + "/graph_" +
                   QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".png");
    const QStringList faults = curveLabelFaults(plot.graph);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestGraphEdit::tapsReachTheirOwnPoint()
{
    // Level four-digit values crowd the labels: a tap on any label types
    // that label's point, and a press on a point drags that point.
    Plot plot(16, 1, 0, 10000, false, 7500);
    plot.graph.setYAxis("RPM", "", "%.0f", "%.0f", 0, 10000, 1, true, false, false);
    for (int i = 0; i < 16; ++i) {
        plot.shot();
        typeNextValue(QString::number(1000 + i));
        QTest::mouseClick(plot.port(), Qt::LeftButton, Qt::NoModifier,
                          plot.graph.valueLabelArea(i).center());
        QCOMPARE(plot.value(i), float(1000 + i));
        plot.set(i, 7500);
    }
    plot.shot();
    for (int i = 0; i < 16; ++i) {
        const QPoint at = plot.graph.pointPosition(i);
        QCOMPARE(plot.graph.preciseIndexAt(at), plot.model.index(i, 1));
        plot.drag(at, at + QPoint(0, 10));
        QVERIFY2(plot.value(i) < 7500, qPrintable(QString::number(i)));
        plot.set(i, 7500);
        plot.graph.selectionModel()->clear();
        plot.shot();
    }
}

void TestGraphEdit::xLabelsNeverTouch()
{
    // Sixteen breakpoints with two decimals are wider than the step between
    // them: the strip under the plot must hold separate labels, each no
    // wider than one label, with room between them.
    Plot plot(16, 1, 0, 100, false);
    for (int r = 0; r < 16; ++r)
        plot.cells[r][0] = 100.0f + r * 12.5f;
    plot.graph.setXAxis("", "", "%.2f", "%.2f", 100, 287.5f, 1, true, false);
    const QImage image = plot.shot();
    QFont font = plot.graph.font();
    font.setPixelSize(18);
    const int labelWidth = QFontMetrics(font).horizontalAdvance("287.50");
    const float dx = plot.graph.plotWidth() / 15.0f;
    const int left = graphEdit::margin + plot.graph.labelWidth() + int(dx / 2);
    const int top = graphEdit::margin + plot.graph.plotHeight() + 6;
    std::vector<bool> inked(image.width(), false);
    for (int x = left; x < image.width(); ++x)
        inked[x] =
            anyPixel(image, QRect(x, top, 1, 24), [](QRgb p) { return near(p, Qt::white, 80); });
    int runs = 0, widest = 0, start = -1, gap = 99;
    for (int x = left; x < image.width(); ++x) {
        if (inked[x]) {
            if (start < 0 || gap >= 4) {
                start = x;
                ++runs;
            }
            widest = qMax(widest, x - start + 1);
            gap = 0;
        } else {
            ++gap;
        }
    }
    QVERIFY2(widest <= labelWidth, qPrintable(QString("%1 > %2").arg(widest).arg(labelWidth)));
    QVERIFY(runs >= 5);
    // Every breakpoint shows its value all the same: a crowded label stands
    // a line lower instead of being left out.
    QList<QRect> below;
    for (const QRect &r : plot.graph.axisTextAreas())
        if (r.top() > graphEdit::margin + plot.graph.plotHeight())
            below << r;
    QCOMPARE(below.size(), 16);
    for (int i = 0; i < below.size(); ++i)
        for (int j = i + 1; j < below.size(); ++j)
            QVERIFY(!below.at(i).intersects(below.at(j)));
}

void TestGraphEdit::flatRangeHitsNothing()
{
    Plot plot(16, 1, 50, 50, false);
    const QImage image = plot.shot();
    QVERIFY(!anyPixel(image, image.rect(), [](QRgb p) { return near(p, Qt::yellow, 30); }));
    for (int i = 0; i < 16; ++i)
        QVERIFY(plot.graph.valueLabelArea(i).isEmpty());
    const QPoint at(graphEdit::margin + plot.graph.labelWidth() + 40,
                    graphEdit::margin + plot.graph.plotHeight());
    QVERIFY(!plot.graph.preciseIndexAt(at).isValid());
    plot.drag(at, at - QPoint(0, 50));
    QCOMPARE(plot.value(1), 50.0f);
}

void TestGraphEdit::rendering()
{
    Plot plot(16, 3, 0, 100, false);
    for (int r = 0; r < 16; ++r) {
        plot.cells[r][1] = 60 + (r % 2) * 5;
        plot.cells[r][2] = 60 + (r % 2) * 5;
        plot.cells[r][3] = 30;
    }
    plot.cells[0][2] = 98;
    plot.model.announceAll();
    plot.graph.setCurrentSeries(2);
    plot.graph.setYReferenceValue(20);
    plot.graph.setYReferenceColor(QColor(255, 128, 0));
    plot.graph.setShadedZone(true);
    plot.graph.setSeriesAppearance(2, Qt::cyan, graphEdit::markerDown);
    const QImage image = plot.shot();
    image.save("/tmp/i36_graph_three.png");

    // Series 1 and 2 share their curve: the current one lies on top.
    const QPoint mid = (plot.graph.pointPosition(7) + plot.graph.pointPosition(8)) / 2;
    QVERIFY(near(image.pixel(mid), Qt::yellow, 30));
    const QPoint a = plot.graph.pointPosition(7), b = plot.graph.pointPosition(8);
    QVERIFY(a.y() != b.y());
    // The reference line, in its colour at its value.
    const int left = graphEdit::margin + plot.graph.labelWidth();
    const int ph = plot.graph.plotHeight();
    auto yOf = [&](double v) { return graphEdit::margin + int(ph - ph / 100.0 * v); };
    const int yRef = yOf(20);
    const int xFree = (a.x() + b.x()) / 2;
    QVERIFY(near(image.pixel(xFree, yRef), QColor(255, 128, 0)));
    // Series 3 below it in the colour it was given.
    QVERIFY(near(image.pixel(xFree, yOf(30)), Qt::cyan, 60));
    // The hatched zone lies above the line, not below it.
    const QColor base = plot.graph.palette().color(QPalette::Base);
    auto darker = [&](QRgb p) { return qGray(p) < qGray(base.rgb()) - 3; };
    QVERIFY(anyPixel(image, QRect(xFree - 8, yRef - 40, 16, 20), darker));
    QVERIFY(!anyPixel(image, QRect(xFree - 8, yRef + 10, 16, 20), darker));
    QVERIFY(!anyPixel(image, QRect(left + 2, yRef + 5, 4, 4),
                      [](QRgb p) { return near(p, QColor(0, 0, 192), 40); }));
    // A label near the top goes below its point, the others above.
    const QPoint high = plot.graph.pointPosition(0);
    QVERIFY(plot.graph.valueLabelArea(0).top() > high.y());
    QVERIFY(plot.graph.valueLabelArea(5).bottom() < plot.graph.pointPosition(5).y());
    QVERIFY(near(image.pixel(plot.graph.valueLabelArea(5).topLeft() + QPoint(1, 1)),
                 QColor(255, 255, 0), 5));
}

void TestGraphEdit::scrolling()
{
    Plot plot(16, 1, 0, 100, false);
    QCOMPARE(plot.graph.baseSize(), QSize(600, 300));
    plot.graph.resize(300, 200);
    plot.shot();
    QCoreApplication::processEvents();
    const QSize port = plot.port()->size();
    QCOMPARE(plot.graph.horizontalScrollBar()->maximum(), 600 - port.width());
    QCOMPARE(plot.graph.verticalScrollBar()->maximum(), 300 - port.height());
    const QPoint at = plot.graph.pointPosition(6);
    plot.graph.horizontalScrollBar()->setValue(50);
    plot.graph.verticalScrollBar()->setValue(40);
    QCOMPARE(plot.graph.pointPosition(6), at - QPoint(50, 40));
    QCOMPARE(plot.graph.preciseIndexAt(at - QPoint(50, 40)), plot.model.index(6, 1));
    // Keys walk along the current series.
    plot.graph.setCurrentIndex(plot.model.index(15, 1));
    QTest::keyClick(&plot.graph, Qt::Key_Right);
    QCOMPARE(plot.graph.currentIndex(), plot.model.index(15, 1));
    QTest::keyClick(&plot.graph, Qt::Key_Up);
    QCOMPARE(plot.graph.currentIndex(), plot.model.index(14, 1));
}

QTEST_MAIN(TestGraphEdit)
#include "tst_graphedit.moc"
