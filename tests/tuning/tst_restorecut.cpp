// A restore cut short, by a power cut or a failed rename, and what the next
// start-up makes of it: storage is whole, all old or all new, and the files a
// restore replaced are never swept while they are still needed.
#include "support/beside.h"
#include "support/bytetree.h"
#include "support/temproot.h"

#include "mainwindow/startup.h"
#include "platform/shell.h"
#include "tuning/files/backuprestore.h"

#include <QDir>
#include <QtTest>
#include <cerrno>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

class TestRestoreCut : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void powerCutLeavesOldOrNew();
    void unresolvedRestoreIsNotSwept();
    void failedRenamePutsEveryFileBack();

private:
    std::unique_ptr<RestoreRoot> m_root;
};

void TestRestoreCut::init()
{
    m_root = std::make_unique<RestoreRoot>();
}

void TestRestoreCut::cleanup()
{
    const bool besideUnchanged = m_root->finish();
    m_root.reset();
    QVERIFY(besideUnchanged);
}

namespace {

// The storage a restore starts from: files it replaces, in both trees, one
// with a name that is not UTF-8.
void layOldStorage(const TempRoot &root)
{
    clearRestoreTrees(root);
    const QByteArray r = QFile::encodeName(root.path());
    for (const auto &[name, data] : QList<std::pair<QByteArray, QByteArray>>{
             {"internal/a.txt", "old a"},
             {"internal/N\xfcrburgring.txt", "old track"},
             {"internal/kept.txt", "not in the archive"},
             {"home/root/.config/Talvor/Veltrastrand.conf", "old settings"},
         })
        QVERIFY(putBytes(r + '/' + name, data));
}

const QList<std::pair<QByteArray, QByteArray>> kNewFiles = {
    {"internal/a.txt", "new a"},
    {"internal/N\xfcrburgring.txt", "new track"},
    {"internal/fresh/c.txt", "new c"},
    {"home/root/.config/Talvor/Veltrastrand.conf", "new settings"}};

// Runs the restore of the stick's archive in a child process that ends,
// as at a power cut, before its change number `done` + 1: no code of the
// restore runs after that. True when the child was cut, false when the
// restore finished first.
bool restoreCutAfter(int done, bool *ok)
{
    *ok = false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        setRestoreStepHook([done](int change) {
            if (change > done)
                ::_exit(3);
            return 0;
        });
        ::_exit(restoreBackupArchive("/media/sda1/b.tgz") == 0 ? 0 : 1);
    }
    int status = 0;
    *ok = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) != 1;
    return *ok && WEXITSTATUS(status) == 3;
}
} // namespace

// A power cut after any change a restore makes (the process ends there, no
// code of its own runs after) and the start-up that follows leave storage
// whole: all old or all new, and no staging folder.
void TestRestoreCut::powerCutLeavesOldOrNew()
{
    QVERIFY(stickArchive(*m_root, kNewFiles));
    layOldStorage(*m_root);
    const QList<QByteArray> before = restoreTrees(*m_root);
    QCOMPARE(restoreBackupArchive("/media/sda1/b.tgz"), 0);
    const QList<QByteArray> after = restoreTrees(*m_root);
    QVERIFY(after.contains("/internal/N\xfcrburgring.txt=new track"));

    bool finished = false;
    QList<int> oldAt, newAt;
    for (int done = 0; !finished && done < 100; ++done) {
        layOldStorage(*m_root);
        bool ok = false;
        finished = !restoreCutAfter(done, &ok);
        QVERIFY(ok);

        removeStaleTemporaries(); // as the next start-up does, first of all
        const QList<QByteArray> now = restoreTrees(*m_root);
        QVERIFY2(now == before || now == after,
                 qPrintable(QStringLiteral("cut after %1 changes: ").arg(done) +
                            QString::fromLocal8Bit(now.join(", "))));
        (now == before ? oldAt : newAt) << done;
    }
    QVERIFY(finished);
    // Undone when cut before the journal is gone, standing after.
    QVERIFY(!oldAt.isEmpty() && !newAt.isEmpty() && oldAt.last() < newAt.first());
}

// A restore cut short that start-up cannot undo (something now stands where
// an old file goes back) keeps the old file in its staging folder: no sweep
// takes it, and the next start-up, with the way clear, puts it back.
void TestRestoreCut::unresolvedRestoreIsNotSwept()
{
    QVERIFY(stickArchive(*m_root, {{"internal/a.txt", "new a"}}));
    QVERIFY(m_root->writeFile("/internal/a.txt", "old a"));
    bool ok = false;
    QVERIFY(restoreCutAfter(1, &ok)); // the old file moved aside, the new one not in
    QVERIFY(m_root->writeFile("/internal/a.txt/in.txt", "in the way"));

    removeStaleTemporaries();
    QCOMPARE(stagingLeft(*m_root).size(), 1);
    QVERIFY(QDir(m_root->real("/internal/a.txt")).removeRecursively());
    removeStaleTemporaries();
    QCOMPARE(m_root->readFile("/internal/a.txt"), QByteArray("old a"));
    QVERIFY(stagingLeft(*m_root).isEmpty());
}

// A rename that fails part-way puts every file back as it was, whichever of
// the moves fails, and leaves nothing in the staging folders.
void TestRestoreCut::failedRenamePutsEveryFileBack()
{
    QList<std::pair<QByteArray, QByteArray>> files;
    for (int i = 1; i <= 5; ++i)
        files.append({"internal/f" + QByteArray::number(i), "new " + QByteArray::number(i)});
    QVERIFY(stickArchive(*m_root, files));
    // Each file replaces an old one: two renames each.
    for (int failing = 1; failing <= 10; ++failing) {
        for (int i = 1; i <= 5; ++i)
            QVERIFY(m_root->writeFile(QStringLiteral("/internal/f%1").arg(i),
                                      "old " + QByteArray::number(i)));
        const QList<QByteArray> before = restoreTrees(*m_root);
        int asked = 0;
        setRestoreStepHook([failing, &asked](int change) {
            asked = change;
            return change == failing ? EIO : 0;
        });
        QString problem;
        const int status = restoreBackupArchive("/media/sda1/b.tgz", &problem);
        setRestoreStepHook(nullptr);
        QCOMPARE(status, EIO);
        QCOMPARE(asked, failing);
        QVERIFY2(problem.startsWith("cannot move into place: /internal/f"), qPrintable(problem));
        QCOMPARE(restoreTrees(*m_root), before);
    }
}

QTEST_MAIN(TestRestoreCut)
#include "tst_restorecut.moc"
