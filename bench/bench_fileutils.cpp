// The file utilities: copying a 200 MB data log from internal storage into a
// stick folder with the Copy button (progress dialog, copy under a hidden
// name, rename, flush), against plain cp of the same file, with and without
// the flush; and one tick of the stick poll. Targets: the copy within 10% of
// cp, the progress dialog still painting; a poll tick under 5 ms.
#include "benchmain.h"
#include "menus/filebrowser.h"
#include "platform/shell.h"
#include "support/temproot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QTimer>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

const qint64 bigSize = 200LL * 1024 * 1024;

void makeBigFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + (i >> 9));
    for (qint64 done = 0; done < bigSize; done += block.size())
        f.write(block);
}

QModelIndex indexOf(QFileSystemModel *m, const QString &real)
{
    QElapsedTimer t;
    t.start();
    QModelIndex idx = m->index(real);
    while (!idx.isValid() && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        idx = m->index(real);
    }
    return idx;
}

// Counts paints of progress dialogs.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->inherits("QProgressDialog"))
            ++paints;
        return false;
    }
};

struct CopyRoot {
    TempRoot root;
    CopyRoot()
    {
        platform::setShellRunner(nullptr); // the system runner: real copies
        QDir().mkpath(root.real("/USB1"));
        makeBigFile(root.real("/internal/logs/big.dl"));
    }
};

void BM_PlainCp(benchmark::State &state)
{
    CopyRoot r;
    const QByteArray cmd =
        QStringLiteral("cp '%1' '%2'")
            .arg(r.root.real("/internal/logs/big.dl"), r.root.real("/USB1/big.dl"))
            .toLocal8Bit();
    const bool flush = state.range(0) != 0;
    for (auto _ : state) {
        int rc = std::system(cmd.constData());
        if (flush)
            rc |= std::system("sync");
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed(state.iterations() * bigSize);
}
BENCHMARK(BM_PlainCp)->Arg(0)->Arg(1)->ArgName("sync")->Unit(benchmark::kMillisecond);

void BM_CopyButton(benchmark::State &state)
{
    CopyRoot r;
    fileBrowser dialog;
    dialog.pollTimer()->stop();
    dialog.show();
    const QModelIndex src = indexOf(dialog.sourceModel(), r.root.real("/internal/logs/big.dl"));
    const QModelIndex dst = indexOf(dialog.destinationModel(), r.root.real("/USB1"));
    if (!src.isValid() || !dst.isValid()) {
        state.SkipWithError("tree entries not found");
        return;
    }
    dialog.form()->treeView->selectionModel()->select(src, QItemSelectionModel::Select |
                                                               QItemSelectionModel::Rows);
    dialog.form()->treeView2->selectionModel()->setCurrentIndex(dst, QItemSelectionModel::NoUpdate);
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    for (auto _ : state)
        dialog.copySelected();
    qApp->removeEventFilter(&counter);
    state.SetBytesProcessed(state.iterations() * bigSize);
    state.counters["progressPaints"] =
        benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
    state.counters["copied"] = QFileInfo(r.root.real("/USB1/big.dl")).size() == bigSize;
}
BENCHMARK(BM_CopyButton)->Unit(benchmark::kMillisecond);

// One poll tick with USB1 in the mount table and USB2 long gone: two mount
// tests answered from the root's table.
void BM_PollTick(benchmark::State &state)
{
    TempRoot root;
    platform::setShellRunner(nullptr);
    QDir().mkpath(root.real("/media/sda1"));
    QFile::link("media/sda1", root.real("/USB1"));
    root.writeFile("/proc/mounts", "/dev/sda1 /media/sda1 vfat rw 0 0\n");
    fileBrowser::usb2cleared = true;
    fileBrowser dialog;
    dialog.pollTimer()->stop();
    dialog.checkUSBstatus();
    for (auto _ : state)
        dialog.checkUSBstatus();
}
BENCHMARK(BM_PollTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
