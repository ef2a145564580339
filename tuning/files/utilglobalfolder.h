#pragma once
// The controller's whole configuration as one file, and the synchronisation
// of every block with the controller.
//
// File: a 12-byte header {0xDEADBEEF, 4, 12}; the global block and then every
// present block of icf_list, each as its whole mirror (icf_header first); a
// 16-byte trailer {0xFF000000, 1, 16, CRC} whose CRC-32 covers every byte
// before it and is stored most significant byte first. The last configuration
// read is kept in the cache "/internal/config.zarn" so that the mirrors are
// filled at start-up before the controller answers.
#include <QObject>

class QProgressDialog;

class utilGlobalFolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Writes the cache from the mirrors, atomically: a failed write leaves the
    // previous cache in place. Failures are printed.
    void global_save_to_cache();

    // Reads the cache into the mirrors. The whole file is checked before any
    // mirror changes: 1 when it was sound (its blocks are then in the
    // mirrors), 0 otherwise (mirrors untouched).
    int global_load_from_cache();

    // Refreshes the global block and every present block from the controller
    // under a progress dialog with Cancel. 0 when something was read, 254
    // when nothing differed, 255 for a blank controller configuration, or the
    // result code of the global block's refresh.
    int global_download_sync();

    // Refreshes one whole block by 4096-byte pieces compared by CRC, counting
    // bytes read into *progress (of total) on the dialog and setting *changed
    // when a piece was read. 0, -1 (no mirror, or cancelled) or a result code.
    int get_icf(int id, void *mirror, int size, const char *name, int *progress, int total,
                bool *changed, QProgressDialog *dialog);
};

// Loads the cache, synchronises every block and saves the cache when
// anything was read; returns 1.
int sync_all_icf();
