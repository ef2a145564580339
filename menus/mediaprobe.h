#pragma once
// Which removable media are mounted, asked the way the system is asked: a
// shell test per medium through the shell runner (exit status 0 means
// mounted). The log recorder, the file chooser, the log download and the
// file utilities share these, so every screen agrees on what is present.
#include <QString>

// The removable media in the order they are preferred.
struct removableMedium {
    const char *name;       // as the user sees it: "USB1", "USB2", "SD Card"
    const char *mountPoint; // "/media/sda1", ...
    const char *logFolder;  // where data logs go on it: "/USB1", ...
};
enum { REMOVABLE_MEDIA = 3 };
extern const removableMedium removableMedia[REMOVABLE_MEDIA];

// Internal storage: always there.
#define INTERNAL_STORAGE "/internal"
#define INTERNAL_LOG_FOLDER "/internal/logs"

// "mount | grep "<mountPoint>" >/dev/null" exits 0. The first time a medium
// is seen mounted (again), the program's own leftovers at its top are
// removed.
bool mediumMounted(const QString &mountPoint);
// "/bin/mountpoint -q "<path>/"" exits 0; leftovers as for mediumMounted.
bool isMountPoint(const QString &path);
// Runs "/bin/umount <mountPoint>"; the command's exit status (1: busy).
int unmountMedium(const QString &mountPoint);
// "test -d <folder>" exits 0: the folder (a device directory of a stick,
// "/media/sda") is there. Run from an argument list, with the real path.
bool deviceFolderPresent(const QString &folder);
