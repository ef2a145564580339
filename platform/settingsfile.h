#pragma once
// The program's settings files: the settings file of record (screens'
// layouts, brightness, user menus) and a layout exported to a medium.
// QSettings reads and writes through a link at its path, and would open a
// FIFO or a device put there, so every settings object is made here, and
// every write it does first takes away whatever is in the file's place that
// is not a file of the program's own (the link itself, never what it leads
// to): the file is then written in its own place.
#include <QSettings>
#include <QString>
#include <memory>

namespace platform {

// The real path of the settings file of record.
QString settingsFilePath();

// Takes away a link (never what it leads to), a FIFO, a socket or a device
// node at the real path where the program keeps a file of its own, so that a
// writer that would follow or open it makes a file of its own there. True
// when something was taken away.
bool clearOwnFilePath(const QString &realPath);

namespace detail {
struct ClearedPath {
    explicit ClearedPath(const QString &realPath);
    QString path;
};
} // namespace detail

class SettingsFile : private detail::ClearedPath, public QSettings {
public:
    // The settings file of record.
    SettingsFile();
    // An INI file at a real path of the program's own making (an export).
    explicit SettingsFile(const QString &realPath);
    ~SettingsFile() override;
    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    // Writes what was changed, after clearing the file's place. Hides
    // QSettings::sync: a call on this type always goes through the check.
    void sync();

protected:
    // QSettings writes by itself on an update request after a change.
    bool event(QEvent *event) override;
};

// A layout file the user picked (often on a medium), for reading only: null
// when what is at the path is not a plain file (a link is not followed, a
// FIFO or device is never opened) or cannot be read as settings.
std::unique_ptr<QSettings> openSettingsForReading(const QString &realPath);

} // namespace platform
