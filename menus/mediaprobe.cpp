#include "menus/mediaprobe.h"

#include "platform/rootfs.h"
#include "platform/shell.h"

const removableMedium removableMedia[REMOVABLE_MEDIA] = {
    {"USB1", "/media/sda1", "/USB1"},
    {"USB2", "/media/sdb1", "/USB2"},
    {"SD Card", "/media/mmcblk1p1", "/media/mmcblk1p1"},
};

namespace {
// The mount points and folders tested are the program's own constants; a
// path with a quote or a shell character is refused rather than run.
bool plainPath(const QString &path)
{
    for (const QChar c : path)
        if (!(c.isLetterOrNumber() || c == '/' || c == '_' || c == '-' || c == '.'))
            return false;
    return path.startsWith('/');
}
} // namespace

bool mediumMounted(const QString &mountPoint)
{
    if (!plainPath(mountPoint))
        return false;
    return platform::shellSystem(
               QStringLiteral("mount | grep \"%1\" >/dev/null").arg(mountPoint)) == 0;
}

bool isMountPoint(const QString &path)
{
    if (!plainPath(path))
        return false;
    return platform::shellSystem(QStringLiteral("/bin/mountpoint -q \"%1/\"").arg(path)) == 0;
}

int unmountMedium(const QString &mountPoint)
{
    if (!plainPath(mountPoint))
        return -1;
    return platform::shellSystem(QStringLiteral("/bin/umount ") + mountPoint);
}

bool deviceFolderPresent(const QString &folder)
{
    return platform::shellRunArgs(QStringLiteral("test"),
                                  {QStringLiteral("-d"), platform::sysPath(folder)})
               .exitCode == 0;
}
