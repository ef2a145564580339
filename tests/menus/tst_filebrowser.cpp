// The file chooser: which storage roots it offers, walking folders without
// leaving the root, typed names, the getters, deleting, and how it looks.
#include "menus/dlgfilebrowser.h"
#include "support/beside.h"
#include "support/eventwait.h"
#include "support/temproot.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QtTest>
#include <memory>

namespace {

// Scripts the three mount tests: the listed mount points are mounted, and
// their folders exist.
void mountOnly(TempRoot &root, const QStringList &points)
{
    // All three mount points get an answer on every call, so a point left out of the list is
    // reported as not mounted (status 1) and does not depend on what the shell does with an
    // unscripted command.
    for (const char *p : {"/media/sda1", "/media/sdb1", "/media/mmcblk1p1"}) {
        const QString point = QString::fromLatin1(p);
        // The script is keyed by the whole command line, quotes included. Status 0 is what grep
        // returns when it finds the mount point and 1 when it does not.
        root.shell().script(QStringLiteral("mount | grep \"%1\"").arg(point),
                            points.contains(point) ? 0 : 1);
        if (points.contains(point))
            QDir().mkpath(root.real(point));
    }
}

// Call this after mountOnly: the tests read the chosen root straight from the result, with no
// later step that would look at the mounts again. The dialog has no parent, so the caller's
// unique_ptr is its sole owner.
std::unique_ptr<dlgFileBrowser> chooser(const QString &start = QString())
{
    auto d = std::make_unique<dlgFileBrowser>(nullptr, QStringLiteral("Select Log File"),
                                              QStringLiteral("<small>Pick one.</small>"), start);
    // One pattern is padded with spaces and the capital forms are given as well. With this set
    // walkingStaysInTheRoot expects b.dl, A.DLZ and a.dlz to be listed and notes.txt to be left
    // out.
    d->setNameFilters({"*.dl", " *.dlz ", "*.DL", "*.DLZ"});
    return d;
}

// Keeps the row order, so a comparison with this list checks the sorting and the place of ".." as
// well as the content.
QStringList names(const dlgFileBrowser &d)
{
    QStringList out;
    for (int i = 0; i < d.fileList()->count(); ++i)
        out << d.fileList()->item(i)->text();
    return out;
}

// Returns null when no row has exactly this text, which the tests use to show that ".." is not
// offered. The list owns the item, so do not keep the pointer across a step that fills the list
// again.
QListWidgetItem *entry(const dlgFileBrowser &d, const QString &name)
{
    const auto found = d.fileList()->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// A touch on a list entry, as the user gives it.
void touch(dlgFileBrowser &d, const QString &name)
{
    QListWidgetItem *item = entry(d, name);
    // A failing QVERIFY2 leaves only this helper. The test is marked as failed but its function
    // runs on after the call.
    QVERIFY2(item, qPrintable(name));
    // The rectangle is in the viewport's coordinates, so the click goes to the viewport and not to
    // the list itself. Each test that touches an entry shows the chooser first, so that the rows
    // have been laid out.
    const QRect r = d.fileList()->visualItemRect(item);
    QTest::mouseClick(d.fileList()->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

// Each test builds its own TempRoot and chooser, so no test relies on what another left on disk. A
// slot ending in _data only fills the table for the slot of the same name, which then runs once
// for each row.
class TestFileBrowser : public QObject {
    Q_OBJECT
private slots:
    void roots_data();
    void roots();
    void walkingStaysInTheRoot();
    void startArgument();
    void startOutsideTheRoots_data();
    void startOutsideTheRoots();
    void saveFileName_data();
    void saveFileName();
    void selections();
    void deleteAsksFirst();
    void deleteWithTheFolderSwappedWhileAsked();
    void looks();
};

// A row gives the mounted points, the letters of the buttons shown and the path opened. "1SI"
// means that sda1, the card and internal storage are offered and the first of them, sda1, is
// selected, so the path is /media/sda1. Internal storage is in each row but comes last, so it is
// selected only when nothing is mounted.
void TestFileBrowser::roots_data()
{
    QTest::addColumn<QStringList>("mounted");
    QTest::addColumn<QString>("visible"); // initials of the shown buttons
    QTest::addColumn<QString>("path");
    QTest::newRow("none") << QStringList() << "I"
                          << "/internal";
    QTest::newRow("sdb1 only") << QStringList{"/media/sdb1"} << "2I"
                               << "/media/sdb1";
    QTest::newRow("sda1 and card") << QStringList{"/media/sda1", "/media/mmcblk1p1"} << "1SI"
                                   << "/media/sda1";
    QTest::newRow("card only") << QStringList{"/media/mmcblk1p1"} << "SI"
                               << "/media/mmcblk1p1";
}

void TestFileBrowser::roots()
{
    QFETCH(QStringList, mounted);
    QFETCH(QString, visible);
    QFETCH(QString, path);
    TempRoot root;
    mountOnly(root, mounted);
    auto d = chooser();
    QString shown;
    // The order of this list fixes the order of the letters in `shown`, so it has to agree with
    // the strings in roots_data.
    const QList<QPair<QRadioButton *, QChar>> buttons = {{d->usb1Button(), '1'},
                                                         {d->usb2Button(), '2'},
                                                         {d->sdcardButton(), 'S'},
                                                         {d->internalButton(), 'I'}};
    for (const auto &b : buttons) {
        // The chooser is not shown in this test, and isVisible() is false for a child of an
        // unshown dialog. isHidden() tells whether the button itself was hidden.
        if (!b.first->isHidden())
            shown += b.second;
        // The first one shown is the one selected.
        QCOMPARE(b.first->isChecked(), b.second == visible[0]);
    }
    QCOMPARE(shown, visible);
    QCOMPARE(d->currentPath(), path);
    QCOMPARE(d->currentRoot(), path);
    QVERIFY(!entry(*d, ".."));

    // Another root by its button.
    d->internalButton()->setChecked(true);
    // Checking the button is enough to change root, no click is needed. In the row "none" it is
    // checked already, so nothing toggles and the path was /internal before.
    QCOMPARE(d->currentPath(), QStringLiteral("/internal"));
    QCOMPARE(names(*d), QStringList({"images", "logs"}));
}

// The stick holds three links: escape leads to internal storage, inner to a folder on the stick,
// and twin to /media/sdb1x. The last one matters because "/media/sdb1x" begins with "/media/sdb1":
// comparing bare string beginnings would take it for a folder of the stick.
void TestFileBrowser::walkingStaysInTheRoot()
{
    TempRoot root;
    mountOnly(root, {"/media/sdb1"});
    for (const char *f : {"/media/sdb1/logs/a.dlz", "/media/sdb1/b.dl", "/media/sdb1/A.DLZ",
                          "/media/sdb1/notes.txt"})
        QVERIFY(root.writeFile(f, "x"));
    QVERIFY(QFile::link(root.real("/internal"), root.real("/media/sdb1/escape")));
    // The target is relative, so it is resolved from the link's own folder and means
    // /media/sdb1/logs. The other two links hold full paths.
    QVERIFY(QFile::link("logs", root.real("/media/sdb1/inner")));
    // A sibling whose name starts as the stick's does.
    QVERIFY(root.writeFile("/media/sdb1x/y.dl", "x"));
    QVERIFY(QFile::link(root.real("/media/sdb1x"), root.real("/media/sdb1/twin")));
    auto d = chooser();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // Folders mixed with files by name, whatever the case; no ".." at a root.
    QCOMPARE(names(*d), QStringList({"A.DLZ", "b.dl", "escape", "inner", "logs", "twin"}));

    touch(*d, "logs");
    QCOMPARE(d->currentPath(), QStringLiteral("/media/sdb1/logs"));
    QCOMPARE(names(*d), QStringList({"..", "a.dlz"}));
    // Entering a folder leaves no file chosen, so the second action stays disabled. The test of
    // the selections sees it enabled once a file is touched.
    QVERIFY(!d->action2Button()->isEnabled());
    touch(*d, "..");
    QCOMPARE(d->currentPath(), QStringLiteral("/media/sdb1"));
    QVERIFY(!entry(*d, ".."));

    // A link inside the stick is followed; one that leads out of it is not.
    touch(*d, "escape");
    QCOMPARE(d->currentPath(), QStringLiteral("/media/sdb1"));
    touch(*d, "twin");
    QCOMPARE(d->currentPath(), QStringLiteral("/media/sdb1"));
    touch(*d, "inner");
    // The path keeps the link's name, inner, and does not turn into logs, the folder behind it.
    // That is why ".." leads back to the stick's root.
    QCOMPARE(d->currentPath(), QStringLiteral("/media/sdb1/inner"));
    touch(*d, "..");

    // The folder of the mount points is never shown, even asked directly.
    QListWidgetItem up(QStringLiteral(".."));
    // At a root there is no ".." row to touch, so the slot is called with an item made here that
    // is in no list.
    d->itemClicked(&up);
    QCOMPARE(d->currentPath(), QStringLiteral("/media/sdb1"));
}

// A start that is a folder is opened. The .ini file named further down is not created here, and
// such a start only proposes a name: its base goes into the name field and the folder is the
// default root, although /internal/logs exists.
void TestFileBrowser::startArgument()
{
    TempRoot root;
    mountOnly(root, {});
    QVERIFY(root.writeFile("/internal/logs/a.dl", "x"));
    auto d = chooser("/internal/logs");
    QCOMPARE(d->currentPath(), QStringLiteral("/internal/logs"));
    QCOMPARE(names(*d), QStringList({"..", "a.dl"}));
    d = chooser("/internal/logs/Dash_layout_03151407.ini");
    QCOMPARE(d->fileNameEdit()->text(), QStringLiteral("Dash_layout_03151407"));
    QCOMPARE(d->currentPath(), QStringLiteral("/internal"));
}

// Two of these starts begin with /internal as text yet climb out through "..", so the path has to
// be resolved before it is judged. The link row has no dots in it and shows where it leads only
// when the link is followed.
void TestFileBrowser::startOutsideTheRoots_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("program folder") << "/opt/veltrand";
    QTest::newRow("mount points") << "/media";
    QTest::newRow("climbing out") << "/internal/../etc";
    QTest::newRow("link out of storage") << "/internal/escape";
    QTest::newRow("above the root folder") << "/internal/../..";
}

void TestFileBrowser::startOutsideTheRoots()
{
    // The chooser shows the root it would show without a start, and ".."
    // takes it nowhere above that root.
    QFETCH(QString, start);
    TempRoot root;
    mountOnly(root, {});
    QVERIFY(QFile::link(root.real("/etc"), root.real("/internal/escape")));
    QVERIFY(root.writeFile("/internal/logs/a.dl", "x"));
    auto d = chooser(start);
    QCOMPARE(d->currentPath(), QStringLiteral("/internal"));
    QCOMPARE(d->currentRoot(), QStringLiteral("/internal"));
    QVERIFY(!entry(*d, ".."));
    QListWidgetItem up(QStringLiteral(".."));
    d->itemClicked(&up);
    QCOMPARE(d->currentPath(), QStringLiteral("/internal"));
}

// The names arrive on two ways, and the result is the full path. "../../etc/x" loses its three
// slashes, which leaves "....etcx"; the four dots end as one, and with the suffix this gives
// ".etcx.tgz".
void TestFileBrowser::saveFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("typed"); // typed on keys, else written back by the keyboard
    QTest::addColumn<QString>("result");
    QTest::newRow("suffix added") << "backup" << true << "/internal/backup.tgz";
    QTest::newRow("suffix in capitals kept") << "backup.TGZ" << true << "/internal/backup.TGZ";
    // Without a usable name the getter gives the folder alone, with no slash and no suffix after
    // it. The last row, a name made of dots only, ends the same way.
    QTest::newRow("empty") << "" << true << "/internal";
    QTest::newRow("typed separator refused") << "a/b" << true << "/internal/ab.tgz";
    QTest::newRow("typed dots refused") << "x..y" << true << "/internal/x.y.tgz";
    QTest::newRow("climbing from the keyboard") << "../../etc/x" << false << "/internal/.etcx.tgz";
    QTest::newRow("backslash from the keyboard") << "a\\b" << false << "/internal/ab.tgz";
    QTest::newRow("only dots") << ".." << false << "/internal";
}

void TestFileBrowser::saveFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, typed);
    QFETCH(QString, result);
    TempRoot root;
    mountOnly(root, {});
    auto d = chooser();
    d->setAcceptMode(dlgFileBrowser::AcceptSave);
    d->setDefaultSuffix(".tgz");
    QCOMPARE(d->action1Button()->text(), QStringLiteral("&Save"));
    QVERIFY(!d->fileNameEdit()->isHidden());
    // A key can be refused as it is typed, but setText puts the whole text in at once and no
    // validator stops it. For those rows saveFileName() itself has to clean the name.
    if (typed)
        QTest::keyClicks(d->fileNameEdit(), name);
    else
        d->fileNameEdit()->setText(name);
    QCOMPARE(d->saveFileName(), result);

    // The same chooser is switched back, so the label and the name field have to follow the mode
    // both ways.
    d->setAcceptMode(dlgFileBrowser::AcceptOpen);
    QCOMPARE(d->action1Button()->text(), QStringLiteral("&Ok"));
    QVERIFY(d->fileNameEdit()->isHidden());
}

void TestFileBrowser::selections()
{
    TempRoot root;
    mountOnly(root, {});
    QVERIFY(root.writeFile("/internal/logs/a.dl", "x"));
    auto d = chooser("/internal/logs");
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // With nothing touched the two getters differ: one gives the folder, the other an empty list,
    // because no existing file was chosen.
    QCOMPARE(d->selectedFiles(), QStringList({"/internal/logs"}));
    QVERIFY(d->selectedExistingFiles().isEmpty());
    touch(*d, "a.dl");
    QVERIFY(d->action2Button()->isEnabled());
    QCOMPARE(d->fileNameEdit()->text(), QStringLiteral("a.dl"));
    QCOMPARE(d->selectedFiles(), QStringList({"/internal/logs/a.dl"}));
    // The same call again: reading the selection must not change it, for instance by adding the
    // name to the path a second time.
    QCOMPARE(d->selectedFiles(), QStringList({"/internal/logs/a.dl"}));
    QCOMPARE(d->selectedExistingFiles(), QStringList({"/internal/logs/a.dl"}));
    // Both action buttons accept.
    d->action2Button()->click();
    QCOMPARE(d->result(), int(QDialog::Accepted));
}

void TestFileBrowser::deleteAsksFirst()
{
    TempRoot root;
    mountOnly(root, {});
    QVERIFY(root.writeFile("/internal/logs/a.dl", "x"));
    QVERIFY(root.writeFile("/internal/logs/b.dl", "x"));
    auto d = chooser("/internal/logs");
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));

    // Without delete enabled a file touch never offers it.
    touch(*d, "a.dl");
    QVERIFY(d->deleteButton()->isHidden());

    d->setEnableDelete(true);
    touch(*d, "a.dl");
    QVERIFY(!d->deleteButton()->isHidden());
    QString asked;
    // The answer has to be arranged before the click, because the click does not return until the
    // box has been answered.
    answerNextMessageBox("Abort", &asked);
    d->deleteButton()->click();
    QCOMPARE(asked, QStringLiteral("Are you sure you want to delete file /internal/logs/a.dl?"));
    QVERIFY(QFile::exists(root.real("/internal/logs/a.dl")));
    QCOMPARE(names(*d), QStringList({"..", "a.dl", "b.dl"}));

    answerNextMessageBox("OK");
    d->deleteButton()->click();
    QVERIFY(!QFile::exists(root.real("/internal/logs/a.dl")));
    QCOMPARE(names(*d), QStringList({"..", "b.dl"}));
    // After a deletion no row is current, so b.dl does not slip into the place of the deleted
    // file, where another press would remove it.
    QVERIFY(!d->fileList()->currentItem());
    QVERIFY(d->deleteButton()->isHidden());

    // With no entry current nothing is asked.
    d->deleteFile();
    // No answer was arranged for the call above, so a question there would have found nobody to
    // press its button.
    QVERIFY(QFile::exists(root.real("/internal/logs/b.dl")));
}

// While "Are you sure ...?" waits, the folder shown is swapped for a link to
// a folder outside holding a file of the same name: OK deletes neither that
// file nor the one moved aside, and a box says so.
void TestFileBrowser::deleteWithTheFolderSwappedWhileAsked()
{
    TempRoot root;
    Beside beside;
    mountOnly(root, {});
    QVERIFY(root.writeFile("/internal/logs/inner.txt", "kept"));
    auto d = chooser("/internal/logs");
    // The set given by chooser() has no pattern for .txt, so inner.txt would not be listed without
    // this one.
    d->setNameFilters({"*.txt"});
    d->setEnableDelete(true);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    touch(*d, "inner.txt");

    bool asked = false;
    QString failed;
    // Runs while the question is on screen. A QVERIFY that fails in here leaves only the lambda,
    // and if no box comes it never runs at all, so `asked` is checked once more after the click.
    answerNextModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        asked = true;
        QVERIFY(QDir().rename(root.real("/internal/logs"), root.real("/internal/aside")));
        QVERIFY(QFile::link(beside.folder(), root.real("/internal/logs")));
        // Arranged before OK is pressed: the error box opens while that press is still being
        // handled, so a later call would come too late.
        answerNextMessageBox(QString(), &failed);
        box->button(QMessageBox::Ok)->click();
    });
    d->deleteButton()->click();
    QVERIFY(asked);
    QVERIFY2(failed.startsWith("Error deleting file /internal/logs/inner.txt: "),
             qPrintable(failed));
    QCOMPARE(root.readFile("/internal/aside/inner.txt"), QByteArray("kept"));
    QVERIFY(beside.unchanged());
    QVERIFY(entry(*d, "inner.txt")); // still listed: it was not deleted
}

void TestFileBrowser::looks()
{
    TempRoot root;
    mountOnly(root, {"/media/sdb1"});
    QVERIFY(root.writeFile("/media/sdb1/logs/x.dlz", "x"));
    QVERIFY(root.writeFile("/media/sdb1/03151407.dlz", "x"));
    QVERIFY(root.writeFile("/media/sdb1/03151422.dl", "x"));
    dlgFileBrowser d(nullptr, QStringLiteral("Select Log File"),
                     QStringLiteral("<small>Select the log file for playback.</small>"), QString());
    d.setNameFilters({"*.dl", "*.dlz", "*.DL", "*.DLZ"});
    d.configureAction1Button("Open", true);
    d.setEnableDelete(true);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(d.width() <= 750);
    // Placed as every other dialog: in the middle of the screen.
    const QPoint middle = d.screen()->geometry().center();
    // The length is the sum of both offsets, so one pixel off in each direction still passes.
    // Halving an odd width or height needs that much room.
    QVERIFY2((d.frameGeometry().center() - middle).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(d.x()).arg(d.y())));
    QVERIFY(d.deleteButton()->isHidden());
    // Taken before any entry is touched, so no row is highlighted when the brightness of the text
    // is measured.
    QImage image = d.grab().toImage();
    image.save(QDir::tempPath() + "/filechooser.png");

    // The folder row's text is grey, a file row's white.
    const auto brightest = [&](const QString &name) {
        QRect r = d.fileList()->visualItemRect(entry(d, name));
        // The row's rectangle is relative to the list's viewport while the picture shows the whole
        // dialog, so it is moved before its pixels are read.
        r.translate(d.fileList()->viewport()->mapTo(&d, QPoint(0, 0)));
        // Starts from black and keeps the lightest pixel of the row. That is the colour of the
        // text itself, past the darker background and the blended edges of the letters.
        QColor best(Qt::black);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() > best.lightness())
                    best = c;
            }
        return best;
    };
    const QColor folder = brightest("logs");
    const QColor file = brightest("03151407.dlz");
    // Lightness runs from 0 to 255, so a grey of 150,150,150 counts as 150 and falls within the
    // folder's range, while white text reaches 255.
    QVERIFY2(folder.lightness() > 100 && folder.lightness() < 200, qPrintable(folder.name()));
    QVERIFY2(file.lightness() > 230, qPrintable(file.name()));

    touch(d, "03151422.dl");
    QVERIFY(!d.deleteButton()->isHidden());
    d.grab().toImage().save(QDir::tempPath() + "/filechooser-file.png");
}

// Supplies main() with the application object the widgets need. The .moc include below belongs to
// it, because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestFileBrowser)
#include "tst_filebrowser.moc"
