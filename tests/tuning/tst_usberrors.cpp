// Explanations of failed controller commands: plain result codes and the
// calibration-failure records of extended errors, with the causes shown on
// Help in a second run of the same box.
#include "support/eventwait.h"

#include "tuning/editor/usberrors.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest>
#include <cstring>
#include <vector>

namespace {

// One entry per answered message box, in the order the boxes appeared. The icon starts at -1, a
// value no QMessageBox icon has, so an unfilled entry cannot pass for a box without an icon.
struct Seen {
    QString text;
    QString info;
    int icon = -1;
    int buttons = 0;
};

// Answers the next boxes in turn with the given standard buttons, recording
// what each showed.
void answerBoxes(QList<int> presses, std::vector<Seen> *seen)
{
    // The empty list ends the recursion: after the last press no further answer is armed.
    if (presses.isEmpty())
        return;
    // The list is passed by value, so taking the first press shortens only this call's copy, and
    // the lambda carries the remainder to the next box.
    const int press = presses.takeFirst();
    // The lambda keeps the bare pointer and runs later, from the box's event loop, so the vector
    // must outlive the call under test.
    answerNextModal([presses, press, seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        // A modal widget of another kind is closed without an entry and without arming the next
        // answer, so the size checks in the tests notice it.
        if (!box) {
            w->close();
            return;
        }
        seen->push_back(
            {box->text(), box->informativeText(), int(box->icon()), int(box->standardButtons())});
        // The next answer is armed before the click. The click ends this run, and a second box
        // would open inside the call under test, before the test function gets control back.
        answerBoxes(presses, seen);
        if (QAbstractButton *b = box->button(QMessageBox::StandardButton(press)))
            b->click();
        else
            box->done(press);
    });
}

// Packs the words back to back, four bytes each in the host's byte order, so record({4, 1}) is 8
// bytes long.
QByteArray record(std::initializer_list<uint32_t> words)
{
    QByteArray out;
    for (uint32_t w : words)
        out.append(reinterpret_cast<const char *>(&w), 4);
    return out;
}

// Gives the bit pattern of the float, not its converted value: f(0.5f) is 0x3F000000, where a
// plain conversion to an integer would give 0.
uint32_t f(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

const int OkCancelHelp = QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Help;
// The set expected once the causes are on screen: Help is gone, so the second run cannot lead to a
// third.
const int OkCancel = QMessageBox::Ok | QMessageBox::Cancel;

} // namespace

class TestUsbErrors : public QObject {
    Q_OBJECT
private slots:
    void explanations_data();
    void explanations();
    void helpShowsCausesInSecondRun();
    void extendedWithoutRecordShowsNothing();
    void shortRecordReadsZeros();
};

void TestUsbErrors::explanations_data()
{
    QTest::addColumn<int>("usberror");
    QTest::addColumn<QByteArray>("extended"); // empty: a plain reply
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("info");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");

    // Held as int because the columns are declared int and the test data checks the type of each
    // value streamed into a row.
    const int warn = QMessageBox::Warning, none = QMessageBox::NoIcon;
    const int close = QMessageBox::Close;
    QTest::newRow("106 password")
        << 106 << QByteArray() << "TPS Autoset"
        << "This operation cannot be performed due to password protection." << warn << close;
    QTest::newRow("105") << 105 << QByteArray() << "TPS Autoset"
                         << "Please ensure the engine is not running and try again" << warn
                         << close;
    QTest::newRow("108") << 108 << QByteArray() << "TPS Autoset"
                         << "There was a pedal problem auto setting the TPS, please try again."
                         << warn << close;
    QTest::newRow("136") << 136 << QByteArray() << "TPS Autoset"
                         << "Engine must not be running to perform TPS autoset" << warn << close;
    // A code above 100 without a text of its own is shown less 100: 107 reads as error 7.
    QTest::newRow("107 generic") << 107 << QByteArray() << "TPS Autoset"
                                 << "There was an error (7), please try again." << warn << close;
    QTest::newRow("9 no reply") << 9 << QByteArray() << "TPS Autoset"
                                << "No response from EFI" << none << OkCancelHelp;
    // Exactly 100 is not shown as error 0 but counts as unknown, with the code unreduced, and the
    // newline at the end is part of the expected text.
    QTest::newRow("100") << 100 << QByteArray() << "TPS Autoset"
                         << "Unknown error (100)\n"
                         << none << OkCancelHelp;
    QTest::newRow("0") << 0 << QByteArray() << "TPS Autoset"
                       << "Unknown error (0)\n"
                       << none << OkCancelHelp;

    const QString pedal = QStringLiteral("Pedal Position Calibration Failed\n\n");
    // Seven words: the code, then for each pedal a direction flag, the minimum and the maximum.
    // Flag 1 reads as Rising and 0 as Falling.
    const QByteArray pedals = record({0, 1, f(0.5f), f(4.5f), 0, f(0.25f), f(2.25f)});
    const QString pedalInfo = QStringLiteral(
        "Pedal #1 Rising Min=0.50V, Max=4.50V\nPedal #2 Falling Min=0.25V, Max=2.25V");
    QTest::newRow("ext 0") << 0 << pedals
                           << pedal + "The pedal sensor did not have enough voltage change "
                                      "between min and max."
                           << pedalInfo << none << OkCancelHelp;
    // The copy detaches when written to, so the original record stays at code 0. Byte 0 is the low
    // byte of the first word on a little-endian host, which turns the code into 1.
    QByteArray one = pedals;
    one[0] = 1;
    QTest::newRow("ext 1") << 0 << one
                           << pedal + "The pedal sensor did not have enough voltage difference "
                                      "between min and max."
                           << pedalInfo << none << OkCancelHelp;
    // Code 2 carries no direction flags, just a starting and an ending voltage for each sensor.
    QTest::newRow("ext 2") << 0 << record({2, f(1), f(1.5f), f(2), f(2.5f)})
                           << pedal +
                                  "Voltage at end of calibration does not match voltage at start."
                           << "Sensor #1 Starting voltage=1.00V, Ending voltage=1.50V\nSensor #2 "
                              "Starting voltage=2.00V, Ending voltage=2.50V"
                           << none << OkCancelHelp;
    QByteArray three = pedals;
    three[0] = 3;
    QTest::newRow("ext 3") << 0 << three
                           << pedal + "One or more of the pedal voltages was outside of the "
                                      "allowable range."
                           << pedalInfo << none << OkCancelHelp;
    // Here a drive flag follows the code, 1 for Reversed, and then come flag, minimum and maximum
    // for each of the two sensors.
    QTest::newRow("ext 4") << 0 << record({4, 1, 0, f(0.5f), f(4.25f), 1, f(0.1f), f(3)})
                           << "Throttle body #1 calibration failed"
                           << "Throttle Body Drive: Reversed\nTB Sensor #1 Falling Min=0.50V "
                              "Max=4.25V\nTB Sensor #2 Rising Min=0.10V Max=3.00V"
                           << none << OkCancelHelp;
    QTest::newRow("ext 5") << 0 << record({5, 0, 1, f(1), f(2), 0, f(3), f(4)})
                           << "Throttle body #2 calibration failed"
                           << "Throttle Body Drive: Normal\nTB Sensor #1 Rising Min=1.00V "
                              "Max=2.00V\nTB Sensor #2 Falling Min=3.00V Max=4.00V"
                           << none << OkCancelHelp;
    QTest::newRow("ext 6") << 0 << record({6, 1, f(0.5f), f(0.75f)}) << "TPS calibration failed."
                           << "There was not enough voltage change between min and max TPS "
                              "readings.\nTB Sensor Rising Min=0.50V Max=0.75V"
                           << none << OkCancelHelp;
    // The code is printed as an unsigned number. Read as signed, 0xFFFFFFF0 would show as -16.
    QTest::newRow("ext unknown") << 0 << record({0xFFFFFFF0u}) << "TPS Autoset"
                                 << "Extended TPS error code 4294967280" << none << OkCancelHelp;
}

void TestUsbErrors::explanations()
{
    QFETCH(int, usberror);
    QFETCH(QByteArray, extended);
    QFETCH(QString, text);
    QFETCH(QString, info);
    QFETCH(int, icon);
    QFETCH(int, buttons);

    // The status marks an extended error only for rows that carry a record, so the same call
    // covers both kinds of reply.
    USBCommandHeaderStruct header{0x49, 0, extended.isEmpty() ? 0u : CAN_REPLY_STATUS_EXTERROR, 0};
    std::vector<Seen> seen;
    // Presses a button the row expects to be there: Ok where it is offered, otherwise Close. Help
    // is not pressed, so one box is expected.
    const int press = buttons & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Close;
    answerBoxes({press}, &seen);
    const int result = displayUSBResponseError(
        uint8_t(usberror), &header, extended.isEmpty() ? nullptr : extended.constData(),
        uint32_t(extended.size()), QStringLiteral("TPS Autoset"), nullptr);
    QCOMPARE(result, press);
    // Checked before the entries are read, because a failed comparison leaves the function and
    // seen[0] must not be taken from an empty vector.
    QCOMPARE(int(seen.size()), 1);
    QCOMPARE(seen[0].text, text);
    QCOMPARE(seen[0].info, info);
    QCOMPARE(seen[0].icon, icon);
    QCOMPARE(seen[0].buttons, buttons);
}

void TestUsbErrors::helpShowsCausesInSecondRun()
{
    const QByteArray rec = record({4, 1, 0, f(0.5f), f(4.25f), 1, f(0.1f), f(3)});
    USBCommandHeaderStruct header{0x4A, 0, CAN_REPLY_STATUS_EXTERROR, 0};
    // Ok and Cancel each end the call after a single box, and the pressed button comes back as the
    // result.
    for (int first : {int(QMessageBox::Ok), int(QMessageBox::Cancel)}) {
        std::vector<Seen> seen;
        answerBoxes({first}, &seen);
        QCOMPARE(displayUSBResponseError(0, &header, rec.constData(), uint32_t(rec.size()),
                                         QStringLiteral("TPS Autoset"), nullptr),
                 first);
        QCOMPARE(int(seen.size()), 1); // no causes without Help
    }
    std::vector<Seen> seen;
    // Help ends the first run and Cancel the second, and the result is the button of the second
    // run.
    answerBoxes({QMessageBox::Help, QMessageBox::Cancel}, &seen);
    QCOMPARE(displayUSBResponseError(0, &header, rec.constData(), uint32_t(rec.size()),
                                     QStringLiteral("TPS Autoset"), nullptr),
             int(QMessageBox::Cancel));
    QCOMPARE(int(seen.size()), 2);
    // Only the opening of the list is compared, so causes further down can change without touching
    // this test.
    QVERIFY(seen[1].info.startsWith("Some of the possible causes include:<ul><li>The throttle "
                                    "body is bad</li>"));
    QCOMPARE(seen[1].buttons, OkCancel);
    QCOMPARE(seen[1].text, QStringLiteral("Throttle body #1 calibration failed"));
}

void TestUsbErrors::extendedWithoutRecordShowsNothing()
{
    // The status announces a record but none is passed. No answer is armed, since the call is
    // expected to return 0 without opening a box.
    USBCommandHeaderStruct header{0x4A, 0, CAN_REPLY_STATUS_EXTERROR, 0};
    QCOMPARE(displayUSBResponseError(0, &header, nullptr, 0, QStringLiteral("x"), nullptr), 0);
}

// A record shorter than its code needs is never read past its end: the
// missing words read as 0.
void TestUsbErrors::shortRecordReadsZeros()
{
    ExtendedErrorText text;
    // Two of the eight words code 4 uses: the code and the drive flag. The six others count as 0,
    // which gives Falling for both sensors and 0.00V throughout.
    const QByteArray rec = record({4, 1});
    QVERIFY(extendedErrorText(rec.constData(), uint32_t(rec.size()), &text));
    QCOMPARE(text.info, QStringLiteral("Throttle Body Drive: Reversed\nTB Sensor #1 Falling "
                                       "Min=0.00V Max=0.00V\nTB Sensor #2 Falling Min=0.00V "
                                       "Max=0.00V"));
}

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestUsbErrors)
#include "tst_usberrors.moc"
