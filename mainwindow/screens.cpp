// Screens, paging, the screen buttons and the mouse cursor.
#include "mainwindow/mainwindow.h"

#include "gauges/pageindicator.h"
#include "menus/dashsecurity.h"

#include <QApplication>
#include <QBitmap>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>

void MainWindow::goNextScreen() {}

void MainWindow::goPrevScreen() {}

void MainWindow::handleScreenChange(int) {}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    QMainWindow::keyPressEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    setMouseTracking(true);
    showMouse();
    doShowScreenButtons();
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
    if (!(security_config & lock_internal_datalog)) {
        m_playbackButton->show();
        if (!m_playbackRunning && !zarn_firmware_mismatch)
            m_recordButton->show();
    }
    if (zarn_firmware_mismatch) {
        m_statusBarHideTimer.stop();
        m_statusBar->show();
    }
    raiseAllButtons();
    m_menuButton->show();
    m_nextButton->show();
    m_prevButton->show();
    if (m_usbStickPresent)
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

void MainWindow::hideMouse()
{
    if (!m_cursorShown)
        return;
    QBitmap blank(16, 16);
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
    if (m_mousePresent && !m_cursorHideTimer.isActive())
        m_cursorHideTimer.start(10000);
}

QPoint MainWindow::userFriendlyMenuPos(QPoint menuPos, QMenu *)
{
    return menuPos;
}

void MainWindow::startMainMenu() {}
