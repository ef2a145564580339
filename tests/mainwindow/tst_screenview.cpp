// The screen's view fills beneath a dial only what the dial's next paint
// leaves uncovered; a dial that paints nothing there (hidden, beneath the
// view, a window of its own) covers nothing, or the background would be
// left unpainted where it shows.
#include "gauges/qmeter.h"
#include "mainwindow/screenview.h"

#include <QImage>
#include <QtTest>

class TestScreenView : public QObject {
    Q_OBJECT
private slots:
    void onlyDialsAboveCover_data();
    void onlyDialsAboveCover();
};

void TestScreenView::onlyDialsAboveCover_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("covers");
    QTest::newRow("above, shown") << "above" << true;
    QTest::newRow("hidden") << "hidden" << false;
    QTest::newRow("beneath the view") << "beneath" << false;
    QTest::newRow("a window of its own") << "window" << false;
}

void TestScreenView::onlyDialsAboveCover()
{
    QFETCH(QString, state);
    QFETCH(bool, covers);
    QWidget screen;
    screen.resize(400, 300);
    auto *view = new ScreenView(&screen);
    view->setFrameShape(QFrame::NoFrame);
    view->setGeometry(screen.rect());
    auto *dial = new QMeter(200, 200, QMETER_ANALOG, &screen, false);
    dial->setMinValue(0.0);
    dial->setMaxValue(10000.0);
    dial->setBackground(QColor(20, 20, 20));
    dial->setCrownEnabled(true);
    dial->move(60, 40);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QImage image(dial->size(), QImage::Format_ARGB32_Premultiplied);
    dial->render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // makes its still layer

    // A square within the dial's face and one far from it, in the
    // viewport's pixels.
    const QRect face(dial->geometry().center() - QPoint(20, 20), QSize(40, 40));
    const QRect away(360, 260, 30, 30);
    const QRegion asked = QRegion(face) + away;
    QCOMPARE(view->uncovered(asked), QRegion(away)); // the dial as the screen shows it

    if (state == QLatin1String("hidden")) {
        dial->hide();
    } else if (state == QLatin1String("beneath")) {
        dial->stackUnder(view);
    } else if (state == QLatin1String("window")) {
        dial->setWindowFlag(Qt::Window);
        dial->move(screen.mapToGlobal(QPoint(60, 40)));
        dial->show();
    }
    QCOMPARE(view->uncovered(asked), covers ? QRegion(away) : asked);
}

QTEST_MAIN(TestScreenView)
#include "tst_screenview.moc"
