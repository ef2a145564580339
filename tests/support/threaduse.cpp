/*
 * Finds the first listed thread of this process with the given name under /proc/self/task and
 * reads its processor time and voluntary context switches; without a match the default ThreadUse
 * comes back.
 */
#include "support/threaduse.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <unistd.h>

ThreadUse threadUse(const QByteArray &name)
{
    ThreadUse use;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (stat.open(QIODevice::ReadOnly)) {
            // The fields after the command name, which is in parentheses:
            // user and system time in ticks of the kernel's clock.
            const QByteArray line = stat.readAll();
            // The name may itself hold spaces or parentheses, so the split starts after the last
            // one; f[0] is then the state, which puts user time at f[11].
            const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (f.size() > 12)
                use.cpuSeconds =
                    (f[11].toDouble() + f[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
        }
        // The prefix is 24 characters long, and startsWith() passes over the nonvoluntary line.
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:"))
                    use.sleeps = line.mid(24).trimmed().toLong();
        break;
    }
    return use;
}
