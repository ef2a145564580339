#include "support/displayscreen.h"

#include <QFile>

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
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toLocal8Bit());
    return true;
}
