/*
 * Exchanges a folder with a symlink to an outside folder on a second thread, while the test's
 * thread runs operations and drains an inotify queue after each one to see whether the outside was
 * touched. What changes on both sides is atomic; the other counts belong to the test's thread.
 * clean() and summary() call stop() first, because the outside folder is compared only once the
 * swapping has ended.
 */
#include "support/folderswap.h"

#include <QDirIterator>
#include <QFile>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whatever reads or changes a file: an open, a file or folder made or
// removed, a name moved in or out, its permissions or times changed.
constexpr uint32_t kTouches =
    IN_OPEN | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY;
} // namespace

FolderSwap::FolderSwap(const QString &folder, const QString &outside)
    : m_folder(folder), m_outside(outside), m_link(folder + ".swapped")
{
    // Taken before the watch exists, since reading the files would itself queue open events.
    m_before = outsideContents();
    const QByteArray link = QFile::encodeName(m_link);
    (void)!::symlink(QFile::encodeName(outside).constData(), link.constData());
    // Non-blocking, so the drain in touchedSince() ends on an empty queue instead of waiting.
    m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify >= 0)
        ::inotify_add_watch(m_notify, QFile::encodeName(outside).constData(), kTouches);
    m_thread = std::thread([this, link] {
        const QByteArray name = QFile::encodeName(m_folder);
        while (!m_stop) {
            // The exchange is atomic, so the name leads to either the folder or the link and is
            // never absent; a failed exchange is retried and not counted.
            if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, link.constData(),
                            RENAME_EXCHANGE) != 0)
                continue;
            ++m_swaps;
            // Back again, so the folder is there about half of the time.
            ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE);
        }
    });
}

FolderSwap::~FolderSwap()
{
    stop();
    ::unlink(QFile::encodeName(m_link).constData());
    if (m_notify >= 0)
        ::close(m_notify);
}

void FolderSwap::stop()
{
    // Later calls, the destructor's included, find the thread joined and keep the first result.
    if (!m_thread.joinable())
        return;
    m_stop = true;
    m_thread.join();
    const QByteArray name = QFile::encodeName(m_folder);
    struct stat st {};
    // lstat does not follow links, so a link still standing under the folder's name is recognised
    // and exchanged back.
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, QFile::encodeName(m_link).constData(),
                    RENAME_EXCHANGE);
    // Touches after the last operation count with it; then the watch is
    // closed, as the comparison below reads the files itself.
    noteLate();
    m_outsideChanged = outsideContents() != m_before;
    if (m_notify >= 0) {
        ::close(m_notify);
        // Later drains then report nothing, and the destructor does not close the descriptor
        // twice.
        m_notify = -1;
    }
}

bool FolderSwap::clean()
{
    stop();
    return m_touching == 0 && m_slow == 0 && !m_outsideChanged;
}

QByteArray FolderSwap::summary(const char *what)
{
    stop();
    QByteArray out = QByteArray("outside files touched in ") + QByteArray::number(m_touching) +
                     " of " + QByteArray::number(m_operations) + ' ' + what;
    if (m_slow > 0)
        out += "; " + QByteArray::number(m_slow) + " of " + QByteArray::number(m_operations) +
               " over " + QByteArray::number(kSlowMs) + " ms (slowest " +
               QByteArray::number(m_slowest) + " ms)";
    if (m_outsideChanged)
        out += "; the outside folder changed";
    return out;
}

bool FolderSwap::touchedSince()
{
    bool touched = false;
    alignas(inotify_event) char events[8192];
    for (;;) {
        const ssize_t got = m_notify < 0 ? -1 : ::read(m_notify, events, sizeof events);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events + at);
            if (e->len > 0) // a file in the folder, not the folder itself
                touched = true;
            // Records vary in length: a 16-byte header with a padded name of 16 moves on by 32.
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return touched;
}

void FolderSwap::noteLate()
{
    // Counts operations, not events: one already marked as touching is not counted again.
    if (touchedSince() && !m_lastTouched) {
        ++m_touching;
        m_lastTouched = true;
    }
}

void FolderSwap::endOperation(qint64 ms)
{
    ++m_operations;
    m_lastTouched = touchedSince();
    if (m_lastTouched)
        ++m_touching;
    if (ms > kSlowMs)
        ++m_slow;
    m_slowest = qMax(m_slowest, ms);
}

QStringList FolderSwap::outsideContents() const
{
    QStringList out;
    QDirIterator it(m_outside,
                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        const QFileInfo info(p);
        // The link test comes first because isFile() follows links; a FIFO becomes "other" without
        // being opened, which could block.
        out << p + '=' +
                   (info.isSymLink() ? "link to " + info.symLinkTarget()
                    : info.isFile() && f.open(QIODevice::ReadOnly)
                        ? QString::fromLatin1(f.readAll().toHex())
                        : QStringLiteral("other"));
    }
    // The iterator promises no order, and stop() compares the two lists element by element.
    out.sort();
    return out;
}
