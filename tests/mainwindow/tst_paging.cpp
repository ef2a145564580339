// Screens and paging on a running window: keys, presses on the bottom
// strip, the settings lock's bits, the main menu opened once and closed,
// and where pop-up menus open.
#include "gauges/pageindicator.h"
#include "mainwindow/mainwindow.h"
#include "menus/dashsecurity.h"
#include "menus/mainmenu.h"
#include "sensors/localsensorreadthread.h"
#include "support/eventwait.h"
#include "support/rowshare.h"
#include "support/temproot.h"

#include <QGraphicsView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>
#include <memory>

namespace {

// The size is fixed because the tests below press at absolute positions, such as the strip near y
// = 450, that hold only for a window of 800 by 480.
std::unique_ptr<MainWindow> startWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(QStringLiteral("0"));
    return window;
}

// Puts the window on a screen without going through its paging, so no save question can come up
// here. The screen may lie past the count, as some rows of keys_data() want; the dots are then
// held at the last one, so screen 6 of 4 shows dot 3.
void goTo(MainWindow &window, int screen)
{
    window.m_currentScreen = screen;
    window.pageIndicatorWidget()->setPage(qMin(screen, window.numpages() - 1));
}

// Arms an answer ("Discard") for a "Save Changes" box; *asked tells whether
// one came. The caller forgets the answer when the box had its chance.
std::shared_ptr<bool> expectSaveQuestion()
{
    // Shared with the handler, which may still be armed after this function has returned.
    auto asked = std::make_shared<bool>(false);
    answerNextModal([asked](QWidget *w) {
        // The handler must end whatever modal window turns up, or the call that opened it would
        // not return. Only the text "Save Changes" counts as asked; another message box is
        // discarded without setting the flag, and any other widget is closed.
        auto *box = qobject_cast<QMessageBox *>(w);
        *asked = box && box->text() == QStringLiteral("Save Changes");
        if (box)
            box->button(QMessageBox::Discard)->click();
        else
            w->close();
    });
    return asked;
}

} // namespace

// Each data row builds its own window in its own TempRoot, so paging state does not carry over
// between rows. The lock bits and the mismatch flag are globals, though, and have to be put back
// by hand.
class TestPaging : public QObject {
    Q_OBJECT
private slots:
    void init() { VELTRA_TAKE_ROW_SHARE(); }
    // Qt Test runs this after every row, also after a failed one, so a lock set in one test can't
    // hide buttons or silence the save question in the next.
    void cleanup() { security_config = 0; }
    void keys_data();
    void keys();
    void inputKeysPageWhateverWasTouched_data();
    void inputKeysPageWhateverWasTouched();
    void presses_data();
    void presses();
    void leavingAnEditedScreen_data();
    void leavingAnEditedScreen();
    void screenButtonsAndTheLock_data();
    void screenButtonsAndTheLock();
    void mainMenuOpensOnce();
    void menuClosedWithFewerScreens_data();
    void menuClosedWithFewerScreens();
    void menuPosition_data();
    void menuPosition();
};

void TestPaging::keys_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("screen");
    QTest::newRow("Right on the last") << 4 << 3 << int(Qt::Key_Right) << 0;
    QTest::newRow("PageDown") << 4 << 1 << int(Qt::Key_PageDown) << 2;
    QTest::newRow("Left on the first") << 4 << 0 << int(Qt::Key_Left) << 3;
    QTest::newRow("PageUp") << 4 << 2 << int(Qt::Key_PageUp) << 1;
    // From a screen past the count both directions lead back into range: Right from 6 of 4 goes to
    // the first screen, Left to the last.
    QTest::newRow("Right above the count") << 4 << 6 << int(Qt::Key_Right) << 0;
    QTest::newRow("Left above the count") << 4 << 6 << int(Qt::Key_Left) << 3;
    QTest::newRow("F5") << 4 << 2 << int(Qt::Key_F5) << 0;
    QTest::newRow("F6") << 4 << 0 << int(Qt::Key_F6) << 1;
    QTest::newRow("F7") << 4 << 0 << int(Qt::Key_F7) << 2;
    QTest::newRow("F8") << 4 << 0 << int(Qt::Key_F8) << 3;
    // The key for a screen that does not exist is refused, not wrapped or clamped: the window
    // stays on screen 1.
    QTest::newRow("F8 with 3 screens") << 3 << 1 << int(Qt::Key_F8) << 1;
    QTest::newRow("two screens wrap") << 2 << 1 << int(Qt::Key_Right) << 0;
}

void TestPaging::keys()
{
    QFETCH(int, pages);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, screen);
    TempRoot root;
    auto window = startWindow();
    window->setNumpages(pages);
    goTo(*window, start);
    // Has to be announced before the key is sent. It also makes the message a requirement, as Qt
    // Test fails a test whose ignored message never arrives.
    if (key == Qt::Key_F8 && pages < 4)
        QTest::ignoreMessage(QtDebugMsg, "invalid screen");
    QTest::keyClick(window.get(), Qt::Key(key));
    QCOMPARE(window->currentScreen(), screen);
    QCOMPARE(window->pageIndicatorWidget()->getPage(), qMin(screen, pages - 1));
}

void TestPaging::inputKeysPageWhateverWasTouched_data()
{
    QTest::addColumn<QString>("touched"); // before the key comes
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("step");
    const QStringList touches = {"nothing", "the screen", "Next", "Prev"};
    for (const QString &touched : touches) {
        QTest::addRow("%s, Left", qPrintable(touched)) << touched << int(Qt::Key_Left) << -1;
        QTest::addRow("%s, Right", qPrintable(touched)) << touched << int(Qt::Key_Right) << 1;
        QTest::addRow("%s, PageUp", qPrintable(touched)) << touched << int(Qt::Key_PageUp) << -1;
        QTest::addRow("%s, PageDown", qPrintable(touched)) << touched << int(Qt::Key_PageDown) << 1;
    }
}

void TestPaging::inputKeysPageWhateverWasTouched()
{
    QFETCH(QString, touched);
    QFETCH(int, key);
    QFETCH(int, step);
    TempRoot root;
    auto window = startWindow();
    // A widget has the keyboard focus only in an active window, and sendkey() below depends on the
    // focus.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    goTo(*window, 1);
    // Within the screen buttons' five seconds after start-up or the touch.
    if (touched == QLatin1String("the screen"))
        QTest::mouseClick(window->view->viewport(), Qt::LeftButton, {}, QPoint(400, 240));
    else if (touched == QLatin1String("Next"))
        QTest::mouseClick(window->nextButton(), Qt::LeftButton);
    else if (touched == QLatin1String("Prev"))
        QTest::mouseClick(window->prevButton(), Qt::LeftButton);
    // Proves the key comes while the buttons are still up, the case where one of them may hold the
    // focus and could take the arrow for itself.
    QVERIFY(window->m_screenButtonHideTimer.isActive());
    // Read after the touch, since pressing Next or Prev may already have left screen 1.
    const int before = window->currentScreen();
    // As the digital inputs raise it: to whatever has the focus.
    window->inputScan()->sendkey(key);
    // Adding 4 keeps the sum from going negative: Left from screen 0 gives (0 - 1 + 4) % 4 = 3.
    QCOMPARE(window->currentScreen(), (before + step + 4) % 4);
}

void TestPaging::presses_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("screen"); // from screen 1 of 4
    // Together with the next row this pins the strip's upper edge: at the same x, y = 451 pages
    // and y = 450 does not. In edit mode the edge lies 20 pixels higher, between 430 and 431.
    QTest::newRow("prev zone") << false << QPoint(360, 451) << 0;
    QTest::newRow("above the strip") << false << QPoint(360, 450) << 1;
    QTest::newRow("indicator's centre") << false << QPoint(400, 460) << 1;
    QTest::newRow("next zone") << false << QPoint(450, 460) << 2;
    QTest::newRow("left of the zones") << false << QPoint(320, 470) << 1;
    QTest::newRow("right of the zones") << false << QPoint(480, 470) << 1;
    // The dots take their own presses: one step, not two.
    QTest::newRow("dots, right of the current") << false << QPoint(430, 470) << 2;
    // Over the first dot, just as x = 430 above is over the fourth. That press still leads only
    // from screen 1 to 2, so a press on the dots gives a direction, not a target.
    QTest::newRow("dots, left of the current") << false << QPoint(362, 470) << 0;
    QTest::newRow("edit: next zone") << true << QPoint(450, 431) << 2;
    QTest::newRow("edit: prev zone") << true << QPoint(321, 431) << 0;
    QTest::newRow("edit: on the line") << true << QPoint(450, 430) << 1;
}

void TestPaging::presses()
{
    QFETCH(bool, edit);
    QFETCH(QPoint, at);
    QFETCH(int, screen);
    TempRoot root;
    auto window = startWindow();
    security_config = lock_screen_1_4_edit; // no question when leaving
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    goTo(*window, 1);
    // Set after goTo(), so that the click is the first paging done in edit mode. The mode must
    // survive the change of screen, which is compared below.
    window->m_editMode = edit;
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, at);
    QCOMPARE(window->currentScreen(), screen);
    QCOMPARE(window->m_editMode, edit);
    // Every press shows the buttons.
    QVERIFY(window->menuButton()->isVisible());
}

void TestPaging::leavingAnEditedScreen_data()
{
    QTest::addColumn<uint>("lock");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("asked");
    QTest::newRow("edited") << 0u << 1 << true << true;
    QTest::newRow("not in edit mode") << 0u << 1 << false << false;
    // Screens count from 0 here, so start 3 is the fourth screen and the last one the lock bit
    // covers. Start 4 in the next row is the fifth: the same bit is set, yet the question comes.
    QTest::newRow("protected screen") << uint(lock_screen_1_4_edit) << 3 << true << false;
    QTest::newRow("screen 5 with the lock") << uint(lock_screen_1_4_edit) << 4 << true << true;
}

void TestPaging::leavingAnEditedScreen()
{
    QFETCH(uint, lock);
    QFETCH(int, start);
    QFETCH(bool, edit);
    QFETCH(bool, asked);
    TempRoot root;
    auto window = startWindow();
    // Six screens leave room for the highest start: from 4 the next is 5, so start + 1 holds in
    // every row without wrapping to 0.
    window->setNumpages(6);
    security_config = lock;
    goTo(*window, start);
    window->m_editMode = edit;
    // Armed before the call because the box, if it comes, is modal and has to be answered while
    // goNextScreen() is still running.
    const auto question = expectSaveQuestion();
    window->goNextScreen();
    // The question is asked before the screen is left, within the call: by
    // the time the next screen shows, it was asked or it never will be.
    forgetModalAnswers();
    // The screen changes in every row: Discard drops the edits but does not cancel the move.
    QCOMPARE(window->currentScreen(), start + 1);
    QCOMPARE(*question, asked);
}

void TestPaging::screenButtonsAndTheLock_data()
{
    QTest::addColumn<uint>("lock");
    QTest::addColumn<bool>("mismatch");
    QTest::addColumn<bool>("playback");
    QTest::addColumn<bool>("record");
    QTest::newRow("unlocked") << 0u << false << true << true;
    QTest::newRow("data-log group locked")
        << uint(lock_internal_datalog) << false << false << false;
    // A mismatch takes away only the record button, while the lock takes both. With both set, the
    // lock decides for playback.
    QTest::newRow("firmware mismatch") << 0u << true << true << false;
    QTest::newRow("both") << uint(lock_internal_datalog) << true << false << false;
}

void TestPaging::screenButtonsAndTheLock()
{
    QFETCH(uint, lock);
    QFETCH(bool, mismatch);
    QFETCH(bool, playback);
    QFETCH(bool, record);
    TempRoot root;
    auto window = startWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Set before the press, because the press is what shows the buttons and the state at that
    // moment is the one tested.
    security_config = lock;
    zarn_firmware_mismatch = mismatch;
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(400, 240));
    QCOMPARE(window->playbackButton()->isVisible(), playback);
    QCOMPARE(window->recordButton()->isVisible(), record);
    QVERIFY(window->menuButton()->isVisible());
    if (mismatch)
        QVERIFY(window->statusBar()->isVisible());
    // Called directly to spare the test the five-second wait.
    window->doHideScreenButtons();
    QVERIFY(!window->menuButton()->isVisible());
    QVERIFY(!window->playbackButton()->isVisible());
    // Not covered by cleanup(), which resets only the lock.
    zarn_firmware_mismatch = false;
}

void TestPaging::mainMenuOpensOnce()
{
    TempRoot root;
    auto window = startWindow();
    // A value other than 0, so that the comparison below can tell that opening the menu cleared
    // it.
    window->m_lastRpm = 3000.0f;
    QTest::keyClick(window.get(), Qt::Key_F10);
    QTest::keyClick(window.get(), Qt::Key_F10);
    // The second F10 must not build another menu. Counting the window's children would also find
    // one that the global pointer no longer refers to.
    QCOMPARE(window->findChildren<MainMenu *>().size(), 1);
    QVERIFY(mainmenu);
    QVERIFY(mainmenu->isVisible());
    QVERIFY(window->m_mainMenuOpen);
    QCOMPARE(window->m_lastRpm, 0.0f);
    mainmenu->grab().save(QDir::tempPath() + "/paging-mainmenu.png");

    // Closing it hands back to the window.
    mainmenu->findChild<QPushButton *>()->click();
    QVERIFY(!mainmenu);
    QVERIFY(!window->m_mainMenuOpen);
    // The pointer is cleared at once, but the menu object itself may go later, from the event
    // loop, so its end is waited for.
    QVERIFY(waitUntil([&] { return window->findChildren<MainMenu *>().isEmpty(); }));

    // In customize mode the menu key leaves the mode instead.
    window->m_editMode = true;
    QTest::keyClick(window.get(), Qt::Key_F10);
    QVERIFY(!mainmenu);
    QVERIFY(!window->m_mainMenuOpen);
}

void TestPaging::menuClosedWithFewerScreens_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("screen");
    // With 3 screens left the valid ones are 0 to 2, so 3 is gone. The window falls back to the
    // first screen, not to the nearest one left, which would be 2.
    QTest::newRow("last screen of 4 gone") << 3 << 3 << 0;
    QTest::newRow("fourth screen, two left") << 3 << 2 << 0;
    QTest::newRow("screen still there kept") << 1 << 2 << 1;
}

void TestPaging::menuClosedWithFewerScreens()
{
    QFETCH(int, start);
    QFETCH(int, pages);
    QFETCH(int, screen);
    TempRoot root;
    auto window = startWindow();
    goTo(*window, start);
    window->startMainMenu();
    QVERIFY(mainmenu);
    // Done while the menu is open, when the window still stands on the old screen. The result is
    // compared only after close().
    window->setNumpages(pages); // what the configuration menu does
    mainmenu->close();
    QCOMPARE(window->currentScreen(), screen);
    QCOMPARE(window->pageIndicatorWidget()->getPage(), screen);
    QVERIFY(!window->m_mainMenuOpen);
}

void TestPaging::menuPosition_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("right");
    QTest::newRow("left side") << 100 << true;
    QTest::newRow("right edge") << 780 << false;
}

void TestPaging::menuPosition()
{
    QFETCH(int, x);
    QFETCH(bool, right);
    TempRoot root;
    auto window = startWindow();
    QMenu menu;
    menu.addAction(QStringLiteral("Add gauge"));
    menu.addAction(QStringLiteral("Background"));
    // The width depends on font and style, so the expected position is worked out from it. The
    // menu is never shown, hence the size hint.
    const int w = menu.sizeHint().width();
    const QPoint at = window->userFriendlyMenuPos(QPoint(x, 200), &menu);
    // The menu opens 10 pixels beside the press at the same height: x = 100 gives 110. At 780 only
    // 20 pixels remain on the right, so the menu's right edge goes 10 pixels left of the press
    // instead.
    QCOMPARE(at, QPoint(right ? x + 10 : x - w - 10, 200));
}

QTEST_MAIN(TestPaging)
#include "tst_paging.moc"
