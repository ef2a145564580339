// Small widgets: the spinner, the long-press menu button, the flow layout and
// the pop-up menu position.
#include "gauges/flowlayout.h"
#include "gauges/smallwidgets.h"
#include "support/eventwait.h"

#include <QMenu>
#include <QSignalSpy>
#include <QWidgetItem>
#include <QtTest>

// Qt Test runs the private slots in order, and a slot whose name ends in _data fills the rows for
// the test before which it stands. Each test builds its own widgets on the stack, so none depends
// on another.
class TestSmallWidgets : public QObject {
    Q_OBJECT
private slots:
    void spinnerGeometry();
    void spinnerSteps();
    void longPress_data();
    void longPress();
    void menuButtonSizeAndDrag();
    void flowLayoutWraps();
    void flowLayoutWideItemAlone();
    void menuPosition_data();
    void menuPosition();
};

void TestSmallWidgets::spinnerGeometry()
{
    const auto c = QProgressIndicator::capsuleFor(20);
    QCOMPARE(c.ro, 9);
    QCOMPARE(c.ri, 6);
    QCOMPARE(c.ch, 3);
    QCOMPARE(c.cw, 1);
    QProgressIndicator spinner;
    QCOMPARE(spinner.sizeHint(), QSize(20, 20));
    QCOMPARE(spinner.heightForWidth(33), 33);
}

void TestSmallWidgets::spinnerSteps()
{
    QProgressIndicator spinner;
    spinner.setAnimationDelay(100);
    QVERIFY(!spinner.isAnimated()); // storing a delay does not start it
    // The shorter delay is set before the start, so both steps below come well within their time
    // limits.
    spinner.setAnimationDelay(5);
    spinner.startAnimation();
    QVERIFY(spinner.isAnimated());
    QVERIFY(waitUntil([&] { return spinner.angle() == 45; }, 2000));
    QVERIFY(waitUntil([&] { return spinner.angle() == 90; }, 2000));
    spinner.stopAnimation();
    QVERIFY(!spinner.isAnimated());
    // Only whole 45-degree steps are ever taken.
    QCOMPARE(spinner.angle() % 45, 0);
}

void TestSmallWidgets::longPress_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("long hold") << true;
    QTest::newRow("short tap") << false;
}

// Both rows send the same press and release and differ only in the wait between them. A held
// button reports the long press first, and its release must then not count as a click. A tap gives
// one click and no long press.
void TestSmallWidgets::longPress()
{
    QFETCH(bool, held);
    // This is static and so shared by every button. It is lowered to keep the wait short and set
    // to 1500 at the end for the tests that follow.
    myScrollMenuButton::longPressMs = 50;
    myScrollMenuButton button;
    button.setText(QStringLiteral("Engine Setup"));
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QSignalSpy longs(&button, &myScrollMenuButton::longPress);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 15));
    if (held)
        QVERIFY(waitUntil([&] { return longs.count() == 1; }, 2000));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(30, 15));
    QCOMPARE(clicks.count(), held ? 0 : 1);
    QCOMPARE(longs.count(), held ? 1 : 0);
    if (held)
        QCOMPARE(longs.at(0).at(0).value<myScrollMenuButton *>(), &button);
    myScrollMenuButton::longPressMs = 1500;
}

void TestSmallWidgets::menuButtonSizeAndDrag()
{
    myScrollMenuButton button;
    button.setText(QStringLiteral("Basic"));
    QCOMPARE(button.sizeHint(), QSize(220, 41));
    // The press below is at y = 50, which would miss a button of the hinted height of 41.
    button.resize(220, 60);
    button.show();
    QSignalSpy scrolls(&button, &myScrollMenuButton::scroll);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, 50));
    // Built by hand to give the event the state of a drag: no button changed by this event, the
    // left one still held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 20), button.mapToGlobal(QPointF(50, 20)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&button, &move);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 20));
    QCOMPARE(scrolls.count(), 1);
    QCOMPARE(scrolls.at(0).at(0).toInt(), 30); // finger up: the page moves down
    // The release lands inside the button, yet a press that scrolled must not also click.
    QCOMPARE(clicks.count(), 0);
}

namespace {
// The parent owns the box. A bare widget has no size hint of its own, so the fixed size is what
// the layout has to measure.
QWidget *fixedBox(QWidget *parent, int w, int h)
{
    auto *box = new QWidget(parent);
    box->setFixedSize(w, h);
    return box;
}
} // namespace

void TestSmallWidgets::flowLayoutWraps()
{
    QWidget host;
    // Margin 0, gaps of 10. Two boxes take 100 + 10 + 100 = 210 of the 250 and a third would need
    // 320, so it wraps. The second row starts at 30 + 10 = 40, and the height is 40 + 30 = 70.
    auto *layout = new layoutCellStyle(&host, 0, 10, 10);
    QCOMPARE(layout->objectName(), QStringLiteral("layoutCellStyle"));
    QWidget *boxes[3];
    for (auto &b : boxes) {
        b = fixedBox(&host, 100, 30);
        layout->addWidget(b);
    }
    // Asking for the height moves nothing.
    QCOMPARE(layout->heightForWidth(250), 70);
    QCOMPARE(boxes[2]->pos(), QPoint(0, 0));
    layout->setGeometry(QRect(0, 0, 250, 100));
    QCOMPARE(boxes[0]->pos(), QPoint(0, 0));
    QCOMPARE(boxes[1]->pos(), QPoint(110, 0));
    QCOMPARE(boxes[2]->pos(), QPoint(0, 40));
    QWidget otherHost; // a widget holds one layout
    auto *tuning = new FlowLayout(&otherHost, 0, 10, 10);
    QCOMPARE(tuning->objectName(), QStringLiteral("FlowLayout"));
    QCOMPARE(FlowLayout(3, 1, 1).minimumSize(), QSize(5, 5)); // no items: 2 x margin - 1
}

void TestSmallWidgets::flowLayoutWideItemAlone()
{
    QWidget host;
    auto *layout = new FlowLayout(&host, 0, 10, 10);
    QWidget *wide = fixedBox(&host, 400, 30);
    QWidget *small = fixedBox(&host, 50, 30);
    layout->addWidget(wide);
    layout->addWidget(small);
    // The 400 wide box can't fit in 250 but still takes the first row, with no empty row above it.
    // The small one then goes to y = 30 + 10 = 40.
    layout->setGeometry(QRect(0, 0, 250, 100));
    QCOMPARE(wide->pos(), QPoint(0, 0));
    QCOMPARE(small->pos(), QPoint(0, 40));
    QVERIFY(layout->takeAt(5) == nullptr);
    layout->deleteAt(7); // out of range: nothing
    QCOMPARE(layout->count(), 2);
}

void TestSmallWidgets::menuPosition_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("expected");
    // With no room on the right the 120 wide menu opens to the left of the point, 10 away from it:
    // 700 - 10 - 120 = 570. Otherwise it opens 10 to the right: 600 + 10 = 610. The y of 33 is
    // kept.
    QTest::newRow("near the right edge") << 700 << 570;
    QTest::newRow("room on the right") << 600 << 610;
}

void TestSmallWidgets::menuPosition()
{
    QFETCH(int, x);
    QFETCH(int, expected);
    // The fixed size hint keeps the expected positions independent of fonts and style.
    struct Menu120 : QMenu {
        QSize sizeHint() const override { return QSize(120, 100); }
    } menu;
    QCOMPARE(userFriendlyMenuPos(QPoint(x, 33), &menu), QPoint(expected, 33));
}

QTEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
