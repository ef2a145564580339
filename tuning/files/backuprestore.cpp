#include "tuning/files/backuprestore.h"

#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "platform/shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

const char kBackupExclusions[] = "*.zarn\ncanlog.*\n*.kvl\n*.dlz\ndashodo.dat\n*.tgz\n*.TGZ";

namespace {

// The program's own temporaries by every name they may have (the mark, a
// copy's, an earlier backup's), at any depth, as tar's patterns: restored
// elsewhere, a restore's journal among them would be obeyed there.
QByteArray ownTemporaryPatterns()
{
    const QByteArray alnum = "[A-Za-z0-9]";
    return QByteArray(platform::kTemporaryMark) + "?*\n" +
           ".cp[0-9].part\n.cp[0-9][0-9].part\n.cp[0-9][0-9][0-9].part\n" + ".backup." +
           alnum.repeated(6);
}

// The two trees a backup holds, as the archive names them; a journal refers
// to them by their place here.
const std::array<QString, 2> kTrees = {QStringLiteral("home/root/.config/Talvor"),
                                       QStringLiteral("internal")};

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

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

// A name from an archive or storage as a message shows it: a long one
// shortened.
QString shownName(const QString &name)
{
    return name.size() <= 48 ? name : name.left(45) + QStringLiteral("...");
}

QString shownName(const QByteArray &name)
{
    return shownName(QString::fromLocal8Bit(name));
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

using Fd = platform::FileDescriptor;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder `name` in `dir`, never through a link.
Fd openFolderAt(int dir, const QByteArray &name)
{
    return Fd(platform::openFolderAt(dir, name));
}

// The folder `relative` ("a/b") below `dir`, never through a link.
Fd openBelow(int dir, const QByteArray &relative)
{
    return Fd(platform::openBelow(dir, relative, true));
}

// The names in a folder as bytes, sorted. False when it cannot be read whole.
bool namesIn(int dir, QList<QByteArray> *names)
{
    int err = 0;
    *names = platform::folderEntries(dir, &err);
    std::sort(names->begin(), names->end());
    return err == 0;
}

bool removeTreeAt(int dir, const QByteArray &name)
{
    const int err = platform::removeTreeAt(dir, name);
    return err == 0 || err == ENOENT;
}

// The folder of the tree at `index` in kTrees, reached from the storage
// folder that holds it (which may be the system's link to a medium) one name
// at a time, never through a link below it; with `make`, a folder missing
// on the way is made first. -1 with errno set.
Fd openTreeFolder(int index, bool make)
{
    const QString real = child(rootDir(), kTrees[index]);
    const QString top = platform::storageTop(real);
    if (top.isEmpty()) {
        errno = EXDEV;
        return Fd();
    }
    if (!make)
        return Fd(platform::openWithin(top, real, true));
    Fd dir(platform::openWithin(top, top, true));
    for (const QString &part : real.mid(top.size()).split('/', Qt::SkipEmptyParts)) {
        if (!dir.isValid())
            break;
        const QByteArray name = QFile::encodeName(part);
        if (::mkdirat(dir.get(), name.constData(), 0777) != 0 && errno != EEXIST)
            return Fd();
        dir = openFolderAt(dir.get(), name);
    }
    return dir;
}

QByteArray folderOf(const QByteArray &relative)
{
    const int slash = relative.lastIndexOf('/');
    return slash < 0 ? QByteArray() : relative.left(slash);
}

QByteArray nameOf(const QByteArray &relative)
{
    return relative.mid(relative.lastIndexOf('/') + 1);
}

} // namespace

namespace {

// Runs `work` on a thread of its own while the screen's thread turns its
// event loop (holding back taps), as it does while tar runs.
void offScreen(const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    const std::unique_ptr<QThread> thread(QThread::create(work));
    QEventLoop loop;
    // Emitted on the worker: queued, so that an early end is never missed.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
}

std::future<void> g_storageSweep;
std::function<void()> g_storageSweepHook;

} // namespace

void sweepStorageAside()
{
    waitForStorageSweep();
    const QString internal = platform::sysPath(QStringLiteral("/internal"));
    g_storageSweep = std::async(std::launch::async, [internal, hook = g_storageSweepHook] {
        if (hook)
            hook();
        platform::sweepOwnTemporaries(internal, true, platform::Sweep::FilesAndFolders);
    });
}

void waitForStorageSweep()
{
    if (g_storageSweep.valid())
        g_storageSweep.get();
}

void setStorageSweepHook(std::function<void()> hook)
{
    g_storageSweepHook = std::move(hook);
}

QString backupArchiveName(const QDate &day)
{
    return QStringLiteral("Dash_Config_") + day.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".tgz");
}

namespace {

// tar run on the open archive `fd` read from its start (as "-", its
// standard input), never on a name that may stand for another file by now;
// given an open folder, in that folder.
platform::ShellResult tarOnArchive(int fd, const QStringList &args, int folder = -1)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return platform::ShellResult{-1, {}, false};
    platform::ChildFiles files;
    files.input = fd;
    files.folder = folder;
    return platform::shell().runArgsWith(QStringLiteral("tar"), args, files, nullptr);
}

// The two listings of the open archive `fd`, in archive order. False when
// tar cannot read it whole (a cut or damaged archive); tar's status in
// *status.
bool listArchive(int fd, QStringList *names, QStringList *verbose, int *status)
{
    const auto list = [fd](const QString &mode) {
        return tarOnArchive(fd, {mode, QStringLiteral("-")});
    };
    const platform::ShellResult plain = list(QStringLiteral("tzf"));
    *status = plain.exitCode;
    if (plain.exitCode != 0)
        return false;
    const platform::ShellResult detailed = list(QStringLiteral("tvzf"));
    *status = detailed.exitCode;
    if (detailed.exitCode != 0)
        return false;
    *names = lines(plain.output);
    *verbose = lines(detailed.output);
    return true;
}

// The last complaint tar made among its lines, as a reason in words.
QString tarReason(const QByteArray &output)
{
    QByteArray said;
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("tar: ") && !line.startsWith("tar: Exiting with failure"))
            said = line.mid(5);
    // "<name>: <what went wrong>": a long name is shortened, never the reason.
    const QString text = QString::fromLocal8Bit(said.trimmed());
    const int colon = int(text.indexOf(QLatin1String(": ")));
    if (colon <= 0)
        return text.left(120);
    return shownName(text.left(colon)) + QStringLiteral(": ") + text.mid(colon + 2).left(120);
}

// What in a tree a restore would refuse, walked by bytes and never through a
// link: links, pipes, sockets and devices (left out of the backup), and
// files with more than one name (stored as plain copies).
void findUnrestorable(int dir, const QByteArray &relative, QList<QByteArray> *leftOut,
                      QList<QByteArray> *copies)
{
    QList<QByteArray> names;
    if (!namesIn(dir, &names))
        return; // tar reports what it cannot read
    for (const QByteArray &name : names) {
        const QByteArray rel = joined(relative, name);
        struct stat st {};
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const Fd sub = openFolderAt(dir, name);
            if (sub.isValid())
                findUnrestorable(sub.get(), rel, leftOut, copies);
        } else if (!S_ISREG(st.st_mode)) {
            *leftOut << rel;
        } else if (st.st_nlink > 1) {
            *copies << rel;
        }
    }
}

// The lines "ls -lR" prints of the open folder `dir` as one section of its
// listing: the blank line before it, its heading, its total and a line an
// entry, then the sections of the folders in it.
int sectionLines(int dir)
{
    QList<QByteArray> names;
    namesIn(dir, &names);
    int lines = 3;
    for (const QByteArray &name : names) {
        if (name.startsWith('.'))
            continue;
        ++lines;
        // Opened only when a folder, never through a link.
        const Fd sub = openFolderAt(dir, name);
        if (sub.isValid())
            lines += sectionLines(sub.get());
    }
    return lines;
}

// The lines "ls -lR /internal/*" prints (hidden names left out, as the
// shell's "*" leaves them), a backup's estimate of the entries tar names;
// walked by descriptor, never through a link.
int listingLines()
{
    const Fd internal = openTreeFolder(1, false);
    if (!internal.isValid())
        return 0;
    QList<QByteArray> names;
    namesIn(internal.get(), &names);
    int files = 0;
    int sections = 0;
    bool folders = false;
    for (const QByteArray &name : names) {
        if (name.startsWith('.'))
            continue;
        const Fd sub = openFolderAt(internal.get(), name);
        if (!sub.isValid()) {
            ++files;
            continue;
        }
        sections += sectionLines(sub.get());
        folders = true;
    }
    // The first section has a blank line before it only after the files.
    return files + sections - (files == 0 && folders ? 1 : 0);
}

QStringList shownNames(const QList<QByteArray> &names)
{
    QStringList shown;
    for (const QByteArray &n : names)
        shown << QString::fromLocal8Bit(n);
    return shown;
}

} // namespace

int createBackupArchive(const QString &archive, const std::function<void(int, int)> &progress,
                        BackupNotes *notes, QString *problem)
{
    // Not beside the start-up's sweep of storage, which tar would find
    // removing files under it.
    waitForStorageSweep();
    QString ignored;
    QString &why = problem ? *problem : ignored;
    why.clear();
    const auto fail = [&why, &archive](int status, const QString &reason) {
        why = reason;
        vlog::info(lcTuning(), "not saving %s: %s\n", qPrintable(archive), qPrintable(why));
        return status;
    };
    int estimate = 0;
    offScreen([&estimate] { estimate = listingLines(); });
    if (estimate <= 0)
        estimate = 25;
    vlog::info(lcTuning(), "numfiles=%d\n", estimate);

    QTemporaryFile exclusions;
    if (!writeTemporary(exclusions, kBackupExclusions + QByteArray("\n") + ownTemporaryPatterns()))
        return fail(-1, QStringLiteral("cannot write its list of exclusions into /tmp"));

    // tar writes a new file beside the old backup, made from the folder's
    // descriptor and written through ours (never by its name, which a link
    // could take meanwhile); it replaces the old backup only once the archive
    // is whole: a power cut or a full medium part-way leaves the previous
    // backup as it was.
    const QString target = platform::sysPath(archive);
    platform::SafeSaveFile partial(target);
    if (!partial.open(QIODevice::WriteOnly, 0644))
        return fail(-1, QStringLiteral("cannot write into ") +
                            shownName(QFileInfo(archive).path()) + QStringLiteral(": ") +
                            partial.errorString());
    // Backups cut short here before (a power cut) left their temporaries;
    // they go first, taken from the folder's descriptor (this one, open, is
    // spared).
    offScreen([&partial, &target] {
        platform::sweepOwnTemporariesAt(partial.folderDescriptor(), QFileInfo(target).path(),
                                        false);
    });

    // What no restore takes stays out, by its exact name as bytes; a file
    // with a second name is stored whole under each.
    QList<QByteArray> leftOut, copies;
    QStringList trees;
    for (int t = 0; t < int(kTrees.size()); ++t) {
        const Fd top = openTreeFolder(t, false);
        if (!top.isValid())
            continue;
        trees << kTrees[t];
        findUnrestorable(top.get(), QFile::encodeName(kTrees[t]), &leftOut, &copies);
    }
    QByteArray literal;
    for (const QString &name : entryNames(target))
        literal += QFile::encodeName(name) + '\n';
    for (const QByteArray &name : leftOut)
        literal += name + '\n';
    QTemporaryFile literalExclusions;
    if (!writeTemporary(literalExclusions, literal))
        return fail(-1, QStringLiteral("cannot write its list of exclusions into /tmp"));

    QStringList args = {QStringLiteral("cvzf"), QStringLiteral("-"),
                        QStringLiteral("--hard-dereference"), QStringLiteral("-X"),
                        exclusions.fileName()};
    // Taken as whole names, not patterns, from the top of the archive.
    args << QStringLiteral("--anchored") << QStringLiteral("--no-wildcards") << QStringLiteral("-X")
         << literalExclusions.fileName();
    // tar starts in the root we hold open and names the trees from there,
    // never from the root's path.
    const Fd root(platform::openWithin(rootDir(), rootDir(), true));
    if (!root.isValid())
        return fail(-1, QStringLiteral("cannot read the root folder: ") +
                            QString::fromLocal8Bit(std::strerror(errno)));
    args << trees;
    vlog::info(lcTuning(), "[tar %s]\n", qPrintable(args.join(' ')));
    int n = 1;
    platform::ChildFiles files;
    files.output = partial.handle();
    files.folder = root.get();
    // The archive goes into our file; tar names each entry, and what it
    // could not do, on its standard error.
    const platform::ShellResult tar = platform::shell().runArgsWith(
        QStringLiteral("tar"), args, files, [&n, &progress, estimate](const QByteArray &line) {
            if (progress && !line.startsWith("tar: "))
                progress(++n, estimate);
        });
    if (tar.exitCode != 0) {
        const QString said = tarReason(tar.output);
        return fail(tar.exitCode,
                    said.isEmpty() ? QStringLiteral("the archive could not be written")
                                   : QStringLiteral("the archive could not be written: ") + said);
    }

    // A name the exclusions cannot hold (one with a line break), or a link
    // made while tar ran, would make the whole archive one that no restore
    // takes: such an archive never takes the backup's name. It is read back
    // from our own file.
    QStringList names, verbose;
    int status = 0;
    const Fd written(platform::reopenForReading(partial.handle()));
    if (!written.isValid() || !listArchive(written.get(), &names, &verbose, &status))
        return fail(status ? status : -1, QStringLiteral("the archive cannot be read back"));
    const QString refusal = restoreRefusal(names, verbose);
    if (!refusal.isEmpty())
        return fail(1, QStringLiteral("it could not be restored: ") + refusal);

    // On the medium before it takes the backup's name.
    if (!partial.commit())
        return fail(EIO, QStringLiteral("it could not be put in place: ") + partial.errorString());
    ::sync();
    if (notes) {
        notes->leftOut = shownNames(leftOut);
        notes->plainCopies = shownNames(copies);
    }
    return 0;
}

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

std::function<int(int)> g_stepHook;

// A staged entry: its path below the tree and whether it is a folder.
struct Staged {
    QByteArray relative;
    bool folder;
    mode_t mode;
};

// The staged tree, folders before what they hold, walked by bytes; refused
// (a message in *problem) when anything in it is not a folder or a regular
// file of its own. A name the program marks as its own temporary is never
// taken from an archive (a restore's journal among them would be obeyed at
// the next start): it is left out with all it holds, and named in *marked.
bool stagedEntries(int dir, const QByteArray &relative, QList<Staged> *out,
                   QList<QByteArray> *marked, QString *problem)
{
    QList<QByteArray> names;
    if (!namesIn(dir, &names)) {
        *problem = QStringLiteral("cannot examine ") + shownName(relative);
        return false;
    }
    for (const QByteArray &name : names) {
        const QByteArray rel = joined(relative, name);
        if (platform::isOwnTemporary(QFile::decodeName(name))) {
            *marked << rel;
            continue;
        }
        struct stat st {};
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *problem = QStringLiteral("cannot examine ") + shownName(rel);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *out << Staged{rel, true, st.st_mode};
            const Fd sub = openFolderAt(dir, name);
            if (!sub.isValid()) {
                *problem = QStringLiteral("cannot examine ") + shownName(rel);
                return false;
            }
            if (!stagedEntries(sub.get(), rel, out, marked, problem))
                return false;
        } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
            *out << Staged{rel, false, st.st_mode};
        } else {
            *problem = QStringLiteral("it unpacked something other than a file or a folder: ") +
                       shownName(rel);
            return false;
        }
    }
    return true;
}

// One of the two trees, opened for a restore or for undoing one.
struct Tree {
    Fd top; // the tree's folder
    struct stat topStat {};
    QByteArray staging; // the name of the restore's staging folder in it; empty: none
    Fd stagingFd;
};

// Where a folder below a tree really is.
enum class Where {
    Found,    // an existing folder (through links that stay inside the tree)
    Missing,  // not there yet
    LeadsOut, // a link on the way leads out of the tree, or nowhere
    Blocked,  // something other than a folder is in the way
    Failed    // it cannot be examined
};

Where destinationFolder(const Tree &tree, const QByteArray &relative, Fd *folder, int *err)
{
    Fd here(::openat(tree.top.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray &part : relative.split('/')) {
        if (part.isEmpty())
            continue;
        struct stat st {};
        if (!here.isValid() ||
            ::fstatat(here.get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return Where::Missing;
            *err = errno;
            return Where::Failed;
        }
        Fd next;
        if (S_ISDIR(st.st_mode)) {
            next = openFolderAt(here.get(), part);
            if (!next.isValid()) {
                *err = errno;
                return Where::Failed;
            }
        } else if (S_ISLNK(st.st_mode)) {
            next = Fd(::openat(here.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!next.isValid() || !platform::folderWithinAt(next.get(), tree.topStat))
                return Where::LeadsOut;
        } else {
            *err = ENOTDIR;
            return Where::Blocked;
        }
        here = std::move(next);
    }
    *folder = std::move(here);
    return Where::Found;
}

// One change a restore makes in storage, in the order made.
struct Move {
    int tree = 0;        // its place in kTrees
    QByteArray relative; // below the tree, as the archive names it
    bool folder = false; // a folder made (its entries move one by one)
    mode_t mode = 0;     // the folder's, as staged
    QByteArray kept;     // where the file it replaces waits in the staging folder; empty: none
};

// The moves of a restore, written to the medium before the first of them,
// and removed once the last is on the medium: a journal found at start-up is
// a restore cut short, undone from it.
struct Journal {
    std::array<QByteArray, 2> staging; // each tree's staging folder; empty: not restored
    QList<Move> moves;

    QByteArray text() const;
    bool read(const QByteArray &text);
};

const char kJournalName[] = "journal";
// Where a journal that cannot be read is set aside in its staging folder.
const char kUnreadableJournalName[] = "journal.unreadable";

// A restore's staging folder is named from the mark and
// "restore.": six letters or digits after it, one name and nothing else.
bool isStagingName(const QByteArray &name)
{
    const QByteArray prefix = QByteArray(platform::kTemporaryMark) + "restore.";
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}
const QByteArray kJournalHeading = "veltrastrand restore journal 1";

QByteArray Journal::text() const
{
    QByteArray out = kJournalHeading + '\n';
    for (int t = 0; t < int(staging.size()); ++t)
        if (!staging[t].isEmpty())
            out += "staging " + QByteArray::number(t) + ' ' + staging[t].toPercentEncoding() + '\n';
    for (const Move &m : moves) {
        out += m.folder ? "folder " : "file ";
        out += QByteArray::number(m.tree) + ' ' + m.relative.toPercentEncoding();
        out += ' ' + (m.folder ? QByteArray::number(m.mode & 07777, 8)
                               : (m.kept.isEmpty() ? QByteArray("-") : m.kept));
        out += '\n';
    }
    return out;
}

bool Journal::read(const QByteArray &text)
{
    const QList<QByteArray> rows = text.split('\n');
    if (rows.isEmpty() || rows.first() != kJournalHeading)
        return false;
    for (int i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> f = rows[i].split(' ');
        if (f.size() == 1 && f[0].isEmpty())
            continue;
        bool ok = false;
        const int t = f.size() >= 3 ? f[1].toInt(&ok) : -1;
        if (!ok || t < 0 || t >= int(staging.size()))
            return false;
        const QByteArray name = QByteArray::fromPercentEncoding(f[2]);
        const QList<QByteArray> parts = name.split('/');
        if (parts.contains("..") || parts.contains(".") || parts.contains(QByteArray()))
            return false;
        if (f[0] == "staging" && f.size() == 3) {
            if (!isStagingName(name))
                return false;
            staging[t] = name;
        } else if ((f[0] == "folder" || f[0] == "file") && f.size() == 4) {
            Move m;
            m.tree = t;
            m.relative = name;
            m.folder = f[0] == "folder";
            if (m.folder)
                m.mode = mode_t(f[3].toUInt(&ok, 8));
            else if (f[3] != "-")
                m.kept = f[3];
            if (!ok || m.kept.contains('/') || m.kept.startsWith('.'))
                return false;
            moves << m;
        } else {
            return false;
        }
    }
    return true;
}

// The journal on the medium in the staging folder, as a whole file written
// from the folder's descriptor (the folder flushed after it).
bool writeJournal(const Tree &tree, const Journal &journal)
{
    const int err =
        platform::saveBytesInto(tree.stagingFd.get(), kJournalName, journal.text(), 0600);
    if (err != 0) {
        vlog::info(lcTuning(), "cannot write the restore's journal: %s\n", std::strerror(err));
        return false;
    }
    return true;
}

// Puts back what the journal's moves changed, the last first. Each step
// looks at what is there, so that moves never made, and an undo cut short
// and run again, are undone the same way. False when something could not
// be put back.
bool undoMoves(const Journal &journal, const std::array<Tree, 2> &trees)
{
    bool whole = true;
    for (int i = journal.moves.size() - 1; i >= 0; --i) {
        const Move &m = journal.moves[i];
        const Tree &tree = trees[m.tree];
        const QByteArray name = nameOf(m.relative);
        Fd dest;
        int err = 0;
        if (!tree.top.isValid() ||
            destinationFolder(tree, folderOf(m.relative), &dest, &err) != Where::Found)
            continue; // nothing moved there
        struct stat st {};
        if (m.folder) {
            if (::unlinkat(dest.get(), name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                vlog::info(lcTuning(), "restore undone: cannot remove the folder %s\n",
                           qPrintable(shownName(m.relative)));
        } else if (!m.kept.isEmpty()) {
            // The old file goes back over whatever took its name.
            if (::fstatat(tree.stagingFd.get(), m.kept.constData(), &st, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                ::renameat(tree.stagingFd.get(), m.kept.constData(), dest.get(),
                           name.constData()) != 0)
                whole = false;
        } else {
            // A new file goes back to where it was staged, if it was moved.
            const Fd staged =
                openBelow(tree.stagingFd.get(),
                          joined(QFile::encodeName(kTrees[m.tree]), folderOf(m.relative)));
            if (staged.isValid() &&
                ::fstatat(staged.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT &&
                ::fstatat(dest.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                ::renameat(dest.get(), name.constData(), staged.get(), name.constData()) != 0)
                whole = false;
        }
    }
    return whole;
}

// Opens a tree's folder (made first when `make`) and, when named, the
// staging folder in it.
Tree openTree(int index, const QByteArray &staging, bool make = false)
{
    Tree tree;
    tree.top = openTreeFolder(index, make);
    if (tree.top.isValid() && ::fstat(tree.top.get(), &tree.topStat) != 0)
        tree.top.reset();
    if (tree.top.isValid() && !staging.isEmpty()) {
        tree.staging = staging;
        tree.stagingFd = openFolderAt(tree.top.get(), staging);
    }
    return tree;
}

// Removes the journal once what storage holds is on the medium: from then
// on that state stands, the restore's moves done or undone.
bool dropJournal(std::array<Tree, 2> &trees, int journalTree)
{
    ::sync();
    Tree &holder = trees[journalTree];
    if (::unlinkat(holder.stagingFd.get(), kJournalName, 0) != 0 && errno != ENOENT)
        return false;
    ::fsync(holder.stagingFd.get());
    return true;
}

void removeStaging(std::array<Tree, 2> &trees)
{
    for (Tree &t : trees) {
        if (t.staging.isEmpty() || !t.top.isValid())
            continue;
        t.stagingFd.reset();
        if (!removeTreeAt(t.top.get(), t.staging))
            vlog::info(lcTuning(), "cannot remove the restore's staging folder %s\n",
                       t.staging.constData());
        t.staging.clear();
    }
}

int step(int number)
{
    return g_stepHook ? g_stepHook(number) : 0;
}

} // namespace

void setRestoreStepHook(std::function<int(int)> hook)
{
    g_stepHook = std::move(hook);
}

namespace {

// One restore under way: the archive, the trees it holds and what is
// staged, planned and moved.
struct Restore {
    QString archive; // the logical path
    QString path;    // the real path
    Fd archiveFd;    // the archive, opened once: everything reads it from here
    QString why;
    std::array<Tree, 2> trees;
    std::array<QList<Staged>, 2> staged;
    Journal journal;
    QStringList leftOut;
    int journalTree = -1; // the tree whose staging folder holds the journal

    int fail(int status, const QString &reason)
    {
        why = reason;
        vlog::info(lcTuning(), "not restoring %s: %s\n", qPrintable(archive), qPrintable(why));
        removeStaging(trees);
        return status;
    }
};

// The trees the archive holds entries of, by their place in kTrees.
QList<int> treesNamed(const QStringList &listed)
{
    QList<int> found;
    for (int t = 0; t < int(kTrees.size()); ++t)
        for (const QString &entry : listed)
            if (entry == kTrees[t] || entry.startsWith(kTrees[t] + '/')) {
                found << t;
                break;
            }
    return found;
}

// A fresh staging folder made in the tree's folder by its descriptor, named
// as isStagingName expects; its name and descriptor into `tree`.
bool makeStagingFolder(Tree &tree)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = QByteArray(platform::kTemporaryMark) + "restore.";
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        if (::mkdirat(tree.top.get(), name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        tree.staging = name;
        tree.stagingFd = openFolderAt(tree.top.get(), name);
        return tree.stagingFd.isValid();
    }
    errno = EEXIST;
    return false;
}

// Every tree unpacked whole into a fresh staging folder inside it (so on its
// file system) before anything in storage changes: a full medium or a cut
// archive fails here, with storage as it was.
int stageTrees(Restore &r, const QList<int> &trees)
{
    for (int t : trees) {
        Tree &tree = r.trees[t];
        errno = 0;
        tree = openTree(t, QByteArray(), true);
        if (!tree.top.isValid() || !makeStagingFolder(tree)) {
            const int err = errno;
            return r.fail(err ? err : EACCES, QStringLiteral("cannot write into /") + kTrees[t]);
        }
        r.journal.staging[t] = tree.staging;
        if (r.journalTree < 0)
            r.journalTree = t;
        // tar works in the staging folder we made and hold open, not in one
        // found by its path, which a link may have taken by now.
        const QStringList args = {QStringLiteral("xzf"), QStringLiteral("-"),
                                  QStringLiteral("--no-same-owner"),
                                  QStringLiteral("--no-same-permissions"), kTrees[t]};
        vlog::info(lcTuning(), "[tar %s] in %s\n", qPrintable(args.join(' ')),
                   tree.staging.constData());
        const int status = tarOnArchive(r.archiveFd.get(), args, tree.stagingFd.get()).exitCode;
        if (status != 0)
            return r.fail(status, QStringLiteral("the archive could not be unpacked whole"));
        const QByteArray treeName = QFile::encodeName(kTrees[t]);
        const Fd top = openBelow(tree.stagingFd.get(), treeName);
        if (!top.isValid())
            return r.fail(EIO, QStringLiteral("the archive could not be unpacked whole"));
        QString problem;
        QList<QByteArray> marked;
        if (!stagedEntries(top.get(), QByteArray(), &r.staged[t], &marked, &problem))
            return r.fail(1, problem);
        for (const QByteArray &rel : marked) {
            const QString logical = '/' + kTrees[t] + '/' + QString::fromLocal8Bit(rel);
            vlog::info(lcTuning(), "not restoring %s: a name of the program's own temporaries\n",
                       qPrintable(logical));
            r.leftOut << logical;
        }
    }
    return 0;
}

// Where each staged entry goes, judged before anything moves: the moves, in
// the order they are made, and the entries left out.
int planMoves(Restore &r)
{
    struct stat archiveStat {};
    const bool archiveKnown = ::fstat(r.archiveFd.get(), &archiveStat) == 0;
    int kept = 0;
    for (int t = 0; t < int(kTrees.size()); ++t) {
        for (const Staged &s : r.staged[t]) {
            const QString logical = '/' + kTrees[t] + '/' + QString::fromLocal8Bit(s.relative);
            Fd folder;
            int err = 0;
            const Where where = destinationFolder(r.trees[t], folderOf(s.relative), &folder, &err);
            if (where == Where::LeadsOut) {
                vlog::info(lcTuning(), "not restoring %s: a link leads out of /%s\n",
                           qPrintable(logical), qPrintable(kTrees[t]));
                r.leftOut << logical;
                continue;
            }
            if (where == Where::Blocked)
                return r.fail(err,
                              QStringLiteral("something other than a folder is in the way of ") +
                                  shownName(s.relative));
            if (where == Where::Failed)
                return r.fail(err, QStringLiteral("cannot examine ") + shownName(s.relative));
            Move move{t, s.relative, s.folder, s.mode, QByteArray()};
            struct stat st {};
            if (where == Where::Found && ::fstatat(folder.get(), nameOf(s.relative).constData(),
                                                   &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (archiveKnown && sameFile(st, archiveStat)) {
                    vlog::info(lcTuning(), "not restoring %s: the archive itself\n",
                               qPrintable(logical));
                    r.leftOut << logical;
                    continue;
                }
                if (platform::isLiveRecording(st))
                    return r.fail(platform::kLiveRecordingError,
                                  shownName(logical) + QStringLiteral(": ") +
                                      platform::liveRecordingReason());
                if (s.folder && S_ISLNK(st.st_mode))
                    continue; // its entries are judged through the link one by one
                const bool fits =
                    s.folder ? S_ISDIR(st.st_mode) : (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
                if (!fits)
                    return r.fail(EEXIST,
                                  QStringLiteral("something of another kind is in the way of ") +
                                      shownName(s.relative));
                if (s.folder)
                    continue; // there already
                move.kept = "kept" + QByteArray::number(kept++);
            } else if (where == Where::Found && errno != ENOENT) {
                return r.fail(errno, QStringLiteral("cannot examine ") + shownName(s.relative));
            }
            r.journal.moves << move;
        }
    }
    return 0;
}

// The moves made one by one, each a rename (or a folder made); the first
// that fails ends the run with its error, and the logical path in *failed.
int applyMoves(Restore &r, int *steps, QString *failed)
{
    for (const Move &m : r.journal.moves) {
        const Tree &tree = r.trees[m.tree];
        *failed = '/' + kTrees[m.tree] + '/' + QString::fromLocal8Bit(m.relative);
        const QByteArray name = nameOf(m.relative);
        Fd dest;
        int err = 0;
        if (destinationFolder(tree, folderOf(m.relative), &dest, &err) != Where::Found)
            return err ? err : ENOENT;
        if (m.folder) {
            if ((err = step(++*steps)) != 0)
                return err;
            if (::mkdirat(dest.get(), name.constData(), m.mode & 07777) != 0)
                return errno;
            continue;
        }
        const Fd staged = openBelow(
            tree.stagingFd.get(), joined(QFile::encodeName(kTrees[m.tree]), folderOf(m.relative)));
        if (!staged.isValid())
            return errno ? errno : ENOENT;
        if (!m.kept.isEmpty()) {
            if ((err = step(++*steps)) != 0)
                return err;
            if (::renameat(dest.get(), name.constData(), tree.stagingFd.get(),
                           m.kept.constData()) != 0)
                return errno;
        }
        if ((err = step(++*steps)) != 0)
            return err;
        if (::renameat(staged.get(), name.constData(), dest.get(), name.constData()) != 0)
            return errno;
    }
    return 0;
}

// Why the chosen archive could not be opened, in words.
QString archiveOpenReason(int err)
{
    if (err == ELOOP)
        return QStringLiteral("it, or a folder on its way, is a link");
    if (err == EINVAL)
        return QStringLiteral("it is not a plain file");
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

int restoreBackupArchive(const QString &archive, QString *problem, QStringList *leftOut)
{
    // The start-up's sweep would take the staging folders for leftovers.
    waitForStorageSweep();
    Restore r;
    r.archive = archive;
    r.path = platform::sysPath(archive);
    const auto report = [&r, problem, leftOut](int status) {
        if (problem)
            *problem = r.why;
        if (leftOut)
            *leftOut = status == 0 ? r.leftOut : QStringList();
        return status;
    };

    // Opened once from the stick's folder, as a plain file reached through
    // no link; listed and unpacked from this descriptor alone.
    r.archiveFd = Fd(platform::openRecordFile(QFile::encodeName(r.path).toStdString(), O_RDONLY,
                                              "backup archive", false));
    if (!r.archiveFd.isValid()) {
        const int err = errno;
        return report(r.fail(err ? err : EIO, QStringLiteral("the archive cannot be read: ") +
                                                  archiveOpenReason(err)));
    }
    QStringList listed, verbose;
    int status = 0;
    if (!listArchive(r.archiveFd.get(), &listed, &verbose, &status))
        return report(r.fail(status ? status : -1, QStringLiteral("the archive cannot be read")));
    const QString refusal = restoreRefusal(listed, verbose);
    if (!refusal.isEmpty())
        return report(r.fail(1, refusal));
    const QList<int> trees = treesNamed(listed);
    if (trees.isEmpty())
        return report(r.fail(1, QStringLiteral("it holds nothing to restore")));

    if ((status = stageTrees(r, trees)) != 0 || (status = planMoves(r)) != 0)
        return report(status);
    if (!writeJournal(r.trees[r.journalTree], r.journal))
        return report(r.fail(EIO, QStringLiteral("cannot write into /") + kTrees[r.journalTree]));

    int steps = 0;
    QString failed;
    status = applyMoves(r, &steps, &failed);
    if (status != 0) {
        r.why = QStringLiteral("cannot move into place: ") + shownName(failed);
        vlog::info(lcTuning(), "not restoring %s: %s\n", qPrintable(archive), qPrintable(r.why));
        // Left with its journal when it cannot be undone whole, for the next
        // start-up to finish.
        if (undoMoves(r.journal, r.trees) && dropJournal(r.trees, r.journalTree))
            removeStaging(r.trees);
        return report(status);
    }
    if ((status = step(++steps)) != 0 || !dropJournal(r.trees, r.journalTree)) {
        r.why = QStringLiteral("cannot write into /") + kTrees[r.journalTree];
        if (undoMoves(r.journal, r.trees) && dropJournal(r.trees, r.journalTree))
            removeStaging(r.trees);
        return report(status ? status : EIO);
    }
    step(++steps);
    removeStaging(r.trees);
    return report(0);
}

bool resolveInterruptedRestore(QStringList *kept)
{
    // The journals first: the staging folder of another tree holds files its
    // journal puts back.
    bool resolved = true;
    QList<std::pair<int, QByteArray>> leftovers;
    for (int t = 0; t < int(kTrees.size()); ++t) {
        Tree tree = openTree(t, QByteArray());
        QList<QByteArray> names;
        if (!tree.top.isValid() || !namesIn(tree.top.get(), &names))
            continue;
        for (const QByteArray &name : names) {
            struct stat st {};
            if (!isStagingName(name) ||
                ::fstatat(tree.top.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(st.st_mode))
                continue;
            const Fd staging = openFolderAt(tree.top.get(), name);
            if (!staging.isValid())
                continue; // changed meanwhile: the sweep judges it
            const Fd file(::openat(staging.get(), kJournalName,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!file.isValid() && errno == ENOENT) {
                leftovers << std::make_pair(t, name);
                continue;
            }
            QFile reader;
            Journal journal;
            std::array<Tree, 2> trees;
            bool trusted =
                file.isValid() &&
                reader.open(file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) &&
                journal.read(reader.read(16 * 1024 * 1024)) && journal.staging[t] == name;
            // Each staging folder it names is one of this restore's own, a
            // folder in its tree.
            for (int u = 0; trusted && u < int(kTrees.size()); ++u) {
                trees[u] = openTree(u, journal.staging[u]);
                trusted = journal.staging[u].isEmpty() || trees[u].stagingFd.isValid();
            }
            if (!trusted) {
                // Set aside, so that it holds up no later start-up; what its
                // staging folder holds cannot be put anywhere without it.
                vlog::info(lcTuning(),
                           "cannot read the journal of a restore cut short in /%s; set aside\n",
                           qPrintable(kTrees[t]));
                ::renameat(staging.get(), kJournalName, staging.get(), kUnreadableJournalName);
                leftovers << std::make_pair(t, name);
                continue;
            }
            if (!undoMoves(journal, trees) || !dropJournal(trees, t)) {
                vlog::info(lcTuning(), "cannot undo a restore cut short in /%s\n",
                           qPrintable(kTrees[t]));
                resolved = false;
                for (int u = 0; kept && u < int(kTrees.size()); ++u)
                    if (!journal.staging[u].isEmpty())
                        *kept << '/' + kTrees[u] + '/' + QFile::decodeName(journal.staging[u]);
                continue;
            }
            vlog::info(lcTuning(), "undid a restore cut short in /%s\n", qPrintable(kTrees[t]));
            removeStaging(trees);
        }
    }
    // Restores cut before they moved anything, or after they were done.
    if (resolved)
        for (const auto &[t, name] : leftovers) {
            Tree tree = openTree(t, QByteArray());
            if (tree.top.isValid())
                removeTreeAt(tree.top.get(), name);
        }
    return resolved;
}
