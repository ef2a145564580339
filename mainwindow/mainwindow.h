#pragma once
// The one top-level window: a graphics view over the scene that holds the
// shown screen's gauges, labels and switches, the six screen buttons, the
// page indicator and the status bar. It owns the controller bridge, the input
// scan, the accelerometer and the GPS receiver, and runs the display tick.
//
// The window's work is spread over several files by topic: construction and
// shut-down (mainwindow.cpp), the display tick (displaytick.cpp), screens and
// paging (screens.cpp), recording and media (recording.cpp), layouts
// (layouts.cpp) and customize mode (customize.cpp).
#include "gauges/qmeterbackdrop.h"
#include "link/runmode.h"
#include "link/timer.h"
#include "menus/menuhost.h"
#include "sensors/accelerometer.h"
#include "sensors/gps.h"

#include <QGraphicsScene>
#include <QMainWindow>
#include <QMutex>
#include <QString>
#include <QTimer>
#include <memory>

class CanCommunications;
class QDateTime;
class QGraphicsTextItem;
class QGraphicsView;
class QMenu;
class QMeter;
enum qmeter_gaugetype : int;
class QPushButton;
class QSettings;
class QStatusBar;
class ScreenLabel;
class SwitchedOutput;
class localSensorReadThread;
namespace platform {
enum class SettingsRead;
}
class pageIndicator;

enum {
    MAX_SCREEN_GAUGES = 32,
    MAX_SCREEN_LABELS = 32,
    MAX_SCREEN_SWITCHES = 17,
    MAX_RPM_GAUGES = 4,
    MAX_SCREENS = 10,
    DEFAULT_SCREENS = 4
};

// A path with every "../" removed and every backslash doubled.
QString friendlyFilename(QString path);
// The shift light's own row when the display drives a light there, else 0;
// read under the lock the receive thread writes it under.
int drivenShiftlightRow();
// A layout file picked for import, opened for reading: null when it is not a
// plain readable file (a link is not followed) or holds no "Layout" group.
// *why (when given) tells what was wrong with the file.
std::unique_ptr<QSettings> openLayoutImport(const QString &realPath,
                                            platform::SettingsRead *why = nullptr);

class MainWindow : public QMainWindow, public MenuHost, public QMeterBackdrop {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Builds everything from the start-screen string; 0.
    int Initialize(QString startScreen);
    // Closes and re-opens the GPS receiver.
    void reinit_gps() override;
    // Re-applies the input hardware settings with the scan's timer stopped.
    void reinit_localioread() override;
    bool isSimulatorRunning() const override { return m_playbackRunning; }
    // Marks the GPS rows present.
    void init_gps_channels();
    void setNumpages(int pages) override;
    int numpages() override;

    // The number of screens stored as "numScreens", clamped to 1..10 (4 when
    // it is not such a number).
    static int screensSetting(const QVariant &value);
    // The status bar's text while can0 is not open, with the link's reason
    // (the link tries again meanwhile).
    QString canClosedText(const QString &why) const;
    // The start screen of the string, 0 when it is no number below `screens`.
    static int startScreenFromString(const QString &text, int screens);
    // Copies a file over the destination (into it when it is a folder); 0 on
    // success, -1 for a null destination, else 1.
    // Copies a file; with `largest` (bytes), a larger source is refused
    // before anything is written.
    int copyfile(QString source, QString destination, qint64 largest = -1);

    // Read by tests and the neighbouring modules.
    int currentScreen() const { return m_currentScreen; }
    pageIndicator *pageIndicatorWidget() const { return m_pageIndicator; }
    CanCommunications *bridge() const { return m_canComms; }
    localSensorReadThread *inputScan() const { return m_localThread; }
    QPushButton *playbackButton() const { return m_playbackButton; }
    QPushButton *recordButton() const { return m_recordButton; }
    QPushButton *menuButton() const { return m_menuButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *prevButton() const { return m_prevButton; }
    QPushButton *ejectButton() const { return m_ejectButton; }
    bool autoplayActive() const { return m_autoplay; }
    const QTimer &autoplayTimer() const { return m_autoplayTimer; }

signals:
    void startComms();

public slots:
    void startMainMenu();
    // Called by the main menu when it closes.
    void mainMenuExitHook() override;
    void updateStatusBar();
    bool StartLiveMode();
    void generateDefaultLayout();
    void startCommunications();
    void handleChangeBackground();
    void setAllGaugeEditMode(bool enable);
    void handleScreenChange(int screen);
    void clearwidgets();
    void handleSwitchedOutputChannelChanged(int output_channel);
    void hideMouse();
    void showMouse();
    void enableCursorAutoHide();
    void disableCursorAutoHide();
    void raiseAllButtons();
    void read_localsensors();
    void handleRPMUpdate(float rpm);
    void handleLinkOpened();
    void handleupdateParameters();
    void handleSimulatorShutdown(int interactive);
    void restoreSettings(QWidget *parent, QString alternateFilename);
    void saveSettings(bool force, QString alternateFilename);
    int resetGauges();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void handlePlaybackMenu();
    void handleCustomizeButton() override;
    void handleRecordButton();
    bool isdragdropenabled() const { return m_editMode; }
    void doHideStatusbar();
    QPoint userFriendlyMenuPos(QPoint menuPos, QMenu *menu);
    void onScreenCustomizeMenu(QMouseEvent *event);
    // Offers to save the shown screen before it is left in customize mode.
    void askToSaveChanges();
    void goNextScreen();
    void goPrevScreen();
    void doHideScreenButtons();
    void doShowScreenButtons();
    void handleOutputChanged(int channel, float value);
    void loadBackgroundImage();
    void setSceneBackground(const QBrush &brush);
    bool backdropUnder(const QWidget &gauge, QBrush *brush, QPoint *origin) const override;
    void goSafelyRemove();
    bool zarnFound() const override { return m_controllerFound; }
    accelerometer &menuAccelerometer() override { return m_accelerometer; }
    // Whether the main menu, or a window that fills the screen (a dialog,
    // an editor), stands over the screens, so that nothing of them is seen.
    bool screensCovered() const;

public:
    // Recording and removable media.
    void stopRecording(int error);
    // Stops the recording when its medium has left the mount table.
    void checkRecordingMedium();
    bool isUSBstickPresent();
    QString getPreferredStorageDevice();
    QString getPreferredLogPath();
    // Bytes free on the volume of `path`; 0 when it cannot be asked.
    unsigned long long freespace(const char *path);
    // The name of a new log in `folder` started at `when`: "MMddHHmm.dlz",
    // with "_1", "_2", ... added when that name is taken.
    static QString logFileName(const QString &folder, const QDateTime &when);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *makeScreenButton(const QString &text, const QRect &geometry);
    void buildDefaultLocalTable();
    // The steps of Initialize.
    void detectMouse();
    void buildScreenView();
    void loadLocalTable();
    void buildScreenButtons();
    int readScreenDefaults();
    void makeLinks();
    void startTimersAndSensors();
    void startAutoplayIfAsked();
    // The steps of restoreSettings.
    std::unique_ptr<QSettings> openLayoutToImport(const QString &importFile);
    QString importedBackground(const QString &stored, const QString &importFile);
    static bool hasGaugeArray(QSettings &settings);
    void restoreLabels(QSettings &settings, QWidget *parent);
    void restoreGauges(QSettings &settings, QWidget *parent, int version);
    void restoreSwitches(QSettings &settings, QWidget *parent);
    void wireSwitch(SwitchedOutput *sw, int channel);
    // The customize menu's entries; `at` is the touch in window coordinates.
    void addGauge(const QPoint &at);
    void addLabel(const QPoint &at);
    void addSwitch(const QPoint &at);
    void placeOnScreen(QWidget *item, const QPoint &topLeft);
    void importLayout();
    void exportLayout();
    // A gauge of this screen bound to another channel in its customise
    // dialog: it joins or leaves the engine-speed gauges and the air-fuel
    // meter as the layout reader would place it.
    void gaugeRebound(QMeter *gauge);
    // The display tick's value feed, for one gauge and for the air-fuel
    // meter; feedScreenGauges gives every gauge of the screen its value once
    // (the air-fuel meter keeping its target), showLiveValues the air-fuel
    // meter's too.
    void feedGauge(QMeter *gauge, bool controllerTime, bool smooth);
    void feedAfrMeter();
    void feedScreenGauges();
    // Whether the security settings keep this screen out of customize mode.
    bool screenLockedForEdit() const;
    void showLiveValues();
    // A save refused while Initialize makes the window is told once the
    // program runs, over the gauges' values, not over a screen half made.
    void tellNotSavedAtStart();
    QString m_notSavedAtStart;
    bool m_starting = false;
    // The gauges in the engine-speed slots take each engine-speed message as
    // it comes, the one in the air-fuel slot the target and loop state too: a
    // gauge on channel 1 takes the first free engine-speed slot, an air-fuel
    // dial on channels 5 to 8 the air-fuel slot. seatGauge places a gauge so,
    // unseatGauge takes it out of every slot it holds.
    void seatGauge(QMeter *gauge);
    void unseatGauge(QMeter *gauge);
    // A gauge of the screen: painted by the display tick, over this window's
    // backdrop.
    QMeter *newScreenGauge(int w, int h, qmeter_gaugetype kind, QWidget *parent,
                           bool orientation = false);

public:
    // The members the screen, tick, layout and customize code share.
    QGraphicsScene scene;
    QGraphicsView *view = nullptr;
    QGraphicsTextItem *m_lowerText = nullptr; // engine speed with diagnostics on
    QGraphicsTextItem *m_upperText = nullptr; // diagnostic overlay
    QPushButton *m_playbackButton = nullptr;
    QPushButton *m_recordButton = nullptr;
    QPushButton *m_menuButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_prevButton = nullptr;
    QPushButton *m_ejectButton = nullptr;
    QMeter *m_afrMeter = nullptr;
    CanCommunications *m_canComms = nullptr;
    float m_lastRpm = 0.0f;
    bool m_playbackRunning = false;
    Timer m_customizeDebounce;
    QTimer m_statusBarHideTimer;
    QTimer m_screenButtonHideTimer;
    QString m_playbackFile;
    QStatusBar *m_statusBar = nullptr;
    bool m_peaksResetDone = false;
    int m_gaugeCount = 0;
    QMeter *m_gauges[MAX_SCREEN_GAUGES] = {};
    QMeter *m_rpmGauges[MAX_RPM_GAUGES] = {};
    int m_labelCount = 0;
    ScreenLabel *m_labels[MAX_SCREEN_LABELS] = {};
    int m_switchCount = 0;
    SwitchedOutput *m_switches[MAX_SCREEN_SWITCHES] = {};
    bool m_editMode = false;
    QTimer *m_displayTimer = nullptr;
    QTimer *m_localTimer = nullptr;
    localSensorReadThread *m_localThread = nullptr;
    bool m_controllerFound = false;
    bool m_controllerProtected = false;
    // Controller clock (ms) of the last shift-light frames sent while the
    // main menu was open.
    uint64_t m_lastShiftlightUpdate = 0;
    uint64_t m_lastSideLedUpdate = 0;
    QString m_backgroundPath;
    int m_currentScreen = 0;
    bool m_mainMenuOpen = false;
    pageIndicator *m_pageIndicator = nullptr;
    bool m_recording = false;
    // The mount point the recording's log is on (empty for internal
    // storage), and the poll that stops the recording when it goes.
    QString m_recordingMedium;
    QTimer m_recordingMediumTimer;
    QTimer m_autoplayTimer;
    bool m_autoplay = false;
    bool m_usbStickPresent = false;
    accelerometer m_accelerometer;
    gps m_gps;
    bool m_clockNotSetFromGps = true;
    QMutex *m_gaugeListLock = nullptr;
    bool m_mousePresent = false;
    QTimer m_cursorHideTimer;
    bool m_cursorShown = false;
};

class MainMenu;
// The main menu while it exists, and the standalone flag and speed source as
// they were when it opened.
extern MainMenu *mainmenu;
extern bool g_prevstandalone_enabled;
extern int32_t oldodosource;
