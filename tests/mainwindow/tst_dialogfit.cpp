// Every dialog and editor the display opens, opened the way the program opens
// it (with the parent and the style sheet its caller gives it) on an 800 x 480
// screen without window frames: none may be larger than the screen or put a
// button outside it. With VELTRA_DIALOG_PICTURES naming a folder, each one is
// also saved there as a picture, for a person to look at.
#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "gauges/channelpicker.h"
#include "gauges/contentresources.h"
#include "gauges/customizegaugedialog.h"
#include "gauges/dialogframe.h"
#include "gauges/qmeter.h"
#include "gauges/screenlabel.h"
#include "gauges/smallwidgets.h"
#include "gauges/stylesheets.h"
#include "gauges/switchdialog.h"
#include "gauges/switchedoutput.h"
#include "input/inputdevice.h"
#include "input/keyboard.h"
#include "input/numpad.h"
#include "link/candevices.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "mainwindow/startup.h"
#include "menus/configurationmenu.h"
#include "menus/dashsecurity.h"
#include "menus/dlgfilebrowser.h"
#include "menus/ioconfig.h"
#include "menus/logfiledialog.h"
#include "menus/mainmenu.h"
#include "menus/shiftlightconfigdialog.h"
#include "menus/shiftlightwidget.h"
#include "support/dialogrecord.h"
#include "support/displayscreen.h"
#include "support/eventwait.h"
#include "support/rowshare.h"
#include "support/temproot.h"
#include "tuning/editor/usberrors.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/parammenu.h"
#include "tuning/widgets/tableeditorwidget.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDirIterator>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

const QRect kScreen(0, 0, 800, 480);

// What the checks found wrong, one line a fault.
QStringList g_faults;
// The classes of the windows checked and of the widgets they belong to (with
// their base classes), and the windows checkNextModal awaits that have not
// opened yet.
QSet<QString> g_opened;
QStringList g_awaited;

void savePicture(QWidget *w, const QString &name)
{
    const QString folder = qEnvironmentVariable("VELTRA_DIALOG_PICTURES");
    if (folder.isEmpty())
        return;
    // The picture shows the whole screen with the window where it is.
    QImage screen(kScreen.size(), QImage::Format_RGB32);
    screen.fill(Qt::black);
    QPainter p(&screen);
    p.drawPixmap(w->geometry().topLeft(), w->grab());
    p.end();
    QString file = name;
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    screen.save(QDir(folder).filePath(file + QStringLiteral(".png")));
}

// The smallest side of a control a finger has to hit.
const int kFinger = 28;

QRect spinArrow(QAbstractSpinBox *box, QStyle::SubControl part)
{
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame |
                         QStyle::SC_SpinBoxEditField;
    option.buttonSymbols = box->buttonSymbols();
    option.frame = box->hasFrame();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return box->style()->subControlRect(QStyle::CC_SpinBox, &option, part, box);
}

// The indicator of a check box or radio button as it is drawn, as much of
// it as lies within `within` (a button squeezed by its layout shows less).
QImage indicatorPicture(QAbstractButton *button, QStyle::SubElement indicator, QSize within)
{
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect r = button->style()->subElementRect(indicator, &option, button);
    return button->grab()
        .toImage()
        .copy(r & QRect(QPoint(0, 0), within))
        .convertToFormat(QImage::Format_RGB32);
}

// Records the controls of `w` a finger cannot hit: spin-box arrows and
// slider handles smaller than a finger, controls lying over each other.
void checkTouch(QWidget *w, const QString &name)
{
    QList<QWidget *> controls;
    for (QWidget *c : w->findChildren<QWidget *>()) {
        if (!c->isVisibleTo(w) || c->window() != w || !c->isEnabled())
            continue;
        // A scroll bar a finger drags: as wide as a finger.
        if (auto *bar = qobject_cast<QScrollBar *>(c)) {
            const int across = bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
            if (across < kFinger)
                g_faults
                    << QStringLiteral("%1: scroll bar of %2 is %3 px")
                           .arg(name,
                                QString::fromLatin1(
                                    c->parentWidget()->parentWidget()->metaObject()->className()))
                           .arg(across);
            continue;
        }
        if (!qobject_cast<QAbstractButton *>(c) && !qobject_cast<QAbstractSpinBox *>(c) &&
            !qobject_cast<QComboBox *>(c) && !qobject_cast<QAbstractSlider *>(c))
            continue;
        // The parts of composite widgets (a spin box's edit, a scroll bar of
        // a list) are judged with their owner.
        if (c->parentWidget() && (qobject_cast<QAbstractSpinBox *>(c->parentWidget()) ||
                                  qobject_cast<QComboBox *>(c->parentWidget())))
            continue;
        controls << c;
        if ((qobject_cast<QPushButton *>(c) || qobject_cast<QToolButton *>(c)) &&
            (c->height() < kFinger || c->width() < kFinger))
            g_faults << QStringLiteral("%1: button \"%2\" is %3 x %4")
                            .arg(name, c->objectName() + static_cast<QAbstractButton *>(c)->text())
                            .arg(c->width())
                            .arg(c->height());
        // A choice wears the check boxes' indicator pictures at their size.
        if (auto *radio = qobject_cast<QRadioButton *>(c)) {
            QCheckBox box(radio->text(), radio->parentWidget());
            box.setChecked(radio->isChecked());
            box.resize(radio->size());
            QStyleOptionButton option;
            option.initFrom(radio);
            const QSize size = radio->style()
                                   ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio)
                                   .size();
            if (size.width() < 25 || size.height() < 25 ||
                indicatorPicture(radio, QStyle::SE_RadioButtonIndicator, radio->size()) !=
                    indicatorPicture(&box, QStyle::SE_CheckBoxIndicator, radio->size()))
                g_faults << QStringLiteral("%1: radio button \"%2\" has a %3 x %4 indicator of "
                                           "its own")
                                .arg(name, radio->text())
                                .arg(size.width())
                                .arg(size.height());
        }
        auto *box = qobject_cast<QAbstractSpinBox *>(c);
        // A date with a calendar opens it from its drop-down arrow, which
        // leaves the date room.
        if (auto *date = qobject_cast<QDateTimeEdit *>(c); date && date->calendarPopup()) {
            QStyleOptionComboBox option;
            option.initFrom(date);
            option.editable = true;
            option.subControls = QStyle::SC_All;
            const QRect arrow = date->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxArrow, date);
            if (arrow.width() < kFinger || arrow.height() < kFinger)
                g_faults << QStringLiteral("%1: calendar arrow of %2 is %3 x %4")
                                .arg(name, date->objectName())
                                .arg(arrow.width())
                                .arg(arrow.height());
            const QRect field = date->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, date);
            if (date->fontMetrics().horizontalAdvance(date->text()) + 4 > field.width())
                g_faults << QStringLiteral("%1: %2 clips its text").arg(name, date->objectName());
            box = nullptr;
        }
        // A number field without arrows opens the keypad from a tap on it.
        if (box && box->buttonSymbols() == QAbstractSpinBox::NoButtons && !box->isReadOnly() &&
            (!box->property("keyboard").toBool() || box->height() < kFinger))
            g_faults << QStringLiteral("%1: %2 %3 px high has neither arrows nor a keypad")
                            .arg(name, QString::fromLatin1(box->metaObject()->className()))
                            .arg(box->height());
        if (box && box->buttonSymbols() != QAbstractSpinBox::NoButtons && !box->isReadOnly()) {
            for (auto part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
                const QRect arrow = spinArrow(box, part);
                if (arrow.width() < kFinger || arrow.height() < kFinger)
                    g_faults << QStringLiteral("%1: arrows of %2 are %3 x %4")
                                    .arg(name,
                                         box->objectName().isEmpty()
                                             ? QString::fromLatin1(box->metaObject()->className())
                                             : box->objectName())
                                    .arg(arrow.width())
                                    .arg(arrow.height());
            }
        }
        if (auto *slider = qobject_cast<QSlider *>(c)) {
            QStyleOptionSlider option;
            option.initFrom(slider);
            option.orientation = slider->orientation();
            if (slider->orientation() == Qt::Horizontal)
                option.state |= QStyle::State_Horizontal;
            option.minimum = slider->minimum();
            option.maximum = slider->maximum();
            option.sliderPosition = slider->sliderPosition();
            option.sliderValue = slider->value();
            option.tickPosition = slider->tickPosition();
            option.tickInterval = slider->tickInterval();
            option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
            const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                                 QStyle::SC_SliderHandle, slider);
            if (handle.width() < kFinger || handle.height() < kFinger)
                g_faults << QStringLiteral("%1: slider handle is %2 x %3")
                                .arg(name)
                                .arg(handle.width())
                                .arg(handle.height());
        }
    }
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j) {
            // A shared edge pixel is no overlap a finger notices.
            const QRect a = QRect(controls[i]->mapTo(w, QPoint(0, 0)), controls[i]->size())
                                .adjusted(1, 1, -1, -1);
            const QRect b = QRect(controls[j]->mapTo(w, QPoint(0, 0)), controls[j]->size())
                                .adjusted(1, 1, -1, -1);
            if (a.intersects(b) && !controls[i]->isAncestorOf(controls[j]) &&
                !controls[j]->isAncestorOf(controls[i]))
                g_faults << QStringLiteral("%1: %2 and %3 overlap")
                                .arg(name,
                                     QString::fromLatin1(controls[i]->metaObject()->className()),
                                     QString::fromLatin1(controls[j]->metaObject()->className()));
        }
}

// Records every way the shown window `w` does not fit the screen.
void checkFingers(QWidget *w, const QString &name);

// True when `c` lies in a scroll area's viewport below `top`.
bool insideScrollArea(QWidget *c, QWidget *top)
{
    for (QWidget *p = c->parentWidget(); p && p != top; p = p->parentWidget())
        if (qobject_cast<QAbstractScrollArea *>(p))
            return true;
    return false;
}

void checkOnScreen(QWidget *w, const QString &name)
{
    // A plain dialog built by an object of the program counts for it, and
    // for itself by its name.
    for (QWidget *owner = w; owner; owner = owner->parentWidget()) {
        for (const QMetaObject *m = owner->metaObject(); m; m = m->superClass())
            g_opened << QString::fromLatin1(m->className());
        if (owner->metaObject() == &QDialog::staticMetaObject)
            g_opened << inPlaceDialog(owner->objectName());
    }
    QApplication::processEvents();
    const QRect frame = w->frameGeometry();
    if (frame.width() > kScreen.width() || frame.height() > kScreen.height())
        g_faults
            << QStringLiteral("%1 is %2 x %3").arg(name).arg(frame.width()).arg(frame.height());
    else if (!kScreen.contains(frame))
        g_faults << QStringLiteral("%1 at %2,%3 runs off the screen")
                        .arg(name)
                        .arg(frame.x())
                        .arg(frame.y());
    // The toolkit's own placing, which the program's leaves off, stands a
    // dialog 40 px above the middle on the board's X (it allows for a frame
    // that nothing draws there): here it would pass unseen.
    if (qobject_cast<QDialog *>(w) && !w->testAttribute(Qt::WA_Moved))
        g_faults << QStringLiteral("%1 is placed by the toolkit, not by the program").arg(name);
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(w) || b->window() != w)
            continue;
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        // A button of a scrolled list is reached by scrolling; the list
        // itself must be on the screen (below).
        if (!kScreen.contains(r) && !insideScrollArea(b, w))
            g_faults << QStringLiteral("%1: button \"%2\" at %3,%4 %5 x %6 is off the screen")
                            .arg(name, b->text())
                            .arg(r.x())
                            .arg(r.y())
                            .arg(r.width())
                            .arg(r.height());
        // A window smaller than its layout cuts its lowest buttons off;
        // buttons in a scrolled list are cut by the list on purpose.
        const QRect window(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (!window.contains(r) && !insideScrollArea(b, w))
            g_faults << QStringLiteral("%1: button \"%2\" is cut off by its window")
                            .arg(name, b->text());
    }
    for (QAbstractScrollArea *list : w->findChildren<QAbstractScrollArea *>()) {
        if (!list->isVisibleTo(w) || list->window() != w)
            continue;
        if (!kScreen.contains(QRect(list->mapToGlobal(QPoint(0, 0)), list->size())))
            g_faults << QStringLiteral("%1: the list %2 runs off the screen")
                            .arg(name, QString::fromLatin1(list->metaObject()->className()));
    }
    checkTouch(w, name);
    checkFingers(w, name);
    savePicture(w, name);
}

void closeWindow(QWidget *w)
{
    if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
    else
        w->close();
}

// Checks the next modal window as `name`, then answers it with `answer`
// (closing it when none is given). A window that does not open is a fault
// (see cleanup()).
void checkNextModal(const QString &name, const std::function<void(QWidget *)> &answer = {})
{
    g_awaited << name;
    answerNextModal([name, answer](QWidget *w) {
        g_awaited.removeOne(name);
        checkOnScreen(w, name);
        if (answer)
            answer(w);
        else
            closeWindow(w);
    });
}

// The main window's place: an 800 x 480 window at the top left.
struct Screen {
    QWidget window;
    Screen()
    {
        window.setGeometry(kScreen);
        window.show();
    }
};

QWidget *rowWidget(QListWidget *list, const QString &caption)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == caption) {
            // A finger reaches a row that the list shows.
            list->scrollToItem(list->item(i));
            QApplication::processEvents();
            return list->itemWidget(list->item(i));
        }
    return nullptr;
}

// Opens `dialog` as its caller does (exec()), runs `inside` in it, checks
// it, and closes it.
void runChecked(QDialog &dialog, const QString &name, const std::function<void()> &inside = {})
{
    bool finished = false;
    execWithSteps(
        dialog,
        [&] {
            checkOnScreen(&dialog, name);
            if (inside)
                inside();
        },
        [&] { dialog.reject(); }, &finished);
}

using Opener = std::function<void(Screen &)>;

// The gauge customise dialog of a gauge of `kind` with a channel, with the
// editor of each row in `rows` (each checked, and its colour swatches).
void gaugeDialog(Screen &s, qmeter_gaugetype kind, const QStringList &rows)
{
    auto *gauge = new QMeter(200, 200, kind, &s.window, false);
    gauge->setChannel(5);
    gauge->show();
    // The dialog is the gauge's child and goes with it.
    auto *dialog = new customizeMenu(gauge);
    runChecked(*dialog, QStringLiteral("customize gauge"), [&] {
        for (const QString &row : rows) {
            QWidget *w = rowWidget(dialog->optionList(), row);
            QVERIFY2(w, qPrintable(row));
            checkNextModal(QStringLiteral("gauge ") + row, [row](QWidget *editor) {
                for (int state = 0; state < 5; ++state) {
                    auto *swatch =
                        editor->findChild<QWidget *>(QStringLiteral("stateColor%1").arg(state));
                    if (!swatch)
                        continue;
                    checkNextModal(QStringLiteral("warning colour %1").arg(state));
                    QTest::mouseClick(swatch, Qt::LeftButton);
                }
                closeWindow(editor);
            });
            QTest::mouseClick(w, Qt::LeftButton);
        }
    });
    delete gauge;
}

const std::map<QString, Opener> &openers()
{
    static const std::map<QString, Opener> table = {
        {"gauge dial editors",
         [](Screen &s) {
             gaugeDialog(s, QMETER_ANALOG,
                         {"Label", "Units", "Range", "Warnings", "Peak Hold", "Gauge Sweep",
                          "Foreground Color", "Background Color", "Transparency", "Precision",
                          "Segments", "Scale Divisor", "Size", "Updates per second", "Averaging",
                          "Channel Math"});
         }},
        {"gauge bar editors",
         [](Screen &s) {
             gaugeDialog(s, QMETER_BARGRAPH, {"Bar Background", "Warnings"});
         }},
        {"switch dialog and editors",
         [](Screen &s) {
             local_to_zarn.records[16].io_type = 7;
             auto *sw = new SwitchedOutput(&s.window, 11);
             sw->show();
             auto *dialog = new customizeSwitchedOutputMenu(sw);
             runChecked(*dialog, QStringLiteral("customize switch"), [&] {
                 for (const char *row :
                      {"Label", "Style", "Inactive Label Color", "Active Label Color",
                       "Background Color", "Transparency"}) {
                     checkNextModal(QStringLiteral("switch ") + QLatin1String(row));
                     QTest::mouseClick(rowWidget(dialog->propertyList(), QLatin1String(row)),
                                       Qt::LeftButton);
                 }
             });
             delete sw;
         }},
        {"label dialog and editors",
         [](Screen &s) {
             auto *label = new ScreenLabel(&s.window);
             label->setText(QStringLiteral("Label"));
             label->show();
             auto *dialog = new customizeLabelMenu(label);
             runChecked(*dialog, QStringLiteral("customize label"), [&] {
                 for (const char *row :
                      {"Label", "Foreground Color", "Background Color", "Transparency"}) {
                     checkNextModal(QStringLiteral("label ") + QLatin1String(row));
                     QTest::mouseClick(rowWidget(dialog->propertyList(), QLatin1String(row)),
                                       Qt::LeftButton);
                 }
             });
             delete label;
         }},
        {"main menu",
         [](Screen &) {
             MainMenu menu(nullptr, nullptr);
             menu.setGeometry(kScreen);
             menu.show();
             checkOnScreen(&menu, QStringLiteral("main menu"));
         }},
        {"channel picker",
         [](Screen &s) {
             auto *gauge = new QMeter(200, 200, QMETER_ANALOG, &s.window, false);
             auto *dialog = new customizeMenu(gauge);
             checkNextModal(QStringLiteral("channel picker"));
             dialog->sourceButton()->click();
             delete gauge;
         }},
        {"file chooser",
         [](Screen &s) {
             // As the layout import opens it.
             dlgFileBrowser dialog(&s.window, QStringLiteral("Load layout from file"),
                                   QStringLiteral("<small>Select screen layout to import.</small>"),
                                   QString());
             dialog.setNameFilters({QStringLiteral("*.ini"), QStringLiteral("*.INI")});
             dialog.configureAction1Button(QStringLiteral("Import"), true);
             runChecked(dialog, QStringLiteral("file chooser"));
         }},
        {"utilities",
         [](Screen &s) {
             // As the main menu's Utilities opens it.
             auto *editor = new zarnCustomize(&s.window, 1, QStringLiteral("Utilities"));
             runChecked(*editor, QStringLiteral("utilities"));
             delete editor;
         }},
        {"security settings",
         [](Screen &s) {
             // As the Utilities entry opens it: over the editor.
             auto *editor = new zarnCustomize(&s.window, 1, QStringLiteral("Utilities"));
             editor->show();
             {
                 dashSecurity security(editor);
                 checkNextModal(QStringLiteral("security settings"));
                 security.do_securitySettings();
             }
             delete editor;
         }},
        {"keypad and keyboard",
         [](Screen &) {
             // As the input device opens them: centred on the screen.
             QDoubleValidator wide(-1000000.0, 1000000.0, 3);
             Numpad keypad;
             keypad.move(centredPosition(kScreen.size(), keypad.size()));
             keypad.activate(QVariant(QStringLiteral("12.5")), &wide);
             checkOnScreen(&keypad, QStringLiteral("numeric keypad"));
             Keyboard keyboard;
             keyboard.move(centredPosition(kScreen.size(), keyboard.size()));
             keyboard.activate(QVariant(QStringLiteral("Boost")), 18, false);
             checkOnScreen(&keyboard, QStringLiteral("keyboard"));
         }},
        {"configuration and I/O configuration",
         [](Screen &s) {
             {
                 std::lock_guard<std::mutex> guard(monitoraccess_lock);
                 local_to_zarn.records[LOCAL_ROW_FIRST_CAN].io_type = CANROW_IOTYPE_SHIFTLIGHT;
             }
             auto *menu = new ConfigurationMenu(nullptr, &s.window);
             runChecked(*menu, QStringLiteral("configuration"), [&] {
                 checkNextModal(QStringLiteral("I/O configuration"), [](QWidget *w) {
                     auto *io = qobject_cast<IOConfig *>(w);
                     // The Local tab's columns stay where they are whatever
                     // the types: every pin disabled, then every pin on a
                     // type with a calibration (the widest rows).
                     auto columns = [io] {
                         QApplication::processEvents();
                         QList<QRect> places;
                         for (int n = 0; n < 10; ++n)
                             places << io->localType(n)->geometry()
                                    << io->localNotes(n)->geometry();
                         return places;
                     };
                     const QList<QRect> before = columns();
                     for (int n = 0; n < 10; ++n)
                         io->localType(n)->setCurrentIndex(0);
                     if (columns() != before)
                         g_faults << QStringLiteral("I/O columns move with no type chosen");
                     for (int n = 0; n < 10; ++n) {
                         QComboBox *type = io->localType(n);
                         for (int i = type->count() - 1; i >= 0; --i)
                             if (IOConfig::showsCalibration(type->itemData(i).toInt()))
                                 type->setCurrentIndex(i);
                     }
                     if (columns() != before)
                         g_faults << QStringLiteral("I/O columns move with calibrated types");
                     if (io->minimumSizeHint().height() > kScreen.height())
                         g_faults << QStringLiteral("I/O configuration needs %1 px")
                                         .arg(io->minimumSizeHint().height());
                     for (int tab = 0; tab < io->tabs()->count(); ++tab) {
                         io->tabs()->setCurrentIndex(tab);
                         checkOnScreen(io, QStringLiteral("I/O configuration tab %1").arg(tab));
                     }
                     // The calibration button as drawn (its frame, not its
                     // place) is a finger's height.
                     io->tabs()->setCurrentIndex(0);
                     {
                         QApplication::processEvents();
                         const QImage drawn = io->calibrateButton(0)->grab().toImage();
                         const QRgb ground = drawn.pixel(0, 0);
                         QRect box;
                         for (int y = 0; y < drawn.height(); ++y)
                             for (int x = 0; x < drawn.width(); ++x)
                                 if (qAbs(qGray(drawn.pixel(x, y)) - qGray(ground)) > 8)
                                     box |= QRect(x, y, 1, 1);
                         if (box.height() + 2 < 30)
                             g_faults << QStringLiteral("I/O calibration button drawn %1 x %2")
                                             .arg(box.width() + 2)
                                             .arg(box.height() + 2);
                     }
                     // The calibration curves of a voltage and a resistance input.
                     io->tabs()->setCurrentIndex(0);
                     for (int pin : {0, 8}) {
                         checkNextModal(QStringLiteral("sensor calibration %1").arg(pin));
                         io->calibrateButton(pin)->click();
                     }
                     // A shift light on the first CAN row, configured.
                     io->tabs()->setCurrentIndex(1);
                     checkNextModal(QStringLiteral("shift light"), [](QWidget *light) {
                         // Each group colour opens its picker.
                         const auto swatches = light->findChildren<shiftlightColorWidget *>();
                         for (int i = 0; i < swatches.size(); ++i) {
                             checkNextModal(QStringLiteral("shift light colour %1").arg(i));
                             QTest::mouseClick(swatches[i], Qt::LeftButton);
                         }
                         closeWindow(light);
                     });
                     io->canConfigureButton(0)->click();
                     io->reject();
                 });
                 menu->findChild<QPushButton *>(QStringLiteral("pb_IOConfig"))->click();
                 // The date's calendar, opened by a tap on its arrow.
                 auto *date = menu->findChild<QDateTimeEdit *>(QStringLiteral("dateEdit"));
                 checkNextModal(QStringLiteral("calendar"));
                 QTest::mouseClick(date, Qt::LeftButton, {},
                                   QPoint(date->width() - 6, date->height() / 2));
                 waitUntil([] { return !QApplication::activePopupWidget(); });
             });
             delete menu;
         }},
    };
    return table;
}

// ---- dialogs that talk to the controller, message boxes, the side LEDs

// A stand-in controller on the far end of the link, serving the
// configuration blocks as the display's mirrors hold them and the logs it
// stores.
struct Controller {
    FakeControllerLink link;
    std::unique_ptr<FakeBlocks> blocks;
    std::unique_ptr<FakeQueries> queries;
    Controller()
    {
        if (!link.isReady())
            return;
        icf_reset();
        blocks = std::make_unique<FakeBlocks>(link.ecu());
        blocks->copyFromMirrors();
        queries = std::make_unique<FakeQueries>(link.ecu());
    }
    ~Controller()
    {
        queries.reset();
        blocks.reset();
        icf_reset();
    }
};

// The main menu as the program shows it: the parent of the tuning editor and
// of the controller's log list.
struct MenuScreen : Screen {
    MainMenu menu{nullptr, nullptr};
    MenuScreen()
    {
        menu.setGeometry(kScreen);
        menu.show();
    }
};

// The first row of the controller menu whose editor is of `kind`, or -1.
int firstRowOfKind(int kind)
{
    for (int i = 0; i < PARAM_ROW_COUNT; ++i)
        if (myparamlist[i].kind == kind)
            return i;
    return -1;
}

// Whether `layout` or one nested in it holds `c`.
bool layoutHolds(QLayout *layout, QWidget *c)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == c || layoutHolds(item->layout(), c))
            return true;
    }
    return false;
}

// Whether layouts size `c` all the way up to the window `top`; a control
// placed by hand, or inside a box placed by hand, has the height the
// program gave it.
bool laidOut(QWidget *c, QWidget *top)
{
    for (QWidget *p = c; p && p != top; p = p->parentWidget())
        if (!p->parentWidget() || !layoutHolds(p->parentWidget()->layout(), p))
            return false;
    return true;
}

// Records the fields a finger taps that are lower than a finger, and the
// controls that their layout squeezes below the least height they draw in
// (their frame or text is then cut).
void checkFingers(QWidget *w, const QString &name)
{
    for (QWidget *c : w->findChildren<QWidget *>()) {
        if (!c->isVisibleTo(w) || c->window() != w || !c->isEnabled())
            continue;
        if (c->parentWidget() && (qobject_cast<QAbstractSpinBox *>(c->parentWidget()) ||
                                  qobject_cast<QComboBox *>(c->parentWidget())))
            continue;
        const QString what =
            QStringLiteral("%1 \"%2\"")
                .arg(QString::fromLatin1(c->metaObject()->className()),
                     c->objectName().isEmpty() ? c->property("text").toString() : c->objectName());
        const bool tapped = qobject_cast<QComboBox *>(c) || qobject_cast<QLineEdit *>(c) ||
                            qobject_cast<shiftlightColorWidget *>(c);
        if (tapped && c->height() < kFinger)
            g_faults << QStringLiteral("%1: %2 is %3 px high").arg(name, what).arg(c->height());
        // A button with only a picture shows it whole however low it is, and
        // a field or text a pixel or two short still reads.
        auto *button = qobject_cast<QAbstractButton *>(c);
        const bool control =
            tapped || (button && !button->text().isEmpty()) || qobject_cast<QAbstractSpinBox *>(c);
        if (control && laidOut(c, w) && c->height() < c->minimumSizeHint().height() - 2)
            g_faults << QStringLiteral("%1: %2 is squeezed to %3 of %4 px")
                            .arg(name, what)
                            .arg(c->height())
                            .arg(c->minimumSizeHint().height());
    }
}

// Checks a tuning editor, then the keypad a tap on its first cell or point
// opens, and closes it.
void checkTuningEditor(QWidget *w, const QString &name)
{
    checkOnScreen(w, name);
    auto keypad = std::make_shared<bool>(false);
    auto checkKeypad = [keypad](const QString &keypadName) {
        checkNextModal(keypadName, [keypad](QWidget *pad) {
            *keypad = true;
            closeWindow(pad);
        });
    };
    if (auto *curves = qobject_cast<tableEditorWidget *>(w)) {
        graphEdit *graph = curves->graph();
        checkKeypad(name + QStringLiteral(" point keypad"));
        QTest::mouseClick(graph->viewport(), Qt::LeftButton, {}, graph->valueLabelArea(0).center());
    } else if (auto *view = w->findChild<QTableView *>(); view && view->isVisibleTo(w)) {
        // The first tap selects the cell, the second opens the cell keypad.
        const QPoint cell = view->visualRect(view->model()->index(0, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        checkKeypad(name + QStringLiteral(" cell keypad"));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
    }
    if (!*keypad)
        g_faults << name + QStringLiteral(": a tap opens no keypad");
    closeWindow(w);
}

// The folder the sources lie in (not found from __FILE__, which is relative
// when the compiler runs through a cache).
QDir sourceRoot()
{
    return QDir(QStringLiteral(QT_TESTCASE_SOURCEDIR "/.."));
}

// The dialogs `text` builds in place from a plain QDialog (on the stack, with
// new or make_unique), each by the object name its code sets, or, unnamed,
// by where it is built.
QStringList inPlaceDialogs(const QString &text, const QString &file)
{
    static const QRegularExpression built(
        QStringLiteral("\\bQDialog\\s+(\\w+)\\s*[({]|(\\w+)\\s*=\\s*new\\s+QDialog\\s*\\(|"
                       "(\\w+)\\s*=\\s*std::make_unique<QDialog>\\s*\\("));
    QStringList found;
    for (auto m = built.globalMatch(text); m.hasNext();) {
        const auto d = m.next();
        const QString variable = !d.captured(1).isEmpty()   ? d.captured(1)
                                 : !d.captured(2).isEmpty() ? d.captured(2)
                                                            : d.captured(3);
        // Named where it is set up, before it is shown.
        const QRegularExpression named(
            QStringLiteral(
                "\\b%1\\s*(?:\\.|->)\\s*setObjectName\\(\\s*QStringLiteral\\(\"(\\w+)\"\\)")
                .arg(variable));
        const auto n = named.match(text.mid(d.capturedEnd(), 1500));
        const int line = int(text.left(d.capturedStart()).count(QLatin1Char('\n'))) + 1;
        found << (n.hasMatch()
                      ? inPlaceDialog(n.captured(1))
                      : QStringLiteral("QDialog without a name at %1:%2").arg(file).arg(line));
    }
    return found;
}

// The program's dialogs: every class of its sources that derives, directly
// or through another of them, from one of Qt's dialogs, and every dialog it
// builds in place from a plain QDialog.
QSet<QString> programDialogs()
{
    QSet<QString> inPlace;
    QSet<QString> dialogs = {"QDialog",      "QMessageBox", "QProgressDialog", "QInputDialog",
                             "QColorDialog", "QFileDialog", "QFontDialog",     "QWizard"};
    const QSet<QString> qt = dialogs;
    static const QRegularExpression declaration(
        QStringLiteral("\\bclass\\s+(\\w+)\\s*(?:final\\s*)?:([^{;]*)\\{"));
    static const QRegularExpression base(QStringLiteral("\\bpublic\\s+(\\w+)"));
    std::multimap<QString, QString> bases; // class, base
    for (const char *module :
         {"platform", "link", "sensors", "gauges", "input", "menus", "tuning", "mainwindow"}) {
        QDirIterator it(sourceRoot().filePath(QLatin1String(module)), {"*.h", "*.cpp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QString &dialog :
                 inPlaceDialogs(text, sourceRoot().relativeFilePath(file.fileName())))
                inPlace << dialog;
            for (auto m = declaration.globalMatch(text); m.hasNext();) {
                const auto d = m.next();
                for (auto b = base.globalMatch(d.captured(2)); b.hasNext();)
                    bases.emplace(d.captured(1), b.next().captured(1));
            }
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[cls, parent] : bases)
            if (dialogs.contains(parent) && !dialogs.contains(cls)) {
                dialogs << cls;
                grew = true;
            }
    }
    return (dialogs - qt) | inPlace;
}

QString faultReport()
{
    g_faults.removeDuplicates();
    return g_faults.join(QLatin1Char('\n'));
}

} // namespace

class TestDialogFit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyDialogListed();
    void fits_data();
    void fits();
    void controllerLogs();
    void tuningEditors_data();
    void tuningEditors();
    void utilityDialogs_data();
    void utilityDialogs();
    void editorDialogs_data();
    void editorDialogs();
    void messageBoxes_data();
    void messageBoxes();
    void errorBox();
    void shiftLightSideLed();

private:
    std::unique_ptr<TempRoot> m_root;
};

void TestDialogFit::init()
{
    VELTRA_TAKE_ROW_SHARE();
    m_root = std::make_unique<TempRoot>();
    // The program's pictures where it finds them on the display.
    const QDir content(sourceRoot().filePath(QStringLiteral("content")));
    for (const QString &picture : content.entryList({QStringLiteral("*.png")}, QDir::Files))
        QFile::copy(content.filePath(picture),
                    m_root->real(QStringLiteral("/opt/veltrand/content/") + picture));
    std::memset(&m_config, 0, sizeof m_config);
    local_to_zarn_reset();
    g_standalone_enabled = false;
    g_faults.clear();
    g_opened.clear();
    g_awaited.clear();
}

// A tap that should have opened a window and did not, and a dialog listed
// for this check that it did not open, are faults of the check.
void TestDialogFit::cleanup()
{
    forgetModalAnswers();
    QStringList missing;
    for (const QString &name : std::as_const(g_awaited))
        missing << name + QStringLiteral(": the tap opened nothing");
    const QString check = currentCheck();
    for (const auto &[dialog, opener] : dialogChecks())
        if (opener == check && !g_opened.contains(dialog))
            missing << dialog + QStringLiteral(" was not opened");
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

// The list of the program's dialogs (support/dialogrecord.h) names every
// dialog of its sources and nothing else; every test program holds the
// dialogs it shows against the same list, which catches one built in a way
// this reading of the sources misses.
void TestDialogFit::everyDialogListed()
{
    const QSet<QString> dialogs = programDialogs();
    QVERIFY(dialogs.contains(QStringLiteral("zarnCustomize")));
    QVERIFY(dialogs.contains(inPlaceDialog(QStringLiteral("staticTimingDialog"))));
    QStringList faults;
    for (const QString &dialog : dialogs)
        if (!dialogChecks().count(dialog))
            faults << dialog + QStringLiteral(" is opened by no check");
    for (const auto &entry : dialogChecks())
        if (!dialogs.contains(entry.first))
            faults << entry.first + QStringLiteral(" is no dialog of the program");
    faults.sort();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestDialogFit::fits_data()
{
    QTest::addColumn<QString>("name");
    for (const auto &entry : openers())
        QTest::newRow(qPrintable(entry.first)) << entry.first;
}

void TestDialogFit::fits()
{
    QFETCH(QString, name);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), kScreen);
    Screen screen;
    openers().at(name)(screen);
    QVERIFY2(g_faults.isEmpty(), qPrintable(faultReport()));
}

// The controller's log list with every medium mounted (its widest row of
// destinations) and more logs than it shows at once, and the logging set-up
// its Config opens, with the trigger's fields shown.
void TestDialogFit::controllerLogs()
{
    Controller ecu;
    QVERIFY(ecu.queries);
    // More logs than the list shows at once: its scroll bar is drawn.
    std::vector<FakeQueries::LogFile> logs;
    for (int i = 0; i < 12; ++i)
        logs.push_back({QByteArray("A000123") + QByteArray::number(i) + ".DLZ", "a"});
    ecu.queries->setLogs(logs);
    MenuScreen screen;
    LogFileDialog list(&screen.menu);
    QVERIFY(list.isLoaded());
    runChecked(list, QStringLiteral("log list"), [&] {
        checkNextModal(QStringLiteral("logging set-up"), [](QWidget *w) {
            w->findChild<QRadioButton *>(QStringLiteral("radioButtonStartTriggered"))->click();
            checkOnScreen(w, QStringLiteral("logging set-up, triggered"));
            closeWindow(w);
        });
        list.configButton()->click();
    });
    QVERIFY2(g_faults.isEmpty(), qPrintable(faultReport()));
}

void TestDialogFit::tuningEditors_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("editor");
    const QString grid = QStringLiteral("QDialog");
    const QString curves = QStringLiteral("tableEditorWidget");
    QTest::newRow("8 x 8 grid") << int(PARAM_KIND_GRID_8_8) << grid;
    QTest::newRow("8 x 16 grid") << int(PARAM_KIND_GRID_8_16) << grid;
    QTest::newRow("16 x 16 grid") << int(PARAM_KIND_ADVANCED_2D) << grid;
    QTest::newRow("fuel grid") << int(PARAM_KIND_FUEL_TABLE) << grid;
    QTest::newRow("closed loop grid") << int(PARAM_KIND_CLOSED_LOOP_LIMITS) << grid;
    QTest::newRow("per-gear grid") << int(PARAM_KIND_ADVANCED_2D_PER_GEAR) << grid;
    QTest::newRow("table") << int(PARAM_KIND_CURVE_1_16) << curves;
    QTest::newRow("curve") << int(PARAM_KIND_ADVANCED_1D) << curves;
    QTest::newRow("per-gear curve") << int(PARAM_KIND_ADVANCED_1D_PER_GEAR) << curves;
    QTest::newRow("boost by gear graph") << int(PARAM_KIND_BOOST_BY_GEAR) << curves;
    QTest::newRow("shift graph") << int(PARAM_KIND_SHIFT_GRAPH) << curves;
    QTest::newRow("traction retard graph") << int(PARAM_KIND_TRACTION_REDUCTION) << curves;
    QTest::newRow("line pressure graph") << int(PARAM_KIND_LINE_PRESSURE) << curves;
    QTest::newRow("pedal graph") << int(PARAM_KIND_PEDAL_VS_THROTTLE) << curves;
}

// Each kind of tuning editor, opened by a tap on its row in the tuning
// editor over the main menu, with the keypad of its cells or points.
void TestDialogFit::tuningEditors()
{
    QFETCH(int, kind);
    QFETCH(QString, editor);
    Controller ecu;
    QVERIFY(ecu.blocks);
    // A transmission whose speeds reach 160 MPH, so that the shift graph
    // has a scale to draw its points on.
    QByteArray transmission = ecu.blocks->image(ICF_TRANS);
    putImageWord(transmission, 92, 160);
    ecu.blocks->setImage(ICF_TRANS, transmission);
    // The most gears the per-gear editors offer, each a button or an entry.
    QByteArray advanced = ecu.blocks->image(ICF_ADVANCED);
    putImageWord(advanced, 12, 8);
    ecu.blocks->setImage(ICF_ADVANCED, advanced);
    // The tuning menu has every block in step when it opens.
    QCOMPARE(download_icf_data(ICF_TRANS, 12, uint32_t(transmission.size()) - 12), 0);
    QCOMPARE(download_icf_data(ICF_ADVANCED, 12, 4), 0);
    const int row = firstRowOfKind(kind);
    QVERIFY(row >= 0);
    MenuScreen screen;
    auto *shell = new zarnCustomize(&screen.menu, 100, QStringLiteral("Tuning"));
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QString opened;
    bool finished = false;
    execWithSteps(
        *shell,
        [&] {
            // The page the editors open from, over the main menu.
            checkOnScreen(shell, QStringLiteral("tuning page"));
            answerNextModal([&](QWidget *w) {
                opened = QString::fromLatin1(w->metaObject()->className());
                checkTuningEditor(w, name);
            });
            shell->handleClick(row);
        },
        [&] { shell->reject(); }, &finished);
    delete shell;
    QCOMPARE(opened, editor);
    QVERIFY2(g_faults.isEmpty(), qPrintable(faultReport()));
}

void TestDialogFit::utilityDialogs_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("file utilities") << int(PARAM_KIND_FILE_UTILITIES);
    QTest::newRow("configuration files") << int(PARAM_KIND_CONFIGURATION_FILES);
}

// The dialogs of the Utilities page's rows, opened by a tap on their row,
// with both sticks in.
void TestDialogFit::utilityDialogs()
{
    QFETCH(int, kind);
    const int row = firstRowOfKind(kind);
    QVERIFY(row >= 0);
    MenuScreen screen;
    auto *shell = new zarnCustomize(&screen.menu, 1, QStringLiteral("Utilities"));
    bool finished = false;
    execWithSteps(
        *shell,
        [&] {
            const QString name = QString::fromLatin1(QTest::currentDataTag());
            checkNextModal(name, [kind](QWidget *w) {
                // The file utilities ask a new folder's name in a dialog
                // of their own; Cancel there changes nothing.
                if (kind == PARAM_KIND_FILE_UTILITIES) {
                    auto *newDir = w->findChild<QPushButton *>(QStringLiteral("pushButtonNewDir"));
                    checkNextModal(QStringLiteral("new folder"));
                    newDir->setEnabled(true);
                    newDir->click();
                }
                closeWindow(w);
            });
            shell->handleClick(row);
        },
        [&] { shell->reject(); }, &finished);
    delete shell;
    QVERIFY2(g_faults.isEmpty(), qPrintable(faultReport()));
}

void TestDialogFit::editorDialogs_data()
{
    QTest::addColumn<int>("menu");
    QTest::addColumn<QString>("pressed"); // the row pressed long, by its label
    QTest::newRow("static timing") << 1 << QString();
    QTest::newRow("user menus of a row") << 301 << "Target AFR Idle";
    QTest::newRow("user menu name") << 100 << "%s";
}

// The dialogs the tuning editor builds itself: static timing from its row,
// the user menus a row is in from a long press on a value, and a user
// menu's name from a long press on the menu.
void TestDialogFit::editorDialogs()
{
    QFETCH(int, menu);
    QFETCH(QString, pressed);
    Controller ecu;
    QVERIFY(ecu.blocks);
    // The static timing the controller holds (its command 71), as a word.
    ecu.link.ecu().setHandler(71, [](const FakeController::Request &) {
        const float timing = 12.5f;
        return FakeController::Reply::ok(
            FakeController::swapped(QByteArray(reinterpret_cast<const char *>(&timing), 4)));
    });
    MenuScreen screen;
    auto *shell = new zarnCustomize(&screen.menu, menu, QStringLiteral("Tuning"));
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    bool finished = false;
    execWithSteps(
        *shell,
        [&] {
            checkNextModal(name);
            if (name == QLatin1String("static timing")) {
                shell->handleClick(firstRowOfKind(PARAM_KIND_STATIC_TIMING));
                return;
            }
            auto *row =
                shell->findChild<myScrollMenuButton *>(QStringLiteral("submenuItem:") + pressed);
            QVERIFY(row);
            emit row->longPress(row);
        },
        [&] { shell->reject(); }, &finished);
    delete shell;
    QVERIFY2(g_faults.isEmpty(), qPrintable(faultReport()));
}

void TestDialogFit::messageBoxes_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("text");
    // As their callers make them: the style sheet, the icon, the buttons.
    QTest::newRow("question, Yes and No")
        << dialogExtrasStyle << int(QMessageBox::Question)
        << int(QMessageBox::Yes | QMessageBox::No)
        << QStringLiteral("Do you want to smooth the fuel table with the learned values?");
    QTest::newRow("delete question, Yes to All")
        << dialogExtrasStyle << int(QMessageBox::Question)
        << int(QMessageBox::Ok | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Abort)
        << QStringLiteral("Delete file /media/sda1/logs/2026-12-13 evening run, second "
                          "attempt.dlz?");
    QTest::newRow("delete question, one file")
        << dialogExtrasStyle << int(QMessageBox::Question)
        << int(QMessageBox::Yes | QMessageBox::No)
        << QStringLiteral("Delete file /media/sda1/logs/2026-12-13 evening run, second "
                          "attempt.dlz?");
    QTest::newRow("information, OK")
        << dialogExtrasStyle << int(QMessageBox::Information) << int(QMessageBox::Ok)
        << QStringLiteral("Datalogs can't be retrieved due to password protection on the ECU.");
    QTest::newRow("warning, OK")
        << messageBoxStyle << int(QMessageBox::Warning) << int(QMessageBox::Ok)
        << QStringLiteral("An ECU was not found.  Please check connections, power and/or ECU "
                          "protocol type.");
    QTest::newRow("capped curve points")
        << dialogExtrasStyle << int(QMessageBox::Question)
        << int(QMessageBox::Yes | QMessageBox::No)
        << QStringLiteral("The throttle opens gently over the first pedal travel: at most 20 % "
                          "at point 1, 30 % at point 2 and 40 % at point 3.\n\nPoint 1: 25.5 % "
                          "becomes 20 %\nPoint 2: 35.5 % becomes 30 %\nPoint 3: 45.5 % becomes "
                          "40 %\n\nWrite the curve with these points so?");
    QTest::newRow("learn transfer, old base not written back")
        << dialogExtrasStyle << int(QMessageBox::Information) << int(QMessageBox::Close)
        << QStringLiteral("The learn table was not cleared, and writing the old base back failed "
                          "(error 109). The engine now runs with both corrections: the learned "
                          "values folded into the base and the learn table as well. Clear the "
                          "learn table before driving.\n\nError 109 communicating with ECU");
    QTest::newRow("learn transfer, learn table not read back")
        << dialogExtrasStyle << int(QMessageBox::Information) << int(QMessageBox::Close)
        << QStringLiteral("Clearing the learn table was not confirmed, and reading it back failed "
                          "(error 109). The base now holds the learned corrections; if the learn "
                          "table was not cleared, the engine runs with both corrections. Check "
                          "the learn table before driving.\n\nError 109 communicating with ECU");
    QTest::newRow("information, Close")
        << messageBoxStyle << int(QMessageBox::Information) << int(QMessageBox::Close)
        << QStringLiteral("No switched outputs are enabled.\n\nPlease go to Menu | "
                          "Configuration | Dash Configuration and enable a switched output "
                          "channel.");
}

void TestDialogFit::messageBoxes()
{
    QFETCH(QString, style);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(QString, text);
    Screen screen;
    QMessageBox box(QMessageBox::Icon(icon), QString(), text, QMessageBox::StandardButtons(buttons),
                    &screen.window);
    box.setStyleSheet(style);
    const QString name = QStringLiteral("message box ") + QTest::currentDataTag();
    runChecked(box, name);
    QVERIFY2(g_faults.isEmpty(), qPrintable(faultReport()));
}

// The controller's error box, with the longest texts it shows: a failed
// pedal calibration, then its causes after Help.
void TestDialogFit::errorBox()
{
    Screen screen;
    USBCommandHeaderStruct reply{0, 0, CAN_REPLY_STATUS_EXTERROR, 0};
    const uint32_t pedalRange[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    checkNextModal(QStringLiteral("error box"), [](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        checkNextModal(QStringLiteral("error box, causes"));
        box->button(QMessageBox::Help)->click();
    });
    displayUSBResponseError(0, &reply, pedalRange, sizeof pedalRange, QStringLiteral("TPS Autoset"),
                            &screen.window);
    QVERIFY2(g_faults.isEmpty(), qPrintable(faultReport()));
}

// A side LED's editor, opened by a tap on the LED in the shift light's
// preview, with its colour list and its channel picker.
void TestDialogFit::shiftLightSideLed()
{
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        local_to_zarn.records[LOCAL_ROW_FIRST_CAN].io_type = CANROW_IOTYPE_SHIFTLIGHT;
    }
    Screen screen;
    auto *menu = new ConfigurationMenu(nullptr, &screen.window);
    menu->show();
    auto *io = new IOConfig(menu);
    io->show();
    io->tabs()->setCurrentIndex(1);
    checkNextModal(QStringLiteral("shift light preview"), [](QWidget *light) {
        checkNextModal(QStringLiteral("side LED"), [](QWidget *led) {
            checkNextModal(QStringLiteral("side LED colour"));
            QTest::mouseClick(led->findChild<shiftlightColorWidget *>(), Qt::LeftButton);
            checkNextModal(QStringLiteral("side LED channel"));
            led->findChild<QPushButton *>(QStringLiteral("sourceButton"))->click();
            closeWindow(led);
        });
        QTest::mouseClick(qobject_cast<shiftlightConfigDialog *>(light)->preview(), Qt::LeftButton,
                          {}, QPoint(15, 15));
        closeWindow(light);
    });
    io->canConfigureButton(0)->click();
    delete io;
    delete menu;
    QVERIFY2(g_faults.isEmpty(), qPrintable(faultReport()));
}

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    if (!useDisplayScreen(config))
        return 1;
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    centreEveryDialog();
    initContentResources();
    TestDialogFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogfit.moc"
