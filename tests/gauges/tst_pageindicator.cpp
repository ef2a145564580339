// The page indicator: geometry, the page a press asks for, and its dots.
#include "gauges/pageindicator.h"

#include <QSignalSpy>
#include <QtTest>

class TestPageIndicator : public QObject {
    Q_OBJECT
private slots:
    void geometry();
    void press_data();
    void press();
    void dots();
};

void TestPageIndicator::geometry()
{
    QWidget parent;
    pageIndicator four(400, 470, 4, &parent);
    QCOMPARE(four.geometry(), QRect(358, 463, 84, 14));
    four.setNumpages(0);
    four.setNumpages(11);
    QCOMPARE(four.numpages(), 4);
    four.setNumpages(10);
    QCOMPARE(four.geometry(), QRect(295, 463, 210, 14));
    // A row without pages cannot be pressed sensibly: it gets one.
    pageIndicator none(400, 470, 0, &parent);
    QCOMPARE(none.numpages(), 1);
    QCOMPARE(none.geometry(), QRect(390, 463, 21, 14));
}

void TestPageIndicator::press_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("requested");
    QTest::newRow("one page") << 1 << 0 << 18 << 0;
    QTest::newRow("last page, on the dot") << 4 << 3 << 64 << 0;
    QTest::newRow("last page, left of the dot") << 4 << 3 << 60 << 2;
    QTest::newRow("first page, on the dot") << 4 << 0 << 5 << 3;
    QTest::newRow("first page, right of the dot") << 4 << 0 << 14 << 1;
    QTest::newRow("middle, right") << 4 << 1 << 40 << 2;
    QTest::newRow("middle, left") << 4 << 2 << 20 << 1;
}

void TestPageIndicator::press()
{
    QFETCH(int, pages);
    QFETCH(int, page);
    QFETCH(int, x);
    QFETCH(int, requested);
    pageIndicator indicator(400, 470, pages);
    indicator.setPage(page);
    QSignalSpy spy(&indicator, &pageIndicator::pagechangerequest);
    QTest::mouseClick(&indicator, Qt::LeftButton, {}, QPoint(x, 7));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), requested);
    // The indicator never changes its own page.
    QCOMPARE(indicator.getPage(), page);
}

void TestPageIndicator::dots()
{
    pageIndicator indicator(400, 470, 3);
    indicator.setPage(1);
    QImage image(indicator.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Current dot white at alpha 192 over black, the others grey at alpha 128.
    const QColor current = image.pixelColor(21 + 7, 7);
    const QColor other = image.pixelColor(7, 7);
    QVERIFY2(current.red() > 180 && current.red() == current.blue(), qPrintable(current.name()));
    QVERIFY2(qAbs(other.red() - 64) <= 2 && other.red() == other.green(), qPrintable(other.name()));
    QCOMPARE(image.pixelColor(21 * 2 + 7, 7), other);
    // Between the dots the row is transparent.
    QCOMPARE(image.pixelColor(20, 7), QColor(Qt::black));
}

QTEST_MAIN(TestPageIndicator)
#include "tst_pageindicator.moc"
