#pragma once
// Qt's raster engine hands a fill or a picture of many lines (96 or more)
// to its worker threads in parts, and waits for them: for one frame's
// repaint that costs more than the fill itself, and wakes threads on every
// frame. A paint that may cover a tall area draws it in bands of fewer
// lines, each on the painting thread; as few bands as that takes, since
// each draw has a cost of its own.
#include <QRect>
#include <QRectF>

namespace paintbands {

// The most lines of a band, with room below the engine's 96.
constexpr int kLines = 80;

// Calls `draw` with each band of `area`, top to bottom: `area` itself when
// it has no more than kLines lines, else bands of equal height but for one
// line.
template <typename Draw> void forEach(const QRect &area, Draw &&draw)
{
    const int lines = area.height();
    const int bands = (lines + kLines - 1) / kLines;
    for (int i = 0, top = area.top(); i < bands; ++i) {
        const int height = (lines * (i + 1)) / bands - (lines * i) / bands;
        draw(QRect(area.left(), top, area.width(), height));
        top += height;
    }
}

} // namespace paintbands
