#include "mainwindow/mainwindow.h"

#include "gauges/customizegaugedialog.h"
#include "gauges/pageindicator.h"
#include "gauges/qmeter.h"
#include "gauges/stylesheets.h"
#include "input/switchkeys.h"
#include "link/cancommunications.h"
#include "link/canqueries.h"
#include "link/datalog.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/odometer.h"
#include "link/shiftlight.h"
#include "mainwindow/screenview.h"
#include "mainwindow/startup.h"
#include "menus/delay.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/settingsfile.h"
#include "platform/shell.h"
#include "sensors/localsensorreadthread.h"
#include "tuning/files/utilglobalfolder.h"
#include "tuning/mirror/icf.h"

#include <QApplication>
#include <QBitmap>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

const char screenButtonStyle[] = "font-size: 18px; font-family: \"Roboto\"; background-color: "
                                 "rgba(208,208,255,192); color: rgba(0,0,0,255)";

// Forgets the log slots of every own row: the recorder numbers them afresh.
void clearLogSlots()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    for (auto &row : local_to_zarn.records) {
        row.log_input = 0;
        row.data.value = 0.0f;
        row.data.status = 0;
    }
}

void setRowState(int row, float *value, uint32_t status, int ioType)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    auto &r = local_to_zarn.records[row];
    if (value)
        r.data.value = *value;
    r.data.status = status;
    r.io_type = ioType;
}

// A "dashconfig.dat" that exists but cannot be loaded (damaged, or written by
// a newer program) is kept aside before the defaults are written over it, so
// the user's table can still be recovered.
// Returns what the user is to be told, empty when there was no such file.
QString keepUnloadableTable()
{
    const QString path = platform::sysPath(QStringLiteral(DASHCONFIG_PATH));
    if (!QFileInfo::exists(path))
        return QString();
    // Renamed in its folder, reached one name at a time from the settings
    // folder: an older copy kept aside is replaced at once.
    if (platform::renameInFolder(path, QFile::encodeName(QFileInfo(path).fileName()) + ".bad") ==
        0) {
        vlog::info(lcMainWindow(),
                   "The display configuration could not be loaded; it was kept as %s and "
                   "the defaults were written\n",
                   DASHCONFIG_PATH ".bad");
        return QStringLiteral("The display configuration could not be loaded. It was kept as "
                              "%1 and the defaults were written: inputs, CAN devices and the "
                              "shift light are back at their defaults.")
            .arg(QStringLiteral(DASHCONFIG_PATH ".bad"));
    }
    vlog::info(lcMainWindow(),
               "The display configuration could not be loaded and could not be kept "
               "aside; the defaults were written\n");
    return QStringLiteral("The display configuration could not be loaded and could not be kept "
                          "aside. The defaults were written: inputs, CAN devices and the shift "
                          "light are back at their defaults.");
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    if (g_debuggingenabled) {
        rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &unlimited);
    }
    std::memset(icf_system, 0, sizeof icf_system);
    std::memset(&cached_ecu_info, 0, sizeof cached_ecu_info);
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        std::memset(Monitor, 0, sizeof Monitor);
    }
    zarn_firmware_mismatch = false;
    m_gaugeListLock = new QMutex;
    shiftlight_icf.row = 0;
    setGaugeReboundHook([window = QPointer<MainWindow>(this)](QMeter *gauge) {
        if (window)
            window->gaugeRebound(gauge);
    });
}

int MainWindow::Initialize(QString startScreen)
{
    clearLogSlots();
    std::memset(&info, 0, sizeof info);
    detectMouse();
    buildScreenView();
    show();
    QCoreApplication::processEvents();

    loadLocalTable();
    buildScreenButtons();
    m_accelerometer.setCalibration(local_to_zarn.accel_cal_x, local_to_zarn.accel_cal_y,
                                   local_to_zarn.accel_cal_z);

    const int screens = readScreenDefaults();
    m_currentScreen = startScreenFromString(startScreen, screens);
    {
        utilGlobalFolder cache;
        if (cache.global_load_from_cache())
            qCDebug(lcMainWindow) << "Read GCF from cache";
    }
    makeLinks();

    m_pageIndicator = new pageIndicator(400, 470, screens, this);
    m_pageIndicator->setPage(m_currentScreen);
    m_pageIndicator->stackUnder(m_playbackButton);
    m_pageIndicator->show();
    qCDebug(lcMainWindow) << "restoring initial screen number" << m_currentScreen;

    {
        const QScopedValueRollback<bool> starting(m_starting, true);
        restoreSettings(this, QString());
    }
    m_lastRpm = 0.0f;
    resetGauges();
    m_peaksResetDone = false;
    m_controllerFound = false;

    startCommunications();
    startTimersAndSensors();
    startAutoplayIfAsked();

    m_statusBarHideTimer.start(5000);
    connect(m_pageIndicator, &pageIndicator::pagechangerequest, this,
            &MainWindow::handleScreenChange);

    {
        float odometer = odometerValue();
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        local_to_zarn.records[36].data.value = odometer;
    }
    // Once the program runs, with the screen drawn and the gauges fed.
    if (!m_notSavedAtStart.isEmpty())
        QTimer::singleShot(0, this, &MainWindow::tellNotSavedAtStart);
    return 0;
}

// A board without a mouse (the touch screen only) shows no cursor.
void MainWindow::detectMouse()
{
    m_mousePresent = true;
    if (QFileInfo(platform::sysPath(QStringLiteral("/dev/input/mouse1"))).isReadable()) {
        qCDebug(lcMainWindow) << "Mouse found";
    } else if (platform::shellSystem(QStringLiteral("/bin/grep -q ARM /proc/cpuinfo")) == 0) {
        QBitmap blank(16, 16);
        blank.clear();
        QApplication::setOverrideCursor(QCursor(blank, blank));
        m_mousePresent = false;
    }
}

// The status bar, and the graphics view whose scene draws the background.
void MainWindow::buildScreenView()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setStyleSheet(QStringLiteral(
        "font: 12px; font-family: \"Roboto\"; background: #101010; color: white; "
        "selection-color: white; QStatusBar { color: white; background: #101010; }"));
    setStatusBar(m_statusBar);

    view = new ScreenView(this);
    // The background would scroll on the paging keys and swallow them.
    view->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(view);
    view->setStyleSheet(QStringLiteral("QComboBox { background-color: blue; }"));
    view->setScene(&scene);
    scene.setSceneRect(0, 0, geometry().right() - geometry().left(),
                       geometry().bottom() - geometry().top());
    setSceneBackground(Qt::black);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setInteractive(true);
    setWindowTitle(QStringLiteral("Veltrastrand"));

    if (m_mousePresent) {
        m_cursorHideTimer.setSingleShot(true);
        m_cursorShown = true;
        connect(&m_cursorHideTimer, &QTimer::timeout, this, &MainWindow::hideMouse);
        m_cursorHideTimer.start(10000);
        setMouseTracking(true);
        qCDebug(lcMainWindow) << "mouse timer set";
    }
}

// The display's own channel table from its file, or the defaults written
// when it cannot be loaded (the user is told once the window is up).
void MainWindow::loadLocalTable()
{
    std::memset(&local_to_zarn, 0, sizeof local_to_zarn);
    if (restore_local_settings()) {
        clearLogSlots();
        for (int row = 26; row <= 35; ++row) {
            if (local_to_zarn.records[row].io_type == 21) {
                update_shiftlight_icf_index(row);
                break;
            }
        }
    } else {
        const QString lost = keepUnloadableTable();
        buildDefaultLocalTable();
        // Told once the window is up, without holding up the start.
        if (!lost.isEmpty())
            QTimer::singleShot(0, this, [this, lost] {
                auto *box = new QMessageBox(QMessageBox::Information,
                                            QStringLiteral("Display Configuration"), lost,
                                            QMessageBox::Ok, this);
                box->setStyleSheet(messageBoxStyle);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            });
    }
    local_to_zarn.records[0].word_a = 0;
    local_to_zarn.records[0].word_b = 1;
}

// The scene's two text lines and the screen buttons, hidden until a touch.
void MainWindow::buildScreenButtons()
{
    setFont(QFont(QStringLiteral("RizudeRuvu"), 10));
    m_lowerText = scene.addText(QString());
    m_lowerText->setDefaultTextColor(Qt::white);
    m_lowerText->setPos(365, 440);
    m_upperText = scene.addText(QString());
    m_upperText->setDefaultTextColor(Qt::white);
    m_upperText->setPos(0, 60);

    m_playbackButton = makeScreenButton(QStringLiteral("Playback"), QRect(0, 0, 100, 50));
    connect(m_playbackButton, &QPushButton::clicked, this, &MainWindow::handlePlaybackMenu);
    m_recordButton = makeScreenButton(QStringLiteral("Record"), QRect(0, 410, 100, 50));
    connect(m_recordButton, &QPushButton::clicked, this, &MainWindow::handleRecordButton);
    m_menuButton = makeScreenButton(QStringLiteral("Menu"), QRect(700, 0, 100, 50));
    connect(m_menuButton, &QPushButton::clicked, this, &MainWindow::startMainMenu);
    m_nextButton = makeScreenButton(QStringLiteral("Next"), QRect(700, 180, 100, 100));
    connect(m_nextButton, &QPushButton::clicked, this, &MainWindow::goNextScreen);
    m_prevButton = makeScreenButton(QStringLiteral("Prev"), QRect(0, 180, 100, 100));
    connect(m_prevButton, &QPushButton::clicked, this, &MainWindow::goPrevScreen);
    m_ejectButton = makeScreenButton(QString(), QRect(700, 400, 100, 60));
    m_ejectButton->setIcon(
        QIcon(platform::sysPath(QStringLiteral("/opt/veltrand/content/eject-icon.png"))));
    m_ejectButton->setIconSize(QSize(45, 45));
    connect(m_ejectButton, &QPushButton::clicked, this, &MainWindow::goSafelyRemove);
}

// The number of screens and the standalone flag from the settings file.
int MainWindow::readScreenDefaults()
{
    int screens = DEFAULT_SCREENS;
    {
        platform::SettingsFile settings;
        settings.beginGroup(QStringLiteral("Defaults"));
        screens = screensSetting(settings.value(QStringLiteral("numScreens"), 4));
        g_standalone_enabled = settings.value(QStringLiteral("sa"), false).toBool();
        settings.endGroup();
    }
    g_dash_drives_shiftlight = 1;
    qCDebug(lcMainWindow) << "standalone is" << bool(g_standalone_enabled);
    return screens;
}

// The controller link, the input scan and its timer, the switch keys.
void MainWindow::makeLinks()
{
    m_canComms = new CanCommunications;
    m_localTimer = new QTimer(this);
    connect(m_localTimer, &QTimer::timeout, this, &MainWindow::read_localsensors,
            Qt::UniqueConnection);
    installSwitchKeys();
    m_localThread = new localSensorReadThread;
    connect(m_localThread, &localSensorReadThread::RPMupdated, this, &MainWindow::handleRPMUpdate,
            Qt::UniqueConnection);
}

// The hide timers, the accelerometer and the GPS receiver.
void MainWindow::startTimersAndSensors()
{
    connect(&m_statusBarHideTimer, &QTimer::timeout, this, &MainWindow::doHideStatusbar);
    connect(&m_screenButtonHideTimer, &QTimer::timeout, this, &MainWindow::doHideScreenButtons);
    m_customizeDebounce.start();
    m_screenButtonHideTimer.start(5000);

    if (!m_accelerometer.open(QString())) {
        g_running_on_pc = 1;
        qCDebug(lcMainWindow) << "Running on pc";
    }

    if (m_gps.initialize()) {
        qCDebug(lcMainWindow) << "+ GPS ok";
        init_gps_channels();
    } else {
        for (int row = 10; row <= 15; ++row)
            setRowState(row, nullptr, 55, 0);
    }

    QApplication::setEffectEnabled(Qt::UI_AnimateMenu);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu);
    setFocusPolicy(Qt::StrongFocus);
}

// A demonstration log in storage plays at once and pages through the screens.
void MainWindow::startAutoplayIfAsked()
{
    if (QFileInfo::exists(platform::sysPath(QStringLiteral("/internal/logs/autoplay.V4.dl")))) {
        m_autoplay = true;
        connect(&m_autoplayTimer, &QTimer::timeout, this, &MainWindow::goNextScreen,
                Qt::UniqueConnection);
        m_autoplayTimer.start(10000);
        handlePlaybackMenu();
    } else {
        m_autoplay = false;
        m_autoplayTimer.stop();
    }
}

QPushButton *MainWindow::makeScreenButton(const QString &text, const QRect &geometry)
{
    auto *button = new QPushButton(text, this);
    button->setAutoFillBackground(true);
    button->setStyleSheet(QLatin1String(screenButtonStyle));
    button->setGeometry(geometry);
    // The keys the digital inputs raise are the window's: a tapped button
    // must not keep them (arrows would only move the focus on).
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    return button;
}

void MainWindow::buildDefaultLocalTable()
{
    QProgressDialog progress(this);
    progress.setStyleSheet(progressStyle);
    progress.setWindowTitle(QStringLiteral("Retrieving"));
    progress.setLabelText(QStringLiteral("Generating initial configuration, please wait"));
    progress.setRange(0, 100);
    progress.setCancelButton(nullptr);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(10);
    progress.raise();
    progress.show();
    vlog::info(lcMainWindow(), "* Generating default local config\n");
    std::fflush(stdout);
    local_settings_defaults();
    progress.setValue(25);
    save_local_settings();
    progress.setValue(50);
    platform::shellSystem(QStringLiteral("sync"));
    progress.setValue(100);
    progress.close();
    // The dialog took the keys from the window. Not every window system
    // hands them back when it closes (the offscreen one does not): the
    // window takes them itself, or F10 and the paging keys go nowhere.
    if (isVisible())
        activateWindow();
}

void MainWindow::startCommunications()
{
    m_peaksResetDone = false;
    delay(100);
    qCDebug(lcMainWindow) << "Starting comms";
    if (m_canComms->Initialize() != 0)
        m_statusBar->showMessage(canClosedText(m_canComms->openFailure()));
    // The link keeps trying to open; the status pass then waits for data.
    connect(m_canComms, &CanCommunications::linkOpened, this, &MainWindow::handleLinkOpened,
            Qt::UniqueConnection);
    StartLiveMode();
    connect(m_canComms, &CanCommunications::RPMupdated, this, &MainWindow::handleRPMUpdate,
            Qt::UniqueConnection);
    connect(m_canComms, &CanCommunications::Simulator_shutdown, this,
            &MainWindow::handleSimulatorShutdown, Qt::UniqueConnection);
    connect(m_canComms, &CanCommunications::changeOutputProcessed, this,
            &MainWindow::handleOutputChanged, Qt::UniqueConnection);
    if (!m_displayTimer) {
        m_displayTimer = new QTimer(this);
        // A coarse timer may fire up to 5 % early: the tick would run at
        // 31 a second and paint that many frames, not one every 33 ms.
        m_displayTimer->setTimerType(Qt::PreciseTimer);
        connect(m_displayTimer, &QTimer::timeout, this, &MainWindow::handleupdateParameters,
                Qt::UniqueConnection);
    }
    m_displayTimer->start(33);
    m_localTimer->start(100);
    m_localThread->run();
    updateStatusBar();
}

QString MainWindow::canClosedText(const QString &why) const
{
    const QString cannot = QStringLiteral("Can not open CAN port");
    if (why.isEmpty() || !m_statusBar)
        return cannot;
    // The page dots lie over the status bar: the reason is cut to end left
    // of them.
    const int room = (m_pageIndicator ? m_pageIndicator->geometry().left() : width()) - 16;
    const QFontMetrics metrics(m_statusBar->font());
    const QString reason = metrics.elidedText(
        why, Qt::ElideRight, room - metrics.horizontalAdvance(cannot + QStringLiteral(" ()")));
    return cannot + QStringLiteral(" (") + reason + QLatin1Char(')');
}

void MainWindow::handleLinkOpened()
{
    // A bus joined again may carry another controller: the next tick asks it
    // who it is, as at start-up.
    m_controllerFound = false;
    if (m_statusBar->currentMessage().startsWith(canClosedText(QString())))
        m_statusBar->clearMessage();
    updateStatusBar();
}

void MainWindow::init_gps_channels()
{
    float one = 1.0f;
    setRowState(10, &one, 0, 1);
    for (int row = 11; row <= 15; ++row)
        setRowState(row, nullptr, 54, 1);
    setRowState(36, nullptr, 0, 1);
}

void MainWindow::reinit_gps()
{
    m_gps.deInitialize();
    if (m_gps.initialize()) {
        init_gps_channels();
        return;
    }
    float one = 1.0f;
    setRowState(10, &one, 55, 0);
    for (int row = 11; row <= 15; ++row)
        setRowState(row, nullptr, 55, 0);
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    local_to_zarn.records[36].io_type = 1;
    if (local_to_zarn.odo_speed_source == 0)
        local_to_zarn.records[36].data.status = 26;
}

void MainWindow::reinit_localioread()
{
    if (!m_localThread)
        return;
    m_localThread->pause();
    m_localThread->reinit_hw();
    // A playback keeps the scan paused: the log fills the rows until it ends.
    if (!m_playbackRunning)
        m_localThread->resume();
}

int MainWindow::screensSetting(const QVariant &value)
{
    bool ok = false;
    const int screens = value.toInt(&ok);
    if (!ok || screens < 1 || screens > MAX_SCREENS)
        return DEFAULT_SCREENS;
    return screens;
}

int MainWindow::startScreenFromString(const QString &text, int screens)
{
    bool ok = false;
    const int screen = text.toInt(&ok, 10);
    if (!ok || screen < 0 || screen >= screens)
        return 0;
    return screen;
}

void MainWindow::setNumpages(int pages)
{
    if (m_pageIndicator)
        m_pageIndicator->setNumpages(pages);
}

int MainWindow::numpages()
{
    return m_pageIndicator ? m_pageIndicator->numpages() : DEFAULT_SCREENS;
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent *) {}

void MainWindow::paintEvent(QPaintEvent *) {}

MainWindow::~MainWindow()
{
    // Everything that runs on its own (the input scan, a playback, the
    // receive thread) is stopped before the objects it calls go away.
    m_autoplayTimer.stop();
    if (m_localThread)
        m_localThread->stop();
    delete m_localTimer;
    m_localTimer = nullptr;
    delete m_localThread;
    m_localThread = nullptr;
    m_gps.deInitialize();
    m_accelerometer.close();
    if (m_recording)
        logging_stop();
    if (m_canComms) {
        if (m_playbackRunning)
            m_canComms->DeInitSimulator();
        m_canComms->DeInitialize();
    }
    delete m_displayTimer;
    m_displayTimer = nullptr;
    delete m_canComms;
    m_canComms = nullptr;
    clearwidgets();
    delete m_gaugeListLock;
    m_gaugeListLock = nullptr;
    delete m_pageIndicator;
    m_pageIndicator = nullptr;
}
