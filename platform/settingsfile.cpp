#include "platform/settingsfile.h"

#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The name of a private folder before the six letters mkdtemp picks.
QByteArray privateFolderPrefix()
{
    return QByteArray(kTemporaryMark) + "settings.";
}

// The folder of the private copies: made fresh (mode 0700) inside the root's
// /tmp for each root the process works in, removed when the process ends.
// The process holds a lock on each folder it made for as long as it lives,
// so that a start-up after a stop that ran no destructor (a signal, a power
// cut) tells the leftovers from a folder still in use.
class PrivateFolder {
public:
    ~PrivateFolder() { removeMade(); }

    QString path()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const QString tmp = sysPath(QStringLiteral("/tmp"));
        struct stat st {};
        if (m_folder.isEmpty() || m_for != tmp ||
            ::lstat(QFile::encodeName(m_folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            QDir().mkpath(tmp);
            QByteArray pattern = QFile::encodeName(tmp) + '/' + privateFolderPrefix() + "XXXXXX";
            if (::mkdtemp(pattern.data())) {
                const int fd =
                    ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0)
                    ::flock(fd, LOCK_EX | LOCK_NB);
                m_made.push_back({pattern, fd});
                m_folder = QFile::decodeName(pattern);
            } else {
                // No folder of our own: nothing is read or saved, rather
                // than a copy made outside the root.
                vlog::info(lcPlatform(), "cannot make a private folder in %s: %s\n",
                           qPrintable(logicalPath(tmp)), std::strerror(errno));
                m_folder.clear();
            }
            m_for = tmp;
        }
        return m_folder;
    }

private:
    // Only files lie in them.
    void removeMade()
    {
        for (const auto &[folder, lock] : m_made) {
            DIR *dir = ::opendir(folder.constData());
            if (dir) {
                while (const dirent *entry = ::readdir(dir)) {
                    if (std::strcmp(entry->d_name, ".") != 0 &&
                        std::strcmp(entry->d_name, "..") != 0)
                        ::unlinkat(::dirfd(dir), entry->d_name, 0);
                }
                ::closedir(dir);
                ::rmdir(folder.constData());
            }
            if (lock >= 0)
                ::close(lock);
        }
    }

    std::mutex m_mutex;
    QString m_folder;
    QString m_for;
    std::vector<std::pair<QByteArray, int>> m_made; // each folder and its lock
};

PrivateFolder &privateFolder()
{
    static PrivateFolder folder;
    return folder;
}

// QSettings knows a file it has read by its size and time stamp: every copy
// written here gets a stamp of its own, far before any time QSettings itself
// writes, so a new content is always read again.
} // namespace

namespace detail {
void (*privateCopyWritten)(int fd) = nullptr;
} // namespace detail

namespace {

void stampAfresh(int fd)
{
    static std::atomic<long> next{0};
    const timespec stamp{946684800 + next.fetch_add(1), 0};
    const timespec times[2] = {stamp, stamp};
    ::futimens(fd, times);
}

bool writePrivate(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (detail::privateCopyWritten)
        detail::privateCopyWritten(fd);
    stampAfresh(fd);
    ::close(fd);
    return done == bytes.size();
}

// Which file is at the private path, and when it was written: QSettings
// writes a new file in its place.
std::pair<ino_t, qint64> fileStamp(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, -1};
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The whole copy, or nothing when it could not be read whole.
std::optional<QByteArray> readPrivate(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size())
        return std::nullopt;
    return bytes;
}

// Removes the private folders named `prefix` and six letters in the real
// folder that no running process holds: those of runs stopped before their
// destructors ran. Returns how many were removed.
int removeUnheldFolders(const QString &realFolder, const QByteArray &prefix)
{
    FileDescriptor dir(
        ::open(QFile::encodeName(realFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return 0;
    int removed = 0;
    int err = 0;
    for (const QByteArray &name : folderEntries(dir.get(), &err)) {
        if (!name.startsWith(prefix) || name.size() != prefix.size() + 6)
            continue;
        struct stat st {};
        FileDescriptor held(openFolderAt(dir.get(), name, &st));
        if (!held.isValid() || st.st_uid != ::geteuid() ||
            ::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // not a folder of ours, or one a running process holds
        if (removeTreeAt(dir.get(), name, &st) == 0) {
            ++removed;
            vlog::info(lcPlatform(), "removed the private folder %s of an earlier run\n",
                       qPrintable(logicalPath(realFolder + '/' + QFile::decodeName(name))));
        }
    }
    return removed;
}

// One name per file for as long as the process lives: QSettings shares what
// it read of one name between all its objects.
QString copyNameFor(const QString &realPath)
{
    const QString folder = privateFolder().path();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') +
           QString::fromLatin1(
               QCryptographicHash::hash(QFile::encodeName(realPath), QCryptographicHash::Sha1)
                   .toHex()) +
           QStringLiteral(".conf");
}

// A copy read once: a name never used before.
QString freshCopyName()
{
    static std::atomic<unsigned> next{0};
    const QString folder = privateFolder().path();
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/read-%1.conf").arg(next.fetch_add(1));
}

// The safe save refuses a link or special file at the name: what was put
// there is taken away first (a link itself, never what it leads to), and one
// put back at once is taken away again, a few times. Nothing at the name is
// ever followed or opened.
bool saveInPlace(const QString &path, const QByteArray &bytes, QString *why)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool cleared = clearOwnFilePath(path);
        if (attempt > 0 && !cleared)
            return false; // it failed for a reason of its own
        if (saveWholeFile(path, bytes, why))
            return true;
    }
    return false;
}

class SettingsCopy : public QSettings {
public:
    explicit SettingsCopy(const QString &copy) : QSettings(copy, QSettings::IniFormat), m_copy(copy)
    {
    }
    ~SettingsCopy() override { QFile::remove(m_copy); }

private:
    QString m_copy;
};

} // namespace

QString settingsFilePath()
{
    return sysPath(QStringLiteral("/home/root/.config/Talvor/Veltrastrand.conf"));
}

int removeLeftoverPrivateFolders()
{
    const QFileInfo tmp(sysPath(QStringLiteral("/tmp")));
    // Earlier versions made them beside the temporary folder, in the folder
    // that holds it, named after it.
    return removeUnheldFolders(tmp.filePath(), privateFolderPrefix()) +
           removeUnheldFolders(tmp.absolutePath(),
                               QFile::encodeName(tmp.fileName()) + privateFolderPrefix());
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

namespace {
std::atomic<qint64> g_settingsFileLimit{kSettingsFileLimit};
} // namespace

qint64 settingsFileLimit()
{
    return g_settingsFileLimit.load();
}

void setSettingsFileLimit(qint64 bytes)
{
    g_settingsFileLimit = bytes > 0 ? bytes : kSettingsFileLimit;
}

SettingsRead readSettingsText(const QString &realPath, qint64 limit, QByteArray *text)
{
    text->clear();
    const int fd =
        openRecordFile(QFile::encodeName(realPath).toStdString(), O_RDONLY, "settings file", true);
    if (fd < 0) {
        if (errno == ENOENT)
            return SettingsRead::Missing;
        if (errno == ELOOP || errno == EINVAL || errno == ENXIO || errno == EISDIR)
            return SettingsRead::NotAFile;
        return SettingsRead::Unreadable;
    }
    QByteArray bytes(int(qMin<qint64>(limit, 64 * 1024)) + 1, Qt::Uninitialized);
    qint64 done = 0;
    SettingsRead result = SettingsRead::Read;
    for (;;) {
        if (done == bytes.size()) {
            if (done > limit) {
                result = SettingsRead::TooLarge;
                break;
            }
            bytes.resize(int(qMin<qint64>(limit + 1, qint64(bytes.size()) * 2)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = SettingsRead::Unreadable;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    if (result == SettingsRead::TooLarge)
        vlog::info(lcPlatform(), "settings file: %s: larger than %lld bytes\n",
                   qPrintable(logicalPath(realPath)), static_cast<long long>(limit));
    if (result == SettingsRead::Read)
        *text = bytes.left(int(done));
    return result;
}

namespace detail {

PrivateCopy::PrivateCopy(const QString &realPath) : path(realPath), copy(copyNameFor(realPath))
{
    refresh();
}

void PrivateCopy::refresh()
{
    QByteArray bytes;
    held.reset();
    const SettingsRead read = readSettingsText(path, settingsFileLimit(), &bytes);
    if (read == SettingsRead::Read)
        held = bytes;
    // A plain file that could not be read whole holds more than the copy
    // would: saving over it would lose what was not read. (A link or a
    // special file in its place is nothing of ours and is replaced.)
    copyWhole = read != SettingsRead::Unreadable && read != SettingsRead::TooLarge;
    if (copy.isEmpty()) {
        copyWhole = false; // no private folder: nowhere to work
        return;
    }
    if (readPrivate(copy) != held.value_or(QByteArray()) &&
        !writePrivate(copy, held.value_or(QByteArray())))
        copyWhole = false; // cut short: no room in the temporary folder
    copyStamp = fileStamp(copy);
}

} // namespace detail

SettingsFile::SettingsFile() : SettingsFile(settingsFilePath()) {}

SettingsFile::SettingsFile(const QString &realPath)
    : detail::PrivateCopy(realPath), QSettings(copy, QSettings::IniFormat)
{
}

SettingsFile::~SettingsFile()
{
    // QSettings' own destructor would write only the copy.
    sync();
}

void SettingsFile::sync()
{
    // What another writer (a restore, another object of the same file) put
    // there is merged as QSettings merges a file changed on disk.
    refresh();
    const auto refuse = [this](const char *why) {
        vlog::info(lcPlatform(), "not saving %s: %s\n", qPrintable(logicalPath(path)), why);
        saveFailed = true;
        saveError = QString::fromLatin1(why);
    };
    if (copy.isEmpty()) {
        refuse("no private folder could be made for its copy");
        return;
    }
    if (!copyWhole) {
        // The changes stay with QSettings for a later save.
        refuse("the file could not be read whole");
        return;
    }
    QSettings::sync();
    if (QSettings::status() != QSettings::NoError) {
        refuse("its private copy could not be written");
        return;
    }
    if (fileStamp(copy) == copyStamp)
        return; // nothing was changed
    const std::optional<QByteArray> written = readPrivate(copy);
    if (!written) {
        refuse("its private copy could not be read back");
        return;
    }
    if (held && *held == *written)
        return;
    saveError.clear();
    saveFailed = !saveInPlace(path, *written, &saveError);
    if (!saveFailed)
        held = written;
}

QString settingsNotSavedMessage()
{
    return QStringLiteral("The settings could not be saved. The settings file was left as it was.");
}

QSettings::Status SettingsFile::status() const
{
    return saveFailed ? QSettings::AccessError : QSettings::status();
}

bool SettingsFile::event(QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest) {
        sync();
        return true;
    }
    return QSettings::event(event);
}

std::unique_ptr<QSettings> openSettingsForReading(const QString &realPath, SettingsRead *why)
{
    QByteArray text;
    SettingsRead result = readSettingsText(realPath, kLayoutFileLimit, &text);
    std::unique_ptr<QSettings> file;
    if (result == SettingsRead::Read) {
        // Without a private folder nothing is read.
        const QString copy = freshCopyName();
        if (!copy.isEmpty() && writePrivate(copy, text)) {
            file = std::make_unique<SettingsCopy>(copy);
            if (file->status() != QSettings::NoError)
                file.reset();
        } else if (!copy.isEmpty()) {
            QFile::remove(copy);
        }
        if (!file)
            result = SettingsRead::Unreadable;
    }
    if (why)
        *why = result;
    return file;
}

} // namespace platform
