#pragma once
// The widget style of the customise dialogs, and the tinting that turns the
// grey LED pictures into coloured lamps.
//
// TalvorCustomStyle is Fusion with two changes made for the touch screen:
// spin-box arrows are large filled triangles that a finger can hit, and check
// boxes get a look of their own (painted once per state and then taken from
// the pixmap cache).
#include <QBrush>
#include <QPolygon>
#include <QProxyStyle>
#include <QRectF>

class QImage;
class QPixmap;

class TalvorCustomStyle : public QProxyStyle {
    Q_OBJECT
public:
    TalvorCustomStyle();
    ~TalvorCustomStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    // Fusion draws spin-box arrows inside the complex control without asking
    // for the spin primitives, so the big triangles are added here.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;

    // The filled triangle of a spin-box arrow in `rect`: half the
    // rectangle's width and height, centred.
    static QPolygon spinArrow(const QRect &rect, bool up);
    // Each check box look (state flags and size) is cached under its own key.
    static QString checkBoxCacheKey(const QStyleOption *option);

private:
    void drawSpinArrow(bool up, const QStyleOption *option, QPainter *painter) const;
    void drawCheckBox(const QStyleOption *option, QPainter *painter) const;
};

// A gradient brush becomes a vertical linear gradient with the same stops
// spanning `rect`; any other brush is returned unchanged.
QBrush qMapBrushToRect(const QBrush &brush, const QRectF &rect);
// Multiplies the brush's opacity by `alpha` (gradient stops, texture pixels
// or the plain colour).
void qBrushSetAlphaF(QBrush *brush, float alpha);

// Loads the picture at `path`, tints a grey copy of it with `colour` (Screen
// composition) and lays that over the picture with opacity `strength`; the
// picture's own alpha is kept. A picture that does not load gives a null
// image.
void colorit(QImage *out, const QString &path, float strength, const QColor &colour);
// The same for a picture already loaded.
void colorit(QImage *out, const QImage &picture, float strength, const QColor &colour);
// Raises the alpha inside the lamp's disc (the pixmap's ellipse inset by one
// pixel) by `factor`, leaving the colours.
void make_opaque_led(QPixmap *pixmap, float factor);
