// The service actions of the controller editor against the fake controller:
// the throttle auto-set (every way out, including a silent controller after
// an extended error), static timing, and the USB supply reset.
#include "fakecontroller/fakeblocks.h"
#include "support/blocklinktest.h"
#include "support/eventwait.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include "input/inputdevice.h"
#include "link/devicetable.h"
#include "platform/clock.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/files/servicefunctions.h"
#include "tuning/mirror/icf.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs the editor's blocking service dialogs on the test thread while a fake controller answers
// their commands, then compares what the user was shown with what went over the wire. A test
// installs its handlers and queues a modal answer first, and calls doTPSAutoset, doStaticTiming or
// doUSBReset after that, because these return only when their boxes are closed. One link and one
// editor serve the whole class: init puts the default handlers back and empties the request log,
// and cleanup restores the real clock. The member m_timing is what the default handler of command
// 71 reports, so a test can change it while the dialog is open.
struct Seen {
    QString info;
    int icon = -1;
};

// Answers the next boxes in turn with the given buttons, recording each;
// `shown` (may be null) counts them for other threads.
void answerBoxes(QList<int> presses, std::vector<Seen> *seen,
                 std::function<void()> afterLast = nullptr, std::atomic<int> *shown = nullptr)
{
    if (presses.isEmpty())
        return;
    const int press = presses.takeFirst();
    answerNextModal([presses, press, seen, afterLast, shown](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            // A widget that is not a message box is closed and ends the chain: the presses left
            // over are dropped, and the count of `seen` then falls short in the test.
            w->close();
            return;
        }
        // Recorded before `shown` is raised and before the press, so the text is read while the
        // box is still open.
        seen->push_back({box->informativeText(), int(box->icon())});
        if (shown)
            ++*shown;
        // The next answer is queued before this press, so it is already waiting when the press
        // leads straight to another box.
        answerBoxes(presses, seen, afterLast, shown);
        // A box without the wanted button gives null here and is ended with the button's number as
        // its result instead.
        if (QAbstractButton *b = box->button(QMessageBox::StandardButton(press)))
            b->click();
        else
            box->done(press);
        // `presses` is the copy taken after takeFirst, so empty means that this was the last box.
        if (presses.isEmpty() && afterLast)
            afterLast();
    });
}

// Lays the words out in host order and passes them through swapped. Replies given to the editor
// and requests expected from it are both built here, so the two agree on byte order.
QByteArray wireWords(std::initializer_list<uint32_t> words)
{
    QByteArray out;
    for (uint32_t w : words)
        out.append(reinterpret_cast<const char *>(&w), 4);
    return FakeController::swapped(out);
}

// Copies the representation without converting the number: bits(20.0f) is 0x41A00000, where a cast
// would give 20. Comparing such words makes a check exact to the last bit.
uint32_t bits(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

// Keeps the order of the request log. The tests compare the whole list, so a repeated or
// additional command fails as surely as a missing one.
QList<uint32_t> commandsSent(FakeController &ecu)
{
    QList<uint32_t> out;
    for (const auto &r : ecu.requests())
        out << r.header.command;
    return out;
}

// Compared in full with the second box of an auto-set, so a change of the wording in the editor
// has to be made here too.
const QString kPedal =
    QStringLiteral("Slowly press the pedal to the floor, then slowly release the "
                   "pedal.\n\nPlease do this TWICE");

} // namespace

// Qt Test runs the private slots in the order declared, with init and cleanup around every data
// row as well as around plain tests. A slot ending in _data supplies the rows of its namesake. The
// link, the blocks and the temporary root come from the base class.
class TestServiceFunctions : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void autosetCancelWhileEfiMissingSendsNothing();
    void autosetOutcomes_data();
    void autosetOutcomes();
    void autosetExtendedErrorThenSilenceEnds();
    void autosetCancelInExtendedBoxEnds();
    void staticTimingShown_data();
    void staticTimingShown();
    void staticTimingSetSendsOnlyAcceptableInput();
    void staticTimingTyped_data();
    void staticTimingTyped();
    void staticTimingUntouched_data();
    void staticTimingUntouched();
    void staticTimingShownNumberConfirmed();
    void staticTimingClearFailure();
    void staticTimingRefusedUnderPassword_data();
    void staticTimingRefusedUnderPassword();
    void staticTimingSurvivesOneLostReply();
    void staticTimingButtonsStay();
    void usbReset_data();
    void usbReset();
    void staticTimingFramedOverTheEditor();

private:
    // What Set Static Timing writes, from now on.
    const QList<QByteArray> &recordStaticTimingSets();
    // Nothing written for `sent` 0, else `sent` once.
    static void checkStaticTimingSent(const QList<QByteArray> &written, float sent);

    // Built once the link is open and freed before it is closed; shared by the tests, so a change
    // made to it lasts into the next one.
    std::unique_ptr<zarnCustomize> m_editor;
    // Not reset by init: a test that depends on the value sets it before opening the dialog.
    float m_timing = 0;
    // A member and not a local of the test, because the handler that fills it stays installed
    // until init replaces it.
    QList<QByteArray> m_timingSets;
};

// The reference returned is to the live list, so it is taken before the dialog opens and read
// after it has closed. The handler for command 70 set here stands in for the one from init until
// the next init.
const QList<QByteArray> &TestServiceFunctions::recordStaticTimingSets()
{
    m_timingSets.clear();
    m_link->ecu().setHandler(70, [this](const FakeController::Request &r) {
        m_timingSets << r.data;
        return FakeController::Reply::ok();
    });
    return m_timingSets;
}

// 0 can stand for "nothing" because the field does not send values under its minimum. A failed
// check returns from this helper only, not from the test, so callers make it their last step.
void TestServiceFunctions::checkStaticTimingSent(const QList<QByteArray> &written, float sent)
{
    if (sent == 0.0f) {
        QVERIFY(written.isEmpty());
    } else {
        QCOMPARE(written.size(), 1);
        // Compared as bits, so 12.34 sent in place of 12.3 fails although both are shown as 12.3.
        QCOMPARE(written[0], wireWords({bits(sent)}));
    }
}

void TestServiceFunctions::initTestCase()
{
    QVERIFY(openBlockLink());
    // The blocks are copied before the editor is constructed, which therefore starts on an open
    // link with that copy already made.
    m_blocks->copyFromMirrors();
    m_editor = std::make_unique<zarnCustomize>(nullptr, 1, QStringLiteral("Utilities"));
}

void TestServiceFunctions::cleanupTestCase()
{
    // The editor goes first, so it is not destroyed over a closed link.
    m_editor.reset();
    closeBlockLink();
    icf_reset();
}

void TestServiceFunctions::init()
{
    FakeController &ecu = m_link->ecu();
    // Both auto-set commands succeed unless a test says otherwise. 0x49 goes out first, and 0x4A
    // follows only when 0x49 was accepted.
    ecu.setHandler(0x49,
                   [](const FakeController::Request &) { return FakeController::Reply::ok(); });
    ecu.setHandler(0x4A,
                   [](const FakeController::Request &) { return FakeController::Reply::ok(); });
    // Reads m_timing at the moment of the request, so a value changed while the dialog is open is
    // what the next Get brings.
    ecu.setHandler(71, [this](const FakeController::Request &) {
        return FakeController::Reply::ok(wireWords({bits(m_timing)}));
    });
    ecu.setHandler(70, [](const FakeController::Request &) { return FakeController::Reply::ok(); });
    ecu.setHandler(72, [](const FakeController::Request &) { return FakeController::Reply::ok(); });
    // The log is emptied last, so that a test finds only its own requests in it.
    ecu.clearRequests();
}

void TestServiceFunctions::cleanup()
{
    // Real time comes back before the wait below, since the fake clock moves only when something
    // advances it.
    platform::useRealClock();
    // A test may have emptied the lookup table; the next one needs the controller to be found
    // again.
    QVERIFY(m_link->waitUntilKnown());
    // Replies that came too late for this test must not be read by the next one.
    CAN_FlushRxQueue();
}

void TestServiceFunctions::autosetCancelWhileEfiMissingSendsNothing()
{
    // Announcing is switched off before the table is emptied; the other way round, the controller
    // could be entered again before the auto-set looks for it.
    m_link->ecu().setAnswerAnnounceRequests(false);
    CAN_Lookup_Reset();
    std::vector<Seen> seen;
    answerBoxes({QMessageBox::Ok, QMessageBox::Cancel}, &seen);
    QCOMPARE(m_editor->doTPSAutoset(), 0);
    // Switched on again ahead of the checks: a failing QCOMPARE returns at once and would leave
    // the controller unfindable for the tests that follow.
    m_link->ecu().setAnswerAnnounceRequests(true);
    QCOMPARE(int(seen.size()), 2); // Ok searches again
    QCOMPARE(seen[0].info, QStringLiteral("EFI not found.  Make sure the ignition is on and engine "
                                          "is not started."));
    QCOMPARE(seen[0].icon, int(QMessageBox::Critical));
    // Neither 0x49 nor 0x4A may go out when no controller was found.
    QVERIFY(m_link->ecu().requests().empty());
}

void TestServiceFunctions::autosetOutcomes_data()
{
    QTest::addColumn<int>("final"); // -1 silence, else the status word of the answer
    QTest::addColumn<int>("startError");
    QTest::addColumn<QString>("lastInfo");
    QTest::addColumn<QList<uint32_t>>("sent");
    QTest::newRow("complete") << 0 << 0 << "TPS Autoset Complete" << QList<uint32_t>{0x49, 0x4A};
    QTest::newRow("silence after 0x4A")
        << -1 << 0 << "No response from EFI" << QList<uint32_t>{0x49, 0x4A};
    // An error in answer to 0x49 ends the auto-set at once, so 0x4A is missing from the expected
    // commands.
    QTest::newRow("engine running")
        << 0 << 36 << "Engine must not be running to perform TPS autoset" << QList<uint32_t>{0x49};
}

// Of `final` only the sign is used: 0 leaves the handler from init, which answers 0x4A with ok,
// and -1 puts a silent one in its place.
void TestServiceFunctions::autosetOutcomes()
{
    QFETCH(int, final);
    QFETCH(int, startError);
    QFETCH(QString, lastInfo);
    QFETCH(QList<uint32_t>, sent);
    FakeController &ecu = m_link->ecu();
    if (startError)
        ecu.setHandler(0x49, [startError](const FakeController::Request &) {
            return FakeController::Reply::error(uint32_t(startError));
        });
    if (final < 0)
        ecu.setHandler(
            0x4A, [](const FakeController::Request &) { return FakeController::Reply::none(); });
    std::vector<Seen> seen;
    // A refused start shows two boxes, the opening one and the error. The other rows show three,
    // with the pedal instructions in between.
    answerBoxes(startError ? QList<int>{QMessageBox::Ok, QMessageBox::Close}
                           : QList<int>{QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok},
                &seen);
    m_editor->doTPSAutoset();
    // back() on an empty vector is undefined, so a run without boxes has to fail here.
    QVERIFY(!seen.empty());
    QCOMPARE(seen.back().info, lastInfo);
    // After a refused start the second box is the error, not the pedal instructions.
    if (!startError)
        QCOMPARE(seen[1].info, kPedal);
    QCOMPARE(commandsSent(ecu), sent);
}

void TestServiceFunctions::autosetExtendedErrorThenSilenceEnds()
{
    m_link->ecu().setHandler(0x4A, [](const FakeController::Request &) {
        // Built as an ok reply to carry the four data words, then marked as an extended error.
        // These words lead to the box about too little voltage change.
        FakeController::Reply r =
            FakeController::Reply::ok(wireWords({6, 1, bits(0.5f), bits(0.75f)}));
        r.status = CAN_REPLY_STATUS_EXTERROR;
        return r;
    });
    std::vector<Seen> seen;
    // Atomic because the boxes raise it on this thread while the clock thread below reads it.
    std::atomic<int> shown{0};
    answerBoxes({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok}, &seen,
                nullptr, &shown);
    // The fake clock runs with the real one (the exchanges' time-outs use it);
    // once the extended error was shown it jumps past the time limit while
    // the controller stays silent.
    platform::useFakeClock();
    std::atomic<bool> stop{false};
    // Time has to be advanced from a second thread, as this one is held inside doTPSAutoset until
    // the last box is answered.
    std::thread hand([&] {
        bool jumped = false;
        while (!stop) {
            // The clock counts in microseconds: 1000 for every sleep of 1 ms keeps fake time near
            // real time.
            platform::advanceFakeClock(1000);
            // The third box is the extended error. `jumped` keeps the leap to a single one, so
            // later rounds go on in steps of 1 ms.
            if (shown >= 3 && !jumped) {
                jumped = true;
                // Gives the third box time to be pressed and the wait for a further answer time to
                // begin, so that the leap falls inside that wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                platform::advanceFakeClock(int64_t(TPS_AUTOSET_ANSWER_LIMIT_MS + 1) * 1000);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    m_editor->doTPSAutoset();
    // Stopped and joined before the first check: join would not return without the flag, and a
    // check that failed earlier would destroy a running thread, which ends the program.
    stop = true;
    hand.join();
    QCOMPARE(int(seen.size()), 4);
    QVERIFY(seen[2].info.startsWith("There was not enough voltage change"));
    QCOMPARE(seen[3].info, QStringLiteral("No response from EFI"));
}

void TestServiceFunctions::autosetCancelInExtendedBoxEnds()
{
    m_link->ecu().setHandler(0x4A, [](const FakeController::Request &) {
        // The zero words make the voltage in the text predictable: it begins with 0.00V.
        FakeController::Reply r = FakeController::Reply::ok(wireWords({2, 0, 0, 0, 0}));
        r.status = CAN_REPLY_STATUS_EXTERROR;
        return r;
    });
    std::vector<Seen> seen;
    answerBoxes({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Cancel}, &seen);
    m_editor->doTPSAutoset();
    // Exactly three: after Cancel no further box may come, neither a result nor a time-out.
    QCOMPARE(int(seen.size()), 3);
    QVERIFY(seen[2].info.startsWith("Sensor #1 Starting voltage=0.00V"));
}

// A held 0 leaves the field empty, so the placeholder is seen instead of 0.0.
void TestServiceFunctions::staticTimingShown_data()
{
    QTest::addColumn<float>("held");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 shows placeholder") << 0.0f << QString();
    QTest::newRow("12.5") << 12.5f << "12.5";
}

void TestServiceFunctions::staticTimingShown()
{
    QFETCH(float, held);
    QFETCH(QString, text);
    m_timing = held;
    // The first row expects an empty text, so the start value must differ from it; otherwise a
    // field that was not found would pass.
    QString seenText = QStringLiteral("<none>"), placeholder;
    bool activeHidden = false;
    answerNextModal([&](QWidget *w) {
        auto *edit = childFor<QLineEdit>(w);
        if (!edit)
            return;
        seenText = edit->text();
        placeholder = edit->placeholderText();
        // The label is found by its exact text, leading spaces included. isHidden tells whether
        // the label itself was hidden, whatever the state of its parents.
        for (auto *l : w->findChildren<QLabel *>())
            if (l->text() == QLatin1String("   Static timing is active"))
                activeHidden = l->isHidden();
        // doStaticTiming returns only when its dialog ends, so the answer has to close it.
        static_cast<QDialog *>(w)->accept();
    });
    QCOMPARE(m_editor->doStaticTiming(), 0);
    QCOMPARE(seenText, text);
    QCOMPARE(placeholder, QStringLiteral("enter value"));
    QVERIFY(activeHidden);
}

void TestServiceFunctions::staticTimingSetSendsOnlyAcceptableInput()
{
    m_timing = 10;
    const QList<QByteArray> &setData = recordStaticTimingSets();
    bool activeShown = false;
    answerNextModal([&](QWidget *w) {
        auto *edit = childFor<QLineEdit>(w);
        QPushButton *set = buttonFor(w, QStringLiteral("Set"));
        if (!edit || !set)
            return;
        // setText does not filter as typing does, so "41" really stands in the field when Set is
        // clicked. The empty text and 41 must send nothing, which leaves 20 as the one recorded
        // write.
        for (const char *typed : {"", "41", "20"}) {
            edit->setText(QString::fromLatin1(typed));
            set->click();
        }
        // Read while the dialog is still open, after the successful Set that makes the label
        // appear.
        for (auto *l : w->findChildren<QLabel *>())
            if (l->text() == QLatin1String("   Static timing is active"))
                activeShown = !l->isHidden();
        static_cast<QDialog *>(w)->accept();
    });
    m_editor->doStaticTiming();
    QCOMPARE(setData.size(), 1);
    QCOMPARE(setData[0], wireWords({bits(20.0f)}));
    QVERIFY(activeShown);
}

void TestServiceFunctions::staticTimingTyped_data()
{
    QTest::addColumn<bool>("german");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("sent"); // 0: nothing sent
    // Both locales share the same expectations: the point is the decimal sign even where German
    // would use a comma.
    for (bool german : {false, true}) {
        const char *locale = german ? ", German default locale" : "";
        QTest::addRow("tenths%s", locale) << german << "12.5"
                                          << "12.5" << 12.5f;
        // The comma is refused, and so is the 5 that would go beyond 40.
        QTest::addRow("decimal comma kept out%s", locale) << german << "12,5"
                                                          << "12" << 12.0f;
        // With the comma dropped the digits close up to 0015.5; the leading zeros stay in the
        // field, and 15.5 is sent.
        QTest::addRow("group separator kept out%s", locale) << german << "0,015.5"
                                                            << "0015.5" << 15.5f;
        // A number below the minimum can be typed, since more digits might follow, but Set stays
        // disabled.
        QTest::addRow("below the minimum%s", locale) << german << "0.5"
                                                     << "0.5" << 0.0f;
        QTest::addRow("emptied%s", locale) << german << ""
                                           << "" << 0.0f;
    }
}

// Typed on a keyboard, the field sends exactly the number it shows, or
// nothing with Set disabled.
void TestServiceFunctions::staticTimingTyped()
{
    QFETCH(bool, german);
    QFETCH(QString, typed);
    QFETCH(float, sent);
    m_timing = 10;
    // Set before the dialog is built, because widgets and validators take the default locale when
    // they are created.
    if (german)
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QList<QByteArray> &setData = recordStaticTimingSets();
    QString shown;
    bool setEnabled = false;
    answerNextModal([&](QWidget *w) {
        auto *edit = childFor<QLineEdit>(w);
        QPushButton *set = buttonFor(w, QStringLiteral("Set"));
        if (!edit || !set)
            return;
        typeOver(edit, typed);
        shown = edit->text();
        setEnabled = set->isEnabled();
        // Clicking a disabled button does nothing, so the same click serves the rows that send and
        // those that must not.
        set->click();
        static_cast<QDialog *>(w)->accept();
    });
    m_editor->doStaticTiming();
    // Put back before the checks, as a failing one would carry the German default into later
    // tests.
    QLocale::setDefault(QLocale::c());
    // QTEST compares with the column itself, which is why "shown" is not fetched above.
    QTEST(shown, "shown");
    QCOMPARE(setEnabled, sent != 0.0f);
    checkStaticTimingSent(setData, sent);
}

void TestServiceFunctions::staticTimingUntouched_data()
{
    QTest::addColumn<float>("opened"); // what the controller holds on opening
    QTest::addColumn<bool>("get");
    QTest::addColumn<float>("got"); // what it holds when Get is pressed
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("sent"); // 0: Set disabled, nothing sent
    QTest::newRow("as read") << 10.0f << false << 0.0f << "10.0" << 10.0f;
    // The field shows one decimal, but the value read is remembered whole: 12.34 appears as 12.3
    // and goes back as 12.34.
    QTest::newRow("more decimals than shown") << 12.34f << false << 0.0f << "12.3" << 12.34f;
    // Values outside the range are still shown as read; they only disable Set.
    QTest::newRow("above the range") << 55.0f << false << 0.0f << "55.0" << 0.0f;
    QTest::newRow("below the range") << 0.5f << false << 0.0f << "0.5" << 0.0f;
    // Reading 0 empties the field, and with nothing in it there is nothing to send.
    QTest::newRow("Get reads inactive") << 10.0f << true << 0.0f << "" << 0.0f;
    QTest::newRow("Get reads above the range") << 10.0f << true << 55.0f << "55.0" << 0.0f;
    QTest::newRow("Get reads more decimals") << 10.0f << true << 12.34f << "12.3" << 12.34f;
}

// A value read from the controller and left as it is goes back exactly, and
// only while it is one the field takes.
void TestServiceFunctions::staticTimingUntouched()
{
    QFETCH(float, opened);
    QFETCH(bool, get);
    QFETCH(float, got);
    QFETCH(float, sent);
    m_timing = opened;
    const QList<QByteArray> &setData = recordStaticTimingSets();
    QString shown;
    bool setEnabled = false;
    answerNextModal([&](QWidget *w) {
        auto *edit = childFor<QLineEdit>(w);
        QPushButton *set = buttonFor(w, QStringLiteral("Set"));
        QPushButton *getButton = buttonFor(w, QStringLiteral("Get"));
        if (!edit || !set || !getButton)
            return;
        if (get) {
            // Changed before the click, because the handler reads m_timing while the click is
            // being carried out.
            m_timing = got;
            getButton->click();
        }
        shown = edit->text();
        setEnabled = set->isEnabled();
        set->click();
        static_cast<QDialog *>(w)->accept();
    });
    m_editor->doStaticTiming();
    QTEST(shown, "shown");
    QCOMPARE(setEnabled, sent != 0.0f);
    checkStaticTimingSent(setData, sent);
}

// The number shown, confirmed on the keypad, is what the user asked for,
// not the stored value it is a rounding of.
void TestServiceFunctions::staticTimingShownNumberConfirmed()
{
    m_timing = 12.34f;
    const QList<QByteArray> &setData = recordStaticTimingSets();
    InputDevice device;
    bool confirmed = false;
    answerNextModal([&](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>();
        // The keypad is used only if the rounded number is on show; otherwise `confirmed` stays
        // false and the test fails on it.
        confirmed = edit->text() == QStringLiteral("12.3") && typeOnKeypad(device, edit, "12.3");
        buttonWithText(w, QStringLiteral("Set"))->click();
        static_cast<QDialog *>(w)->accept();
    });
    m_editor->doStaticTiming();
    QVERIFY(confirmed);
    // Entering the same text again counts as an edit, so 12.3 is expected and not the 12.34 that
    // was read.
    checkStaticTimingSent(setData, 12.3f);
}

// Compares the screen positions of four buttons at three moments: on opening, after Set has shown
// the label, and after Clear has hidden it.
void TestServiceFunctions::staticTimingButtonsStay()
{
    // "Static timing is active" coming and going moves no button: a second
    // tap at the same place hits the same button.
    m_timing = 10;
    for (int command : {70, 72})
        m_link->ecu().setHandler(
            command, [](const FakeController::Request &) { return FakeController::Reply::ok(); });
    QList<QList<QPoint>> places;
    answerNextModal([&](QWidget *w) {
        auto place = [w] {
            // Lets pending layout changes take effect, so a shift caused by the label is seen and
            // not missed.
            QApplication::processEvents();
            QList<QPoint> at;
            for (const char *text : {"Set", "Get", "Clear", "Close"})
                for (auto *b : w->findChildren<QPushButton *>())
                    if (b->text() == QLatin1String(text))
                        at << b->mapToGlobal(QPoint());
            return at;
        };
        auto button = [w](const char *text) {
            for (auto *b : w->findChildren<QPushButton *>())
                if (b->text() == QLatin1String(text))
                    return b;
            return static_cast<QPushButton *>(nullptr);
        };
        places << place();
        button("Set")->click();
        places << place();
        button("Clear")->click();
        places << place();
        static_cast<QDialog *>(w)->accept();
    });
    m_editor->doStaticTiming();
    QCOMPARE(places.size(), 3);
    QCOMPARE(places[1], places[0]);
    QCOMPARE(places[2], places[0]);
}

void TestServiceFunctions::staticTimingClearFailure()
{
    // Error 6 on Clear is reported by its number, while the same 6 in answer to command 71 is told
    // as the password refusal.
    m_link->ecu().setHandler(
        72, [](const FakeController::Request &) { return FakeController::Reply::error(6); });
    QString info;
    answerNextModal([&](QWidget *w) {
        for (auto *b : w->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Clear")) {
                // Queued before the click, because the error box opens and blocks inside it.
                answerNextModal([&info](QWidget *box) {
                    info = static_cast<QMessageBox *>(box)->informativeText();
                    static_cast<QMessageBox *>(box)->done(0);
                });
                b->click();
            }
        static_cast<QDialog *>(w)->accept();
    });
    m_editor->doStaticTiming();
    QCOMPARE(info, QStringLiteral("There was an error (6), please try again."));
}

void TestServiceFunctions::staticTimingRefusedUnderPassword_data()
{
    QTest::addColumn<bool>("marked");
    QTest::newRow("command word as asked") << false;
    QTest::newRow("command word less 0x01000000") << true;
}

// The controller's password refusal is told as such, in whichever form of
// the command word its error reply comes.
void TestServiceFunctions::staticTimingRefusedUnderPassword()
{
    QFETCH(bool, marked);
    FakeController &ecu = m_link->ecu();
    // Command 71 is the read made on opening, so the refusal comes before any dialog is shown and
    // the one queued answer meets the message box.
    ecu.setHandler(71, [&ecu, marked](const FakeController::Request &r) {
        if (!marked)
            return FakeController::Reply::error(6);
        // Sent by hand because the command word must differ from the request's. Serial and tag are
        // copied from the request so that the reply still belongs to it.
        ecu.sendBlock(CANDEV_DISPLAY, r.sourceSerial, FakeController::Reply::error(6),
                      r.header.command - 0x01000000u, r.header.tag);
        // The error is already on its way; returning a reply as well would answer twice.
        return FakeController::Reply::none();
    });
    QString info;
    answerNextModal([&info](QWidget *box) {
        info = static_cast<QMessageBox *>(box)->informativeText();
        static_cast<QMessageBox *>(box)->done(0);
    });
    // A refused opening returns 106, where a dialog opened and closed returns 0.
    QCOMPARE(m_editor->doStaticTiming(), 106);
    QCOMPARE(info,
             QStringLiteral("This operation cannot be performed due to password protection."));
}

void TestServiceFunctions::staticTimingSurvivesOneLostReply()
{
    // The first request of each command goes unanswered: the retry every
    // other exchange makes carries it, and no error box shows.
    m_timing = 10;
    // Set, get and clear; the handlers run on the controller's thread.
    std::atomic<int> asked[3] = {};
    for (uint32_t command : {70u, 71u, 72u}) {
        m_link->ecu().setHandler(command, [this, command, &asked](const FakeController::Request &) {
            // The counter is raised after the comparison: the first request finds 0 and is left
            // unanswered, the second finds 1 and is served. Commands 70, 71 and 72 use places 0, 1
            // and 2.
            if (asked[command - 70]++ == 0)
                return FakeController::Reply::none();
            return command == 71 ? FakeController::Reply::ok(wireWords({bits(m_timing)}))
                                 : FakeController::Reply::ok();
        });
    }
    // Watches from before the dialog opens, so a box shown during the first read would be caught
    // too.
    DialogSpy boxes("QMessageBox");
    bool activeShown = false;
    answerNextModal([&](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>();
        if (!edit) {
            w->close();
            return;
        }
        edit->setText(QStringLiteral("20"));
        for (auto *b : w->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Set"))
                b->click();
        // Looked at before Clear is pressed below, which takes the label away again.
        for (auto *l : w->findChildren<QLabel *>())
            if (l->text() == QLatin1String("   Static timing is active"))
                activeShown = !l->isHidden();
        for (const char *name : {"Get", "Clear"})
            for (auto *b : w->findChildren<QPushButton *>())
                if (b->text() == QLatin1String(name))
                    b->click();
        static_cast<QDialog *>(w)->accept();
    });
    QCOMPARE(m_editor->doStaticTiming(), 0);
    QVERIFY(activeShown);
    QCOMPARE(boxes.shown(), QStringList());
    // One request lost and one answered for a single click on Set; Clear comes to 2 in the same
    // way.
    QCOMPARE(asked[0].load(), 2);
    QCOMPARE(asked[1].load(), 3); // twice on opening, once on Get
    QCOMPARE(asked[2].load(), 2);
}

void TestServiceFunctions::usbReset_data()
{
    QTest::addColumn<int>("status");          // -1: no register file
    QTest::addColumn<QStringList>("failing"); // the commands that fail
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("told");   // the box that stays after the notices
    QTest::addColumn<QString>("failed"); // its informative text
    // The full sequence, in order: pin 170 is exported, made an output, driven to 0 and then to 1
    // and released, and the network is brought up last.
    const QStringList supply = {
        "echo 170 >/sys/class/gpio/export",      "echo out >/sys/class/gpio/gpio170/direction",
        "echo 0 >/sys/class/gpio/gpio170/value", "echo 1 >/sys/class/gpio/gpio170/value",
        "echo 170 >/sys/class/gpio/unexport",    "/sbin/ifup eth0"};
    QTest::newRow("1 resets the supply")
        << 1 << QStringList() << supply << "USB supply and USB devices reset." << QString();
    QTest::newRow("2 skips the supply") << 2 << QStringList() << QStringList{"/sbin/ifup eth0"}
                                        << "USB devices reset." << QString();
    QTest::newRow("unreadable") << -1 << QStringList() << QStringList{"/sbin/ifup eth0"}
                                << "USB devices reset." << QString();
    // The prefix matches only the command that writes 1; "echo 170 >" has another digit in that
    // place. The expected list is still the full one, so a failure does not stop the commands
    // after it.
    QTest::newRow("supply not switched on again")
        << 1 << QStringList{"echo 1 >"} << supply
        << "The USB supply could not be reset. USB devices reset."
        << "Failed:\necho 1 >/sys/class/gpio/gpio170/value (exit status 1)";
    QTest::newRow("network not started")
        << 2 << QStringList{"/sbin/ifup"} << QStringList{"/sbin/ifup eth0"}
        << "The USB devices could not be reset."
        << "Failed:\n/sbin/ifup eth0 (exit status 1)";
    // Although every supply command fails here, only the first is named, next to the failed
    // network command.
    QTest::newRow("nothing works")
        << 1 << QStringList{"echo", "/sbin"} << supply
        << "The USB supply could not be reset. The USB devices could not be reset."
        << "Failed:\necho 170 >/sys/class/gpio/export (exit status 1)\n/sbin/ifup eth0 (exit "
           "status 1)";
}

// Whatever its commands did, the reset says so, and its notices are gone
// when it does.
void TestServiceFunctions::usbReset()
{
    QFETCH(int, status);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, commands);
    QFETCH(QString, told);
    QFETCH(QString, failed);
    // A file left by an earlier row would give the row without a register file something to read.
    QFile::remove(m_root->real("/dev/mem"));
    if (status >= 0) {
        QDir().mkpath(m_root->real("/dev"));
        QFile mem(m_root->real("/dev/mem"));
        QVERIFY(mem.open(QIODevice::ReadWrite));
        // The word lies 0x1C0 into the page at 0x020C8000, and the file ends where that page does.
        QVERIFY(mem.resize(0x020C9000)); // sparse
        QVERIFY(mem.seek(0x020C81C0));
        const uint32_t w = uint32_t(status);
        mem.write(reinterpret_cast<const char *>(&w), 4);
    }
    // Without a file the status reads 0. The file object above is gone by now, so the word has
    // been written out.
    QCOMPARE(getUSBSupplyStatus(), status < 0 ? 0u : uint32_t(status));
    platform::useFakeClock();
    QTimer hand; // the 5 s wait passes in fake time
    // Each tick adds half a second of fake time, so the wait of 5 s is over after ten ticks.
    connect(&hand, &QTimer::timeout, [] { platform::advanceFakeClock(500000); });
    hand.start(1);
    platform::ShellRecorder shell;
    for (const QString &prefix : failing)
        shell.script(prefix, 1);
    // Puts the root's shell back on every way out, a failed check included. Declared after
    // `shell`, it is destroyed before it, so the runner does not point to a dead recorder.
    struct Restore {
        TempRoot &root;
        ~Restore() { platform::setShellRunner(&root.shell()); }
    } restore{*m_root};
    platform::setShellRunner(&shell);
    QSignalSpy reinit(m_editor.get(), &zarnCustomize::reinit_usb_devices);
    QString result, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QSize size;
    // -1 means that no result box came; 0 would mean that it came before the signal.
    int reinitAtResult = -1;
    QStringList noticesShown; // still on screen under the result
    std::function<void(QWidget *)> answer = [&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        // Notices have no buttons. The answer queues itself again for the next box and leaves the
        // notice open, as the reset has to remove it.
        if (box && box->standardButtons() == QMessageBox::NoButton)
            return answerNextModal(answer); // a notice: shown, not run
        if (!box)
            return w->close(), void();
        result = box->text();
        informative = box->informativeText();
        icon = box->icon();
        size = box->frameGeometry().size();
        // Taken while the result is on screen, to show that the signal had been emitted by then
        // and not afterwards.
        reinitAtResult = int(reinit.count());
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *other = qobject_cast<QMessageBox *>(top);
            if (other && other != box && other->isVisible())
                noticesShown << other->text();
        }
        if (qEnvironmentVariableIsSet("VELTRA_KEEP_GRABS"))
            box->grab().save(QStringLiteral("/tmp/usb_reset.png"));
        box->button(QMessageBox::Ok)->click();
    };
    answerNextModal(answer);
    m_editor->doUSBReset();
    // An answer that met no box still refers to locals of this test, so it is dropped before they
    // go.
    forgetModalAnswers();
    QCOMPARE(shell.commands(), commands);
    QCOMPARE(reinit.count(), 1);
    QCOMPARE(result, told);
    QCOMPARE(informative, failed);
    QCOMPARE(icon, failed.isEmpty() ? QMessageBox::Information : QMessageBox::Warning);
    QCOMPARE(reinitAtResult, 1); // told once it is done
    QCOMPARE(noticesShown, QStringList());
    // The result has to fit the editor's screen of 800 by 480 even with the longest list of
    // failures.
    QVERIFY2(size.width() <= 800 && size.height() <= 480,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    QFile::remove(m_root->real("/dev/mem"));
}

// The dialog stands out from the editor's black page: a light frame round a
// grey ground, in the middle of the editor.
void TestServiceFunctions::staticTimingFramedOverTheEditor()
{
    m_timing = 10;
    // Fixes the centre that the dialog is measured against at 400, 240.
    m_editor->setGeometry(0, 0, 800, 480);
    m_editor->show();
    QImage picture;
    QRect place;
    answerNextModal([&](QWidget *w) {
        // Position and picture are taken inside the answer, since the dialog is closed when
        // doStaticTiming returns.
        place = w->frameGeometry();
        picture = w->grab().toImage();
        static_cast<QDialog *>(w)->accept();
    });
    m_editor->doStaticTiming();
    m_editor->hide();
    QVERIFY(!picture.isNull());
    // The centre of a QRect is rounded to whole pixels: a dialog filling the editor would have its
    // centre at 399, 239, a distance of 2, which is still accepted.
    QVERIFY2((place.center() - QPoint(400, 240)).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(place.x()).arg(place.y())));
    // Both samples lie at half height: the outermost column must be the light frame, and four
    // pixels further in the ground must be lighter than black.
    QVERIFY2(qGray(picture.pixel(0, picture.height() / 2)) > 150, "no frame");
    QVERIFY2(qGray(picture.pixel(4, picture.height() / 2)) > 40, "a black ground");
}

QTEST_MAIN(TestServiceFunctions)
#include "tst_servicefunctions.moc"
