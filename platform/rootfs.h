#pragma once
// The root folder: every absolute path the program names on the target goes
// through sysPath(), so that on a developer's machine (host mode) the program
// lives inside one folder and never touches the real system.
#include <QString>
#include <string>
#include <sys/types.h>

// Every build sets _FILE_OFFSET_BITS=64: with a 32-bit offset (32-bit ARM)
// a file of 2 GiB or more, such as a long recording, could not be copied.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64: off_t must be 64 bits");

namespace platform {

// True when VELTRASTRAND_ROOT is set and not empty.
bool hostMode();

// The root folder without a trailing slash; empty on the target.
QString rootFolder();

// The real path of a logical absolute path ("/internal/logs" ->
// "<root>/internal/logs"). Relative paths come back unchanged.
QString sysPath(const QString &logical);
std::string sysPathStd(const char *logical);

// The logical path of a real path (strips the root prefix); for messages and
// comparisons.
QString logicalPath(const QString &real);

// The real folder of the storage folder, stick, card or settings folder that
// holds the real path (the longest such), or empty when none does.
QString storageTop(const QString &realPath);

// Opens a record file (a real path) only once lstat shows a regular file: a
// link, FIFO, socket or folder in its place is refused unopened, with a
// message on standard error naming `what` and the logical path, and so is a
// device unless `allowDevice` (the flash record lives on one); the entry
// opened must be the one examined. A file in storage (see storageTop) is
// reached from its storage folder one name at a time, never through a link
// below it (ELOOP). Returns a blocking, close-on-exec
// descriptor, or -1 (errno set; a missing file quietly if `quietIfMissing`).
int openRecordFile(const std::string &path, int flags, const char *what, bool quietIfMissing,
                   bool allowDevice = false, unsigned mode = 0644);

// Reads VELTRASTRAND_ROOT again (tests change it) and points the user-scope
// settings file at <root>/home/root/.config (/home/root/.config on the
// target), whatever HOME says.
void reloadRoot();

} // namespace platform
