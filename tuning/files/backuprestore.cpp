#include "tuning/files/backuprestore.h"

#include "platform/log.h"
#include "platform/pathwithin.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "platform/shell.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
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

// `folder` + "/" + `name`, with one separator also when `folder` is "/".
QString child(const QString &folder, const QString &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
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
    vlog::info(lcTuning(), "numfiles=%d\n", estimate);

    QTemporaryFile exclusions;
    if (!writeTemporary(exclusions, QByteArray(kBackupExclusions)))
        vlog::info(lcTuning(), "cannot write the backup exclusions\n");

    // tar writes a new file beside the old backup, which it replaces only
    // once the archive is whole: a power cut or a full medium part-way
    // leaves the previous backup as it was.
    const QString target = platform::sysPath(archive);
    QTemporaryFile partial(QFileInfo(target).absolutePath() + QLatin1Char('/') +
                           QLatin1String(platform::kTemporaryMark) +
                           QStringLiteral("backup.XXXXXX"));
    if (!partial.open()) {
        vlog::info(lcTuning(), "cannot write into %s\n", qPrintable(archive));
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
    vlog::info(lcTuning(), "[tar %s]\n", qPrintable(args.join(' ')));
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
        vlog::info(lcTuning(), "cannot name the backup %s\n", qPrintable(archive));
        return err ? err : -1;
    }
    partial.setAutoRemove(false);
    ::sync();
    return 0;
}

namespace {
// A name from an archive as a message shows it: a long one shortened.
QString shownName(const QString &name)
{
    return name.size() <= 48 ? name : name.left(45) + QStringLiteral("...");
}
} // namespace

QString restoreRefusal(const QStringList &names, const QStringList &verboseLines)
{
    if (names.size() != verboseLines.size())
        return QStringLiteral("the archive's two listings disagree");
    QSet<QString> seen;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        const QChar type = verboseLines[i].isEmpty() ? QChar() : verboseLines[i][0];
        if (type == 'h')
            return QStringLiteral("it holds a hard link: ") + shownName(name);
        if (type != '-' && type != 'd')
            return QStringLiteral("it holds a link or a special file: ") + shownName(name);
        if (name.startsWith('/'))
            return QStringLiteral("it holds an absolute name: ") + shownName(name);
        QStringList parts = name.split('/', Qt::SkipEmptyParts);
        parts.removeAll(QStringLiteral("."));
        if (parts.contains(QStringLiteral("..")))
            return QStringLiteral("it holds a name that climbs out: ") + shownName(name);
        const QString key = parts.join('/');
        if (key.isEmpty())
            return QStringLiteral("it holds an empty name");
        if (seen.contains(key))
            return QStringLiteral("it holds twice: ") + shownName(name);
        seen.insert(key);
    }
    return {};
}

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

int lstatOf(const QString &path, struct stat *st)
{
    return ::lstat(encoded(path).constData(), st) == 0 ? 0 : errno;
}

// A staged entry: its path below the tree and whether it is a folder.
struct Staged {
    QString relative;
    bool folder;
};

// The staged tree, folders before what they hold; refused (a message in
// *problem) when anything in it is not a folder or a regular file of its own.
bool stagedEntries(const QString &top, const QString &relative, QList<Staged> *out,
                   QString *problem)
{
    const QString here = relative.isEmpty() ? top : child(top, relative);
    const QStringList names = QDir(here).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString rel = relative.isEmpty() ? name : child(relative, name);
        struct stat st {};
        if (lstatOf(child(top, rel), &st) != 0) {
            *problem = QStringLiteral("cannot examine ") + shownName(rel);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *out << Staged{rel, true};
            if (!stagedEntries(top, rel, out, problem))
                return false;
        } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
            *out << Staged{rel, false};
        } else {
            *problem = QStringLiteral("it unpacked something other than a file or a folder: ") +
                       shownName(rel);
            return false;
        }
    }
    return true;
}

// One of the two trees restored: unpacked whole into an empty staging
// folder inside the tree (so on its file system), then moved into place.
struct TreeRestore {
    QString tree;    // "internal", as named in the archive
    QString real;    // the tree's real folder
    QString staging; // the staging folder inside it
    QList<Staged> entries;
};

// One change made in storage, undone in reverse order when a later one
// fails.
struct Change {
    QString destination;
    QString kept; // where the file it replaced waits; empty: there was none
    bool folderMade = false;
};

void undo(const QList<Change> &changes)
{
    for (int i = changes.size() - 1; i >= 0; --i) {
        const Change &c = changes[i];
        if (c.folderMade) {
            ::rmdir(encoded(c.destination).constData());
            continue;
        }
        ::unlink(encoded(c.destination).constData());
        if (!c.kept.isEmpty())
            ::rename(encoded(c.kept).constData(), encoded(c.destination).constData());
    }
}

// Where a staged entry goes: its real folder, followed through the links in
// storage that stay inside the tree. Empty with *skip when a link on the way
// leads out of the tree (the entry is left out); empty with *err when
// something other than a folder is in the way (the restore is refused).
QString destinationFolder(const QString &treeReal, const QString &relativeFolder, bool *skip,
                          int *err)
{
    QString folder = treeReal;
    for (const QString &part : relativeFolder.split('/', Qt::SkipEmptyParts)) {
        const QString next = child(folder, part);
        struct stat st {};
        const int e = lstatOf(next, &st);
        if (e == ENOENT) {
            folder = next; // made when the entries move into place
            continue;
        }
        if (e != 0) {
            *err = e;
            return {};
        }
        if (S_ISDIR(st.st_mode)) {
            folder = next;
        } else if (S_ISLNK(st.st_mode)) {
            if (!platform::realPathWithin(next, treeReal) || !QFileInfo(next).isDir()) {
                *skip = true;
                return {};
            }
            folder = QFileInfo(next).canonicalFilePath();
        } else {
            *err = ENOTDIR;
            return {};
        }
    }
    return folder;
}

void removeStaging(const QList<TreeRestore> &trees)
{
    for (const TreeRestore &t : trees)
        if (!t.staging.isEmpty())
            QDir(t.staging).removeRecursively();
}

} // namespace

int restoreBackupArchive(const QString &archive, QString *problem)
{
    QString ignored;
    QString &why = problem ? *problem : ignored;
    why.clear();
    const QString path = platform::sysPath(archive);
    const platform::ShellResult names =
        platform::shellRunArgs(QStringLiteral("tar"), {QStringLiteral("tzf"), path});
    if (names.exitCode != 0)
        return names.exitCode;
    const platform::ShellResult verbose =
        platform::shellRunArgs(QStringLiteral("tar"), {QStringLiteral("tvzf"), path});
    if (verbose.exitCode != 0)
        return verbose.exitCode;
    const QStringList listed = lines(names.output);
    why = restoreRefusal(listed, lines(verbose.output));
    if (!why.isEmpty()) {
        vlog::info(lcTuning(), "not restoring %s: %s\n", qPrintable(archive), qPrintable(why));
        return 1;
    }

    QList<TreeRestore> trees;
    for (const QString &tree : {kSettingsTree, kInternalTree}) {
        const QString name = tree.chopped(1);
        for (const QString &entry : listed)
            if (entry == name || entry.startsWith(tree)) {
                trees << TreeRestore{name, child(rootDir(), name), QString(), {}};
                break;
            }
    }
    if (trees.isEmpty()) {
        why = QStringLiteral("it holds nothing to restore");
        vlog::info(lcTuning(), "nothing to restore in %s\n", qPrintable(archive));
        return 1;
    }

    // Every tree unpacked whole before anything in storage changes: a full
    // medium or a cut archive fails here, with storage as it was.
    for (TreeRestore &t : trees) {
        if (!QDir().mkpath(t.real) || !platform::realPathWithin(t.real, rootDir())) {
            why = QStringLiteral("cannot write into /") + t.tree;
            removeStaging(trees);
            return EACCES;
        }
        QByteArray pattern = encoded(child(t.real, QLatin1String(platform::kTemporaryMark) +
                                                       QStringLiteral("restore.XXXXXX")));
        if (!::mkdtemp(pattern.data())) {
            const int err = errno;
            why = QStringLiteral("cannot write into /") + t.tree;
            removeStaging(trees);
            return err;
        }
        t.staging = QFile::decodeName(pattern);
        const QStringList args = {QStringLiteral("xzf"),
                                  path,
                                  QStringLiteral("-C"),
                                  t.staging,
                                  QStringLiteral("--no-same-owner"),
                                  QStringLiteral("--no-same-permissions"),
                                  t.tree};
        vlog::info(lcTuning(), "[tar %s]\n", qPrintable(args.join(' ')));
        const int status = platform::shellRunArgs(QStringLiteral("tar"), args).exitCode;
        if (status != 0) {
            why = QStringLiteral("the archive could not be unpacked whole");
            removeStaging(trees);
            return status;
        }
        if (!stagedEntries(child(t.staging, t.tree), QString(), &t.entries, &why)) {
            vlog::info(lcTuning(), "not restoring %s: %s\n", qPrintable(archive), qPrintable(why));
            removeStaging(trees);
            return 1;
        }
    }

    // Where each entry goes, judged before anything moves.
    struct Move {
        QString from;
        QString to;
        bool folder;
        bool replaces;
    };
    QList<Move> moves;
    struct stat archiveStat {};
    const bool archiveKnown = ::stat(encoded(path).constData(), &archiveStat) == 0;
    for (const TreeRestore &t : trees) {
        for (const Staged &s : t.entries) {
            bool skip = false;
            int err = 0;
            const QFileInfo rel(s.relative);
            const QString folder = destinationFolder(
                t.real, rel.path() == QLatin1String(".") ? QString() : rel.path(), &skip, &err);
            if (skip) {
                vlog::info(lcTuning(), "not restoring %s/%s: a link leads out of /%s\n",
                           qPrintable(t.tree), qPrintable(s.relative), qPrintable(t.tree));
                continue;
            }
            if (err) {
                why = QStringLiteral("something other than a folder is in the way of ") +
                      shownName(s.relative);
                removeStaging(trees);
                return err;
            }
            const QString to = child(folder, rel.fileName());
            struct stat st {};
            const int e = lstatOf(to, &st);
            bool replaces = false;
            if (e == 0) {
                if (archiveKnown && st.st_dev == archiveStat.st_dev &&
                    st.st_ino == archiveStat.st_ino) {
                    vlog::info(lcTuning(), "not restoring %s/%s: the archive itself\n",
                               qPrintable(t.tree), qPrintable(s.relative));
                    continue;
                }
                if (s.folder && S_ISLNK(st.st_mode)) {
                    // Its entries are judged through the link one by one.
                    continue;
                }
                const bool fits =
                    s.folder ? S_ISDIR(st.st_mode) : (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
                if (!fits) {
                    why = QStringLiteral("something of another kind is in the way of ") +
                          shownName(s.relative);
                    removeStaging(trees);
                    return EEXIST;
                }
                if (s.folder)
                    continue; // there already
                replaces = true;
            } else if (e != ENOENT) {
                why = QStringLiteral("cannot examine ") + shownName(s.relative);
                removeStaging(trees);
                return e;
            }
            moves << Move{child(child(t.staging, t.tree), s.relative), to, s.folder, replaces};
        }
    }

    // Only renames from here on, each undone if a later one fails.
    QList<Change> changes;
    int kept = 0;
    for (const Move &m : moves) {
        int err = 0;
        if (m.folder) {
            // The folder is made anew: its staged copy still holds entries
            // that move one by one.
            struct stat st {};
            ::stat(encoded(m.from).constData(), &st);
            if (::mkdir(encoded(m.to).constData(), st.st_mode & 07777) != 0)
                err = errno;
            else
                changes << Change{m.to, QString(), true};
        } else {
            Change c{m.to, QString(), false};
            if (m.replaces) {
                const TreeRestore *owner = nullptr;
                for (const TreeRestore &t : trees)
                    if (m.from.startsWith(child(t.staging, QString())))
                        owner = &t;
                c.kept = child(owner->staging, QStringLiteral("kept%1").arg(kept++));
                if (::rename(encoded(m.to).constData(), encoded(c.kept).constData()) != 0)
                    err = errno;
            }
            if (!err && ::rename(encoded(m.from).constData(), encoded(m.to).constData()) != 0) {
                err = errno;
                if (!c.kept.isEmpty())
                    ::rename(encoded(c.kept).constData(), encoded(m.to).constData());
            } else if (!err) {
                changes << c;
            }
        }
        if (err) {
            why =
                QStringLiteral("cannot move into place: ") + shownName(platform::logicalPath(m.to));
            undo(changes);
            removeStaging(trees);
            return err;
        }
    }
    removeStaging(trees);
    return 0;
}
