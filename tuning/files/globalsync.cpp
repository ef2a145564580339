/*
 * Brings the block mirrors in line with the controller while transferring as little as possible.
 * sync_all_icf() fills the mirrors from the cache file, then global_download_sync() calls
 * get_gcf() and walks the block list, and get_icf() compares CRCs and reads just the pieces that
 * differ. A byte counter and a changed flag are carried through the walk, and the cache is
 * rewritten only when a piece was read.
 */
#include "gauges/stylesheets.h"
#include "link/runmode.h"
#include "platform/log.h"
#include "tuning/files/utilglobalfolder.h"
#include "tuning/mirror/gcf.h"
#include "tuning/mirror/icf.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProgressDialog>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int syncPieceSize = 4096;

QProgressDialog *openProgress()
{
    const char *name = reinterpret_cast<const char *>(gConfig + GCONFIG_NAME_OFFSET);
    // The length is bounded by the start of the comment field, so a name that fills its field
    // without a NUL doesn't run on into it.
    const QString title =
        QString::fromLatin1(name, int(strnlen(name, GCONFIG_COMMENT_OFFSET - GCONFIG_NAME_OFFSET)));
    auto *dialog =
        new QProgressDialog(utilGlobalFolder::tr("Downloading EFI Configuration\n") + title,
                            utilGlobalFolder::tr("Cancel"), 0, 100, nullptr);
    dialog->setWindowTitle(QStringLiteral("Retrieving"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setStyleSheet(progressStyle);
    dialog->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint);
    dialog->setValue(1);
    dialog->activateWindow();
    dialog->raise();
    dialog->show();
    QCoreApplication::processEvents();
    return dialog;
}

} // namespace

int utilGlobalFolder::get_icf(int id, void *mirror, int size, const char *name, int *progress,
                              int total, bool *changed, QProgressDialog *dialog)
{
    if (!mirror || size <= 0)
        return -1;
    const char *label = name ? name : "?";
    auto *bytes = static_cast<unsigned char *>(mirror);
    const uint32_t crcWord = icf_command(uint32_t(id), ICF_OP_CRC);
    const uint32_t readWord = icf_command(uint32_t(id), ICF_OP_READ);
    uint32_t theirs = 0;
    // One CRC over the whole block settles the unchanged case with a single query. A failed query
    // is not final here: it falls through to the piece-by-piece comparison.
    if (icf_query_crc(crcWord, 0, uint32_t(size), &theirs) == 0 &&
        theirs == icf_local_crc(mirror, size))
        return 0;
    if (g_debuggingenabled)
        vlog::debug(lcTuning(), "%s SYNC\n", label);

    // Rounds up so that a short tail gets its own piece: 10000 bytes make 3 pieces of 4096, 4096
    // and 1808.
    const int pieces = (size + syncPieceSize - 1) / syncPieceSize;
    int lastQuery = 0; // only the last piece's failed query is reported
    for (int k = 0; k < pieces; ++k) {
        const int at = syncPieceSize * k;
        const int len = std::min(syncPieceSize, size - at);
        lastQuery = icf_query_crc(crcWord, uint32_t(at), uint32_t(len), &theirs);
        // A piece whose query failed is passed over with its mirror bytes untouched, whereas a
        // failed read further down ends the block at once.
        if (lastQuery != 0 || theirs == icf_local_crc(bytes + at, uint32_t(len)))
            continue;
        if (g_debuggingenabled)
            vlog::debug(lcTuning(), " get icf_type=%x block=%d/%d offset=%d size=%d  name=%s\n",
                        unsigned(id), k + 1, pieces, at, size - at, label);
        const int r = icf_read_range(readWord, bytes, uint32_t(at), uint32_t(len));
        if (r != 0) {
            vlog::info(lcTuning(), "%s ERR\n", label);
            return r;
        }
        // The piece is in the mirror: count it as read even when the user
        // cancels now, so that the caller still saves what changed.
        *changed = true;
        *progress += len;
        if (dialog) {
            dialog->setValue(total > 0 ? int(double(*progress) / total * 100) : 0);
            QCoreApplication::processEvents();
            if (dialog->wasCanceled())
                return -1;
        }
    }
    if (lastQuery != 0)
        vlog::info(lcTuning(), "%s ERR\n", label);
    return lastQuery;
}

int utilGlobalFolder::global_download_sync()
{
    const int r = get_gcf();
    if (r != 0)
        return r;
    if (gConfig[GCONFIG_NAME_OFFSET] == 0) {
        vlog::info(lcTuning(), "ECU config is blank\n");
        return 255;
    }
    QProgressDialog *dialog = openProgress();
    int total = int(GCONFIG_SIZE);
    // This total is an upper bound, since pieces that already match never add to the progress. The
    // bar may therefore stop short, which is why it is set to 100 after the walk.
    for (const icf_list_entry *row = icf_list + 1; row->id != 0; ++row)
        if (icf_is_present(*row))
            total += int(row->size);
    int progress = 0;
    bool changed = false;
    for (const icf_list_entry *row = icf_list + 1; row->id != 0; ++row) {
        if (dialog->wasCanceled())
            break;
        if (icf_is_present(*row))
            get_icf(int(row->id), row->mirror, int(row->size), row->name, &progress, total,
                    &changed, dialog);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    if (changed)
        dialog->setValue(100);
    delete dialog;
    // 254 means that no piece was read. A cancel after the first piece still returns 0, so the
    // caller saves what arrived.
    return changed ? 0 : 254;
}

int sync_all_icf()
{
    qCDebug(lcTuning) << "sync_all_icf";
    utilGlobalFolder folder;
    // The cache must be loaded before the synchronisation: the CRCs are taken over the mirrors,
    // and loading later would overwrite freshly read pieces.
    folder.global_load_from_cache();
    if (folder.global_download_sync() == 0)
        folder.global_save_to_cache();
    return 1;
}
