/*
 * Describes one screen to Qt's offscreen platform and measures how far a frame lies from the
 * middle of a screen of that size.
 */
#include "support/displayscreen.h"

#include <QFile>
#include <QRect>
#include <QString>
#include <cstdlib>

bool useDisplayScreen(const QTemporaryDir &config)
{
    const QString file = config.filePath(QStringLiteral("screen.json"));
    QFile json(file);
    if (!json.open(QIODevice::WriteOnly))
        return false;
    json.write(R"({"windowFrameMargins": false, "screens": [{"name": "display", "x": 0, "y": 0,
                 "width": 800, "height": 480, "logicalDpi": 96, "logicalBaseDpi": 96,
                 "dpr": 1}]})");
    json.close();
    // Qt reads this when the application is constructed, so the file must still exist then.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toLocal8Bit());
    return true;
}

QString offCentre(const QRect &frame)
{
    const QRect screen(0, 0, 800, 480);
    // A 400 pixel wide frame at x 200 gives 200 - (799 - 599) = 0; at x 201 it gives 2 and is
    // reported.
    const int across = (frame.left() - screen.left()) - (screen.right() - frame.right());
    const int down = (frame.top() - screen.top()) - (screen.bottom() - frame.bottom());
    if (std::abs(across) <= 1 && std::abs(down) <= 1)
        return QString();
    return QStringLiteral("at %1,%2 %3 x %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}
