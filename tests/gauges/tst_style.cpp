// The customise dialogs' widget style (spin-box arrows, check boxes, brush
// helpers) and the tinting of the LED pictures.
#include "gauges/contentresources.h"
#include "gauges/talvorcustomstyle.h"

#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QtTest>

// The helpers and the style are called directly and judged by the pixels they leave in off-screen
// images, so no window is shown. Pictures that must be read from disk go through writePicture into
// m_dir.
class TestStyle : public QObject {
    Q_OBJECT
private slots:
    void spinArrowGeometry_data();
    void spinArrowGeometry();
    void spinArrowColours();
    void checkBoxLooksAreCachedPerState();
    void checkBoxUnderRotationPaintsDirectly();
    void brushHelpers();
    void coloritTints_data();
    void coloritTints();
    void coloritKeepsAlphaAndFailsSoftly();
    void opaqueLedRaisesAlphaInsideTheDisc();
    void compiledInPictures();

private:
    QString writePicture(const QImage &image, const QString &name);
    // Removed with all its files when the test object is destroyed. The tests share it, so a
    // picture name used twice is overwritten.
    QTemporaryDir m_dir;
};

// The suffix of the name picks the file format. The callers use .png, which is lossless, so
// colours and alpha can be compared exactly after loading. A failed save returns a null string.
QString TestStyle::writePicture(const QImage &image, const QString &name)
{
    const QString path = m_dir.filePath(name);
    if (!image.save(path))
        return QString();
    return path;
}

namespace {

// Each role gets a colour of its own, so that a single pixel tells which role the style painted
// with.
QPalette testPalette()
{
    QPalette pal;
    pal.setColor(QPalette::ButtonText, Qt::red);
    pal.setColor(QPalette::Mid, Qt::blue);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Shadow, Qt::darkGray);
    return pal;
}

// The image is twice the size of the option's rect. Unrotated, the rect sits at the top left, so
// option and image coordinates agree and the rest stays transparent.
QImage paintPrimitive(const TalvorCustomStyle &style, QStyle::PrimitiveElement element,
                      const QStyleOption &option, qreal rotation = 0)
{
    QImage image(option.rect.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (rotation != 0) {
        // Turns the rect about its own centre, placed at the centre of the image. For a 20x20 rect
        // the image is 40x40: move by 20, rotate, move back by 10. The turned corners still fit,
        // as the diagonal is about 28.
        p.translate(image.width() / 2, image.height() / 2);
        p.rotate(rotation);
        p.translate(-image.width() / 4, -image.height() / 4);
    }
    style.drawPrimitive(element, &option, &p);
    return image;
}

} // namespace

void TestStyle::spinArrowGeometry_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QPolygon>("triangle");
    // Polygons compare point by point, so the order counts: left end of the base, right end, then
    // the tip. Pointing up, the tip has the smaller y.
    QTest::newRow("20x20 up") << QRect(0, 0, 20, 20) << true
                              << QPolygon({QPoint(5, 15), QPoint(15, 15), QPoint(10, 5)});
    QTest::newRow("20x20 down") << QRect(0, 0, 20, 20) << false
                                << QPolygon({QPoint(5, 5), QPoint(15, 5), QPoint(10, 15)});
    // Width and height are halved in whole numbers, 21 / 2 = 10 and 11 / 2 = 5, and the rect's
    // offset is carried along. The base runs from x = 15 to 25 and the tip is 5 above it, 28 - 5 =
    // 23.
    QTest::newRow("odd, offset") << QRect(10, 20, 21, 11) << true
                                 << QPolygon({QPoint(15, 28), QPoint(25, 28), QPoint(20, 23)});
}

void TestStyle::spinArrowGeometry()
{
    QFETCH(QRect, rect);
    QFETCH(bool, up);
    QFETCH(QPolygon, triangle);
    QCOMPARE(TalvorCustomStyle::spinArrow(rect, up), triangle);
}

void TestStyle::spinArrowColours()
{
    TalvorCustomStyle style;
    QStyleOption option;
    option.rect = QRect(0, 0, 40, 40);
    option.palette = testPalette();
    option.state = QStyle::State_Enabled;
    // A point inside the triangle, away from the small arrow drawn on top.
    const QPoint nearCorner(12, 28);
    // In the proportions of the 20x20 row, this arrow has its base at y = 30 from x = 10 to 30 and
    // its tip at (20, 10). At y = 28 it spans about x = 11 to 29, so the point is just inside.
    // Enabled, it takes the ButtonText colour.
    QCOMPARE(paintPrimitive(style, QStyle::PE_IndicatorSpinUp, option).pixelColor(nearCorner),
             QColor(Qt::red));
    // Without State_Enabled the arrow is filled with the Mid colour instead.
    option.state = QStyle::State_None;
    QCOMPARE(paintPrimitive(style, QStyle::PE_IndicatorSpinUp, option).pixelColor(nearCorner),
             QColor(Qt::blue));
    // Outside the triangle nothing of ours is drawn.
    QCOMPARE(paintPrimitive(style, QStyle::PE_IndicatorSpinUp, option).pixelColor(2, 2),
             QColor(Qt::transparent));
}

void TestStyle::checkBoxLooksAreCachedPerState()
{
    // The pixmap cache is shared by the whole process. Emptied here, it can only hold what the
    // paints below put in.
    QPixmapCache::clear();
    TalvorCustomStyle style;
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 20, 20);
    option.palette = testPalette();
    option.state = QStyle::State_Enabled | QStyle::State_Off;
    const QImage off = paintPrimitive(style, QStyle::PE_IndicatorCheckBox, option);
    // The key is computed from the option, so it has to be taken before the state is changed for
    // the next paint.
    const QString offKey = TalvorCustomStyle::checkBoxCacheKey(&option);
    option.state = QStyle::State_Enabled | QStyle::State_On;
    const QImage on = paintPrimitive(style, QStyle::PE_IndicatorCheckBox, option);
    const QString onKey = TalvorCustomStyle::checkBoxCacheKey(&option);

    // With one key for both states, a box would be shown with the picture of whichever state was
    // painted first.
    QVERIFY(offKey != onKey);
    QPixmap cached;
    QVERIFY(QPixmapCache::find(offKey, &cached));
    QVERIFY(QPixmapCache::find(onKey, &cached));
    QVERIFY(on != off);
    // The mark's stroke along y = 4 is drawn in the text colour when on.
    QCOMPARE(on.pixelColor(10, 4), QColor(Qt::black));
    QVERIFY(off.pixelColor(10, 4) != QColor(Qt::black));
    // The frame corner is the shadow colour in both.
    QCOMPARE(off.pixelColor(0, 0), QColor(Qt::darkGray));
    // A second paint of the same state comes from the cache unchanged.
    QCOMPARE(paintPrimitive(style, QStyle::PE_IndicatorCheckBox, option), on);
}

void TestStyle::checkBoxUnderRotationPaintsDirectly()
{
    QPixmapCache::clear();
    TalvorCustomStyle style;
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 20, 20);
    option.palette = testPalette();
    option.state = QStyle::State_Enabled | QStyle::State_On;
    // Under a rotated painter the box is drawn straight onto it. Nothing may be stored under the
    // key, because an upright box in the same state would look up that same key.
    const QImage image = paintPrimitive(style, QStyle::PE_IndicatorCheckBox, option, 30);
    QPixmap cached;
    QVERIFY(!QPixmapCache::find(TalvorCustomStyle::checkBoxCacheKey(&option), &cached));
    QVERIFY(image != QImage(image.size(), image.format()));
}

void TestStyle::brushHelpers()
{
    QRadialGradient radial(5, 5, 5);
    radial.setColorAt(0, QColor(255, 0, 0, 200));
    radial.setColorAt(1, QColor(0, 0, 255, 100));
    // A radial gradient becomes a vertical linear one down the middle of the rect: x = 10 + 40 / 2
    // = 30, from y = 20 to 20 + 60 = 80, with the same stops.
    const QBrush mapped = qMapBrushToRect(QBrush(radial), QRectF(10, 20, 40, 60));
    QCOMPARE(mapped.gradient()->type(), QGradient::LinearGradient);
    // The cast is valid because the check above has returned from the test if the type was
    // anything else.
    const auto *linear = static_cast<const QLinearGradient *>(mapped.gradient());
    QCOMPARE(linear->start(), QPointF(30, 20));
    QCOMPARE(linear->finalStop(), QPointF(30, 80));
    QCOMPARE(linear->stops(), radial.stops());
    // A brush without a gradient comes back as it was.
    const QBrush plain(Qt::green);
    QCOMPARE(qMapBrushToRect(plain, QRectF(0, 0, 5, 5)), plain);

    QBrush faded(radial);
    // Works in place and scales the alpha of each stop, 200 to 100 and 100 to 50, while the
    // gradient stays radial.
    qBrushSetAlphaF(&faded, 0.5f);
    QCOMPARE(faded.gradient()->type(), QGradient::RadialGradient);
    QCOMPARE(faded.gradient()->stops().at(0).second.alpha(), 100);
    QCOMPARE(faded.gradient()->stops().at(1).second.alpha(), 50);
    QBrush colour(QColor(0, 0, 0, 200));
    qBrushSetAlphaF(&colour, 0.5f);
    QCOMPARE(colour.color().alpha(), 100);
    QImage tile(4, 4, QImage::Format_ARGB32_Premultiplied);
    tile.fill(QColor(255, 255, 255, 255));
    // A texture brush has no single colour to fade, so its pixels are scaled: 255 x 0.5 = 127.5,
    // hence the tolerance of 1 for rounding.
    QBrush texture(QPixmap::fromImage(tile));
    qBrushSetAlphaF(&texture, 0.5f);
    QVERIFY(qAbs(texture.texture().toImage().pixelColor(1, 1).alpha() - 128) <= 1);
}

// White stays white at either strength, while black takes on the full tint at strength 1. Strength
// 0 leaves the picture as it was.
void TestStyle::coloritTints_data()
{
    QTest::addColumn<float>("strength");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("white");
    QTest::addColumn<QColor>("black");
    QTest::newRow("strength 0") << 0.0f << QColor(Qt::red) << QColor(Qt::white)
                                << QColor(Qt::black);
    QTest::newRow("red at 1") << 1.0f << QColor(Qt::red) << QColor(Qt::white) << QColor(Qt::red);
    QTest::newRow("blue at 1") << 1.0f << QColor(Qt::blue) << QColor(Qt::white) << QColor(Qt::blue);
}

void TestStyle::coloritTints()
{
    QFETCH(float, strength);
    QFETCH(QColor, colour);
    QFETCH(QColor, white);
    QFETCH(QColor, black);
    QImage picture(3, 1, QImage::Format_RGB32);
    picture.setPixelColor(0, 0, Qt::white);
    picture.setPixelColor(1, 0, Qt::black);
    picture.setPixelColor(2, 0, QColor(10, 200, 90));
    const QString path = writePicture(picture, "grey.png");
    QImage out;
    colorit(&out, path, strength, colour);
    QCOMPARE(out.size(), picture.size());
    QCOMPARE(out.pixelColor(0, 0), white);
    QCOMPARE(out.pixelColor(1, 0), black);
    // The mixed colour is checked just for strength 0, where it must come through unchanged.
    if (strength == 0)
        QCOMPARE(out.pixelColor(2, 0), QColor(10, 200, 90));
}

void TestStyle::coloritKeepsAlphaAndFailsSoftly()
{
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixelColor(0, 0, QColor(0, 0, 0, 0));
    picture.setPixelColor(1, 0, QColor(255, 255, 255, 255));
    const QString path = writePicture(picture, "lamp.png");
    QImage out;
    colorit(&out, path, 1.0f, Qt::green);
    // The tint changes colour but not coverage, so a fully transparent pixel stays transparent.
    QCOMPARE(out.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(out.pixelColor(1, 0), QColor(Qt::white));

    // The image still holds the first result here. A file that can't be read must replace it with
    // a null image, or the caller would go on showing the old picture.
    colorit(&out, m_dir.filePath("missing.png"), 1.0f, Qt::green);
    QVERIFY(out.isNull());
}

void TestStyle::opaqueLedRaisesAlphaInsideTheDisc()
{
    QImage half(20, 20, QImage::Format_ARGB32_Premultiplied);
    // Filling with a raw value writes it as it is, so it must already be premultiplied: red 200 at
    // alpha 100 is stored as 200 x 100 / 255 = 78. That 78 is the red expected once the alpha is
    // 255.
    half.fill(qPremultiply(qRgba(200, 0, 0, 100)));
    QPixmap lamp = QPixmap::fromImage(half);
    make_opaque_led(&lamp, 1.0f);
    const QImage after = lamp.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(after.pixelColor(10, 10).alpha(), 255);
    QVERIFY(qAbs(after.pixelColor(10, 10).red() - 78) <= 2); // colour kept, now opaque
    QCOMPARE(after.pixelColor(0, 0).alpha(), 100);           // outside the disc

    // Starts again from the untouched half image, as the first call changed its pixmap in place.
    QPixmap partly = QPixmap::fromImage(half);
    make_opaque_led(&partly, 0.5f);
    const int alpha = partly.toImage().pixelColor(10, 10).alpha();
    // At half strength the centre must end up clearly more opaque than its original 100 but not
    // fully so. The exact value is left open.
    QVERIFY(alpha > 200 && alpha < 255);

    QPixmap empty;
    make_opaque_led(&empty, 1.0f); // a missing picture stays missing
    QVERIFY(empty.isNull());
}

void TestStyle::compiledInPictures()
{
    // Has to come before the lookups, since a resource path that isn't registered loads as a null
    // image.
    initContentResources();
    // The name is passed along as the failure message, so a failing run tells which picture is
    // absent.
    for (const char *name :
         {"checked", "unchecked", "arrow-up", "arrow-dn", "star-empty", "star-selected"})
        QVERIFY2(!QImage(QStringLiteral(":/content/%1.png").arg(QLatin1String(name))).isNull(),
                 name);
}

QTEST_MAIN(TestStyle)
#include "tst_style.moc"
