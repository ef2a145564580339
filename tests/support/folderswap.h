#pragma once
// A medium that answers differently from one look to the next: a thread of
// its own exchanges a folder with a link to a folder outside the root
// (renameat2 RENAME_EXCHANGE), again and again, while a test works on
// files in it. It also watches the outside folder, so a test sees whether
// anything there was read or written, and in which of its operations.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

class FolderSwap {
public:
    // A generous bound for one operation: far above what any takes on a
    // loaded machine under the address sanitizer (one import of some 70 ms
    // was once held up past a second in a full parallel run), far below a
    // wait on a FIFO or a hang, which last until something else gives way.
    static constexpr qint64 kSlowMs = 10000;

    // `folder` (a real folder) and `outside` (a real folder holding files of
    // the same names); the swapping starts at once. An operation over
    // kSlowMs counts as too slow.
    FolderSwap(const QString &folder, const QString &outside);
    ~FolderSwap();
    FolderSwap(const FolderSwap &) = delete;
    FolderSwap &operator=(const FolderSwap &) = delete;

    // Stops the swapping, leaves the folder in its place and compares the
    // outside folder with what it held at the start.
    void stop();
    // How often the folder was swapped.
    int swaps() const { return m_swaps; }

    // Runs one operation of a loop and notes whether it touched the outside
    // folder (a file there opened, made, removed or renamed) and how long it
    // took. The events of an operation are queued by the time its calls
    // return; any that come later (from a thread it started) are counted
    // with it when the next operation starts or the swapping stops.
    template <typename Operation> void operation(Operation &&op)
    {
        noteLate();
        QElapsedTimer timer;
        timer.start();
        op();
        endOperation(timer.elapsed());
    }
    // Operations so far, those that touched the outside folder, and those
    // over the bound.
    int operations() const { return m_operations; }
    int touching() const { return m_touching; }
    int slow() const { return m_slow; }
    // Stops the swapping: no operation touched the outside folder nor took
    // over the bound, and the files there are as they were.
    bool clean();
    // What went wrong, for a failure message: "outside files touched in 3
    // of 500 imports; 1 of 500 over 10000 ms (slowest 23000 ms)".
    QByteArray summary(const char *what);

private:
    // Drains the watch: whether anything was touched since the last call.
    bool touchedSince();
    void noteLate();
    void endOperation(qint64 ms);
    QStringList outsideContents() const;

    QString m_folder;
    QString m_outside;
    QString m_link;
    QStringList m_before;
    int m_notify = -1;
    int m_operations = 0;
    int m_touching = 0;
    int m_slow = 0;
    qint64 m_slowest = 0;
    bool m_outsideChanged = false;
    bool m_lastTouched = false; // the last operation is counted as touching
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};
