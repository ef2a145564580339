#include "support/folderswap.h"

#include <QFile>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

FolderSwap::FolderSwap(const QString &folder, const QString &outside)
    : m_folder(folder), m_link(folder + ".swapped")
{
    const QByteArray link = QFile::encodeName(m_link);
    (void)!::symlink(QFile::encodeName(outside).constData(), link.constData());
    m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify >= 0)
        ::inotify_add_watch(m_notify, QFile::encodeName(outside).constData(), IN_OPEN);
    m_thread = std::thread([this, link] {
        const QByteArray name = QFile::encodeName(m_folder);
        while (!m_stop) {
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
    if (!m_thread.joinable())
        return;
    m_stop = true;
    m_thread.join();
    const QByteArray name = QFile::encodeName(m_folder);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, QFile::encodeName(m_link).constData(),
                    RENAME_EXCHANGE);
}

int FolderSwap::outsideOpens()
{
    alignas(inotify_event) char events[8192];
    for (;;) {
        const ssize_t got = m_notify < 0 ? -1 : ::read(m_notify, events, sizeof events);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events + at);
            if (e->len > 0) // a file in the folder, not the folder itself
                ++m_opens;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return m_opens;
}
