// Customize mode: adding and editing the screen's gauges, labels and switches.
#include "mainwindow/mainwindow.h"

void MainWindow::setAllGaugeEditMode(bool) {}

void MainWindow::handleSwitchedOutputChannelChanged(int) {}

void MainWindow::handleCustomizeButton() {}

void MainWindow::onScreenCustomizeMenu(QMouseEvent *) {}

void MainWindow::askToSaveChanges() {}
