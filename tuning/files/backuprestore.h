#pragma once
// Archiving the display's own settings and internal storage to a gzip tar
// file, and unpacking such an archive over the running system.
//
// tar runs through the shell runner with an argument list (no shell line, so
// an archive name is never read as shell text), with entry names relative
// to the root folder: "home/root/.config/Talvor/..." and "internal/...".
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

// "Dash_Config_" + yyyyMMdd + ".tgz".
QString backupArchiveName(const QDate &day);

// The patterns left out of a backup: whole-configuration files, CAN logs,
// data logs in both forms, the odometer file, archives (a backup kept in
// internal storage would otherwise hold itself, or yesterday's) and the
// program's own temporaries, a restore's staging folder among them.
extern const char kBackupExclusions[];

// What a backup held differently from storage, for its box: entry names as
// the archive names them ("internal/...").
struct BackupNotes {
    QStringList leftOut;     // links, pipes and devices, which no restore takes
    QStringList plainCopies; // files with a second name, each name stored whole
};

// Writes the archive (a logical path): tar writes into a temporary file made
// in the same folder from its descriptor (through our descriptor, never by
// name), which replaces the archive only once tar has succeeded and the
// archive reads back as one a restore takes; temporaries of backups cut short
// there before are removed first. `progress` is called with each line tar
// reports, as it reports it (the event loop turns meanwhile), and the
// estimated entry count. Returns tar's exit status, -1 when it could not run
// or the folder cannot be written, 1 when the archive would be refused, EIO
// when it could not be put in place; for every failure the reason in words
// in *problem.
int createBackupArchive(const QString &archive, const std::function<void(int, int)> &progress,
                        BackupNotes *notes = nullptr, QString *problem = nullptr);

// Why an archive (its two listings: `tar tzf` names and `tvzf` lines, in
// archive order) is not restored at all; empty when it may be. Refused:
// anything but regular files and folders (links of either kind, devices),
// a name held twice, an absolute name and a name with a ".." component.
QString restoreRefusal(const QStringList &names, const QStringList &verboseLines);

// Restores the two trees of the archive (a logical path). The archive is
// unpacked whole into an empty staging folder inside each tree first; only
// when every entry is there and each is a regular file or a folder does
// anything in storage change, and then only by renames, listed beforehand in
// a journal on the medium, so that a failed rename, or a power cut, puts back
// every file as it was. Names are handled as the bytes they are. An entry
// that a link now in storage would carry out of its tree, and the archive
// itself, are left out and named in *leftOut (logical paths). 0 on success;
// otherwise tar's status or an error number, storage as it was, and the
// reason in *problem.
int restoreBackupArchive(const QString &archive, QString *problem = nullptr,
                         QStringList *leftOut = nullptr);

// At start-up, before any sweep of leftovers: a restore cut short by a power
// cut is undone from its journal (every replaced file back, every new one
// gone), and the staging folders of restores are removed. False when a
// journal could not be carried out; the staging folders it names, which hold
// the files it replaced, are then left as they are, must not be swept, and
// are named in *kept (logical paths).
bool resolveInterruptedRestore(QStringList *kept = nullptr);

// At start-up, once resolveInterruptedRestore() has resolved everything: the
// program's own temporaries left anywhere in storage are removed on a thread
// of its own, so that the walk of a large storage holds no screen. A file
// the program holds open is a writer's at work and stays; a backup or a
// restore started meanwhile waits for the sweep first.
void sweepStorageAside();
// Waits until that sweep is done (at once when none runs).
void waitForStorageSweep();
// For tests: called on the sweep's thread before it walks.
void setStorageSweepHook(std::function<void()> hook);

// For tests: called before each change a restore makes in storage (a folder
// made, a rename, the journal's removal), numbered from 1. A non-zero return
// fails that change with the error number it returns.
void setRestoreStepHook(std::function<int(int)> hook);
