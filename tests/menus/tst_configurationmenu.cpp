// The configuration dialog: the About pieces, the lux line, the zone list
// and the zone link, brightness, standalone and the settings lock.
#include "mainwindow/startup.h"
#include "menus/configurationmenu.h"
#include "menus/dashsecurity.h"
#include "platform/rootfs.h"
#include "platform/shell.h"
#include "support/temproot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

namespace {

void touch(const QString &logical)
{
    const QString path = platform::sysPath(logical);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class TestConfigurationMenu : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        security_config = 0;
        g_standalone_enabled = false;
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
    void lockBits_data();
    void lockBits();
    void standaloneAbout();
};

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
    QCOMPARE(controllerClockText(1615803630000ull, 0x06000000), "Mon Mar 15 10:20:30 2021");
    QCOMPARE(controllerClockText(161580363000ull, 0x03000000), "Mon Mar 15 10:20:30 2021");
    QCOMPARE(controllerClockText(~0ull, 0x06000000), QString());
}

void TestConfigurationMenu::lux_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("line") << QByteArray("123\n") << "123";
    QTest::newRow("nul") << QByteArray("45\n\0zz", 6) << "45";
    QTest::newRow("only nul") << QByteArray("\0", 1) << QString();
}

void TestConfigurationMenu::lux()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QCOMPARE(luxText(line), text);
}

void TestConfigurationMenu::zones()
{
    TempRoot root;
    for (const char *p : {"/usr/share/zoneinfo/Europe/Berlin", "/usr/share/zoneinfo/UTC",
                          "/usr/share/zoneinfo/zone.tab", "/usr/share/zoneinfo/GB",
                          "/usr/share/zoneinfo/America/New_York"})
        touch(QString::fromLatin1(p));
    platform::ShellRecorder shell;
    shell.script(QStringLiteral("readlink /etc/localtime"), 0,
                 "/usr/share/zoneinfo/Europe/Berlin\n");
    platform::setShellRunner(&shell);
    {
        ConfigurationMenu menu(nullptr, nullptr);
        auto *box = menu.findChild<QComboBox *>(QStringLiteral("TZoffset_comboBox"));
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, QStringList({"America/New_York", "Europe/Berlin", "UTC"}));
        QCOMPARE(box->currentText(), QStringLiteral("Europe/Berlin"));
        menu.on_TZoffset_comboBox_activated(QStringLiteral("America/New_York"));
        const QFileInfo link(platform::sysPath(QStringLiteral("/etc/localtime")));
        QVERIFY(link.isSymLink());
        QCOMPARE(
            QFile::symLinkTarget(link.filePath()).endsWith("/usr/share/zoneinfo/America/New_York"),
            true);
        // A name not in the list never reaches the file system.
        menu.on_TZoffset_comboBox_activated(QStringLiteral("../../etc/passwd"));
        QVERIFY(QFile::symLinkTarget(link.filePath()).endsWith("America/New_York"));
    }
    platform::ShellRecorder other;
    other.script(QStringLiteral("readlink /etc/localtime"), 0, "/usr/share/zoneinfo/Mars/Base\n");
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
    QVERIFY(autoBox->isChecked());
    shell.clear();
    menu.findChild<QSlider *>(QStringLiteral("screenBrightnessSlider"))->setValue(7);
    QVERIFY(!autoBox->isChecked());
    QVERIFY(shell.commands().contains("/bin/sh /etc/init.d/alsdaemon stop"));
    QVERIFY(shell.commands().contains("echo -n 7 >/sys/class/backlight/backlight.28/brightness"));
    menu.on_buttonBox_accepted();
    QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    QCOMPARE(settings.value("Defaults/brightness").toInt(), 7);
    QCOMPARE(settings.value("Defaults/auto-brightness").toBool(), false);
}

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
    security_config = lock;
    ConfigurationMenu menu(nullptr, nullptr);
    for (const char *name : {"pb_IOConfig", "buttonCalibrateAccelerometer",
                             "checkBoxEnableStandalone", "tsUpdateFirmware"}) {
        auto *w = menu.findChild<QWidget *>(QString::fromLatin1(name));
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
    menu.findChild<QCheckBox *>(QStringLiteral("checkBoxEnableStandalone"))->setChecked(true);
    QVERIFY(sync->isHidden());
    QVERIFY(g_standalone_enabled);
    QSettings settings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    QCOMPARE(settings.value("Defaults/sa").toBool(), true);
    QVERIFY(menu.aboutText().contains("Standalone (non-EFI) mode enabled"));
}

QTEST_MAIN(TestConfigurationMenu)
#include "tst_configurationmenu.moc"
