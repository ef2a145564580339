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

// Of an archive's listing (`tar tvzf` lines, in archive order) the names
// that may be restored: regular files and folders under
// "home/root/.config/Talvor/" or "internal/", with no ".." component and no
// absolute name. Links of either kind are never restored.
QStringList restorableEntries(const QStringList &names, const QStringList &verboseLines);

// Extracts the restorable entries into the root folder, leaving out the
// archive itself and every entry that a link now in storage would carry out
// of its tree. 0 on success; a non-zero status when tar failed or the
// archive holds nothing to restore.
int restoreBackupArchive(const QString &archive);
