#include "menus/mainmenu.h"

#include "mainwindow/mainwindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MainMenu::MainMenu(MainWindow *window, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_window(window)
{
    setObjectName(QStringLiteral("mainMenu"));
    setStyleSheet(QStringLiteral("QWidget#mainMenu { background: black; } "
                                 "QLabel { color: white; font-size: 24px; } "
                                 "QPushButton { font-size: 18px; min-height: 60px; }"));
    setGeometry(0, 0, 800, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(200, 120, 200, 120);
    auto *title = new QLabel(tr("Main menu"), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *dashboard = new QPushButton(tr("Dashboard"), this);
    connect(dashboard, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(dashboard);
}

void MainMenu::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (m_window)
        m_window->mainMenuExitHook();
}
