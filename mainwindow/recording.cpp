// Recording, playback and removable media.
#include "mainwindow/mainwindow.h"

void MainWindow::handleSimulatorShutdown(int) {}

void MainWindow::handlePlaybackMenu() {}

void MainWindow::handleRecordButton() {}

void MainWindow::goSafelyRemove() {}
