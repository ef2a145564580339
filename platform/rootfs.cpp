#include "platform/rootfs.h"
#include "platform/fileops.h"
#include "platform/log.h"

#include <QFile>

#include <QSettings>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::mutex rootMutex;
QString cachedRoot;
bool loaded = false;

QString currentRoot()
{
    std::lock_guard<std::mutex> guard(rootMutex);
    if (!loaded) {
        QString r = qEnvironmentVariable("VELTRASTRAND_ROOT");
        while (r.size() > 1 && r.endsWith('/'))
            r.chop(1);
        cachedRoot = r;
        loaded = true;
    }
    return cachedRoot;
}
} // namespace

bool hostMode()
{
    return !currentRoot().isEmpty();
}

QString rootFolder()
{
    return currentRoot();
}

QString sysPath(const QString &logical)
{
    const QString root = currentRoot();
    if (root.isEmpty() || !logical.startsWith('/'))
        return logical;
    if (logical.startsWith(root + '/') || logical == root)
        return logical; // already real
    return root + logical;
}

std::string sysPathStd(const char *logical)
{
    return sysPath(QString::fromLocal8Bit(logical ? logical : "")).toStdString();
}

QString logicalPath(const QString &real)
{
    const QString root = currentRoot();
    if (root.isEmpty())
        return real;
    if (real == root)
        return QStringLiteral("/");
    if (real.startsWith(root + '/'))
        return real.mid(root.size());
    return real;
}

void reloadRoot()
{
    {
        std::lock_guard<std::mutex> guard(rootMutex);
        loaded = false;
    }
    // The settings file stays beside the record files and in the backup,
    // whatever HOME says (a boot script may leave it unset or say /root).
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       currentRoot() + QStringLiteral("/home/root/.config"));
}

namespace {
bool acceptable(const struct stat &st, bool allowDevice)
{
    return S_ISREG(st.st_mode) || (allowDevice && S_ISCHR(st.st_mode));
}

void refuse(const char *what, const std::string &path, const char *why)
{
    vlog::info(lcPlatform(), "%s: %s: %s\n", what,
               qPrintable(logicalPath(QString::fromStdString(path))), why);
}
} // namespace

namespace {
// Where the program keeps and finds files: storage, the sticks and the card
// under either of their names, and the settings folder.
const char *const storageTops[] = {"/internal",
                                   "/USB1",
                                   "/USB2",
                                   "/sdcard",
                                   "/media/sda1",
                                   "/media/sdb1",
                                   "/media/mmcblk1p1",
                                   "/home/root/.config"};
} // namespace

QString storageTop(const QString &realPath)
{
    QString top;
    for (const char *f : storageTops) {
        const QString folder = sysPath(QLatin1String(f));
        if ((realPath == folder || realPath.startsWith(folder + '/')) && folder.size() > top.size())
            top = folder;
    }
    return top;
}

int openRecordFile(const std::string &path, int flags, const char *what, bool quietIfMissing,
                   bool allowDevice, unsigned mode)
{
    // The folder is opened one name at a time from the storage folder that
    // holds the file (which may itself be the system's link to a medium),
    // never through a link below it: a folder swapped for a link to another
    // place is refused, not followed. A file elsewhere (the board's devices)
    // is opened from its folder as named.
    const QString real = QFile::decodeName(QByteArray::fromStdString(path));
    const int slash = real.lastIndexOf('/');
    const QString folder = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : real.left(slash);
    const QByteArray name = QFile::encodeName(slash < 0 ? real : real.mid(slash + 1));
    if (name.isEmpty() || name == "." || name == "..") {
        refuse(what, path, std::strerror(EINVAL));
        errno = EINVAL;
        return -1;
    }
    const QString top = storageTop(folder);
    FileDescriptor dir(top.isEmpty() ? ::open(QFile::encodeName(folder).constData(),
                                              O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                     : openWithin(top, folder, true));
    if (!dir.isValid()) {
        const int error = errno;
        if (!(quietIfMissing && error == ENOENT))
            refuse(what, path,
                   error == ELOOP ? "its folder is reached through a link" : std::strerror(error));
        errno = error;
        return -1;
    }
    // Examined before it is opened: opening a device or a FIFO may itself
    // do something (a FIFO would wait for a writer, a device may act), and a
    // link is not followed at all.
    struct stat before {};
    const bool existed = ::fstatat(dir.get(), name.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed) {
        const int error = errno;
        if (error != ENOENT || !(flags & O_CREAT)) {
            if (!(quietIfMissing && error == ENOENT))
                refuse(what, path, std::strerror(error));
            errno = error;
            return -1;
        }
    } else if (S_ISLNK(before.st_mode)) {
        refuse(what, path, std::strerror(ELOOP));
        errno = ELOOP;
        return -1;
    } else if (!acceptable(before, allowDevice)) {
        refuse(what, path, "not a regular file");
        errno = EINVAL;
        return -1;
    }
    const int fd = ::openat(dir.get(), name.constData(),
                            flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO || error == EISDIR)
            refuse(what, path, "not a regular file");
        else
            refuse(what, path, std::strerror(error));
        errno = error;
        return -1;
    }
    // The entry opened must be the one examined.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !acceptable(st, allowDevice) ||
        (existed && (st.st_ino != before.st_ino || st.st_dev != before.st_dev))) {
        refuse(what, path, "not a regular file");
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace platform
