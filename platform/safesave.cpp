#include "platform/safesave.h"

#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/pathwithin.h"
#include "platform/rootfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

const char kTemporaryMark[] = ".veltra-";

bool isOwnTemporary(const QString &name)
{
    static const QRegularExpression copy(QStringLiteral("^\\.cp[0-9]{1,3}\\.part$"));
    static const QRegularExpression backup(QStringLiteral("^\\.backup\\.[A-Za-z0-9]{6}$"));
    return (name.startsWith(QLatin1String(kTemporaryMark)) &&
            name.size() > int(sizeof kTemporaryMark - 1)) ||
           copy.match(name).hasMatch() || backup.match(name).hasMatch();
}

namespace {
// Whether this process holds the file open: a temporary of one of its own
// writers at work (a save, a copy, a backup), never a leftover.
bool openHere(const struct stat &st)
{
    if (temporaryBeingMade())
        return true;
    const int fds = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0)
        return true; // cannot tell: spared
    int err = 0;
    bool open = false;
    for (const QByteArray &n : folderEntries(fds, &err)) {
        bool number = false;
        const int fd = n.toInt(&number);
        // Through the kernel's link for the descriptor, not the descriptor
        // itself, which another thread may be closing meanwhile.
        struct stat held {};
        if (number && fd != fds && ::fstatat(fds, n.constData(), &held, 0) == 0 &&
            held.st_dev == st.st_dev && held.st_ino == st.st_ino) {
            open = true;
            break;
        }
    }
    ::close(fds);
    return open || err != 0;
}

// Folders are taken only when `folders`: a restore's staging folder may be
// what its journal still needs, which only start-up judges.
int sweepFolder(int dir, const QString &shown, bool recursive, bool folders)
{
    int removed = 0;
    int err = 0;
    for (const QByteArray &name : folderEntries(dir, &err)) {
        struct stat st {};
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString entry = shown + '/' + QFile::decodeName(name);
        if (isOwnTemporary(QFile::decodeName(name)) &&
            (S_ISREG(st.st_mode) || (folders && S_ISDIR(st.st_mode)))) {
            if (S_ISREG(st.st_mode) && openHere(st))
                continue;
            // A folder is one of restore's staging folders, removed through
            // its own descriptor while it is the folder examined here: a link
            // put in its place, or inside it, is removed, never followed.
            if (removeTreeAt(dir, name, &st) == 0) {
                ++removed;
                vlog::info(lcPlatform(), "removed stale temporary %s\n",
                           qPrintable(logicalPath(entry)));
            }
        } else if (recursive && S_ISDIR(st.st_mode)) {
            FileDescriptor sub(openFolderAt(dir, name));
            if (sub.isValid())
                removed += sweepFolder(sub.get(), entry, true, folders);
        }
    }
    return removed;
}
} // namespace

int sweepOwnTemporaries(const QString &realFolder, bool recursive, Sweep what)
{
    // The folder itself is named by the program (it may be the system's
    // link to a medium); everything below it is walked by descriptor.
    FileDescriptor dir(
        ::open(QFile::encodeName(realFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid())
        return 0;
    return sweepFolder(dir.get(), realFolder, recursive, what == Sweep::FilesAndFolders);
}

int sweepOwnTemporariesAt(int dir, const QString &shown, bool recursive, Sweep what)
{
    return sweepFolder(dir, shown, recursive, what == Sweep::FilesAndFolders);
}

namespace {
// The saves' sweeps: one thread, made at the first save, that sleeps until
// a save hands it a folder and sweeps the folders handed to it in turn, so
// that a slow stick never holds the screen. Each folder comes as a
// descriptor of its own, closed once it is swept.
class Sweeper {
public:
    // What a sweep uses that lives until the program's end (the patterns of
    // the temporaries' names, the log's category) is made first, so that it
    // is destroyed only after this sweeper's thread has ended: at exit the
    // thread may still be sweeping.
    Sweeper()
    {
        isOwnTemporary(QString());
        lcPlatform();
    }

    ~Sweeper()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_work.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void hand(int dir, const QString &shown)
    {
        FileDescriptor own(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
        struct stat st {};
        if (!own.isValid() || ::fstat(own.get(), &st) != 0)
            return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop)
                return;
            for (const Folder &f : m_queue)
                if (f.dev == st.st_dev && f.ino == st.st_ino)
                    return; // a burst of saves into one folder: swept once
            m_queue.push_back(Folder{std::move(own), shown, st.st_dev, st.st_ino});
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] { run(); });
                // The program's end waits for what was handed out, while its
                // log is still there.
                if (QCoreApplication::instance())
                    qAddPostRoutine(waitForSaveSweeps);
            }
        }
        m_work.notify_one();
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_idle.wait(guard, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    struct Folder {
        FileDescriptor dir;
        QString shown;
        dev_t dev;
        ino_t ino;
    };

    void run()
    {
        pthread_setname_np(pthread_self(), "savesweep");
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_work.wait(guard, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) {
                // The program's end: what is left waits for the next save.
                m_queue.clear();
                m_idle.notify_all();
                return;
            }
            const Folder folder = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            guard.unlock();
            sweepFolder(folder.dir.get(), folder.shown, false, false);
            guard.lock();
            m_busy = false;
            if (m_queue.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<Folder> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

Sweeper &sweeper()
{
    static Sweeper s;
    return s;
}
} // namespace

void waitForSaveSweeps()
{
    sweeper().waitIdle();
}

namespace {
// Opens the real folder from the save folder that holds it, one name at a
// time without following a link (a folder swapped for a link to another
// folder, the settings folder say, is refused), and checks on the opened
// descriptor that it lies in that save folder. -1 with *why.
int openSaveFolder(const QString &realFolder, QString *why)
{
    const QString top = storageTop(realFolder);
    if (top.isEmpty()) {
        *why = QStringLiteral("it is not in storage");
        return -1;
    }
    FileDescriptor dir(openWithin(top, realFolder, true));
    if (!dir.isValid()) {
        *why = errno == ELOOP ? QStringLiteral("its folder is reached through a link")
                              : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    if (!realPathWithin(descriptorPath(dir.get()), top)) {
        *why = QStringLiteral("its folder is not in storage");
        return -1;
    }
    return dir.release();
}
} // namespace

SafeSaveFile::SafeSaveFile(const QString &realPath) : m_path(realPath) {}

SafeSaveFile::~SafeSaveFile()
{
    close();
    dropTemporary();
}

bool SafeSaveFile::open(OpenMode mode)
{
    return open(mode, 0644);
}

bool SafeSaveFile::open(OpenMode mode, unsigned newMode)
{
    if (isOpen() || !m_temporary.isEmpty() || (mode & ReadOnly) || !(mode & WriteOnly))
        return false;
    const QFileInfo info(m_path);
    const QByteArray name = QFile::encodeName(info.fileName());
    const auto refuse = [this](const QString &why) {
        vlog::info(lcPlatform(), "not saving %s: %s\n", qPrintable(logicalPath(m_path)),
                   qPrintable(why));
        setErrorString(why);
        if (m_dir >= 0)
            ::close(m_dir);
        m_dir = -1;
        return false;
    };
    QString why;
    m_dir = openSaveFolder(info.absolutePath(), &why);
    if (m_dir < 0)
        return refuse(why);
    mode_t fileMode = mode_t(newMode);
    struct stat st {};
    if (::fstatat(m_dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return refuse(QStringLiteral("it is a link"));
        if (!S_ISREG(st.st_mode))
            return refuse(QStringLiteral("it is not a regular file"));
        if (isLiveRecording(st))
            return refuse(liveRecordingReason());
        fileMode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = -1;
    std::optional<MakingTemporary> making(std::in_place);
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        QByteArray candidate = kTemporaryMark + name.left(200) + '.';
        for (int i = 0; i < 6; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        fd = ::openat(m_dir, candidate.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
        if (fd >= 0)
            m_temporary = candidate;
        else if (errno != EEXIST)
            break;
    }
    making.reset(); // keeps errno
    if (fd < 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    ::fchmod(fd, fileMode); // the umask would narrow what the old file had
    if (!take(fd, mode | WriteOnly)) {
        dropTemporary();
        return refuse(QStringLiteral("cannot write"));
    }
    // Earlier saves cut short (a power cut) left their temporaries here;
    // they go while this one is written.
    sweeper().hand(m_dir, info.absolutePath());
    return true;
}

bool SafeSaveFile::commit()
{
    if (!isOpen() || m_temporary.isEmpty())
        return false;
    bool ok = flush() && error() == NoError;
    QString why = ok ? QString() : errorString();
    if (ok && ::fsync(handle()) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    // The name is renamed, not the file written: it must still be the file
    // written (a medium may have put a link or another file in its place).
    struct stat written {};
    struct stat named {};
    if (ok && (::fstat(handle(), &written) != 0 ||
               ::fstatat(m_dir, m_temporary.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
               written.st_dev != named.st_dev || written.st_ino != named.st_ino)) {
        why = QStringLiteral("its temporary file was replaced meanwhile");
        ok = false;
    }
    // A recording may have begun under that name since the file was opened.
    if (ok && isLiveRecordingAt(m_dir, QFile::encodeName(QFileInfo(m_path).fileName()))) {
        why = liveRecordingReason();
        ok = false;
    }
    // Renamed while still open: a temporary that no descriptor of ours
    // holds is a leftover to every sweep, which must never take this one.
    if (ok) {
        const QByteArray name = QFile::encodeName(QFileInfo(m_path).fileName());
        // rename replaces whatever is at the name, a link included, and
        // never writes through it.
        if (::renameat(m_dir, m_temporary.constData(), m_dir, name.constData()) != 0) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            ok = false;
        } else {
            m_temporary.clear();
            syncFolder(m_dir); // the file is in place: saved either way
        }
    }
    close(); // clears the error string: set again below
    if (!ok) {
        setErrorString(why);
        vlog::info(lcPlatform(), "not saving %s: %s\n", qPrintable(logicalPath(m_path)),
                   qPrintable(why));
    }
    dropTemporary();
    return ok;
}

void SafeSaveFile::cancelWriting()
{
    close();
    dropTemporary();
}

void SafeSaveFile::dropTemporary()
{
    if (m_dir >= 0) {
        if (!m_temporary.isEmpty())
            ::unlinkat(m_dir, m_temporary.constData(), 0);
        ::close(m_dir);
    }
    m_dir = -1;
    m_temporary.clear();
}

bool saveWholeFile(const QString &realPath, const QByteArray &data, QString *error,
                   unsigned newMode)
{
    SafeSaveFile file(realPath);
    const bool ok = file.open(QIODevice::WriteOnly, newMode) && file.write(data) == data.size() &&
                    file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

} // namespace platform
