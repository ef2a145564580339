#pragma once
// Storage as bytes, for tests of the backup and the restore: names that are
// not UTF-8 are written, listed and removed as the medium holds them, which
// QDir and QTemporaryDir cannot do.
#include "platform/shell.h"
#include "support/beside.h"
#include "support/temproot.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <utility>

// Runs the real tar with `args`; its exit status, -1 when it did not end.
int runTar(const QStringList &args);

// Writes a file whose path holds any bytes, making its folders.
bool putBytes(const QByteArray &path, const QByteArray &data);

// Every entry below a folder by its name's bytes ("name/" for a folder), with
// the contents of its files and where its links lead, sorted; nothing
// decoded, nothing skipped.
QList<QByteArray> byteTree(const QByteArray &folder, const QByteArray &relative = QByteArray());

// The two trees a restore may change, as byteTree lists them, leftovers of
// its own included.
QList<QByteArray> restoreTrees(const TempRoot &root);

// The staging folders of restores left in the two trees.
QStringList stagingLeft(const TempRoot &root);

// Removes the two trees whatever their names hold.
void clearRestoreTrees(const TempRoot &root);

// A test's temporary root for the backup and the restore: the real shell
// runs tar, and a folder beside the root is watched.
class RestoreRoot : public TempRoot {
public:
    RestoreRoot() { platform::setShellRunner(&m_system); }
    // Puts the root's own shell back and clears the two trees (names that
    // are not UTF-8 are beyond the temporary folder's own removal); whether
    // nothing beside the root changed.
    bool finish()
    {
        platform::setShellRunner(&shell());
        clearRestoreTrees(*this);
        return m_beside.unchanged();
    }
    const Beside &beside() const { return m_beside; }

private:
    Beside m_beside;
    platform::SystemShell m_system;
};

// Writes "/media/sda1/b.tgz" in the root, an archive made elsewhere from
// `files` (name below the root, contents).
bool stickArchive(const TempRoot &root, const QList<std::pair<QByteArray, QByteArray>> &files);
