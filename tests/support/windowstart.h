#pragma once
// The main window as start-up makes it, showing the screen it is given, and
// the settings file of record it reads its layouts from.
#include "mainwindow/mainwindow.h"

#include <QString>
#include <memory>

inline constexpr char settingsFile[] = "/home/root/.config/Talvor/Veltrastrand.conf";

inline std::unique_ptr<MainWindow> startWindow(int screen)
{
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(QString::number(screen));
    return window;
}
