// The file utilities: what may be changed, copying (real copies through the
// file tools, scripted failures), new folders, deleting, the free-space text,
// the stick poll and removal, and how the dialog looks.
#include "gauges/stylesheets.h"
#include "menus/filebrowser.h"
#include "platform/fileops.h"
#include "support/beside.h"
#include "support/eventwait.h"
#include "support/filesizelimit.h"
#include "support/rowshare.h"
#include "support/temproot.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileSystemModel>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Answers the commands a test scripts (exactly, or by prefix), and hands the
// rest of the file tools to the system runner inside the root when asked;
// "sync" never runs for real.
class ToolShell : public platform::ShellRunner {
public:
    // Each command is logged first, whoever answers it. An exact script wins over a prefix, and
    // both win over the system runner. What nobody answers succeeds with status 0 and no output,
    // so a mistyped script does not fail: it reads as success, which for a mount test means
    // "mounted".
    platform::ShellResult run(const QString &command) override
    {
        {
            // The lock ends with this inner block, before a real command is run, so a slow command
            // does not hold up commands() or another caller.
            std::lock_guard<std::mutex> guard(m_mutex);
            m_commands << command;
            if (m_exact.contains(command))
                return m_exact.value(command);
            // A QMap is walked in key order, so of two prefixes that both fit the shorter one
            // answers: "rm" comes before "rm -r".
            for (auto it = m_prefix.cbegin(); it != m_prefix.cend(); ++it)
                if (command.startsWith(it.key()))
                    return it.value();
        }
        // "sync" falls through to the plain success below, yet it was logged above, so a test can
        // still see that the flush was asked for.
        if (passThrough && command != QLatin1String("sync"))
            return m_system.run(command);
        return platform::ShellResult{0, {}, false};
    }
    // Turns the program and its arguments into one quoted line and sends it through run(), so both
    // ways in share the log and the scripts. A script or a search for such a command has to use
    // the quoted form.
    platform::ShellResult runArgs(const QString &program, const QStringList &args) override
    {
        QString line = platform::shellQuote(program);
        for (const QString &a : args)
            line += ' ' + platform::shellQuote(a);
        return run(line);
    }
    // A second answer for the same command replaces the first. poll() relies on this when it
    // changes the state of the stick from step to step.
    void answer(const QString &command, int code, const QByteArray &output = {})
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_exact.insert(command, platform::ShellResult{code, output, false});
    }
    void answerPrefix(const QString &prefix, int code, const QByteArray &output = {})
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_prefix.insert(prefix, platform::ShellResult{code, output, false});
    }
    QStringList commands() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_commands;
    }
    // Reads through commands() and takes no lock itself: the mutex is not recursive, so locking it
    // here as well would block for good.
    QStringList commandsStarting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &c : commands())
            if (c.startsWith(prefix))
                out << c;
        return out;
    }
    // run() reads this outside the lock. The tests set it before they open the dialog and leave it
    // alone afterwards.
    bool passThrough = false;

private:
    // Guards the log and both tables of answers. It is mutable so that the const readers can lock
    // it.
    mutable std::mutex m_mutex;
    QStringList m_commands;
    QMap<QString, platform::ShellResult> m_exact;
    QMap<QString, platform::ShellResult> m_prefix;
    platform::SystemShell m_system;
};

// Records every message box shown and answers the modal ones from a queue of
// button texts (the first button when the queue is empty); fills in the
// new-folder dialog when told to.
class BoxWatcher : public QObject {
public:
    // A filter on the application sees the events of all its objects in this thread, so boxes are
    // caught wherever the dialog creates them. The application has to exist before a watcher is
    // made.
    BoxWatcher() { qApp->installEventFilter(this); }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }

    QStringList texts;        // text of every box, in order
    QStringList informative;  // their informative texts
    QList<int> icons;         // their icons
    QStringList styles;       // their style sheets
    QStringList replies;      // buttons to press, in order
    QStringList focused;      // of each modal box: its focused and default buttons
    QStringList buttons;      // of each modal box: its buttons, in their order
    QString newDirName;       // typed into the new-folder dialog
    bool acceptNewDir = true; // Ok or Cancel there
    int modalBoxes = 0;
    std::function<void()> whileAsked;  // run while each modal box waits
    std::function<void()> whileNaming; // run while the new-folder dialog waits

protected:
    // Acts on the Show event, when the text of a box is set but nobody has answered it. The answer
    // is left to a zero timer, which fires in the event loop the modal box runs while it waits;
    // pressing a button here would come before that loop. The filter returns false throughout, so
    // the boxes still get their events.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Show)
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(o)) {
            texts << box->text();
            informative << box->informativeText();
            icons << int(box->icon());
            styles << box->styleSheet();
            // A box that is not modal holds nothing up, so it is recorded and needs no answer.
            if (!box->isModal())
                return false;
            ++modalBoxes;
            // Runs at once, inside the Show event, so what a test changes here is done before any
            // button is pressed.
            if (whileAsked)
                whileAsked();
            // Taken when the box appears, so replies go to the modal boxes in the order in which
            // they open.
            const QString reply = replies.isEmpty() ? QString() : replies.takeFirst();
            // The box may be deleted before the timer fires, and the guarded pointer is then null.
            QPointer<QMessageBox> p(box);
            QTimer::singleShot(0, box, [this, p, reply] {
                if (!p)
                    return;
                // The button Enter presses and the one with the focus.
                QString marked;
                for (QAbstractButton *b : p->buttons()) {
                    auto *push = qobject_cast<QPushButton *>(b);
                    // hasFocus() needs an active window, which a test run may not have;
                    // focusWidget() names the button that would get the focus anyway. A button
                    // that meets several of the conditions is noted once.
                    if ((push && push->isDefault()) || b->hasFocus() || b == p->focusWidget())
                        marked += QString(b->text()).remove('&') + ';';
                }
                focused << marked;
                QString all;
                for (QAbstractButton *b : p->buttons())
                    all += QString(b->text()).remove('&') + ';';
                buttons << all;
                // Texts are compared without their "&". A reply that fits no button does not hang
                // the test: the first button is pressed, as it is with an empty queue, and a box
                // without buttons is closed.
                QAbstractButton *target = nullptr;
                for (QAbstractButton *b : p->buttons())
                    if (QString(b->text()).remove('&') == reply)
                        target = b;
                if (!target && !p->buttons().isEmpty())
                    target = p->buttons().first();
                if (target)
                    target->click();
                else
                    p->done(0);
            });
        } else if (auto *d = qobject_cast<QDialog *>(o);
                   d && d->objectName() == QLatin1String("newDirDialog")) {
            // Runs when the naming dialog appears, which is after the dialog has been told its
            // destination and before the name is entered.
            if (whileNaming)
                whileNaming();
            QPointer<QDialog> p(d);
            // Name and answer are copied now, so a later change to the watcher does not reach a
            // dialog that is already open.
            const QString name = newDirName;
            const bool ok = acceptNewDir;
            QTimer::singleShot(0, d, [p, name, ok] {
                if (!p)
                    return;
                p->findChild<QLineEdit *>()->setText(name);
                // Here the texts are compared as they stand, so the buttons have to read exactly
                // "Ok" and "Cancel".
                for (QPushButton *b : p->findChildren<QPushButton *>())
                    if (b->text() == (ok ? QLatin1String("Ok") : QLatin1String("Cancel")))
                        b->click();
            });
        }
        return false;
    }
};

// These are keys for exact answers, quotes and trailing slash included. If the wording of the
// program's mount test changes and these do not, ToolShell no longer recognises it and, without
// passThrough, reports the stick as mounted.
const QString mountTestUsb1 = QStringLiteral("/bin/mountpoint -q \"/USB1/\"");
const QString mountTestUsb2 = QStringLiteral("/bin/mountpoint -q \"/USB2/\"");

// Unlike the mount tests above, which name /USB1 as the program sees it, this command carries the
// real path inside the temporary root.
QString deviceTest(TempRoot &root, const char *folder)
{
    return QStringLiteral("test -d ") + platform::shellQuote(root.real(QLatin1String(folder)));
}

// The root of one test: folders laid out, and the sticks either scripted or,
// with `table`, folders of the root's mount table that the system runner
// reads (a stick can then be pulled).
struct Fixture {
    // The tests declare the dialog after the fixture, so it is destroyed first, while the shell
    // and the root are still there.
    Beside beside;
    TempRoot root;
    ToolShell shell;
    BoxWatcher boxes;

    explicit Fixture(bool usb1 = false, bool usb2 = false, bool table = false)
    {
        // Has to come before the dialog is built, since opening it already asks about the sticks.
        platform::setShellRunner(&shell);
        // These two are static and would otherwise carry their value over from the test before.
        fileBrowser::usb1cleared = false;
        fileBrowser::usb2cleared = false;
        QDir().mkpath(root.real("/sdcard"));
        // With a mount table the system runner answers the mount tests, so this branch returns
        // before the scripts below are set. An exact script would win over passThrough and the
        // table would never be read.
        if (table) {
            shell.passThrough = true;
            if (usb1)
                plugIn("sda1", "/USB1");
            if (usb2)
                plugIn("sdb1", "/USB2");
            return;
        }
        // Both sticks are scripted, the absent ones too, because an unscripted test would come
        // back as 0 and count as mounted.
        shell.answer(mountTestUsb1, usb1 ? 0 : 1);
        shell.answer(mountTestUsb2, usb2 ? 0 : 1);
        // The device folders are reported as present, so an unmounted stick looks unmounted but
        // not pulled out until a test says otherwise.
        for (const char *d : {"/media/sda", "/media/sda1", "/media/sdb", "/media/sdb1"})
            shell.answer(deviceTest(root, d), 0);
        // The folders exist whether or not the stick counts as mounted, so copy tests can use
        // /USB1 as a plain folder.
        for (const char *d : {"/USB1", "/USB2"})
            QDir().mkpath(root.real(QLatin1String(d)));
    }
    // The shell runner and the copy's write function belong to the whole process. Left as they
    // are, the next test would use a shell that no longer exists or the failing writes of this
    // one.
    ~Fixture()
    {
        platform::setShellRunner(nullptr);
        platform::copyWrite = plainWrite;
    }

    // As the system does it: the device's folder, the stick's link to it
    // and a line in the mount table.
    void plugIn(const QString &device, const QString &folder)
    {
        QDir().mkpath(root.real("/media/" + device));
        // The target is relative and resolved from the root folder, so the link stays within the
        // temporary root: /USB1 leads to media/sda1 beside it.
        QFile::link("media/" + device, root.real(folder));
        QFile table(root.real("/proc/mounts"));
        // Append mode keeps the line of a stick plugged in earlier.
        QVERIFY(table.open(QIODevice::Append));
        table.write(QStringLiteral("/dev/%1 /media/%1 vfat rw 0 0\n").arg(device).toLatin1());
    }
    // The stick goes, with its files: its folder is moved aside (what is
    // open there stays usable) and its line leaves the table.
    void pull(const QString &device)
    {
        // A rename leaves open files and folders working, as the copy in stickPulledBetweenEntries
        // needs. The link /USB1 is not removed, so from here on it leads nowhere.
        QVERIFY(QDir().rename(root.real("/media/" + device), root.real("/pulled-" + device)));
        QFile table(root.real("/proc/mounts"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        QByteArray kept;
        // The space after the device name keeps "sda1" from matching "sda10". The split leaves an
        // empty piece behind the last line end; it is dropped, and each line kept gets its line
        // end back.
        for (const QByteArray &line : table.readAll().split('\n'))
            if (!line.isEmpty() && !line.contains("/media/" + device.toLatin1() + ' '))
                kept += line + '\n';
        table.close();
        // The table was read whole before this, so it can be emptied and written again.
        QVERIFY(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(kept);
    }
    bool besideUnchanged() const { return beside.unchanged(); }

    // Opens the dialog with its timer stopped, so the stick is polled only when a test calls
    // checkUSBstatus(). Nothing then refreshes the trees or moves the buttons between two checks.
    std::unique_ptr<fileBrowser> open()
    {
        auto d = std::make_unique<fileBrowser>();
        d->pollTimer()->stop(); // the tests tick it themselves
        return d;
    }
    // Does what the copy does outside the tests as far as these need it: it hands the data to
    // write(). The fixture's destructor puts it back in place of a test's own function.
    static ssize_t plainWrite(int fd, const void *data, size_t size)
    {
        return ::write(fd, data, size);
    }
};

// The model reads folders in the background, so an entry just written may have no index yet. If
// the wait runs out the index stays invalid, which selectSources and setDestination turn into a
// failure.
QModelIndex indexOf(QFileSystemModel *m, const QString &real)
{
    QModelIndex idx;
    waitUntil([&] {
        idx = m->index(real);
        return idx.isValid();
    });
    return idx;
}

// Adds each path to the selection and does not replace it. Whole rows have to be selected, because
// selectedRows(), which sourceOrder reads, leaves out rows that are selected only in part.
void selectSources(fileBrowser &d, TempRoot &root, const QStringList &paths)
{
    for (const QString &p : paths) {
        const QModelIndex idx = indexOf(d.sourceModel(), root.real(p));
        QVERIFY2(idx.isValid(), qPrintable(p));
        d.form()->treeView->selectionModel()->select(idx, QItemSelectionModel::Select |
                                                              QItemSelectionModel::Rows);
    }
}

// The order in which the dialog takes the source selection.
QStringList sourceOrder(fileBrowser &d)
{
    QStringList out;
    for (const QModelIndex &i : d.form()->treeView->selectionModel()->selectedRows(0))
        out << d.entryPath(i);
    return out;
}

// Makes the entry current without selecting it, which is what the dialog takes as its destination.
// No click is sent, so the buttons a tap would enable stay as they are.
void setDestination(fileBrowser &d, TempRoot &root, const QString &path)
{
    const QModelIndex idx = indexOf(d.destinationModel(), root.real(path));
    QVERIFY2(idx.isValid(), qPrintable(path));
    d.form()->treeView2->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
}

// Counts nearly white pixels, with each channel above 220. looks() uses it on the Copy button:
// none while it is disabled, some once it is enabled.
int whitePixels(QWidget *w)
{
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 220 && c.green() > 220 && c.blue() > 220)
                ++n;
        }
    return n;
}

// What the copy's writes do while a test has put its own in.
std::function<ssize_t(int, const void *, size_t)> writeHook;
// A plain function that forwards to writeHook, so that a test can use a lambda with captures. Set
// writeHook before copyWrite is pointed here: calling an empty std::function throws.
ssize_t hookedWrite(int fd, const void *data, size_t size)
{
    return writeHook(fd, data, size);
}

// Fails the copy's n-th write (counted from 1) and every one after it with
// the error given, as a medium that fills up does.
void failWritesFrom(int n, int error)
{
    // Shared, because std::function may copy the lambda: the copies then count together, and the
    // counter outlives this call.
    auto count = std::make_shared<int>(0);
    writeHook = [count, n, error](int fd, const void *data, size_t size) -> ssize_t {
        // With n = 2 the first write goes through and the second and all later ones fail. It
        // counts writes and not files, so it picks out a file only where each file takes a single
        // write.
        if (++*count >= n) {
            // As with the real write(), the result -1 means something only together with errno,
            // from which the copy takes its error.
            errno = error;
            return -1;
        }
        return ::write(fd, data, size);
    };
    platform::copyWrite = hookedWrite;
}

// The hidden names a copy may leave in a folder and below it.
QStringList leftovers(const QString &folder)
{
    QStringList out;
    // Names that start with a dot are skipped unless QDir::Hidden is given, and those are the ones
    // looked for. The result holds bare names without their folders, enough for a test that
    // expects none.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name.startsWith('.'))
            out << name;
    }
    return out;
}

// Gives the same bytes for the same size and seed, so a file can be checked without keeping its
// content. With seed 9 it starts 9, 16, 23; another seed below 256 differs at each position.
QByteArray pattern(int size, int seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(i * 7 + seed);
    return out;
}

} // namespace

// Tests that touch storage build a Fixture with a root, a shell and a box watcher of its own, so
// they can run in any order. They call the dialog's slots and getters directly; only
// everyControlIsWired goes through taps and button clicks to show that the controls reach those
// slots.
class TestFileUtils : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each data row and not once per test function, so the macro runs
    // row by row.
    void init() { VELTRA_TAKE_ROW_SHARE(); }
    void protection_data();
    void protection();
    void freeSpaceText_data();
    void freeSpaceText();
    void freeSpaceOfAVolume();
    void copiesFilesAndFolders();
    void copiesOddNamesLiterally_data();
    void copiesOddNamesLiterally();
    void copyIntoAFilesFolder();
    void copyWithoutDestinationDoesNothing();
    void copyStopsAtTheFirstFailure_data();
    void copyStopsAtTheFirstFailure();
    void copyKeepsOldFilesWhenTheMediumFills_data();
    void copyKeepsOldFilesWhenTheMediumFills();
    void copyNeverWritesThroughALink_data();
    void copyNeverWritesThroughALink();
    void copyLeavesOutLinksOfTheSource();
    void copyRefusesWhatIsNoFile_data();
    void copyRefusesWhatIsNoFile();
    void copiesALongName();
    void copySweepsLeftTemporaries();
    void copyCannotBeRacedOutOfStorage();
    void stickPulledBetweenEntries();
    void copyWithNothingSelected();
    void newDir_data();
    void newDir();
    void newDirNeverThroughALink_data();
    void newDirNeverThroughALink();
    void deleteAnswers_data();
    void deleteAnswers();
    void deleteOneFileOffersNotAll();
    void deleteSkipsProtected();
    void deleteWithTheFolderSwappedWhileAsked_data();
    void deleteWithTheFolderSwappedWhileAsked();
    void poll_data();
    void poll();
    void removeStick_data();
    void removeStick();
    void openingWithBothSticks();
    void everyControlIsWired_data();
    void everyControlIsWired();
    void looks();
};

// The three columns are answers to three separate questions. A storage folder such as
// /internal/logs or /USB1 may be written into but not deleted, while an entry below it may be
// both.
void TestFileUtils::protection_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("dirProtected");
    QTest::addColumn<bool>("deletable");
    QTest::addColumn<bool>("writable");
    QTest::newRow("/tmpfile") << "/tmpfile" << false << false << false;
    QTest::newRow("/internal/logs") << "/internal/logs" << true << false << true;
    // With a trailing slash the path is no longer recognised by isDirProtected, yet mayDelete
    // still has to refuse it. The two answers must therefore not be derived from one another by a
    // plain "not".
    QTest::newRow("/internal/logs/") << "/internal/logs/" << false << false << true;
    QTest::newRow("/internal/logs/a.dl") << "/internal/logs/a.dl" << false << true << true;
    QTest::newRow("/USB1") << "/USB1" << true << false << true;
    QTest::newRow("/USB1/x") << "/USB1/x" << false << true << true;
    QTest::newRow("/var/x") << "/var/x" << false << false << false;
    // Starts with /internal as text but leads to /etc, so the ".." has to be worked out before the
    // path is judged.
    QTest::newRow("/internal/../etc") << "/internal/../etc" << false << false << false;
    QTest::newRow("/") << "/" << false << false << false;
    // "/USB1/twin" leads to a sibling of the stick's folder whose name
    // starts the same.
    QTest::newRow("/USB1/twin") << "/USB1/twin" << false << false << false;
    QTest::newRow("/USB1/twin/x") << "/USB1/twin/x" << false << false << false;
    // Nothing of this name exists, so there is no entry to resolve. The answer has to come from
    // the folder above it, which lies behind the link.
    QTest::newRow("/USB1/twin/new") << "/USB1/twin/new" << false << false << false;
}

void TestFileUtils::protection()
{
    QFETCH(QString, path);
    QFETCH(bool, dirProtected);
    QFETCH(bool, deletable);
    QFETCH(bool, writable);
    Fixture f;
    // The two lines lay out what the twin rows need. The paths handed to the checks are the
    // program's own, without the temporary root, so the fixture has to be there for them to lead
    // anywhere.
    QVERIFY(f.root.writeFile("/USB1x/x", "beside the stick"));
    QVERIFY(QFile::link(f.root.real("/USB1x"), f.root.real("/USB1/twin")));
    QCOMPARE(fileBrowser::isDirProtected(path), dirProtected);
    QCOMPARE(fileBrowser::mayDelete(path), deletable);
    QCOMPARE(fileBrowser::mayWriteInto(path), writable);
}

void TestFileUtils::freeSpaceText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("kb");
    QTest::addColumn<QString>("text");
    // Only the first folder of the path appears in the text: a file deep on the stick is reported
    // as /USB1.
    QTest::newRow("512 kB") << "/USB1/logs/a.dl" << 512.0 << "/USB1 512.0 kB free";
    QTest::newRow("1,000 kB") << "/internal" << 1000.0 << "/internal 1.0 MB free";
    // The unit is chosen before the number is rounded. 999,999 kB is still below the million, so
    // it stays in MB, and 999.999 then rounds to 1000.0.
    QTest::newRow("999,999 kB") << "/internal" << 999999.0 << "/internal 1000.0 MB free";
    QTest::newRow("1,000,000 kB") << "/sdcard/x" << 1000000.0 << "/sdcard 1.0 GB free";
}

void TestFileUtils::freeSpaceText()
{
    QFETCH(QString, path);
    QFETCH(double, kb);
    QFETCH(QString, text);
    QCOMPARE(fileBrowser::freeSpaceText(path, kb), text);
}

void TestFileUtils::freeSpaceOfAVolume()
{
    Fixture f;
    // A value no volume can have, so a result that was never written shows up in the checks.
    double total = -1, free = -1;
    QVERIFY(GetFreeTotalSpace("/internal", total, free));
    QVERIFY(total > 0 && free >= 0 && free <= total);
    // Counted in the file system's own units, as the system reports the volume.
    QCOMPARE(qint64(total * 1024), QStorageInfo(f.root.real("/internal")).bytesTotal());
    // A folder that does not exist makes the call fail, and the total passed in keeps its value.
    double t2 = -1, f2 = -1;
    QVERIFY(!GetFreeTotalSpace("/no/such/folder", t2, f2));
    QCOMPARE(t2, -1.0);

    auto d = f.open();
    QVERIFY(d->form()->labelFreeSpace->text().startsWith("/internal "));
    QVERIFY(d->form()->labelFreeSpace->text().endsWith(" free"));
    // A marker to see whether the label is written. For a folder that is not there updateFreeSpace
    // still returns true and remembers the path, but leaves the last text standing.
    d->form()->labelFreeSpace->setText("kept");
    QVERIFY(d->updateFreeSpace("/USB2/gone"));
    QCOMPARE(d->freeSpacePath(), QString("/USB2/gone"));
    QCOMPARE(d->form()->labelFreeSpace->text(), QString("kept"));
}

void TestFileUtils::copiesFilesAndFolders()
{
    Fixture f;
    f.shell.passThrough = true;
    f.root.writeFile("/internal/logs/a.dl", "new log");
    f.root.writeFile("/internal/images/x.png", "picture");
    // A file of the same name waits at the destination, so this copy has to replace and not only
    // create.
    f.root.writeFile("/USB1/a.dl", "old log");
    auto d = f.open();
    selectSources(*d, f.root, {"/internal/logs/a.dl", "/internal/images"});
    setDestination(*d, f.root, "/USB1");
    d->copySelected();

    QCOMPARE(f.root.readFile("/USB1/a.dl"), QByteArray("new log"));
    QCOMPARE(f.root.readFile("/USB1/images/x.png"), QByteArray("picture"));
    QVERIFY(leftovers(f.root.real("/USB1")).isEmpty());
    // The flush notice is the only box: no question before the old file is replaced and no error
    // after it.
    QCOMPARE(f.boxes.texts, QStringList{"Please Wait"});
    QCOMPARE(f.boxes.informative, QStringList{"Flushing changes to drive"});
    QVERIFY(f.shell.commands().contains("sync"));

    // Again, into the copies made: the folder is merged, its files replaced.
    f.root.writeFile("/internal/images/x.png", "picture 2");
    f.root.writeFile("/USB1/images/kept.png", "kept");
    // Selection and destination are still set from the first copy; only the files have changed in
    // between.
    d->copySelected();
    QCOMPARE(f.root.readFile("/USB1/images/x.png"), QByteArray("picture 2"));
    QCOMPARE(f.root.readFile("/USB1/images/kept.png"), QByteArray("kept"));
    QVERIFY(leftovers(f.root.real("/USB1")).isEmpty());
    QVERIFY(f.besideUnchanged());
}

// In a shell "$(...)" and backquotes are run even inside double quotes, and a double quote in the
// name would end such quoting. Each name must arrive as a plain file name.
void TestFileUtils::copiesOddNamesLiterally_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("double quote") << "a\"b.dl";
    QTest::newRow("command") << "$(touch pwned).dl";
    QTest::newRow("backquote") << "`touch pwned`.dl";
}

void TestFileUtils::copiesOddNamesLiterally()
{
    QFETCH(QString, name);
    Fixture f;
    f.shell.passThrough = true;
    f.root.writeFile("/USB2/" + name, "data");
    auto d = f.open();
    selectSources(*d, f.root, {"/USB2/" + name});
    setDestination(*d, f.root, "/internal/logs");
    d->copySelected();
    QCOMPARE(f.root.readFile("/internal/logs/" + name), QByteArray("data"));
    // A command run by accident would create its file in its working folder. That could be the one
    // the test runs in or the root, so both are looked at.
    QVERIFY(!QFile::exists("pwned"));
    QVERIFY(!QFile::exists(f.root.real("/pwned")));
    QCOMPARE(f.boxes.texts, QStringList{"Please Wait"});
}

// A destination that is a file stands for the folder it lies in: b.csv lands beside old.ini, and
// old.ini is not replaced.
void TestFileUtils::copyIntoAFilesFolder()
{
    Fixture f;
    f.shell.passThrough = true;
    f.root.writeFile("/internal/logs/b.csv", "csv");
    f.root.writeFile("/USB1/old.ini", "ini");
    auto d = f.open();
    selectSources(*d, f.root, {"/internal/logs/b.csv"});
    setDestination(*d, f.root, "/USB1/old.ini");
    d->copySelected();
    QCOMPARE(f.root.readFile("/USB1/b.csv"), QByteArray("csv"));
    QCOMPARE(f.root.readFile("/USB1/old.ini"), QByteArray("ini"));
}

void TestFileUtils::copyWithoutDestinationDoesNothing()
{
    Fixture f;
    f.root.writeFile("/internal/logs/a.dl", "x");
    // This file lies directly in "/", so taking its folder as the destination gives "/" again,
    // which is refused.
    f.root.writeFile("/stray.ini", "x");
    auto d = f.open();
    selectSources(*d, f.root, {"/internal/logs/a.dl"});
    // Opening the dialog runs commands of its own, so the count is taken afterwards. A refused
    // copy must add none, not even the flush.
    const int before = f.shell.commands().size();
    // No current item, "/" itself, and a file whose folder is "/".
    d->copySelected();
    d->form()->treeView2->selectionModel()->setCurrentIndex(
        d->destinationModel()->index(f.root.path() + "/"), QItemSelectionModel::NoUpdate);
    d->copySelected();
    setDestination(*d, f.root, "/stray.ini");
    d->copySelected();
    QCOMPARE(f.shell.commands().size(), before);
    // No box at all, not even the flush notice. That is different from a copy with a valid
    // destination but no source, which does report.
    QVERIFY(f.boxes.texts.isEmpty());
}

// A full medium has a short text of its own, while any other error gets the general text with the
// system's wording behind it.
void TestFileUtils::copyStopsAtTheFirstFailure_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("box");
    QTest::newRow("other error") << int(EIO) << "Error copying file: Input/output error";
    QTest::newRow("no space") << int(ENOSPC) << "No space left on device";
}

void TestFileUtils::copyStopsAtTheFirstFailure()
{
    QFETCH(int, error);
    QFETCH(QString, box);
    Fixture f;
    f.shell.passThrough = true;
    for (const char *n : {"a.dl", "b.dl", "c.dl"})
        f.root.writeFile(QStringLiteral("/internal/logs/") + n, n);
    auto d = f.open();
    selectSources(*d, f.root,
                  {"/internal/logs/a.dl", "/internal/logs/b.dl", "/internal/logs/c.dl"});
    setDestination(*d, f.root, "/USB1");
    // The files are not copied in a known order, so the test asks the selection and names its
    // first, second and third file from that.
    const QStringList order = sourceOrder(*d);
    QCOMPARE(order.size(), 3);
    const QString second = QFileInfo(order[1]).fileName();
    // The old copy of the failing file stays, and its half-written copy goes.
    f.root.writeFile("/USB1/" + second, "old");
    // The files are tiny and take one write each, so the first file gets through, the second fails
    // on its only write, and the third must never be started.
    failWritesFrom(2, error);

    d->copySelected();
    QVERIFY(QFile::exists(f.root.real("/USB1/" + QFileInfo(order[0]).fileName())));
    QCOMPARE(f.root.readFile("/USB1/" + second), QByteArray("old"));
    QVERIFY(leftovers(f.root.real("/USB1")).isEmpty());
    QVERIFY(!QFile::exists(f.root.real("/USB1/" + QFileInfo(order[2]).fileName())));
    // The flush notice follows the error as well, since the first file was written and still has
    // to reach the medium.
    QCOMPARE(f.boxes.texts, (QStringList{box, "Please Wait"}));
    QVERIFY(f.besideUnchanged());
}

// In the row for a folder both files inside have an old copy, and both must survive although the
// copy fails part of the way through the folder.
void TestFileUtils::copyKeepsOldFilesWhenTheMediumFills_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("old"); // files of the same names at the destination
    QTest::newRow("file") << "/internal/images/x.png" << QStringList{"/USB1/x.png"};
    QTest::newRow("folder") << "/internal/images"
                            << QStringList{"/USB1/images/x.png", "/USB1/images/y.png"};
}

void TestFileUtils::copyKeepsOldFilesWhenTheMediumFills()
{
    QFETCH(QString, source);
    QFETCH(QStringList, old);
    Fixture f(true, false, true);
    // Four times what the limit lets through, so no copy can finish. The old files differ from
    // these in length, 100 and 101 bytes, and in seed, so half a new file can not be taken for an
    // old one.
    f.root.writeFile("/internal/images/x.png", pattern(40000, 1));
    f.root.writeFile("/internal/images/y.png", pattern(40000, 2));
    for (int i = 0; i < old.size(); ++i)
        f.root.writeFile(old[i], pattern(100 + i, 9));
    auto d = f.open();
    selectSources(*d, f.root, {source});
    setDestination(*d, f.root, "/USB1");
    {
        // The medium takes the first 10,000 bytes of a file, then is full.
        FileSizeLimit limit(10000);
        d->copySelected();
    }
    // The limit ended with the block above, so it holds during the copy and not while the results
    // are checked.
    for (int i = 0; i < old.size(); ++i)
        QCOMPARE(f.root.readFile(old[i]), pattern(100 + i, 9));
    // Looks in the device's folder, which is where /USB1 leads in this layout.
    QVERIFY(leftovers(f.root.real("/media/sda1")).isEmpty());
    QCOMPARE(f.boxes.texts.size(), 2);
    // Only the beginning is compared, because the rest is the system's wording for the error met.
    QVERIFY2(f.boxes.texts[0].startsWith("Error "), qPrintable(f.boxes.texts[0]));
    QCOMPARE(f.boxes.texts[1], QString("Please Wait"));
    QVERIFY(f.besideUnchanged());
}

void TestFileUtils::copyNeverWritesThroughALink_data()
{
    // A link on the stick, where the copy would write, to a file or a
    // folder beside the root.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("toFolder");
    QTest::addColumn<QString>("box"); // besides the flush; empty for none
    // ELOOP is what Linux reports when an open that must not follow links meets one. The text
    // comes from the dialog's own function, so the rows do not repeat its wording.
    const QString refused = fileBrowser::copyFailureText(ELOOP);
    // In the first two rows the link only sits on a name a temporary file might want. The copy has
    // to get by without it and succeed; in the other three rows the link is in the path of the
    // result and the copy is refused.
    QTest::newRow("named like a temporary") << "/internal/logs/a.dl"
                                            << "/USB1/.a.dl.part" << false << QString();
    QTest::newRow("short temporary name") << "/internal/logs/a.dl"
                                          << "/USB1/.cp0.part" << false << QString();
    QTest::newRow("the folder copied into") << "/internal/images"
                                            << "/USB1/images" << true << refused;
    QTest::newRow("a file in that folder") << "/internal/images"
                                           << "/USB1/images/x.png" << false << refused;
    QTest::newRow("a folder in that folder") << "/internal/images"
                                             << "/USB1/images/sub" << true << refused;
}

void TestFileUtils::copyNeverWritesThroughALink()
{
    QFETCH(QString, source);
    QFETCH(QString, link);
    QFETCH(bool, toFolder);
    QFETCH(QString, box);
    Fixture f(true, false, true);
    f.root.writeFile("/internal/logs/a.dl", "new log");
    f.root.writeFile("/internal/images/x.png", "picture");
    f.root.writeFile("/internal/images/sub/y.png", "picture");
    // The folder that holds the link has to exist first. For /USB1/images/x.png that is the folder
    // images, so the copy there merges into an existing folder.
    QDir().mkpath(QFileInfo(f.root.real(link)).path());
    QVERIFY(QFile::link(toFolder ? f.beside.folder() : f.beside.file(), f.root.real(link)));
    auto d = f.open();
    selectSources(*d, f.root, {source});
    setDestination(*d, f.root, "/USB1");
    d->copySelected();

    QVERIFY(f.besideUnchanged());
    // Leaving the target alone is not enough: the link must still be a link, neither replaced by a
    // file nor removed.
    QVERIFY(QFileInfo(f.root.real(link)).isSymLink());
    if (box.isEmpty()) {
        QCOMPARE(f.boxes.texts, QStringList{"Please Wait"});
        QCOMPARE(f.root.readFile("/USB1/a.dl"), QByteArray("new log"));
    } else {
        QCOMPARE(f.boxes.texts, (QStringList{box, "Please Wait"}));
    }
}

// The FIFO is tried both as a file and as a folder, because the caller's idea of what an entry is
// may no longer be true when the copy opens it.
void TestFileUtils::copyRefusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind"); // what the source picked is
    QTest::addColumn<bool>("isDir");   // as the tree took it
    QTest::newRow("a FIFO") << "fifo" << false;
    QTest::newRow("a FIFO taken for a folder") << "fifo" << true;
    QTest::newRow("a link to a file outside") << "file link" << false;
    QTest::newRow("a link to a folder outside") << "folder link" << true;
}

// A source that is no plain file or folder is refused at once: a FIFO is
// never waited on (nothing may ever write to it) and a link is not followed;
// nothing arrives at the destination.
void TestFileUtils::copyRefusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, isDir);
    Fixture f;
    QDir().mkpath(f.root.real("/USB1"));
    const QString source = f.root.real("/USB1/odd");
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(kind == "file link" ? f.beside.file() : f.beside.folder(), source));

    std::atomic<bool> done{false};
    // Both start with the values the checks below reject, so the thread has to have set them for
    // the test to pass.
    bool copied = true;
    int status = 0;
    // The copy runs in a thread of its own, because opening a FIFO for reading waits until
    // somebody opens it for writing. In this thread such a wait would stop the test itself.
    std::thread copy([&] {
        bool noSpace = false;
        copied = fileBrowser::copyEntry("/USB1/odd", isDir, "/internal/logs", &status, &noSpace);
        done = true;
    });
    const bool ended = waitUntil([&] { return done.load(); });
    if (!ended) {
        // Let a copy blocked in the open go, so that the test ends.
        const int writer = ::open(QFile::encodeName(source).constData(), O_WRONLY);
        // Closing the only writer gives the reader its end of file, so a copy that got past the
        // open also comes back from its read.
        if (writer >= 0)
            ::close(writer);
    }
    // Joined before the first check. A QVERIFY that returned earlier would destroy a running
    // thread, which ends the program, and `copied` and `status` are plain variables that may be
    // read only once the thread is done.
    copy.join();
    QVERIFY(ended);
    QVERIFY(!copied);
    QVERIFY(status != 0);
    // System makes the listing include FIFOs and broken links, and Hidden includes temporaries, so
    // anything at all that arrived would be seen.
    QCOMPARE(QDir(f.root.real("/internal/logs"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(f.besideUnchanged());
}

void TestFileUtils::copyLeavesOutLinksOfTheSource()
{
    Fixture f(true, false, true);
    f.root.writeFile("/USB1/d/a.dl", "log");
    f.root.writeFile("/USB1/d/sub/b.dl", "log 2");
    QVERIFY(QFile::link(f.beside.file(), f.root.real("/USB1/d/secret.dl")));
    QVERIFY(QFile::link(f.beside.folder(), f.root.real("/USB1/d/sub/up")));
    // A link that stays inside the copied folder is left out as well. With secret.dl, sub/up and
    // pipe it makes the 4 entries that the box counts.
    QVERIFY(QFile::link("a.dl", f.root.real("/USB1/d/again.dl")));
    QVERIFY(::mkfifo(QFile::encodeName(f.root.real("/USB1/d/pipe")).constData(), 0600) == 0);
    auto d = f.open();
    selectSources(*d, f.root, {"/USB1/d"});
    setDestination(*d, f.root, "/internal/logs");
    d->copySelected();

    // Said, not passed over as a plain success.
    QCOMPARE(f.boxes.texts,
             (QStringList{"Copied, but 4 link(s) or special file(s) were left out: only plain "
                          "files and folders are copied",
                          "Please Wait"}));
    QCOMPARE(f.root.readFile("/internal/logs/d/a.dl"), QByteArray("log"));
    QCOMPARE(f.root.readFile("/internal/logs/d/sub/b.dl"), QByteArray("log 2"));
    QStringList copied;
    // The flags also show links, FIFOs and hidden names, so a copied special file would spoil the
    // list below.
    QDirIterator it(f.root.real("/internal/logs/d"),
                    QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        copied << it.next().mid(f.root.real("/internal/logs/d/").size());
    // The iterator promises no order, so the names are sorted before they are compared.
    copied.sort();
    QCOMPARE(copied, (QStringList{"a.dl", "sub", "sub/b.dl"}));
    QVERIFY(f.besideUnchanged());
}

// Another process changes the medium while the copy runs: a source entry
// and the destination folder are swapped for links out of storage and back,
// over and over. No copy reads or writes outside, whatever it meets.
void TestFileUtils::copyCannotBeRacedOutOfStorage()
{
    Fixture f;
    QVERIFY(f.root.writeFile("/USB1/src/a.dl", "stick log"));
    QVERIFY(f.root.writeFile("/USB1/src/sub/b.dl", "stick log 2"));
    QDir().mkpath(f.root.real("/internal/logs/dst"));
    // One round moves the entry aside, puts a link outside in its place, removes the link and
    // moves the entry back. The copy can meet any of these states: the entry, no entry or the
    // link.
    const auto swapper = [](const QString &real, const QString &outside) {
        const QByteArray path = QFile::encodeName(real);
        const QByteArray aside = QFile::encodeName(real + ".aside");
        // If the entry can not be moved the round is skipped, since there would be nothing to
        // bring back after the link.
        if (::rename(path.constData(), aside.constData()) != 0)
            return;
        (void)!::symlink(QFile::encodeName(outside).constData(), path.constData());
        ::unlink(path.constData());
        (void)!::rename(aside.constData(), path.constData());
    };
    const QByteArray made = QFile::encodeName(f.root.real("/internal/logs/dst/src"));
    const QByteArray held = QFile::encodeName(f.root.real("/held"));
    // This link is kept ready in the root. RENAME_EXCHANGE swaps it with the copied folder in a
    // single step, so there is no moment without an entry at that name. It needs both names to
    // exist, so until the copy has made dst/src the call fails and the racer goes on.
    QCOMPARE(::symlink(QFile::encodeName(f.beside.folder()).constData(), held.constData()), 0);
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        while (!stop) {
            swapper(f.root.real("/USB1/src/a.dl"), f.beside.file());
            swapper(f.root.real("/USB1/src/sub"), f.beside.folder());
            swapper(f.root.real("/internal/logs/dst"), f.beside.folder());
            swapper(f.root.real("/USB1/src"), f.beside.folder());
            // The folder the copy makes at the destination, then opens: a
            // link to a folder outside put in its place and taken out again.
            if (::renameat2(AT_FDCWD, held.constData(), AT_FDCWD, made.constData(),
                            RENAME_EXCHANGE) == 0)
                (void)::renameat2(AT_FDCWD, held.constData(), AT_FDCWD, made.constData(),
                                  RENAME_EXCHANGE);
        }
    });
    // Counts the copies that report success. Failures are expected whenever a path happens to be
    // swapped, so no single result is checked.
    int copied = 0;
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        bool noSpace = false;
        copied += fileBrowser::copyEntry("/USB1/src/a.dl", false, "/internal/logs/dst", &status,
                                         &noSpace);
        copied +=
            fileBrowser::copyEntry("/USB1/src", true, "/internal/logs/dst", &status, &noSpace);
    }
    // The racer is stopped and joined before anything is looked at, so it is no longer moving
    // files about while the tree is read.
    stop = true;
    racer.join();
    QVERIFY(f.besideUnchanged());
    // Whatever was copied came from the stick.
    QDirIterator it(f.root.path(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // The iterator does not enter folders through links, so the link held is passed by and only
    // files really lying in the root are read. The files beside the root begin with "outside", and
    // such a text in here would mean that one was copied.
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().startsWith("outside"), qPrintable(file.fileName()));
    }
    // Without this the test would also pass if each copy had failed and nothing had been put to
    // the test.
    QVERIFY(copied > 0);
}

// Copies cut by a power cut, and cut saves, left their temporaries in a
// stick's sub-folder: a copy into it takes away the program's own, in the
// folder it writes into and in the folder it merges into, and leaves a
// user's files of like names as they are.
void TestFileUtils::copySweepsLeftTemporaries()
{
    Fixture f;
    f.shell.passThrough = true;
    f.root.writeFile("/internal/logs/a.dl", "new log");
    f.root.writeFile("/internal/images/x.png", "picture");
    // Two forms are the program's own: ".cp", a number and ".part", and ".veltra-", a name and six
    // characters. The folder deep exists only at the destination, so the sweep also has to go
    // below the folder it merges into.
    const QStringList own = {"/USB1/logs/.cp0.part", "/USB1/logs/.cp17.part",
                             "/USB1/logs/.veltra-b.dl.Ab12Cd", "/USB1/logs/images/.cp3.part",
                             "/USB1/logs/images/deep/.veltra-y.png.Zx98Yw"};
    // Each is close to the program's forms but differs in one point: no number, something before
    // the dot, something after ".part", nothing after ".veltra-" or another beginning.
    const QStringList users = {"/USB1/logs/.cp.part",          "/USB1/logs/Tune.cp1.part",
                               "/USB1/logs/.cp1.part.txt",     "/USB1/logs/.veltra-",
                               "/USB1/logs/images/.notes",     "/USB1/logs/images/.backup.Ab12C",
                               "/USB1/logs/images/deep/x.part"};
    // All of them get the same content, so for the user's files the check below shows both that
    // they exist and that nothing was written to them.
    for (const QString &p : own + users)
        QVERIFY(f.root.writeFile(p, "left"));
    auto d = f.open();
    selectSources(*d, f.root, {"/internal/logs/a.dl", "/internal/images"});
    setDestination(*d, f.root, "/USB1/logs");
    d->copySelected();

    QCOMPARE(f.root.readFile("/USB1/logs/a.dl"), QByteArray("new log"));
    QCOMPARE(f.root.readFile("/USB1/logs/images/x.png"), QByteArray("picture"));
    for (const QString &p : own)
        QVERIFY2(!QFileInfo::exists(f.root.real(p)), qPrintable(p));
    for (const QString &p : users)
        QCOMPARE(f.root.readFile(p), QByteArray("left"));
    QVERIFY(f.besideUnchanged());
}

void TestFileUtils::copiesALongName()
{
    // The longest names a file system takes.
    Fixture f(true, false, true);
    // 251 letters and ".dl" make 254, and the usual limit is 255 bytes. A temporary named after
    // the file with ".part" added would be too long, so its name must not grow with that of the
    // file.
    const QString name = QString(251, 'n') + ".dl";
    f.root.writeFile("/internal/logs/" + name, "log");
    f.root.writeFile("/USB1/" + name, "old");
    auto d = f.open();
    selectSources(*d, f.root, {"/internal/logs/" + name});
    setDestination(*d, f.root, "/USB1");
    d->copySelected();
    QCOMPARE(f.boxes.texts, QStringList{"Please Wait"});
    QCOMPARE(f.root.readFile("/USB1/" + name), QByteArray("log"));
    QVERIFY(leftovers(f.root.real("/USB1")).isEmpty());
    QVERIFY(f.besideUnchanged());
}

void TestFileUtils::stickPulledBetweenEntries()
{
    Fixture f(true, false, true);
    f.root.writeFile("/internal/logs/a.dl", "a");
    f.root.writeFile("/internal/logs/b.dl", "b");
    auto d = f.open();
    selectSources(*d, f.root, {"/internal/logs/a.dl", "/internal/logs/b.dl"});
    setDestination(*d, f.root, "/USB1");
    // Which of the two files goes first depends on the selection, so it is asked before the copy.
    const QString first = QFileInfo(sourceOrder(*d).first()).fileName();
    // The stick goes once the first file is written.
    writeHook = [&f](int fd, const void *data, size_t size) {
        // The data is written first and the stick pulled after it, so the pull falls between the
        // write and the end of the first file's copy.
        const ssize_t n = ::write(fd, data, size);
        // After the pull the device's folder is gone from its place, so later writes do not pull
        // it a second time.
        if (QDir(f.root.real("/media/sda1")).exists())
            f.pull("sda1");
        return n;
    };
    platform::copyWrite = hookedWrite;
    d->copySelected();

    // The first file must be there under its final name, although its folder was moved before the
    // copy had finished with it.
    QVERIFY(QFile::exists(f.root.real("/pulled-sda1/" + first)));
    // For the second file /USB1 is a link that leads nowhere, hence the text for "no such file".
    // The flush is still asked for.
    QCOMPARE(f.boxes.texts, (QStringList{fileBrowser::copyFailureText(ENOENT), "Please Wait"}));
    QVERIFY(f.shell.commands().contains("sync"));
    QVERIFY(f.besideUnchanged());
}

// The destination is valid here, so the copy goes ahead with an empty list. It ends with the
// failure text for status 0 and the flush notice.
void TestFileUtils::copyWithNothingSelected()
{
    Fixture f;
    auto d = f.open();
    setDestination(*d, f.root, "/USB1");
    d->copySelected();
    QVERIFY(f.shell.commandsStarting("/bin/cp").isEmpty());
    QCOMPARE(f.boxes.texts, (QStringList{fileBrowser::copyFailureText(0), "Please Wait"}));
}

// A name with a slash, a backslash or ".." is turned down without a box, even "a..b", which a file
// system would accept. The empty name passes that check and fails when the folder is made, so it
// is the only row with an error box.
void TestFileUtils::newDir_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("made");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("logs2") << "logs2" << true << QStringList();
    QTest::newRow("command") << "$(touch pwned)" << true << QStringList();
    QTest::newRow("/x") << "/x" << false << QStringList();
    QTest::newRow("\\x") << "\\x" << false << QStringList();
    QTest::newRow("a..b") << "a..b" << false << QStringList();
    QTest::newRow("..") << ".." << false << QStringList();
    QTest::newRow("a/b") << "a/b" << false << QStringList();
    QTest::newRow("empty") << "" << false << QStringList{"Error creating \"\""};
}

void TestFileUtils::newDir()
{
    QFETCH(QString, name);
    QFETCH(bool, made);
    QFETCH(QStringList, boxes);
    Fixture f;
    f.shell.passThrough = true;
    // With this folder in place "a/b" could really be made, so the row shows that the name was
    // refused and not merely that its parent was missing.
    QDir().mkpath(f.root.real("/USB1/a"));
    auto d = f.open();
    setDestination(*d, f.root, "/USB1");
    // Has to be set before makeFolder(), which does not return until the naming dialog is closed.
    f.boxes.newDirName = name;
    d->makeFolder();

    QCOMPARE(f.boxes.texts, boxes);
    // Made by the program itself, never through a shell.
    QVERIFY(f.shell.commandsStarting("/bin/mkdir").isEmpty());
    if (!made)
        return;
    QVERIFY(QFileInfo(f.root.real("/USB1/" + name)).isDir());
    QVERIFY(!QFile::exists(f.root.real("/pwned")));
    // The new name joins the filters as a pattern, "*logs2*" for logs2, in the dialog's list and
    // in the model's. Both are checked because they are separate lists that have to agree.
    QVERIFY(d->nameFilters().contains("*" + name + "*"));
    QVERIFY(d->sourceModel()->nameFilters().contains("*" + name + "*"));
    // The models notice the new folder only after a moment, so indexOf waits for it in both trees.
    QVERIFY(indexOf(d->sourceModel(), f.root.real("/USB1/" + name)).isValid());
    QVERIFY(indexOf(d->destinationModel(), f.root.real("/USB1/" + name)).isValid());
}

void TestFileUtils::newDirNeverThroughALink_data()
{
    QTest::addColumn<bool>("whileAsked");
    QTest::newRow("a link from the start") << false;
    QTest::newRow("swapped in while the name is asked") << true;
}

// The folder chosen to hold the new one is a stick's link to a folder in
// storage, or becomes one while the name is asked: the folder is made through
// no link, and the user is told.
void TestFileUtils::newDirNeverThroughALink()
{
    QFETCH(bool, whileAsked);
    Fixture f;
    f.shell.passThrough = true;
    QVERIFY(QDir().mkpath(f.root.real("/internal/images")));
    QVERIFY(QDir().mkpath(f.root.real("/USB1/logs")));
    // Moves the real folder to aside and puts a link with its old name in its place. Afterwards
    // /USB1/logs still looks like a folder, but it is another one.
    const auto swap = [&f] {
        QVERIFY(QDir(f.root.real("/USB1")).rename("logs", "aside"));
        QVERIFY(QFile::link(f.root.real("/internal/images"), f.root.real("/USB1/logs")));
    };
    if (!whileAsked)
        swap();
    auto d = f.open();
    setDestination(*d, f.root, "/USB1/logs");
    f.boxes.newDirName = "made";
    // The swap then happens while the name is being asked, after the destination was set. What was
    // found out about the folder before the question no longer holds.
    if (whileAsked)
        f.boxes.whileNaming = swap;
    d->makeFolder();
    QVERIFY(!QFileInfo::exists(f.root.real("/internal/images/made")));
    // The folder moved aside must stay empty too: the place the user picked is no longer under its
    // name, so nothing is made there either.
    QVERIFY(!QFileInfo::exists(f.root.real("/USB1/aside/made")));
    QCOMPARE(f.boxes.texts, QStringList{"Error creating \"made\""});
}

// Each row has four files. "No" spares one file and goes on, "Abort" ends the run, and "Yes to
// All" deletes the rest without asking. So "No" then "Yes to All" asks 2 times and deletes 4 - 1 =
// 3.
void TestFileUtils::deleteAnswers_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("deleted"); // the first n in the dialog's order
    QTest::newRow("yes to all on the first") << QStringList{"Yes to All"} << 1 << 4;
    QTest::newRow("abort on the second") << QStringList{"OK", "Abort"} << 2 << 1;
    QTest::newRow("no on the first") << QStringList{"No", "Yes to All"} << 2 << 3;
}

void TestFileUtils::deleteAnswers()
{
    QFETCH(QStringList, replies);
    QFETCH(int, asked);
    QFETCH(int, deleted);
    Fixture f;
    f.shell.passThrough = true;
    QStringList paths;
    for (const char *n : {"a.dl", "b.dl", "c.dl", "d.dl"}) {
        paths << QStringLiteral("/USB1/") + n;
        f.root.writeFile(paths.last(), "x");
    }
    auto d = f.open();
    selectSources(*d, f.root, paths);
    // Taken before the deletion, because afterwards the entries leave the model and the selection
    // with them.
    const QStringList order = sourceOrder(*d);
    QCOMPARE(order.size(), 4);
    f.boxes.replies = replies;
    d->deleteSelected();

    QCOMPARE(f.boxes.modalBoxes, asked);
    QCOMPARE(f.boxes.texts.first(), "Delete file " + order.first() + "?");
    int gone = 0;
    for (const QString &p : order)
        gone += QFile::exists(f.root.real(p)) ? 0 : 1;
    QCOMPARE(gone, deleted);
    // The count alone does not say which file was spared, so the first one is looked at by itself.
    if (replies.first() == QLatin1String("No"))
        QVERIFY(QFile::exists(f.root.real(order.first())));
    else
        QVERIFY(!QFile::exists(f.root.real(order.first())));
}

void TestFileUtils::deleteOneFileOffersNotAll()
{
    // A single file (beside a protected folder that is never asked about):
    // Yes or No, with Enter and the focus on No.
    Fixture f;
    f.shell.passThrough = true;
    f.root.writeFile("/USB1/a.dl", "x");
    auto d = f.open();
    // Two entries are selected but only one can be deleted. The choice of buttons goes by that
    // one, so nothing like "Yes to All" is offered.
    selectSources(*d, f.root, {"/internal/logs", "/USB1/a.dl"});
    f.boxes.replies = QStringList{"No"};
    d->deleteSelected();
    QCOMPARE(f.boxes.buttons, QStringList{"Yes;No;"});
    // A single entry, because the default button and the one with the focus are the same. Pressing
    // Enter by mistake therefore deletes nothing.
    QCOMPARE(f.boxes.focused, QStringList{"No;"});
    // Framed and marked as a question, as every other question is.
    QCOMPARE(f.boxes.icons, QList<int>{int(QMessageBox::Question)});
    QCOMPARE(f.boxes.styles, QStringList{dialogExtrasStyle});
    QVERIFY(QFile::exists(f.root.real("/USB1/a.dl")));
    // After the "No" the file is still selected, so the second call asks about it again.
    f.boxes.replies = QStringList{"Yes"};
    d->deleteSelected();
    QVERIFY(!QFile::exists(f.root.real("/USB1/a.dl")));
    QVERIFY(f.besideUnchanged());
}

void TestFileUtils::deleteSkipsProtected()
{
    Fixture f;
    f.shell.passThrough = true;
    f.root.writeFile("/internal/logs/a.dl", "x");
    auto d = f.open();
    selectSources(*d, f.root, {"/internal/logs", "/internal/logs/a.dl"});
    // The slot gets no valid index, so the state of the button has to come from the selection. The
    // protected folder in it is enough to disable Delete.
    d->sourcePressed(QModelIndex());
    QVERIFY(!d->form()->pushButtonDelete->isEnabled());
    // With one deletable file the box has only Yes and No, as deleteOneFileOffersNotAll shows.
    // "OK" fits neither, so BoxWatcher presses the first button, Yes.
    f.boxes.replies = QStringList{"OK"};
    d->deleteSelected();
    QCOMPARE(f.boxes.texts, QStringList{"Delete file /internal/logs/a.dl?"});
    // The file is deleted by the program itself, not by a command, so no "rm" may appear in the
    // log.
    QVERIFY(f.shell.commandsStarting("rm").isEmpty());
    QVERIFY(!QFile::exists(f.root.real("/internal/logs/a.dl")));
    QVERIFY(QFileInfo(f.root.real("/internal/logs")).isDir());
}

// A folder is removed by a different system call than a file, so both are tried.
void TestFileUtils::deleteWithTheFolderSwappedWhileAsked_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("a file") << false;
    QTest::newRow("an empty folder") << true;
}

// While "Delete file ...?" waits for a finger, the stick's folder holding
// the entry is swapped for a link to a folder outside holding an entry of
// the same name: Yes deletes nothing there, nor the entry moved aside.
void TestFileUtils::deleteWithTheFolderSwappedWhileAsked()
{
    QFETCH(bool, folder);
    Fixture f;
    f.shell.passThrough = true;
    QTemporaryDir outside;
    const QString name = folder ? "sub" : "a.dl";
    // Puts an entry of the chosen kind into a folder. It is used for the stick and for the folder
    // outside, so that both hold the same name and the link would lead to something that can be
    // deleted.
    const auto lay = [folder, name](const QString &in) {
        if (folder)
            return QDir().mkpath(in + '/' + name);
        QFile file(in + '/' + name);
        return file.open(QIODevice::WriteOnly) && file.write("kept") == 4;
    };
    QVERIFY(QDir().mkpath(f.root.real("/USB1/logs")));
    QVERIFY(lay(f.root.real("/USB1/logs")));
    QVERIFY(lay(outside.path()));
    auto d = f.open();
    selectSources(*d, f.root, {"/USB1/logs/" + name});
    // One reply for the question. The error box that follows finds the queue empty and is closed
    // with its first button.
    f.boxes.replies = QStringList{"Yes"};
    f.boxes.whileAsked = [&] {
        f.boxes.whileAsked = nullptr;
        QVERIFY(QDir().rename(f.root.real("/USB1/logs"), f.root.real("/USB1/aside")));
        QVERIFY(QFile::link(outside.path(), f.root.real("/USB1/logs")));
    };
    d->deleteSelected();
    // Nothing is deleted, and the box after the question says so.
    QCOMPARE(f.boxes.modalBoxes, 2);
    QVERIFY2(f.boxes.texts.last().startsWith("Error deleting file /USB1/logs/" + name + ": "),
             qPrintable(f.boxes.texts.last()));
    QVERIFY(QFileInfo::exists(outside.filePath(name)));
    // The entry the user meant is not deleted in its new place either: once the folder has
    // changed, the answer no longer applies.
    QVERIFY(QFileInfo::exists(f.root.real("/USB1/aside/" + name)));
    QVERIFY(f.besideUnchanged());
}

void TestFileUtils::poll_data()
{
    // Steps of USB1: "M" mounted; "U" unmounted with its device folders
    // ("-" none, "a" /media/sda there, "1" only /media/sda1 there).
    QTest::addColumn<bool>("mountedAtOpening");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("button");
    QTest::addColumn<bool>("pattern");
    QTest::addColumn<int>("refreshes");
    // Button and pattern are the state after the last step. The refreshes are counted over all
    // steps: the first poll that finds the stick and its device folders gone refreshes, the next
    // one finds nothing new.
    QTest::newRow("pulled out") << true << "U- U-" << false << false << 1;
    QTest::newRow("unmounted, device still there") << true << "Ua Ua" << false << false << 0;
    QTest::newRow("only the partition folder there") << true << "U1" << false << false << 0;
    // Being seen again makes the next pull count anew. The steps give 1 + 0 + 0 + 1 = 2 refreshes.
    QTest::newRow("seen again, pulled again") << true << "U- U- M U-" << false << false << 2;
    // The single refresh fits the rule of the rows above: it belongs to the first step, where the
    // device is gone, and not to the stick being mounted.
    QTest::newRow("plugged in") << false << "U- M" << true << true << 1;
    QTest::newRow("stays in") << true << "M M" << true << true << 0;
}

void TestFileUtils::poll()
{
    QFETCH(bool, mountedAtOpening);
    QFETCH(QString, steps);
    QFETCH(bool, button);
    QFETCH(bool, pattern);
    QFETCH(int, refreshes);
    Fixture f(mountedAtOpening, false);
    auto d = f.open();
    QCOMPARE(d->pollTimer()->interval(), 1500);
    int refreshed = 0;
    // Counts only changes to an empty root path, the mark of a refresh. It is connected after the
    // dialog is open, so setting the root path at the start does not count.
    connect(d->sourceModel(), &QFileSystemModel::rootPathChanged, this,
            [&refreshed](const QString &p) { refreshed += p.isEmpty() ? 1 : 0; });
    // Each step scripts all three commands again, because an answer stays in force until it is
    // replaced. For "U-" all three report 1: not mounted and neither device folder there.
    for (const QString &step : steps.split(' ')) {
        f.shell.answer(mountTestUsb1, step == QLatin1String("M") ? 0 : 1);
        f.shell.answer(deviceTest(f.root, "/media/sda"), step == QLatin1String("Ua") ? 0 : 1);
        f.shell.answer(deviceTest(f.root, "/media/sda1"), step == QLatin1String("U1") ? 0 : 1);
        d->checkUSBstatus();
    }
    // The dialog is never shown here, so isVisible() would be false in each row. isVisibleTo()
    // tells whether the button would appear with the dialog.
    QCOMPARE(d->form()->pbEjectUSB1->isVisibleTo(d.get()), button);
    // count() and not contains(): a poll that added the pattern at each tick would leave it twice
    // after "M M".
    QCOMPARE(d->nameFilters().count("*USB1*"), pattern ? 1 : 0);
    QCOMPARE(d->sourceModel()->nameFilters().count("*USB1*"), pattern ? 1 : 0);
    QCOMPARE(refreshed, refreshes);
    QVERIFY(!d->form()->pbEjectUSB2->isVisibleTo(d.get()));
}

// Status 1 and 32 give the same text and both keep the stick, so only 0 counts as removed.
void TestFileUtils::removeStick_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");
    QTest::newRow("unmounted") << 0 << "You may now remove memory stick USB1" << false;
    QTest::newRow("busy") << 1 << "Memory stick USB1 is busy.  Please eject at a later time"
                          << true;
    QTest::newRow("other failure")
        << 32 << "Memory stick USB1 is busy.  Please eject at a later time" << true;
}

void TestFileUtils::removeStick()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, kept);
    Fixture f(true, false);
    // The command names /USB1 without quotes or a trailing slash, unlike the mount test. It has to
    // be scripted, since without an answer it would count as a success in each row.
    f.shell.answer("/bin/umount /USB1", status);
    auto d = f.open();
    d->ejectUsb1();
    QVERIFY(f.shell.commands().contains("/bin/umount /USB1"));
    QCOMPARE(f.boxes.texts, QStringList{text});
    QCOMPARE(d->form()->pbEjectUSB1->isVisibleTo(d.get()), kept);
    // The free-space line leaves a stick that was removed and falls back to internal storage;
    // after a failed removal it stays where it was at opening.
    QCOMPARE(d->freeSpacePath(), kept ? QString("/USB1") : QString("/internal"));
    // The poll agrees with what removal left: a kept stick stays marked.
    f.shell.answer(mountTestUsb1, kept ? 0 : 1);
    d->checkUSBstatus();
    QCOMPARE(d->form()->pbEjectUSB1->isVisibleTo(d.get()), kept);
}

// The rows are object names. All but the two trees and the button box are looked up by that name
// among the dialog's buttons.
void TestFileUtils::everyControlIsWired_data()
{
    QTest::addColumn<QString>("control"); // its object name
    for (const char *name :
         {"pushButtonCopy", "pushButtonNewDir", "pushButtonDelete", "pbEjectUSB1", "pbEjectUSB2",
          "pbRefresh", "buttonBox", "treeView", "treeView2"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Each control, used as a finger uses it, reaches its slot: the effect of
// the slot is seen.
void TestFileUtils::everyControlIsWired()
{
    QFETCH(QString, control);
    Fixture f(true, true);
    // /bin/umount is not scripted in this test, so its result comes from the system runner. The
    // rows for the eject buttons expect one box, whatever it says.
    f.shell.passThrough = true;
    QVERIFY(f.root.writeFile("/internal/logs/a.dl", "log"));
    auto d = f.open();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    FileBrowserForm *form = d->form();
    // Set up before the control is used, because a spy records only signals sent after it was
    // made.
    QSignalSpy refreshed(d->sourceModel(), &QFileSystemModel::rootPathChanged);
    QSignalSpy closed(d.get(), &QDialog::rejected);
    // Scrolls first: a row out of view has its rectangle outside the viewport, and a click there
    // would reach nothing.
    const auto tap = [](QTreeView *view, const QModelIndex &index) {
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    };
    if (control == "treeView") {
        // Checked before the tap, so that the enabled button afterwards can only be its effect.
        // The other tree is tested in the same way, and both rows end before the part for the
        // buttons.
        QVERIFY(!form->pushButtonDelete->isEnabled());
        tap(form->treeView, indexOf(d->sourceModel(), f.root.real("/internal/logs/a.dl")));
        QVERIFY(form->pushButtonDelete->isEnabled());
        return;
    }
    if (control == "treeView2") {
        QVERIFY(!form->pushButtonCopy->isEnabled());
        tap(form->treeView2, indexOf(d->destinationModel(), f.root.real("/internal/logs")));
        QVERIFY(form->pushButtonCopy->isEnabled());
        QVERIFY(form->pushButtonNewDir->isEnabled());
        return;
    }
    setDestination(*d, f.root, "/internal/logs");
    f.boxes.newDirName = "made";
    // The value at opening. The row for Delete recognises its slot by the change from here to the
    // destination's folder.
    QCOMPARE(d->freeSpacePath(), QString("/USB1"));
    if (control == "buttonBox") {
        form->buttonBox->button(QDialogButtonBox::Close)->click();
    } else {
        auto *button = d->findChild<QPushButton *>(control);
        button->setEnabled(true); // as a tap in a tree leaves it
        button->click();
    }

    if (control == "pushButtonCopy")
        QCOMPARE(f.boxes.texts, (QStringList{fileBrowser::copyFailureText(0), "Please Wait"}));
    else if (control == "pushButtonNewDir")
        QVERIFY(QFileInfo(f.root.real("/internal/logs/made")).isDir());
    else if (control == "pushButtonDelete")
        QCOMPARE(d->freeSpacePath(), QString("/internal/logs")); // nothing picked: the
                                                                 // destination's volume
    else if (control.startsWith("pbEject"))
        QCOMPARE(f.boxes.texts.size(), 1);
    else if (control == "pbRefresh")
        QVERIFY(!refreshed.isEmpty());
    else if (control == "buttonBox")
        QCOMPARE(closed.size(), 1);
}

// Builds the dialog directly, because open() would stop the timer that has to be seen running.
// With both sticks in, the free-space line starts with USB1.
void TestFileUtils::openingWithBothSticks()
{
    Fixture f(true, true);
    auto d = std::make_unique<fileBrowser>();
    QVERIFY(d->pollTimer()->isActive());
    QVERIFY(d->form()->pbEjectUSB1->isVisibleTo(d.get()));
    QVERIFY(d->form()->pbEjectUSB2->isVisibleTo(d.get()));
    QCOMPARE(d->freeSpacePath(), QString("/USB1"));
    QVERIFY(d->form()->labelFreeSpace->text().startsWith("/USB1 "));
}

void TestFileUtils::looks()
{
    Fixture f(true, false);
    f.root.writeFile("/internal/logs/a.dl", "x");
    f.root.writeFile("/USB1/b.csv", "x");
    auto d = f.open();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QCOMPARE(d->size(), QSize(800, 460));
    QCOMPARE(d->windowTitle(), QString("File Utilities"));
    QVERIFY(d->form()->pbEjectUSB1->isVisible());
    QVERIFY(!d->form()->pbEjectUSB2->isVisible());
    // Kept for the end of the test, where the same button must have turned from grey to white.
    QPushButton *copy = d->form()->pushButtonCopy;
    QVERIFY(!copy->isEnabled());
    QCOMPARE(whitePixels(copy), 0); // grey text: drawn disabled
    // Rows and scroll bars a finger hits, as in the tuning tables.
    for (int i = 0; i < 30; ++i)
        f.root.writeFile(QStringLiteral("/f%1.dl").arg(i), "x");
    for (QTreeView *tree : {d->form()->treeView, d->form()->treeView2}) {
        // The files were added after the dialog opened and the model takes them in by itself, so
        // the scroll bar appears only after a moment.
        QVERIFY(waitUntil([&] { return tree->verticalScrollBar()->isVisible(); }));
        QVERIFY2(tree->verticalScrollBar()->width() >= 30,
                 qPrintable(QString::number(tree->verticalScrollBar()->width())));
        // The first row below the folder the tree shows, not the first one of the model, which
        // would be the top of the file system.
        const QModelIndex first = tree->model()->index(0, 0, tree->rootIndex());
        QVERIFY2(tree->visualRect(first).height() >= 30,
                 qPrintable(QString::number(tree->visualRect(first).height())));
    }
    // Pictures are saved only when this variable names a folder. They are for looking at; no check
    // depends on them.
    const QString dir = qEnvironmentVariable("VELTRA_GRAB_DIR");
    if (!dir.isEmpty())
        d->grab().save(dir + "/fileutils.png");

    setDestination(*d, f.root, "/USB1");
    // setDestination sends no click, so the slot is called by hand to enable the buttons and
    // update the free-space line.
    d->destinationClicked(d->form()->treeView2->currentIndex());
    QVERIFY(d->form()->labelFreeSpace->text().startsWith("/USB1 "));
    QVERIFY(copy->isEnabled());
    QVERIFY(d->form()->pushButtonNewDir->isEnabled());
    // Delete goes by the source tree, where nothing is selected, so a tap on the destination must
    // not enable it.
    QVERIFY(!d->form()->pushButtonDelete->isEnabled());
    QVERIFY(whitePixels(copy) > 0);
    if (!dir.isEmpty()) {
        // The condition never holds, so this only lets events run for the time given before the
        // second picture is taken.
        waitUntil([&] { return false; }, 300);
        d->grab().save(dir + "/fileutils-enabled.png");
    }
}

// Brings a main() of its own, so this test and the one for the chooser are built as two separate
// programs.
QTEST_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
