// The controller's replies to the log list and to the logging set-up, played
// by a stand-in controller on the far end of the display's link: the set-up
// form reads the logging block, and the log list reads the status and one
// record per file. Whatever the replies hold (short, long, error numbers, a
// length word that is not the data's), the dialogs are built, the list holds
// no more entries than it may, and a failed set-up read leaves the mirror as
// it was.
//
// Input: replies one after the other, each a kind byte (bits 0-1: 0 data,
// 1 an error number in the next byte, 2 data with a length word off by the
// next byte), a length byte and that many data bytes. Requests past the last
// reply are answered "unknown command".
#include "fakecontroller/fakecontroller.h"
#include "fuzz/fuzzsupport.h"
#include "link/canqueries.h"
#include "menus/configureloggingdialog.h"
#include "menus/logfiledialog.h"
#include "tuning/mirror/icf.h"

#include <QApplication>
#include <QListWidget>
#include <QProgressDialog>
#include <cstdlib>
#include <cstring>

namespace {
// Requests the current input has replies for; the listing of a count past
// them is aborted as a user would, or a reported count of 2^32 files would
// cost 8192 exchanges on every run.
size_t repliesQueued = 0;
FakeControllerLink *link = nullptr;

FakeController &controller()
{
    fuzz::application("fuzz_logreplies", [] {
        if (!link || link->ecu().requests().size() <= repliesQueued + 4)
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *progress = qobject_cast<QProgressDialog *>(w))
                progress->cancel();
        }
    });
    if (!link) {
        link = new FakeControllerLink;
        if (!link->isReady())
            fuzz::fail("the stand-in controller", __FILE__, __LINE__);
        // Closed before the static objects go: its receive thread must end.
        std::atexit([] { delete link; });
    }
    return link->ecu();
}

void queueReplies(FakeController &ecu, const uint8_t *data, size_t size)
{
    repliesQueued = 0;
    size_t at = 0;
    while (at + 2 <= size) {
        const int kind = data[at] & 3;
        FakeController::Reply reply;
        if (kind == 1) {
            reply = FakeController::Reply::error(data[at + 1]);
            at += 2;
        } else {
            int offBy = 0;
            if (kind == 2) {
                offBy = int(data[at + 1]) - 128;
                ++at;
                if (at + 2 > size)
                    break;
            }
            const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
            reply = FakeController::Reply::ok(
                QByteArray(reinterpret_cast<const char *>(data + at + 2), int(n)));
            if (kind == 2)
                reply.length = int64_t(n) + offBy;
            at += 2 + n;
        }
        ecu.replyNext(reply);
        ++repliesQueued;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    FakeController &ecu = controller();
    ecu.clearFaults();
    ecu.clearRequests();
    queueReplies(ecu, data, size);

    std::memset(icf_system, 0x5A, sizeof icf_system);
    const QByteArray before(reinterpret_cast<const char *>(icf_system), int(sizeof icf_system));
    {
        configureLoggingDialog setUp;
        if (!setUp.readSucceeded())
            FUZZ_CHECK(QByteArray(reinterpret_cast<const char *>(icf_system),
                                  int(sizeof icf_system)) == before);
    }
    {
        LogFileDialog list(nullptr);
        if (list.isLoaded())
            FUZZ_CHECK(list.fileList()->count() <= LOG_FILES_MAX);
    }
    ecu.clearFaults();
    return 0;
}
