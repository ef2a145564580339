#pragma once
// The main menu. For now a plain full-screen window with one button back to
// the dashboard; closing it in any way hands control back to the main
// window through MainWindow::mainMenuExitHook.
#include <QWidget>

class MainWindow;
class QCloseEvent;

class MainMenu : public QWidget {
    Q_OBJECT

public:
    MainMenu(MainWindow *window, QWidget *parent);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    MainWindow *m_window;
};
