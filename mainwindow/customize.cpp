// Customize mode: adding and editing the screen's gauges, labels and switches.
#include "mainwindow/mainwindow.h"

#include "mainwindow/stylesheets.h"

#include <QMessageBox>

void MainWindow::setAllGaugeEditMode(bool) {}

void MainWindow::handleSwitchedOutputChannelChanged(int) {}

void MainWindow::handleCustomizeButton() {}

void MainWindow::onScreenCustomizeMenu(QMouseEvent *) {}

void MainWindow::askToSaveChanges()
{
    QMessageBox box(this);
    box.setText(QStringLiteral("Save Changes"));
    box.setInformativeText(QStringLiteral("Do you want to save your changes made to this screen?"));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard);
    box.setStyleSheet(dialogExtrasStyle);
    box.setIcon(QMessageBox::Question);
    if (box.exec() == QMessageBox::Save)
        saveSettings(false, QString());
}
