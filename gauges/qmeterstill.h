#pragma once
// The still layer of a gauge: the parts that do not move with the value (a
// dial's face, bezel, bands, ticks, scale numbers, label or units; a
// read-out's box and label; the engine-speed bar's face and dark lamps),
// painted once into a picture at the target's pixel density and drawn under
// the moving parts on every paint. The layer is painted again only when its
// key, everything that shapes it, changes; so no setter has to remember to
// throw it away.
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QTransform>
#include <utility>
#include <vector>

class QImage;

// Where a picture is opaque: for each line of its pixels the longest run of
// pixels with full alpha. Over those a copy of the picture gives what a
// blend of it gives, and a copy is far cheaper.
struct QMeterOpaqueLines {
    std::vector<std::pair<int, int>> runs; // first and last pixel; first > last for none

    static QMeterOpaqueLines of(const QImage &picture);
    // Whether every pixel of `pixels` (in the picture's pixels) is opaque.
    bool covers(const QRect &pixels) const;
    // A few rectangles of opaque pixels, stacked one above the other, that
    // cover most of them: the largest, then in turn the largest above and
    // below those found (a round face's stack of kCoverSteps rectangles on
    // each side). Few rectangles keep what is cut out of a repaint simple.
    static constexpr int kCoverSteps = 4;
    QRegion cover() const;
};

struct QMeterStillKey {
    int kind = -1;
    QSize size;
    qreal dpr = 0;
    QColor background;
    QColor foreground;
    QColor face;
    int glow = -1;
    QColor states[5];
    bool crown = false;
    bool scaleText = false;
    bool label = false;
    bool units = false;
    bool clock = false;
    bool edit = false;
    bool minThreshold = false;
    bool maxThreshold = false;
    int steps = 0;
    int precision = 0;
    int divisor = 1;
    int tickWidths[2] = {0, 0};
    int tickLengths[2] = {0, 0};
    double range[2] = {0, 0};
    double angles[2] = {0, 0};
    double rotation = 0;
    double levels[4] = {0, 0, 0, 0};
    QString labelText;
    QString unitsText;
    QString status;
    QSize labelSize;
    QSize unitsSize;
    QFont fonts[4];
    qint64 pictures[3] = {0, 0, 0};
    // What a see-through read-out's box is painted over, the brush's origin
    // in the gauge's pixels.
    QBrush backdrop;
    QPoint backdropAt;

    bool operator==(const QMeterStillKey &other) const;
    bool operator!=(const QMeterStillKey &other) const { return !(*this == other); }
};

// A round dial's read-out drawn over its part of the still layer, for one
// text: the outline of a large number is filled and stroked once when the
// number changes, and copied while the needle moves across it.
struct QMeterReadoutPicture {
    QString text;
    QFont font;
    QPointF baseline;
    QPen pen;
    QBrush brush;
    QTransform toLayer; // the dial's window to the layer's pixels
    QRect at;           // in the layer's pixels
    QPixmap picture;    // none where the layer shows through under the text
};

struct QMeterStill {
    bool enabled = true;
    QMeterStillKey key;
    QPixmap layer;
    QMeterOpaqueLines opaque; // of the layer
    QRegion cover;            // opaque.cover(), in the layer's pixels
    QPointF origin;           // the widget's top left on the paint's device
    // Read-outs drawn over the layer, the one shown last first; each is
    // opaque all over, as the layer is under it.
    static constexpr size_t kKeptReadouts = 16;
    std::vector<QMeterReadoutPicture> readouts;
    // The settings of the gauge's last paint, whatever its kind: a paced
    // gauge whose settings changed since is repainted whole.
    QMeterStillKey painted;
};
