// Screen layouts in the settings file, the default layout and backgrounds.
#include "mainwindow/mainwindow.h"

void MainWindow::restoreSettings(QWidget *, QString) {}

void MainWindow::saveSettings(bool, QString) {}

void MainWindow::clearwidgets() {}

void MainWindow::generateDefaultLayout() {}

void MainWindow::handleChangeBackground() {}

void MainWindow::loadBackgroundImage() {}
