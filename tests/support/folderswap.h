#pragma once
// A medium that answers differently from one look to the next: a thread of
// its own exchanges a folder with a link to a folder outside the root
// (renameat2 RENAME_EXCHANGE), again and again, while a test works on
// files in it. It also counts the opens of files in the outside folder, so
// a test sees whether anything was read or written there.
#include <QString>
#include <atomic>
#include <thread>

class FolderSwap {
public:
    // `folder` (a real folder) and `outside` (a real folder holding files of
    // the same names); the swapping starts at once.
    FolderSwap(const QString &folder, const QString &outside);
    ~FolderSwap();
    FolderSwap(const FolderSwap &) = delete;
    FolderSwap &operator=(const FolderSwap &) = delete;

    // Stops the swapping and leaves the folder in its place.
    void stop();
    // How often the folder was swapped.
    int swaps() const { return m_swaps; }
    // Files in the outside folder opened since the start.
    int outsideOpens();

private:
    QString m_folder;
    QString m_link;
    int m_notify = -1;
    int m_opens = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};
