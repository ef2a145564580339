// Screens, paging, the screen buttons, the mouse cursor and the main menu.
#include "mainwindow/mainwindow.h"

#include "gauges/pageindicator.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/shiftlight.h"
#include "mainwindow/startup.h"
#include "menus/dashsecurity.h"
#include "menus/delay.h"
#include "menus/mainmenu.h"
#include "platform/log.h"

#include <QApplication>
#include <QBitmap>
#include <QDebug>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QWindow>
#include <algorithm>

// Set by startMainMenu and emptied by mainMenuExitHook; null while no menu is open.
MainMenu *mainmenu = nullptr;
// This and the next value are noted by startMainMenu, so that mainMenuExitHook can tell what was
// changed in the menu.
bool g_prevstandalone_enabled = false;
int32_t oldodosource = 0;

namespace {

// The press zones of the bottom strip, either side of the page indicator's
// centre (x = 400).
bool inPrevZone(int x)
{
    // Both ends count: x = 399 pages back, 401 pages forward, and 400 between the two zones does
    // neither.
    return x >= 321 && x <= 399;
}

bool inNextZone(int x)
{
    return x >= 401 && x <= 479;
}

constexpr int kScreenButtonsMs = 5000;
constexpr int kCursorHideMs = 10000;
constexpr int kShiftlightRowType = 21;

// Whether the shown screen may be edited and saved: the settings lock can
// protect the first four screens.
bool screenMayBeCustomised(int screen)
{
    // Screens count from 0, so the lock covers 0 to 3 and screen 4, the fifth, stays free.
    return !(security_config & lock_screen_1_4_edit) || screen > 3;
}

// Must run before showScreen: the question about unsaved changes concerns the screen still held in
// m_currentScreen.
void leaveScreen(MainWindow *window)
{
    if (window->m_editMode && screenMayBeCustomised(window->m_currentScreen))
        window->askToSaveChanges();
}

// Shows screen `screen` (already known to be valid).
void showScreen(MainWindow *window, int screen)
{
    // Set before restoreSettings, which is handed no screen number.
    window->m_currentScreen = screen;
    if (window->m_pageIndicator)
        window->m_pageIndicator->setPage(screen);
    window->restoreSettings(window, QString());
}

} // namespace

void MainWindow::goNextScreen()
{
    if (g_debuggingenabled)
        qCDebug(lcMainWindow) << "next screen requested";
    leaveScreen(this);
    int screen = m_currentScreen + 1;
    // Wraps round: with 5 screens, 4 goes on to 0. An index left too high after the number of
    // screens was lowered ends at 0 too.
    if (screen >= numpages() || screen < 0)
        screen = 0;
    showScreen(this, screen);
    // The gauges are put into edit mode again after each change of screen; outside it, the screen
    // buttons get a fresh 5 seconds.
    if (m_editMode)
        setAllGaugeEditMode(true);
    else
        m_screenButtonHideTimer.start(kScreenButtonsMs);
}

void MainWindow::goPrevScreen()
{
    if (g_debuggingenabled)
        qCDebug(lcMainWindow) << "prev screen requested";
    leaveScreen(this);
    const int pages = numpages();
    int screen = m_currentScreen - 1;
    // From screen 0 the index is -1, which wraps to the last one: 4 with 5 screens.
    if (screen < 0 || screen >= pages)
        screen = pages - 1;
    showScreen(this, screen);
    if (m_editMode)
        setAllGaugeEditMode(true);
    else
        m_screenButtonHideTimer.start(kScreenButtonsMs);
}

// Goes straight to one screen. Unlike paging, it does not wrap: with 3 screens F8 asks for index
// 3, which is refused, and the shown screen stays without a question about changes.
void MainWindow::handleScreenChange(int screen)
{
    if (g_debuggingenabled)
        qCDebug(lcMainWindow) << "screen" << screen << "requested";
    if (screen < 0 || screen >= numpages()) {
        qCDebug(lcMainWindow) << "invalid screen";
        return;
    }
    leaveScreen(this);
    showScreen(this, screen);
    if (m_editMode)
        setAllGaugeEditMode(true);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (g_debuggingenabled)
        qCDebug(lcMainWindow) << "got keypress" << event->key();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        goPrevScreen();
        break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        goNextScreen();
        break;
    case Qt::Key_F5:
        handleScreenChange(0);
        break;
    case Qt::Key_F6:
        handleScreenChange(1);
        break;
    case Qt::Key_F7:
        handleScreenChange(2);
        break;
    case Qt::Key_F8:
        handleScreenChange(3);
        break;
    case Qt::Key_F10:
        startMainMenu();
        break;
    default:
        // Keys not used here go to the base class, and the return skips accept() so that its
        // decision on the event stands.
        QMainWindow::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    // Without tracking, Qt reports moves only while a button is held, and mouseMoveEvent could not
    // bring the cursor back.
    setMouseTracking(true);
    showMouse();
    const QPoint at = event->position().toPoint();
    // A press where a hidden screen button stands only brings the buttons
    // back, as everywhere outside customize mode: the user aimed at the
    // button, not at the screen behind it.
    QList<QPushButton *> hidden;
    // Collected before doShowScreenButtons, since afterwards it could not be told which buttons
    // had been hidden.
    for (QPushButton *button : {m_playbackButton, m_recordButton, m_menuButton, m_nextButton,
                                m_prevButton, m_ejectButton})
        if (button && button->isHidden() && button->geometry().contains(at))
            hidden << button;
    doShowScreenButtons();
    // Some buttons may stay hidden, such as Record during playback. A press there counts as one on
    // the screen.
    const bool onButton = std::any_of(hidden.begin(), hidden.end(),
                                      [](QPushButton *button) { return !button->isHidden(); });
    if (g_debuggingenabled)
        qCDebug(lcMainWindow) << "mouse click" << at << event->buttons();
    const int x = at.x();
    const int y = at.y();
    if (m_editMode && onButton) {
        event->accept();
        return;
    }
    if (m_editMode) {
        // In customize mode the strip starts higher, at y = 431 instead of 451. On a locked screen
        // paging still works, but a press elsewhere opens no menu.
        if (y > 430 && inPrevZone(x)) {
            goPrevScreen();
            setAllGaugeEditMode(true);
        } else if (y > 430 && inNextZone(x)) {
            goNextScreen();
            setAllGaugeEditMode(true);
        } else if (screenMayBeCustomised(m_currentScreen)) {
            onScreenCustomizeMenu(event);
        }
        event->accept();
        return;
    }
    if (y >= 451 && inPrevZone(x)) {
        goPrevScreen();
        event->accept();
        return;
    }
    if (y >= 451 && inNextZone(x)) {
        goNextScreen();
        event->accept();
        return;
    }
    event->ignore();
}

void MainWindow::mouseMoveEvent(QMouseEvent *)
{
    showMouse();
}

void MainWindow::doShowScreenButtons()
{
    if (!m_playbackButton || !m_menuButton)
        return;
    // The datalog lock keeps Playback and Record away and leaves paging and the menu. Record also
    // stays hidden while a playback runs.
    if (!(security_config & lock_internal_datalog)) {
        m_playbackButton->show();
        if (!m_playbackRunning && !zarn_firmware_mismatch)
            m_recordButton->show();
    }
    // On a firmware mismatch the status bar stays up: its hide timer is stopped here and not
    // started again below.
    if (zarn_firmware_mismatch) {
        m_statusBarHideTimer.stop();
        m_statusBar->show();
    }
    raiseAllButtons();
    m_menuButton->show();
    m_nextButton->show();
    m_prevButton->show();
    if (isUSBstickPresent())
        m_ejectButton->show();
    if (m_editMode) {
        m_nextButton->raise();
        m_prevButton->raise();
        m_playbackButton->raise();
        m_menuButton->raise();
        if (m_usbStickPresent)
            m_ejectButton->raise();
    }
    if (m_playbackRunning) {
        if (!zarn_firmware_mismatch)
            m_statusBarHideTimer.start(10000);
        m_statusBar->update();
        m_statusBar->show();
    }
    m_screenButtonHideTimer.start(5000);
}

void MainWindow::doHideScreenButtons()
{
    for (QPushButton *button : {m_playbackButton, m_recordButton, m_menuButton, m_nextButton,
                                m_prevButton, m_ejectButton})
        if (button)
            button->hide();
    m_screenButtonHideTimer.stop();
    // Takes the focus back from the buttons, so that the paging and function keys reach
    // keyPressEvent.
    setFocus();
}

void MainWindow::raiseAllButtons()
{
    for (QWidget *widget : std::initializer_list<QWidget *>{
             m_menuButton, m_playbackButton, m_recordButton, m_nextButton, m_prevButton,
             m_ejectButton, m_pageIndicator})
        if (widget)
            widget->raise();
}

// True only when the menu is open or a single other window contains the whole frame. Two windows
// that cover it between them do not count, nor do minimized windows, popups and tooltips.
bool MainWindow::screensCovered() const
{
    if (m_mainMenuOpen)
        return true;
    // Asked on every tick: the short list of shown windows, not a walk over
    // every widget of the program.
    const QRect screens = frameGeometry();
    const QWindow *own = windowHandle();
    for (const QWindow *top : QGuiApplication::topLevelWindows()) {
        if (top == own || !top->isVisible() || top->visibility() == QWindow::Minimized ||
            top->type() == Qt::Popup || top->type() == Qt::ToolTip)
            continue;
        if (top->frameGeometry().contains(screens))
            return true;
    }
    return false;
}

// Override cursors form a stack in Qt, so each one set here needs one restore. m_cursorShown keeps
// the two paired, however often hideMouse and showMouse are called.
void MainWindow::hideMouse()
{
    if (!m_cursorShown)
        return;
    QBitmap blank(16, 16);
    // A new bitmap has undefined content. Cleared, it serves as both image and mask, which makes
    // the cursor fully transparent.
    blank.clear();
    QApplication::setOverrideCursor(QCursor(blank, blank));
    m_cursorShown = false;
}

void MainWindow::showMouse()
{
    if (m_mousePresent && !m_cursorShown) {
        QApplication::restoreOverrideCursor();
        m_cursorShown = true;
    }
    // A running timer is left alone, so further moves do not extend the time.
    if (m_mousePresent && !m_cursorHideTimer.isActive())
        m_cursorHideTimer.start(10000);
}

void MainWindow::enableCursorAutoHide()
{
    if (m_mousePresent && !m_cursorHideTimer.isActive()) {
        m_cursorHideTimer.start(kCursorHideMs);
        m_cursorShown = true;
    }
}

void MainWindow::disableCursorAutoHide()
{
    // Stopped so that the cursor is not hidden by time while the menu is in use; mainMenuExitHook
    // turns the hiding on again.
    if (m_cursorHideTimer.isActive())
        m_cursorHideTimer.stop();
    if (m_mousePresent && !m_cursorShown) {
        QApplication::restoreOverrideCursor();
        m_cursorShown = true;
    }
}

QPoint MainWindow::userFriendlyMenuPos(QPoint menuPos, QMenu *menu)
{
    const int width = menu ? menu->sizeHint().width() : 0;
    // Opens to the right of the press if there is room, otherwise to the left. For a menu 200 wide
    // the limit is 590: a press at x = 500 puts it at 510, one at x = 700 at 490.
    const int x = menuPos.x() < 790 - width ? menuPos.x() + 10 : menuPos.x() - width - 10;
    return QPoint(x, menuPos.y());
}

// In customize mode the request goes to handleCustomizeButton and no menu opens. A second call
// while the menu is open brings it to the front rather than making another.
void MainWindow::startMainMenu()
{
    g_prevstandalone_enabled = g_standalone_enabled;
    oldodosource = local_to_zarn.odo_speed_source;
    if (m_editMode) {
        handleCustomizeButton();
        return;
    }
    m_lastRpm = 0.0f;
    disableCursorAutoHide();
    if (m_mainMenuOpen && mainmenu) {
        mainmenu->activateWindow();
        mainmenu->raise();
        return;
    }
    m_mainMenuOpen = true;
    mainmenu = new MainMenu(this, this);
    mainmenu->show();
}

// Closes the menu and applies what was changed in it, by comparing with the values startMainMenu
// noted. It then brings the screens, the shift light and the receiver in line with the new
// settings.
void MainWindow::mainMenuExitHook()
{
    if (m_mainMenuOpen) {
        // Flag and pointer are cleared before close(), so that a call back into this hook while
        // the menu closes skips this block. deleteLater keeps the object alive until control is
        // back in the event loop, as the menu's own code may still be running.
        m_mainMenuOpen = false;
        if (MainMenu *menu = mainmenu) {
            mainmenu = nullptr;
            menu->close();
            menu->deleteLater();
        }
    }
    if (!m_editMode)
        enableCursorAutoHide();
    if (!g_debuggingenabled) {
        if (m_lowerText)
            m_lowerText->setPlainText(QString());
        if (m_upperText)
            m_upperText->setPlainText(QString());
    }
    if (!m_playbackRunning)
        m_peaksResetDone = false;
    delay(100);

    // The number of screens may have been lowered in the menu.
    if (m_currentScreen >= numpages())
        showScreen(this, 0);

    m_accelerometer.setCalibration(local_to_zarn.accel_cal_x, local_to_zarn.accel_cal_y,
                                   local_to_zarn.accel_cal_z);

    if (bool(g_standalone_enabled) != g_prevstandalone_enabled) {
        qCDebug(lcMainWindow) << (g_standalone_enabled ? "ZARN connected -> standalone"
                                                       : "Standalone -> ZARN connected");
        // Channels resolve differently in standalone mode.
        restoreSettings(this, QString());
        if (m_editMode)
            setAllGaugeEditMode(true);
    }

    // Stays 0 when no usable row is found, and the light is then left alone below.
    int lightRow = 0;
    {
        // The receive thread writes the light's record under this lock.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        // The first matching row sets the index. The row is then read back from shiftlight_icf and
        // checked again for range and type, since without a match it may still hold an older one.
        for (int row = 26; row <= 35; ++row) {
            if (local_to_zarn.records[row].io_type == kShiftlightRowType) {
                update_shiftlight_icf_index(row);
                break;
            }
        }
        const int row = shiftlight_icf.row;
        if (row > 0 && row < LOCAL_CHANNEL_COUNT &&
            local_to_zarn.records[row].io_type == kShiftlightRowType)
            lightRow = row;
    }

    updateStatusBar();

    // Done after the lock is released, as in handlePlaybackMenu. Zero turns the light and its side
    // LEDs off.
    if (g_dash_drives_shiftlight && lightRow > 0) {
        update_shiftlight(lightRow, 0.0f);
        update_shiftlight_side_leds(lightRow, 0, 0, 0, 0, 0);
    }

    // Asks the controller only when the source has become 3 since the menu was opened. Noting it
    // as the old value afterwards keeps another pass through this hook from asking again.
    if (!m_controllerProtected && !g_standalone_enabled && local_to_zarn.odo_speed_source == 3 &&
        local_to_zarn.odo_speed_source != oldodosource) {
        CAN_GetLCDConfigurationfromZARN(1);
        oldodosource = local_to_zarn.odo_speed_source;
    }

    // A receiver that is plugged in but has gone quiet (its link stalled) is
    // left open: its data count again as soon as they come. Set up anew, its
    // speed would be searched for among bytes that do not come, holding the
    // screens and every tap still for up to nine seconds, and the receiver
    // then given up. One that speaks but is not understood (reset to another
    // speed) is set up anew.
    if (!m_gps.isValid() && !m_gps.isQuiet())
        reinit_gps();
    m_customizeDebounce.start();
}
