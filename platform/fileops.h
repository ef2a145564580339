#pragma once
// File operations by descriptor, for trees that another process (or a stick
// whose controller answers differently) may change while we work on them.
//
// A tree is walked one name at a time from the descriptor of the folder that
// holds it: every entry is examined without following a link, opened with
// O_NOFOLLOW (and O_NONBLOCK, so a FIFO never holds us), and the entry opened
// must be the one examined (device and inode), else it is refused. Names are
// bytes, as the medium holds them: a name that is not valid in any encoding
// is walked, copied and removed like any other. What opens returns a
// descriptor, or -1 with errno set; what changes the tree returns 0 or the
// error number.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Owns one descriptor and closes it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.release()) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// A file read or written through a descriptor of ours (one that fileops or
// openRecordFile opened). It closes the descriptor itself, by its own call,
// when closed or destroyed, rather than leaving that to the toolkit: a
// descriptor closed unseen would leave its number looking in use to the
// thread checker when another thread gets it next.
class DescriptorFile : public QFile {
public:
    DescriptorFile() = default;
    ~DescriptorFile() override;
    DescriptorFile(const DescriptorFile &) = delete;
    DescriptorFile &operator=(const DescriptorFile &) = delete;

    // Takes `fd` (-1: none) and opens on it; false, the descriptor closed,
    // when it cannot.
    bool take(int fd, OpenMode mode);
    void close() override;

private:
    int m_fd = -1;
};

// The names in the open folder `dir` ("." and ".." left out), read whole
// before the caller changes anything there. On failure the names read so
// far and *err set (0 otherwise).
QList<QByteArray> folderEntries(int dir, int *err);

// Opens `name` in the open folder `dir`: examined first without following
// a link (into *examined), then opened with O_NOFOLLOW | O_NONBLOCK, and
// O_DIRECTORY when `folder`. A link is refused (ELOOP), and so is an entry
// changed between the look and the open (EAGAIN); an empty name, "." and
// ".." and a name with a "/" are no entry (EINVAL). -1 with errno set.
int openEntryAt(int dir, const QByteArray &name, bool folder, struct stat *examined = nullptr);
inline int openFolderAt(int dir, const QByteArray &name, struct stat *examined = nullptr)
{
    return openEntryAt(dir, name, true, examined);
}

// Opens the path `relative` below the open folder `top`, one name at a time
// with openEntryAt; every name but the last is a folder. An empty path is
// `top` itself (a new descriptor); "." and ".." are refused (EINVAL).
int openBelow(int top, const QByteArray &relative, bool folder, struct stat *examined = nullptr);

// Opens the real path `path`, which must name the real folder `top` or an
// entry below it: `top` is opened as it is named (it may be the system's
// link to a medium), everything below it with openBelow. -1 with errno set
// (EXDEV for a path not below `top`).
int openWithin(const QString &top, const QString &path, bool folder,
               struct stat *examined = nullptr);

// The real path the open descriptor stands for now (from the kernel, not
// from a name); empty when it cannot be told.
QString descriptorPath(int fd);

// Removes `name` in the open folder `dir`: a file, link or other entry by
// its name; a folder by its own descriptor (opened as openFolderAt does and,
// given `examined`, only while it is the entry examined then), emptied
// entry by entry the same way, then removed. A link met anywhere is removed,
// never followed. ENOENT when the name is gone already.
int removeTreeAt(int dir, const QByteArray &name, const struct stat *examined = nullptr);

// Whether `name` in the open folder `dir`, or anything below it, is a link;
// a folder that cannot be walked counts as one.
bool holdsLinkAt(int dir, const QByteArray &name);

// A temporary has its name in its folder a moment before its descriptor is
// one of ours. While a writer makes one (for the life of this object), every
// sweep spares the files this process does not hold, since one may be it.
class MakingTemporary {
public:
    MakingTemporary();
    ~MakingTemporary();
    MakingTemporary(const MakingTemporary &) = delete;
    MakingTemporary &operator=(const MakingTemporary &) = delete;
};
bool temporaryBeingMade();

// Flushes the open folder `dir`, so that a rename in it lasts through a
// power cut. 0 or the error number.
int syncFolder(int dir);

// The log being recorded, while it is: no copy, save, retrieved log or
// restore may put another file in its place. The recorder's side registers
// the file open as `fd` (a descriptor of its own is kept, so that no other
// file ever takes the identity) and -1 when the recording ends.
void setLiveRecording(int fd);
// Whether the examined entry is the log being recorded.
bool isLiveRecording(const struct stat &st);
// Whether `name` in the open folder `dir` is the log being recorded.
bool isLiveRecordingAt(int dir, const QByteArray &name);
// What a writer refused for it answers, and the reason in words.
constexpr int kLiveRecordingError = ETXTBSY;
QString liveRecordingReason();

// Writes the bytes of a copy (write(2)); a test puts in one that fails as a
// medium that fills up does.
using WriteFunction = ssize_t (*)(int fd, const void *data, size_t size);
extern WriteFunction copyWrite;

// Copies the open file `in` to `name` in the open folder `dir`: written
// under a temporary name (".cp<N>.part"), flushed, and renamed into place,
// so a same-named file stays whole until the new one is. ENOSPC for a
// medium that took no more; kLiveRecordingError, nothing replaced, when the
// same-named file is the log being recorded.
int copyFileInto(int in, mode_t mode, int dir, const QByteArray &name);

// Writes `data` as the whole file `name` in the open folder `dir`, as
// copyFileInto writes a copy: under a temporary name, flushed, and renamed
// over whatever `name` was (a link there is replaced, never written
// through), and the folder flushed. A new file gets `mode`. 0 or the error
// number.
int saveBytesInto(int dir, const QByteArray &name, const QByteArray &data, mode_t mode);

// Copies the open folder `in` to `name` in the open folder `dir`, merged
// into a same-named folder there. Links and special files of the source are
// left out with a line in the log (`shown` names the source there) and
// counted into *leftOut when given; the folder made is opened as
// openFolderAt does, never through a link.
int copyFolderInto(int in, int dir, const QByteArray &name, const QString &shown,
                   int *leftOut = nullptr);

// Opens the folder that holds the real path `path` and puts the path's last
// name in *name: a path in storage (see storageTop) from its storage folder
// one name at a time, never through a link below it (ELOOP); any other
// folder (the board's own) as it is named. -1 with errno set (EINVAL for a
// path without a last name).
int openFolderOf(const QString &path, QByteArray *name);

// Renames the file at the real path `path` to `newName` in the same folder,
// which openFolderOf opens: a file or link of the new name is replaced at
// once, never written through. 0 or the error number.
int renameInFolder(const QString &path, const QByteArray &newName);

// Removes the file or link at the real path `path`, its folder opened as
// openFolderOf does; a folder there is left (EISDIR). 0 or the error number
// (ENOENT when it is gone already).
int removeFileAt(const QString &path);

// As removeFileAt, for a file the user chose in storage: its folder must be
// in storage (opened from its storage folder one name at a time, never
// through a link), else nothing is removed (EXDEV).
int removeFileInStorage(const QString &path);

// Makes the real folder `path` in storage with the folders missing above it,
// one name at a time from its storage folder, never through a link (a link
// on the way is ELOOP, a file ENOTDIR). 0 or the error number (EXDEV for a
// folder not in storage).
int makeFoldersInStorage(const QString &path);

// Whether the open folder `dir` is the folder examined as `top` or lies
// below it, told by walking up through ".." (the folder a link led to is
// judged where it is, whatever its names).
bool folderWithinAt(int dir, const struct stat &top);

// The file the open descriptor `fd` refers to, opened anew for reading
// through the kernel's own link to it (never by its name in a folder, which
// a medium may answer differently by now); -1 when that is not the same file.
int reopenForReading(int fd);

} // namespace platform
