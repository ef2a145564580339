#include "platform/settingsfile.h"

#include "platform/log.h"
#include "platform/rootfs.h"

#include <QEvent>
#include <QFile>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString settingsFilePath()
{
    return sysPath(QStringLiteral("/home/root/.config/Talvor/Veltrastrand.conf"));
}

bool clearOwnFilePath(const QString &realPath)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(realPath);
    if (::lstat(path.constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return false;
    const bool gone = ::unlink(path.constData()) == 0;
    vlog::info(lcPlatform(), "%s %s: %s in place of the program's own file\n",
                  gone ? "removed" : "cannot remove", qPrintable(logicalPath(realPath)),
                  S_ISLNK(st.st_mode) ? "a link" : "a special file");
    return gone;
}

namespace detail {
ClearedPath::ClearedPath(const QString &realPath) : path(realPath)
{
    // Before QSettings reads the file, which it does as it is made.
    clearOwnFilePath(path);
}
} // namespace detail

SettingsFile::SettingsFile() : SettingsFile(settingsFilePath()) {}

SettingsFile::SettingsFile(const QString &realPath)
    : detail::ClearedPath(realPath), QSettings(realPath, QSettings::IniFormat)
{
}

SettingsFile::~SettingsFile()
{
    // QSettings' own destructor would write what is left unchecked.
    sync();
}

void SettingsFile::sync()
{
    // Checked right before the write: QSaveFile resolves a link when it
    // opens, and nothing else of the program's makes links here.
    clearOwnFilePath(path);
    QSettings::sync();
}

bool SettingsFile::event(QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest) {
        sync();
        return true;
    }
    return QSettings::event(event);
}

std::unique_ptr<QSettings> openSettingsForReading(const QString &realPath)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(realPath);
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(path.constData(), R_OK) != 0)
        return nullptr;
    auto file = std::make_unique<QSettings>(realPath, QSettings::IniFormat);
    if (file->status() != QSettings::NoError)
        return nullptr;
    return file;
}

} // namespace platform
