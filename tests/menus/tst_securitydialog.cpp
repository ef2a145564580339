// The settings lock dialog: unlocking, the boxes, saving the record, and the
// mask in force when the dialog is left without saving.
#include "menus/dashsecurity.h"
#include "platform/rootfs.h"
#include "support/beside.h"
#include "support/eventwait.h"
#include "support/folderswap.h"
#include "support/temproot.h"
#include "tuning/params/parammenu.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the links become is shown by the start-up test, which runs these.
const QString FIRMWARE_UNLINK = "/bin/rm -f /etc/rc5.d/S??update-check";
const QString FIRMWARE_LINK = "if /usr/bin/test -f /etc/init.d/update-check -a -d /etc/rc5.d; then "
                              "/usr/bin/test -f /etc/rc5.d/S??update-check || "
                              "/bin/ln -sfn /etc/init.d/update-check /etc/rc5.d/S98update-check; "
                              "else for l in /etc/rc5.d/S??update-check; do "
                              "/usr/bin/test -e \"$l\" || /bin/rm -f \"$l\"; done; fi";

void storePassword(const char *password)
{
    dashpassword = {};
    std::strncpy(dashpassword.password, password, 31);
}

QPushButton *saveButton(dashSecurity &lock)
{
    return lock.buttonBox()->button(QDialogButtonBox::Save);
}

// Runs the dialog; `steps` works on it while it is open. A dialog the steps
// leave open (a failed check returns early) is closed after them.
int runDialog(dashSecurity &lock, const std::function<void()> &steps)
{
    answerNextModal([&](QWidget *) {
        steps();
        if (lock.settingsDialog()->isVisible())
            lock.settingsDialog()->reject();
    });
    return lock.do_securitySettings();
}

} // namespace

class TestSecurityDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void layoutAndHiddenBoxes();
    void emptyPasswordConfirmAbortWritesNothing();
    void unlocksAtTheMatchingCharacter();
    void mismatchIsAPasswordError();
    void saveWritesTheRecord_data();
    void saveWritesTheRecord();
    void cancelKeepsTheMask();
    void failedWriteStaysOpen();
    void passwordOutsideLatin1Refused();
    void recordNeverWrittenThroughALink();
    void recordsFolderSwappedForALinkIsNotFollowed();
    void recordInAFolderSwappedWhileItIsUsed_data();
    void recordInAFolderSwappedWhileItIsUsed();
    void protectedEditorRows_data();
    void protectedEditorRows();
    void drawing();
    void placedAndFramedAsTheOtherDialogs();
};

void TestSecurityDialog::init()
{
    security_config = 0;
    dashpassword = {};
}

void TestSecurityDialog::layoutAndHiddenBoxes()
{
    TempRoot root;
    storePassword("secret");
    security_config = lock_usb_drive | lock_ecu_tuning;
    dashSecurity lock;
    runDialog(lock, [&] {
        QVERIFY(!lock.isUnlocked());
        QVERIFY(!lock.lockGroup()->isEnabled());
        QVERIFY(!lock.verifyEdit()->isEnabled());
        QVERIFY(!saveButton(lock)->isEnabled());
        QCOMPARE(lock.lockGroup()->title(), QString("Lock Out"));
        QCOMPARE(lock.lockBox(2)->text(), QString("USB Drive"));
        QVERIFY(lock.lockBox(2)->isHidden() && lock.lockBox(12)->isHidden());
        QVERIFY(lock.lockBox(2)->isChecked() && lock.lockBox(5)->isChecked());
        QVERIFY(!lock.lockBox(0)->isChecked());
        for (QLineEdit *edit : {lock.passwordEdit(), lock.verifyEdit()}) {
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            QCOMPARE(edit->maxLength(), 31);
            QVERIFY(edit->property("keyboard").toBool());
        }
        QCOMPARE(lock.passwordEdit()->placeholderText(), QString("Enter password"));
        // Grid: column 1 rows 2..8 then column 2 rows 2..8.
        auto *grid = qobject_cast<QGridLayout *>(lock.lockGroup()->layout());
        QCOMPARE(grid->itemAtPosition(6, 1)->widget()->property("text").toString(),
                 QString("ECU Log"));
        QCOMPARE(grid->itemAtPosition(8, 2)->widget()->property("text").toString(),
                 QString("Odometer Source"));
        lock.settingsDialog()->reject();
    });
}

// An empty stored password opens unlocked; Save then asks "Confirm", and
// Abort leaves the dialog open, the file unwritten and the mask as found.
void TestSecurityDialog::emptyPasswordConfirmAbortWritesNothing()
{
    TempRoot root;
    security_config = lock_screen_edit;
    dashSecurity lock;
    QString seen;
    const int result = runDialog(lock, [&] {
        QVERIFY(lock.isUnlocked());
        QVERIFY(lock.lockGroup()->isEnabled());
        QCOMPARE(lock.passwordLabel()->text(), QString("Password"));
        QCOMPARE(lock.verifyEdit()->placeholderText(), QString("Verify password"));
        QVERIFY(saveButton(lock)->isEnabled());
        lock.lockBox(1)->setChecked(true);
        answerNextMessageBox("Abort", &seen);
        saveButton(lock)->click();
        QVERIFY(lock.settingsDialog()->isVisible());
        QCOMPARE(security_config, uint32_t(lock_screen_edit));
        lock.settingsDialog()->reject();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(seen.startsWith("You have not entered a password to protect these settings.\n\n"
                            "Are your sure"));
    QVERIFY(!QFile::exists(root.real(DASH_SECURITY_FILE)));
    QCOMPARE(security_config, uint32_t(lock_screen_edit));
    QVERIFY(root.shell().commands().isEmpty());
}

void TestSecurityDialog::unlocksAtTheMatchingCharacter()
{
    TempRoot root;
    storePassword("abc");
    dashSecurity lock;
    runDialog(lock, [&] {
        QTest::keyClicks(lock.passwordEdit(), "ab");
        QVERIFY(!lock.isUnlocked());
        QVERIFY(!lock.lockGroup()->isEnabled());
        QTest::keyClicks(lock.passwordEdit(), "c");
        QVERIFY(lock.isUnlocked());
        QVERIFY(lock.verifyEdit()->isEnabled());
        QVERIFY(!saveButton(lock)->isEnabled());
        QTest::keyClicks(lock.passwordEdit(), "d");
        QVERIFY(lock.isUnlocked() && lock.lockGroup()->isEnabled());
        QTest::keyClicks(lock.verifyEdit(), "abc");
        QVERIFY(!saveButton(lock)->isEnabled());
        QTest::keyClicks(lock.verifyEdit(), "d");
        QVERIFY(saveButton(lock)->isEnabled());
        lock.settingsDialog()->reject();
    });
}

void TestSecurityDialog::mismatchIsAPasswordError()
{
    TempRoot root;
    dashSecurity lock;
    QString seen;
    runDialog(lock, [&] {
        lock.passwordEdit()->setText("one");
        lock.verifyEdit()->setText("two");
        QVERIFY(!saveButton(lock)->isEnabled());
        answerNextModal([&](QWidget *w) {
            seen = w->windowTitle() + "|" + w->property("text").toString();
            qobject_cast<QDialog *>(w)->reject();
        });
        lock.securityAccept();
        QVERIFY(lock.settingsDialog()->isVisible());
        lock.settingsDialog()->reject();
    });
    QCOMPARE(seen, QString("Password Error|The passwords must match"));
    QVERIFY(!QFile::exists(root.real(DASH_SECURITY_FILE)));
}

void TestSecurityDialog::saveWritesTheRecord_data()
{
    QTest::addColumn<bool>("firmwareLocked");
    QTest::addColumn<QString>("command");
    QTest::newRow("update check locked") << true << FIRMWARE_UNLINK;
    QTest::newRow("update check free") << false << FIRMWARE_LINK;
}

// The saved file unscrambles to the new password and bits; hidden bits stay;
// the boot-time update check follows bit 0x80.
void TestSecurityDialog::saveWritesTheRecord()
{
    QFETCH(bool, firmwareLocked);
    QFETCH(QString, command);
    TempRoot root;
    storePassword("old");
    security_config = lock_usb_drive | lock_service_menu | (firmwareLocked ? 0 : 0x80);
    dashSecurity lock;
    const QString password = QString(31, 'p');
    const int result = runDialog(lock, [&] {
        QTest::keyClicks(lock.passwordEdit(), "old");
        lock.passwordEdit()->setText(password + "x"); // the 32nd character is refused
        lock.verifyEdit()->setText(password);
        lock.lockBox(7)->setChecked(firmwareLocked);
        lock.lockBox(13)->setChecked(true);
        saveButton(lock)->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    const uint32_t expected =
        lock_usb_drive | lock_service_menu | lock_odometer_source | (firmwareLocked ? 0x80 : 0);
    QCOMPARE(security_config, expected);

    const QByteArray file = root.readFile(DASH_SECURITY_FILE);
    QCOMPARE(file.size(), 40);
    QCOMPARE(file.at(35), '\0');
    dashpassword_t record;
    std::memcpy(&record, file.constData(), sizeof record);
    QCOMPARE(record.lock_bits, expected);
    dashSecurity::scramble(record);
    QCOMPARE(QByteArray(record.password), password.toLatin1());
    QVERIFY(root.shell().commands().contains(command));
}

void TestSecurityDialog::cancelKeepsTheMask()
{
    TempRoot root;
    security_config = lock_ecu_log;
    dashSecurity lock;
    runDialog(lock, [&] {
        lock.lockBox(1)->setChecked(false);
        lock.lockBox(0)->setChecked(true);
        lock.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(security_config, uint32_t(lock_ecu_log));
    QVERIFY(!QFile::exists(root.real(DASH_SECURITY_FILE)));
}

// A record that can't be stored keeps the dialog open with a message and the
// mask as it was; nothing else runs.
void TestSecurityDialog::failedWriteStaysOpen()
{
    TempRoot root;
    QVERIFY(QDir().mkpath(root.real(DASH_SECURITY_FILE))); // a folder where the file goes
    storePassword("pw");
    security_config = lock_file_util;
    dashSecurity lock;
    QString seen;
    runDialog(lock, [&] {
        QTest::keyClicks(lock.passwordEdit(), "pw");
        lock.verifyEdit()->setText("pw");
        lock.lockBox(8)->setChecked(false);
        answerNextMessageBox(QString(), &seen);
        saveButton(lock)->click();
        QVERIFY(lock.settingsDialog()->isVisible());
        lock.settingsDialog()->reject();
    });
    QVERIFY(seen.contains("could not be saved"));
    QCOMPARE(security_config, uint32_t(lock_file_util));
    QCOMPARE(QByteArray(dashpassword.password), QByteArray("pw"));
    QVERIFY(root.shell().commands().isEmpty());
}

// The keyboard's symbol keys type characters the 31-byte record cannot hold:
// stored as "?", such a password could never be typed again.
void TestSecurityDialog::passwordOutsideLatin1Refused()
{
    TempRoot root;
    dashSecurity lock;
    QVERIFY(lock.writeSecurityFile(DASH_SECURITY_FILE, "old"));
    const QByteArray before = root.readFile(DASH_SECURITY_FILE);
    QCOMPARE(before.size(), 40);
    storePassword(""); // opens unlocked
    const QString typed = QStringLiteral("ab") + QChar(0xE001) + QStringLiteral("\u00e9");
    QString refusal;
    bool saveEnabled = true;
    QString box;
    runDialog(lock, [&] {
        lock.passwordEdit()->setText(typed);
        lock.verifyEdit()->setText(typed);
        saveEnabled = saveButton(lock)->isEnabled();
        QDialog *dialog = lock.settingsDialog();
        dialog->resize(800, 480);
        const QImage shot = dialog->grab().toImage();
        if (!qEnvironmentVariableIsEmpty("VELTRA_SHOT"))
            shot.save(qEnvironmentVariable("VELTRA_SHOT"));
        QVERIFY(saveButton(lock)->mapTo(dialog, QPoint(0, saveButton(lock)->height())).y() <= 480);
        for (QLabel *label : lock.settingsDialog()->findChildren<QLabel *>())
            if (label->isVisibleTo(lock.settingsDialog()) && label->text().contains("character"))
                refusal = label->text();
        // Even a Save that got through stores nothing.
        answerNextMessageBox(QString(), &box);
        lock.securityAccept();
        // Latin-1 letters are fine.
        lock.passwordEdit()->setText(QStringLiteral("ab\u00e9"));
        lock.verifyEdit()->setText(QStringLiteral("ab\u00e9"));
        QVERIFY(saveButton(lock)->isEnabled());
    });
    QVERIFY(!saveEnabled);
    QVERIFY(!refusal.isEmpty());
    QVERIFY(box.contains("character"));
    QCOMPARE(root.readFile(DASH_SECURITY_FILE), before);
    QCOMPARE(QByteArray(dashpassword.password), QByteArray());
}

void TestSecurityDialog::protectedEditorRows_data()
{
    QTest::addColumn<uint>("rowMask");
    QTest::addColumn<uint>("locked");
    QTest::addColumn<bool>("shown");
    QTest::newRow("global, free") << 0x40u << 0x3FBFu << true;
    QTest::newRow("global, locked") << 0x40u << 0x40u << false;
    QTest::newRow("file util, locked") << 0x100u << 0x3FFFu << false;
    QTest::newRow("backup, other bits") << 0x200u << 0x140u << true;
    QTest::newRow("backup, locked") << 0x200u << 0x200u << false;
}

void TestSecurityDialog::protectedEditorRows()
{
    QFETCH(uint, rowMask);
    QFETCH(uint, locked);
    QFETCH(bool, shown);
    param_condition record{};
    record.predicate = is_config_notprotected;
    record.arg.value = rowMask;
    param_menu_row row{};
    row.validator = &record;
    security_config = locked;
    QCOMPARE(is_config_notprotected(&row) != 0, shown);
}

void TestSecurityDialog::drawing()
{
    TempRoot root;
    storePassword("x");
    security_config = lock_ecu_tuning | lock_dash_configuration;
    dashSecurity lock;
    runDialog(lock, [&] {
        QDialog *dialog = lock.settingsDialog();
        dialog->resize(800, 480);
        const QImage image = dialog->grab().toImage();
        image.save("/tmp/i27-securitydialog.png");
        QCOMPARE(image.size(), QSize(800, 480) * image.devicePixelRatio());
        for (int bit : {0, 13})
            QVERIFY(lock.lockBox(bit)->geometry().bottom() < lock.lockGroup()->height());
        dialog->reject();
    });
}

// Opened from the editor (the lock itself is never shown): in the middle of
// the editor's window, a light frame round a grey ground.
void TestSecurityDialog::placedAndFramedAsTheOtherDialogs()
{
    TempRoot root;
    storePassword("x");
    QWidget editor;
    editor.setGeometry(0, 0, 800, 480);
    editor.setStyleSheet(QStringLiteral("QWidget { background-color: black; }"));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    dashSecurity lock(&editor);
    QRect place;
    QImage picture;
    runDialog(lock, [&] {
        QDialog *dialog = lock.settingsDialog();
        place = dialog->frameGeometry();
        picture = dialog->grab().toImage();
        dialog->reject();
    });
    QVERIFY2((place.center() - QPoint(400, 240)).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 %3 x %4")
                            .arg(place.x())
                            .arg(place.y())
                            .arg(place.width())
                            .arg(place.height())));
    QVERIFY2(qGray(picture.pixel(0, picture.height() / 2)) > 150, "no frame");
    QVERIFY2(qGray(picture.pixel(4, picture.height() / 2)) > 40, "a black ground");
}

// A link where the lock record goes, to a file outside storage, is refused:
// what it leads to stays as it was.
void TestSecurityDialog::recordNeverWrittenThroughALink()
{
    TempRoot root;
    Beside beside;
    QDir().mkpath(QFileInfo(root.real(DASH_SECURITY_FILE)).path());
    QVERIFY(QFile::link(beside.file(), root.real(DASH_SECURITY_FILE)));
    dashSecurity lock;
    QCOMPARE(lock.writeSecurityFile(DASH_SECURITY_FILE, "pw"), 0);
    QVERIFY(QFileInfo(root.real(DASH_SECURITY_FILE)).isSymLink());
    QVERIFY(beside.unchanged());
}

// The settings folder swapped for a link to a folder outside: neither the
// folders made for a new record, nor an unreadable record kept aside, reach
// what the link leads to.
void TestSecurityDialog::recordsFolderSwappedForALinkIsNotFollowed()
{
    TempRoot root;
    Beside beside;
    const QString talvor = QFileInfo(root.real(DASH_SECURITY_FILE)).path();
    QVERIFY(QDir(talvor).removeRecursively());
    QVERIFY(QFile::link(beside.folder(), talvor));
    const QString folder = platform::logicalPath(talvor);
    dashSecurity lock;
    QCOMPARE(
        lock.writeSecurityFile(QFile::encodeName(folder + "/new/dashopt.dat").constData(), "pw"),
        0);
    QVERIFY(beside.unchanged());
    QCOMPARE(lock.readSecurityFile(QFile::encodeName(folder + "/inner.txt").constData()), 0);
    QVERIFY(!lock.readProblem().isEmpty());
    QCOMPARE(security_config, 0u);
    QVERIFY(QFileInfo(talvor).isSymLink());
    QVERIFY(beside.unchanged());
}

void TestSecurityDialog::recordInAFolderSwappedWhileItIsUsed_data()
{
    QTest::addColumn<int>("size"); // of the record laid before each read
    QTest::newRow("a whole record") << int(sizeof(dashpassword_t));
    QTest::newRow("a cut record, kept aside") << 10;
}

// The settings folder is exchanged, again and again, with a link to a
// folder outside holding a lock record of the same name with another
// password: reading the record (and keeping a cut one aside), then saving a
// new one, never reads, makes, renames or writes anything there.
void TestSecurityDialog::recordInAFolderSwappedWhileItIsUsed()
{
    QFETCH(int, size);
    TempRoot root;
    QTemporaryDir outside;
    dashSecurity lock;
    QCOMPARE(lock.writeSecurityFile(DASH_SECURITY_FILE, "outside"), 1);
    const QByteArray far = root.readFile(DASH_SECURITY_FILE);
    QVERIFY(QFile::copy(root.real(DASH_SECURITY_FILE), outside.filePath("dashopt.dat")));
    QCOMPARE(lock.writeSecurityFile(DASH_SECURITY_FILE, "inside"), 1);
    const QByteArray own = root.readFile(DASH_SECURITY_FILE).left(size);
    QVERIFY(own != far.left(size));
    const QString talvor = QFileInfo(root.real(DASH_SECURITY_FILE)).path();
    // The test lays its record through the folder's own descriptor, which
    // stays on the folder whatever its name leads to.
    const int folder = ::open(QFile::encodeName(talvor).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    FolderSwap swap(talvor, outside.path());
    int read = 0;
    int outsidePassword = 0; // operations that took the record outside
    for (int i = 0; i < 500; ++i) {
        const int fd = ::openat(folder, "dashopt.dat", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0 && ::write(fd, own.constData(), size_t(own.size())) == own.size());
        ::close(fd);
        bool took = false;
        swap.operation([&] {
            read += lock.readSecurityFile(DASH_SECURITY_FILE);
            took = std::strcmp(dashpassword.password, "outside") == 0;
            lock.writeSecurityFile(DASH_SECURITY_FILE, "inside");
            lock.readSecurityFile(DASH_SECURITY_FILE);
            took = took || std::strcmp(dashpassword.password, "outside") == 0;
        });
        outsidePassword += took ? 1 : 0;
    }
    ::close(folder);
    QVERIFY(swap.swaps() > 0);
    QVERIFY2(swap.clean(), swap.summary("reads and saves"));
    QCOMPARE(outsidePassword, 0);
    if (size == int(sizeof(dashpassword_t)))
        QVERIFY(read > 0);
    else
        QVERIFY(QFile::exists(root.real(DASH_SECURITY_FILE) + ".bad"));
}

QTEST_MAIN(TestSecurityDialog)
#include "tst_securitydialog.moc"
