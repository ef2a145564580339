#pragma once
// The program's settings files: the settings file of record (screens'
// layouts, brightness, user menus) and a layout exported to or imported from
// a medium.
//
// QSettings opens its file by name to read it, takes a lock file beside it
// (opening one that is there to read its holder) and writes through a link
// at the name, so it never works on the file itself: every settings object
// here works on a private copy in a folder of the program's own making. The
// file is read once, through one descriptor that follows no link and opens
// no FIFO or device, and with a bound; what QSettings writes into the copy
// is put in place with the one safe save (a marked temporary renamed over
// the name, so a link there is replaced, never followed). Nothing of the
// file's own folder but the file and the save's temporary is ever touched.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace platform {

// The real path of the settings file of record.
QString settingsFilePath();

// Removes the private folders of the settings files left by earlier runs
// that stopped without cleaning up (a signal, a power cut); a folder a
// running process holds stays. Returns how many were removed.
int removeLeftoverPrivateFolders();

// Takes away a link (never what it leads to), a FIFO, a socket or a device
// node at the real path where the program keeps a file of its own. True
// when something was taken away.
bool clearOwnFilePath(const QString &realPath);

// The most a layout file read from a medium may hold; a layout is a few
// kilobytes.
constexpr qint64 kLayoutFileLimit = 1024 * 1024;
// The most the program reads of a settings file of its own: far above what
// ten screens of layouts hold; a larger one is read as empty and never saved
// over.
constexpr qint64 kSettingsFileLimit = 32 * 1024 * 1024;
// The bound in force for the program's own settings files:
// kSettingsFileLimit unless set otherwise. A test whose subject is a file
// past the bound lowers it, so that such a file takes kilobytes to make and
// read rather than tens of megabytes; 0 puts kSettingsFileLimit back.
qint64 settingsFileLimit();
void setSettingsFileLimit(qint64 bytes);

// What reading a settings file found.
enum class SettingsRead {
    Read,      // a plain file within the bound
    Missing,   // nothing at the name
    NotAFile,  // a link, FIFO, socket, device or folder: never opened
    TooLarge,  // more than the bound
    Unreadable // a plain file that cannot be read (permissions, I/O)
};

// Reads the whole real file through one descriptor (O_NOFOLLOW|O_NONBLOCK,
// the entry opened the one examined) and at most `limit` bytes of it.
SettingsRead readSettingsText(const QString &realPath, qint64 limit, QByteArray *text);

namespace detail {
// Called on every private copy just written, before it gets its own time
// stamp; a test puts in one that gives every copy one stamp, as a file
// system whose clock moves in coarse steps would.
extern void (*privateCopyWritten)(int fd);

// The private copy a SettingsFile works on, made before QSettings reads it.
struct PrivateCopy {
    explicit PrivateCopy(const QString &realPath);
    // Makes the copy hold what the file holds now (empty when it is no
    // plain file of ours).
    void refresh();
    QString path;                       // the file itself
    QString copy;                       // the copy QSettings works on
    std::optional<QByteArray> held;     // the file's bytes at the last look
    std::pair<ino_t, qint64> copyStamp; // the copy as refresh() left it
    bool copyWhole = true;              // the copy holds all the file holds: a save may go on
    bool saveFailed = false;
    QString saveError; // why the last save failed, in words
};
} // namespace detail

// What the user is told when a save of the settings file of record was
// refused or failed.
QString settingsNotSavedMessage();

class SettingsFile : private detail::PrivateCopy, public QSettings {
public:
    // The settings file of record.
    SettingsFile();
    // An INI file at a real path of the program's own making (an export).
    explicit SettingsFile(const QString &realPath);
    ~SettingsFile() override;
    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    // Takes in what changed in the file since, writes what was changed into
    // the copy and puts the copy in place with the safe save. Hides
    // QSettings::sync: a call on this type always goes through the save.
    // Refused, the file left as it is, when a plain file at the name could
    // not be read whole, no private folder could be made in the root's
    // temporary folder, or the copy was not written or read back whole.
    void sync();
    // QSettings' status, or AccessError when a save was refused or failed
    // since the last one that went through (the file is then as it was).
    QSettings::Status status() const;
    // Why the last save was refused or failed, in words; empty otherwise.
    QString saveFailure() const { return saveFailed ? saveError : QString(); }

protected:
    // QSettings writes by itself on an update request after a change.
    bool event(QEvent *event) override;
};

// A layout file the user picked (often on a medium), for reading only: read
// once with readSettingsText within kLayoutFileLimit and parsed from a
// private copy. Null, with the reason in *why when given, when it is no
// plain file, too large, unreadable or cannot be read as settings (then
// *why is Unreadable).
std::unique_ptr<QSettings> openSettingsForReading(const QString &realPath,
                                                  SettingsRead *why = nullptr);

} // namespace platform
