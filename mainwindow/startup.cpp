#include "mainwindow/startup.h"

#include "gauges/contentresources.h"
#include "gauges/dialogframe.h"
#include "gauges/stylesheets.h"
#include "input/inputdevice.h"
#include "input/numericeditorhelpers.h"
#include "link/canlink.h"
#include "mainwindow/filechooser.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/version.h"
#include "menus/backlight.h"
#include "menus/dashsecurity.h"
#include "menus/mediaprobe.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "platform/settingsfile.h"
#include "platform/shell.h"
#include "sensors/flash.h"
#include "tuning/files/backuprestore.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <functional>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

unsigned long long g_serialnumber = 1;
unsigned char g_running_on_pc = 0;

namespace {

// The first line a command prints, at most `size` - 1 characters; empty when
// it printed nothing.
QByteArray firstLine(const QString &command, int size)
{
    const QByteArray out = platform::shellRun(command).output;
    QByteArray line = out.left(out.indexOf('\n') < 0 ? out.size() : out.indexOf('\n') + 1);
    return line.left(size - 1);
}

} // namespace

uint32_t canSerialFromCpuSerial(unsigned long long serial)
{
    return uint32_t(serial >> 48) & 0x7FF;
}

void parseCommandLine(int argc, char *argv[])
{
    if (argc < 1)
        return;
    // One line of the log, not a message an argument.
    QByteArray line = "cmdline: ";
    for (int i = 0; i < argc; ++i) {
        line += ' ';
        line += argv[i];
        if (strcasecmp(argv[i], "-s") == 0)
            g_service_mode_available = 1;
        if (strcasecmp(argv[i], "-d") == 0)
            g_debuggingenabled = 1;
    }
    vlog::info(lcMainWindow(), "%s\n", line.constData());
}

QStringList removeStaleTemporaries()
{
    // The program's own marked temporaries: saves, copies, backups and
    // restores cut short, wherever in storage they were working. A restore
    // cut short is undone first; while it cannot be, its staging folder holds
    // the files it replaced, and neither tree is swept. Only marked names are
    // taken: "config.zarn.street" beside "config.zarn" is the user's.
    QStringList kept;
    if (resolveInterruptedRestore(&kept)) {
        platform::sweepOwnTemporaries(
            platform::sysPath(QStringLiteral("/home/root/.config/Talvor")), false,
            platform::Sweep::FilesAndFolders);
        sweepStorageAside(); // the whole of storage, off the screen's thread
    }
    for (const removableMedium &m : removableMedia)
        mediumMounted(QLatin1String(m.mountPoint)); // sweeps one that is in
    // The toolkit keeps the colour dialog's custom colours in a settings file
    // of its own beside ours, written as QSettings writes, through a link.
    platform::clearOwnFilePath(
        platform::sysPath(QStringLiteral("/home/root/.config/QtProject.conf")));
    platform::removeLeftoverPrivateFolders(); // of runs stopped by a signal or a power cut
    return kept;
}

void load_security_file()
{
    dashSecurity lock(nullptr);
    lock.readSecurityFile(DASH_SECURITY_FILE);
    if (!lock.readProblem().isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Security Settings"),
                        lock.readProblem(), QMessageBox::Ok);
        box.setStyleSheet(dialogExtrasStyle);
        box.exec();
    }
    lock.adjustFirmwareUpdateScript();
}

void mainlineGetDefaultSettings(QString *startScreen)
{
    // Before any of those files is read or saved again.
    const QStringList keptByRestore = removeStaleTemporaries();

    const QByteArray temp =
        firstLine(QStringLiteral("cat /sys/class/thermal/thermal_zone0/temp"), 30);
    if (!temp.isEmpty())
        qCDebug(lcMainWindow).noquote() << "CPU temp\t" << QString::fromLatin1(temp.trimmed());

    const QByteArray serial =
        firstLine(QStringLiteral("cat /proc/cpuinfo | awk -F: '/Serial/{print $2}+0'"), 30)
            .trimmed();
    qCDebug(lcMainWindow).noquote() << " serial\t" << QString::fromLatin1(serial);
    bool ok = false;
    const unsigned long long parsed = serial.isEmpty() ? 0 : serial.toULongLong(&ok, 16);
    if (ok) {
        g_serialnumber = parsed;
        canid_serialnumber = canSerialFromCpuSerial(parsed);
    } else {
        qCDebug(lcMainWindow) << " could not extract serialnumber, using default";
        g_serialnumber = 0x123;
        canid_serialnumber = 0;
    }
    qCDebug(lcMainWindow) << " canid serial number:" << QString::number(canid_serialnumber, 16);

    platform::SettingsFile settings;
    settings.beginGroup(QStringLiteral("Defaults"));
    if (startScreen)
        *startScreen = settings.value(QStringLiteral("Screen"), QStringLiteral("0")).toString();
    if (settings.contains(QStringLiteral("brightness"))) {
        m_screenbrightness = settings.value(QStringLiteral("brightness"), "5").toInt();
    } else {
        settings.setValue(QStringLiteral("brightness"), QStringLiteral("5"));
        settings.sync();
        m_screenbrightness = 5;
    }
    bool autoBrightness = true;
    if (settings.contains(QStringLiteral("auto-brightness")))
        autoBrightness = settings.value(QStringLiteral("auto-brightness"), "true").toBool();
    else
        settings.setValue(QStringLiteral("auto-brightness"), true);

    load_security_file();

    platform::shellSystem(
        QStringLiteral("/bin/echo 0 >/sys/class/backlight/backlight.28/bl_power"));
    if (autoBrightness) {
        platform::shellSystem(QStringLiteral("/bin/sh /etc/init.d/alsdaemon start"));
    } else {
        platform::shellSystem(QStringLiteral("/bin/sh /etc/init.d/alsdaemon stop"));
        const int maximum = readBacklightMaximum();
        if (maximum < 0) {
            errno = ENOENT;
            vlog::systemError(lcMainWindow(), "backlight error, are you debugging on a PC?");
            platform::shellSystem(QStringLiteral("/bin/sh /etc/init.d/alsdaemon start"));
        } else {
            // The display holds no level the backlight cannot show; the
            // settings file keeps the user's own.
            m_screenbrightness = std::min(m_screenbrightness, maximum);
            const int level = clampBacklightLevel(m_screenbrightness, maximum);
            const QString command =
                QString::asprintf("/bin/echo %d >%s%s", level, backlightFolder, "brightness");
            vlog::info(lcMainWindow(), " setting brightness: max=%d prev=%d now=%d\n", maximum, 15,
                       level);
            vlog::info(lcMainWindow(), " cmdline: [%s]\n", command.toLocal8Bit().constData());
            std::fflush(stdout);
            platform::shellSystem(command);
        }
    }
    settings.endGroup();

    // Said once the screen is lit: the user's replaced files wait there.
    if (!keptByRestore.isEmpty())
        informationBox(nullptr, QStringLiteral("Restore"),
                       QStringLiteral("A restore cut short by a power loss could not be undone. "
                                      "The files it replaced are kept in:\n%1\n"
                                      "The next start-up tries again to put them back.")
                           .arg(keptByRestore.join('\n')));
}

void sighandler(int sig)
{
    vlog::info(lcMainWindow(), "I process %d got signal %d\n", int(getpid()), sig);
    if (sig == SIGSEGV) {
        void *frames[63];
        const int n = backtrace(frames, 63);
        backtrace_symbols_fd(frames, n, STDERR_FILENO);
    }
    if (sig == SIGTERM)
        vlog::info(lcMainWindow(), "+ got TERM request\n");
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

namespace {

// The stop signals' self-pipe: the handler writes the signal's number, the
// event loop reads it.
int g_stopPipe[2] = {-1, -1};
bool g_stopRequested = false;

extern "C" void onStopSignal(int sig)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &number, 1);
    errno = saved;
}

} // namespace

void installStopSignals()
{
    if (g_stopPipe[0] >= 0)
        return;
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        vlog::systemError(lcMainWindow(), "cannot watch for stop signals");
        return;
    }
    auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char number = 0;
        while (::read(g_stopPipe[0], &number, 1) == 1) {
            vlog::info(lcMainWindow(), "I process %d got signal %d\n", int(getpid()), int(number));
            if (number == SIGTERM)
                vlog::info(lcMainWindow(), "+ got TERM request\n");
        }
        g_stopRequested = true;
        // Leaves every event loop, a modal dialog's included, without asking
        // the windows: nothing may hold the stop up.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

int runMainWindow(MainWindow *window)
{
    // A stop that came during start-up left only the loop it came in.
    const int code = g_stopRequested ? 0 : QApplication::exec();
    delete window;
    return code;
}

void useOneNumberLocale()
{
    // A board image may set a locale with a decimal comma; the controller's
    // numbers, the files and every numeric field read and write one way.
    QLocale::setDefault(numberLocale());
    std::setlocale(LC_NUMERIC, "C");
}

int veltra_main(int argc, char *argv[])
{
    g_serialnumber = 1;
    m_screenbrightness = 128;
    QApplication app(argc, argv);
    installStopSignals();
    // After the application, which takes the environment's locale.
    useOneNumberLocale();
    platform::reloadRoot();
    initContentResources();
    auto *input = new InputDevice;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    centreEveryDialog();
    qCDebug(lcMainWindow).nospace().noquote() << VELTRA_BANNER << VELTRA_VERSION;
    tzset();
    parseCommandLine(argc, argv);

    std::memset(&boardcalibration, 0, sizeof boardcalibration);
    if (FLASH_read(FLASH_BOARD_BLOCK, &boardcalibration, sizeof boardcalibration) > 0) {
        const uint8_t type = boardcalibration.version;
        const char letter = type >= 1 && type <= 5 ? "BBCDD"[type - 1] : '?';
        qCDebug(lcMainWindow).noquote()
            << "Board version" << type << "Rev " << QString(QChar(letter)) << " caldate"
            << QDateTime::fromSecsSinceEpoch(boardcalibration.caldate).toString()
            << " adccal  m=" << boardcalibration.m << "b=" << boardcalibration.b;
    }

    QString startScreen;
    mainlineGetDefaultSettings(&startScreen);
    setFileChooser(runTouchFileDialog);

    auto *window = new MainWindow;
    window->setWindowTitle(QStringLiteral("Veltrastrand"));
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(startScreen);
    window->show();

    const int code = runMainWindow(window);
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    delete input;
    return code;
}
