#include "tuning/files/backuprestore.h"

#include "platform/rootfs.h"
#include "platform/shell.h"

#include <QDir>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

const char kBackupExclusions[] = "*.zarn\ncanlog.*\n*.kvl\n*.dlz\ndashodo.dat\n*.tgz\n*.TGZ";

namespace {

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
    return file.open() && file.write(bytes) == bytes.size() && file.flush();
}

QStringList lines(const QByteArray &output)
{
    return QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts);
}

// The real folder a path inside the root stands for, following the links
// that exist now; the part that does not exist yet is kept as written.
// Empty when a link on the way leads nowhere.
// `folder` + "/" + `name`, with one separator also when `folder` is "/".
QString child(const QString &folder, const QString &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QString resolvedFolder(const QString &root, const QStringList &parts)
{
    QString resolved = QFileInfo(root).canonicalFilePath();
    for (int i = 0; i < parts.size(); ++i) {
        const QString next = child(resolved, parts[i]);
        const QFileInfo info(next);
        if (info.isSymLink()) {
            resolved = info.canonicalFilePath();
            if (resolved.isEmpty())
                return {};
        } else if (info.exists()) {
            resolved = next;
        } else {
            return child(resolved, parts.mid(i).join('/'));
        }
    }
    return resolved;
}

bool within(const QString &path, const QString &folder)
{
    return !path.isEmpty() && !folder.isEmpty() &&
           (path == folder || path.startsWith(child(folder, QString())));
}

// Of the entries to restore, those that land inside the tree they name,
// through whatever links are in storage now, and that are not the archive
// being restored. tar follows a link met on an entry's way but replaces one
// that is the entry itself, so only the way to the entry is resolved.
QStringList entriesStayingInside(const QStringList &entries, const QString &archive)
{
    const QString root = rootDir();
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString realArchive = QFileInfo(archive).canonicalFilePath();
    QStringList keep;
    for (const QString &entry : entries) {
        const QString tree = entry.startsWith(kSettingsTree) ? kSettingsTree : kInternalTree;
        const QString top = resolvedFolder(root, tree.split('/', Qt::SkipEmptyParts));
        QStringList parts = entry.split('/', Qt::SkipEmptyParts);
        const QString name = parts.takeLast();
        const QString folder = resolvedFolder(root, parts);
        const QString place = child(folder, name);
        const bool isTop = entry == tree || entry == tree.chopped(1);
        if (!within(top, realRoot) || (!isTop && !within(place, top)) || place == realArchive) {
            std::fprintf(stderr, "not restoring %s\n", qPrintable(entry));
            continue;
        }
        keep << entry;
    }
    return keep;
}

// Names an archive file inside the root has as an archive entry, so that
// tar can leave it out: as reached through the root and through links.
QStringList entryNames(const QString &file)
{
    QStringList names;
    const QString logical = platform::logicalPath(file);
    if (logical.startsWith('/'))
        names << logical.mid(1);
    const QString realRoot = QFileInfo(rootDir()).canonicalFilePath();
    const QString real = child(QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath(),
                               QFileInfo(file).fileName());
    const QString prefix = child(realRoot, QString());
    if (real.startsWith(prefix))
        names << real.mid(prefix.size());
    names.removeDuplicates();
    return names;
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

    // tar writes a new file beside the old backup, which it replaces only
    // once the archive is whole: a power cut or a full medium part-way
    // leaves the previous backup as it was.
    const QString target = platform::sysPath(archive);
    QTemporaryFile partial(QFileInfo(target).absolutePath() + QStringLiteral("/.backup.XXXXXX"));
    if (!partial.open()) {
        std::fprintf(stderr, "cannot write into %s\n", qPrintable(archive));
        return -1;
    }

    QStringList args = {QStringLiteral("cvzf"), partial.fileName()};
    if (exclusions.isOpen())
        args << QStringLiteral("-X") << exclusions.fileName();
    // The archive being written, and the one it replaces, when they lie in
    // a tree being archived; taken as names, not patterns.
    args << QStringLiteral("--no-wildcards");
    for (const QString &name : entryNames(partial.fileName()) + entryNames(target))
        args << QStringLiteral("--exclude=") + name;
    args << QStringLiteral("-C") << rootDir();
    for (const QString &tree : {kSettingsTree, kInternalTree})
        if (QFileInfo(platform::sysPath('/' + tree)).isDir())
            args << tree.chopped(1);
    std::fprintf(stderr, "[tar %s]\n", qPrintable(args.join(' ')));
    int n = 1;
    const platform::ShellResult tar = platform::shell().runArgsLines(
        QStringLiteral("tar"), args, [&n, &progress, estimate](const QByteArray &) {
            if (progress)
                progress(++n, estimate);
        });
    if (tar.exitCode != 0)
        return tar.exitCode;

    // On the medium before it takes the backup's name.
    if (::fsync(partial.handle()) != 0)
        return errno ? errno : -1;
    partial.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                           QFile::ReadOther);
    if (::rename(QFile::encodeName(partial.fileName()).constData(),
                 QFile::encodeName(target).constData()) != 0) {
        const int err = errno;
        std::fprintf(stderr, "cannot name the backup %s\n", qPrintable(archive));
        return err ? err : -1;
    }
    partial.setAutoRemove(false);
    ::sync();
    return 0;
}

QStringList restorableEntries(const QStringList &names, const QStringList &verboseLines)
{
    QStringList keep;
    if (names.size() != verboseLines.size())
        return keep; // the two listings disagree: restore nothing
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        const QChar type = verboseLines[i].isEmpty() ? QChar() : verboseLines[i][0];
        if (type != '-' && type != 'd')
            continue; // links, devices, pipes
        if (!name.startsWith(kSettingsTree) && !name.startsWith(kInternalTree))
            continue;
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
    const QStringList keep =
        entriesStayingInside(restorableEntries(lines(names.output), lines(verbose.output)), path);
    if (keep.isEmpty()) {
        std::fprintf(stderr, "nothing to restore in %s\n", qPrintable(archive));
        return 1;
    }
    QTemporaryFile list;
    if (!writeTemporary(list, keep.join('\n').toLocal8Bit() + '\n'))
        return -1;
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
