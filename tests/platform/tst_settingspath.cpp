// The settings file lies at one place on the target, as in host mode: below
// the root (empty on the target) in /home/root/.config, beside the record
// files and the backup, whatever HOME says. A boot script may start the
// program with HOME unset, or as root with HOME=/root.
#include "platform/rootfs.h"
#include "platform/settingsfile.h"

#include <QSettings>
#include <QtTest>

class TestSettingsPath : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void pinnedWhateverHome_data();
    void pinnedWhateverHome();
};

namespace {
void setOrUnset(const char *name, const QByteArray &value, bool set)
{
    if (set)
        qputenv(name, value);
    else
        qunsetenv(name);
}
} // namespace

void TestSettingsPath::cleanup()
{
    qunsetenv("VELTRASTRAND_ROOT");
    platform::reloadRoot();
}

void TestSettingsPath::pinnedWhateverHome_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<bool>("homeSet");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<bool>("configHomeSet");
    QTest::newRow("target, HOME=/root") << QByteArray() << true << QByteArray("/root") << false;
    QTest::newRow("target, HOME unset") << QByteArray() << false << QByteArray() << false;
    QTest::newRow("target, HOME=/home/root")
        << QByteArray() << true << QByteArray("/home/root") << false;
    QTest::newRow("target, XDG_CONFIG_HOME set")
        << QByteArray() << true << QByteArray("/root") << true;
    QTest::newRow("host, HOME=/root")
        << QByteArray("/tmp/hostroot") << true << QByteArray("/root") << false;
    QTest::newRow("host, HOME unset")
        << QByteArray("/tmp/hostroot") << false << QByteArray() << false;
}

void TestSettingsPath::pinnedWhateverHome()
{
    QFETCH(QByteArray, root);
    QFETCH(bool, homeSet);
    QFETCH(QByteArray, home);
    QFETCH(bool, configHomeSet);
    const QByteArray oldHome = qgetenv("HOME");
    const bool hadHome = qEnvironmentVariableIsSet("HOME");
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    setOrUnset("HOME", home, homeSet);
    setOrUnset("XDG_CONFIG_HOME", "/tmp/elsewhere", configHomeSet);
    setOrUnset("VELTRASTRAND_ROOT", root, !root.isEmpty());

    platform::reloadRoot();
    const QString file =
        QSettings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand")).fileName();
    // The program opens it by its path.
    const QString opened = platform::settingsFilePath();

    setOrUnset("HOME", oldHome, hadHome);
    setOrUnset("XDG_CONFIG_HOME", oldConfigHome, hadConfigHome);
    QCOMPARE(file, QString::fromLatin1(root) + "/home/root/.config/Talvor/Veltrastrand.conf");
    QCOMPARE(opened, file);
}

QTEST_MAIN(TestSettingsPath)
#include "tst_settingspath.moc"
