/*
 * Handles file names as raw bytes through system calls, with tar and rm as outside programs.
 * byteTree walks a folder recursively, and restoreTrees runs it over both trees, so the state
 * before and after a restore can be compared as two plain lists. stickArchive works the other way:
 * putBytes lays the files out in a temporary folder, and runTar packs them into an archive under
 * the root.
 */
#include "support/bytetree.h"

#include "support/temproot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int runTar(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("tar"), args);
    p.waitForFinished();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool putBytes(const QByteArray &path, const QByteArray &data)
{
    // Makes the parents from the top down, skipping the leading slash: /a/b/c makes /a, then /a/b.
    // Results are ignored since a folder may exist already; a real failure shows when the file is
    // opened.
    for (int i = path.indexOf('/', 1); i > 0; i = path.indexOf('/', i + 1))
        ::mkdir(path.left(i).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    // close comes first in the condition so that the descriptor is released after a short write
    // too.
    return ::close(fd) == 0 && whole;
}

QList<QByteArray> byteTree(const QByteArray &folder, const QByteArray &relative)
{
    QList<QByteArray> out;
    DIR *dir = ::opendir((folder + '/' + relative).constData());
    if (!dir)
        return out;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray rel = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray path = folder + '/' + rel;
        // lstat describes a link itself, so a link to a folder is listed with its target and not
        // entered, and a loop of links cannot trap the recursion.
        struct stat st {};
        ::lstat(path.constData(), &st);
        if (S_ISDIR(st.st_mode)) {
            out << rel + '/';
            out << byteTree(folder, rel);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            out << rel + " -> " + QByteArray(target, int(std::max<ssize_t>(n, 0)));
        } else {
            QFile f(QString::fromLocal8Bit(path));
            // O_NONBLOCK keeps a FIFO without a writer from blocking the walk. Opening by
            // descriptor means the decoded name given to QFile does not have to lead back to the
            // file.
            const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
            QByteArray data;
            if (fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                data = f.readAll();
            else if (fd >= 0)
                ::close(fd);
            out << rel + '=' + data;
        }
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

QList<QByteArray> restoreTrees(const TempRoot &root)
{
    QList<QByteArray> out;
    for (const char *tree : {"/internal", "/home/root/.config/Talvor"})
        for (const QByteArray &e : byteTree(QFile::encodeName(root.real(QLatin1String(tree)))))
            out << tree + QByteArray("/") + e;
    return out;
}

bool stickArchive(const TempRoot &root, const QList<std::pair<QByteArray, QByteArray>> &files)
{
    QTemporaryDir stage;
    const QByteArray s = QFile::encodeName(stage.path());
    for (const auto &[name, data] : files)
        if (!putBytes(s + '/' + name, data))
            return false;
    QDir().mkpath(root.real("/media/sda1"));
    QStringList trees;
    // tar fails on a name that does not exist, so a tree is passed only if some file was staged in
    // it.
    for (const char *tree : {"home", "internal"})
        if (QFileInfo::exists(stage.path() + '/' + tree))
            trees << tree;
    const bool made =
        runTar(QStringList{"czf", root.real("/media/sda1/b.tgz"), "-C", stage.path()} + trees) == 0;
    QProcess::execute("rm", {"-rf", "--", stage.path()});
    return made;
}

QStringList stagingLeft(const TempRoot &root)
{
    QStringList left;
    for (const char *tree : {"/internal", "/home/root/.config/Talvor"})
        for (const QString &e :
             QDir(root.real(QLatin1String(tree)))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (e.startsWith(".veltra-"))
                left << e;
    return left;
}

void clearRestoreTrees(const TempRoot &root)
{
    QProcess::execute(QStringLiteral("rm"),
                      {QStringLiteral("-rf"), QStringLiteral("--"),
                       root.real(QStringLiteral("/internal")),
                       root.real(QStringLiteral("/home/root/.config/Talvor"))});
}
