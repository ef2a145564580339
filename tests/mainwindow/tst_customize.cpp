// Customize mode: entering and leaving it, the customize menu, adding gauges,
// labels and switches, and layout export and import.
#include "gauges/channelpicker.h"
#include "gauges/customizegaugedialog.h"
#include "gauges/gaugedefaults.h"
#include "gauges/graphtrace.h"
#include "gauges/qmeter.h"
#include "gauges/screenlabel.h"
#include "gauges/switchedoutput.h"
#include "link/cancommunications.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/runmode.h"
#include "mainwindow/mainwindow.h"
#include "menus/dashsecurity.h"
#include "menus/dlgfilebrowser.h"
#include "platform/clock.h"
#include "sensors/localsensorreadthread.h"
#include "support/displayscreen.h"
#include "support/eventwait.h"
#include "support/rowshare.h"
#include "support/temproot.h"
#include "support/windowstart.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Triggers the entry at the end of `path` in an open pop-up menu, walking
// into submenus on the way.
void triggerInMenu(QMenu *menu, const QStringList &path)
{
    // Each pass handles one level of the menu. The last name in the path gets Return, which
    // chooses the entry; an earlier one gets Right, which opens its submenu, and that submenu
    // becomes `menu` for the next pass. With {"Layout...", "Import..."} the first pass opens
    // Layout... and the second chooses Import....
    for (int depth = 0; depth < path.size(); ++depth) {
        QAction *found = nullptr;
        // Texts are compared exactly, so the leading blank in entries such as " Gauge" and "
        // Switch" has to be part of the path. The search doesn't stop at a match, so of two equal
        // texts the later one is taken.
        for (QAction *a : menu->actions())
            if (a->text() == path[depth])
                found = a;
        // A name that isn't there closes the menu instead of leaving it open. An open pop-up would
        // hold up the press that opened it, and the test would hang rather than fail at its next
        // check.
        if (!found) {
            menu->close();
            return;
        }
        menu->setActiveAction(found);
        if (depth + 1 == path.size()) {
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        // The keys of the next level must go to the submenu, which has to be on the screen first;
        // the wait allows it two seconds. An entry without a submenu ends the walk here.
        QTest::keyClick(menu, Qt::Key_Right);
        menu = found->menu();
        if (!menu || !waitUntil([menu] { return menu->isVisible(); }, 2000))
            return;
    }
}

// The same for the next pop-up menu; `then` runs once the entry is chosen
// (to answer what it opens).
void answerMenuPath(const QStringList &path, const std::function<void()> &then = {})
{
    // Call this before the press that opens the menu, since that press doesn't return until the
    // menu is closed. `path` and `then` are captured by value because the handler runs after this
    // function has returned. `then` also runs when the window was no menu or the entry wasn't
    // found, so what it arms can't rely on the choice having been made.
    answerNextModal([path, then](QWidget *w) {
        if (auto *menu = qobject_cast<QMenu *>(w))
            triggerInMenu(menu, path);
        else
            w->close();
        if (then)
            then();
    });
}

// Records (and answers with their default button) every message box shown
// while it lives.
struct BoxWatch {
    // Texts in the order the boxes were shown. Tests compare the whole list, so an unexpected
    // extra box fails them as surely as a missing one.
    QStringList texts;
    QTimer timer;
    BoxWatch()
    {
        // Polling works although a modal box blocks the code that opened it: the box runs an event
        // loop of its own, and this timer fires in it.
        timer.setInterval(10);
        // The lambda holds `this`, which is sound because the timer that sends the signal is a
        // member and is destroyed together with the watch.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                // A box that isn't on the screen is passed over. As done() hides the box, a later
                // tick that still found it wouldn't record its text twice.
                if (!box->isVisible())
                    return;
                texts << box->text();
                box->done(0);
            }
        });
        timer.start();
    }
};

// Picks channel `p` in the channel picker, with every channel shown when
// the short list lacks it.
void pickChannel(QWidget *w, int p)
{
    // Some other window in the picker's place is closed without a choice, so the program runs on
    // and the test fails at its own checks instead of waiting for ever.
    auto *picker = qobject_cast<monitorParameterSelectDialog *>(w);
    if (!picker) {
        w->close();
        return;
    }
    // Items are matched by the channel number in their user data and not by their text: a channel
    // without a name is listed with an empty text.
    auto find = [&]() -> QListWidgetItem * {
        for (int i = 0; i < picker->channelList()->count(); ++i)
            if (picker->channelList()->item(i)->data(Qt::UserRole).toInt() == p)
                return picker->channelList()->item(i);
        return nullptr;
    };
    QListWidgetItem *item = find();
    if (!item) {
        // Ticking the box changes what the list holds, so the item has to be looked up again. A
        // channel missing even from the full list makes the picker end with reject(), and nothing
        // is picked.
        picker->showAllBox()->setChecked(true);
        item = find();
    }
    if (!item) {
        picker->reject();
        return;
    }
    // Both the current item and the selection are set, so the pick holds whichever of the two the
    // dialog reads when it is accepted.
    picker->channelList()->setCurrentItem(item);
    item->setSelected(true);
    picker->accept();
}

// Hands the press straight to the window's handler, past Qt's delivery of mouse events, so a child
// widget lying at `at` doesn't take it. The handler blocks while its menu is open, which means the
// answers have to be armed before this call.
void pressOnScreen(MainWindow *window, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), window->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    window->onScreenCustomizeMenu(&event);
}

// Adds a gauge of `kind` for channel `p` through the customize menu; the
// kind menu's entries are stored in *offered.
void addGaugeThroughMenu(MainWindow *window, QPoint at, int p, const QString &kind,
                         QStringList *offered = nullptr)
{
    // Three pop-ups follow one another: the customize menu, the channel picker and the kind menu.
    // Each handler arms the answer to the next one before it answers its own, because answering is
    // what lets the program go on and open the next. `offered` is written from inside the last
    // handler, so it must live until pressOnScreen returns.
    answerMenuPath({QStringLiteral("Add..."), QStringLiteral(" Gauge")}, [p, kind, offered] {
        answerNextModal([p, kind, offered](QWidget *w) {
            answerNextModal([kind, offered](QWidget *m) {
                auto *menu = qobject_cast<QMenu *>(m);
                if (!menu)
                    return m->close(), void();
                // The entries are read before one is triggered, as the menu may be gone
                // afterwards. Separators are left out, so the list can be compared with plain
                // entry names.
                if (offered)
                    for (QAction *a : menu->actions())
                        if (!a->isSeparator())
                            offered->append(a->text());
                triggerInMenu(menu, {kind});
            });
            pickChannel(w, p);
        });
    });
    pressOnScreen(window, at);
}

// A controller channel without a written-down look that the picker lists.
int plainChannel()
{
    // Tries the picker numbers 3 to 167 and takes the first that has no default look, passing over
    // 29 as well. Starting at 3 leaves out the clock (1) and engine speed (2), which get treatment
    // of their own. Returns 0 when nothing fits, which is no picker number.
    gaugeDefaults defaults;
    for (int p = 3; p < 168; ++p)
        if (!defaults.getDefault(p) && p != 29)
            return p;
    return 0;
}

// Gives bare file names, without the directory. root.real() turns a path as the display sees it
// into the place of that file under the test's temporary root.
QStringList iniFiles(const TempRoot &root)
{
    return QDir(root.real(QStringLiteral("/internal"))).entryList({QStringLiteral("*.ini")});
}

} // namespace

// Answers the press menu's Layout... > Import... with `file` of internal
// storage, chosen in the file chooser as a finger would.
static void answerImportOf(const QString &file)
{
    // Arms the answers only; the caller still has to press on the screen. The file chooser's
    // answer is armed once Import... has been triggered, as in the other menu helpers.
    answerMenuPath({QStringLiteral("Layout..."), QStringLiteral("Import...")}, [file] {
        answerNextModal([file](QWidget *w) {
            auto *d = qobject_cast<dlgFileBrowser *>(w);
            if (!d)
                return w->close(), void();
            // Internal storage is chosen before the list is searched, since the list shows one
            // storage at a time. A name that isn't found there rejects the dialog, and nothing is
            // imported.
            d->internalButton()->setChecked(true);
            const auto found = d->fileList()->findItems(file, Qt::MatchExactly);
            if (found.isEmpty())
                return d->reject(), void();
            // Setting the current item from code sends no click, so itemClicked() is called by
            // hand to give the dialog what a finger's tap would.
            d->fileList()->setCurrentItem(found.first());
            d->itemClicked(found.first());
            d->action1Button()->click();
        });
    });
}

// Tests make a TempRoot first and a window after it, so the window reads its settings from the
// temporary root and is destroyed before the root is. The argument of startWindow is the
// zero-based screen: screen 0 comes up with seven gauges, screen 1 with none, which is why a gauge
// added there is looked for in slot 0. A slot whose name ends in _data supplies the rows that the
// slot of the same name fetches.
class TestCustomize : public QObject {
    Q_OBJECT
private slots:
    void init() { VELTRA_TAKE_ROW_SHARE(); }
    void cleanup();
    void debounceEnterAndLeave();
    void cancelInEntryBoxChangesNothing();
    void screenLock_data();
    void screenLock();
    void kindMenu_data();
    void kindMenu();
    void dialLandsCentredAndIsDrawn();
    void thinDialLetsTheBackgroundPictureThrough_data();
    void thinDialLetsTheBackgroundPictureThrough();
    void digitalGaugeWithoutLabel();
    void kindLooks_data();
    void kindLooks();
    void fullGaugeTable();
    void addedGaugeStaysOnTopWhenShownAgain();
    void engineSpeedGaugeTakesItsSlot();
    void pickerAcceptedWithoutChoiceAddsNothing();
    void gaugeNearTheEdgeStaysOnScreen_data();
    void gaugeNearTheEdgeStaysOnScreen();
    void reboundGaugeFollowsItsLists_data();
    void reboundGaugeFollowsItsLists();
    void newSwitchIsWiredOnceItHasAChannel();
    void addedItemStaysOnScreen_data();
    void addedItemStaysOnScreen();
    void tapOnAHiddenScreenButton_data();
    void tapOnAHiddenScreenButton();
    void fullLabelAndSwitchTables();
    void exportLayout_data();
    void exportLayout();
    void importLayout_data();
    void importLayout();
    void graphFollowsItsChannelWhenMadeAnew_data();
    void graphFollowsItsChannelWhenMadeAnew();
    void askToSaveChanges_data();
    void askToSaveChanges();
    void customizeModeShowsLiveValues_data();
    void customizeModeShowsLiveValues();
};

// QtTest calls this after each row, also when a failed check has made the test return early. The
// clock and the two settings are global to the program, so a value left behind would reach the
// next test: a lock, say, would keep its gauges from being edited.
void TestCustomize::cleanup()
{
    platform::useRealClock();
    security_config = 0;
    g_standalone_enabled = false;
}

// Steps the clock through three presses: one that enters the mode, one too early to count and one
// that leaves and saves.
void TestCustomize::debounceEnterAndLeave()
{
    TempRoot root;
    auto window = startWindow(1);
    platform::useFakeClock();
    // The timer is started after the switch to the fake clock, so that its start and the later
    // readings come from the same clock. The clock counts microseconds: 1100000 is 1.1 s, just
    // past the one second in which a press is ignored.
    window->m_customizeDebounce.start();
    platform::advanceFakeClock(1100000);

    // Put into the table by hand, as screen 1 starts empty. The label shows that the mode reaches
    // items other than gauges, and its move below gives the save something to store.
    auto *label = new ScreenLabel(window.get());
    window->m_labels[0] = label;

    QString seen;
    // Armed before the button is handled, since handleCustomizeButton waits inside the message box
    // until it is answered.
    answerNextMessageBox(QStringLiteral("OK"), &seen);
    window->handleCustomizeButton();
    QVERIFY(seen.startsWith(QStringLiteral("Gauge customize mode enabled.")));
    QVERIFY(window->m_editMode);
    QVERIFY(label->editEnabled());
    QCOMPARE(window->menuButton()->text(), QStringLiteral("Save"));

    // A second press within the second is ignored: no box, still on.
    platform::advanceFakeClock(900000);
    // This is 0.9 s after the press that counted. Had it counted too, the mode would have been
    // left and m_editMode would be false.
    window->handleCustomizeButton();
    QVERIFY(window->m_editMode);

    // Now 2 s after the press that counted, so this one is taken. Leaving the mode asks nothing
    // and saves at once. Slots count from 0 but the stored keys from 1, so the label in slot 0 of
    // screen 1 is found under Layout1/labels/1.
    platform::advanceFakeClock(1100000);
    label->move(33, 44);
    window->handleCustomizeButton();
    QVERIFY(!window->m_editMode);
    QVERIFY(!label->editEnabled());
    QCOMPARE(window->menuButton()->text(), QStringLiteral("Menu"));
    QSettings s(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    QCOMPARE(s.value(QStringLiteral("Layout1/labels/1/pos")).toString(), QStringLiteral("(33,44)"));
}

// The settings file is read once the window is up, because starting may write to it. Comparing all
// its bytes at the end shows that a cancelled entry stores nothing at all.
void TestCustomize::cancelInEntryBoxChangesNothing()
{
    TempRoot root;
    auto window = startWindow(0);
    const QByteArray before = root.readFile(settingsFile);
    platform::useFakeClock();
    window->m_customizeDebounce.start();
    platform::advanceFakeClock(1100000);

    QRect placed;
    // The handler runs while handleCustomizeButton waits in the box, so it can fill `placed` by
    // reference. Pending events are handled first, to let the box reach its final place before it
    // is measured. If no box came, `placed` would stay an empty rectangle.
    answerNextModal([&placed, &window](QWidget *w) {
        QApplication::processEvents();
        placed = w->frameGeometry();
        // Pictures for a person to look at are written only if the variable names a directory. The
        // box is a window of its own and is missing from the grab of the main window, so it is
        // painted in at its place.
        if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR")) {
            QImage screen = window->grab().toImage();
            QPainter(&screen).drawPixmap(placed.topLeft(), w->grab());
            screen.save(qEnvironmentVariable("VELTRA_SHOT_DIR") + "/customize-entry.png");
        }
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        box->button(QMessageBox::Cancel)->click();
    });
    window->handleCustomizeButton();
    // In the middle of the screen, as every dialog of the program stands.
    QVERIFY2(offCentre(placed).isEmpty(), qPrintable(offCentre(placed)));
    QVERIFY(!window->m_editMode);
    for (QMeter *g : window->m_gauges)
        if (g)
            QVERIFY(!g->isEditEnabled());
    QCOMPARE(window->menuButton()->text(), QStringLiteral("Menu"));
    QCOMPARE(root.readFile(settingsFile), before);
}

// Screens count from 0, so the lock on screens 1 to 4 covers the numbers 0 to 3. Rows on both
// sides of that border, 3 and 4, catch a limit that is off by one.
void TestCustomize::screenLock_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<bool>("editable");
    QTest::newRow("first screen locked") << 0 << false;
    QTest::newRow("third screen locked") << 2 << false;
    QTest::newRow("fourth screen locked") << 3 << false;
    QTest::newRow("fifth screen free") << 4 << true;
}

// Only the number of the current screen is changed; the gauges remain those loaded for screen 0.
// That is enough, as the test is about whether a gauge becomes editable on that number. m_editMode
// is expected to be true on a locked screen too: the lock holds back the gauges, not the mode.
void TestCustomize::screenLock()
{
    QFETCH(int, screen);
    QFETCH(bool, editable);
    TempRoot root;
    auto window = startWindow(0);
    window->m_currentScreen = screen;
    security_config = lock_screen_1_4_edit;
    window->setAllGaugeEditMode(true);
    QVERIFY(window->m_editMode);
    for (QMeter *g : window->m_gauges)
        if (g)
            QCOMPARE(g->isEditEnabled(), editable);
    // A locked screen's gauges go on following their channels; the tick
    // leaves those being edited alone.
    QMeter *gauge = window->m_gauges[0];
    QVERIFY(gauge && gauge->floatchptr());
    {
        // Channel data is shared, so it is written under the lock. The inner block lets go of the
        // lock before the tick runs.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        gauge->floatchptr()->value = 123.0f;
    }
    window->handleupdateParameters();
    // Compares two yes-or-no answers: the gauge shows 123 exactly when it isn't being edited.
    // Comparing doubles with == is fine here, as 123 has an exact value both as float and as
    // double.
    QCOMPARE(gauge->value() == 123.0, !editable);
}

// Column `p` holds picker numbers, and `offered` the complete menu in its order, Cancel included.
void TestCustomize::kindMenu_data()
{
    QTest::addColumn<int>("p");
    QTest::addColumn<QStringList>("offered");
    const QStringList common{"Analog",  "Bargraph", "Digital",    "Thin Analog",
                             "RPM Bar", "Symbol",   "Status LED", "Graph"};
    // Inserts the extra kind at index `at` of the common list and puts Cancel last. with("AFR
    // Meter", 4) places it between Thin Analog and RPM Bar; with("G Meter", 8) places it after
    // Graph, as the common list has eight entries.
    auto with = [&](const QString &extra, int at) {
        QStringList l = common;
        l.insert(at, extra);
        l << "Cancel";
        return l;
    };
    QTest::newRow("clock") << 1 << QStringList{"Analog", "Digital", "Cancel"};
    QTest::newRow("engine speed") << 2 << (common + QStringList{"Cancel"});
    QTest::newRow("air-fuel 7") << 7 << with("AFR Meter", 4);
    QTest::newRow("air-fuel 9") << 9 << with("AFR Meter", 4);
    QTest::newRow("air-fuel 10") << 10 << (common + QStringList{"Cancel"});
    QTest::newRow("accel 2000") << 2000 << with("G Meter", 8);
    QTest::newRow("accel 2001") << 2001 << with("G Meter", 8);
    QTest::newRow("accel 2002") << 2002 << (common + QStringList{"Cancel"});
}

// Cancel is chosen so that the menu closes without making anything, and every slot must then still
// be empty. That also shows that screen 1 starts without gauges.
void TestCustomize::kindMenu()
{
    QFETCH(int, p);
    QFETCH(QStringList, offered);
    TempRoot root;
    auto window = startWindow(1);
    QStringList seen;
    addGaugeThroughMenu(window.get(), QPoint(400, 240), p, QStringLiteral("Cancel"), &seen);
    QCOMPARE(seen, offered);
    for (QMeter *g : window->m_gauges)
        QVERIFY(!g);
}

// Compares pictures of the window from before and after the gauge is added, so a dial that exists
// but isn't painted fails as well.
void TestCustomize::dialLandsCentredAndIsDrawn()
{
    TempRoot root;
    auto window = startWindow(1);
    const int p = plainChannel();
    QVERIFY(p > 0);
    const QImage before = window->grab().toImage();

    addGaugeThroughMenu(window.get(), QPoint(400, 240), p, QStringLiteral("Analog"));
    QMeter *g = window->m_gauges[0];
    QVERIFY(g);
    QCOMPARE(g->gaugeType(), QMETER_ANALOG);
    // A new dial measures 200 by 200 and is centred on the touch: 400 - 100 = 300 across and 240 -
    // 100 = 140 down.
    QCOMPARE(g->geometry(), QRect(300, 140, 200, 200));
    QVERIFY(g->isEditEnabled());
    QVERIFY(g->isVisible());
    QCOMPARE(window->m_gaugeCount, 1);

    const QImage after = window->grab().toImage();
    if (qEnvironmentVariableIsSet("VELTRA_KEEP_GRABS"))
        after.save(QStringLiteral("/tmp/customize_dial.png"));
    // The face lies around the touch; nothing else on the screen moved.
    int changedInside = 0;
    // A step of 4 over 200 by 200 pixels gives 50 by 50 = 2500 samples. Each comparison counts as
    // 0 or 1, and more than 250, a tenth of the samples, must have changed.
    for (int y = 140; y < 340; y += 4)
        for (int x = 300; x < 500; x += 4)
            changedInside += before.pixel(x, y) != after.pixel(x, y);
    QVERIFY2(changedInside > 250, qPrintable(QString::number(changedInside)));
    QVERIFY(before.pixel(400, 143) != after.pixel(400, 143)); // the bezel's top
    // Looks at every seventh pixel outside the dial, with 4 pixels to spare on each side. The rows
    // from 440 down aren't compared.
    for (int y = 0; y < 440; y += 7)
        for (int x = 0; x < 800; x += 7)
            if (!QRect(296, 136, 208, 208).contains(x, y))
                QCOMPARE(after.pixel(x, y), before.pixel(x, y));
}

// A thin dial added over the screen's picture covers it with its round face
// only: the widget's corners, beyond the ring, and its edges beside the
// face show the picture, whatever the widget's proportions (a layout may
// give it any); no disc is cut straight at the widget's edge.
void TestCustomize::thinDialLetsTheBackgroundPictureThrough_data()
{
    // A default QSize is invalid, and the test takes that as leaving the gauge the size it was
    // added with.
    QTest::addColumn<QSize>("size"); // empty: as added
    QTest::newRow("as added") << QSize();
    QTest::newRow("taller than wide") << QSize(300, 400);
    QTest::newRow("wider than tall") << QSize(400, 300);
}

void TestCustomize::thinDialLetsTheBackgroundPictureThrough()
{
    QFETCH(QSize, size);
    TempRoot root;
    // One flat colour, in the 5:3 shape of the 800 by 480 screen: however the picture is scaled,
    // each background pixel is the same green and can be compared exactly.
    QImage picture(80, 48, QImage::Format_RGB32);
    picture.fill(QColor(40, 160, 60));
    QVERIFY(picture.save(root.real("/internal/images/green.png")));
    auto window = startWindow(1);
    window->m_backgroundPath = QStringLiteral("/internal/images/green.png");
    window->loadBackgroundImage();

    addGaugeThroughMenu(window.get(), QPoint(400, 240), 2, QStringLiteral("Thin Analog"));
    QMeter *g = window->m_gauges[0];
    QVERIFY(g);
    QCOMPARE(g->gaugeType(), QMETER_THIN_ANALOG);
    QVERIFY(g->width() >= 200);
    // The new size is laid round the old centre, so the gauge stays on the screen: 400 high about
    // row 240 reaches from about 40 to 440.
    if (size.isValid()) {
        QRect placed(QPoint(), size);
        placed.moveCenter(g->geometry().center());
        g->setGeometry(placed);
    }
    const QRect at = g->geometry();
    QCOMPARE(g->background(), QColor(Qt::black));

    const QImage shot = window->grab().toImage();
    if (qEnvironmentVariableIsSet("VELTRA_KEEP_GRABS"))
        shot.save(QStringLiteral("/tmp/customize_thin_dial_%1.png").arg(QTest::currentDataTag()));
    const QRgb green = qRgb(40, 160, 60);
    // A twentieth of the width is 10 pixels for a dial 200 wide. The point 10 in from both edges
    // lies about 127 from the centre, well beyond the radius of 100.
    const int in = at.width() / 20; // well outside the ring, inside the widget
    for (const QPoint corner :
         {at.topLeft() + QPoint(in, in), at.topRight() + QPoint(-in, in),
          at.bottomLeft() + QPoint(in, -in), at.bottomRight() + QPoint(-in, -in)})
        QCOMPARE(QColor(shot.pixel(corner)), QColor(green));
    // Every pixel of the widget a pixel or more beyond the ellipse it holds
    // shows the picture: along the edges too, where a larger disc would
    // stand cut.
    const double a = at.width() / 2.0;
    // `a` and `b` are half the width and height, the half axes of the largest ellipse the widget
    // holds. Adding 0.5 to x and y measures from the middle of a pixel, and the 1 added to each
    // axis leaves room for the smoothed rim. In a widget of 300 by 400, pixel (0, 0) gives about
    // 0.98 + 0.99 = 1.97 and must be green, while (0, 200) gives about 0.98 and isn't judged.
    const double b = at.height() / 2.0;
    QList<QPoint> covered;
    for (int y = 0; y < at.height(); ++y)
        for (int x = 0; x < at.width(); ++x) {
            const double dx = (x + 0.5 - a) / (a + 1);
            const double dy = (y + 0.5 - b) / (b + 1);
            if (dx * dx + dy * dy > 1 && shot.pixel(at.topLeft() + QPoint(x, y)) != green)
                covered.append(QPoint(x, y));
        }
    // value(0) yields a default point on an empty list, so building the message does no harm even
    // when nothing is covered.
    QVERIFY2(covered.isEmpty(),
             qPrintable(QStringLiteral("%1 pixels, the first at (%2, %3) in the widget")
                            .arg(covered.size())
                            .arg(covered.value(0).x())
                            .arg(covered.value(0).y())));
    // Inside the ring the face is the dial's background.
    QCOMPARE(QColor(shot.pixel(at.center() + QPoint(0, at.height() / 3))), QColor(Qt::black));
}

void TestCustomize::digitalGaugeWithoutLabel()
{
    TempRoot root;
    auto window = startWindow(1);
    // An own input pin with no name: the picker lists it without a text.
    auto &row = local_to_zarn.records[16];
    // Row n of the display's own table is picker number 2000 + n, so this row is 2016. The io_type
    // set here makes it a pin in use, and with the name cleared the gauge has to make up its label
    // from the number.
    std::memset(row.name, 0, sizeof row.name);
    row.io_type = 2;
    // The number is kept as it is for an own row, whereas a controller channel is stored one lower
    // than its picker number (2 becomes channel 1).
    addGaugeThroughMenu(window.get(), QPoint(200, 100), 2016, QStringLiteral("Digital"));
    QMeter *g = window->m_gauges[0];
    QVERIFY(g);
    QCOMPARE(g->channel(), 2016);
    QCOMPARE(g->label(), QStringLiteral("Param 2016"));
    QVERIFY(g->isLabelDisplayEnabled());
    QCOMPARE(g->background().alpha(), 0);
}

// The names in `kind` are the menu's own entries, since the test passes them on to be chosen
// there.
void TestCustomize::kindLooks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("p"); // 0: a plain controller channel
    QTest::newRow("air-fuel meter") << "AFR Meter" << 7;
    QTest::newRow("engine-speed bar") << "RPM Bar" << 0;
    QTest::newRow("status lamp") << "Status LED" << 0;
    QTest::newRow("status lamp on GPS status") << "Status LED" << 2010;
    QTest::newRow("graph") << "Graph" << 0;
    QTest::newRow("G-meter picked as 2000") << "G Meter" << 2000;
    QTest::newRow("symbol") << "Symbol" << 0;
}

// Adds one gauge of the given kind and then checks the settings that this kind brings along: size,
// colours, thresholds and, for the air-fuel meter, its entry in m_afrMeter.
void TestCustomize::kindLooks()
{
    QFETCH(QString, kind);
    QFETCH(int, p);
    TempRoot root;
    auto window = startWindow(1);
    local_to_zarn.records[10].io_type = 1; // the GPS rows are listed
    if (p == 0)
        p = plainChannel();
    addGaugeThroughMenu(window.get(), QPoint(400, 240), p, kind);
    QMeter *g = window->m_gauges[0];
    QVERIFY(g);
    QVERIFY(g->isEditEnabled());
    if (kind == "AFR Meter") {
        QCOMPARE(window->m_afrMeter, g);
        QCOMPARE(g->target(), 12.8);
    } else if (kind == "RPM Bar") {
        QCOMPARE(g->size(), QSize(750, 100));
        QCOMPARE(g->background().alpha(), 32);
    } else if (kind == "Status LED") {
        QCOMPARE(g->gaugeType(), QMETER_STATUS_LED);
        // The lamp's upper threshold is switched on except for the GPS status, 2010.
        QCOMPARE(g->maxThresholdEnabled(), p != 2010);
        QCOMPARE(g->background().alpha(), 128);
        QCOMPARE(g->foreground(), QColor(Qt::white));
        QVERIFY(g->isLabelDisplayEnabled());
    } else if (kind == "Graph") {
        QCOMPARE(g->gaugeType(), QMETER_GRAPH);
        QCOMPARE(g->background().alpha(), 0);
        QCOMPARE(g->foreground(), QColor(Qt::white));
    } else if (kind == "G Meter") {
        QCOMPARE(g->gaugeType(), QMETER_GMETER);
        // A G-meter shows two axes, so it is bound to the pair whichever of them was picked: 2001
        // becomes its channel with row 1 as the main value, and row 0 supplies the second one.
        QCOMPARE(g->channel(), 2001);
        QCOMPARE(g->floatchptr(), &local_to_zarn.records[1].data);
        QCOMPARE(g->secondaryFloatchptr(), &local_to_zarn.records[0].data);
        QCOMPARE(g->stateColor(GAUGE_NORMAL), QColor(0, 0, 255, 192));
        QCOMPARE(g->cautionMax(), 2.0);
        QCOMPARE(g->normalMin(), -2.0);
    } else if (kind == "Symbol") {
        QCOMPARE(g->stateColor(GAUGE_NORMAL), QColor(Qt::gray));
        QVERIFY(g->isLabelDisplayEnabled());
        QVERIFY(!g->label().isEmpty());
    }
}

// A deleted gauge stays in its slot, hidden and marked not to be saved. With the table full, such
// a slot is the one place for a new gauge; once it too is in use, adding must be refused.
void TestCustomize::fullGaugeTable()
{
    TempRoot root;
    auto window = startWindow(1);
    const int p = plainChannel();
    // Sixteen gauges to a row, 50 pixels apart: slot 17 lands at (50, 50). At 40 pixels they don't
    // overlap, so the press on the fifth meets that gauge alone.
    for (int i = 0; i < MAX_SCREEN_GAUGES; ++i) {
        window->m_gauges[i] = new QMeter(40, 40, QMETER_DIGITAL, window.get(), false);
        window->m_gauges[i]->move(i % 16 * 50, i / 16 * 50);
    }
    // Filling the slots directly bypasses the window's own counting, so the count has to be set to
    // match.
    window->m_gaugeCount = MAX_SCREEN_GAUGES;
    window->setAllGaugeEditMode(true);

    // Delete the fifth through its press menu; it stays hidden in its slot.
    QPointer<QMeter> hidden = window->m_gauges[4];
    deleteThroughPressMenu(hidden, QPoint(20, 20));
    QVERIFY(hidden && hidden->donotsave());
    // Puts the hidden gauge on the engine-speed list as well. When its slot is taken over and the
    // gauge destroyed, this pointer has to be cleared too, or the next engine-speed push would go
    // to a deleted object.
    window->m_rpmGauges[1] = hidden;

    addGaugeThroughMenu(window.get(), QPoint(400, 300), p, QStringLiteral("Bargraph"));
    // A QPointer turns null when its object is destroyed, so this shows that the old gauge was
    // really deleted and not merely dropped from the table. The count stays the same, since the
    // new gauge replaces one in its slot.
    QVERIFY(!hidden);
    QVERIFY(!window->m_rpmGauges[1]);
    QVERIFY(window->m_gauges[4]);
    QCOMPARE(window->m_gauges[4]->gaugeType(), QMETER_BARGRAPH);
    QCOMPARE(window->m_gaugeCount, MAX_SCREEN_GAUGES);

    // The pointers are copied so that the refused attempt can be shown to have left each slot as
    // it was.
    QMeter *before[MAX_SCREEN_GAUGES];
    std::copy(std::begin(window->m_gauges), std::end(window->m_gauges), before);
    BoxWatch boxes;
    addGaugeThroughMenu(window.get(), QPoint(400, 300), p, QStringLiteral("Analog"));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("No more gauges are allowed.")});
    QVERIFY(std::equal(std::begin(before), std::end(before), std::begin(window->m_gauges)));
}

// A gauge added into the slot of one deleted in the same session stands on
// top of the others, and so it stands once its page is shown again after
// the save.
void TestCustomize::addedGaugeStaysOnTopWhenShownAgain()
{
    TempRoot root;
    auto window = startWindow(1);
    const int p = plainChannel();
    window->setAllGaugeEditMode(true);
    addGaugeThroughMenu(window.get(), QPoint(200, 240), p, QStringLiteral("Digital"));
    addGaugeThroughMenu(window.get(), QPoint(400, 240), p, QStringLiteral("Digital"));
    QVERIFY(window->m_gauges[0] && window->m_gauges[1]);
    deleteThroughPressMenu(window->m_gauges[0], QPoint(20, 20));
    addGaugeThroughMenu(window.get(), QPoint(400, 240), p, QStringLiteral("Bargraph"));
    QCOMPARE(window->m_gauges[0]->gaugeType(), QMETER_BARGRAPH);

    // Qt paints siblings in the order of the parent's child list, the last one on top, so a higher
    // index means nearer the front. Gives -1 when no gauge of the kind is in the table.
    const auto stacking = [&window](qmeter_gaugetype kind) {
        for (QMeter *g : window->m_gauges)
            if (g && g->gaugeType() == kind)
                return window->children().indexOf(g);
        return qsizetype(-1);
    };
    // The bar graph sits in slot 0 and the read-out in slot 1, so stacking by slot order would put
    // the bar graph underneath. The comparison is made after the add, after the save and after the
    // page is read back.
    QVERIFY(stacking(QMETER_BARGRAPH) > stacking(QMETER_DIGITAL));
    window->saveSettings(false, QString());
    QVERIFY(stacking(QMETER_BARGRAPH) > stacking(QMETER_DIGITAL));
    window->restoreSettings(window.get(), QString()); // the page shown again
    // Two gauges come back, not three: the deleted one wasn't stored.
    QCOMPARE(window->m_gaugeCount, 2);
    // Without this check a missing read-out, at -1, would let the next comparison pass.
    QVERIFY(stacking(QMETER_DIGITAL) >= 0);
    QVERIFY(stacking(QMETER_BARGRAPH) > stacking(QMETER_DIGITAL));
}

// The first entry of both tables is taken by another gauge. The new one has to go into the next
// free entry of each, leave the first alone and appear on the engine-speed list once.
void TestCustomize::engineSpeedGaugeTakesItsSlot()
{
    TempRoot root;
    auto window = startWindow(1);
    auto *other = new QMeter(50, 50, QMETER_DIGITAL, window.get(), false);
    window->m_rpmGauges[0] = other;
    window->m_gauges[0] = other;
    addGaugeThroughMenu(window.get(), QPoint(400, 240), 2, QStringLiteral("Bargraph"));
    QMeter *g = window->m_gauges[1];
    QVERIFY(g);
    QCOMPARE(g->channel(), 1);
    QCOMPARE(window->m_rpmGauges[1], g);
    QVERIFY(!window->m_rpmGauges[2]);
}

void TestCustomize::pickerAcceptedWithoutChoiceAddsNothing()
{
    TempRoot root;
    auto window = startWindow(1);
    // Closes (and counts) every pop-up menu from the moment the picker is
    // answered: the kind menu must not come.
    int kindMenus = 0;
    // Started only as the picker is accepted. Running from the beginning, it would close the
    // customize menu before Add... could be chosen.
    QTimer menuWatch;
    menuWatch.setInterval(10);
    QObject::connect(&menuWatch, &QTimer::timeout, [&kindMenus] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            ++kindMenus;
            menu->close();
        }
    });
    answerMenuPath({QStringLiteral("Add..."), QStringLiteral(" Gauge")}, [&menuWatch] {
        answerNextModal([&menuWatch](QWidget *w) {
            auto *picker = qobject_cast<monitorParameterSelectDialog *>(w);
            QVERIFY(picker);
            // Clears both the current item and the selection, so no trace of a choice is left when
            // the picker is accepted.
            picker->channelList()->setCurrentItem(nullptr);
            picker->channelList()->clearSelection();
            menuWatch.start();
            picker->accept();
        });
    });
    pressOnScreen(window.get(), QPoint(400, 240));
    QCOMPARE(kindMenus, 0);
    for (QMeter *g : window->m_gauges)
        QVERIFY(!g);
    QCOMPARE(window->m_gaugeCount, 0);
}

// `placed` is the gauge centred on the touch and then pushed back inside 800 by 480. The graph at
// (740, 455) would start at (640, 355), but may start no further than 800 - 200 = 600 and 480 -
// 200 = 280.
void TestCustomize::gaugeNearTheEdgeStaysOnScreen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QRect>("placed");
    QTest::newRow("graph at the bottom right")
        << "Graph" << QPoint(740, 455) << QRect(600, 280, 200, 200);
    QTest::newRow("dial at the top left") << "Analog" << QPoint(5, 5) << QRect(0, 0, 200, 200);
    QTest::newRow("engine-speed bar at the bottom")
        << "RPM Bar" << QPoint(400, 470) << QRect(25, 380, 750, 100);
    // These two take their size from the channel's look (96 x 60, 200 x 72).
    QTest::newRow("read-out at the top right")
        << "Digital" << QPoint(795, 2) << QRect(704, 0, 96, 60);
    // Only the direction that runs over is corrected: x would be 60 - 100 = -40 and becomes 0,
    // while y stays at 240 - 36 = 204.
    QTest::newRow("bar graph at the left edge")
        << "Bargraph" << QPoint(60, 240) << QRect(0, 204, 200, 72);
}

void TestCustomize::gaugeNearTheEdgeStaysOnScreen()
{
    QFETCH(QString, kind);
    QFETCH(QPoint, at);
    QFETCH(QRect, placed);
    TempRoot root;
    auto window = startWindow(1);
    addGaugeThroughMenu(window.get(), at, plainChannel(), kind);
    QMeter *g = window->m_gauges[0];
    QVERIFY(g);
    QCOMPARE(g->geometry(), placed);
    QVERIFY(window->rect().contains(g->geometry()));
}

// The two flags say where the gauge must be listed after the change: on the engine-speed list, and
// as the window's air-fuel meter.
void TestCustomize::reboundGaugeFollowsItsLists_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("from"); // picker numbers
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("engineSpeed");
    QTest::addColumn<bool>("airFuel");
    QTest::newRow("engine-speed bar to MAP") << "Bargraph" << 2 << 33 << false << false;
    QTest::newRow("MAP dial to engine speed") << "Analog" << 33 << 2 << true << false;
    QTest::newRow("air-fuel meter to MAP") << "AFR Meter" << 7 << 33 << false << false;
    QTest::newRow("air-fuel meter to AFR Right") << "AFR Meter" << 7 << 9 << false << true;
}

// The window keeps extra pointers to engine-speed and air-fuel gauges. Giving a gauge another
// channel through its dialog must bring these into line, or the gauge would be fed from the old
// source or not at all.
void TestCustomize::reboundGaugeFollowsItsLists()
{
    QFETCH(QString, kind);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, engineSpeed);
    QFETCH(bool, airFuel);
    TempRoot root;
    auto window = startWindow(1);
    addGaugeThroughMenu(window.get(), QPoint(400, 240), from, kind);
    QMeter *g = window->m_gauges[0];
    QVERIFY(g);
    // The tick passes over gauges that are being edited, so the mode is left before the values are
    // checked.
    window->setAllGaugeEditMode(false);

    {
        customizeMenu dialog(g);
        answerNextModal([to](QWidget *w) { pickChannel(w, to); });
        dialog.sourceButton()->click();
    }
    QCOMPARE(g->channel(), to - 1);
    // Counts the entries rather than looking for one, so a gauge listed twice fails as well.
    QCOMPARE(std::count(std::begin(window->m_rpmGauges), std::end(window->m_rpmGauges), g),
             engineSpeed ? 1 : 0);
    QCOMPARE(window->m_afrMeter == g, airFuel);

    // What the screen shows: the new channel's value, fed by the tick or by
    // the engine-speed push.
    window->m_displayTimer->stop();
    {
        // Indexes here are channels, one below the picker numbers: engine speed 2 is Monitor[1],
        // MAP 33 is Monitor[32]. Each channel gets a value of its own, so the gauge's reading
        // tells which one feeds it.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        Monitor[1] = float_channel{2500.0f, 0};
        Monitor[6] = float_channel{13.0f, 0};
        Monitor[8] = float_channel{12.5f, 0};
        Monitor[32] = float_channel{55.0f, 0};
    }
    window->handleupdateParameters();
    // Pushed after the tick and with a value other than the 2500 in Monitor[1]. An engine-speed
    // gauge must end at 3000, and a gauge that has left the list must not take this value.
    window->handleRPMUpdate(3000.0f);
    const double expected = engineSpeed ? 3000.0 : to == 9 ? 12.5 : 55.0;
    QVERIFY2(std::abs(g->value() - expected) < 1.0, qPrintable(QString::number(g->value())));
}

// Follows one switch from no channel to an own output and on to a controller output, checking
// after each step which side hears a tap.
void TestCustomize::newSwitchIsWiredOnceItHasAChannel()
{
    TempRoot root;
    auto window = startWindow(1);
    // Its dialog is closed without a choice.
    answerMenuPath({QStringLiteral("Add..."), QStringLiteral(" Switch")},
                   [] { answerNextModal([](QWidget *w) { w->close(); }); });
    pressOnScreen(window.get(), QPoint(120, 90));
    SwitchedOutput *sw = window->m_switches[0];
    QVERIFY(sw);
    QCOMPARE(sw->pos(), QPoint(120, 90));
    QCOMPARE(sw->text(), QStringLiteral("Switch"));
    QCOMPARE(sw->channel(), 0);
    // The count isn't raised by adding this switch, so whether one is there has to be seen from
    // its slot.
    QCOMPARE(window->m_switchCount, 0);
    window->setAllGaugeEditMode(false);

    // One spy for each route a tap can take: the display's own outputs are confirmed by the input
    // scan, the controller's by the bridge.
    QSignalSpy local(window->inputScan(), &localSensorReadThread::changeLocalOutputProcessed);
    QSignalSpy remote(window->bridge(), &CanCommunications::changeOutputProcessed);
    local_to_zarn.records[17].io_type = 7; // own output 12 drives pin 2

    // Unwired: a tap reaches nobody.
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(local.count() + remote.count(), 0);

    // Setting the same channel again must not connect the switch again. Three connections would
    // turn the one tap below into three signals.
    for (int i = 0; i < 3; ++i)
        sw->setChannel(12);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(local.count(), 1);
    QCOMPARE(local.at(0).at(0).toInt(), 12);
    QCOMPARE(remote.count(), 0);
    QCOMPARE(sw->shownValue(), local.at(0).at(1).toFloat());

    // Moving to a controller output must also undo the earlier wiring: the tap gives one signal
    // from the bridge, and the count of local ones stays at 1.
    for (int i = 0; i < 2; ++i)
        sw->setChannel(4);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 5));
    // The bridge's answer doesn't come within the click, so it has to be waited for. The exact
    // count is checked once the first has arrived.
    QVERIFY(waitUntil([&] { return remote.count() > 0; }));
    QCOMPARE(remote.count(), 1);
    QCOMPARE(remote.at(0).at(0).toInt(), 4);
    QCOMPARE(local.count(), 1);
    // Only the bridge's confirmations reach it now.
    const float shown = sw->shownValue();
    // 1 - shown is the opposite of what the switch shows, so a confirmation that is taken can be
    // seen. The one from the input scan carries the right number, 4, but comes from the side the
    // switch no longer listens to.
    emit window->inputScan()->changeLocalOutputProcessed(4, 1.0f - shown);
    QCOMPARE(sw->shownValue(), shown);
    emit window->bridge()->changeOutputProcessed(4, 1.0f - shown);
    QCOMPARE(sw->shownValue(), 1.0f - shown);
}

void TestCustomize::addedItemStaysOnScreen_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("switch at the bottom right") << " Switch" << QPoint(790, 470);
    QTest::newRow("label at the bottom right") << " Label" << QPoint(795, 475);
    QTest::newRow("switch at the bottom") << " Switch" << QPoint(300, 460);
}

// A switch or label added near an edge lies wholly on the screen, also once
// its dialog has made it larger, and the layout saved keeps it there.
void TestCustomize::addedItemStaysOnScreen()
{
    QFETCH(QString, entry);
    QFETCH(QPoint, at);
    TempRoot root;
    auto window = startWindow(1);
    const bool isSwitch = entry == QLatin1String(" Switch");
    MainWindow *w = window.get();
    // The item already stands in its slot while its dialog is open, so the handler can enlarge it
    // there. Just one of the two pointers is set, depending on the entry chosen. The growth comes
    // after the first placing, so the item has to be fitted to the screen again when the dialog
    // closes.
    answerMenuPath({QStringLiteral("Add..."), entry}, [w] {
        answerNextModal([w](QWidget *dialog) {
            // What the dialog may do: a larger font.
            if (SwitchedOutput *sw = w->m_switches[0])
                sw->setPixelSize(40);
            if (ScreenLabel *label = w->m_labels[0]) {
                QFont font = label->font();
                font.setPixelSize(40);
                label->setFont(font);
            }
            dialog->close();
        });
    });
    pressOnScreen(w, at);
    QWidget *item = isSwitch ? static_cast<QWidget *>(w->m_switches[0])
                             : static_cast<QWidget *>(w->m_labels[0]);
    QVERIFY(item);
    // Shows that the larger font took effect; otherwise the next check would be passed by an item
    // of its first, small size.
    QVERIFY(item->height() > 40);
    QVERIFY2(QRect(0, 0, 800, 480).contains(item->geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(item->x())
                            .arg(item->y())
                            .arg(item->width())
                            .arg(item->height())));

    // The stored place must be the corrected one. With the place of the touch in the settings, the
    // item would hang over the edge when the page is next read.
    w->saveSettings(false, QString());
    QSettings s(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    const QString key =
        isSwitch ? QStringLiteral("Layout1/outputs/1/pos") : QStringLiteral("Layout1/labels/1/pos");
    QCOMPARE(s.value(key).toString(), QStringLiteral("(%1,%2)").arg(item->x()).arg(item->y()));
}

// Each point lies inside the button of that name, which the test confirms before it taps.
void TestCustomize::tapOnAHiddenScreenButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("Next") << "Next" << QPoint(750, 230);
    QTest::newRow("Prev") << "Prev" << QPoint(50, 230);
    QTest::newRow("Menu") << "Menu" << QPoint(750, 25);
}

// In customize mode, with the screen buttons hidden (their time ran out
// while the add menu stood open), a tap where one stands brings them back
// and opens nothing: the user aimed at the button.
void TestCustomize::tapOnAHiddenScreenButton()
{
    QFETCH(QString, button);
    QFETCH(QPoint, at);
    TempRoot root;
    auto window = startWindow(1);
    // The taps below go through Qt's normal delivery, unlike pressOnScreen, so the window has to
    // be on the screen first.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Set directly to get into the mode without the entry box and without waiting out the
    // debounce.
    window->m_editMode = true;
    window->doHideScreenButtons();
    QPushButton *target = nullptr;
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (b->text() == button)
            target = b;
    QVERIFY(target);
    QVERIFY(target->isHidden());
    QVERIFY(target->geometry().contains(at));

    // Closes and counts every pop-up menu: the customize menu would block
    // the press until closed.
    int menus = 0;
    // Started before the tap, as a menu would keep the click from returning; the timer still fires
    // inside the menu's own event loop.
    QTimer menuWatch;
    menuWatch.setInterval(10);
    QObject::connect(&menuWatch, &QTimer::timeout, [&menus] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            ++menus;
            menu->close();
        }
    });
    menuWatch.start();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, at);
    QCOMPARE(menus, 0);
    QVERIFY(!target->isHidden());
    // The tap on Next or Prev must show the buttons without changing the page as well.
    QCOMPARE(window->currentScreen(), 1);
    QVERIFY(window->m_editMode);

    // Elsewhere on the screen a tap still opens the customize menu.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(400, 240));
    QCOMPARE(menus, 1);
}

void TestCustomize::fullLabelAndSwitchTables()
{
    TempRoot root;
    auto window = startWindow(1);
    // Fills all slots through references to them. The window is the parent of each item, so it
    // destroys them at the end.
    for (auto &slot : window->m_labels)
        slot = new ScreenLabel(window.get());
    for (auto &slot : window->m_switches)
        slot = new SwitchedOutput(window.get(), 0);
    const struct {
        const char *entry;
        const char *text;
    } cases[] = {{" Label", "No more labels are allowed."},
                 {" Switch", "No more switches are allowed."}};
    for (const auto &c : cases) {
        // A fresh watch for each entry, so the texts of the first case don't count in the second.
        BoxWatch boxes;
        answerMenuPath({QStringLiteral("Add..."), QLatin1String(c.entry)});
        pressOnScreen(window.get(), QPoint(10, 10));
        QCOMPARE(boxes.texts, QStringList{QLatin1String(c.text)});
    }
    // Counts the window's children and not the slots: an item made and then refused would still
    // hang on the window although no slot points to it.
    QCOMPARE(window->findChildren<ScreenLabel *>().size(), int(MAX_SCREEN_LABELS));
    QCOMPARE(window->findChildren<SwitchedOutput *>().size(), int(MAX_SCREEN_SWITCHES));

    // With a free slot the label is made, labelled and edited at once.
    delete window->m_labels[7];
    // The slot is cleared along with the delete, since a pointer left in it would make the slot
    // look taken.
    window->m_labels[7] = nullptr;
    bool dialogShown = false;
    answerMenuPath({QStringLiteral("Add..."), QStringLiteral(" Label")}, [&] {
        answerNextModal([&](QWidget *w) {
            dialogShown = qobject_cast<customizeLabelMenu *>(w) != nullptr;
            w->close();
        });
    });
    pressOnScreen(window.get(), QPoint(250, 60));
    QVERIFY(dialogShown);
    ScreenLabel *label = window->m_labels[7];
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Label"));
    // A label gets its top left corner at the touch, where a gauge is centred on it.
    QCOMPARE(label->pos(), QPoint(250, 60));
    QCOMPARE(label->font().pixelSize(), 20);
    QVERIFY(label->editEnabled());
}

void TestCustomize::exportLayout_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("proposed name") << true;
    QTest::newRow("name cleared") << false;
}

void TestCustomize::exportLayout()
{
    QFETCH(bool, typed);
    TempRoot root;
    auto window = startWindow(0);
    // The proposed name carries the time to the minute. The time is taken before and after the
    // export, and either is accepted, in case the minute turns in between.
    const QString early = QDateTime::currentDateTime().toString(QStringLiteral("MMddHHmm"));
    QString proposed;
    BoxWatch boxes;
    answerMenuPath({QStringLiteral("Layout..."), QStringLiteral("Export...")}, [&] {
        answerNextModal([&](QWidget *w) {
            auto *d = qobject_cast<dlgFileBrowser *>(w);
            if (!d)
                return w->close(), void();
            // Read before the field is cleared, so the proposal is checked in both rows.
            proposed = d->fileNameEdit()->text();
            if (typed)
                d->internalButton()->setChecked(true);
            else
                d->fileNameEdit()->clear(); // on the stick the dialog opens on
            d->action1Button()->click();
        });
    });
    pressOnScreen(window.get(), QPoint(400, 240));
    const QString late = QDateTime::currentDateTime().toString(QStringLiteral("MMddHHmm"));
    QVERIFY2(proposed == "Dash_layout_" + early || proposed == "Dash_layout_" + late,
             qPrintable(proposed));
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY(!QApplication::activeModalWidget());
    if (typed) {
        QCOMPARE(iniFiles(root), QStringList{proposed + ".ini"});
        // The file's group is plain Layout, without the screen number used in the settings, so it
        // can be imported on any screen. Screen 0 has seven gauges, hence the 7.
        QSettings exported(root.real("/internal/" + proposed + ".ini"), QSettings::IniFormat);
        QCOMPARE(exported.value(QStringLiteral("Layout/analogMeters/size")).toInt(), 7);
    } else {
        // With no name there is nothing to write to. The second check covers the stick's own path,
        // which must not have become a file.
        QCOMPARE(iniFiles(root), QStringList());
        QVERIFY(!QFileInfo(root.real(QStringLiteral("/media/sda1"))).isFile());
    }
}

void TestCustomize::importLayout_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("taken");
    // A layout of one gauge: screen 0 has seven, so the count tells the imported layout from the
    // old one. The doubled backslashes stand for single ones in the file, where they separate a
    // key's parts.
    QTest::newRow("layout") << QByteArray("[Layout]\nv=6\nanalogMeters\\1\\gaugeType=2\n"
                                          "analogMeters\\1\\size=\"(100,50)\"\n"
                                          "analogMeters\\1\\pos=\"(10,20)\"\n"
                                          "analogMeters\\1\\channel=34\n"
                                          "analogMeters\\size=1\n")
                            << true;
    QTest::newRow("no layout group") << QByteArray("[Other]\nx=1\n") << false;
    QTest::newRow("not a settings file") << QByteArray("\x01\x02[[[\n=\n", 8) << false;
}

// The import is done in customize mode on screen 0 and must leave the mode on whether or not the
// file is accepted.
void TestCustomize::importLayout()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, taken);
    TempRoot root;
    QVERIFY(root.writeFile(QStringLiteral("/internal/screen.ini"), contents));
    auto window = startWindow(0);
    window->setAllGaugeEditMode(true);
    const QByteArray before = root.readFile(settingsFile);
    // Goes null when the gauge is destroyed, which tells a layout built anew from one left
    // standing.
    QPointer<QMeter> first = window->m_gauges[0];
    // An unsaved move: a refused file must not save it over the stored layout.
    first->move(first->pos() + QPoint(13, 7));

    BoxWatch boxes;
    answerImportOf(QStringLiteral("screen.ini"));
    pressOnScreen(window.get(), QPoint(400, 240));
    QVERIFY(window->m_editMode);
    // An accepted layout replaces the gauges, opens the new ones for editing and is stored under
    // the current screen at once, without a press of Save.
    if (taken) {
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY(!first);
        QCOMPARE(window->m_gaugeCount, 1);
        QVERIFY(window->m_gauges[0]->isEditEnabled());
        QSettings s(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
        QCOMPARE(s.value(QStringLiteral("Layout0/analogMeters/size")).toInt(), 1);
        QCOMPARE(s.value(QStringLiteral("Layout0/analogMeters/1/pos")).toString(),
                 QStringLiteral("(10,20)"));
    } else {
        // One box, naming the file. The gauges on the screen and the bytes of the settings file
        // both stay as they were.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts[0].contains(QStringLiteral("/internal/screen.ini")));
        QCOMPARE(window->m_gauges[0], first.data());
        QCOMPARE(window->m_gaugeCount, 7);
        QCOMPARE(root.readFile(settingsFile), before);
    }
}

// A layout group of a graph and a round dial on channel 34, 0 to 100, no
// averaging. The graph is drawn plain: white axes and value mark on black,
// the trace green in every state, no label, scale numbers or grid.
static QByteArray graphLayout(const char *group)
{
    // The group is a parameter because the same layout is used twice: as Layout in a file to
    // import, and as Layout1 in the settings, where it is screen 1. Colours are decimal forms of
    // alpha, red, green and blue: 4278255360 is FF00FF00 in hexadecimal, opaque green.
    QByteArray keys = QByteArray("[") + group + "]\nv=6\nanalogMeters\\size=2\n";
    for (const char *key : {"1\\gaugeType=9",
                            "1\\size=\"(200,200)\"",
                            "1\\pos=\"(10,20)\"",
                            "1\\label=Graph",
                            "1\\channel=34",
                            "1\\minValue=0",
                            "1\\maxValue=100",
                            "1\\steps=0",
                            "1\\av=0",
                            "1\\displayLabel=false",
                            "1\\scaleValues=false",
                            "1\\foreground=4294967295",
                            "1\\background=4278190080",
                            "1\\c0=4278255360",
                            "1\\c1=4278255360",
                            "1\\c2=4278255360",
                            "1\\c3=4278255360",
                            "1\\c4=4278255360",
                            "2\\gaugeType=0",
                            "2\\size=\"(200,200)\"",
                            "2\\pos=\"(300,20)\"",
                            "2\\label=Dial",
                            "2\\channel=34",
                            "2\\minValue=0",
                            "2\\maxValue=100",
                            "2\\av=0"})
        keys += QByteArray("analogMeters\\") + key + "\n";
    return keys;
}

// The value each gauge holds at its first paint, while it lives.
class FirstPaints : public QObject {
public:
    // Create this before the window whose gauges it is to watch. A filter on the application sees
    // an event before the widget does, so the value read is the one about to be drawn.
    FirstPaints() { qApp->installEventFilter(this); }
    QHash<const QObject *, double> values;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *gauge = qobject_cast<QMeter *>(watched);
        if (event->type() == QEvent::Paint && gauge && !values.contains(gauge)) {
            values.insert(gauge, gauge->value());
            // Entries are keyed by address, and a new gauge may be given the address of a deleted
            // one. Without the removal its first paint would be taken for a later one and not
            // recorded.
            connect(gauge, &QObject::destroyed, this, [this, gauge] { values.remove(gauge); });
        }
        // False passes the event on; true would keep the gauges from being painted.
        return false;
    }
};

// `how` names the way in which the gauges come to be made, and `silentFirst` starts the channel
// without data.
void TestCustomize::graphFollowsItsChannelWhenMadeAnew_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("silentFirst");
    QTest::newRow("imported in customize mode") << "import" << false;
    QTest::newRow("imported in customize mode, channel silent at first") << "import" << true;
    QTest::newRow("imported, customize left with Save") << "import and save" << false;
    QTest::newRow("screen shown in customize mode") << "page in customize" << false;
    QTest::newRow("screen shown") << "page" << false;
    QTest::newRow("screen read at start-up") << "start" << false;
    QTest::newRow("default layout made at start-up") << "default" << false;
}

// Gauges made anew are first painted with their channels' values, not the 0
// they are built with. A graph made anew while its channel reads 50 (or
// nothing, then 50), then 70, draws what the channel read: no dip to 0 as
// it is made (its value mark included), no flat line of the value it had
// when customize mode began, and no step back to that value as the mode is
// left. The display tick runs as the program runs it, one every 33 ms, each
// followed by the paints it asks for.
void TestCustomize::graphFollowsItsChannelWhenMadeAnew()
{
    QFETCH(QString, how);
    QFETCH(bool, silentFirst);
    TempRoot root;
    QVERIFY(root.writeFile(QStringLiteral("/internal/graph.ini"), graphLayout("Layout")));
    QVERIFY(root.writeFile(settingsFile, graphLayout("Layout1")));
    // Traces are kept by channel, outside the gauges, so points drawn in an earlier row would
    // otherwise turn up in this one.
    resetGraphTraces();
    float reading = 50.0f;
    uint32_t status = silentFirst ? CHANNEL_STATUS_NODATA : 0;
    // Writes the present `reading` and `status`, both taken by reference: changing either variable
    // later takes effect at the next tick. A silent channel holds 0 together with its status.
    const auto channelReads = [&] {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        Monitor[34] = {status == CHANNEL_STATUS_NODATA ? 0.0f : reading, status};
    };
    // The fake clock starts from the present time, so times the program has already taken don't
    // lie in its future.
    platform::useFakeClock(platform::monotonicUs());
    // Declared before the window and therefore run after the window is destroyed, also when a
    // failed check returns early.
    const auto realClock = qScopeGuard([] { platform::useRealClock(); });
    FirstPaints firstPaints;
    std::unique_ptr<MainWindow> window;
    // These two rows need the channels filled before Initialize makes the gauges, so the window is
    // built here step by step. Channel 34 is written last, over the general filling.
    if (how == "start" || how == "default") {
        // As started, but with the channels read already as the screen is.
        window = std::make_unique<MainWindow>();
        window->setGeometry(0, 0, 800, 480);
        {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            for (int i = 0; i < MONITOR_ENTRIES; ++i)
                Monitor[i] = {float(100 + i % 40), 0}; // far from 0 in any units
        }
        channelReads();
        window->Initialize(how == "start" ? QStringLiteral("1") : QStringLiteral("0"));
    } else {
        window = startWindow(0);
    }
    // From here the test makes the ticks itself, each with a known step of the clock.
    window->m_displayTimer->stop();
    // The order matters: first the time moves, then the channel gets its value, then the gauges
    // take it, and last the paints are carried out.
    const auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            platform::advanceFakeClock(33000);
            channelReads();
            window->handleupdateParameters();
            QApplication::processEvents();
        }
    };
    const auto customize = [&] {
        answerNextMessageBox(QStringLiteral("OK"));
        window->handleCustomizeButton();
    };
    // 35 ticks of 33 ms make 1155 ms, more than the second in which the button ignores a press.
    tick(35); // past the Customize button's debounce
    if (how == "import" || how == "import and save") {
        customize();
        tick(5);
        answerImportOf(QStringLiteral("graph.ini"));
        pressOnScreen(window.get(), QPoint(400, 240));
    } else if (how == "page in customize") {
        customize();
        tick(5);
        // Changing the page in customize mode asks about saving first. Discard leaves the stored
        // layout of screen 1 to be loaded as it was written.
        answerNextMessageBox(QStringLiteral("Discard"));
        window->handleScreenChange(1);
    } else if (how == "page") {
        window->handleScreenChange(1);
    }
    // What the screen shows before the next tick.
    QApplication::processEvents();
    // Three stretches of 20 ticks, 660 ms each: the starting state, then 50 with the status
    // cleared, then 70. Without `silentFirst` the first two are one run at 50.
    tick(20);
    status = 0;
    tick(20);
    reading = 70.0f;
    tick(20);
    if (how == "import and save") {
        // Pressed between two ticks, a column after the last.
        platform::advanceFakeClock(60000);
        window->handleCustomizeButton();
        QVERIFY(!window->m_editMode);
        tick(20);
    }
    int painted = 0;
    for (QMeter *g : window->m_gauges) {
        if (!g)
            continue;
        QVERIFY2(firstPaints.values.contains(g), qPrintable(g->label()));
        const double first = firstPaints.values[g];
        // A reading of 50, or of 100 to 139 for the other channels, lies well above 30, while a
        // gauge painted as built would show 0. With a silent channel 0 is what it holds, so the
        // row is let off.
        QVERIFY2(silentFirst || first > 30, qPrintable(g->label() + ": " + QString::number(first)));
        ++painted;
    }
    // Guards the loop above, which would pass on an empty table.
    QVERIFY(painted >= 2);
    if (how == "default")
        return; // it holds no graph
    QMeter *graph = window->m_gauges[0];
    QVERIFY(graph && graph->gaugeType() == QMETER_GRAPH);
    QCOMPARE(graph->isEditEnabled(), how == "import" || how == "page in customize");
    if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR"))
        window->grab().save(qEnvironmentVariable("VELTRA_SHOT_DIR") + "/graph-made-anew-" +
                            QString(how).replace(' ', '-') + ".png");

    // The trace: 50, then 70 from its first 70 on; nothing else but gaps.
    QList<double> drawn;
    // The trace is looked up by the channel the graph reads. A value that isn't a number marks a
    // gap and is left out.
    for (const GraphPoint &point : graphTraceFor(graph->floatchptr())->points())
        if (!std::isnan(point.value))
            drawn << point.value;
    QVERIFY(!drawn.isEmpty());
    // If 70 never came, `risen` is -1 and each point must be 50; the check on the last point then
    // fails. Otherwise the points before `risen` must be 50 and those from it on 70, so neither a
    // dip nor a step back gets through.
    const qsizetype risen = drawn.indexOf(70.0);
    for (qsizetype i = 0; i < drawn.size(); ++i)
        QVERIFY2(drawn[i] == (risen >= 0 && i >= risen ? 70.0 : 50.0),
                 qPrintable(
                     QStringLiteral("point %1 of %2: %3").arg(i).arg(drawn.size()).arg(drawn[i])));
    QCOMPARE(drawn.last(), 70.0);

    // The picture: below a reading of 25 (the lowest quarter of the plot,
    // which ends at row 189) neither the trace nor the value mark beside the
    // axis (column 5) is drawn; the trace is drawn above it.
    const QImage shot = graph->grab().toImage();
    // Limits rather than exact colours, as smoothed lines mix with the black behind them.
    const auto green = [](QRgb c) { return qGreen(c) > 200 && qRed(c) < 80 && qBlue(c) < 80; };
    const auto white = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; };
    int traced = 0;
    // The scale of 0 to 100 spreads over 188 rows, so a quarter is 47 and `low` holds for rows 143
    // to 188. Columns 3 and 4 are where a mark left of the axis would show; the trace is looked
    // for from column 6 on.
    for (int y = 1; y < 189; ++y) {
        const bool low = y > 189 - 188 / 4;
        for (int x = 3; x < 5; ++x)
            QVERIFY2(!low || !white(shot.pixel(x, y)), qPrintable(QString::number(y)));
        for (int x = 6; x < shot.width() - 1; ++x) {
            if (!green(shot.pixel(x, y)))
                continue;
            QVERIFY2(!low, qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
            ++traced;
        }
    }
    // An empty plot would pass the checks on the low rows, so some trace must have been seen.
    QVERIFY(traced > 0);
}

void TestCustomize::askToSaveChanges_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("saved");
    QTest::newRow("save") << QStringLiteral("Save") << true;
    QTest::newRow("discard") << QStringLiteral("Discard") << false;
}

// Moves a gauge, answers the question and reads the stored place back. Both rows share one check:
// the new place is in the settings exactly when Save was pressed.
void TestCustomize::askToSaveChanges()
{
    QFETCH(QString, button);
    QFETCH(bool, saved);
    TempRoot root;
    auto window = startWindow(0);
    window->m_gauges[0]->move(11, 22);
    QString seen;
    answerNextMessageBox(button, &seen);
    window->askToSaveChanges();
    QCOMPARE(seen, QStringLiteral("Save Changes"));
    QSettings s(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
    QCOMPARE(s.value(QStringLiteral("Layout0/analogMeters/1/pos")).toString() ==
                 QStringLiteral("(11,22)"),
             saved);
}

void TestCustomize::customizeModeShowsLiveValues_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("screen shown after Discard") << "page";
    QTest::newRow("standalone turned off") << "standalone";
    QTest::newRow("first screens locked") << "locked";
    QTest::newRow("gauge added") << "added";
}

// In customize mode the tick leaves the gauges alone; whatever shows gauges
// there gives each one its channel's value of the moment (a silent channel
// then shows "No Data"), never the zero a gauge is built with.
void TestCustomize::customizeModeShowsLiveValues()
{
    QFETCH(QString, how);
    TempRoot root;
    // The page row begins on screen 1 so that going back leads to screen 0 with its gauges; the
    // row that adds gauges needs the empty screen 1.
    auto window = startWindow(how == "page" || how == "added" ? 1 : 0);
    // The mode is switched on before the channels get their values. From then on the tick leaves
    // the gauges alone, so a value seen later must come from the code that showed them.
    window->setAllGaugeEditMode(true);
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        for (int i = 0; i < MONITOR_ENTRIES; ++i)
            Monitor[i] = {float(100 + i % 40), 0}; // far from 0 in any units
    }
    if (how == "page") {
        answerNextMessageBox(QStringLiteral("Discard"));
        window->goPrevScreen();
        QCOMPARE(window->m_currentScreen, 0);
    } else if (how == "standalone") {
        // Earlier on and now off is the state left when standalone was turned off in the menu, and
        // the hook called next is what runs as that menu is left.
        g_prevstandalone_enabled = true;
        g_standalone_enabled = false;
        window->mainMenuExitHook();
    } else if (how == "locked") {
        // With the lock set, the gauges are made anew from the settings and the mode is applied to
        // them again. They can't be edited, but must show their values all the same.
        security_config = lock_screen_1_4_edit;
        window->restoreSettings(window.get(), QString());
        window->setAllGaugeEditMode(true);
    } else {
        addGaugeThroughMenu(window.get(), QPoint(400, 240), plainChannel(),
                            QStringLiteral("Bargraph"));
        // Engine speed has a route of its own to its gauges, so one of the two added gauges uses
        // it.
        addGaugeThroughMenu(window.get(), QPoint(400, 100), 2, QStringLiteral("Analog"));
    }
    QVERIFY(window->m_editMode);
    int fed = 0;
    for (QMeter *g : window->m_gauges) {
        // A gauge without a channel has nothing to show and is passed over; the count at the end
        // makes sure that at least two were really looked at.
        if (!g || !g->floatchptr())
            continue;
        QVERIFY2(g->value() > 30, qPrintable(g->label() + ": " + QString::number(g->value())));
        ++fed;
    }
    QVERIFY(fed >= 2);
}

// On the display's screen: its windows have no frames, as on the board, so
// that a dialog's place is measured as the driver sees it.
VELTRA_TEST_MAIN_ON_DISPLAY(TestCustomize)
#include "tst_customize.moc"
