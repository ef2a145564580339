#pragma once
// Storage as bytes, for tests of the backup and the restore: names that are
// not UTF-8 are written, listed and removed as the medium holds them, which
// QDir and QTemporaryDir cannot do.
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <utility>

class TempRoot;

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

// Writes "/media/sda1/b.tgz" in the root, an archive made elsewhere from
// `files` (name below the root, contents).
bool stickArchive(const TempRoot &root, const QList<std::pair<QByteArray, QByteArray>> &files);
