/*
 * Packs the settings folder and the internal folder into a gzipped tar and unpacks such an archive
 * again, running tar through the platform's shell helpers. Both directions use names relative to
 * the root folder, which tar enters with -C, so the two tree prefixes that choose what is packed
 * also filter what is restored. A restore lists the archive twice, keeps the entries that pass
 * restorableEntries and hands tar exactly that list.
 */
#include "tuning/backuprestore.h"

#include "platform/rootfs.h"
#include "platform/shell.h"

#include <QDir>
#include <QTemporaryFile>
#include <cstdio>

const char kBackupExclusions[] = "*.zarn\ncanlog.*\n*.kvl\n*.dlz\ndashodo.dat";

namespace {

// The trailing slash matters: the prefix test then turns away a sibling such as internal2/x, while
// tar's own entry for the folder, internal/, still matches.
const QString kSettingsTree = QStringLiteral("home/root/.config/Talvor/");
const QString kInternalTree = QStringLiteral("internal/");

QString rootDir()
{
    const QString root = platform::rootFolder();
    return root.isEmpty() ? QStringLiteral("/") : root;
}

// A temporary file inside the root folder's /tmp holding `bytes`.
bool writeTemporary(QTemporaryFile &file, const QByteArray &bytes)
{
    QDir().mkpath(platform::sysPath(QStringLiteral("/tmp")));
    file.setFileTemplate(platform::sysPath(QStringLiteral("/tmp")) +
                         QStringLiteral("/veltra.XXXXXX"));
    // Flushed because tar, another process, opens the file by name while it is still open here.
    // The QTemporaryFile deletes it on destruction, so it must outlive the tar run.
    return file.open() && file.write(bytes) == bytes.size() && file.flush();
}

QStringList lines(const QByteArray &output)
{
    return QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts);
}

} // namespace

QString backupArchiveName(const QDate &day)
{
    return QStringLiteral("Dash_Config_") + day.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".tgz");
}

int createBackupArchive(const QString &archive, const std::function<void(int, int)> &progress)
{
    int estimate = 0;
    const platform::ShellResult count = platform::shellRun(
        QStringLiteral("ls -lR %1/* | wc -l")
            .arg(platform::shellQuote(platform::sysPath(QStringLiteral("/internal")))));
    if (count.exitCode == 0)
        std::sscanf(count.output.constData(), "%d", &estimate);
    if (estimate <= 0)
        estimate = 25;
    std::fprintf(stderr, "numfiles=%d\n", estimate);

    QTemporaryFile exclusions;
    if (!writeTemporary(exclusions, QByteArray(kBackupExclusions)))
        std::fprintf(stderr, "cannot write the backup exclusions\n");

    QStringList args = {QStringLiteral("cvzf"), platform::sysPath(archive)};
    if (exclusions.isOpen())
        args << QStringLiteral("-X") << exclusions.fileName();
    args << QStringLiteral("-C") << rootDir();
    for (const QString &tree : {kSettingsTree, kInternalTree})
        if (QFileInfo(platform::sysPath('/' + tree)).isDir())
            args << tree.chopped(1);
    std::fprintf(stderr, "[tar %s]\n", qPrintable(args.join(' ')));
    const platform::ShellResult tar = platform::shellRunArgs(QStringLiteral("tar"), args);
    int n = 1;
    // The output is complete only once tar has ended, so these calls follow the archiving; the
    // first one reports 2.
    for (const QString &line : lines(tar.output)) {
        (void)line;
        if (progress)
            progress(++n, estimate);
    }
    return tar.exitCode;
}

QStringList restorableEntries(const QStringList &names, const QStringList &verboseLines)
{
    QStringList keep;
    if (names.size() != verboseLines.size())
        return keep; // the two listings disagree: restore nothing
    // Line i of both listings is the same entry: the plain one gives the bare name, the verbose
    // one gives the type as its first character.
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        const QChar type = verboseLines[i].isEmpty() ? QChar() : verboseLines[i][0];
        if (type != '-' && type != 'd')
            continue; // links, devices, pipes
        if (!name.startsWith(kSettingsTree) && !name.startsWith(kInternalTree))
            continue;
        // internal/../etc/x passes the prefix test but leaves the tree; internal/a..b has no such
        // component and is kept.
        if (name.split('/').contains(QStringLiteral("..")))
            continue;
        keep << name;
    }
    return keep;
}

int restoreBackupArchive(const QString &archive)
{
    const QString path = platform::sysPath(archive);
    const platform::ShellResult names =
        platform::shellRunArgs(QStringLiteral("tar"), {QStringLiteral("tzf"), path});
    if (names.exitCode != 0)
        return names.exitCode;
    const platform::ShellResult verbose =
        platform::shellRunArgs(QStringLiteral("tar"), {QStringLiteral("tvzf"), path});
    if (verbose.exitCode != 0)
        return verbose.exitCode;
    const QStringList keep = restorableEntries(lines(names.output), lines(verbose.output));
    if (keep.isEmpty()) {
        std::fprintf(stderr, "nothing to restore in %s\n", qPrintable(archive));
        return 1;
    }
    QTemporaryFile list;
    if (!writeTemporary(list, keep.join('\n').toLocal8Bit() + '\n'))
        return -1;
    // With --no-recursion a listed folder stands for itself alone; otherwise tar would extract all
    // that lies below it, dropped entries included.
    const QStringList args = {QStringLiteral("xzf"),
                              path,
                              QStringLiteral("-C"),
                              rootDir(),
                              QStringLiteral("--no-recursion"),
                              QStringLiteral("-T"),
                              list.fileName()};
    std::fprintf(stderr, "[tar %s]\n", qPrintable(args.join(' ')));
    return platform::shellRunArgs(QStringLiteral("tar"), args).exitCode;
}
