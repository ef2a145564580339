#pragma once
// What the screen benchmarks share: the lamp pictures in a temporary root,
// and the memory the process holds.
#include "support/temproot.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <unistd.h>

// Grey lamp pictures for the lamp kinds, in the temporary root.
inline void writeLamps(const TempRoot &root)
{
    for (const char *name : {"led_off.png", "black_led.png"}) {
        QImage lamp(45, 45, QImage::Format_ARGB32);
        lamp.fill(Qt::transparent);
        QPainter p(&lamp);
        p.setBrush(QColor(40, 40, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(lamp.rect());
        p.end();
        lamp.save(root.real(QStringLiteral("/opt/veltrand/content/") + QLatin1String(name)));
    }
}

// The process's resident memory in megabytes; 0 where it cannot be read.
inline double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0) : 0;
}
