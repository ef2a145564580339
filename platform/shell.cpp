#include "platform/shell.h"

#include "platform/rootfs.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <atomic>
#include <mutex>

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
    bool literal = false; // single-quoted: the shell expands nothing in it
};

// Splits a command line into words, keeping quoted strings whole. Good enough
// to classify the commands the program itself builds.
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
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                cur.text += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            any = true;
            cur.literal = c == '\'';
        } else if (c.isSpace()) {
            flush();
        } else if (QStringLiteral("|;&><()").contains(c)) {
            flush();
            out.push_back(Word{QString(c), true, false});
        } else {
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

ShellResult execShell(const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    ShellResult r;
    if (!p.waitForStarted()) {
        r.exitCode = -1;
        return r;
    }
    p.closeWriteChannel();
    p.waitForFinished(-1);
    r.output = p.readAllStandardOutput();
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

bool hostModeAllows(const QString &command)
{
    const QString root = rootFolder();
    if (root.isEmpty())
        return true;
    static const QRegularExpression binPath("^/(usr/)?s?bin/[^/]+$");
    static const QStringList patternPrograms = {"awk", "sed", "grep"};
    bool expectProgram = true;
    bool redirect = false;
    bool patternPending = false;
    for (const Word &w : words(command)) {
        if (w.op) {
            if (redirect && w.text == "&")
                continue; // 2>&1: a descriptor, not a file
            redirect = w.text == ">" || w.text == "<";
            if (!redirect)
                expectProgram = true;
            continue;
        }
        if (!w.literal && (w.text.contains('$') || w.text.contains('`')))
            return false; // an expansion could name any path
        if (expectProgram) {
            expectProgram = false;
            QString prog = w.text;
            if (prog.startsWith('/')) {
                if (!binPath.match(prog).hasMatch())
                    return false;
                prog = prog.mid(prog.lastIndexOf('/') + 1);
            }
            if (!filePrograms().contains(prog))
                return false;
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
        const bool isPath = w.text.startsWith('/') || w.text.startsWith('~');
        if (isPath && !insideRoot(w.text, root))
            return false;
        if (w.text == ".." || w.text.startsWith(QLatin1String("../")) ||
            w.text.contains(QLatin1String("/../")))
            return false;
        if (redirect && (!isPath || underMachineFolder(w.text, root)))
            return false;
        redirect = false;
    }
    return true;
}

ShellResult SystemShell::run(const QString &command)
{
    QString point;
    const MountCommand mount = hostMode() ? mountCommand(command, &point) : MountCommand::None;
    if (mount == MountCommand::Test)
        return ShellResult{mountListed(point) ? 0 : 1, {}, false};
    if (mount == MountCommand::Unmount) {
        {
            std::lock_guard<std::mutex> guard(recordMutex);
            m_recorded << command;
        }
        qDebug().noquote() << "host mode, not run:" << command;
        // umount's status for "not mounted".
        return ShellResult{unlistMount(point) ? 0 : 32, {}, false};
    }
    if (hostMode() && !hostModeAllows(command)) {
        {
            std::lock_guard<std::mutex> guard(recordMutex);
            m_recorded << command;
        }
        qDebug().noquote() << "host mode, not run:" << command;
        return ShellResult{0, {}, false};
    }
    return execShell(command);
}

ShellResult SystemShell::runArgs(const QString &program, const QStringList &args)
{
    QString line = shellQuote(program);
    for (const QString &a : args)
        line += ' ' + shellQuote(a);
    return run(line);
}

QStringList SystemShell::recorded() const
{
    std::lock_guard<std::mutex> guard(recordMutex);
    return m_recorded;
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
    QString line = shellQuote(program);
    for (const QString &a : args)
        line += ' ' + shellQuote(a);
    return run(line);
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
