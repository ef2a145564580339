#include "menus/mediaprobe.h"

#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "platform/shell.h"

#include <QFileInfo>
#include <QSet>
#include <mutex>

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

// A medium seen mounted is swept of the program's own leftovers (a backup
// or a copy cut short) once, and again after it was seen gone: a stick put
// in is swept when the program first looks at it. Only its top is swept,
// where the logs are recorded: the look happens on the screen's thread (at
// start-up, at Record), and a stick full of someone's photos must not hold
// the screen while every folder on it is read.
void noteMounted(const QString &folder, bool mounted)
{
    static std::mutex lock;
    static QSet<QString> swept; // real paths: a new root is a new medium
    const QString real = platform::sysPath(folder);
    // "/USB1" and "/media/sda1" are one stick: swept once, not again while a
    // copy onto it runs.
    const QString canonical = QFileInfo(real).canonicalFilePath();
    const QString key = canonical.isEmpty() ? real : canonical;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!mounted) {
            swept.remove(key);
            return;
        }
        if (swept.contains(key))
            return;
        swept.insert(key);
    }
    platform::sweepOwnTemporaries(real, false);
}
} // namespace

bool mediumMounted(const QString &mountPoint)
{
    if (!plainPath(mountPoint))
        return false;
    const bool mounted = platform::shellSystem(
                             QStringLiteral("mount | grep \"%1\" >/dev/null").arg(mountPoint)) == 0;
    noteMounted(mountPoint, mounted);
    return mounted;
}

bool isMountPoint(const QString &path)
{
    if (!plainPath(path))
        return false;
    const bool mounted =
        platform::shellSystem(QStringLiteral("/bin/mountpoint -q \"%1/\"").arg(path)) == 0;
    noteMounted(path, mounted);
    return mounted;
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
