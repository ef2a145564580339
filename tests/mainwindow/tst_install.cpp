// The installed program: `cmake --install` into a staging folder lays out
// exactly what goes onto the board, and the program started from there (in
// host mode, with the staging folder as its root, against the controller
// simulator) finds its pictures and draws the gauges that use them.
#include "mainwindow/configfileupgrader.h"
#include "mainwindow/version.h"
#include "support/eventwait.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void installedProgramDrawsItsPictures();
};

namespace {

// Every file and folder below `dir`, as absolute logical paths.
QStringList tree(const QString &dir)
{
    QStringList paths;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next().mid(dir.size());
    paths.sort();
    return paths;
}

QStringList expectedTree()
{
    QStringList paths{"/etc",
                      "/etc/default",
                      "/etc/default/veltrastrand",
                      "/etc/init.d",
                      "/etc/init.d/veltrastrand",
                      "/lib",
                      "/lib/systemd",
                      "/lib/systemd/system",
                      "/lib/systemd/system/veltrastrand.service",
                      "/lib/udev",
                      "/lib/udev/rules.d",
                      "/lib/udev/rules.d/80-veltrastrand-can.rules",
                      "/opt",
                      "/opt/veltrand",
                      "/opt/veltrand/bin",
                      "/opt/veltrand/bin/veltrastrand",
                      "/opt/veltrand/bin/veltrastrand-can-up",
                      "/opt/veltrand/bin/veltrastrand-session",
                      "/opt/veltrand/content",
                      "/opt/veltrand/plugins",
                      "/usr",
                      "/usr/bin",
                      "/usr/bin/xinput_calibrator_once.sh",
                      "/usr/share",
                      "/usr/share/X11",
                      "/usr/share/X11/xorg.conf.d",
                      "/usr/share/X11/xorg.conf.d/90-veltrastrand-touchscreen.conf"};
    const QStringList pictures = QDir(QStringLiteral(VELTRA_SOURCE_DIR "/content"))
                                     .entryList({"*.png", "*.bmp"}, QDir::Files);
    for (const QString &picture : pictures)
        paths << "/opt/veltrand/content/" + picture;
    paths.sort();
    return paths;
}

// A screen holding only an engine-speed bar, whose lamps are drawn from the
// installed pictures.
const QRect barPlace(40, 200, 720, 60);

void writeLayout(const QString &root)
{
    QSettings settings(root + "/home/root/.config/Talvor/Veltrastrand.conf", QSettings::IniFormat);
    settings.setValue("Defaults/Screen", "0");
    settings.beginGroup("Layout0");
    settings.setValue("v", int(configfile_upgrader::CURRENT_VERSION));
    settings.beginWriteArray("analogMeters", 1);
    settings.setArrayIndex(0);
    settings.setValue("gaugeType", 6);
    settings.setValue("channel", 1);
    settings.setValue("pos", QString::asprintf("(%d,%d)", barPlace.x(), barPlace.y()));
    settings.setValue("size", QString::asprintf("(%d,%d)", barPlace.width(), barPlace.height()));
    settings.setValue("minValue", 0);
    settings.setValue("maxValue", 8000);
    settings.endArray();
    settings.endGroup();
}

// How much of the bar's place differs from the black screen: more than a
// tenth once its lamps are drawn.
int lampPixels(const QImage &screen)
{
    int count = 0;
    const QRgb ground = screen.pixel(barPlace.center().x(), barPlace.bottom() + 40);
    for (int y = barPlace.top(); y <= barPlace.bottom(); ++y)
        for (int x = barPlace.left(); x <= barPlace.right(); ++x)
            count += screen.pixel(x, y) != ground;
    return count > barPlace.width() * barPlace.height() / 10 ? count : 0;
}

} // namespace

void TestInstall::installedProgramDrawsItsPictures()
{
    QTemporaryDir staging;
    QVERIFY(staging.isValid());
    const QString root = staging.path();
    const QStringList system{
        "/opt/veltrand/bin/veltrastrand",     "/etc/default/veltrastrand",
        "/etc/init.d/veltrastrand",           "/lib/systemd/system/veltrastrand.service",
        "/usr/bin/xinput_calibrator_once.sh", "/lib/udev/rules.d/80-veltrastrand-can.rules"};
    QList<bool> existedBefore;
    for (const QString &path : system)
        existedBefore << QFileInfo::exists(path);

    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DESTDIR", root);
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(VELTRA_CMAKE, {"--install", VELTRA_BUILD_DIR});
    QVERIFY(install.waitForFinished(60000));
    const QByteArray installLog = install.readAll();
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             installLog.constData());

    // The board's tree and nothing else: no development tool, no test, no
    // plug-in; and nothing outside the staging folder.
    QCOMPARE(tree(root), expectedTree());
    for (const char *program :
         {"/opt/veltrand/bin/veltrastrand", "/etc/init.d/veltrastrand",
          "/opt/veltrand/bin/veltrastrand-session", "/opt/veltrand/bin/veltrastrand-can-up",
          "/usr/bin/xinput_calibrator_once.sh"})
        QVERIFY2(QFileInfo(root + program).isExecutable(), program);
    for (int i = 0; i < system.size(); ++i)
        QCOMPARE(QFileInfo::exists(system[i]), existedBefore[i]);

    // The staging folder as the program's root, with a screen whose gauge
    // loads its lamps from /opt/veltrand/content.
    for (const char *dir : {"/home/root/.config/Talvor", "/internal/logs", "/internal/images",
                            "/tmp/can", "/proc", "/screen"})
        QVERIFY(QDir().mkpath(root + dir));
    QVERIFY(QDir().mkpath(root + "/tmp/runtime"));
    QFile::setPermissions(root + "/tmp/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeLayout(root);

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(VELTRA_BUILD_DIR "/tools/controller-sim/controller-sim",
              {root + "/tmp/can", "--no-gps"});
    QVERIFY(sim.waitForStarted());
    QVERIFY(waitUntil([&] { return QFileInfo::exists(root + "/tmp/can/can0"); }, 10000));

    // The minimal platform saves every frame it is given as a picture in the
    // working folder: the screen as a person would see it.
    QProcess program;
    env = QProcessEnvironment::systemEnvironment();
    env.insert("VELTRASTRAND_ROOT", root);
    env.insert("VELTRASTRAND_CAN_DIR", root + "/tmp/can");
    env.insert("QT_QPA_PLATFORM", "minimal:enable_fonts");
    env.insert("QT_DEBUG_BACKINGSTORE", "1");
    env.insert("HOME", root + "/home/root");
    env.insert("XDG_RUNTIME_DIR", root + "/tmp/runtime");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(root + "/screen");
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(root + "/opt/veltrand/bin/veltrastrand");
    QByteArray out;
    // Until a whole frame (every one but the newest, which may be being
    // written) shows the bar's lamps on the black screen.
    QImage screen;
    int checked = 0;
    const bool drawn = waitUntil(
        [&] {
            out += program.readAll();
            const QStringList frames =
                QDir(root + "/screen").entryList({"output*.png"}, QDir::Files, QDir::Name);
            for (; checked < frames.size() - 1; ++checked) {
                const QImage frame(root + "/screen/" + frames.at(checked));
                if (frame.size() == QSize(800, 480) && lampPixels(frame) > 0) {
                    screen = frame;
                    return true;
                }
            }
            return program.state() == QProcess::NotRunning;
        },
        60000);
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    out += program.readAll();
    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
    QVERIFY2(drawn && !screen.isNull(), out.constData());

    QVERIFY2(out.contains(VELTRA_BANNER VELTRA_VERSION), out.constData());
    QVERIFY2(!out.contains("missing lamp picture"), out.constData());
    // The pictures' shading (about 400 colours over the bar), not the flat
    // discs drawn in place of a missing picture (under 200).
    QSet<QRgb> colours;
    for (int y = barPlace.top(); y <= barPlace.bottom(); ++y)
        for (int x = barPlace.left(); x <= barPlace.right(); ++x)
            colours.insert(screen.pixel(x, y));
    QVERIFY2(colours.size() > 280, qPrintable(QString::number(colours.size())));
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
