/*
 * Builds a fixed 800 by 480 menu window and routes each of its buttons to a dialog, an editor or
 * back to the host window. The constructor creates the buttons first and applies the visibility
 * rules last; the configuration, utilities and tuning slots apply those rules again once their
 * dialog has closed. The dialogs opened here run modally through exec, so a slot continues only
 * after the user is done with its dialog. Leaving ends in the host's mainMenuExitHook, and
 * m_leaving keeps the resulting close event from calling that hook again.
 */
#include "menus/mainmenu.h"

#include "gauges/stylesheets.h"
#include "link/runmode.h"
#include "menus/configurationmenu.h"
#include "menus/dashsecurity.h"
#include "menus/logfiledialog.h"
#include "menus/menuhost.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/files/utilglobalfolder.h"

#include <QCloseEvent>
#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>

namespace {

// The *[invisible="true"] rule matches a dynamic property, so a widget carrying it is painted
// black on black while it still takes up its place.
const char *const kStyle =
    "QPushButton { color:black; background: "
    "qlineargradient(x1:1,y1:0,x2:1,y2:1,stop:0 gray,stop:0.4 white,stop:0.6 white,stop:1 gray); "
    "padding:6px; border-color: #202020; border-width: 2px; border-style:outset; "
    "border-radius: 5px; } *[invisible=\"true\"] { color: black; background-color: black; "
    "border: none; } QStatusBar { font:white; background: black; } QCheckBox::indicator { "
    "width: 25px; height: 25px; color: black; } QCheckBox::indicator:unchecked { image: "
    "url(:/content/unchecked.png); } QCheckBox::indicator:checked { image: "
    "url(:/content/checked.png); } ";

} // namespace

// Qt::Window keeps the menu a top-level window even when it has a parent. The host may be null, so
// the slots test m_window before using it.
MainMenu::MainMenu(MenuHost *mainWindow, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint), m_window(mainWindow)
{
    setObjectName(QStringLiteral("MainMenu"));
    resize(800, 480);
    setWindowTitle(QStringLiteral("MainWindow"));
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    setCentralWidget(central);

    // The background label is created before the buttons and covers the whole central widget;
    // makeButton raises each button so that it stays above the picture.
    m_label = new QLabel(central);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setGeometry(0, 0, 821, 481);
    m_label->setLineWidth(0);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setMargin(0);

    // Dashboard first: it is the button a caller finds first among the
    // menu's children.
    m_dashboardButton = makeButton("dashboardButton", tr("Dashboard"), 380, 190, true);
    m_configurationButton = makeButton("configurationButton", tr("Configuration"), 200, 190, false);
    m_datalogButton = makeButton("datalogButton", tr("Data Log"), 560, 190, false);
    m_fileButton = makeButton("fileButton", tr("Utilities"), 200, 310, false);
    m_customizeButton = makeButton("customizeButton", tr("Customize"), 380, 310, false);
    m_tuningButton = makeButton("tuningButton", tr("Tuning"), 560, 310, false);
    for (QPushButton *b : {m_dashboardButton, m_customizeButton}) {
        b->setDefault(false);
        b->setAutoDefault(false);
    }
    connect(m_dashboardButton, &QPushButton::clicked, this, &MainMenu::returnToDashboard);
    connect(m_configurationButton, &QPushButton::clicked, this, &MainMenu::openConfiguration);
    connect(m_datalogButton, &QPushButton::clicked, this, &MainMenu::openDataLog);
    connect(m_fileButton, &QPushButton::clicked, this, &MainMenu::openUtilities);
    connect(m_customizeButton, &QPushButton::clicked, this, &MainMenu::startCustomizing);
    connect(m_tuningButton, &QPushButton::clicked, this, &MainMenu::openTuning);

    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("statusbar"));
    bar->setSizeGripEnabled(false);
    bar->setAutoFillBackground(false);
    // The style sheet paints the bar black but names no usable text colour;
    // white text keeps "Select a function" readable on it.
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(barPalette);
    setStatusBar(bar);

    // An image that cannot be loaded gives a null pixmap, which leaves the background empty but
    // the buttons usable.
    m_label->setPixmap(
        QPixmap(platform::sysPath(QStringLiteral("/opt/veltrand/content/main_background.bmp"))));
    setStyleSheet(QString::fromLatin1(kStyle));
    statusBar()->showMessage(tr("Select a function"));
    updateOptionVisibility();
}

// The central widget owns the returned button. With a size of 140 by 80, the columns at x 200, 380
// and 560 and the rows at y 190 and 310 leave gaps of 40 pixels both ways.
QPushButton *MainMenu::makeButton(const char *name, const QString &text, int x, int y, bool bold)
{
    auto *button = new QPushButton(text, centralWidget());
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, 140, 80);
    QFont font(QStringLiteral("Roboto"), 14);
    font.setBold(bold);
    button->setFont(font);
    button->raise();
    return button;
}

void MainMenu::updateOptionVisibility()
{
    // A set bit in security_config hides a button: 0x30 hides Customize and Tuning but leaves Data
    // Log, unless standalone mode hides that too. A firmware mismatch affects Tuning alone.
    const bool standalone = g_standalone_enabled;
    m_customizeButton->setVisible(!(security_config & 0x10));
    m_tuningButton->setVisible(!standalone && !(security_config & 0x20) && !zarn_firmware_mismatch);
    m_datalogButton->setVisible(!standalone && !(security_config & 0x2));
}

void MainMenu::returnToDashboard()
{
    // The hook closes this window, which must not run the hook a second time.
    m_leaving = true;
    if (m_window)
        m_window->mainMenuExitHook();
}

void MainMenu::openConfiguration()
{
    // The dialog is deleted by hand because its parent would otherwise keep it until the menu
    // itself is destroyed. m_configMenu is a QPointer and turns null at that delete.
    auto *dialog = new ConfigurationMenu(m_window, this);
    m_configMenu = dialog;
    const int result = dialog->exec();
    delete dialog;
    // Only an accepted dialog restarts the local input reader; a cancelled one leaves it running
    // as it was.
    if (result == QDialog::Accepted && m_window)
        m_window->reinit_localioread();
    updateOptionVisibility();
    repaint();
    raise();
}

void MainMenu::openDataLog()
{
    // The result code is dropped, so the menu behaves the same after a download and after an
    // abandoned flow.
    runDataLogFlow(this);
}

void MainMenu::openUtilities()
{
    auto *editor = new zarnCustomize(this, 1, QStringLiteral("Utilities"));
    // Connect before exec, which blocks until the editor closes; a signal emitted while it is open
    // would otherwise be missed.
    connect(editor, &zarnCustomize::reinit_usb_devices, this, &MainMenu::reinitGPS);
    editor->exec();
    delete editor;
    // The editor holds the settings lock, which may have changed.
    updateOptionVisibility();
}

void MainMenu::openTuning()
{
    // Button visibility does not depend on a controller being found, so this is tested at each
    // click. A null host counts as not found.
    if (!m_window || !m_window->zarnFound()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"),
                        QStringLiteral("An ECU was not found.  Please check connections, power "
                                       "and/or ECU protocol type."),
                        QMessageBox::Ok, this);
        box.setStyleSheet(messageBoxStyle);
        box.exec();
        return;
    }
    auto *editor = new zarnCustomize(this, 100, QStringLiteral("Tuning"));
    connect(editor, &zarnCustomize::reinit_usb_devices, this, &MainMenu::reinitGPS);
    editor->exec();
    delete editor;
    // The cache is saved after the editor is gone and whatever way it was closed, since the result
    // of exec is not looked at.
    utilGlobalFolder folder;
    folder.global_save_to_cache();
    updateOptionVisibility();
}

void MainMenu::startCustomizing()
{
    if (!m_window)
        return;
    // Customize mode is entered before the exit hook runs, and m_leaving is set in between because
    // the hook closes this window. Without a host nothing happens and the menu stays open.
    m_window->handleCustomizeButton();
    m_leaving = true;
    m_window->mainMenuExitHook();
}

void MainMenu::reinitGPS()
{
    qCDebug(lcMenus) << "reinit gps";
    if (m_window)
        m_window->reinit_gps();
}

void MainMenu::closeEvent(QCloseEvent *event)
{
    // Accepting comes first so that the window closes on the early return as well. The rest serves
    // closes that did not start from a menu button.
    event->accept();
    // The hook closes this window itself; a close arriving while it runs
    // must not enter it again.
    if (m_leaving || !m_window)
        return;
    m_leaving = true;
    m_window->mainMenuExitHook();
}
