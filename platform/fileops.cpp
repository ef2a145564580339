/*
 * Opens, copies, saves, renames and removes entries relative to open folder descriptors, so that a
 * path changed during the work does not redirect it. New content goes into a hidden temporary in
 * the target folder, is flushed and then renamed over the final name, so a reader finds either the
 * old file or the new one. Functions that take a path first turn it into a folder descriptor and
 * then work on single names. The identity of the log being recorded is shared state under a mutex;
 * putInPlace and removeFileAt consult it before they replace or remove a file.
 */
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <QDebug>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {
// Inode numbers are unique only within one file system, so the device must agree too.
bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

ssize_t writeBytes(int fd, const void *data, size_t size)
{
    return ::write(fd, data, size);
}

// Creates a file of a short hidden name that was not there in the folder
// `dir`, never through a link; its name goes to *name.
int createTemporary(int dir, mode_t mode, QByteArray *name)
{
    // Lives until the function returns, which covers the time when the file exists but its
    // descriptor has not been handed back.
    const MakingTemporary making;
    for (int n = 0; n < 1000; ++n) {
        const QByteArray candidate = ".cp" + QByteArray::number(n) + ".part";
        // O_EXCL tests and creates in one step, so two creators cannot get the same file: if
        // .cp0.part exists, EEXIST leads on to .cp1.part.
        const int fd = ::openat(dir, candidate.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        // Other errors do not depend on the name, so further candidates would not help.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}
} // namespace

// writeAll goes through this pointer, so setting it changes how both copyFileInto and
// saveBytesInto write.
WriteFunction copyWrite = writeBytes;

namespace {
// Both counters only rise, and they differ while a temporary is being made. With 5 started and 3
// done, two are under way.
std::atomic<unsigned> g_makingStarted{0};
std::atomic<unsigned> g_makingDone{0};
} // namespace

MakingTemporary::MakingTemporary()
{
    ++g_makingStarted;
}

MakingTemporary::~MakingTemporary()
{
    // The destructor runs after createTemporary has set errno for its caller, so the value must
    // survive it.
    const int saved = errno;
    ++g_makingDone;
    errno = saved;
}

bool temporaryBeingMade()
{
    return g_makingStarted.load() != g_makingDone.load();
}

namespace {
std::mutex g_liveLock;
// Holding the file open keeps its inode from being freed, so the number in g_liveStat cannot pass
// to another file.
FileDescriptor g_liveRecording;
struct stat g_liveStat {};
} // namespace

// Keeps a duplicate, so the caller may close fd at any time. A negative fd ends the registration.
void setLiveRecording(int fd)
{
    FileDescriptor held(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    // Without its identity the recording could not be recognised, so nothing is registered then.
    if (held.isValid() && ::fstat(held.get(), &st) != 0)
        held.reset();
    // The descriptor and its identity change under one lock, so isLiveRecording never sees a mixed
    // pair.
    const std::lock_guard<std::mutex> guard(g_liveLock);
    g_liveRecording = std::move(held);
    g_liveStat = st;
}

bool isLiveRecording(const struct stat &st)
{
    const std::lock_guard<std::mutex> guard(g_liveLock);
    return g_liveRecording.isValid() && S_ISREG(st.st_mode) && sameEntry(st, g_liveStat);
}

bool isLiveRecordingAt(int dir, const QByteArray &name)
{
    struct stat st {};
    // An entry that cannot be examined counts as not live. A link to the log is examined as a
    // link, so it does not count either.
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && isLiveRecording(st);
}

QString liveRecordingReason()
{
    return QStringLiteral("it would replace the log being recorded; stop the recording first");
}

int syncFolder(int dir)
{
    // A rename lasts through a power cut only once its folder is flushed.
    return ::fsync(dir) == 0 ? 0 : errno;
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    // release empties the other object first, which leaves one owner; reset then closes what was
    // held here.
    if (this != &other)
        reset(other.release());
    return *this;
}

DescriptorFile::~DescriptorFile()
{
    close();
}

// Takes over fd even when it fails: the descriptor is closed then, so the caller must not close it
// again.
bool DescriptorFile::take(int fd, OpenMode mode)
{
    close();
    if (fd < 0)
        return false;
    // The closing is left to m_fd. If QFile closed the handle as well, the second close could hit
    // a number already reused.
    if (!QFile::open(fd, mode, DontCloseHandle)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void DescriptorFile::close()
{
    // QFile goes first, because flushing its buffered data still needs the descriptor.
    QFile::close();
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

int FileDescriptor::release()
{
    return std::exchange(m_fd, -1);
}

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// Names read before an error are returned along with it, so an incomplete list shows only in *err.
QList<QByteArray> folderEntries(int dir, int *err)
{
    *err = 0;
    QList<QByteArray> names;
    // A stream of its own: the caller's descriptor keeps its place.
    const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns copy and closedir closes it; on failure copy is still ours to
    // close.
    DIR *d = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!d) {
        *err = errno;
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    for (;;) {
        // readdir returns null both at the end and on an error. Only errno, cleared before the
        // call, tells them apart.
        errno = 0;
        const dirent *e = ::readdir(d);
        if (!e) {
            *err = errno;
            break;
        }
        const QByteArray n(e->d_name);
        if (n != "." && n != "..")
            names << n;
    }
    ::closedir(d);
    return names;
}

int openEntryAt(int dir, const QByteArray &name, bool folder, struct stat *examined)
{
    // "." and ".." name the folder itself and the one above it: never an
    // entry of the folder.
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    // This first look lets a link be refused with ELOOP and gives the identity that the opened
    // file must match.
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (folder && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. O_NOFOLLOW catches a
    // link put there after the look above.
    FileDescriptor fd(
        ::openat(dir, name.constData(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    struct stat opened {};
    if (!fd.isValid() || ::fstat(fd.get(), &opened) != 0)
        return -1;
    if (!sameEntry(opened, st)) {
        errno = EAGAIN; // changed while looked at
        return -1;
    }
    if (examined)
        *examined = opened;
    return fd.release();
}

int openBelow(int top, const QByteArray &relative, bool folder, struct stat *examined)
{
    QList<QByteArray> parts;
    // Empty parts are skipped, so a/b, /a//b and a/b/ all give a and b.
    for (const QByteArray &part : relative.split('/'))
        if (!part.isEmpty())
            parts << part;
    if (parts.contains(".") || parts.contains("..")) {
        errno = EINVAL;
        return -1;
    }
    if (parts.isEmpty()) {
        // No parts means top itself. A duplicate is returned, so the caller owns the result and
        // top stays open.
        FileDescriptor fd(::fcntl(top, F_DUPFD_CLOEXEC, 0));
        if (!fd.isValid())
            return -1;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return -1;
        if (folder && !S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        if (examined)
            *examined = st;
        return fd.release();
    }
    // at owns the folder reached so far, while from only borrows it; top is therefore never closed
    // here.
    FileDescriptor at;
    int from = top;
    for (int i = 0; i < parts.size(); ++i) {
        // All parts but the last must be folders. For a/b/c with folder false, a and b are opened
        // as folders, c as whatever it is, and only c fills examined.
        const bool last = i == parts.size() - 1;
        FileDescriptor next(
            openEntryAt(from, parts[i], !last || folder, last ? examined : nullptr));
        if (!next.isValid())
            return -1;
        // The parent is closed only here, after the next entry has been opened from it.
        at = std::move(next);
        from = at.get();
    }
    return at.release();
}

int openWithin(const QString &top, const QString &path, bool folder, struct stat *examined)
{
    const QString base = top.endsWith('/') ? top.chopped(1) : top;
    // The added slash keeps /database from passing as part of /data. A top of / leaves an empty
    // base and is refused.
    if (base.isEmpty() || (path != base && !path.startsWith(base + '/'))) {
        errno = EXDEV;
        return -1;
    }
    // Links in the path of the top itself are followed; below it, openBelow follows none.
    FileDescriptor at(
        ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.isValid())
        return -1;
    return openBelow(at.get(), QFile::encodeName(path.mid(base.size())), folder, examined);
}

QString descriptorPath(int fd)
{
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    // A result that fills the buffer may have been cut, so it is refused. Pipes and sockets give a
    // text such as pipe:[123], which has no leading slash.
    if (n <= 0 || size_t(n) >= sizeof buffer || buffer[0] != '/')
        return QString();
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

int removeTreeAt(int dir, const QByteArray &name, const struct stat *examined)
{
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // Only the outermost entry is held against the caller's earlier look; the nested calls pass
    // none.
    if (examined && !sameEntry(st, *examined))
        return EAGAIN;
    if (!S_ISDIR(st.st_mode)) {
        // Removing a name never touches what a link leads to.
        return ::unlinkat(dir, name.constData(), 0) == 0 ? 0 : errno;
    }
    // The contents are removed through this descriptor, so a new folder put under the same name is
    // not emptied by mistake.
    FileDescriptor folder(openFolderAt(dir, name, nullptr));
    struct stat opened {};
    if (!folder.isValid() || ::fstat(folder.get(), &opened) != 0)
        return errno;
    if (!sameEntry(opened, st))
        return EAGAIN;
    int err = 0;
    const QList<QByteArray> names = folderEntries(folder.get(), &err);
    for (const QByteArray &n : names) {
        const int e = removeTreeAt(folder.get(), n);
        // An entry that has vanished counts as removed. The first other error is kept, and the
        // remaining entries are still tried.
        if (e && e != ENOENT && !err)
            err = e;
    }
    // Removing a folder that is not empty would fail with an error of its own and hide the first
    // cause.
    if (err)
        return err;
    // Swapped for a link meanwhile: ENOTDIR, and the link stays.
    return ::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Leans towards true: a folder that cannot be opened or fully listed counts as holding a link. A
// name that cannot be examined at all gives false.
bool holdsLinkAt(int dir, const QByteArray &name)
{
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return true;
    if (!S_ISDIR(st.st_mode))
        return false;
    FileDescriptor sub(openFolderAt(dir, name));
    if (!sub.isValid())
        return true; // replaced by something else meanwhile: not trusted
    int err = 0;
    for (const QByteArray &n : folderEntries(sub.get(), &err))
        if (holdsLinkAt(sub.get(), n))
            return true;
    return err != 0;
}

namespace {
// Writes all `size` bytes to `out` with copyWrite; 0 or the error number
// (ENOSPC for a medium that took no more).
int writeAll(int out, const char *data, size_t size)
{
    // A write may take only a part: if 40000 of 65536 bytes are taken, the next call starts at
    // byte 40000 with 25536 left.
    for (size_t done = 0; done < size;) {
        const ssize_t put = copyWrite(out, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        // Nothing taken and no error: trying again could loop for ever.
        if (put == 0)
            return ENOSPC;
        done += size_t(put);
    }
    return 0;
}

// Flushes the temporary `out`, renames it over `name` and closes it, or
// removes it when anything failed before (`err`) or here. It is renamed while
// still open: a temporary no descriptor of ours holds is a leftover to every
// sweep.
int putInPlace(int out, int dir, const QByteArray &temporary, const QByteArray &name, int err)
{
    // The content must reach the medium before the rename, or a power cut could leave the final
    // name on an incomplete file.
    if (!err && ::fsync(out) != 0)
        err = errno;
    // Asked right before the rename, which would take the name away from the log while recording
    // goes on.
    if (!err && isLiveRecordingAt(dir, name))
        err = kLiveRecordingError;
    if (!err && ::renameat(dir, temporary.constData(), dir, name.constData()) != 0)
        err = errno;
    if (err)
        ::unlinkat(dir, temporary.constData(), 0);
    // The new file may already be in place here, so an error from the close or the folder flush
    // does not mean that the old content is still there.
    if (::close(out) != 0 && !err)
        err = errno;
    if (!err)
        err = syncFolder(dir);
    return err;
}
} // namespace

int copyFileInto(int in, mode_t mode, int dir, const QByteArray &name)
{
    QByteArray temporary;
    // The mask drops the file type and the set-id bits of the source mode; the umask still
    // applies.
    const int out = createTemporary(dir, mode & 0777, &temporary);
    if (out < 0)
        return errno;
    int err = 0;
    std::vector<char> buffer(64 * 1024);
    // End of file leaves the loop with err 0. After a failed read or write err is set, and
    // putInPlace discards the temporary.
    while (!err) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            err = errno;
        if (got <= 0)
            break;
        err = writeAll(out, buffer.data(), size_t(got));
    }
    return putInPlace(out, dir, temporary, name, err);
}

int saveBytesInto(int dir, const QByteArray &name, const QByteArray &data, mode_t mode)
{
    QByteArray temporary;
    const int out = createTemporary(dir, mode & 0777, &temporary);
    if (out < 0)
        return errno;
    ::fchmod(out, mode & 0777); // the umask would narrow it
    // The write runs before putInPlace is entered; its error leaves any existing file under this
    // name untouched.
    return putInPlace(out, dir, temporary, name,
                      writeAll(out, data.constData(), size_t(data.size())));
}

int copyFolderInto(int in, int dir, const QByteArray &name, const QString &shown, int *leftOut)
{
    // An existing folder is merged into: files of the same name are replaced, and others stay.
    if (::mkdirat(dir, name.constData(), 0777) != 0 && errno != EEXIST)
        return errno;
    FileDescriptor out(openFolderAt(dir, name));
    if (!out.isValid())
        return errno;
    int err = 0;
    const QList<QByteArray> names = folderEntries(in, &err);
    for (const QByteArray &n : names) {
        // The first error ends the copy, and what was copied before it stays.
        if (err)
            break;
        const QString entry = shown + '/' + QFile::decodeName(n);
        struct stat st {};
        if (::fstatat(in, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            err = errno;
            break;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            qCDebug(lcPlatform).noquote()
                << QStringLiteral("copy: %1 %2, left out")
                       .arg(entry, S_ISLNK(st.st_mode) ? QStringLiteral("is a link")
                                                       : QStringLiteral("is no file"));
            // The nested calls share this counter, so it covers the whole tree. Leaving an entry
            // out is not an error.
            if (leftOut)
                ++*leftOut;
            continue;
        }
        struct stat opened {};
        FileDescriptor sub(openEntryAt(in, n, S_ISDIR(st.st_mode), &opened));
        if (!sub.isValid()) {
            err = errno;
            break;
        }
        // openEntryAt compares only with its own look. This ties the opened entry to st as well,
        // whose type and mode are used below.
        if (!sameEntry(opened, st)) {
            err = EAGAIN; // changed while looked at
            break;
        }
        err = S_ISDIR(st.st_mode) ? copyFolderInto(sub.get(), out.get(), n, entry, leftOut)
                                  : copyFileInto(sub.get(), st.st_mode, out.get(), n);
    }
    return err;
}

int openFolderOf(const QString &path, QByteArray *name)
{
    // /data/log/a.txt gives the folder /data/log and the name a.txt; a bare a.txt gives the folder
    // . and /a.txt gives /.
    const int slash = path.lastIndexOf('/');
    *name = QFile::encodeName(slash < 0 ? path : path.mid(slash + 1));
    // A path that ends in a slash leaves no name and is refused.
    if (name->isEmpty() || *name == "." || *name == "..") {
        errno = EINVAL;
        return -1;
    }
    const QString folder = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : path.left(slash);
    // With a storage top the folder is reached part by part without following links; otherwise its
    // path is opened directly.
    const QString top = storageTop(folder);
    if (top.isEmpty())
        return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return openWithin(top, folder, true);
}

int renameInFolder(const QString &path, const QByteArray &newName)
{
    // A single plain name keeps the entry in its folder.
    if (newName.isEmpty() || newName.contains('/') || newName == "." || newName == "..")
        return EINVAL;
    QByteArray name;
    FileDescriptor dir(openFolderOf(path, &name));
    if (!dir.isValid())
        return errno;
    return ::renameat(dir.get(), name.constData(), dir.get(), newName.constData()) == 0 ? 0 : errno;
}

int removeFileAt(const QString &path)
{
    QByteArray name;
    FileDescriptor dir(openFolderOf(path, &name));
    if (!dir.isValid())
        return errno;
    // The log being recorded would go on into a file no folder holds.
    if (isLiveRecordingAt(dir.get(), name))
        return kLiveRecordingError;
    // A folder is never removed here: unlinkat without AT_REMOVEDIR refuses
    // it (EISDIR).
    return ::unlinkat(dir.get(), name.constData(), 0) == 0 ? 0 : errno;
}

int removeFileInStorage(const QString &path)
{
    const int slash = path.lastIndexOf('/');
    // The folder is tested, not the path itself. A bare name, or one directly under /, is refused
    // at once.
    if (slash <= 0 || storageTop(path.left(slash)).isEmpty())
        return EXDEV;
    return removeFileAt(path);
}

int makeFoldersInStorage(const QString &path)
{
    const QString top = storageTop(path);
    if (top.isEmpty())
        return EXDEV;
    FileDescriptor at(
        ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.isValid())
        return errno;
    // Each folder is made inside the one just opened: for top /data and path /data/a/b, a is made
    // and opened, then b is made in it. Folders made before a failure stay.
    for (const QByteArray &part : QFile::encodeName(path.mid(top.size())).split('/')) {
        if (part.isEmpty())
            continue;
        if (part == "." || part == "..")
            return EINVAL;
        // An entry that exists already is accepted here; the open below decides whether it can be
        // used.
        if (::mkdirat(at.get(), part.constData(), 0755) != 0 && errno != EEXIST)
            return errno;
        FileDescriptor next(openFolderAt(at.get(), part));
        if (!next.isValid())
            return errno;
        at = std::move(next);
    }
    return 0;
}

bool folderWithinAt(int dir, const struct stat &top)
{
    // The climb uses a descriptor of its own, so dir stays open for the caller.
    FileDescriptor here(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Climbs by .. and compares identities instead of path texts. dir itself counts as within, and
    // the limit ends a climb that finds neither top nor the root.
    for (int depth = 0; depth < 4096 && here.isValid(); ++depth) {
        struct stat st {};
        if (::fstat(here.get(), &st) != 0)
            return false;
        if (sameEntry(st, top))
            return true;
        FileDescriptor up(::openat(here.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        // At the root .. leads back to the root, so an unchanged identity means that top was not
        // met.
        if (!up.isValid() || ::fstat(up.get(), &above) != 0 || sameEntry(above, st))
            return false; // the top of the file system
        here = std::move(up);
    }
    return false;
}

int reopenForReading(int fd)
{
    // Opening this link gives a read position of its own, which a duplicate would share with fd.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    FileDescriptor in(::open(link.constData(), O_RDONLY | O_CLOEXEC));
    struct stat a {};
    struct stat b {};
    // The result counts only if both descriptors lead to the same file.
    if (!in.isValid() || ::fstat(in.get(), &a) != 0 || ::fstat(fd, &b) != 0 ||
        a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return -1;
    return in.release();
}

} // namespace platform
