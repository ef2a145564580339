// Backup and restore of the display's settings with the real tar inside a
// temporary root: what a backup leaves out, what a restore may touch, and
// the failures reported.
#include "support/beside.h"
#include "support/bytetree.h"
#include "support/eventwait.h"
#include "support/folderswap.h"
#include "support/rowshare.h"
#include "support/soakruns.h"
#include "support/temproot.h"

#include "mainwindow/startup.h"
#include "menus/dlgfilebrowser.h"
#include "platform/fileops.h"
#include "platform/safesave.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/files/backuprestore.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QScreen>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList tarList(const QString &archive)
{
    QProcess p;
    p.start(QStringLiteral("tar"), {QStringLiteral("tzf"), archive});
    p.waitForFinished();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Calls `handler` with the first visible window of type T that appears
// (other windows are left alone); gives up after 20 s.
template <typename T> void whenShown(std::function<void(T *)> handler)
{
    auto *timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handler, clock] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *t = qobject_cast<T *>(w);
            if (t && t->isVisible() &&
                (!qobject_cast<QMessageBox *>(w) ||
                 !static_cast<QMessageBox *>(w)->buttons().isEmpty())) {
                timer->stop();
                timer->deleteLater();
                handler(t);
                return;
            }
        }
        if (clock->elapsed() > 20000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// Every entry below `folder` with the contents of its files and where its
// links lead.
QStringList treeContents(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo info(p);
        QFile f(p);
        if (info.isSymLink())
            out << p + " -> " + info.symLinkTarget();
        else if (info.isFile() && f.open(QIODevice::ReadOnly))
            out << p + '=' + QString::fromLatin1(f.readAll().left(64));
        else
            out << p;
    }
    out.sort();
    return out;
}

} // namespace

class TestBackupRestore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultName();
    void backupLeavesOutExcludedFiles();
    void backupIntoMissingFolderFails();
    void restoreTouchesOnlyTheTwoTrees();
    void refusedListings();
    void refusedArchives_data();
    void refusedArchives();
    void fullMediumChangesNothing();
    void failingRestoreShowsErrorBox();
    void backupKeptInInternalRestoresAgain();
    void restoreNeverOverwritesItsArchive();
    void restoreRefusesEntriesThroughLinks_data();
    void restoreRefusesEntriesThroughLinks();
    void undecodableNamesRestoreByteForByte();
    void backupLeavesOutWhatRestoreRefuses();
    void failedBackupKeepsThePreviousOne();
    void progressMovesWhileTarRuns();
    void backupAndRestoreSayTheyAreDone();
    void refusedRestoreSaysWhy_data();
    void refusedRestoreSaysWhy();
    void backupLeavesOutOwnTemporaries_data();
    void backupLeavesOutOwnTemporaries();
    void backupNeverWritesThroughItsTemporary_data();
    void backupNeverWritesThroughItsTemporary();
    void failedBackupSaysWhy_data();
    void failedBackupSaysWhy();
    void backupClearsCutBackupsBeside();
    void failedBackupBoxSaysWhy();
    void restoreReadsOnlyTheChosenArchive_data();
    void restoreReadsOnlyTheChosenArchive();
    void restoreUnpacksIntoTheFolderItMade();
    void backupTarStartsInTheRootItHolds();
    void backupsBesideASwappedFolder();

private:
    std::unique_ptr<RestoreRoot> m_root;
};

void TestBackupRestore::init()
{
    VELTRA_TAKE_ROW_SHARE();
    m_root = std::make_unique<RestoreRoot>();
}

void TestBackupRestore::cleanup()
{
    const bool besideUnchanged = m_root->finish();
    m_root.reset();
    QVERIFY(besideUnchanged);
}

void TestBackupRestore::defaultName()
{
    QCOMPARE(backupArchiveName(QDate(2026, 3, 7)), QStringLiteral("Dash_Config_20260307.tgz"));
}

void TestBackupRestore::backupLeavesOutExcludedFiles()
{
    const QStringList kept = {"home/root/.config/Talvor/Talvor.conf", "internal/layout.txt",
                              "internal/logs/notes.txt"};
    const QStringList left = {"internal/base.zarn", "internal/canlog.3", "internal/logs/run.kvl",
                              "internal/logs/run.dlz", "internal/dashodo.dat"};
    for (const QString &f : kept + left)
        QVERIFY(m_root->writeFile('/' + f, "x"));
    QDir().mkpath(m_root->real("/media/sda1"));
    int lines = 0;
    QCOMPARE(createBackupArchive(QStringLiteral("/media/sda1/b.tgz"),
                                 [&lines](int n, int) { lines = n; }),
             0);
    const QStringList entries = tarList(m_root->real("/media/sda1/b.tgz"));
    for (const QString &f : kept)
        QVERIFY2(entries.contains(f), qPrintable(f));
    for (const QString &f : left)
        QVERIFY2(!entries.contains(f), qPrintable(f));
    QVERIFY(lines > 1);
}

void TestBackupRestore::backupIntoMissingFolderFails()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/internal/a"), "x"));
    QVERIFY(createBackupArchive(QStringLiteral("/media/none/b.tgz"), nullptr) != 0);
}

void TestBackupRestore::restoreTouchesOnlyTheTwoTrees()
{
    // An archive made elsewhere, with entries outside the two trees.
    QTemporaryDir stage;
    const QString s = stage.path();
    QDir().mkpath(s + "/in/home/root/.config/Talvor");
    QDir().mkpath(s + "/in/internal");
    QDir().mkpath(s + "/in/etc/internal");
    for (const char *f : {"/in/home/root/.config/Talvor/s.conf", "/in/internal/r.txt", "/in/etc/x",
                          "/in/etc/internal/x"}) {
        QFile file(s + QLatin1String(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("new");
    }
    const QString name = QStringLiteral("a\"b$(touch pwned)'c.tgz");
    QDir().mkpath(m_root->real("/internal"));
    const QString archive = m_root->real("/internal/") + name;
    QCOMPARE(runTar({"czf", archive, "-C", s + "/in", "home", "internal", "etc"}), 0);

    QCOMPARE(restoreBackupArchive(QStringLiteral("/internal/") + name), 0);
    QCOMPARE(m_root->readFile("/home/root/.config/Talvor/s.conf"), QByteArray("new"));
    QCOMPARE(m_root->readFile("/internal/r.txt"), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(m_root->real("/etc/x")));
    QVERIFY(!QFileInfo::exists(m_root->real("/etc/internal/x")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("pwned")));
    QVERIFY(stagingLeft(*m_root).isEmpty());
}

void TestBackupRestore::refusedListings()
{
    QVERIFY(restoreRefusal({"internal/a", "home/root/.config/Talvor/"}, {"-rw", "drw"}).isEmpty());
    QVERIFY(!restoreRefusal({"internal/a", "internal/b"}, {"-rw"}).isEmpty());
    QVERIFY(!restoreRefusal({"internal/a", "internal/./a"}, {"-rw", "-rw"}).isEmpty());
    QVERIFY(!restoreRefusal({"internal/d", "internal/d/"}, {"drw", "drw"}).isEmpty());
}

void TestBackupRestore::refusedArchives_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("a file and then a link of the same names") << 0;
    QTest::newRow("a hard link") << 1;
    QTest::newRow("a symbolic link") << 2;
    QTest::newRow("a name with ..") << 3;
    QTest::newRow("an absolute name") << 4;
    QTest::newRow("a file held twice") << 5;
    QTest::newRow("a pipe") << 6;
    QTest::newRow("a control byte beside a link to it") << 7;
}

// An archive holding anything but plain files and folders, each once under
// a relative name that stays below, is refused whole, with the reason, and
// nothing in storage or beside it changes; what a later save of the display
// would write through (the configuration cache, the settings file) stays as
// it was.
void TestBackupRestore::refusedArchives()
{
    QFETCH(int, kind);
    QVERIFY(m_root->writeFile("/internal/config.zarn", "old cache"));
    QVERIFY(m_root->writeFile("/home/root/.config/Talvor/Veltrastrand.conf", "old settings"));
    QVERIFY(m_root->writeFile("/internal/r.txt", "old"));
    QTemporaryDir first, second;
    const QString a = first.path(), b = second.path();
    const auto put = [](const QString &path, const QByteArray &data) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    QVERIFY(put(a + "/internal/r.txt", "new"));
    const QString plain = m_root->path() + "/staged.tar";
    QStringList create = {"cf", plain, "-C", a, "internal/r.txt"};
    QStringList append;
    switch (kind) {
    case 0:
        QVERIFY(put(a + "/internal/config.zarn", "file"));
        QVERIFY(put(a + "/home/root/.config/Talvor/Veltrastrand.conf", "file"));
        QDir().mkpath(b + "/internal");
        QDir().mkpath(b + "/home/root/.config/Talvor");
        QVERIFY(QFile::link(m_root->beside().file(), b + "/internal/config.zarn"));
        QVERIFY(QFile::link(m_root->beside().folder() + "/inner.txt",
                            b + "/home/root/.config/Talvor/Veltrastrand.conf"));
        create << "internal/config.zarn"
               << "home/root/.config/Talvor/Veltrastrand.conf";
        append = {"rf",
                  plain,
                  "-C",
                  b,
                  "internal/config.zarn",
                  "home/root/.config/Talvor/Veltrastrand.conf"};
        break;
    case 1:
        QVERIFY(put(a + "/internal/h1", "h"));
        QCOMPARE(::link(QFile::encodeName(a + "/internal/h1").constData(),
                        QFile::encodeName(a + "/internal/h2").constData()),
                 0);
        create << "internal/h1"
               << "internal/h2";
        break;
    case 2:
        QVERIFY(QFile::link(m_root->beside().folder(), a + "/internal/out"));
        create << "internal/out";
        break;
    case 3:
        QVERIFY(put(a + "/x", "climbs"));
        create = QStringList{"cPf", plain, "-C", a + "/internal", "r.txt", "../x"};
        break;
    case 4:
        create = QStringList{"cPf", plain, "-C", a, "internal/r.txt", m_root->beside().file()};
        break;
    case 5:
        QVERIFY(put(b + "/internal/r.txt", "again"));
        append = {"rf", plain, "-C", b, "internal/r.txt"};
        break;
    case 6:
        QCOMPARE(::mkfifo(QFile::encodeName(a + "/internal/p").constData(), 0600), 0);
        create << "internal/p";
        break;
    case 7:
        // tar lists the first name as "internal/a\001" and unescapes it
        // when it extracts by that name.
        QVERIFY(QFile::link(m_root->beside().folder(), a + "/internal/a\x01"));
        QVERIFY(put(b + "/internal/a\\001/f", "through the link"));
        create << "internal/a\x01";
        append = {"rf", plain, "-C", b, "internal"};
        break;
    }
    QCOMPARE(runTar(create), 0);
    if (!append.isEmpty())
        QCOMPARE(runTar(append), 0);
    QDir().mkpath(m_root->real("/media/sda1"));
    QProcess gzip;
    gzip.setStandardOutputFile(m_root->real("/media/sda1/b.tgz"));
    gzip.start("gzip", {"-c", plain});
    QVERIFY(gzip.waitForFinished());
    QVERIFY(QFile::remove(plain));
    const QStringList before = treeContents(m_root->path());

    QString problem;
    QVERIFY(restoreBackupArchive("/media/sda1/b.tgz", &problem) != 0);
    QVERIFY(!problem.isEmpty());
    QCOMPARE(treeContents(m_root->path()), before);
}

// A medium that fills up part-way (a file-size limit stands in for it)
// leaves every file the archive would replace as it was.
void TestBackupRestore::fullMediumChangesNothing()
{
    QTemporaryDir stage;
    const QString s = stage.path();
    const auto put = [](const QString &path, const QByteArray &data) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    QVERIFY(put(s + "/internal/a.txt", "new a"));
    QVERIFY(put(s + "/internal/big.dat", QByteArray(256 * 1024, 'n')));
    QVERIFY(put(s + "/home/root/.config/Talvor/Veltrastrand.conf", "new settings"));
    QDir().mkpath(m_root->real("/media/sda1"));
    QCOMPARE(runTar({"czf", m_root->real("/media/sda1/b.tgz"), "-C", s, "home", "internal"}), 0);
    QVERIFY(m_root->writeFile("/internal/a.txt", "old a"));
    QVERIFY(m_root->writeFile("/internal/big.dat", "old big"));
    QVERIFY(m_root->writeFile("/home/root/.config/Talvor/Veltrastrand.conf", "old settings"));
    const QStringList before = treeContents(m_root->path());

    // tar inherits the limit, and writes past it fail instead of killing it.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limit = old;
    limit.rlim_cur = 64 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString problem;
    const int status = restoreBackupArchive("/media/sda1/b.tgz", &problem);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(status != 0);
    QVERIFY(!problem.isEmpty());
    QCOMPARE(treeContents(m_root->path()), before);
}

void TestBackupRestore::failingRestoreShowsErrorBox()
{
    QVERIFY(m_root->writeFile(QStringLiteral("/internal/bad.tgz"), "not an archive"));
    zarnCustomize editor(nullptr, 1, QStringLiteral("Utilities"));
    QString boxText;
    whenShown<dlgFileBrowser>([&boxText](dlgFileBrowser *browser) {
        const auto items = browser->fileList()->findItems("bad.tgz", Qt::MatchExactly);
        if (!items.isEmpty())
            browser->fileList()->setCurrentItem(items[0]);
        whenShown<QMessageBox>([&boxText](QMessageBox *box) {
            boxText = box->text();
            box->done(0);
        });
        browser->accept();
    });
    editor.doRestoreConfiguration();
    QCOMPARE(boxText, QStringLiteral("Error restoring configuration file."));
}

// A backup written into internal storage, over an older one of the same name
// and beside other archives, holds no archive; restoring it leaves it whole,
// so it restores again.
void TestBackupRestore::backupKeptInInternalRestoresAgain()
{
    QVERIFY(m_root->writeFile("/internal/layout.txt", "layout"));
    QVERIFY(m_root->writeFile("/home/root/.config/Talvor/Talvor.conf", "conf"));
    QVERIFY(m_root->writeFile("/internal/older.TGZ", "older"));
    QVERIFY(m_root->writeFile("/internal/logs/other.tgz", "other"));
    QVERIFY(m_root->writeFile("/internal/Dash_Config.tgz", "yesterday"));
    QCOMPARE(createBackupArchive("/internal/Dash_Config.tgz", nullptr), 0);
    const QString archive = m_root->real("/internal/Dash_Config.tgz");
    QStringList entries = tarList(archive);
    QVERIFY(entries.contains("internal/layout.txt"));
    for (const QString &e : entries)
        QVERIFY2(!e.endsWith(".tgz", Qt::CaseInsensitive), qPrintable(e));
    QCOMPARE(folderEntries(m_root->real("/internal")),
             (QStringList{"Dash_Config.tgz", "images", "layout.txt", "logs", "older.TGZ"}));

    QVERIFY(m_root->writeFile("/internal/layout.txt", "changed"));
    QCOMPARE(restoreBackupArchive("/internal/Dash_Config.tgz"), 0);
    QCOMPARE(m_root->readFile("/internal/layout.txt"), QByteArray("layout"));
    QCOMPARE(tarList(archive), entries);
    QCOMPARE(restoreBackupArchive("/internal/Dash_Config.tgz"), 0);
    QCOMPARE(m_root->readFile("/internal/older.TGZ"), QByteArray("older"));
}

// An archive that names itself (made before archives were left out of
// backups) restores everything but that entry.
void TestBackupRestore::restoreNeverOverwritesItsArchive()
{
    QVERIFY(m_root->writeFile("/internal/b.tgz", ""));
    QVERIFY(m_root->writeFile("/internal/r.txt", "new"));
    QCOMPARE(runTar({"czf", m_root->path() + "/staged.tgz", "-C", m_root->path(), "internal"}), 0);
    QVERIFY(tarList(m_root->path() + "/staged.tgz").contains("internal/b.tgz"));
    QVERIFY(QFile::remove(m_root->real("/internal/b.tgz")));
    QVERIFY(QFile::rename(m_root->path() + "/staged.tgz", m_root->real("/internal/b.tgz")));
    QVERIFY(m_root->writeFile("/internal/r.txt", "old"));

    QCOMPARE(restoreBackupArchive("/internal/b.tgz"), 0);
    QCOMPARE(m_root->readFile("/internal/r.txt"), QByteArray("new"));
    QVERIFY(tarList(m_root->real("/internal/b.tgz")).contains("internal/r.txt"));
}

void TestBackupRestore::restoreRefusesEntriesThroughLinks_data()
{
    QTest::addColumn<QString>("link");   // made in the root before the restore
    QTest::addColumn<QString>("target"); // @ is the folder beside the root
    QTest::addColumn<QString>("entry");  // restored through the link
    QTest::addColumn<bool>("restored");
    QTest::newRow("internal folder out") << "/internal/out"
                                         << "@"
                                         << "internal/out/f" << false;
    QTest::newRow("deep folder out") << "/internal/logs/out"
                                     << "@"
                                     << "internal/logs/out/sub/f" << false;
    QTest::newRow("settings folder out") << "/home/root/.config/Talvor/out"
                                         << "@"
                                         << "home/root/.config/Talvor/out/f" << false;
    QTest::newRow("dangling") << "/internal/out"
                              << "@/missing"
                              << "internal/out/f" << false;
    // tar replaces a link that is the entry itself.
    QTest::newRow("file link replaced") << "/internal/f"
                                        << "@/keep"
                                        << "internal/f" << true;
    QTest::newRow("into the other tree") << "/internal/out"
                                         << "../home/root/.config/Talvor"
                                         << "internal/out/f" << false;
    QTest::newRow("within the tree") << "/internal/alias"
                                     << "logs"
                                     << "internal/alias/f" << true;
}

// A link already in storage never carries an extracted entry out of the tree
// it is restored to; the archive's other entries are restored.
void TestBackupRestore::restoreRefusesEntriesThroughLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, entry);
    QFETCH(bool, restored);
    QTemporaryDir stage;
    for (const QString &f : {entry, QStringLiteral("internal/r.txt")}) {
        QDir().mkpath(QFileInfo(stage.path() + '/' + f).absolutePath());
        QFile file(stage.path() + '/' + f);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("new");
    }
    const QString archive = m_root->real("/media/sda1/b.tgz");
    QDir().mkpath(m_root->real("/media/sda1"));
    QCOMPARE(runTar({"czf", archive, "-C", stage.path(), "internal/r.txt", entry}), 0);
    QDir().mkpath(QFileInfo(m_root->real(link)).absolutePath());
    QVERIFY(QFile::link(target.replace('@', m_root->beside().folder()), m_root->real(link)));

    QCOMPARE(restoreBackupArchive("/media/sda1/b.tgz"), 0);
    QCOMPARE(m_root->readFile("/internal/r.txt"), QByteArray("new"));
    QCOMPARE(m_root->readFile('/' + entry), restored ? QByteArray("new") : QByteArray());
    QVERIFY(!QFileInfo::exists(m_root->real("/home/root/.config/Talvor/f")));
}

// The program's own backup of names that are not UTF-8 (a stick's Latin-1
// names) restores them byte for byte, and leaves nothing behind.
void TestBackupRestore::undecodableNamesRestoreByteForByte()
{
    const QByteArray r = QFile::encodeName(m_root->path());
    QVERIFY(putBytes(r + "/internal/N\xfcrburgring.txt", "lap"));
    QVERIFY(putBytes(r + "/internal/\xe9t\xe9/\xff.dat", "summer"));
    QVERIFY(putBytes(r + "/home/root/.config/Talvor/r\xe9glages", "settings"));
    QVERIFY(putBytes(r + "/internal/plain.txt", "plain"));
    QDir().mkpath(m_root->real("/media/sda1"));
    const QList<QByteArray> backedUp = restoreTrees(*m_root);
    QCOMPARE(createBackupArchive("/media/sda1/b.tgz", nullptr), 0);

    QVERIFY(putBytes(r + "/internal/N\xfcrburgring.txt", "changed"));
    QCOMPARE(::unlink(r + "/internal/\xe9t\xe9/\xff.dat"), 0);
    QCOMPARE(::unlink(r + "/home/root/.config/Talvor/r\xe9glages"), 0);
    QString problem;
    QStringList leftOut;
    QCOMPARE(restoreBackupArchive("/media/sda1/b.tgz", &problem, &leftOut), 0);
    QCOMPARE(restoreTrees(*m_root), backedUp);
    QVERIFY(leftOut.isEmpty());
}

// Links, a pipe and a file's second name in storage: the backup leaves the
// links and the pipe out and stores the second name as a copy, says so, and
// the archive restores.
void TestBackupRestore::backupLeavesOutWhatRestoreRefuses()
{
    QVERIFY(m_root->writeFile("/internal/layout.txt", "layout"));
    QVERIFY(m_root->writeFile("/internal/logs/one.txt", "twice named"));
    QCOMPARE(::link(QFile::encodeName(m_root->real("/internal/logs/one.txt")).constData(),
                    QFile::encodeName(m_root->real("/internal/two.txt")).constData()),
             0);
    QVERIFY(QFile::link(m_root->beside().folder(), m_root->real("/internal/out")));
    QVERIFY(QFile::link("layout.txt", m_root->real("/home/root/.config/Talvor/alias")));
    QCOMPARE(::mkfifo(QFile::encodeName(m_root->real("/internal/logs/pipe")).constData(), 0600), 0);
    QDir().mkpath(m_root->real("/media/sda1"));

    BackupNotes notes;
    QString problem;
    QCOMPARE(createBackupArchive("/media/sda1/b.tgz", nullptr, &notes, &problem), 0);
    QCOMPARE(notes.leftOut,
             (QStringList{"home/root/.config/Talvor/alias", "internal/logs/pipe", "internal/out"}));
    QCOMPARE(notes.plainCopies, (QStringList{"internal/logs/one.txt", "internal/two.txt"}));
    const QStringList entries = tarList(m_root->real("/media/sda1/b.tgz"));
    QVERIFY(entries.contains("internal/two.txt"));
    QVERIFY(!entries.contains("internal/out"));

    QVERIFY(m_root->writeFile("/internal/layout.txt", "changed"));
    QCOMPARE(restoreBackupArchive("/media/sda1/b.tgz", &problem), 0);
    QCOMPARE(m_root->readFile("/internal/layout.txt"), QByteArray("layout"));
    QCOMPARE(m_root->readFile("/internal/two.txt"), QByteArray("twice named"));
}

namespace {

// Puts a stand-in for tar first on the search path while it lives.
class FakeTar {
public:
    explicit FakeTar(const QByteArray &script)
    {
        QFile f(m_dir.path() + "/tar");
        if (f.open(QIODevice::WriteOnly))
            f.write("#!/bin/sh\n" + script);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = qgetenv("PATH");
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_path);
    }
    ~FakeTar() { qputenv("PATH", m_path); }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

} // namespace

// tar that stops part-way (a power cut, a full medium) leaves the backup of
// the same name as it was, and no half-written file beside it.
void TestBackupRestore::failedBackupKeepsThePreviousOne()
{
    QVERIFY(m_root->writeFile("/internal/a.txt", "a"));
    QVERIFY(m_root->writeFile("/media/sda1/Dash_Config.tgz", "the previous backup"));
    {
        // The archive is "-", tar's standard output; the names go to its
        // standard error then.
        FakeTar fake("printf 'home/root/.config/Talvor/\\n' >&2\nprintf partial\nexit 2\n");
        QVERIFY(createBackupArchive("/media/sda1/Dash_Config.tgz", nullptr) != 0);
    }
    QCOMPARE(m_root->readFile("/media/sda1/Dash_Config.tgz"), QByteArray("the previous backup"));
    QCOMPARE(folderEntries(m_root->real("/media/sda1")), QStringList{"Dash_Config.tgz"});

    QCOMPARE(createBackupArchive("/media/sda1/Dash_Config.tgz", nullptr), 0);
    QVERIFY(tarList(m_root->real("/media/sda1/Dash_Config.tgz")).contains("internal/a.txt"));
    QCOMPARE(folderEntries(m_root->real("/media/sda1")), QStringList{"Dash_Config.tgz"});
}

// The bar follows tar's lines while tar still runs: the stand-in reports
// lines, then waits until the test has seen the bar move.
void TestBackupRestore::progressMovesWhileTarRuns()
{
    for (int i = 0; i < 20; ++i)
        QVERIFY(m_root->writeFile(QStringLiteral("/internal/f%1").arg(i), "x"));
    QTemporaryDir pipeDir;
    const QString gate = pipeDir.path() + "/gate";
    QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    // The gate is held open for reading and writing, so the test's write never
    // blocks and the stand-in gives up after 10 s when nobody writes.
    // The archive's listings, read back, are empty.
    FakeTar fake("case \"$1\" in t*) exit 0 ;; esac\n"
                 "exec 3<>'" +
                 gate.toLocal8Bit() +
                 "'\n"
                 "i=0; while [ $i -lt 15 ]; do echo internal/f$i >&2; i=$((i+1)); done\n"
                 "timeout 10 head -c 1 <&3 >/dev/null || exit 3\n"
                 "printf archive\n");

    zarnCustomize editor(nullptr, 1, QStringLiteral("Utilities"));
    int seen = -1;
    whenShown<dlgFileBrowser>([](dlgFileBrowser *browser) {
        browser->fileNameEdit()->setText("b");
        browser->action1Button()->click();
    });
    auto *watch = new QTimer(&editor);
    QElapsedTimer clock;
    clock.start();
    // The bar is a frameless child of the editor, as its window flags make it.
    connect(watch, &QTimer::timeout, watch, [&seen, &gate, &clock, &editor, watch] {
        auto *bar = editor.findChild<QProgressDialog *>();
        if (bar && bar->isVisibleTo(&editor) && bar->value() > 25 && bar->value() < 100) {
            seen = bar->value();
            const int fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                (void)!::write(fd, "g", 1);
                ::close(fd);
            }
            watch->stop();
        }
        if (clock.elapsed() > 30000)
            watch->stop();
    });
    watch->start(5);
    whenShown<QMessageBox>([](QMessageBox *box) { box->done(0); });
    editor.doBackupConfiguration();
    QVERIFY2(seen > 25 && seen < 100, qPrintable(QString::number(seen)));
    QCOMPARE(m_root->readFile("/internal/b.tgz"), QByteArray("archive"));
}

namespace {

struct BoxSeen {
    QString title;
    QString text;
    QString informative;
    QString problem; // what a finger or the screen would not get
};

// Whether the box's text shows `path` unbroken on one line, laid out as the
// label lays it out.
bool pathOnOneLine(QMessageBox *box, const QString &path)
{
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return false;
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        doc.setHtml(label->text());
    else
        doc.setPlainText(label->text());
    doc.setTextWidth(label->contentsRect().width());
    doc.size(); // lays it out
    const int at = doc.toPlainText().indexOf(path);
    if (at < 0)
        return false;
    const int last = at + int(path.size()) - 1;
    const QTextBlock block = doc.findBlock(at);
    if (!block.contains(last))
        return false;
    const QTextLayout *layout = block.layout();
    return layout->lineCount() > 0 &&
           layout->lineForTextPosition(at - block.position()).lineNumber() ==
               layout->lineForTextPosition(last - block.position()).lineNumber();
}

// Notes a box as the program shows it, pictures it, and closes it with its
// button as a tap would.
void readBox(QMessageBox *box, BoxSeen *seen, const QString &picture,
             const QString &path = QString())
{
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->informative = box->informativeText();
    if (!path.isEmpty() && !pathOnOneLine(box, path))
        seen->problem = QStringLiteral("the path is broken over lines");
    const QRect screen(0, 0, 800, 480);
    if (box->width() > screen.width() || box->height() > screen.height())
        seen->problem = QStringLiteral("box %1 x %2").arg(box->width()).arg(box->height());
    const auto buttons = box->buttons();
    if (buttons.size() != 1) {
        seen->problem = QStringLiteral("%1 buttons").arg(buttons.size());
        return;
    }
    QAbstractButton *button = buttons.first();
    if (button->height() < 30 || button->width() < 30 ||
        !box->rect().contains(QRect(button->mapTo(box, QPoint(0, 0)), button->size())))
        seen->problem = QStringLiteral("button %1 x %2").arg(button->width()).arg(button->height());
    box->grab().save(picture);
    button->click();
}

} // namespace

// Both end with a box in the program's box style that says it is done,
// with the archive's path whole on one line, and what it did not take, and
// that a finger can close.
void TestBackupRestore::backupAndRestoreSayTheyAreDone()
{
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QVERIFY(QGuiApplication::primaryScreen()->geometry().width() >= 800);
    QVERIFY(m_root->writeFile("/internal/layout.txt", "layout"));
    QVERIFY(m_root->writeFile("/internal/logs/notes.txt", "notes"));
    for (const char *name : {"/internal/secret", "/internal/logs/secret", "/internal/secret2",
                             "/home/root/.config/Talvor/secret"})
        QVERIFY(QFile::link(m_root->beside().file(), m_root->real(QLatin1String(name))));
    QCOMPARE(::link(QFile::encodeName(m_root->real("/internal/layout.txt")).constData(),
                    QFile::encodeName(m_root->real("/internal/layout2.txt")).constData()),
             0);
    zarnCustomize editor(nullptr, 1, QStringLiteral("Utilities"));
    const QString archive = QStringLiteral("/internal/Dash_Config_20261213.tgz");

    BoxSeen saved;
    whenShown<dlgFileBrowser>([&saved, &archive](dlgFileBrowser *browser) {
        browser->fileNameEdit()->setText("Dash_Config_20261213");
        whenShown<QMessageBox>([&saved, &archive](QMessageBox *box) {
            readBox(box, &saved, "/tmp/backup-done.png", archive);
        });
        browser->action1Button()->click();
    });
    editor.doBackupConfiguration();
    QVERIFY(tarList(m_root->real(archive)).contains("internal/layout.txt"));
    QCOMPARE(saved.title, QStringLiteral("Backup successful"));
    QVERIFY2(saved.problem.isEmpty(), qPrintable(saved.problem));
    QCOMPARE(saved.informative,
             QStringLiteral("Links and special files not saved (the first 3 of 4):\n"
                            "home/root/.config/Talvor/secret\ninternal/logs/secret\n"
                            "internal/secret\nFiles with a second name saved as copies:\n"
                            "internal/layout.txt\ninternal/layout2.txt"));

    // A link put where a folder of the backup was leads its entries out.
    QVERIFY(QDir(m_root->real("/internal/logs")).removeRecursively());
    QVERIFY(QFile::link(m_root->beside().folder(), m_root->real("/internal/logs")));
    BoxSeen restored;
    whenShown<dlgFileBrowser>([&restored, &archive](dlgFileBrowser *browser) {
        const auto items =
            browser->fileList()->findItems("Dash_Config_20261213.tgz", Qt::MatchExactly);
        if (!items.isEmpty())
            browser->fileList()->setCurrentItem(items[0]);
        whenShown<QMessageBox>([&restored, &archive](QMessageBox *box) {
            readBox(box, &restored, "/tmp/restore-done.png", archive);
        });
        browser->action1Button()->click();
    });
    editor.doRestoreConfiguration();
    QCOMPARE(restored.title, QStringLiteral("Restore successful"));
    QVERIFY2(restored.problem.isEmpty(), qPrintable(restored.problem));
    QCOMPARE(restored.informative,
             QStringLiteral("Some entries were not restored:\n/internal/logs/notes.txt"));
}

void TestBackupRestore::refusedRestoreSaysWhy_data()
{
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link") << false << "Nothing was restored: it holds a link";
    QTest::newRow("a cut archive") << true << "Nothing was restored: the archive cannot be read";
}

// A refused archive is told as a failure with its reason, in a box that
// fits the screen and that a finger can close.
void TestBackupRestore::refusedRestoreSaysWhy()
{
    QFETCH(bool, cut);
    QFETCH(QString, reason);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QTemporaryDir stage;
    QDir().mkpath(stage.path() + "/internal/a-rather-long-folder-name-on-a-stick/deeper");
    if (cut) {
        QFile big(stage.path() + "/internal/a-rather-long-folder-name-on-a-stick/big.dat");
        QVERIFY(big.open(QIODevice::WriteOnly));
        for (int i = 0; i < 4096; ++i)
            big.write(QByteArray::number(i * 7919) + ' ');
    } else {
        QVERIFY(QFile::link(m_root->beside().folder(),
                            stage.path() +
                                "/internal/a-rather-long-folder-name-on-a-stick/deeper/out"));
    }
    QVERIFY(m_root->writeFile("/internal/layout.txt", "layout"));
    const QString archive = m_root->real("/internal/Dash_Config_x.tgz");
    QCOMPARE(runTar({"czf", archive, "-C", stage.path(), "internal"}), 0);
    if (cut) {
        // The end of the archive lost, as when a stick is pulled while it is written.
        QFile file(archive);
        QVERIFY(file.resize(file.size() / 2));
    }
    zarnCustomize editor(nullptr, 1, QStringLiteral("Utilities"));
    BoxSeen refused;
    whenShown<dlgFileBrowser>([&refused](dlgFileBrowser *browser) {
        const auto items = browser->fileList()->findItems("Dash_Config_x.tgz", Qt::MatchExactly);
        if (!items.isEmpty())
            browser->fileList()->setCurrentItem(items[0]);
        whenShown<QMessageBox>(
            [&refused](QMessageBox *box) { readBox(box, &refused, "/tmp/restore-refused.png"); });
        browser->action1Button()->click();
    });
    editor.doRestoreConfiguration();
    QCOMPARE(refused.text, QStringLiteral("Error restoring configuration file."));
    QVERIFY2(refused.informative.startsWith(reason), qPrintable(refused.informative));
    QVERIFY2(refused.problem.isEmpty(), qPrintable(refused.problem));
    QCOMPARE(m_root->readFile("/internal/layout.txt"), QByteArray("layout"));
}

// The program's own temporaries stay out of a backup, wherever they are: a
// restore's staging folder with its journal and kept files, cut saves and
// copies; also when the backup is written beside them in storage.
void TestBackupRestore::backupLeavesOutOwnTemporaries_data()
{
    QTest::addColumn<QString>("archive");
    QTest::newRow("onto a stick") << "/media/sda1/b.tgz";
    QTest::newRow("into storage") << "/internal/b.tgz";
}

void TestBackupRestore::backupLeavesOutOwnTemporaries()
{
    QFETCH(QString, archive);
    const QStringList marked = {"internal/.veltra-restore.ABCDEF/journal",
                                "internal/.veltra-restore.ABCDEF/kept0",
                                "internal/images/.veltra-car.png.Ab12Cd",
                                "internal/images/.cp3.part",
                                "internal/.backup.Zx98Yw",
                                "home/root/.config/Talvor/.veltra-dashopt.dat.aB3dE4"};
    const QStringList ordinary = {"internal/images/car.png", "internal/images/x.cp3.part",
                                  "internal/veltra-notes.txt",
                                  "home/root/.config/Talvor/dashopt.dat"};
    for (const QString &f : marked + ordinary)
        QVERIFY(m_root->writeFile('/' + f, "x"));
    QDir().mkpath(m_root->real("/media/sda1"));
    QString problem;
    QCOMPARE(createBackupArchive(archive, nullptr, nullptr, &problem), 0);
    const QStringList entries = tarList(m_root->real(archive));
    for (const QString &entry : entries)
        for (const QString &part : entry.split('/', Qt::SkipEmptyParts))
            QVERIFY2(!platform::isOwnTemporary(part), qPrintable(entry));
    for (const QString &f : ordinary)
        QVERIFY2(entries.contains(f), qPrintable(f));
}

namespace {

// The system's runner, with something done just before tar makes an
// archive: a stick that answers differently while the display works on it.
class ShellBeforeTar : public platform::SystemShell {
public:
    std::function<void()> before;
    QChar mode = 'c'; // tar's first letter: 'c' makes an archive, 'x' unpacks one

    platform::ShellResult
    runArgsLines(const QString &program, const QStringList &args,
                 const std::function<void(const QByteArray &)> &onLine) override
    {
        beforeCreating(program, args);
        return SystemShell::runArgsLines(program, args, onLine);
    }
    platform::ShellResult
    runArgsWith(const QString &program, const QStringList &args, const platform::ChildFiles &files,
                const std::function<void(const QByteArray &)> &onLine) override
    {
        beforeCreating(program, args);
        return SystemShell::runArgsWith(program, args, files, onLine);
    }

private:
    void beforeCreating(const QString &program, const QStringList &args)
    {
        if (program == "tar" && !args.isEmpty() && args.first().startsWith(mode) && before)
            before();
    }
};

} // namespace

// The backup's temporary on the stick swapped for a link (to a file beside
// the root, or to one in storage) after it was made and before tar writes:
// nothing is written through the link, the previous backup stays, and the
// backup says it failed and why.
void TestBackupRestore::backupNeverWritesThroughItsTemporary_data()
{
    QTest::addColumn<QString>("linkTo"); // a logical path; empty: beside the root
    QTest::newRow("a file beside the root") << QString();
    QTest::newRow("a file in storage") << "/internal/keep.txt";
}

void TestBackupRestore::backupNeverWritesThroughItsTemporary()
{
    QFETCH(QString, linkTo);
    QVERIFY(m_root->writeFile("/internal/keep.txt", "keep"));
    QVERIFY(m_root->writeFile("/media/sda1/b.tgz", "the previous backup"));
    const QString target = linkTo.isEmpty() ? m_root->beside().file() : m_root->real(linkTo);
    const QDir stick(m_root->real("/media/sda1"));
    int swapped = 0;
    ShellBeforeTar shell;
    shell.before = [&] {
        for (const QString &e : stick.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (e.startsWith(".veltra-") && QFile::link(target, stick.filePath("swap")) &&
                ::rename(QFile::encodeName(stick.filePath("swap")).constData(),
                         QFile::encodeName(stick.filePath(e)).constData()) == 0)
                ++swapped;
    };
    platform::setShellRunner(&shell);
    QString problem;
    const int status = createBackupArchive("/media/sda1/b.tgz", nullptr, nullptr, &problem);
    platform::setShellRunner(nullptr);
    QCOMPARE(swapped, 1);
    QCOMPARE(m_root->readFile("/internal/keep.txt"), QByteArray("keep"));
    QVERIFY(m_root->beside().unchanged());
    QVERIFY(status != 0);
    QVERIFY2(problem.contains("replaced"), qPrintable(problem));
    QVERIFY(!QFileInfo(stick.filePath("b.tgz")).isSymLink());
    QCOMPARE(m_root->readFile("/media/sda1/b.tgz"), QByteArray("the previous backup"));
    QCOMPARE(folderEntries(stick.path()), QStringList{"b.tgz"});
}

// Every failed backup says why in words: a folder it cannot write into,
// tar's own complaint.
void TestBackupRestore::failedBackupSaysWhy_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QByteArray>("tar"); // a stand-in's script; empty: the real one
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such folder")
        << "/media/none/b.tgz" << QByteArray() << "cannot write into /media/none";
    QTest::newRow("tar cannot read a file")
        << "/media/sda1/b.tgz"
        << QByteArray("echo 'tar: internal/a.txt: Cannot open: Permission denied' >&2\nexit 2\n")
        << "internal/a.txt: Cannot open: Permission denied";
    QTest::newRow("the stick is full")
        << "/media/sda1/b.tgz"
        << QByteArray("echo internal/a.txt >&2\n"
                      "echo 'tar: -: Wrote only 4096 of 10240 bytes' >&2\nexit 2\n")
        << "Wrote only 4096 of 10240 bytes";
}

void TestBackupRestore::failedBackupSaysWhy()
{
    QFETCH(QString, archive);
    QFETCH(QByteArray, tar);
    QFETCH(QString, reason);
    QVERIFY(m_root->writeFile("/internal/a.txt", "a"));
    QDir().mkpath(m_root->real("/media/sda1"));
    std::unique_ptr<FakeTar> fake;
    if (!tar.isEmpty())
        fake = std::make_unique<FakeTar>(tar);
    QString problem;
    QVERIFY(createBackupArchive(archive, nullptr, nullptr, &problem) != 0);
    QVERIFY2(problem.contains(reason), qPrintable(problem));
    QCOMPARE(folderEntries(m_root->real("/media/sda1")), QStringList());
}

// Backups cut short (a power cut) left their temporaries in a folder below
// the stick's top, which no mount sweep reaches: the next backup into that
// folder removes them first. A temporary the program holds open stays.
void TestBackupRestore::backupClearsCutBackupsBeside()
{
    QVERIFY(m_root->writeFile("/internal/a.txt", "a"));
    QVERIFY(m_root->writeFile("/media/sda1/sub/.veltra-Dash_Config_20261213.tgz.Ab12Cd", "cut"));
    QVERIFY(m_root->writeFile("/media/sda1/sub/.veltra-backup.Zx98Yw", "cut earlier"));
    QVERIFY(m_root->writeFile("/media/sda1/sub/.veltra-run.kvl.Qw12Er", "being written"));
    QVERIFY(m_root->writeFile("/media/sda1/sub/photo.jpg", "the user's"));
    QFile writing(m_root->real("/media/sda1/sub/.veltra-run.kvl.Qw12Er"));
    QVERIFY(writing.open(QIODevice::ReadOnly));
    QCOMPARE(createBackupArchive("/media/sda1/sub/b.tgz", nullptr), 0);
    QCOMPARE(folderEntries(m_root->real("/media/sda1/sub")),
             (QStringList{".veltra-run.kvl.Qw12Er", "b.tgz", "photo.jpg"}));
    QCOMPARE(m_root->readFile("/media/sda1/sub/photo.jpg"), QByteArray("the user's"));
}

// The box of a failed backup gives the reason in words, fits the screen
// and a finger can close it.
void TestBackupRestore::failedBackupBoxSaysWhy()
{
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QVERIFY(m_root->writeFile("/internal/layout.txt", "layout"));
    FakeTar fake("echo 'tar: internal/a-rather-long-folder-name/layout.txt: Cannot open: "
                 "Permission denied' >&2\nexit 2\n");
    zarnCustomize editor(nullptr, 1, QStringLiteral("Utilities"));
    BoxSeen failed;
    whenShown<dlgFileBrowser>([&failed](dlgFileBrowser *browser) {
        browser->fileNameEdit()->setText("b");
        whenShown<QMessageBox>(
            [&failed](QMessageBox *box) { readBox(box, &failed, "/tmp/backup-failed.png"); });
        browser->action1Button()->click();
    });
    editor.doBackupConfiguration();
    QCOMPARE(failed.text, QStringLiteral("Error saving configuration file."));
    QVERIFY2(failed.informative.startsWith("Nothing was saved: the archive could not be written: "
                                           "internal/a-rather-long-folder-name/"),
             qPrintable(failed.informative));
    QVERIFY2(failed.informative.endsWith("Cannot open: Permission denied"),
             qPrintable(failed.informative));
    QVERIFY2(failed.problem.isEmpty(), qPrintable(failed.problem));
    QVERIFY(!QFileInfo::exists(m_root->real("/internal/b.tgz")));
}

void TestBackupRestore::restoreReadsOnlyTheChosenArchive_data()
{
    QTest::addColumn<QString>("swapped"); // what on the stick is replaced before the restore
    QTest::newRow("its folder for a link out") << "folder";
    QTest::newRow("the archive for a link out") << "archive";
    QTest::newRow("the archive for a pipe") << "pipe";
}

// The archive on the stick is read as the plain file it was chosen as, from
// the stick's own folder: a folder or the archive itself swapped for a link
// to another archive outside, or for a pipe, is refused with its reason, and
// nothing of the other archive reaches storage.
void TestBackupRestore::restoreReadsOnlyTheChosenArchive()
{
    QFETCH(QString, swapped);
    QVERIFY(m_root->writeFile("/internal/r.txt", "kept"));
    QTemporaryDir stage;
    QTemporaryDir outside;
    QVERIFY(QDir().mkpath(stage.path() + "/internal"));
    QFile staged(stage.path() + "/internal/r.txt");
    QVERIFY(staged.open(QIODevice::WriteOnly));
    staged.write("from outside");
    staged.close();
    QCOMPARE(runTar({"czf", outside.path() + "/b.tgz", "-C", stage.path(), "internal"}), 0);

    // The chosen archive, and what stands in its way at the restore.
    const QString folder = m_root->real("/media/sda1/backups");
    QVERIFY(m_root->writeFile("/media/sda1/backups/b.tgz", "chosen"));
    if (swapped == "folder") {
        QVERIFY(QDir().rename(folder, folder + ".moved"));
        QVERIFY(QFile::link(outside.path(), folder));
    } else {
        QVERIFY(QFile::remove(folder + "/b.tgz"));
        if (swapped == "archive")
            QVERIFY(QFile::link(outside.path() + "/b.tgz", folder + "/b.tgz"));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(folder + "/b.tgz").constData(), 0644), 0);
    }

    QString problem;
    QVERIFY(restoreBackupArchive("/media/sda1/backups/b.tgz", &problem) != 0);
    QVERIFY2(problem.startsWith("the archive cannot be read"), qPrintable(problem));
    QCOMPARE(m_root->readFile("/internal/r.txt"), QByteArray("kept"));
    QVERIFY(stagingLeft(*m_root).isEmpty());
}

// The restore's staging folder swapped for a link to a folder beside the
// root just before tar unpacks into it: tar unpacks into the folder the
// restore made and holds, never through the link, and the restore goes on
// from there.
void TestBackupRestore::restoreUnpacksIntoTheFolderItMade()
{
    QVERIFY(stickArchive(*m_root, {{"internal/r.txt", "new"}}));
    QVERIFY(m_root->writeFile("/internal/r.txt", "old"));
    const QDir internal(m_root->real("/internal"));
    int swapped = 0;
    ShellBeforeTar shell;
    shell.mode = 'x';
    shell.before = [&] {
        for (const QString &e :
             internal.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (e.startsWith(".veltra-restore.") &&
                QDir().rename(internal.filePath(e), internal.filePath("aside")) &&
                QFile::link(m_root->beside().folder(), internal.filePath(e)))
                ++swapped;
    };
    platform::setShellRunner(&shell);
    QString problem;
    const int status = restoreBackupArchive("/media/sda1/b.tgz", &problem);
    platform::setShellRunner(nullptr);
    QCOMPARE(swapped, 1);
    QVERIFY(m_root->beside().unchanged());
    QCOMPARE(status, 0);
    QCOMPARE(m_root->readFile("/internal/r.txt"), QByteArray("new"));
}

namespace {
// The system's runner, noting the folder tar starts in and its arguments.
class TarWatch : public platform::SystemShell {
public:
    QString folder;
    QStringList args;

    platform::ShellResult
    runArgsWith(const QString &program, const QStringList &arguments,
                const platform::ChildFiles &files,
                const std::function<void(const QByteArray &)> &onLine) override
    {
        if (program == "tar" && arguments.value(0).startsWith('c')) {
            folder = files.folder < 0 ? QString() : platform::descriptorPath(files.folder);
            args = arguments;
        }
        return SystemShell::runArgsWith(program, arguments, files, onLine);
    }
};
} // namespace

// The backup's tar starts in the root folder the backup holds open and names
// the two trees from there, never the root by its path.
void TestBackupRestore::backupTarStartsInTheRootItHolds()
{
    QVERIFY(m_root->writeFile("/internal/a.txt", "a"));
    QVERIFY(m_root->writeFile("/home/root/.config/Talvor/s.conf", "s"));
    QDir().mkpath(m_root->real("/media/sda1"));
    TarWatch shell;
    platform::setShellRunner(&shell);
    const int status = createBackupArchive("/media/sda1/b.tgz", nullptr);
    platform::setShellRunner(nullptr);
    QCOMPARE(status, 0);
    QCOMPARE(shell.folder, QFileInfo(m_root->path()).canonicalFilePath());
    QVERIFY2(!shell.args.contains("-C"), qPrintable(shell.args.join(' ')));
    QCOMPARE(shell.args.mid(shell.args.size() - 2),
             (QStringList{"home/root/.config/Talvor", "internal"}));
    QVERIFY(tarList(m_root->real("/media/sda1/b.tgz")).contains("internal/a.txt"));
}

// Backups onto a stick whose folder another process swaps, again and again,
// for a link to a folder outside holding a backup of the same name: none
// opens anything there, nothing beside the root changes, and none takes
// long (the swap loops' bound is far above what one takes; a hang passes it by far).
void TestBackupRestore::backupsBesideASwappedFolder()
{
    for (int i = 0; i < 5; ++i)
        QVERIFY(m_root->writeFile(QStringLiteral("/internal/logs/f%1.txt").arg(i), "x"));
    QVERIFY(m_root->writeFile("/media/sda1/backups/b.tgz", "the previous backup"));
    QTemporaryDir outside;
    QFile twin(outside.filePath("b.tgz"));
    QVERIFY(twin.open(QIODevice::WriteOnly) && twin.write("outside") == 7);
    twin.close();
    FolderSwap swap(m_root->real("/media/sda1/backups"), outside.path());
    int made = 0;
    // With the save's folder opened by its name, about one backup in two
    // touched the outside: 50 miss that with a chance of some 1e-14, and
    // some of them are made (about one in four while the folder is swapped).
    for (int i = 0; i < soakRuns(50); ++i)
        swap.operation([&made] {
            made += createBackupArchive("/media/sda1/backups/b.tgz", nullptr) == 0 ? 1 : 0;
        });
    QVERIFY(swap.swaps() > 0);
    QVERIFY2(swap.clean(), swap.summary("backups"));
    QCOMPARE(folderEntries(outside.path()), QStringList{"b.tgz"});
    QFile after(outside.filePath("b.tgz"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), QByteArray("outside"));
    QVERIFY(made > 0);
}

QTEST_MAIN(TestBackupRestore)
#include "tst_backuprestore.moc"
