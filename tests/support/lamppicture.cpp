/*
 * Draws a filled circle on a transparent square image and saves it in the root's content folder.
 */
#include "support/lamppicture.h"

#include "support/temproot.h"

#include <QImage>
#include <QPainter>

bool writeLampPicture(const TempRoot &root, const QString &name, int side, const QColor &colour)
{
    QImage lamp(side, side, QImage::Format_ARGB32);
    lamp.fill(Qt::transparent);
    QPainter p(&lamp);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(lamp.rect());
    // Painting must end before the image is saved.
    p.end();
    return lamp.save(root.real(QStringLiteral("/opt/veltrand/content/") + name));
}
