#pragma once
// What the screen benchmarks share: the lamp pictures in a temporary root,
// and the memory the process holds.
#include "support/lamppicture.h"
#include "support/temproot.h"

#include <QColor>
#include <QFile>
#include <QList>
#include <unistd.h>

// Grey lamp pictures for the lamp kinds, in the temporary root.
inline void writeLamps(const TempRoot &root)
{
    for (const char *name : {"led_off.png", "black_led.png"})
        writeLampPicture(root, QLatin1String(name), 45, QColor(40, 40, 40));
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
