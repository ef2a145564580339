/*
 * Keeps the wanted brightness apart from what the device gets: changeBrightness() stores the level
 * unchanged in m_screenbrightness, then writes a copy, limited by clampBacklightLevel() to the
 * maximum read from the device, through a shell command.
 */
#include "menus/backlight.h"

#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/shell.h"

#include <QFile>
#include <cstdio>

int m_screenbrightness = 128;
const char backlightFolder[] = "/sys/class/backlight/backlight.28/";

int readBacklightMaximum()
{
    QFile file(
        platform::sysPath(QString::fromLatin1(backlightFolder) + QStringLiteral("max_brightness")));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int maximum = file.readLine(64).trimmed().toInt(&ok);
    return ok ? maximum : 15;
}

int clampBacklightLevel(int level, int maximum)
{
    // A maximum of -1, from a file that would not open, sets no upper limit: level 20 stays 20. A
    // maximum of 15 makes it 15, and level 0 becomes 1.
    if (maximum >= 1 && level > maximum)
        level = maximum;
    return level < 1 ? 1 : level;
}

int getMaxBrightness()
{
    const QByteArray out =
        platform::shellRun(QStringLiteral("cat /sys/class/backlight/backlight.28/max_brightness"))
            .output;
    bool ok = false;
    const int maximum = out.split('\n').value(0).left(254).trimmed().toInt(&ok);
    if (!ok) {
        vlog::info(lcMenus(), "cannot read max brightness\n");
        return 10;
    }
    return maximum;
}

int getBrightness()
{
    return m_screenbrightness;
}

void changeBrightness(int level)
{
    m_screenbrightness = level;
    const int written = clampBacklightLevel(level, readBacklightMaximum());
    platform::shellSystem(
        QString::asprintf("echo -n %d >%s%s", written, backlightFolder, "brightness"));
}
