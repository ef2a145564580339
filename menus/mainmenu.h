#pragma once
// The main menu: the window through which the user leaves the gauge screens
// for the configuration dialog, the controller's stored logs, the controller
// editor's Utilities and Tuning menus, and gauge customize mode. Which buttons
// are offered follows standalone mode and the settings lock. Every way out
// hands control back to the main window through MenuHost::mainMenuExitHook.
#include <QMainWindow>
#include <QPointer>

class MenuHost;
class QCloseEvent;
class QLabel;
class QPushButton;
class QStatusBar;

class MainMenu : public QMainWindow {
    Q_OBJECT

public:
    MainMenu(MenuHost *mainWindow, QWidget *parent);

    // Shows Customize, Tuning and Data Log as the lock and the mode allow.
    void updateOptionVisibility();

public slots:
    void returnToDashboard();
    void openConfiguration();
    void openDataLog();
    void openUtilities();
    void openTuning();
    void startCustomizing();
    void reinitGPS();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPushButton *makeButton(const char *name, const QString &text, int x, int y, bool bold);

    MenuHost *m_window;
    QPointer<QWidget> m_configMenu;
    QLabel *m_label = nullptr;
    QPushButton *m_configurationButton = nullptr;
    QPushButton *m_dashboardButton = nullptr;
    QPushButton *m_datalogButton = nullptr;
    QPushButton *m_fileButton = nullptr;
    QPushButton *m_customizeButton = nullptr;
    QPushButton *m_tuningButton = nullptr;
    bool m_leaving = false;
};
