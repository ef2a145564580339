#include "platform/shell.h"

#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <atomic>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace platform {

namespace {
SystemShell systemShell;
std::atomic<ShellRunner *> current{nullptr};
std::mutex recordMutex;

// Programs that only read or rearrange files. In host mode they run when every
// absolute path they name lies inside the root folder.
const QStringList &filePrograms()
{
    static const QStringList p = {
        "cat",    "cp",        "mv",       "rm",      "mkdir", "rmdir", "ls",      "tar",
        "gzip",   "gunzip",    "zip",      "unzip",   "sync",  "test",  "touch",   "find",
        "du",     "awk",       "grep",     "head",    "tail",  "sed",   "echo",    "ln",
        "chmod",  "sort",      "wc",       "true",    "false", "[",     "printf",  "cd",
        "md5sum", "sha256sum", "basename", "dirname", "stat",  "df",    "readlink"};
    return p;
}

struct Word {
    QString text;
    bool op = false;      // | ; & > < ( )
    bool expands = false; // holds a $ or ` the shell would expand
    bool tilde = false;   // begins with an unquoted ~, a home folder
};

// Splits a command line into words as /bin/sh does for the commands the
// program builds: quotes and backslashes are removed, a single-quoted part
// is taken literally, operators stand alone.
std::vector<Word> words(const QString &command)
{
    std::vector<Word> out;
    Word cur;
    bool any = false;
    QChar quote;
    auto flush = [&] {
        if (any || !cur.text.isEmpty())
            out.push_back(cur);
        cur = Word();
        any = false;
    };
    for (int i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (quote == '\'') {
            if (c == quote)
                quote = QChar();
            else
                cur.text += c;
            continue;
        }
        if (c == '\\' && i + 1 < command.size()) {
            const QChar next = command[++i];
            // Inside double quotes a backslash escapes only these.
            if (quote == '"' && !QStringLiteral("$`\"\\\n").contains(next))
                cur.text += c;
            if (next != '\n')
                cur.text += next;
            any = true;
            continue;
        }
        if (c == '$' || c == '`')
            cur.expands = true;
        if (quote == '"') {
            if (c == quote)
                quote = QChar();
            else
                cur.text += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            any = true;
        } else if (c.isSpace()) {
            flush();
        } else if (QStringLiteral("|;&><()").contains(c)) {
            flush();
            out.push_back(Word{QString(c), true, false, false});
        } else {
            if (c == '~' && !any && cur.text.isEmpty())
                cur.tilde = true;
            cur.text += c;
        }
    }
    flush();
    return out;
}

bool insideRoot(const QString &path, const QString &root)
{
    if (path == root || path.startsWith(root + '/')) {
        if (path.contains(QLatin1String("/../")) || path.endsWith(QLatin1String("/..")))
            return false;
        return true;
    }
    return false;
}

bool underMachineFolder(const QString &path, const QString &root)
{
    for (const char *dir : {"/sys", "/dev", "/etc", "/proc"}) {
        const QString d = root + QLatin1String(dir);
        if (path == d || path.startsWith(d + '/'))
            return true;
    }
    return false;
}

// Runs a program with no shell in between. With `onLine` the event loop
// turns while it runs (timers, painting, the controller's signals; taps wait
// until the program has ended, as they would while the call blocked) and
// each line of its output is handed over as it comes, without its newline;
// without, the call simply blocks. `files` hands the program open files of
// ours as its standard input and output; with an output file, the lines
// handed over and held are those of its standard error.
ShellResult execArgs(const QString &program, const QStringList &args,
                     const std::function<void(const QByteArray &)> &onLine,
                     const ChildFiles &files = ChildFiles())
{
    QProcess p;
    p.setProcessChannelMode(files.output >= 0 ? QProcess::SeparateChannels
                                              : QProcess::ForwardedErrorChannel);
    if (files.output >= 0)
        p.setReadChannel(QProcess::StandardError);
    if (files.input >= 0 || files.output >= 0 || files.folder >= 0)
        p.setChildProcessModifier([files] {
            // In the child, after its own channels are set up: the copies
            // dup2 makes stay open across exec. A folder it cannot enter
            // ends it before the program runs anywhere else.
            if (files.input >= 0)
                ::dup2(files.input, STDIN_FILENO);
            if (files.output >= 0)
                ::dup2(files.output, STDOUT_FILENO);
            if (files.folder >= 0 && ::fchdir(files.folder) != 0)
                ::_exit(127);
        });
    ShellResult r;
    auto deliver = [&p, &r, &onLine](bool all) {
        while (p.canReadLine() || (all && p.bytesAvailable() > 0)) {
            QByteArray line = p.canReadLine() ? p.readLine() : p.readAll();
            r.output += line;
            if (line.endsWith('\n'))
                line.chop(1);
            if (onLine)
                onLine(line);
        }
    };
    // Only a caller that wants lines gets a loop: the others may run on a
    // thread that has no event loop of its own.
    std::optional<QEventLoop> loop;
    if (onLine) {
        loop.emplace();
        QObject::connect(&p,
                         files.output >= 0 ? &QProcess::readyReadStandardError
                                           : &QProcess::readyReadStandardOutput,
                         &*loop, [&deliver] { deliver(false); });
        QObject::connect(&p, &QProcess::finished, &*loop, &QEventLoop::quit);
    }
    p.start(program, args);
    if (!p.waitForStarted()) {
        r.exitCode = -1;
        return r;
    }
    p.closeWriteChannel();
    if (loop && p.state() != QProcess::NotRunning)
        loop->exec(QEventLoop::ExcludeUserInputEvents);
    p.waitForFinished(-1); // also collects an exit the loop did not see
    deliver(true);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.executed = true;
    return r;
}

// ---- removable media in host mode ----
// The sticks and the SD card are folders under the root; which of them are
// mounted is the root's mount table (<root>/proc/mounts, one mount a line:
// device, mount point, type, options, 0, 0). The mount tests and unmounts
// the program runs are answered from that table, never by running them.

// A mount point as the table writes it: a space is "\040", and so on.
QString unescapeMountField(const QString &field)
{
    static const QRegularExpression octal(QStringLiteral("\\\\([0-7]{3})"));
    QString out = field;
    QRegularExpressionMatch m;
    qsizetype from = 0;
    while ((m = octal.match(out, from)).hasMatch()) {
        out.replace(m.capturedStart(), 4, QChar(m.captured(1).toInt(nullptr, 8)));
        from = m.capturedStart() + 1;
    }
    return out;
}

QString trimmedMountPath(QString path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Whether the table line's mount point is `point`: the same logical path, or
// the same folder reached through a link ("/USB1" linked to "media/sda1").
bool sameMountPoint(const QString &listed, const QString &point)
{
    if (listed == point)
        return true;
    const QString a = QFileInfo(sysPath(listed)).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(sysPath(point)).canonicalFilePath();
}

QString mountTablePath()
{
    return sysPath(QStringLiteral("/proc/mounts"));
}

bool mountListed(const QString &point)
{
    QFile table(mountTablePath());
    if (!table.open(QIODevice::ReadOnly))
        return false;
    while (!table.atEnd()) {
        const QStringList fields =
            QString::fromLocal8Bit(table.readLine(4096)).split(' ', Qt::SkipEmptyParts);
        if (fields.size() >= 2 &&
            sameMountPoint(trimmedMountPath(unescapeMountField(fields[1])), point))
            return true;
    }
    return false;
}

// Removes the lines of `point` from the table; true when one was there.
bool unlistMount(const QString &point)
{
    QFile table(mountTablePath());
    if (!table.open(QIODevice::ReadOnly))
        return false;
    QByteArray kept;
    bool found = false;
    while (!table.atEnd()) {
        const QByteArray line = table.readLine();
        const QStringList fields = QString::fromLocal8Bit(line).split(' ', Qt::SkipEmptyParts);
        if (fields.size() >= 2 &&
            sameMountPoint(trimmedMountPath(unescapeMountField(fields[1])), point)) {
            found = true;
            continue;
        }
        kept += line;
    }
    table.close();
    if (found) {
        QSaveFile out(mountTablePath());
        if (out.open(QIODevice::WriteOnly)) {
            out.write(kept);
            out.commit();
        }
    }
    return found;
}

enum class MountCommand { None, Test, Unmount };

// Recognises the program's mount tests and unmounts; `point` gets the
// logical mount point they name.
MountCommand mountCommand(const QString &command, QString *point)
{
    static const QRegularExpression grepTest(
        QStringLiteral("^mount \\| grep \"([^\"]+)\" >/dev/null$"));
    static const QRegularExpression pointTest(QStringLiteral("^/bin/mountpoint -q \"([^\"]+)\"$"));
    static const QRegularExpression umount(QStringLiteral("^/bin/umount (/\\S+)$"));
    QRegularExpressionMatch m;
    MountCommand kind = MountCommand::None;
    if ((m = grepTest.match(command)).hasMatch() || (m = pointTest.match(command)).hasMatch())
        kind = MountCommand::Test;
    else if ((m = umount.match(command)).hasMatch())
        kind = MountCommand::Unmount;
    if (kind != MountCommand::None)
        *point = trimmedMountPath(logicalPath(m.captured(1)));
    return kind;
}
} // namespace

namespace {

// What host mode does with a command: run it, record it as a machine command
// (reported as done), or refuse a file command that would reach outside the
// root folder (reported as a failure).
enum class Verdict { Run, Machine, Refuse };

Verdict judge(const std::vector<Word> &command)
{
    const QString root = rootFolder();
    if (root.isEmpty())
        return Verdict::Run;
    static const QRegularExpression binPath("^/(usr/)?s?bin/[^/]+$");
    static const QStringList patternPrograms = {"awk", "sed", "grep"};
    bool machine = false;
    bool expectProgram = true;
    bool skipSegment = false; // the rest of a machine command's words
    bool redirect = false;
    bool patternPending = false;
    for (const Word &w : command) {
        if (w.op) {
            if (redirect && w.text == "&")
                continue; // 2>&1: a descriptor, not a file
            redirect = w.text == ">" || w.text == "<";
            if (!redirect) {
                expectProgram = true;
                skipSegment = false;
            }
            continue;
        }
        if (skipSegment) {
            redirect = false;
            continue;
        }
        if (w.expands)
            return Verdict::Refuse; // an expansion could name any path
        if (expectProgram) {
            expectProgram = false;
            QString prog = w.text;
            bool known = true;
            if (prog.startsWith('/')) {
                known = binPath.match(prog).hasMatch();
                prog = prog.mid(prog.lastIndexOf('/') + 1);
            }
            if (!known || !filePrograms().contains(prog)) {
                machine = true;
                skipSegment = true;
                continue;
            }
            patternPending = patternPrograms.contains(prog);
            continue;
        }
        if (patternPending && !redirect && !w.text.startsWith('-')) {
            patternPending = false; // the program text of awk, sed or grep
            continue;
        }
        if (redirect && (w.text == "/dev/null" || (w.text.size() == 1 && w.text[0].isDigit()))) {
            redirect = false;
            continue;
        }
        // An option's value ("--file=/x") names a path as much as a word does.
        QString path = w.text;
        if (path.startsWith('-') && path.contains('='))
            path = path.mid(path.indexOf('=') + 1);
        if (path == ".." || path.startsWith(QLatin1String("../")) ||
            path.contains(QLatin1String("/../")))
            return Verdict::Refuse;
        const bool isPath = path.startsWith('/') || w.tilde;
        if (isPath && !insideRoot(path, root)) {
            // The machine's own folders named as the target names them: a
            // machine command, recorded. Any other path outside the root is
            // refused.
            if (w.tilde || !underMachineFolder(path, QString()))
                return Verdict::Refuse;
            machine = true;
            redirect = false;
            continue;
        }
        if (redirect && isPath && underMachineFolder(path, root)) {
            machine = true; // a write into the machine's own folders
        } else if (redirect && !isPath) {
            return Verdict::Refuse;
        }
        redirect = false;
    }
    return machine ? Verdict::Machine : Verdict::Run;
}

// A program and its arguments as the words the shell would have made.
std::vector<Word> argumentWords(const QString &program, const QStringList &args)
{
    std::vector<Word> out;
    out.push_back(Word{program, false, false, false});
    for (const QString &a : args)
        out.push_back(Word{a, false, false, false});
    return out;
}

QString commandLine(const QString &program, const QStringList &args)
{
    QString line = shellQuote(program);
    for (const QString &a : args)
        line += ' ' + shellQuote(a);
    return line;
}

// A refused or recorded command's answer: machine commands count as done,
// file commands that would leave the root as failed.
ShellResult notRun(Verdict verdict)
{
    return ShellResult{verdict == Verdict::Machine ? 0 : -1, {}, false};
}

} // namespace

bool hostModeAllows(const QString &command)
{
    return judge(words(command)) == Verdict::Run;
}

void SystemShell::record(const QString &command)
{
    {
        std::lock_guard<std::mutex> guard(recordMutex);
        m_recorded << command;
    }
    qCDebug(lcPlatform).noquote() << "host mode, not run:" << command;
}

ShellResult SystemShell::run(const QString &command)
{
    QString point;
    const MountCommand mount = hostMode() ? mountCommand(command, &point) : MountCommand::None;
    if (mount == MountCommand::Test)
        return ShellResult{mountListed(point) ? 0 : 1, {}, false};
    if (mount == MountCommand::Unmount) {
        record(command);
        // umount's status for "not mounted".
        return ShellResult{unlistMount(point) ? 0 : 32, {}, false};
    }
    if (hostMode()) {
        const Verdict verdict = judge(words(command));
        if (verdict != Verdict::Run) {
            record(command);
            return notRun(verdict);
        }
    }
    return execArgs(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, nullptr);
}

ShellResult SystemShell::runArgs(const QString &program, const QStringList &args)
{
    return runArgsLines(program, args, nullptr);
}

ShellResult SystemShell::runArgsLines(const QString &program, const QStringList &args,
                                      const std::function<void(const QByteArray &)> &onLine)
{
    if (hostMode()) {
        const QString line = commandLine(program, args);
        QString point;
        if (mountCommand(line, &point) != MountCommand::None)
            return run(line);
        const Verdict verdict = judge(argumentWords(program, args));
        if (verdict != Verdict::Run) {
            record(line);
            return notRun(verdict);
        }
    }
    return execArgs(program, args, onLine);
}

ShellResult SystemShell::runArgsWith(const QString &program, const QStringList &args,
                                     const ChildFiles &files,
                                     const std::function<void(const QByteArray &)> &onLine)
{
    if (hostMode()) {
        Verdict verdict = judge(argumentWords(program, args));
        // The folder it starts in must be in the root as well.
        const QString folder = files.folder >= 0 ? descriptorPath(files.folder) : QString();
        if (files.folder >= 0 && !insideRoot(folder, rootFolder()) &&
            !insideRoot(folder, QFileInfo(rootFolder()).canonicalFilePath()))
            verdict = Verdict::Refuse;
        if (verdict != Verdict::Run) {
            record(commandLine(program, args));
            return notRun(verdict);
        }
    }
    return execArgs(program, args, onLine, files);
}

QStringList SystemShell::recorded() const
{
    std::lock_guard<std::mutex> guard(recordMutex);
    return m_recorded;
}

ShellResult ShellRunner::runArgsLines(const QString &program, const QStringList &args,
                                      const std::function<void(const QByteArray &)> &onLine)
{
    ShellResult r = runArgs(program, args);
    if (onLine)
        for (const QByteArray &line : r.output.split('\n'))
            if (!line.isEmpty())
                onLine(line);
    return r;
}

ShellResult ShellRunner::runArgsWith(const QString &program, const QStringList &args,
                                     const ChildFiles &files,
                                     const std::function<void(const QByteArray &)> &onLine)
{
    ShellResult r = runArgs(program, args);
    if (files.output >= 0) {
        for (qsizetype done = 0; done < r.output.size();) {
            const ssize_t put =
                ::write(files.output, r.output.constData() + done, size_t(r.output.size() - done));
            if (put <= 0)
                break;
            done += put;
        }
        r.output.clear();
    }
    if (onLine)
        for (const QByteArray &line : r.output.split('\n'))
            if (!line.isEmpty())
                onLine(line);
    return r;
}

ShellResult ShellRecorder::run(const QString &command)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_commands << command;
    for (const auto &entry : m_script)
        if (command.startsWith(entry.first))
            return entry.second;
    return ShellResult{0, {}, false};
}

ShellResult ShellRecorder::runArgs(const QString &program, const QStringList &args)
{
    return run(commandLine(program, args));
}

void ShellRecorder::script(const QString &prefix, int exitCode, const QByteArray &output)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_script.emplace_back(prefix, ShellResult{exitCode, output, false});
}

QStringList ShellRecorder::commands() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_commands;
}

void ShellRecorder::clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_commands.clear();
}

ShellRunner &shell()
{
    ShellRunner *r = current.load();
    return r ? *r : systemShell;
}

void setShellRunner(ShellRunner *runner)
{
    current.store(runner);
}

ShellResult shellRun(const QString &command)
{
    return shell().run(command);
}

int shellSystem(const QString &command)
{
    return shell().run(command).exitCode;
}

ShellResult shellRunArgs(const QString &program, const QStringList &args)
{
    return shell().runArgs(program, args);
}

QString shellQuote(const QString &arg)
{
    static const QRegularExpression plain("^[A-Za-z0-9_./:=+-]+$");
    if (!arg.isEmpty() && plain.match(arg).hasMatch())
        return arg;
    QString q = arg;
    q.replace('\'', QLatin1String("'\\''"));
    return '\'' + q + '\'';
}

} // namespace platform
