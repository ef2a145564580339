// Whole-configuration files (".zarn") as the configuration files dialog reads
// them before an upload: the dry run walks the whole file (header, blocks,
// the CRC trailer) within a bounded time, answers with its message box, and
// leaves every configuration mirror as it was.
#include "fuzz/fuzzsupport.h"
#include "tuning/files/dlgglobalfolder.h"

#include <QElapsedTimer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    fuzz::application("fuzz_zarnfile");
    static dlgGlobalFolder *dialog = new dlgGlobalFolder(nullptr);
    fuzz::writeFile("/internal/in.zarn", data, size);
    fuzz::prefillMirrors();
    const QByteArray before = fuzz::mirrorBytes();
    QElapsedTimer clock;
    clock.start();
    dialog->global_upload(true, QStringLiteral("/internal/in.zarn"));
    FUZZ_CHECK(clock.elapsed() < 10000);
    FUZZ_CHECK(fuzz::mirrorBytes() == before);
    return 0;
}
