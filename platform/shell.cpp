#include "platform/shell.h"

#include "platform/rootfs.h"

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>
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
        "cat",    "cp",        "mv",       "rm",      "mkdir", "rmdir", "ls",     "tar",
        "gzip",   "gunzip",    "zip",      "unzip",   "sync",  "test",  "touch",  "find",
        "du",     "awk",       "grep",     "head",    "tail",  "sed",   "echo",   "ln",
        "chmod",  "sort",      "wc",       "true",    "false", "[",     "printf", "cd",
        "md5sum", "sha256sum", "basename", "dirname", "stat",  "df"};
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
