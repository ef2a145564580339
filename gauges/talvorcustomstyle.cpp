/*
 * Adapts the Fusion style with its own spin box arrows and check boxes, and supplies helpers that
 * recolour brushes and pictures. Check boxes are painted once into a pixmap and then served from
 * Qt's global pixmap cache, unless the painter scales or rotates. The brush helpers reshape
 * gradients and scale opacity for that painting. The picture helpers work separately: colorit
 * tints an image through a grey copy, and make_opaque_led raises the opacity of a round area.
 */
#include "gauges/talvorcustomstyle.h"
#include "platform/log.h"

#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOption>

// QProxyStyle takes ownership of the Fusion style handed to it.
TalvorCustomStyle::TalvorCustomStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

TalvorCustomStyle::~TalvorCustomStyle() = default;

// Builds a triangle half as wide and half as high as the rectangle, centred in it. For 16 by 12 at
// the origin, the up arrow has its base from (4, 9) to (12, 9) and its tip at (8, 3).
QPolygon TalvorCustomStyle::spinArrow(const QRect &rect, bool up)
{
    const int hw = rect.width() / 2;
    const int hh = rect.height() / 2;
    const int x = rect.left() + (rect.width() - hw) / 2;
    const int y = rect.top() + (rect.height() - hh) / 2;
    if (up)
        return QPolygon({QPoint(x, y + hh), QPoint(x + hw, y + hh), QPoint(x + hw / 2, y)});
    return QPolygon({QPoint(x, y), QPoint(x + hw, y), QPoint(x + hw / 2, y + hh)});
}

void TalvorCustomStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                      QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case PE_IndicatorSpinUp:
    case PE_IndicatorSpinDown:
        // The base style gets the same element afterwards, so whatever it draws lies on top of
        // this arrow.
        drawSpinArrow(element == PE_IndicatorSpinUp, option, painter);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    case PE_IndicatorCheckBox:
        drawCheckBox(option, painter);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void TalvorCustomStyle::drawComplexControl(ComplexControl control,
                                           const QStyleOptionComplex *option, QPainter *painter,
                                           const QWidget *widget) const
{
    // The base style paints the whole control first; the arrows must follow or its buttons would
    // cover them.
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    if (control != CC_SpinBox || !spin || spin->buttonSymbols == QAbstractSpinBox::NoButtons)
        return;
    // A plain copy is enough, since the arrow needs just the rectangle, state and palette.
    QStyleOption button(*option);
    for (bool up : {true, false}) {
        button.rect = subControlRect(CC_SpinBox, spin, up ? SC_SpinBoxUp : SC_SpinBoxDown, widget);
        const bool stepEnabled = spin->stepEnabled & (up ? QAbstractSpinBox::StepUpEnabled
                                                         : QAbstractSpinBox::StepDownEnabled);
        // An arrow is enabled only if its direction can step and the whole control is enabled. At
        // the maximum of a box that does not wrap, the up arrow is drawn disabled.
        button.state.setFlag(State_Enabled, stepEnabled && (option->state & State_Enabled));
        drawPrimitive(up ? PE_IndicatorSpinUp : PE_IndicatorSpinDown, &button, painter, widget);
    }
}

void TalvorCustomStyle::drawSpinArrow(bool up, const QStyleOption *option, QPainter *painter) const
{
    const QPalette &pal = option->palette;
    const bool enabled = option->state & State_Enabled;
    painter->save();
    // Disabled arrows swap the two palette roles between outline and fill.
    painter->setPen(enabled ? pal.color(QPalette::Mid) : pal.color(QPalette::ButtonText));
    painter->setBrush(enabled ? pal.brush(QPalette::ButtonText) : pal.brush(QPalette::Mid));
    painter->drawPolygon(spinArrow(option->rect, up));
    painter->restore();
}

namespace {

QPen stylePen(const QBrush &brush, qreal width)
{
    // Width 0 makes a cosmetic pen in Qt: one pixel wide whatever the painter's scale.
    return QPen(brush, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Paints the check box look with (0, 0) at the box's top-left corner.
void paintCheckLook(QPainter *p, const QStyleOption *option)
{
    const QPalette &pal = option->palette;
    const QRect box(QPoint(0, 0), option->rect.size());
    // QRect::right() is the last pixel inside, not the width: a box 20 wide gives r = 19.
    const int r = box.right();
    const int b = box.bottom();

    QBrush shadow = pal.brush(QPalette::Shadow);
    // The edges stop one pixel short of the corners, which are then drawn as points in the
    // undiluted shadow colour.
    qBrushSetAlphaF(&shadow, 0.4f);
    p->setPen(stylePen(shadow, 0));
    p->drawLine(1, 0, r - 1, 0);
    p->drawLine(1, b, r - 1, b);
    p->drawLine(0, 1, 0, b - 1);
    p->drawLine(r, 1, r, b - 1);
    p->setPen(stylePen(pal.brush(QPalette::Shadow), 0));
    p->drawPoints(QPolygon({QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b)}));

    QBrush base = qMapBrushToRect(pal.brush(QPalette::Base), box);
    // A plain colour gets a slight fade to a darker tone at the bottom; a gradient or texture from
    // the palette is used as it is.
    if (!base.gradient() && base.texture().isNull()) {
        QLinearGradient fade(box.center().x(), box.top(), box.center().x(), box.bottom());
        fade.setColorAt(0, base.color());
        fade.setColorAt(1, base.color().darker(105));
        base = QBrush(fade);
    }
    p->fillRect(QRect(QPoint(1, 1), QPoint(r - 1, b - 1)), base);

    const QStyle::State state = option->state;
    const bool enabled = state & QStyle::State_Enabled;
    if (enabled && (state & QStyle::State_MouseOver)) {
        QBrush highlight = qMapBrushToRect(pal.brush(QPalette::Highlight), box);
        QBrush outline = highlight;
        qBrushSetAlphaF(&outline, 0.8f);
        p->setPen(stylePen(outline, 0));
        p->setBrush(Qt::NoBrush);
        // The outline of drawRect reaches one pixel past the right and bottom of its QRect, so r -
        // 2 puts the line at r - 1, just inside the border.
        p->drawRect(QRect(QPoint(1, 1), QPoint(r - 2, b - 2)));
        QBrush inner = highlight;
        qBrushSetAlphaF(&inner, 0.5f);
        p->setPen(stylePen(inner, 0));
        QBrush fill = highlight;
        qBrushSetAlphaF(&fill, 0.2f);
        p->setBrush(fill);
        p->drawRect(QRect(QPoint(2, 2), QPoint(r - 3, b - 3)));
    }

    const bool sunken = state & QStyle::State_Sunken;
    const bool noChange = state & QStyle::State_NoChange;
    // The mark also appears while an enabled box is held down, as a preview. Pressed wins over
    // undecided when the opacity is chosen: 0.5 before 0.3.
    if ((state & QStyle::State_On) || noChange || (sunken && enabled)) {
        p->setRenderHint(QPainter::Antialiasing);
        QBrush mark = qMapBrushToRect(pal.brush(QPalette::Text), box);
        if (sunken)
            qBrushSetAlphaF(&mark, 0.5f);
        else if (noChange)
            qBrushSetAlphaF(&mark, 0.3f);
        p->setPen(stylePen(mark, 3));
        // A top stroke and a diagonal. In a box of 20 by 20 they run from (4, 4) to (15, 4) and
        // from (16, 4) to (4, 16).
        p->drawLine(4, 4, r - 4, 4);
        p->drawLine(r - 3, 4, 4, b - 3);
    }
}

// Transform types are ordered by complexity, so this accepts no transform or a pure shift. A
// pixmap made at the box's own size would blur or distort under scaling or rotation.
bool atMostTranslated(const QPainter *painter)
{
    return painter->deviceTransform().type() <= QTransform::TxTranslate &&
           painter->worldTransform().type() <= QTransform::TxTranslate;
}

} // namespace

QString TalvorCustomStyle::checkBoxCacheKey(const QStyleOption *option)
{
    // The state bits belong in the key because hover, pressed and checked boxes look different;
    // boxes equal in state and size share one pixmap.
    return QStringLiteral("checkbox-%1-%2x%3")
        .arg(uint(option->state))
        .arg(option->rect.width())
        .arg(option->rect.height());
}

void TalvorCustomStyle::drawCheckBox(const QStyleOption *option, QPainter *painter) const
{
    const QRect rect = option->rect;
    const bool cacheable = atMostTranslated(painter);
    const QString key = checkBoxCacheKey(option);
    QPixmap look;
    if (cacheable && QPixmapCache::find(key, &look)) {
        painter->drawPixmap(rect.topLeft(), look);
        return;
    }

    QImage image;
    QPainter imagePainter;
    QPainter *p = painter;
    if (cacheable) {
        image = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and the mark and half-transparent edges are blended
        // onto what is there.
        image.fill(Qt::transparent);
        imagePainter.begin(&image);
        p = &imagePainter;
    }
    p->save();
    // The look is painted from (0, 0), so direct painting needs the shift that drawPixmap gives a
    // cached look. The save and restore around it also contain the pens, brushes and antialiasing
    // set on the way.
    if (!cacheable)
        p->translate(rect.topLeft());
    if (qstyleoption_cast<const QStyleOptionButton *>(option))
        paintCheckLook(p, option);
    p->restore();
    if (!cacheable)
        return;
    // Painting must end before the image is turned into a pixmap.
    imagePainter.end();
    look = QPixmap::fromImage(image);
    painter->drawPixmap(rect.topLeft(), look);
    QPixmapCache::insert(key, look);
}

// Returns a brush without gradient unchanged. Any gradient becomes a vertical one with the same
// stops, whatever its former type or direction: for a 20 by 20 box at the origin it runs from (10,
// 0) to (10, 20).
QBrush qMapBrushToRect(const QBrush &brush, const QRectF &rect)
{
    const QGradient *gradient = brush.gradient();
    if (!gradient)
        return brush;
    const qreal x = rect.x() + rect.width() / 2;
    QLinearGradient vertical(x, rect.top(), x, rect.top() + rect.height());
    vertical.setStops(gradient->stops());
    return QBrush(vertical);
}

namespace {

QBrush withStops(const QGradient &gradient, const QGradientStops &stops)
{
    // Copying through the concrete type keeps the gradient's geometry while the stops are
    // replaced. An unknown type keeps the new stops but gets the default line of QLinearGradient.
    switch (gradient.type()) {
    case QGradient::LinearGradient: {
        QLinearGradient g(static_cast<const QLinearGradient &>(gradient));
        g.setStops(stops);
        return QBrush(g);
    }
    case QGradient::RadialGradient: {
        QRadialGradient g(static_cast<const QRadialGradient &>(gradient));
        g.setStops(stops);
        return QBrush(g);
    }
    case QGradient::ConicalGradient: {
        QConicalGradient g(static_cast<const QConicalGradient &>(gradient));
        g.setStops(stops);
        return QBrush(g);
    }
    default: {
        qCDebug(lcGauges)
            << "QPlastiqueStyle::qBrushLight() - unknown gradient type - falling back to "
               "QLinearGradient";
        QLinearGradient g;
        g.setStops(stops);
        return QBrush(g);
    }
    }
}

QPixmap textureWithAlpha(const QPixmap &texture, float alpha)
{
    // The texture's cacheKey changes with its contents, so an altered texture never finds an old
    // result.
    const QString key =
        QStringLiteral("qbrushtexture-alpha-%1-%2").arg(double(alpha)).arg(texture.cacheKey());
    QPixmap result;
    if (QPixmapCache::find(key, &result))
        return result;
    QImage image = texture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        // DestinationIn keeps the texture's colours and multiplies its opacity by that of the
        // fill. An alpha of 0.5 becomes 128 of 255.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(image.rect(), QColor(0, 0, 0, qBound(0, qRound(alpha * 255), 255)));
    }
    result = QPixmap::fromImage(image);
    QPixmapCache::insert(key, result);
    return result;
}

} // namespace

// Multiplies the existing opacity rather than replacing it: 0.5 applied to a colour at 0.8 gives
// 0.4. A gradient is scaled stop by stop and a texture pixel by pixel, so transparent parts stay
// transparent.
void qBrushSetAlphaF(QBrush *brush, float alpha)
{
    if (const QGradient *gradient = brush->gradient()) {
        QGradientStops stops = gradient->stops();
        for (QGradientStop &stop : stops)
            stop.second.setAlphaF(alpha * stop.second.alphaF());
        *brush = withStops(*gradient, stops);
    } else if (!brush->texture().isNull()) {
        brush->setTexture(textureWithAlpha(brush->texture(), alpha));
    } else {
        QColor c = brush->color();
        c.setAlphaF(alpha * c.alphaF());
        brush->setColor(c);
    }
}

namespace {

// Grey level by the eye's weighting of the three primaries; alpha kept.
QImage greyCopy(const QImage &argb)
{
    QImage grey(argb.size(), QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(grey.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // The weights add up to 32, so white stays 255 and the result cannot overflow a
            // channel. Pure red gives 11 * 255 / 32, cut to 87.
            const int g = (11 * qRed(in[x]) + 16 * qGreen(in[x]) + 5 * qBlue(in[x])) / 32;
            out[x] = qRgba(g, g, g, qAlpha(in[x]));
        }
    }
    return grey;
}

// Both images must have 32-bit pixels, and the source must be at least as large as the target,
// since no bounds are checked.
void copyAlpha(QImage *to, const QImage &from)
{
    for (int y = 0; y < to->height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(from.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(to->scanLine(y));
        for (int x = 0; x < to->width(); ++x)
            out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), qAlpha(in[x]));
    }
}

} // namespace

void colorit(QImage *out, const QString &path, float strength, const QColor &colour)
{
    // A file that cannot be read gives a null image, which the other overload turns into a null
    // result.
    colorit(out, QImage(path), strength, colour);
}

void colorit(QImage *out, const QImage &picture, float strength, const QColor &colour)
{
    if (picture.isNull()) {
        *out = QImage();
        return;
    }
    // The row loops read pixels as QRgb, so any other format has to be converted first. Working on
    // copies also lets out point to the picture itself.
    const QImage original = picture.convertToFormat(QImage::Format_ARGB32);
    QImage result = original;
    // At strength 0 the tint would be laid on with opacity 0: skip it so the
    // picture comes back bit for bit.
    if (strength > 0) {
        QImage tinted = greyCopy(original);
        {
            QPainter p(&tinted);
            // Screen only brightens: with an opaque colour, black turns into that colour and white
            // stays white, so the picture's shading survives. The inner block ends this painter
            // before the tinted image is drawn.
            p.setCompositionMode(QPainter::CompositionMode_Screen);
            p.fillRect(tinted.rect(), colour);
        }
        QPainter p(&result);
        // Strength is the share of the tinted copy: at 0.5 an opaque pixel is half original, half
        // tint.
        p.setOpacity(strength);
        p.drawImage(0, 0, tinted);
    }
    // The tint fill also covers transparent pixels, so the original opacity is put back. A picture
    // without alpha has nothing to restore.
    if (picture.hasAlphaChannel())
        copyAlpha(&result, original);
    *out = result;
}

void make_opaque_led(QPixmap *pixmap, float factor)
{
    if (pixmap->isNull())
        return;
    QPainter p(pixmap);
    // Adding black leaves the premultiplied colours alone and raises only the opacity. With a
    // factor of 0.5, a pixel at 100 rises to about 228; sums above 255 are capped.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    p.setOpacity(factor);
    const QRect r = pixmap->rect();
    // The ellipse is inset by one pixel, so the outermost rows and columns keep their opacity.
    p.drawEllipse(QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() - 1, r.bottom() - 1)));
}
