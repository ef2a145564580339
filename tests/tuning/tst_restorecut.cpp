// A restore cut short, by a power cut or a failed rename, and what the next
// start-up makes of it: storage is whole, all old or all new, and the files a
// restore replaced are never swept while they are still needed.
#include "support/beside.h"
#include "support/bytetree.h"
#include "support/temproot.h"

#include "mainwindow/startup.h"
#include "menus/filebrowser.h"
#include "platform/safesave.h"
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
    void keptStagingOutlivesCopiesAndBackups();
    void failedRenamePutsEveryFileBack();
    void archiveNeverPlantsAJournal_data();
    void archiveNeverPlantsAJournal();
    void untrustedJournalIsSetAside_data();
    void untrustedJournalIsSetAside();
    void untrustedJournalMovesNothing_data();
    void untrustedJournalMovesNothing();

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
        waitForStorageSweep();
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
    waitForStorageSweep();
    QCOMPARE(stagingLeft(*m_root).size(), 1);
    QVERIFY(QDir(m_root->real("/internal/a.txt")).removeRecursively());
    removeStaleTemporaries();
    waitForStorageSweep();
    QCOMPARE(m_root->readFile("/internal/a.txt"), QByteArray("old a"));
    QVERIFY(stagingLeft(*m_root).isEmpty());
}

// The staging folder that a start-up keeps, as it could not undo its
// restore, holds the user's replaced file: it is named to the caller, and a
// copy into that folder's tree, a backup and a save there all leave it, until
// a later start-up with the way clear puts the file back.
void TestRestoreCut::keptStagingOutlivesCopiesAndBackups()
{
    QVERIFY(stickArchive(*m_root, {{"internal/a.txt", "new a"}}));
    QVERIFY(m_root->writeFile("/internal/a.txt", "old a"));
    bool ok = false;
    QVERIFY(restoreCutAfter(1, &ok)); // the old file moved aside, the new one not in
    QVERIFY(m_root->writeFile("/internal/a.txt/in.txt", "in the way"));
    const QStringList staging = stagingLeft(*m_root);
    QCOMPARE(staging.size(), 1);

    QCOMPARE(removeStaleTemporaries(), QStringList{"/internal/" + staging.first()});
    waitForStorageSweep();
    QVERIFY(m_root->writeFile("/USB1/copied.txt", "copied"));
    int status = 0;
    bool noSpace = false;
    QVERIFY(fileBrowser::copyEntry("/USB1/copied.txt", false, "/internal", &status, &noSpace));
    QString problem;
    QCOMPARE(createBackupArchive(
                 "/internal/b.tgz", [](int, int) {}, nullptr, &problem),
             0);
    QVERIFY(platform::saveWholeFile(m_root->real("/internal/saved.txt"), "saved"));
    platform::waitForSaveSweeps();
    QCOMPARE(stagingLeft(*m_root), staging);

    QVERIFY(QDir(m_root->real("/internal/a.txt")).removeRecursively());
    QVERIFY(removeStaleTemporaries().isEmpty());
    waitForStorageSweep();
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

namespace {

const QByteArray kTalvor = "home/root/.config/Talvor/";

// A user's storage: every screen's layout, the lock record, the odometer,
// recordings, pictures and the whole configuration.
void layUserStorage(const TempRoot &root)
{
    clearRestoreTrees(root);
    const QByteArray r = QFile::encodeName(root.path());
    for (const auto &[name, data] :
         QList<std::pair<QByteArray, QByteArray>>{{kTalvor + "screen0.lay", "layout"},
                                                  {kTalvor + "dashopt.dat", "lock"},
                                                  {kTalvor + "dashodo.dat", "odometer"},
                                                  {kTalvor + "dashconfig.dat", "dash"},
                                                  {"internal/config.zarn", "configuration"},
                                                  {"internal/logs/run.kvl", "recording"},
                                                  {"internal/images/car.png", "picture"}})
        QVERIFY(putBytes(r + '/' + name, data));
}

QByteArray journalText(const QByteArray &settingsStaging, const QByteArray &internalStaging)
{
    return "veltrastrand restore journal 1\nstaging 0 " + settingsStaging + "\nstaging 1 " +
           internalStaging + "\n";
}

} // namespace

// An archive (one of earlier backups, or made to harm) that holds names of
// the program's own temporaries, a restore's journal among them: those are
// left out and named, the rest is restored, and the next start-up finds
// both trees as they were plus the archive's ordinary entries.
void TestRestoreCut::archiveNeverPlantsAJournal_data()
{
    QTest::addColumn<QByteArray>("planted"); // below the root
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("leftOut"); // as the restore names it
    QTest::newRow("storage's journal empties the settings")
        << QByteArray("internal/.veltra-restore.ABCDEF/journal")
        << journalText(".", ".veltra-restore.ABCDEF") << "/internal/.veltra-restore.ABCDEF";
    QTest::newRow("the settings' journal empties storage")
        << kTalvor + ".veltra-restore.ABCDEF/journal" << journalText(".veltra-restore.ABCDEF", ".")
        << QString::fromLatin1("/" + kTalvor + ".veltra-restore.ABCDEF");
    QTest::newRow("the settings' journal takes the recordings")
        << kTalvor + ".veltra-restore.ABCDEF/journal"
        << journalText(".veltra-restore.ABCDEF", "logs")
        << QString::fromLatin1("/" + kTalvor + ".veltra-restore.ABCDEF");
    QTest::newRow("a save's temporary deeper down")
        << QByteArray("internal/images/.veltra-car.png.Ab12Cd") << QByteArray("half a picture")
        << "/internal/images/.veltra-car.png.Ab12Cd";
    QTest::newRow("a copy's temporary")
        << QByteArray("internal/images/.cp0.part") << QByteArray("half a copy")
        << "/internal/images/.cp0.part";
}

void TestRestoreCut::archiveNeverPlantsAJournal()
{
    QFETCH(QByteArray, planted);
    QFETCH(QByteArray, contents);
    QFETCH(QString, leftOut);
    const QList<std::pair<QByteArray, QByteArray>> ordinary = {
        {"internal/images/new.png", "new picture"}, {kTalvor + "screen1.lay", "new layout"}};
    QVERIFY(stickArchive(*m_root,
                         ordinary + QList<std::pair<QByteArray, QByteArray>>{{planted, contents}}));
    layUserStorage(*m_root);
    for (const auto &[name, data] : ordinary)
        QVERIFY(putBytes(QFile::encodeName(m_root->path()) + '/' + name, data));
    const QList<QByteArray> expected = restoreTrees(*m_root);
    layUserStorage(*m_root);

    QString problem;
    QStringList left;
    QCOMPARE(restoreBackupArchive("/media/sda1/b.tgz", &problem, &left), 0);
    removeStaleTemporaries(); // the next start-up
    waitForStorageSweep();
    QCOMPARE(restoreTrees(*m_root), expected);
    QCOMPARE(left, QStringList{leftOut});
}

// A journal found at start-up that is not one a restore of ours wrote (not
// a journal, a folder, or naming a staging folder that is none of a
// restore's) is set aside: nothing it names is touched, and the sweep of
// leftovers goes on.
void TestRestoreCut::untrustedJournalIsSetAside_data()
{
    QTest::addColumn<QByteArray>("tree"); // where its staging folder is
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<bool>("asFolder");
    const QByteArray own = ".veltra-restore.Qw12Er";
    QTest::newRow("garbage") << QByteArray("internal/") << QByteArray("\x01\x02 not one") << false;
    QTest::newRow("a folder") << QByteArray("internal/") << QByteArray() << true;
    QTest::newRow("the settings folder itself")
        << QByteArray("internal/") << journalText(".", own) << false;
    QTest::newRow("storage itself") << kTalvor << journalText(own, ".") << false;
    QTest::newRow("the recordings") << kTalvor << journalText(own, "logs") << false;
    QTest::newRow("a folder above") << kTalvor << journalText(own, "..") << false;
    QTest::newRow("a staging folder that is not there")
        << kTalvor << journalText(own, ".veltra-restore.Zz99Zz") << false;
    QTest::newRow("another temporary of ours")
        << QByteArray("internal/") << journalText(".veltra-dashopt.dat.aB3dE4", own) << false;
}

void TestRestoreCut::untrustedJournalIsSetAside()
{
    QFETCH(QByteArray, tree);
    QFETCH(QByteArray, journal);
    QFETCH(bool, asFolder);
    layUserStorage(*m_root);
    const QList<QByteArray> user = restoreTrees(*m_root);
    const QByteArray r = QFile::encodeName(m_root->path()) + '/';
    const QByteArray staging = r + tree + ".veltra-restore.Qw12Er/";
    QVERIFY(putBytes(staging + "kept0", "a file it kept"));
    QVERIFY(asFolder ? putBytes(staging + "journal/x", "x")
                     : putBytes(staging + "journal", journal));
    // Leftovers of cut saves in both trees, for the sweep.
    QVERIFY(putBytes(r + kTalvor + ".veltra-dashopt.dat.aB3dE4", "half"));
    QVERIFY(putBytes(r + "internal/.veltra-config.zarn.Ab12Cd", "half"));

    removeStaleTemporaries();
    waitForStorageSweep();
    QCOMPARE(restoreTrees(*m_root), user);
    removeStaleTemporaries(); // and the next start-up again
    waitForStorageSweep();
    QCOMPARE(restoreTrees(*m_root), user);
}

// Journals that are not a restore's of ours, each with a move that would
// harm the user's storage if it were obeyed: a file of the journal's
// staging folder put over a recording, a user's empty folder taken away.
// Each is set aside and every entry of the user's stays as it was.
void TestRestoreCut::untrustedJournalMovesNothing_data()
{
    QTest::addColumn<QByteArray>("staging"); // the folder the journal lies in
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QByteArray>("kept"); // a file "planted" there; empty: none
    const QByteArray overRecording = "file 1 logs/run.kvl kept0\n";
    QTest::newRow("other than letters or digits after the prefix")
        << QByteArray("internal/.veltra-restore.Zz-9_z")
        << "veltrastrand restore journal 1\nstaging 1 .veltra-restore.Zz-9_z\n" + overRecording
        << QByteArray("internal/.veltra-restore.Zz-9_z/kept0");
    QTest::newRow("its own staging folder is another")
        << QByteArray("internal/.veltra-restore.Qw12Er")
        << "veltrastrand restore journal 1\nstaging 1 .veltra-restore.Ab12Cd\n" + overRecording
        << QByteArray("internal/.veltra-restore.Ab12Cd/kept0");
    QTest::newRow("a staging folder not in its tree")
        << kTalvor + ".veltra-restore.Qw12Er"
        << journalText(".veltra-restore.Qw12Er", ".veltra-restore.Zz99Zz") + "folder 1 trips 755\n"
        << QByteArray();
}

void TestRestoreCut::untrustedJournalMovesNothing()
{
    QFETCH(QByteArray, staging);
    QFETCH(QByteArray, journal);
    QFETCH(QByteArray, kept);
    layUserStorage(*m_root);
    QVERIFY(QDir().mkpath(m_root->real("/internal/trips"))); // a user's empty folder
    const QList<QByteArray> user = restoreTrees(*m_root);
    const QByteArray r = QFile::encodeName(m_root->path()) + '/';
    QVERIFY(putBytes(r + staging + "/journal", journal));
    if (!kept.isEmpty())
        QVERIFY(putBytes(r + kept, "planted"));

    removeStaleTemporaries();
    waitForStorageSweep();
    const QList<QByteArray> now = restoreTrees(*m_root);
    for (const QByteArray &entry : user)
        QVERIFY2(now.contains(entry), entry.constData());
}

QTEST_MAIN(TestRestoreCut)
#include "tst_restorecut.moc"
