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
// data logs in both forms, the odometer file and archives (a backup kept in
// internal storage would otherwise hold itself, or yesterday's).
extern const char kBackupExclusions[];

// Writes the archive (a logical path): tar writes a temporary file in the
// same folder, which replaces the archive only once tar has succeeded.
// `progress` is called with each line tar reports, as it reports it (the
// event loop turns meanwhile), and the estimated entry count. Returns tar's
// exit status, -1 when it could not run or the folder cannot be written, or
// the error of the final rename.
int createBackupArchive(const QString &archive, const std::function<void(int, int)> &progress);

// Why an archive (its two listings: `tar tzf` names and `tvzf` lines, in
// archive order) is not restored at all; empty when it may be. Refused:
// anything but regular files and folders (links of either kind, devices),
// a name held twice, an absolute name and a name with a ".." component.
QString restoreRefusal(const QStringList &names, const QStringList &verboseLines);

// Restores the two trees of the archive (a logical path). The archive is
// unpacked whole into an empty staging folder inside each tree first; only
// when every entry is there and each is a regular file or a folder does
// anything in storage change, and then only by renames, undone if one fails.
// An entry that a link now in storage would carry out of its tree, and the
// archive itself, are left out. 0 on success; otherwise tar's status or an
// error number, storage as it was, and the reason in *problem.
int restoreBackupArchive(const QString &archive, QString *problem = nullptr);
