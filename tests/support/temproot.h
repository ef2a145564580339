#pragma once
// A temporary root folder for one test: sets host mode (VELTRASTRAND_ROOT),
// points the settings file into it, lays out the folders the program expects
// and installs a shell recorder, so that nothing touches the real machine.
// Everything is restored when the object goes away; when roots overlap, the
// newest one alive is in force.
#include "platform/shell.h"

#include <QString>
#include <QTemporaryDir>

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // The real folder.
    QString path() const { return m_dir.path(); }
    // The real path of a logical one ("/internal/logs" -> "<root>/internal/logs").
    QString real(const QString &logical) const;

    // Writes a file (creating its folders) at a logical path.
    bool writeFile(const QString &logical, const QByteArray &contents) const;
    QByteArray readFile(const QString &logical) const;
    // Makes the settings file one the program cannot read whole (past its
    // read bound, lowered to kilobytes until the last root goes), so that
    // every save over it must be refused; returns its bytes, which such a
    // save must leave as they are.
    QByteArray settingsPastTheReadBound() const;

    // The recorder that answers shell commands while this root is active.
    platform::ShellRecorder &shell() { return m_shell; }

private:
    void activate();

    QTemporaryDir m_dir;
    platform::ShellRecorder m_shell;
};
