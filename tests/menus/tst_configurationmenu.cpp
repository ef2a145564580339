// The configuration dialog: the About pieces, the lux line, the zone list
// and the zone link, brightness, standalone and the settings lock, the
// controller's system information and clock, and accelerometer calibration.
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "link/cancommunications.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "menus/configurationmenu.h"
#include "menus/dashsecurity.h"
#include "platform/rootfs.h"
#include "platform/settingsfile.h"
#include "platform/shell.h"
#include "platform/systemclock.h"
#include "sensors/accelerometer.h"
#include "support/eventwait.h"
#include "support/temproot.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QtTest>

namespace {

// Creates an empty file at a logical path, which platform::sysPath maps to the real one, after
// making its parent directories. QVERIFY returns from this helper alone, so a failure here is
// recorded but the calling test carries on.
void touch(const QString &logical)
{
    const QString path = platform::sysPath(logical);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// The display's link to a fake controller that answers the fixed queries.
struct ControllerRig {
    // The order of the members matters: queries is built from link.ecu(), so link has to be
    // constructed before it, and members are destroyed in the reverse order.
    FakeControllerLink link;
    FakeQueries queries{link.ecu()};
    CanCommunications bridge;

    // Counts the recorded requests that carry one command, going through everything the fake
    // controller has logged since clearRequests(). The cast is there because ecu() is reached from
    // a const method.
    int requestsFor(uint32_t command) const
    {
        int n = 0;
        for (const auto &r : const_cast<ControllerRig *>(this)->link.ecu().requests())
            n += r.header.command == command ? 1 : 0;
        return n;
    }
};

// What a message box showed, copied out because the box is gone when the test compares it. If no
// box appears the fields keep their empty defaults, so a comparison with the expected title fails.
struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with its default button and tells what it said.
void watchNextBox(Box *seen, int timeoutMs = 5000)
{
    // This has to be armed before the call that opens the box, since that call blocks in the box's
    // own event loop until it is closed. The callback writes through seen later, so the Box must
    // outlive the wait. A modal widget that is not a message box is closed too, but leaves seen
    // untouched.
    answerNextModal(
        [seen](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                seen->title = box->windowTitle();
                seen->text = box->text();
                seen->icon = box->icon();
            }
            w->close();
        },
        timeoutMs);
}

} // namespace

// The data functions supply rows to the test of the same name. Tests that build a dialog create a
// TempRoot first, because the dialog already reads settings, zone files and the time zone link
// while it is being constructed. The globals a test needs are likewise set before the dialog
// exists.
class TestConfigurationMenu : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one. The
    // globals would otherwise carry a lock or standalone mode into the next test, and the shell
    // runner would still point at a ShellRecorder that lived on the finished test's stack.
    void cleanup()
    {
        security_config = 0;
        g_standalone_enabled = false;
        g_debuggingenabled = false;
        platform::setShellRunner(nullptr);
    }
    void revision_data();
    void revision();
    void firmware_data();
    void firmware();
    void clockOutOfRange();
    void lux_data();
    void lux();
    void zones();
    void brightness();
    void refusedSaveIsTold_data();
    void refusedSaveIsTold();
    void lockBits_data();
    void lockBits();
    void standaloneAbout();
    void controllerInfo_data();
    void controllerInfo();
    void aboutFromController_data();
    void aboutFromController();
    void syncClock_data();
    void syncClock();
    void calibrateAccelerometer_data();
    void calibrateAccelerometer();
    void aboutBoxFitsTheScreen();
    void deletedWhileShown();
    void setClock();
    void calendarHeaderReadable();
};

// Versions 1 and 2 share the letter B, while 5 and 6 carry a digit as well. 0 and 7 stand for
// numbers without a known revision and give a dash.
void TestConfigurationMenu::revision_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "B";
    QTest::newRow("2") << 2 << "B";
    QTest::newRow("5") << 5 << "D1";
    QTest::newRow("6") << 6 << "D2";
    QTest::newRow("0") << 0 << "-";
    QTest::newRow("7") << 7 << "-";
}

void TestConfigurationMenu::revision()
{
    QFETCH(int, version);
    QFETCH(QString, text);
    QCOMPARE(boardRevisionText(version), text);
}

// The top byte is the major number and the next one the minor. In the low 16 bits the last hex
// digit is the stage, A for alpha, B for beta and 0 for a release, and the digits above it are the
// build, printed in hex. So 0x0401010B gives 4.1, build 10, beta. A word without the upper half,
// such as 0x00AB, is shown as four hex digits.
void TestConfigurationMenu::firmware_data()
{
    QTest::addColumn<uint>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << 0x00ABu << "00ab";
    QTest::newRow("alpha") << 0x0602003Au << "6.2 build 3 alpha";
    QTest::newRow("beta") << 0x0401010Bu << "4.1 build 10 beta";
    QTest::newRow("release") << 0x05000120u << "5.0 build 12";
}

void TestConfigurationMenu::firmware()
{
    QFETCH(uint, version);
    QFETCH(QString, text);
    QCOMPARE(firmwareVersionText(version), text);
}

void TestConfigurationMenu::clockOutOfRange()
{
    // The unit of the raw clock depends on the firmware version. 1615803630000 from version 6
    // counts milliseconds and 161580363000 from version 3 counts hundredths of a second; both come
    // to 1615803630 seconds and so to the same text. A value too large for a date gives an empty
    // string.
    QCOMPARE(controllerClockText(1615803630000ull, 0x06000000), "Mon Mar 15 10:20:30 2021");
    QCOMPARE(controllerClockText(161580363000ull, 0x03000000), "Mon Mar 15 10:20:30 2021");
    QCOMPARE(controllerClockText(~0ull, 0x06000000), QString());
    // The day of the month is padded with a blank, as asctime does.
    QCOMPARE(controllerClockText(1614942000000ull, 0x06000000), "Fri Mar  5 11:00:00 2021");
    // The first second of year 10000 has no four-digit year.
    QCOMPARE(controllerClockText(253402300799000ull, 0x06000000), "Fri Dec 31 23:59:59 9999");
    QCOMPARE(controllerClockText(253402300800000ull, 0x06000000), QString());
}

void TestConfigurationMenu::lux_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("line") << QByteArray("123\n") << "123";
    // The length is passed explicitly because the plain constructor would stop at the embedded
    // NUL. The text must end at the first newline or NUL, so the trailing zz may not show up.
    QTest::newRow("nul") << QByteArray("45\n\0zz", 6) << "45";
    QTest::newRow("only nul") << QByteArray("\0", 1) << QString();
}

void TestConfigurationMenu::lux()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QCOMPARE(luxText(line), text);
}

// Deleted while on screen with a field being edited: the field gives up its
// focus as the dialog goes, which must not reach the dialog's own slots.
void TestConfigurationMenu::deletedWhileShown()
{
    TempRoot root;
    platform::ShellRecorder shell;
    platform::setShellRunner(&shell);
    // Allocated on the heap so that the test can delete the dialog while it is on screen, rather
    // than have it closed and destroyed at the end of the scope.
    auto *menu = new ConfigurationMenu(nullptr, nullptr);
    menu->show();
    // A widget gets keyboard focus only in an active window, so without this wait the hasFocus()
    // check below could fail.
    QVERIFY(QTest::qWaitForWindowActive(menu));
    auto *spin = menu->findChild<QSpinBox *>();
    QVERIFY(spin);
    spin->setFocus();
    QVERIFY(spin->hasFocus());
    // Moves to whichever end of the range the box is not at, so that the value really changes and
    // an edit is pending when the focus is lost.
    spin->setValue(spin->value() == spin->minimum() ? spin->maximum() : spin->minimum());
    // Nothing is compared after this. The test passes if the destruction, with the focus change it
    // causes, runs through without a crash.
    delete menu;
}

void TestConfigurationMenu::zones()
{
    // The zone files and the scripted link answer are in place before the dialog is built, because
    // its constructor fills the list and picks the current entry. The second half builds another
    // dialog to see what an unlisted zone does.
    TempRoot root;
    for (const char *p : {"/usr/share/zoneinfo/Europe/Berlin", "/usr/share/zoneinfo/UTC",
                          "/usr/share/zoneinfo/zone.tab", "/usr/share/zoneinfo/GB",
                          "/usr/share/zoneinfo/America/New_York"})
        touch(QString::fromLatin1(p));
    // The link is read where it lies, inside the root in host mode, which
    // the host runner lets run.
    const QString readLink = QStringLiteral("readlink ") + root.real("/etc/localtime");
    QVERIFY(platform::hostModeAllows(readLink));
    platform::ShellRecorder shell;
    shell.script(readLink, 0, "/usr/share/zoneinfo/Europe/Berlin\n");
    platform::setShellRunner(&shell);
    {
        ConfigurationMenu menu(nullptr, nullptr);
        auto *box = menu.findChild<QComboBox *>(QStringLiteral("TZoffset_comboBox"));
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        // The names come out sorted, although Berlin was created first. zone.tab and GB exist in
        // the same directory but are left out of the list.
        QCOMPARE(items, QStringList({"America/New_York", "Europe/Berlin", "UTC"}));
        // The scripted link target ends in a newline and starts with the zone directory; both have
        // to be stripped before the name matches a list entry.
        QCOMPARE(box->currentText(), QStringLiteral("Europe/Berlin"));
        menu.setTimeZone(QStringLiteral("America/New_York"));
        const QFileInfo link(platform::sysPath(QStringLiteral("/etc/localtime")));
        QVERIFY(link.isSymLink());
        // symLinkTarget returns an absolute path, which may contain the temporary root, so only
        // its end is compared.
        QCOMPARE(
            QFile::symLinkTarget(link.filePath()).endsWith("/usr/share/zoneinfo/America/New_York"),
            true);
        // A name not in the list never reaches the file system.
        menu.setTimeZone(QStringLiteral("../../etc/passwd"));
        QVERIFY(QFile::symLinkTarget(link.filePath()).endsWith("America/New_York"));
    }
    // A second recorder answers the same command with a zone that has no file. No entry may be
    // selected then: index -1 instead of a wrong zone shown as current.
    platform::ShellRecorder other;
    other.script(readLink, 0, "/usr/share/zoneinfo/Mars/Base\n");
    platform::setShellRunner(&other);
    ConfigurationMenu unknown(nullptr, nullptr);
    QCOMPARE(unknown.findChild<QComboBox *>(QStringLiteral("TZoffset_comboBox"))->currentIndex(),
             -1);
}

void TestConfigurationMenu::brightness()
{
    TempRoot root;
    platform::ShellRecorder shell;
    platform::setShellRunner(&shell);
    ConfigurationMenu menu(nullptr, nullptr);
    auto *autoBox = menu.findChild<QCheckBox *>(QStringLiteral("checkBoxAutoBrightness"));
    // The root is new and holds no stored settings, so this is the default state.
    QVERIFY(autoBox->isChecked());
    // Checking the box on opening starts the ambient-light service once.
    QCOMPARE(shell.commands().count("/bin/sh /etc/init.d/alsdaemon start"), 1);
    // With Auto on the slider opens at 5, whatever the backlight.
    QCOMPARE(menu.findChild<QSlider *>(QStringLiteral("screenBrightnessSlider"))->value(), 5);
    // Drops the commands issued while the dialog opened, so that the checks below see just those
    // caused by the slider.
    shell.clear();
    // The slider stands at 5, so 7 is a real change and emits its signal. Moving it by hand takes
    // over from Auto: the box is cleared, the ambient-light service is stopped and the level is
    // written to the backlight.
    menu.findChild<QSlider *>(QStringLiteral("screenBrightnessSlider"))->setValue(7);
    QVERIFY(!autoBox->isChecked());
    QVERIFY(shell.commands().contains("/bin/sh /etc/init.d/alsdaemon stop"));
    QVERIFY(shell.commands().contains("echo -n 7 >/sys/class/backlight/backlight.28/brightness"));
    // Stores both values, the level and the cleared Auto flag. They are read back through a
    // separate QSettings object with the same organization and application names.
    menu.storeBrightness();
    QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    QCOMPARE(settings.value("Defaults/brightness").toInt(), 7);
    QCOMPARE(settings.value("Defaults/auto-brightness").toBool(), false);
}

void TestConfigurationMenu::refusedSaveIsTold_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("brightness on OK") << "brightness";
    QTest::newRow("standalone") << "standalone";
    QTest::newRow("number of screens") << "screens";
}

// Each setting the menu saves, over a settings file it could not read whole:
// the save is refused and told where the user made it, and the file keeps
// every byte.
void TestConfigurationMenu::refusedSaveIsTold()
{
    QFETCH(QString, setting);
    TempRoot root;
    const QByteArray before = root.settingsPastTheReadBound();
    // An empty file would make the byte comparison at the end meaningless.
    QVERIFY(!before.isEmpty());
    ConfigurationMenu menu(nullptr, nullptr);
    Box seen;
    watchNextBox(&seen);
    if (setting == "brightness") {
        menu.storeBrightness();
    } else if (setting == "standalone") {
        menu.findChild<QCheckBox *>(QStringLiteral("checkBoxEnableStandalone"))->setChecked(true);
    } else {
        auto *spin = menu.findChild<QSpinBox *>(QStringLiteral("spinBox"));
        // Picks a value that differs from the present one, 5 if the box is at 6 and otherwise 6,
        // so that there is something to save.
        spin->setValue(spin->value() == 6 ? 5 : 6);
        // setValue() does not emit editingFinished, which normally comes with Enter or the loss of
        // focus, so the test emits it itself.
        emit spin->editingFinished();
    }
    QCOMPARE(seen.title, QStringLiteral("Save"));
    QCOMPARE(seen.text, platform::settingsNotSavedMessage());
    QCOMPARE(seen.icon, QMessageBox::Warning);
    // settingsFilePath() is turned back into a logical path because root.readFile() takes paths
    // relative to the root. The refused save may neither shorten nor rewrite the file.
    QVERIFY(root.readFile(platform::logicalPath(platform::settingsFilePath())) == before);
}

// Each row sets a single bit, so an effect can be tied to it. 0x800 is the one that also disables
// the number of screens, which stays visible but cannot be edited.
void TestConfigurationMenu::lockBits_data()
{
    QTest::addColumn<uint>("lock");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<bool>("layoutsEnabled");
    QTest::newRow("none") << 0u << QStringList() << true;
    QTest::newRow("0x800") << 0x800u << QStringList({"pb_IOConfig", "buttonCalibrateAccelerometer"})
                           << false;
    QTest::newRow("0x400") << 0x400u << QStringList({"checkBoxEnableStandalone"}) << true;
    QTest::newRow("0x80") << 0x80u << QStringList({"tsUpdateFirmware"}) << true;
}

void TestConfigurationMenu::lockBits()
{
    QFETCH(uint, lock);
    QFETCH(QStringList, hidden);
    QFETCH(bool, layoutsEnabled);
    TempRoot root;
    platform::ShellRecorder shell;
    platform::setShellRunner(&shell);
    // Set before the dialog is constructed, as nothing afterwards asks it to look at the lock
    // again.
    security_config = lock;
    ConfigurationMenu menu(nullptr, nullptr);
    for (const char *name : {"pb_IOConfig", "buttonCalibrateAccelerometer",
                             "checkBoxEnableStandalone", "tsUpdateFirmware"}) {
        auto *w = menu.findChild<QWidget *>(QString::fromLatin1(name));
        // The dialog is never shown here, so isVisible() would be false for every widget.
        // isHidden() tells which ones were hidden themselves.
        QCOMPARE(w->isHidden(), hidden.contains(QString::fromLatin1(name)));
    }
    QCOMPARE(menu.findChild<QSpinBox *>(QStringLiteral("spinBox"))->isEnabled(), layoutsEnabled);
}

void TestConfigurationMenu::standaloneAbout()
{
    TempRoot root;
    platform::ShellRecorder shell;
    platform::setShellRunner(&shell);
    ConfigurationMenu menu(nullptr, nullptr);
    auto *sync = menu.findChild<QPushButton *>(QStringLiteral("pushbuttonSyncZarnClock"));
    QVERIFY(!sync->isHidden());
    {
        // Opening the dialog out of standalone mode writes nothing.
        const QSettings before(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
        QVERIFY(!before.contains("Defaults/sa"));
    }
    // Checking the box takes effect at once, without OK: the clock button goes, the global flag is
    // set and the setting is saved.
    menu.findChild<QCheckBox *>(QStringLiteral("checkBoxEnableStandalone"))->setChecked(true);
    QVERIFY(sync->isHidden());
    QVERIFY(g_standalone_enabled);
    QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    QCOMPARE(settings.value("Defaults/sa").toBool(), true);
    QVERIFY(menu.aboutText().contains("Standalone (non-EFI) mode enabled"));
}

void TestConfigurationMenu::controllerInfo_data()
{
    QTest::addColumn<uint>("tps");
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("datecode");
    QTest::addColumn<uint>("serial");
    QTest::addColumn<uint>("firmware");
    QTest::addColumn<qulonglong>("rawrtc");
    QTest::addColumn<uint>("engineSeconds");
    QTest::addColumn<uint>("profile");
    QTest::addColumn<uint>("traction");
    QTest::addColumn<QString>("text");
    // 4444200 engine seconds divided by 3600 give 1234.50 hours, and the profile 0x2a is printed
    // in hex. A tps value of 0 adds the autoset warning as the first line of the record, and a
    // traction value of 1 adds the last line.
    QTest::newRow("autoset needed, traction active")
        << 0u << 1 << 0x20210301u << 48213u << 0x06000210u << 1615803630000ull << 4444200u << 0x2au
        << 1u
        << "EFI Info:\n   *** TPS autoset needs to be performed ***\n   Type:Orvenmark\t\tmfgdate: "
           "20210301\n   Id #:48213 \t\tFW ver: 6.0 build 21\n   rtc: Mon Mar 15 10:20:30 2021\n"
           "   Engine hours:1234.50\tprofile:2a\n\tTraction Active Speed Management: Active";
    QTest::newRow("old firmware, unknown type")
        << 1u << 7 << 0xabcu << 7u << 0xABu << 161580363000ull << 5400u << 0u << 0u
        << "EFI Info:\n   Type:Unknown (7\tmfgdate:      abc\n   Id #:    7 \t\tFW ver: 00ab\n"
           "   rtc: Mon Mar 15 10:20:30 2021\n   Engine hours:1.50\tprofile:0";
    // Hours must be computed unsigned: 0xFFFFFFFF is 4294967295 seconds, or 1193046.47 hours,
    // whereas a signed reading would give -1 second. The clock value is out of range, so its line
    // stays but is empty.
    QTest::newRow("unsupported, clock out of range, hours unsigned")
        << 1u << 2 << 0x20210301u << 65535u << 0x0602003Au << ~0ull << 0xFFFFFFFFu << 0xFFFFFFFFu
        << 0u
        << "EFI Info:\n   Type:Quillo (Unsupported)\tmfgdate: 20210301\n   Id #:65535 \t\tFW ver: "
           "6.2 build 3 alpha\n   rtc: \n   Engine hours:1193046.47\tprofile:ffffffff";
    // Small values show the padding: the date code is right-aligned in eight columns and the
    // serial number in five. A raw clock of 0 is a valid time, the start of 1970, and not a
    // missing one.
    QTest::newRow("first type") << 1u << 0 << 0u << 1u << 0x0401010Bu << 0ull << 0u << 1u << 0u
                                << "EFI Info:\n   Type:Ardel\t\tmfgdate:        0\n   Id #:    1 "
                                   "\t\tFW ver: 4.1 build 10 beta\n   rtc: Thu Jan  1 00:00:00 "
                                   "1970\n   Engine hours:0.00\tprofile:1";
}

void TestConfigurationMenu::controllerInfo()
{
    QFETCH(uint, tps);
    QFETCH(int, type);
    QFETCH(uint, datecode);
    QFETCH(uint, serial);
    QFETCH(uint, firmware);
    QFETCH(qulonglong, rawrtc);
    QFETCH(uint, engineSeconds);
    QFETCH(uint, profile);
    QFETCH(uint, traction);
    QFETCH(QString, text);
    // Zeroes the whole record, so that fields without a column in the table have a defined value.
    ecu_info_t info{};
    info.tpsautoset = tps;
    info.controllertype = type;
    info.datecode = datecode;
    info.serialnumber = serial;
    info.firmwareversion = firmware;
    info.engineseconds = engineSeconds;
    info.profile = profile;
    info.tractionspeedmanagement = traction;
    QCOMPARE(controllerInfoText(info, rawrtc), text);
}

// The two counts are the system information and configuration requests made by a single
// aboutText() call. A failed read must not be followed by a configuration read, and standalone
// mode must send neither.
void TestConfigurationMenu::aboutFromController_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<int>("infoReads");
    QTest::addColumn<int>("configReads");
    QTest::newRow("read fails") << "fail"
                                << "No ECU found" << 1 << 0;
    QTest::newRow("major 6 reads the configuration again") << "6.2"
                                                           << "6.2 build 3 alpha" << 1 << 1;
    QTest::newRow("major 5 does not") << "5.0"
                                      << "5.0 build 12" << 1 << 0;
    QTest::newRow("standalone asks nothing") << "standalone"
                                             << "Standalone (non-EFI) mode enabled" << 0 << 0;
}

void TestConfigurationMenu::aboutFromController()
{
    QFETCH(QString, setup);
    QFETCH(QString, shows);
    QFETCH(int, infoReads);
    QFETCH(int, configReads);
    TempRoot root;
    platform::ShellRecorder shell;
    platform::setShellRunner(&shell);
    ControllerRig rig;
    QVERIFY(rig.link.isReady());
    // The error is queued for the next request, so it has to be still unspent when aboutText()
    // asks. The dialog's constructor may therefore send no query ahead of it.
    if (setup == "fail")
        rig.link.ecu().replyNext(FakeController::Reply::error(5));
    else if (setup == "6.2")
        rig.queries.setSystemInfo(9, 0x0602003A, 1);
    else if (setup == "5.0")
        rig.queries.setSystemInfo(9, 0x05000120, 1);
    rig.queries.setSystemInfoWord(16, 1); // auto-set done
    g_standalone_enabled = setup == "standalone";
    ConfigurationMenu menu(nullptr, nullptr);
    // Starts the count afresh, so that requestsFor() covers only what aboutText() sends.
    rig.link.ecu().clearRequests();
    const QString text = menu.aboutText();
    QVERIFY2(text.contains(shows), qPrintable(text));
    QCOMPARE(rig.requestsFor(CMD_SYSTEM_INFO), infoReads);
    QCOMPARE(rig.requestsFor(CMD_LCD_CONFIG), configReads);
    if (setup == "fail") {
        // Nothing of a record follows, only the addresses, when there are any.
        const QString after = text.mid(text.indexOf("No ECU found") + 12);
        // The 12 skipped characters are the length of "No ECU found". What remains is either
        // nothing or the address list.
        QVERIFY2(after.isEmpty() || after.startsWith("\nIP Address:\n "), qPrintable(after));
        QVERIFY(!text.contains("EFI Info"));
    } else if (setup != "standalone") {
        // The type line must follow the heading directly, which holds because auto-set was marked
        // done above; otherwise the warning would stand between them.
        QVERIFY(text.contains("EFI Info:\n   Type:Orvenmark\t\tmfgdate:"));
    }
}

// Playback alone does not stop the clock from being set, as the second row shows. It changes the
// explanation when the controller's read fails.
void TestConfigurationMenu::syncClock_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("playback");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString done = "The ZARN real time clock has been synchronized.  You will need to cycle "
                         "the ignition for this to take effect.\n\nPress OK to continue...";
    const QString duringPlayback = "The EFI clock cannot be set when a logfile playback is "
                                   "running.\n\nPress OK to continue...";
    const QString failed =
        "There was an error setting the EFI real time clock.\n\nPress OK to continue...";
    QTest::newRow("set") << "" << false << "Power cycle required" << done;
    QTest::newRow("set during playback") << "" << true << "Power cycle required" << done;
    QTest::newRow("read fails during playback")
        << "read" << true << "Error setting clock" << duringPlayback;
    QTest::newRow("write refused") << "write" << false << "Error setting clock" << failed;
}

void TestConfigurationMenu::syncClock()
{
    QFETCH(QString, fault);
    QFETCH(bool, playback);
    QFETCH(QString, title);
    QFETCH(QString, text);
    TempRoot root;
    platform::ShellRecorder shell;
    platform::setShellRunner(&shell);
    ControllerRig rig;
    QVERIFY(rig.link.isReady());
    // The two faults are injected differently because setting the clock starts with a read. A
    // queued error hits that first request, while a handler on CMD_SET_CLOCK lets the read succeed
    // and refuses the write.
    if (fault == "read")
        rig.link.ecu().replyNext(FakeController::Reply::error(5));
    else if (fault == "write")
        rig.link.ecu().setHandler(CMD_SET_CLOCK, [](const FakeController::Request &) {
            return FakeController::Reply::error(6);
        });
    MainWindow window;
    // The dialog learns of a playback from the main window it is given, so this test needs a real
    // one instead of a null pointer.
    window.m_playbackRunning = playback;
    ConfigurationMenu menu(&window, nullptr);
    Box seen;
    watchNextBox(&seen);
    menu.syncControllerClock();
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    // The fake's last clock value stays 0 until a set command is accepted, so neither fault may
    // leave a time behind.
    QCOMPARE(rig.queries.lastClockSet() != 0, fault.isEmpty());
}

// The fake device reports -2048,0,0 and the stored result is 0, 0, 2048, so the sample is
// converted and not just copied. Without a device the -1 markers must survive.
void TestConfigurationMenu::calibrateAccelerometer_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<bool>("saved");
    QTest::newRow("calibrated")
        << true << "The accelerometer is calibrated for the current display orientation."
        << QList<int>({0, 0, 2048}) << true;
    // An earlier calibration stays in force; it is neither reported as new
    // nor saved again.
    QTest::newRow("samples cannot be read")
        << false << "The accelerometer could not be calibrated; the previous calibration is kept."
        << QList<int>({-1, -1, -1}) << false;
}

void TestConfigurationMenu::calibrateAccelerometer()
{
    QFETCH(bool, device);
    QFETCH(QString, text);
    QFETCH(QList<int>, stored);
    QFETCH(bool, saved);
    TempRoot root;
    const QString deviceDir = QStringLiteral(ACCELEROMETER_INPUT_CLASS) + "event3/device";
    // Lays out what open() searches for: an input entry with the sensor's name, the file its
    // samples are read from and a matching device node, which can be empty.
    if (device) {
        root.writeFile(deviceDir + "/name", "mma845x\n");
        root.writeFile(deviceDir + "/device/cur", "-2048,0,0\n");
        root.writeFile("/dev/input/event3", QByteArray());
    }
    platform::ShellRecorder shell;
    platform::setShellRunner(&shell);
    local_settings_defaults();
    // Markers that differ from any result expected of a calibration. They are set after the
    // defaults, which would otherwise overwrite them.
    local_to_zarn.accel_cal_x = local_to_zarn.accel_cal_y = local_to_zarn.accel_cal_z = -1;
    MainWindow window;
    // An earlier calibration with values of its own. If the failing path copied the calibration in
    // force into the record, 5, 6, 7 would appear there instead of -1.
    window.m_accelerometer.setCalibration(5, 6, 7);
    if (device)
        QVERIFY(window.m_accelerometer.open(QString()));
    ConfigurationMenu menu(&window, nullptr);
    Box seen;
    watchNextBox(&seen);
    menu.calibrateAccelerometer();
    QCOMPARE(seen.title, QStringLiteral("Accelerometer Calibration"));
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, saved ? QMessageBox::Information : QMessageBox::Warning);
    QCOMPARE(QList<int>(
                 {local_to_zarn.accel_cal_x, local_to_zarn.accel_cal_y, local_to_zarn.accel_cal_z}),
             stored);
    // The new root has no configuration file, so its existence shows whether a save took place.
    QCOMPARE(QFile::exists(root.real(DASHCONFIG_PATH)), saved);
}

// The longest text (link counters and a controller's record) still leaves
// the box on the 480-pixel screen.
void TestConfigurationMenu::aboutBoxFitsTheScreen()
{
    TempRoot root;
    platform::ShellRecorder shell;
    platform::setShellRunner(&shell);
    ControllerRig rig;
    QVERIFY(rig.link.isReady());
    // Adds the link counters to the text, which together with the controller's record makes it as
    // long as it gets.
    g_debuggingenabled = true;
    ConfigurationMenu menu(nullptr, nullptr);
    QSize size;
    QString text;
    // Uses its own callback because the size is needed too, and it must be read while the box is
    // still open.
    answerNextModal([&](QWidget *w) {
        size = w->size();
        if (auto *box = qobject_cast<QMessageBox *>(w))
            text = box->text();
        w->close();
    });
    menu.showAbout();
    // The profile stands near the end of the controller's record. Finding it proves that the long
    // text was shown, without which the height check would say little.
    QVERIFY2(text.contains("profile:"), qPrintable(text));
    QVERIFY2(size.height() <= 480, qPrintable(QString::number(size.height())));
    QVERIFY(size.width() >= 600);
}

void TestConfigurationMenu::setClock()
{
    TempRoot root;
    platform::ShellRecorder shell;
    platform::setShellRunner(&shell);
    // The recorded clock sets are kept outside this test's objects, so earlier ones are dropped
    // before counting.
    platform::clearRecordedClockSets();
    ConfigurationMenu menu(nullptr, nullptr);
    // A leap day two seconds before midnight: a slip in joining the two fields, or a shift between
    // time zones, would change the day.
    const QDate date(2024, 2, 29);
    const QTime time(23, 59, 58);
    menu.findChild<QDateEdit *>(QStringLiteral("dateEdit"))->setDate(date);
    menu.findChild<QTimeEdit *>(QStringLiteral("timeEdit"))->setTime(time);
    menu.findChild<QPushButton *>(QStringLiteral("pushbuttonSetClock"))->click();
    const std::vector<time_t> sets = platform::recordedClockSets();
    QCOMPARE(sets.size(), size_t(1));
    // The fields hold local time, so the expected seconds are worked out from a local QDateTime.
    // The hardware clock is then written from the system clock and kept in UTC.
    QCOMPARE(qint64(sets.front()), QDateTime(date, time).toSecsSinceEpoch());
    QVERIFY(shell.commands().contains("/sbin/hwclock -w -u"));
}

void TestConfigurationMenu::calendarHeaderReadable()
{
    // The date's calendar shows its weekday names in a colour that stands
    // out from their background.
    TempRoot root;
    ConfigurationMenu menu(nullptr, nullptr);
    auto *date = menu.findChild<QDateEdit *>(QStringLiteral("dateEdit"));
    // The dialog must really be on screen, since the calendar is opened by a mouse click at a
    // position within the date field.
    menu.show();
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QCalendarWidget *calendar = date->calendarWidget();
    // Open the calendar as a tap on the date's arrow does.
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 6, date->height() / 2));
    QVERIFY(waitUntil([calendar] { return calendar->isVisible(); }));
    // This is the object name Qt itself gives the table inside a QCalendarWidget. It is not part
    // of the documented interface, hence the check that it was found.
    auto *view = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(view);
    // Taken before the popup is closed, so that the picture shows the view as the user sees it.
    const QImage picture = view->grab().toImage();
    calendar->window()->close();
    // The weekday row is the top row of the view.
    const QRect header = view->visualRect(view->model()->index(0, 1));
    QVERIFY(header.isValid());
    // Both start at the opposite end of the grey scale, so the first pixel sets them. If text and
    // background had the same colour, the difference would stay near 0 and fail the limit of 100.
    int lightest = 0, darkest = 255;
    for (int y = header.top(); y <= header.bottom(); ++y)
        for (int x = header.left(); x <= header.right(); ++x) {
            const int grey = qGray(picture.pixel(x, y));
            lightest = qMax(lightest, grey);
            darkest = qMin(darkest, grey);
        }
    QVERIFY2(lightest - darkest > 100,
             qPrintable(QStringLiteral("%1 .. %2").arg(darkest).arg(lightest)));
}

QTEST_MAIN(TestConfigurationMenu)
#include "tst_configurationmenu.moc"
