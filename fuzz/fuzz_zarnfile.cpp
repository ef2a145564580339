// Whole-configuration files (".zarn") as the configuration files dialog reads
// them before an upload: the dry run walks the whole file (header, blocks,
// the CRC trailer) within a bounded time, answers with its message box, and
// leaves every configuration mirror as it was.
#include "fuzz/fuzzsupport.h"
#include "tuning/dlgglobalfolder.h"
#include "tuning/icf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <cstring>

namespace {
void application()
{
    static int argc = 1;
    static char name[] = "fuzz_zarnfile";
    static char *argv[] = {name, nullptr};
    // Never destroyed: widgets may outlive the static destructors.
    static QApplication *app = new QApplication(argc, argv);
    (void)app;
    // The dialog's message boxes are answered as soon as they run.
    static QTimer closer;
    if (!closer.isActive()) {
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(0);
        });
        closer.start(1);
    }
}

void prefill()
{
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        std::memset(row->mirror, 0x5A, row->size);
}

QByteArray mirrors()
{
    QByteArray all;
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        all.append(reinterpret_cast<const char *>(row->mirror), int(row->size));
    return all;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    application();
    static dlgGlobalFolder *dialog = new dlgGlobalFolder(nullptr);
    fuzz::writeFile("/internal/in.zarn", data, size);
    prefill();
    const QByteArray before = mirrors();
    QElapsedTimer clock;
    clock.start();
    dialog->global_upload(true, QStringLiteral("/internal/in.zarn"));
    FUZZ_CHECK(clock.elapsed() < 10000);
    FUZZ_CHECK(mirrors() == before);
    return 0;
}
