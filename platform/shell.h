#pragma once
// Every shell command the program runs goes through one runner.
//
// On the target the runner hands the text to /bin/sh. In host mode
// (VELTRASTRAND_ROOT set) it runs only commands that stay inside the root
// folder; anything that would change the machine (network, clock, mounts,
// reboot, init scripts, writes into the root's /sys, /dev or /etc) is recorded
// and reported as a success without running. A file command that would reach
// outside the root is recorded and reported as a failure (-1). Tests install
// a ShellRecorder, which runs nothing and answers from a script.
//
// Paths that come from users, media, files or the controller are never pasted
// into a command unquoted: quote each with shellQuote(), or use runArgs().
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// Open files of ours a program takes as its standard input and output
// (-1: the runner's own channel), and the open folder it starts in (-1: the
// runner's own): its relative names are taken from that folder, never from
// a path a link may have taken meanwhile.
struct ChildFiles {
    int input = -1;
    int output = -1;
    int folder = -1;
};

struct ShellResult {
    int exitCode = 0;      // the command's exit status; -1 when it could not start
    QByteArray output;     // standard output
    bool executed = false; // false when only recorded
};

class ShellRunner {
public:
    virtual ~ShellRunner() = default;
    // Runs a command line through the shell.
    virtual ShellResult run(const QString &command) = 0;
    // Runs a program with an argument list, no shell in between.
    virtual ShellResult runArgs(const QString &program, const QStringList &args) = 0;
    // As runArgs, handing each line of the program's output (without its
    // newline) to `onLine` while the program runs; the event loop turns
    // meanwhile, holding back user input. The result holds the whole output as well. By default the
    // lines are handed over once runArgs has returned.
    virtual ShellResult runArgsLines(const QString &program, const QStringList &args,
                                     const std::function<void(const QByteArray &)> &onLine);
    // As runArgsLines, the program reading and writing the open files
    // `files` names and starting in its open folder, never a path: a name
    // swapped for a link meanwhile is never followed. A program whose
    // folder cannot be entered does not run (exit status 127). With an output file, the lines (and
    // the result's output) are the program's standard error. By default runArgs's output is written
    // to the output file.
    virtual ShellResult runArgsWith(const QString &program, const QStringList &args,
                                    const ChildFiles &files,
                                    const std::function<void(const QByteArray &)> &onLine);
};

// The runner the program uses: the system runner unless a test replaced it.
ShellRunner &shell();
// Replaces the runner (nullptr restores the system runner). Not owned.
void setShellRunner(ShellRunner *runner);

// Shorthands through shell().
ShellResult shellRun(const QString &command);
int shellSystem(const QString &command); // exit status only, like system()
ShellResult shellRunArgs(const QString &program, const QStringList &args);

// Single-quotes one argument for /bin/sh.
QString shellQuote(const QString &arg);

// The host-mode policy: true when the command may run for real. (The
// system runner judges an argument list as the list it is, never split
// again.)
bool hostModeAllows(const QString &command);

// The system runner; in host mode records what it refuses in recorded().
class SystemShell : public ShellRunner {
public:
    ShellResult run(const QString &command) override;
    ShellResult runArgs(const QString &program, const QStringList &args) override;
    ShellResult runArgsLines(const QString &program, const QStringList &args,
                             const std::function<void(const QByteArray &)> &onLine) override;
    ShellResult runArgsWith(const QString &program, const QStringList &args,
                            const ChildFiles &files,
                            const std::function<void(const QByteArray &)> &onLine) override;
    QStringList recorded() const;

private:
    void record(const QString &command);
    QStringList m_recorded;
};

// A runner for tests: records every command, runs none, and answers each with
// the first scripted result whose prefix the command starts with (exit 0 and
// no output when none matches). Safe to call from the receive thread while a
// test reads it.
class ShellRecorder : public ShellRunner {
public:
    ShellResult run(const QString &command) override;
    ShellResult runArgs(const QString &program, const QStringList &args) override;

    void script(const QString &prefix, int exitCode, const QByteArray &output = {});
    QStringList commands() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_commands;
    std::vector<std::pair<QString, ShellResult>> m_script;
};

} // namespace platform
