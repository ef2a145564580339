// Backup and restore of the display's settings with the real tar inside a
// temporary root: what a backup leaves out, what a restore may touch, and
// the failures reported.
#include "support/eventwait.h"
#include "support/temproot.h"

#include "menus/dlgfilebrowser.h"
#include "tuning/backuprestore.h"
#include "tuning/zarncustomize.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

QStringList tarList(const QString &archive)
{
    QProcess p;
    p.start(QStringLiteral("tar"), {QStringLiteral("tzf"), archive});
    p.waitForFinished();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

int tar(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("tar"), args);
    p.waitForFinished();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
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
    void restorableEntriesFilter();
    void failingRestoreShowsErrorBox();

private:
    std::unique_ptr<TempRoot> m_root;
    platform::SystemShell m_system;
};

void TestBackupRestore::init()
{
    m_root = std::make_unique<TempRoot>();
    platform::setShellRunner(&m_system);
}

void TestBackupRestore::cleanup()
{
    platform::setShellRunner(&m_root->shell());
    m_root.reset();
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
    // An archive made elsewhere, with entries outside the two trees, a link
    // and a name climbing out of the root.
    QTemporaryDir stage;
    const QString s = stage.path();
    QDir().mkpath(s + "/in/home/root/.config/Talvor");
    QDir().mkpath(s + "/in/internal");
    QDir().mkpath(s + "/in/etc/internal");
    for (const char *f : {"/in/home/root/.config/Talvor/s.conf", "/in/internal/r.txt", "/in/etc/x",
                          "/in/etc/internal/x", "/x"}) {
        QFile file(s + QLatin1String(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("new");
    }
    QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), s + "/in/internal/link"));
    const QString name = QStringLiteral("a\"b$(touch pwned)'c.tgz");
    QDir().mkpath(m_root->real("/internal"));
    const QString archive = m_root->real("/internal/") + name;
    QCOMPARE(tar({"czPf", archive, "-C", s + "/in", "home", "internal", "etc", "../x"}), 0);
    QVERIFY(tarList(archive).contains("../x"));

    QCOMPARE(restoreBackupArchive(QStringLiteral("/internal/") + name), 0);
    QCOMPARE(m_root->readFile("/home/root/.config/Talvor/s.conf"), QByteArray("new"));
    QCOMPARE(m_root->readFile("/internal/r.txt"), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(m_root->real("/etc/x")));
    QVERIFY(!QFileInfo::exists(m_root->real("/etc/internal/x")));
    QVERIFY(!QFileInfo(m_root->real("/internal/link")).isSymLink());
    QVERIFY(!QFileInfo::exists(m_root->path() + "/../x"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("pwned")));
}

void TestBackupRestore::restorableEntriesFilter()
{
    const QStringList names = {"internal/a",  "internal/../etc/x", "etc/internal/x",
                               "/internal/b", "internal/l",        "home/root/.config/Talvor/",
                               "internal/d/"};
    const QStringList verbose = {"-rw", "-rw", "-rw", "-rw", "lrw", "drw", "hrw"};
    QCOMPARE(restorableEntries(names, verbose),
             (QStringList{"internal/a", "home/root/.config/Talvor/"}));
    QVERIFY(restorableEntries(names, verbose.mid(1)).isEmpty());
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

QTEST_MAIN(TestBackupRestore)
#include "tst_backuprestore.moc"
