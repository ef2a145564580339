// Customize mode: adding and editing the screen's gauges, labels and switches.
#include "gauges/channelpicker.h"
#include "gauges/dialogframe.h"
#include "gauges/gaugedefaults.h"
#include "gauges/qmeter.h"
#include "gauges/screenlabel.h"
#include "gauges/stylesheets.h"
#include "gauges/switchdialog.h"
#include "gauges/switchedoutput.h"
#include "link/cancommunications.h"
#include "link/localtozarn.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "menus/dashsecurity.h"
#include "menus/dlgfilebrowser.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "sensors/localsensorreadthread.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Picker numbers with a kind of their own: the controller's clock, the
// measured air-fuel channels, the display's acceleration channels and its
// GPS status.
enum {
    PICK_CLOCK = 1,
    PICK_FIRST_AFR = 7,
    PICK_LAST_AFR = 9,
    PICK_ACCEL_LONG = 2000,
    PICK_ACCEL_LAT = 2001,
    PICK_GPS_STATUS = 2010
};

struct GaugeKind {
    const char *text;
    qmeter_gaugetype kind;
    int width;
    int height;
};

// The add-gauge menu in its order, with the size each kind is built at.
const GaugeKind gaugeKinds[] = {
    {"Analog", QMETER_ANALOG, 200, 200},  {"Bargraph", QMETER_BARGRAPH, 200, 80},
    {"Digital", QMETER_DIGITAL, 120, 60}, {"Thin Analog", QMETER_THIN_ANALOG, 200, 200},
    {"AFR Meter", QMETER_AFR, 200, 200},  {"RPM Bar", QMETER_RPM_BAR, 750, 100},
    {"Symbol", QMETER_SYMBOL, 45, 45},    {"Status LED", QMETER_STATUS_LED, 45, 45},
    {"Graph", QMETER_GRAPH, 200, 200},    {"G Meter", QMETER_GMETER, 200, 200},
};

bool kindOffered(const GaugeKind &k, int p)
{
    if (p == PICK_CLOCK)
        return k.kind == QMETER_ANALOG || k.kind == QMETER_DIGITAL;
    if (k.kind == QMETER_AFR)
        return p >= PICK_FIRST_AFR && p <= PICK_LAST_AFR;
    if (k.kind == QMETER_GMETER)
        return p == PICK_ACCEL_LONG || p == PICK_ACCEL_LAT;
    return true;
}

// Whether the layout reader will take this file: it refuses one that is not a
// readable settings file with a "Layout" group, and leaves the screen as it
// was. Only a file it takes may be saved over the screen's layout.
bool importReadable(const QString &path)
{
    return openLayoutImport(platform::sysPath(platform::logicalPath(path))) != nullptr;
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

} // namespace

bool MainWindow::screenLockedForEdit() const
{
    return (security_config & lock_screen_1_4_edit) && m_currentScreen >= 0 && m_currentScreen <= 3;
}

void MainWindow::setAllGaugeEditMode(bool enable)
{
    m_editMode = enable;
    // The tick feeds the gauges outside customize mode (or on a screen
    // locked against it) only. Entering it,
    // they show the values of this moment; leaving it, too, rather than the
    // values of when it began until the next tick (Save paints the screen
    // at once). Their next paint shows these values, whatever asks for it.
    showLiveValues();
    for (QMeter *g : m_gauges)
        if (g)
            g->flushRepaint();
    if (enable && screenLockedForEdit()) {
        qCDebug(lcMainWindow) << "overriding edit for screen" << m_currentScreen;
        return;
    }
    for (QMeter *g : m_gauges)
        if (g) {
            g->setEditEnabled(enable);
            g->update();
        }
    for (ScreenLabel *l : m_labels)
        if (l) {
            l->setEditEnabled(enable);
            l->update();
        }
    for (SwitchedOutput *s : m_switches)
        if (s) {
            s->setEditEnabled(enable);
            s->update();
        }
    if (enable)
        m_autoplayTimer.stop();
    else if (m_autoplay)
        m_autoplayTimer.start();
}

void MainWindow::handleSwitchedOutputChannelChanged(int output_channel)
{
    auto *s = qobject_cast<SwitchedOutput *>(sender());
    if (!s)
        return;
    if (g_debuggingenabled)
        qCDebug(lcMainWindow) << "handleSwitchedOutputChannelChanged" << output_channel << "from"
                              << s;

    // Whatever the switch was wired to before, it is wired to exactly one
    // side afterwards, however often its channel changes.
    disconnect(s, &SwitchedOutput::changeOutput, nullptr, nullptr);
    disconnect(s, &SwitchedOutput::channelWasChanged, nullptr, nullptr);
    if (m_canComms)
        disconnect(m_canComms, nullptr, s, nullptr);
    if (m_localThread)
        disconnect(m_localThread, nullptr, s, nullptr);

    wireSwitch(s, output_channel);
}

void MainWindow::handleCustomizeButton()
{
    updateStatusBar();
    if (!m_customizeDebounce.isLaterthan(1.0))
        return;
    m_customizeDebounce.start();

    m_editMode = !m_editMode;
    setAllGaugeEditMode(m_editMode);

    if (m_editMode) {
        if (m_autoplay)
            m_autoplayTimer.stop();
        QMessageBox box(QMessageBox::Information, tr("Customize"),
                        tr("Gauge customize mode enabled.\n\nSelect the gauge to customize or "
                           "click on the background to add a gauge.\n\nClick the save button to "
                           "make changes permanent."),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setStyleSheet(dialogExtrasStyle);
        centreOverCaller(&box, this);
        if (box.exec() == QMessageBox::Ok) {
            if (m_menuButton)
                m_menuButton->setText(tr("Save"));
        } else {
            m_editMode = false;
            setAllGaugeEditMode(false);
        }
        return;
    }

    if (m_menuButton)
        m_menuButton->setText(tr("Saving..."));
    repaint();
    saveSettings(false, QString());
    if (m_menuButton) {
        m_menuButton->setText(tr("Menu"));
        m_menuButton->clearFocus();
    }
    repaint();
    setFocus(Qt::OtherFocusReason);
    if (m_autoplay)
        m_autoplayTimer.start();
}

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

// Puts an item added in customize mode at `topLeft`, but never partly off
// the screen: a tap near an edge pushes it inwards. An item larger than the
// screen keeps its top left corner on it.
void MainWindow::placeOnScreen(QWidget *item, const QPoint &topLeft)
{
    item->move(qMax(0, qMin(topLeft.x(), width() - item->width())),
               qMax(0, qMin(topLeft.y(), height() - item->height())));
}

void MainWindow::addGauge(const QPoint &at)
{
    monitorParameterSelectDialog picker(this);
    if (picker.exec() != QDialog::Accepted) {
        qCDebug(lcMainWindow) << "User pressed cancel";
        return;
    }
    QString name = picker.getCurrentItem();
    int p = picker.getCurrentChannelID();
    // Accepted with nothing chosen: there is no channel to add a gauge for.
    if (p == 0) {
        qCDebug(lcMainWindow) << "User pressed cancel";
        return;
    }
    if (g_debuggingenabled)
        qCDebug(lcMainWindow) << "addguage adding parameterindex" << p << "for" << name;

    QMenu kinds(tr("Gauge types"));
    kinds.setStyleSheet(smallMenuStyle);
    for (const GaugeKind &k : gaugeKinds)
        if (kindOffered(k, p))
            kinds.addAction(QString::fromLatin1(k.text));
    kinds.addSeparator();
    kinds.addAction(QStringLiteral("Cancel"));
    QAction *chosen = kinds.exec(QPoint(300, 100));
    if (!chosen)
        return;
    const GaugeKind *kind = nullptr;
    for (const GaugeKind &k : gaugeKinds)
        if (chosen->text() == QLatin1String(k.text))
            kind = &k;
    if (!kind)
        return;

    // A gauge deleted in this session still holds its slot until the next
    // save; it gives the slot up to the new one.
    int slot = -1;
    for (int i = 0; i < MAX_SCREEN_GAUGES && slot < 0; ++i)
        if (!m_gauges[i] || m_gauges[i]->donotsave())
            slot = i;
    if (slot < 0) {
        informationBox(this, QStringLiteral("Add Gauge"),
                       QStringLiteral("No more gauges are allowed."));
        return;
    }
    QMeter *g = newScreenGauge(kind->width, kind->height, kind->kind, this);
    {
        QMutexLocker lock(m_gaugeListLock);
        if (QMeter *hidden = m_gauges[slot]) {
            unseatGauge(hidden);
            delete hidden;
        }
        m_gauges[slot] = g;
    }
    switch (kind->kind) {
    case QMETER_DIGITAL:
        g->setBackground(QColor(0, 0, 0, 0));
        break;
    case QMETER_AFR:
        g->setTarget(12.8);
        g->setValue(0.0);
        break;
    case QMETER_RPM_BAR:
        g->setBackground(withAlpha(g->background(), 32));
        break;
    case QMETER_SYMBOL:
        g->setStateColor(GAUGE_NORMAL, QColor(Qt::gray));
        break;
    case QMETER_GMETER:
        name = QStringLiteral("GMeter");
        p = PICK_ACCEL_LAT;
        break;
    default:
        break;
    }

    {
        gaugeDefaults defaults;
        defaults.populateMeterDefaults(unsigned(p), g, name);
    }

    if (p != PICK_CLOCK) {
        switch (kind->kind) {
        case QMETER_DIGITAL:
        case QMETER_DIGITAL2:
        case QMETER_SYMBOL:
            g->setLabelDisplayEnabled(true);
            if (g->label().isEmpty())
                g->setLabel(QStringLiteral("Param %1").arg(g->channel()));
            break;
        case QMETER_STATUS_LED: {
            g->setMaxThresholdEnabled(p != PICK_GPS_STATUS);
            const QColor background = withAlpha(g->background(), 128);
            g->setForeground(Qt::white);
            g->setBackground(background);
            g->setLabelDisplayEnabled(true);
            g->setGaugeType(QMETER_STATUS_LED);
            break;
        }
        case QMETER_GRAPH:
        case QMETER_GMETER:
            g->setLabelDisplayEnabled(true);
            g->setBackground(withAlpha(g->background(), 0));
            g->setForeground(Qt::white);
            g->setGaugeType(kind->kind);
            if (kind->kind == QMETER_GMETER) {
                g->setStateColor(GAUGE_NORMAL, QColor(0, 0, 255, 192));
                g->setCautionMax(2);
                g->setNormalMax(2);
                g->setNormalMin(-2);
                g->setCautionMin(-2);
                g->setSecondaryFloatchptr(&local_to_zarn.records[0].data);
            }
            break;
        default:
            break;
        }
    }

    // Centred on the touch.
    placeOnScreen(g, at - QPoint(g->width() / 2, g->height() / 2));
    g->setEditEnabled(true);
    // The tick leaves gauges alone in customize mode: the new one shows its
    // channel's value of this moment.
    feedGauge(g, m_playbackRunning || m_controllerFound, false);
    g->show();

    {
        // Its channel and kind are final now: it joins the engine-speed
        // gauges or becomes the air-fuel meter as the layout reader seats
        // a gauge.
        QMutexLocker lock(m_gaugeListLock);
        seatGauge(g);
    }
    if (m_gaugeCount < MAX_SCREEN_GAUGES)
        ++m_gaugeCount;
}

void MainWindow::gaugeRebound(QMeter *gauge)
{
    if (!gauge || std::find(std::begin(m_gauges), std::end(m_gauges), gauge) == std::end(m_gauges))
        return;
    QMutexLocker lock(m_gaugeListLock);
    unseatGauge(gauge);
    seatGauge(gauge);
    lock.unlock();
    // In customize mode nothing else would show the new channel's value.
    feedGauge(gauge, m_playbackRunning || m_controllerFound, false);
}

void MainWindow::seatGauge(QMeter *gauge)
{
    if (gauge->channel() == 1) {
        for (QMeter *&slot : m_rpmGauges) {
            if (!slot) {
                slot = gauge;
                break;
            }
        }
    } else if (gauge->gaugeType() == QMETER_AFR && gauge->channel() >= 5 && gauge->channel() <= 8) {
        m_afrMeter = gauge;
    }
}

void MainWindow::unseatGauge(QMeter *gauge)
{
    for (QMeter *&slot : m_rpmGauges)
        if (slot == gauge)
            slot = nullptr;
    if (m_afrMeter == gauge)
        m_afrMeter = nullptr;
}

void MainWindow::addLabel(const QPoint &at)
{
    int slot = -1;
    for (int i = 0; i < MAX_SCREEN_LABELS && slot < 0; ++i)
        if (!m_labels[i])
            slot = i;
    if (slot < 0) {
        informationBox(this, QStringLiteral("Add Label"),
                       QStringLiteral("No more labels are allowed."));
        return;
    }
    auto *label = new ScreenLabel(this);
    m_labels[slot] = label;
    label->setText(QStringLiteral("Label"));
    label->setEditEnabled(true);
    QFont font = label->font();
    font.setPixelSize(20);
    label->setFont(font);
    placeOnScreen(label, at);
    label->show();
    customizeLabelMenu dialog(label);
    dialog.setModal(true);
    dialog.exec();
    // Its text and font may have made it larger.
    placeOnScreen(label, label->pos());
}

void MainWindow::addSwitch(const QPoint &at)
{
    int slot = -1;
    for (int i = 0; i < MAX_SCREEN_SWITCHES && slot < 0; ++i)
        if (!m_switches[i])
            slot = i;
    if (slot < 0) {
        informationBox(this, QStringLiteral("Add Output"),
                       QStringLiteral("No more switches are allowed."));
        return;
    }
    // Channel 0 switches nothing and is wired to nothing until the dialog
    // gives it a channel.
    auto *sw = new SwitchedOutput(this, 0);
    m_switches[slot] = sw;
    connect(sw, &SwitchedOutput::channelWasChanged, this,
            &MainWindow::handleSwitchedOutputChannelChanged);
    sw->setText(QStringLiteral("Switch"));
    sw->setEditEnabled(true);
    sw->setPixelSize(20);
    placeOnScreen(sw, at);
    sw->show();
    customizeSwitchedOutputMenu dialog(sw);
    dialog.setModal(true);
    dialog.exec();
    // Its text, style and font may have made it larger.
    placeOnScreen(sw, sw->pos());
}

void MainWindow::importLayout()
{
    auto *dialog = new dlgFileBrowser(
        this, tr("Load layout from file"),
        QStringLiteral("<small>Select screen layout to import.</small>"), QString());
    dialog->setNameFilters({QStringLiteral("*.ini"), QStringLiteral("*.INI")});
    dialog->configureAction1Button(QStringLiteral("Import"), true);
    if (dialog->exec() == QDialog::Accepted) {
        const QStringList files = dialog->selectedExistingFiles();
        if (!files.isEmpty()) {
            // A file the reader refuses leaves the screen as it was (with
            // its message); saving then would overwrite the screen's stored
            // layout with an unchanged or half-edited one.
            const bool readable = importReadable(files.first());
            restoreSettings(this, files.first());
            if (readable)
                saveSettings(false, QString());
        }
    }
    delete dialog;
    setAllGaugeEditMode(true);
}

void MainWindow::exportLayout()
{
    const QString proposed = QStringLiteral("Dash_layout_") +
                             QDateTime::currentDateTime().toString(QStringLiteral("MMddHHmm")) +
                             QStringLiteral(".ini");
    auto *dialog = new dlgFileBrowser(
        this, tr("Export layout"),
        QStringLiteral("<small>Enter filename to save the current layout.</small>"), proposed);
    dialog->setNameFilters({QStringLiteral("*.ini"), QStringLiteral("*.INI")});
    dialog->setAcceptMode(dlgFileBrowser::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral(".ini"));
    if (dialog->exec() == QDialog::Accepted) {
        QProgressDialog progress(tr("Saving layout, please wait"), QString(), 0, 100, this);
        progress.setWindowTitle(QStringLiteral("Saving"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setStyleSheet(progressStyle);
        // Qt::Dialog keeps it a window of its own over the main window.
        progress.setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint |
                                Qt::X11BypassWindowManagerHint);
        progress.setValue(25);
        progress.activateWindow();
        progress.raise();
        progress.show();
        QCoreApplication::processEvents();

        // With no name typed the dialog hands back the folder it shows: there
        // is nothing to write to.
        const QString name = dialog->saveFileName();
        const bool named = !name.isEmpty() && name != dialog->currentPath() &&
                           !name.endsWith(QLatin1Char('/')) &&
                           !QFileInfo(platform::sysPath(platform::logicalPath(name))).isDir();
        if (named) {
            saveSettings(false, name);
            vlog::info(lcMainWindow(), "saved to file %s\n", name.toLocal8Bit().constData());
            std::fflush(stdout);
        } else {
            qCDebug(lcMainWindow) << "export: no file name given, nothing written";
        }
        progress.setValue(100);
        QCoreApplication::processEvents();
        progress.close();
    }
    delete dialog;
}

void MainWindow::onScreenCustomizeMenu(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();

    QMenu menu;
    menu.setStyleSheet(smallMenuStyle);
    QMenu *add = menu.addMenu(QStringLiteral("Add..."));
    add->setStyleSheet(smallMenuStyle);
    add->addAction(QStringLiteral(" Gauge"));
    add->addAction(QStringLiteral(" Label"));
    add->addAction(QStringLiteral(" Switch"));
    menu.addSeparator();
    QMenu *layout = menu.addMenu(QStringLiteral("Layout..."));
    layout->setStyleSheet(smallMenuStyle);
    layout->addAction(QStringLiteral("Import..."));
    layout->addAction(QStringLiteral("Export..."));
    layout->addSeparator();
    layout->addAction(QStringLiteral("Clear"));
    layout->addSeparator();
    menu.addSeparator();
    menu.addAction(QStringLiteral("Save"));
    menu.addSeparator();
    QMenu *background = menu.addMenu(QStringLiteral("Background..."));
    background->setStyleSheet(smallMenuStyle);
    background->addAction(QStringLiteral("Change"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Cancel"));

    QAction *chosen = menu.exec(userFriendlyMenuPos(mapToGlobal(at), &menu));
    if (chosen) {
        const QString text = chosen->text();
        if (g_debuggingenabled)
            qCDebug(lcMainWindow) << "Selected " << text;
        if (text == QLatin1String(" Gauge"))
            addGauge(at);
        else if (text == QLatin1String(" Label"))
            addLabel(at);
        else if (text == QLatin1String(" Switch"))
            addSwitch(at);
        else if (text == QLatin1String("Import..."))
            importLayout();
        else if (text == QLatin1String("Export..."))
            exportLayout();
        else if (text == QLatin1String("Clear"))
            clearwidgets();
        else if (text == QLatin1String("Save"))
            handleCustomizeButton();
        else if (text == QLatin1String("Change"))
            handleChangeBackground();
    }

    setGraphicsEffect(nullptr);
    setFocus(Qt::OtherFocusReason);
}
