/*
 * Gives the harnesses a private file tree, a shell that runs nothing and a widgets application
 * that answers its own message boxes. setUp() has to come first: it creates the temporary root and
 * points the platform layer at it, and the file helpers then map logical paths into that tree. The
 * two mirror helpers walk the same table in the same order, so arrays taken before and after a run
 * compare byte for byte.
 */
#include "fuzz/fuzzsupport.h"

#include "platform/rootfs.h"
#include "platform/shell.h"
#include "tuning/mirror/icf.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

// Answers every command with success and keeps nothing, so that a long run
// neither grows nor touches the machine.
class SilentShell : public platform::ShellRunner {
public:
    platform::ShellResult run(const QString &) override { return {}; }
    platform::ShellResult runArgs(const QString &, const QStringList &) override { return {}; }
};

QTemporaryDir *root = nullptr;

QString real(const char *logical)
{
    return platform::sysPath(QString::fromLatin1(logical));
}

} // namespace

void setUp()
{
    // Harnesses call this for every input; only the first call does the work, so one root serves
    // the whole process.
    if (root)
        return;
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm/veltra-fuzz-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/veltra-fuzz-XXXXXX");
    root = new QTemporaryDir(base);
    if (!root->isValid())
        fail("temporary root", __FILE__, __LINE__);
    // Set before reloadRoot(), and the folders below are made after it, because real() resolves
    // against the current root.
    qputenv("VELTRASTRAND_ROOT", QFile::encodeName(root->path()));
    qputenv("VELTRASTRAND_CAN_DIR", QByteArray());
    platform::reloadRoot();
    static SilentShell shell;
    platform::setShellRunner(&shell);
    for (const char *dir : {"/internal", "/home/root/.config/Talvor", "/dev", "/tmp"})
        QDir().mkpath(real(dir));
    // The folder goes when the process ends normally; a crash leaves it for
    // a look.
    std::atexit([] { delete root; });
}

void writeFile(const char *logical, const uint8_t *data, size_t size)
{
    QFile f(real(logical));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        fail("writing the input file", __FILE__, __LINE__);
}

// A file that cannot be opened reads as empty, so a caller cannot tell a missing file from an
// empty one.
QByteArray readFile(const char *logical)
{
    QFile f(real(logical));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void removeFile(const char *logical)
{
    QFile::remove(real(logical));
}

void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

void application(const char *name, void (*onTick)())
{
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(name), nullptr};
    static QApplication *app = new QApplication(argc, argv);
    (void)app;
    // Initialised by the first call only; an onTick passed later is ignored.
    static void (*tick)() = onTick;
    static QTimer closer;
    if (!closer.isActive()) {
        QObject::connect(&closer, &QTimer::timeout, [] {
            // A modal box runs an event loop of its own in which this timer still fires, so its
            // exec() returns without a user.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(0);
            if (tick)
                tick();
        });
        closer.start(1);
    }
}

void prefillMirrors()
{
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        std::memset(row->mirror, 0x5A, row->size);
}

QByteArray mirrorBytes()
{
    QByteArray all;
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        all.append(reinterpret_cast<const char *>(row->mirror), int(row->size));
    return all;
}

} // namespace fuzz
