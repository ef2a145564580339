#pragma once
// The program's own saves: a file is written whole under a hidden, marked
// temporary name in its folder, flushed and renamed over the old one, so a
// power cut leaves the old file or the new one. A link at the destination is
// refused and never written through; the temporary is made fresh, never
// through a link either.
//
// The mark: every temporary the program leaves in a folder while it works
// starts with ".veltra-", so that a sweep of leftovers can never take a
// user's file for one.
#include "platform/fileops.h"

#include <QFile>
#include <QString>

namespace platform {

extern const char kTemporaryMark[]; // ".veltra-"

// Whether a name in a folder is one of the program's own temporaries: the
// mark, the file utilities' copy (".cp<N>.part") or a backup's temporary of
// earlier versions (".backup.XXXXXX").
bool isOwnTemporary(const QString &name);

// What a sweep takes. A marked folder is a restore's staging folder, which
// holds the files the restore replaced until its undo has succeeded: only
// start-up, once every journal is undone or set aside, takes marked folders;
// every other sweep (a save's, a copy's, a backup's, a stick's) takes files.
enum class Sweep { Files, FilesAndFolders };

// Removes the program's own temporaries from the real folder (and, with
// `recursive`, from the folders below it): files, and with
// Sweep::FilesAndFolders folders whole, each removed through the descriptor
// of the folder that holds it and only while it is the entry examined, never
// through a link. A file this process holds open is a writer's at work and
// stays. Returns how many were removed.
int sweepOwnTemporaries(const QString &realFolder, bool recursive, Sweep what = Sweep::Files);
// The same from the open folder `dir`; `shown` names it in the log.
int sweepOwnTemporariesAt(int dir, const QString &shown, bool recursive, Sweep what = Sweep::Files);

// Waits until the folders that saves handed to be swept so far are swept
// (the program's end waits for them the same way).
void waitForSaveSweeps();

// A file written whole and renamed into place; open() makes the temporary,
// commit() puts it in place. Until commit() the destination is untouched;
// a file that is neither committed nor cancelled is removed on destruction.
// The temporary stays open until it has its final name, so that no sweep
// takes it for a leftover. A save also has its folder (not the ones below
// it) swept of the files earlier saves, copies and backups left there when
// they were cut short, on a thread of its own that the save never waits
// for; marked folders stay, for start-up to judge.
class SafeSaveFile : public DescriptorFile {
public:
    explicit SafeSaveFile(const QString &realPath);
    ~SafeSaveFile() override;
    SafeSaveFile(const SafeSaveFile &) = delete;
    SafeSaveFile &operator=(const SafeSaveFile &) = delete;

    // Write-only. Refuses (false, with a message on standard error and in
    // errorString()) a destination that is a link or anything but a regular
    // file, a folder outside the places the program saves to (storage, the
    // sticks, the card, the settings folder) or reached through a link
    // below them, a folder it cannot write into, and the log being recorded
    // (at commit() too). A new file gets `newMode`; an old one keeps its
    // permissions.
    bool open(OpenMode mode) override;
    bool open(OpenMode mode, unsigned newMode);
    // Flushes the data to the medium and renames the temporary over the
    // destination. False (the destination untouched) when anything failed.
    bool commit();
    void cancelWriting();
    QString destination() const { return m_path; }
    // The destination's folder, open from open() until commit() or
    // cancelWriting(); -1 otherwise.
    int folderDescriptor() const { return m_dir; }

private:
    void dropTemporary();

    QString m_path;
    int m_dir = -1;
    QByteArray m_temporary;
};

// Writes `data` as the whole file at the real path. False, with a message in
// *error, when it was refused or failed (the old file is then as it was).
bool saveWholeFile(const QString &realPath, const QByteArray &data, QString *error = nullptr,
                   unsigned newMode = 0644);

} // namespace platform
