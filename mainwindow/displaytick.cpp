// The display tick, the engine-speed push and the status bar.
#include "mainwindow/mainwindow.h"

#include <QStatusBar>

void MainWindow::updateStatusBar() {}

bool MainWindow::StartLiveMode()
{
    return true;
}

void MainWindow::read_localsensors() {}

void MainWindow::handleRPMUpdate(float rpm)
{
    m_lastRpm = rpm;
}

void MainWindow::handleupdateParameters() {}

int MainWindow::resetGauges()
{
    return 0;
}

void MainWindow::doHideStatusbar()
{
    if (m_statusBar)
        m_statusBar->hide();
}

void MainWindow::handleOutputChanged(int, float) {}
