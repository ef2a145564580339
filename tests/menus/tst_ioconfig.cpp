// The I/O configuration: what OK writes back into the own channel table, the
// type defaults and default curves, the CAN rows beside the receive thread,
// the second bus with its plug-ins, the vehicle figures and the touchscreen.
#include "input/inputdevice.h"
#include "link/candevices.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/plugins.h"
#include "link/shiftlight.h"
#include "mainwindow/startup.h"
#include "menus/dashsecurity.h"
#include "menus/ioconfig.h"
#include "menus/shiftlightconfigdialog.h"
#include "menus/shiftlightwidget.h"
#include "support/eventwait.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>
#include <cstring>

namespace {

// The tags show that descriptions are rendered as rich text: plugins() expects the plain text "OBD
// reader". The word OBD in it is what brings the two OBD modes into the second bus's list.
const char *const obdDescription = "<b>OBD</b> reader";

// Writes at most size bytes including the terminating zero, so a longer text would be cut, not
// overrun the buffer.
const char *describeObd(char *buffer, int size)
{
    std::snprintf(buffer, size_t(size), "%s", obdDescription);
    return buffer;
}

// Fills the whole buffer and leaves it unterminated.
const char *describeWithoutEnd(char *buffer, int size)
{
    // No zero byte is written, so the reader has to stop by the buffer's size; plugins() expects
    // PLUGIN_DESCRIPTION_SIZE - 1 characters to be shown.
    std::memset(buffer, 'x', size_t(size));
    return buffer;
}

// The arguments of the latest configurePlugin() call. Minus one and null mean that no call has
// come since init(), which puts these values back before each test.
int configureMode = -1;
int configureSize = -1;
pluginfunctions_t *configureRecord = nullptr;
// Shared by the plug-ins that addPlugin() enters, so the record pointer is what tells which slot's
// button was pressed.
int configurePlugin(int mode, pluginfunctions_t *record, int size)
{
    configureMode = mode;
    configureRecord = record;
    configureSize = size;
    return 1;
}

// Appends to the global plug-in table at the next free slot and raises the count, so the order of
// the calls gives the slot numbers. The dialog must be built afterwards to list the entry, and the
// caller keeps within the table's size.
void addPlugin(const char *name, plugin_getdescription_fn describe)
{
    pluginfunctions_t &p = pluginfunctions[num_plugins_loaded++];
    // Clears what the slot held before, so that only the fields set below are filled.
    p = {};
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.getdescription = describe;
    p.configure = configurePlugin;
    p.loaded = 1;
}

// The live record of a local input, counted from 0: pin(2) is IO3. It is a reference into the
// global table, so a write through it is seen by the dialog's code at once.
local_channel_record &pin(int n)
{
    return local_to_zarn.records[LOCAL_ROW_FIRST_PIN + n];
}

// The live record of a CAN row, counted from 0, while the default names count from 1: canRow(2) is
// "can.3".
local_channel_record &canRow(int n)
{
    return local_to_zarn.records[LOCAL_ROW_FIRST_CAN + n];
}

// Takes only an 18-byte field. At most 17 bytes are copied over a cleared field, so the last byte
// stays zero and no old text remains behind the new one, which matters where whole records are
// compared byte by byte.
void setText(char (&field)[18], const char *text)
{
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, 17);
}

// Chooses by the code stored with the item, not by its text; with a code listed twice the first
// item wins. A code not on offer records a failure, but the check returns from this helper only,
// so the calling test runs on with the box unchanged.
void pick(QComboBox *combo, int code)
{
    const int index = combo->findData(code);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
}

// Keeps the order and any repeated texts, so a comparison also catches an item that is listed
// twice or moved.
QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The edit of a vehicle figure and the figure in the table, by name.
QLineEdit *figureEdit(const IOConfig &dialog, const QString &field)
{
    // A name other than these three falls through to the axle ratio.
    return field == "cylinders" ? dialog.cylinders()
           : field == "tire"    ? dialog.tireSize()
           : field == "pulses"  ? dialog.pulses()
                                : dialog.axleRatio();
}

// Gives a pointer into the table, so that a test can store a figure as well as read it.
// "cylinders" has no entry here and would end at the axle ratio; storedFigure() therefore handles
// that name first.
float *speedFigure(const QString &field)
{
    return field == "tire"     ? &local_to_zarn.tire_diameter
           : field == "pulses" ? &local_to_zarn.pulses_per_rev
                               : &local_to_zarn.axle_ratio;
}

// The cylinder count is converted to float so that one comparison serves all four figures.
float storedFigure(const QString &field)
{
    return field == "cylinders" ? float(local_to_zarn.cylinders) : *speedFigure(field);
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function and each of its data rows. The
// tests share global tables, and most follow one pattern: fill the table, build the dialog, which
// reads it, act on the widgets, then accept or cancel and compare the table.
class TestIOConfig : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void okWithoutChangesKeepsTheTable();
    void untouchedBoxesKeepStoredCodes();
    void cancelGivesThePinsBack();
    void cancelGivesTheShiftlightBack_data();
    void cancelGivesTheShiftlightBack();
    void typeDefaults_data();
    void typeDefaults();
    void defaultCurves();
    void canRowChoices();
    void rowChangedByTheReceiveThreadIsKept();
    void namesCutWholeCharacters();
    void badFiguresKeepTheOldValue_data();
    void badFiguresKeepTheOldValue();
    void untouchedFiguresStayExact_data();
    void untouchedFiguresStayExact();
    void speedSource();
    void lockedOdometerSource();
    void plugins();
    void noPlugins();
    void touchscreen_data();
    void touchscreen();
    void drawing();

private:
    // Owned by the fixture: created in init(), deleted in cleanup(), null in between.
    TempRoot *m_root = nullptr;
};

void TestIOConfig::init()
{
    // The root has to exist first, because the copy below asks it where the path under /opt really
    // lies.
    m_root = new TempRoot;
    // Not found from __FILE__, which is relative when the compiler runs
    // through a cache.
    const QString gear = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../content/gear.png");
    // QFile::copy() refuses to overwrite, so a failed copy is accepted when the image is already
    // there. If this check fails, Qt Test skips the test function.
    QVERIFY(QFile::copy(gear, m_root->real("/opt/veltrand/content/gear.png")) ||
            QFile::exists(m_root->real("/opt/veltrand/content/gear.png")));
    // One process runs all the tests, so the globals are brought to a known state here.
    // badFiguresKeepTheOldValue() counts on 8 cylinders, tyre 27.1, 4 pulses and ratio 3.73 being
    // stored.
    local_settings_defaults();
    shiftlight_reset();
    plugins_reset();
    security_config = 0;
    g_standalone_enabled = false;
    g_debuggingenabled = 0;
    configureMode = configureSize = -1;
    configureRecord = nullptr;
}

// Runs after a failed test too, so a check that returns early does not leave its plug-ins, table
// or files to the next test.
void TestIOConfig::cleanup()
{
    plugins_reset();
    local_to_zarn_reset();
    delete m_root;
    m_root = nullptr;
}

// OK without a touch keeps curves, ranges, units and formats; a CAN row of
// type 0 becomes "can.N" with id 0 and no notes; log slots become 0.
void TestIOConfig::okWithoutChangesKeepsTheTable()
{
    local_channel_record &volts = pin(4);
    volts.io_type = 4;
    // A curve unlike the straight 5 V default: point 4 lies at 1.2 with value 28, where the
    // default has 1.33 for both. If opening the dialog or OK applied the defaults, the comparison
    // would show it.
    for (int i = 0; i < 16; ++i) {
        volts.curve_axis[i] = 0.3f * float(i);
        volts.curve_values[i] = 7.0f * float(i);
    }
    volts.range_high = 105;
    std::strcpy(volts.units, "bar");
    std::strcpy(volts.format, "%.3f");
    // A log slot and a status that OK is expected to clear; pin 9 below shows that the slot goes
    // even from a pin without a type.
    volts.log_input = 3;
    volts.data.status = 12;
    pin(7).io_type = 14;
    pin(9).log_input = 2;
    setText(pin(0).notes, "left pump");
    canRow(0).io_type = 21;
    canRow(0).word_a = 0x123;
    setText(canRow(0).name, "shiftlt-291");
    // Row 1 has type 0 but leftover id, name and notes, which OK is expected to replace. Rows 0
    // and 2 have types and must come through unchanged.
    canRow(1).word_a = 0x55;
    setText(canRow(1).name, "junk");
    setText(canRow(1).notes, "old");
    canRow(2).io_type = 25;
    canRow(2).word_a = 0x2A8;
    local_to_zarn.can2_mode = 2;
    // 291 is 0x123, the id in CAN row 0, so the light's record belongs to that row.
    shiftlight_icf.serial = 291;

    // A copy of the table taken before the dialog exists, then edited by hand into what OK should
    // leave. Anything not edited below must stay the same to the byte.
    local_to_zarn_struct expected = local_to_zarn;
    // Log slots are cleared on all ten pins, the status only on pins with a type: the 12 on pin 4
    // becomes 0.
    for (int n = 0; n < 10; ++n) {
        local_channel_record &r = expected.records[LOCAL_ROW_FIRST_PIN + n];
        r.log_input = 0;
        if (r.io_type != 0)
            r.data.status = 0;
    }
    // Row 0 holds the shift light and needs no change, so the loop starts at row 1.
    for (int n = 1; n < 10; ++n) {
        local_channel_record &r = expected.records[LOCAL_ROW_FIRST_CAN + n];
        if (r.io_type != 0)
            continue;
        // snprintf() writes no further than its terminating zero. Without the clearing, the tail
        // of an older, longer name would stay in the expected bytes.
        std::memset(r.name, 0, sizeof r.name);
        // For n = 1 this gives "can.2" in place of "junk".
        std::snprintf(r.name, sizeof r.name, "can.%d", n + 1);
        std::memset(r.notes, 0, sizeof r.notes);
        r.word_a = 0;
    }

    IOConfig dialog(nullptr);
    QCOMPARE(dialog.tabs()->count(), 5);
    QCOMPARE(dialog.tabs()->tabText(0), QString("Local I/O"));
    QCOMPARE(dialog.tabs()->tabText(4), QString("Misc"));
    QCOMPARE(dialog.width(), 700);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.canId(0)->text(), QString("0x123"));
    QVERIFY(!dialog.canId(0)->isEnabled());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Compares record by record first, so that a failure names the row; the comparison after the
    // loop then covers the fields outside the records.
    for (int n = 0; n < LOCAL_CHANNEL_COUNT; ++n)
        QVERIFY2(std::memcmp(&expected.records[n], &local_to_zarn.records[n],
                             sizeof(local_channel_record)) == 0,
                 qPrintable(QString("record %1").arg(n)));
    QVERIFY(std::memcmp(&expected, &local_to_zarn, sizeof expected) == 0);
    // After OK the light's record has lost the serial 291 set above, although CAN row 0 keeps its
    // id 0x123.
    QCOMPARE(shiftlight_icf.serial, 0);
    QCOMPARE(shiftlight_icf.row, 26);
}

// A stored code that a box's list does not offer shows no item; OK with the
// box untouched keeps the code, so a switched output stays an output.
void TestIOConfig::untouchedBoxesKeepStoredCodes()
{
    pin(0).io_type = 11; // SW-: no pin's list offers it
    pin(1).io_type = 5;  // engine speed, offered on IO3 and IO4 only
    // Pin 7 does not offer code 8, while pin 2 does, as the pick further down shows: the list
    // depends on the pin.
    pin(7).io_type = 8;
    canRow(3).io_type = 22;
    canRow(3).word_a = 0x1F0;
    local_to_zarn.can2_mode = 4; // OBD without its plug-in this time
    setOdometerSpeedSource(1);
    g_standalone_enabled = true; // no trans speed on offer
    IOConfig dialog(nullptr);
    // Index -1 is an empty selection. It is what lets OK tell a code it could not show from an
    // item the user chose.
    for (QComboBox *box : {dialog.localType(0), dialog.localType(1), dialog.localType(7),
                           dialog.canType(3), dialog.can2Mode(), dialog.speedSource()})
        QCOMPARE(box->currentIndex(), -1);
    pick(dialog.localType(2), 8); // a box the user did change counts
    dialog.accept();
    QCOMPARE(pin(0).io_type, 11);
    QCOMPARE(pin(1).io_type, 5);
    QCOMPARE(pin(7).io_type, 8);
    QCOMPARE(pin(2).io_type, 8);
    QCOMPARE(canRow(3).io_type, 22);
    QCOMPARE(canRow(3).word_a, 0x1F0u);
    QCOMPARE(local_to_zarn.can2_mode, 4);
    QCOMPARE(odometerSpeedSource(), 1);
}

// Picking a type writes its defaults into the pin's record at once; Cancel
// gives every pin its record back, calibration and all, but keeps what the
// pins read meanwhile.
void TestIOConfig::cancelGivesThePinsBack()
{
    local_channel_record &r = pin(4);
    r.io_type = 4;
    for (int i = 0; i < 16; ++i) {
        r.curve_axis[i] = 0.3f * float(i);
        r.curve_values[i] = 7.0f * float(i);
    }
    // Bends the curve at point 3, from 21 to 22. The straight default has 5 * 3 / 15 = 1.0 there,
    // the value looked for once the defaults have been written.
    r.curve_axis[3] = 0.9f;
    r.curve_values[3] = 22.0f;
    r.range_low = r.gauge_min = -5;
    r.range_high = r.gauge_max = 123;
    std::strcpy(r.units, "bar");
    pin(8).io_type = 14;
    pin(0).log_input = 3;
    // Taken before the dialog is built, this is what Cancel has to restore, including the log slot
    // of pin 0 that OK would have cleared.
    const local_to_zarn_struct before = local_to_zarn;

    IOConfig dialog(nullptr);
    bool finished = false;
    const int result = execWithSteps(
        dialog,
        [&] {
            // The box already shows type 4, and choosing the current item again changes nothing.
            // Going through 8 makes the second pick a real change, which writes the defaults over
            // the curve.
            pick(dialog.localType(4), 8);
            pick(dialog.localType(4), 4);
            pick(dialog.localType(8), 6);
            dialog.localName(4)->setText("boost");
            QCOMPARE(r.curve_values[3], 1.0f); // written at once
            QCOMPARE(QByteArray(r.units), QByteArray("psi"));
            // Only this reading is newer than the dialog, so Cancel must not put the old one back
            // with the rest of the record.
            r.data = float_channel{2.5f, 0}; // read by the scan meanwhile
        },
        [&] { clickButton(&dialog, "&Cancel"); }, &finished);
    QVERIFY(finished);
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(r.data.value, 2.5f);
    // The new reading has been checked above. Putting the old one back in the table leaves the
    // byte comparison to judge everything else.
    r.data = before.records[LOCAL_ROW_FIRST_PIN + 4].data;
    QVERIFY(std::memcmp(&before, &local_to_zarn, sizeof before) == 0);
}

// The column says whether a second light turns up between the edits and Cancel.
void TestIOConfig::cancelGivesTheShiftlightBack_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("configured") << false;
    // The receive thread adopts a new light while the dialog is open: the
    // record and the row it filled are that light's and stay so.
    QTest::newRow("another light adopted meanwhile") << true;
}

// The shift light's configuration, OK'd, writes the light's record and its
// device row's set points at once, and a side LED tapped in its preview is
// edited in the record; Cancel of the I/O configuration gives all of it back,
// so that a later save stores what was stored before.
void TestIOConfig::cancelGivesTheShiftlightBack()
{
    QFETCH(bool, announced);
    // A reference to the live row, so the checks below see the set points as they are written and
    // as they are given back.
    local_channel_record &light = canRow(2);
    light.io_type = CANROW_IOTYPE_SHIFTLIGHT;
    light.word_a = 0x123;
    light.gauge_min = 1000;
    light.normal_high = 6000;
    light.caution_high = 7000;
    light.gauge_max = 8000;
    // The serial equals the row's id, and the index call ties the light's record to that row; the
    // configuration below edits both together.
    shiftlight_icf.serial = 0x123;
    update_shiftlight_icf_index(LOCAL_ROW_FIRST_CAN + 2);
    shiftlight_icf.n1 = 3;
    shiftlight_icf.n2 = 4;
    // The colours follow n1 = 3 and n2 = 4: LEDs 0 to 2 get 2, LEDs 3 to 6 get 4, and LEDs 7 to 9,
    // from 3 + 4 = 7 on, get 1.
    for (int k = 0; k < 10; ++k)
        shiftlight_icf.bar_color[k] = k < 3 ? 2 : k < 7 ? 4 : 1;
    shiftlight_icf.brightness = 5;
    shiftlight_icf.flash_mode = 1;
    // Saved before any edit; the file's bytes are compared with those of a second save after
    // Cancel.
    QVERIFY(save_local_settings());
    const QByteArray stored = m_root->readFile(DASHCONFIG_PATH);
    QVERIFY(!stored.isEmpty());
    // Copies of the table and of the light's record before the edits. The second data row adjusts
    // them, since Cancel must then keep what the new light brought.
    local_to_zarn_struct expectedTable = local_to_zarn;
    shiftlight_icf_struct expectedLight = shiftlight_icf;

    IOConfig dialog(nullptr);
    bool innerAccepted = false;
    bool finished = false;
    const int result = execWithSteps(
        dialog,
        [&] {
            // The answer has to be arranged before the click on the configure button, because the
            // click opens a modal dialog and returns only after that has closed.
            answerNextModal([&](QWidget *w) {
                auto *inner = qobject_cast<shiftlightConfigDialog *>(w);
                if (!inner)
                    return;
                // Arranged before the click on the preview for the same reason: that click opens
                // the LED's own editor inside the shift light's dialog.
                answerNextModal([](QWidget *side) {
                    const char *edits[4] = {"mincautedit", "minnormaledit", "maxnormaledit",
                                            "maxcautedit"};
                    for (int i = 0; i < 4; ++i)
                        side->findChild<QLineEdit *>(edits[i])->setText("100");
                    side->findChild<QComboBox *>("flashCombo")->setCurrentIndex(2);
                    qobject_cast<QDialog *>(side)->accept();
                });
                // The point (10, 10) falls on the first LED, which is why led[0] is the one
                // checked for the new flash mode.
                QTest::mouseClick(inner->preview(), Qt::LeftButton, {}, QPoint(10, 10));
                inner->style()->setCurrentIndex(inner->style()->findData(2));
                inner->alarmMode()->setCurrentIndex(inner->alarmMode()->findData(3));
                inner->brightness()->setCurrentIndex(inner->brightness()->findData(12));
                // Set point 1 is the row's normal_high, which goes from 6000 to 5500 when the
                // inner dialog is accepted.
                inner->setPoint(1)->setText("5500");
                inner->accept();
                // Read while the inner dialog still exists; the flag carries its result out to the
                // check after the click.
                innerAccepted = inner->result() == QDialog::Accepted;
            });
            dialog.canConfigureButton(2)->click();
            // Also fails if the window that opened was not the shift light's dialog, since the
            // handler then returns without setting the flag.
            QVERIFY(innerAccepted);
            QCOMPARE(shiftlight_icf.style, 2);
            QCOMPARE(shiftlight_icf.brightness, 12);
            QCOMPARE(shiftlight_icf.led[0].flash_mode, 2);
            QCOMPARE(light.normal_high, 5500.0f);
            if (announced) {
                // The new light, 0x2AB, is entered in row 0, which was empty. That row and the
                // light's record now belong to it, so both are taken over into the expected
                // copies, while row 2 must still get its old set points back.
                g_dash_drives_shiftlight = 1;
                can_shiftlight_announced(0x2AB);
                QCOMPARE(canRow(0).word_a, 0x2ABu);
                expectedTable.records[LOCAL_ROW_FIRST_CAN] = canRow(0);
                expectedLight = shiftlight_icf;
            }
        },
        [&] { clickButton(&dialog, "&Cancel"); }, &finished);
    QVERIFY(finished);
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(std::memcmp(&shiftlight_icf, &expectedLight, sizeof expectedLight), 0);
    QCOMPARE(light.normal_high, 6000.0f);
    QCOMPARE(std::memcmp(&local_to_zarn, &expectedTable, sizeof expectedTable), 0);
    // Only without a new light can the second file equal the first; with one, its row would be
    // saved as well.
    if (!announced) {
        QVERIFY(save_local_settings());
        QCOMPARE(m_root->readFile(DASHCONFIG_PATH), stored);
    }
}

// The bands are listed as four low and high pairs, in the order in which typeDefaults() collects
// them from the record. The last column tells whether the calibrate button appears.
void TestIOConfig::typeDefaults_data()
{
    QTest::addColumn<int>("pinIndex");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<float>>("bands"); // range, gauge, normal, caution
    QTest::addColumn<QByteArray>("units");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("calibration");
    // Two literals, because a hex escape takes in every hex digit that follows: written as one,
    // the F would become part of the number.
    const QByteArray degF("\xB0"
                          "F");
    QTest::newRow("Custom 5V") << 4 << 4 << QList<float>{0, 100, 0, 100, 10, 100, 0, 100}
                               << QByteArray("psi") << QByteArray("%.1f") << true;
    QTest::newRow("100psi Oil Pres") << 6 << 13 << QList<float>{0, 100, 0, 100, 10, 100, 0, 100}
                                     << QByteArray("psi") << QByteArray("%.1f") << false;
    QTest::newRow("Engine RPM") << 2 << 5 << QList<float>{0, 20000, 0, 8000, 500, 6000, 0, 7000}
                                << QByteArray("rpm") << QByteArray("%.0f") << false;
    QTest::newRow("Custom Ohms") << 8 << 6
                                 << QList<float>{0, 150000, 0, 220000, 0, 150000, 0, 150000}
                                 << QByteArray("ohm") << QByteArray("%.0f") << true;
    QTest::newRow("SSR out") << 0 << 7 << QList<float>{0, 1, 0, 1, 0, 1, 0, 1} << QByteArray()
                             << QByteArray("%.0f") << false;
    QTest::newRow("Talvor CTS") << 7 << 14 << QList<float>{-40, 275, -40, 275, 0, 200, 0, 235}
                                << degF << QByteArray("%.0f") << false;
    QTest::newRow("Custom MAT") << 9 << 18 << QList<float>{-40, 275, -40, 275, 0, 200, 0, 235}
                                << degF << QByteArray("%.0f") << true;
    // Types that leave the record as it was.
    QTest::newRow("I:Speed") << 3 << 10 << QList<float>{0, 5, 0, 5, 0, 5, 0, 5} << QByteArray()
                             << QByteArray("%.2f") << false;
}

// Picking a type writes its defaults at once; only "Custom 5V" replaces the
// curve with the straight 0 to 5 V line.
void TestIOConfig::typeDefaults()
{
    QFETCH(int, pinIndex);
    QFETCH(int, code);
    QFETCH(QList<float>, bands);
    QFETCH(QByteArray, units);
    QFETCH(QByteArray, format);
    QFETCH(bool, calibration);
    local_channel_record &r = pin(pinIndex);
    // A mark that is off the default line, where point 3 is 1.0. It must survive the types that
    // leave the curve alone and vanish for code 4.
    r.curve_axis[3] = 1.25f;
    r.curve_values[3] = 9.0f;
    IOConfig dialog(nullptr);
    // isVisible() is true only when the windows around a widget are shown too, so without this the
    // button would count as invisible for every type.
    dialog.show();
    QVERIFY(!dialog.calibrateButton(pinIndex)->isVisible());
    pick(dialog.localType(pinIndex), code);
    QCOMPARE(r.io_type, 0); // the type itself is written on OK
    const QList<float> got{r.range_low,  r.range_high,  r.gauge_min,   r.gauge_max,
                           r.normal_low, r.normal_high, r.caution_low, r.caution_high};
    QCOMPARE(got, bands);
    QCOMPARE(QByteArray(r.units), units);
    QCOMPARE(QByteArray(r.format), format);
    if (code == 4) {
        // Sixteen points from 0 to 5 in steps of a third, axis and value alike: point 3 is 1.0,
        // point 15 is 5.0.
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(r.curve_axis[i], 5.0f * float(i) / 15.0f);
            QCOMPARE(r.curve_values[i], 5.0f * float(i) / 15.0f);
        }
    } else {
        QCOMPARE(r.curve_axis[3], 1.25f);
    }
    QCOMPARE(dialog.calibrateButton(pinIndex)->isVisible(), calibration);
}

// The curve editor of a row without a curve starts from the type's default;
// closing the "Custom 5V" editor sets the bands from the curve.
void TestIOConfig::defaultCurves()
{
    // Neither pin is given a curve, so the editor has to fill one in when it opens.
    pin(8).io_type = 17;
    pin(5).io_type = 4;
    IOConfig dialog(nullptr);
    // The editor is rejected, yet the default curve and its bands are expected in the record
    // afterwards: they are written there before the user edits anything.
    answerNextModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    dialog.calibrateButton(8)->click();
    const local_channel_record &cts = pin(8);
    QCOMPARE(cts.curve_axis[0], 1000.0f);
    QCOMPARE(cts.curve_values[0], -40.0f);
    QCOMPARE(cts.curve_axis[15], 10375.0f);
    QCOMPARE(cts.curve_values[15], 250.0f);
    QCOMPARE(cts.range_high, 290.0f);
    QCOMPARE(cts.normal_high, 240.0f);
    QCOMPARE(cts.caution_high, 260.0f);

    answerNextModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    dialog.calibrateButton(5)->click();
    const local_channel_record &v = pin(5);
    QCOMPARE(v.curve_axis[15], 5.0f);
    QCOMPARE(v.range_low, 0.0f);
    QCOMPARE(v.gauge_max, 5.0f);
    // On the straight line the bands come from the points themselves: normal from point 2 (0.67)
    // to 4.0, which is point 12, and caution from point 1 (0.33) to point 13 (4.33).
    QCOMPARE(v.normal_low, v.curve_values[2]);
    QCOMPARE(v.normal_high, 4.0f);
    QCOMPARE(v.caution_low, v.curve_values[1]);
    QCOMPARE(v.caution_high, v.curve_values[13]);
}

void TestIOConfig::canRowChoices()
{
    // 0x2F is 47, the number in the notes.
    canRow(0).io_type = 21;
    canRow(0).word_a = 0x2F;
    setText(canRow(0).notes, "shiftlight-47");
    canRow(1).io_type = 25;
    canRow(1).word_a = 0x300;
    IOConfig dialog(nullptr);
    // isHidden() looks at the widget's own flag, so it works here although the dialog is not
    // shown. Of these three rows only the one with type 21 has the configure button.
    QVERIFY(!dialog.canConfigureButton(0)->isHidden());
    QVERIFY(dialog.canConfigureButton(1)->isHidden());
    QVERIFY(dialog.canConfigureButton(2)->isHidden());
    QVERIFY(!dialog.canName(2)->isEnabled());
    QCOMPARE(dialog.canName(2)->text(), QString("can.3"));

    // Item 0 is "(disabled)". Choosing it resets the row's widgets at once, while the table is
    // written only on OK.
    dialog.canType(0)->setCurrentIndex(0);
    QCOMPARE(dialog.canName(0)->text(), QString("can.1"));
    QVERIFY(dialog.canNotes(0)->text().isEmpty());
    QCOMPARE(dialog.canId(0)->text(), QString("0x0"));
    QVERIFY(dialog.canConfigureButton(0)->isHidden());
    // Type 21 has left the list, so a shift light row once disabled cannot be switched back by
    // hand. Type 25 in the next row can.
    QCOMPARE(itemTexts(dialog.canType(0)), QStringList{"(disabled)"});

    dialog.canType(1)->setCurrentIndex(0);
    QVERIFY(!dialog.canName(1)->isEnabled());
    pick(dialog.canType(1), 25);
    QVERIFY(dialog.canName(1)->isEnabled());
    dialog.accept();
    QCOMPARE(canRow(0).io_type, 0);
    QCOMPARE(canRow(0).word_a, 0u);
    QCOMPARE(canRow(1).io_type, 25);
    // Disabling the row and enabling it again before OK does not lose the device's id.
    QCOMPARE(canRow(1).word_a, 0x300u);
}

// A device the receive thread enters while the dialog is open is not wiped
// by OK, which only knew the row as empty.
void TestIOConfig::rowChangedByTheReceiveThreadIsKept()
{
    // Built while row 3 is still empty, so the dialog's own picture of that row is out of date by
    // the time OK is pressed.
    IOConfig dialog(nullptr);
    {
        // The braces release the mutex before accept() runs. A std::mutex must not be locked a
        // second time by the thread that holds it, so the guard may not reach that far.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        canRow(3).io_type = 25;
        canRow(3).word_a = 0x777;
        setText(canRow(3).name, "EGT-5");
    }
    dialog.accept();
    QCOMPARE(canRow(3).io_type, 25);
    QCOMPARE(canRow(3).word_a, 0x777u);
    QCOMPARE(QByteArray(canRow(3).name), QByteArray("EGT-5"));
    // A row nobody touched in the meantime still gets its default name.
    QCOMPARE(QByteArray(canRow(4).name), QByteArray("can.5"));
}

void TestIOConfig::namesCutWholeCharacters()
{
    IOConfig dialog(nullptr);
    // Eighteen characters for a field of 17 and a terminating zero. Stored one byte to a
    // character, the degree sign is the single byte B0 in the last place and the C is cut.
    dialog.localName(0)->setText(QString(16, 'a') + QChar(0x00B0) + "C");
    // This character takes two units in a QString and has no Latin-1 byte. It must become one
    // question mark, not two or half a pair; as the 17th byte it pushes the z out.
    dialog.localNotes(1)->setText(QString(16, 'b') + QString::fromUcs4(U"\U0001F600") + "z");
    dialog.accept();
    QCOMPARE(QByteArray(pin(0).name), QByteArray(16, 'a') + "\xB0");
    QCOMPARE(QByteArray(pin(1).notes), QByteArray(16, 'b') + "?");
    QCOMPARE(pin(1).notes[17], '\0');
    QCOMPARE(local_text(pin(0).name, 18), QString(16, 'a') + QChar(0x00B0));
}

void TestIOConfig::badFiguresKeepTheOldValue_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("stored");
    // Stored beforehand: 8 cylinders, tyre 27.1, pulses 4, ratio 3.73.
    QTest::newRow("cylinders") << "cylinders"
                               << "6" << 6.0;
    QTest::newRow("cylinders, text") << "cylinders"
                                     << "six" << 8.0;
    QTest::newRow("cylinders, zero") << "cylinders"
                                     << "0" << 8.0;
    QTest::newRow("tyre") << "tire"
                          << "26.5" << 26.5;
    QTest::newRow("tyre, empty") << "tire"
                                 << "" << 27.1;
    QTest::newRow("pulses, zero") << "pulses"
                                  << "0" << 4.0;
    QTest::newRow("pulses, text") << "pulses"
                                  << "-" << 4.0;
    QTest::newRow("ratio") << "ratio"
                           << "4.10" << 4.1;
    QTest::newRow("ratio, text") << "ratio"
                                 << "3,x" << 3.73;
    // Numbers the fields' one rule does not take: an exponent, more decimals
    // than the field has, a fraction of a pulse.
    QTest::newRow("tyre, exponent") << "tire"
                                    << "2e1" << 27.1;
    QTest::newRow("ratio, three decimals") << "ratio"
                                           << "3.735" << 3.73;
    QTest::newRow("pulses, fraction") << "pulses"
                                      << "4.5" << 4.0;
}

void TestIOConfig::badFiguresKeepTheOldValue()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(double, stored);
    // With source 2 the speed figures are in use and their edits enabled; see speedSource().
    setOdometerSpeedSource(2);
    IOConfig dialog(nullptr);
    // setText() passes by any validator on the edit, so even a text the keypad could not produce
    // reaches the check made on OK.
    figureEdit(dialog, field)->setText(text);
    dialog.accept();
    QCOMPARE(storedFigure(field), float(stored));
}

void TestIOConfig::untouchedFiguresStayExact_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<float>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed"); // null: left alone
    QTest::addColumn<float>("kept");
    // Rounded for display only: 27.14 shows as 27.1, 4.4 pulses as 4 and 3.737 as 3.74. Reading
    // the shown text back on OK would change each of them.
    QTest::newRow("tyre") << "tire" << 27.14f << "27.1" << QString() << 27.14f;
    QTest::newRow("pulses") << "pulses" << 4.4f << "4" << QString() << 4.4f;
    QTest::newRow("ratio") << "ratio" << 3.737f << "3.74" << QString() << 3.737f;
    QTest::newRow("pulses, the largest")
        << "pulses" << 999999.0f << "999999" << QString() << 999999.0f;
    // Shown whole, and refused: the stored figure stays.
    QTest::newRow("ratio above its range") << "ratio" << 120.5f << "120.50" << QString() << 120.5f;
    // Shown whole, not cut to another number that would then be written.
    QTest::newRow("pulses above its range")
        << "pulses" << 2000000.0f << "2000000" << QString() << 2000000.0f;
    // The number shown, typed again, is what the user asked for.
    QTest::newRow("tyre, shown text typed") << "tire" << 27.14f << "27.1"
                                            << "27.1" << 27.1f;
    QTest::newRow("ratio, another number typed") << "ratio" << 3.737f << "3.74"
                                                 << "4.1" << 4.1f;
}

// A figure shown rounded and left alone keeps its stored value exactly.
void TestIOConfig::untouchedFiguresStayExact()
{
    QFETCH(QString, field);
    QFETCH(float, stored);
    QFETCH(QString, typed);
    QFETCH(float, kept);
    setOdometerSpeedSource(2);
    *speedFigure(field) = stored;
    IOConfig dialog(nullptr);
    QLineEdit *edit = figureEdit(dialog, field);
    // Compares with the "shown" column of the current data row.
    QTEST(edit->text(), "shown");
    // Pictures for a person to look at, written only when the variable names a folder; tab 3 holds
    // the vehicle figures.
    if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR")) {
        dialog.resize(800, 480);
        dialog.tabs()->setCurrentIndex(3);
        dialog.grab().save(qEnvironmentVariable("VELTRA_SHOT_DIR") + "/ioconfig-vehicle-" +
                           QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".png");
    }
    // A null string means hands off, which is not the same as typing an empty text.
    if (!typed.isNull()) {
        // Typed on the keypad, as a finger does.
        InputDevice device;
        // The edit must be on the screen, with its tab in front, before the keypad can type into
        // it. Real typing counts as an edit even when the text ends up the same, which is how
        // 27.14 becomes 27.1.
        dialog.show();
        dialog.tabs()->setCurrentIndex(3);
        QVERIFY(typeOnKeypad(device, edit, typed));
    }
    dialog.accept();
    QCOMPARE(storedFigure(field), kept);
}

void TestIOConfig::speedSource()
{
    setOdometerSpeedSource(1);
    {
        IOConfig dialog(nullptr);
        QCOMPARE(itemTexts(dialog.speedSource()),
                 (QStringList{"Trans Speed", "ECU Input", "GPS Speed", "Dash Speed"}));
        QVERIFY(!dialog.tireSize()->isEnabled());
        // The labels in the form are greyed together with their edits.
        QVERIFY(!dialog.speedForm()->itemAt(0, QFormLayout::LabelRole)->widget()->isEnabled());
        pick(dialog.speedSource(), 2);
        QVERIFY(dialog.tireSize()->isEnabled());
        QVERIFY(dialog.speedForm()->itemAt(2, QFormLayout::LabelRole)->widget()->isEnabled());
    }
    // The first dialog was dropped without OK, so its pick of source 2 was not stored and the
    // source is still 1 for the second one.
    g_standalone_enabled = true;
    IOConfig dialog(nullptr);
    QCOMPARE(itemTexts(dialog.speedSource()), (QStringList{"GPS Speed", "Dash Speed"}));
    QCOMPARE(dialog.speedSource()->currentIndex(), -1);
    dialog.accept();
    QCOMPARE(odometerSpeedSource(), 1); // not on offer, not changed either
}

// Under the odometer-source lock the figures can't be edited and OK keeps
// the stored ones, even with the own speed input chosen.
void TestIOConfig::lockedOdometerSource()
{
    // Set before the dialog is built, which decides there what can be edited.
    security_config = lock_odometer_source;
    setOdometerSpeedSource(2);
    IOConfig dialog(nullptr);
    QVERIFY(!dialog.speedSource()->isEnabled());
    QVERIFY(!dialog.tireSize()->isEnabled() && !dialog.pulses()->isEnabled() &&
            !dialog.axleRatio()->isEnabled());
    // Source 2 uses these figures, so the label is not greyed; the lock disables the edits alone.
    QVERIFY(dialog.speedForm()->itemAt(0, QFormLayout::LabelRole)->widget()->isEnabled());
    // Disabled widgets still take values from code. The changes therefore get as far as OK, which
    // has to turn them down itself.
    dialog.tireSize()->setText("30");
    dialog.speedSource()->setCurrentIndex(dialog.speedSource()->findData(0));
    dialog.accept();
    QCOMPARE(local_to_zarn.tire_diameter, 27.1f);
    QCOMPARE(odometerSpeedSource(), 2);
}

// Two plug-ins that describe themselves with "OBD" add both modes twice; an
// unterminated description stops at the buffer's end; each plug-in's button
// opens its configuration.
void TestIOConfig::plugins()
{
    // The order fixes the slots: 0 and 1 describe themselves as OBD, 2 is the one without an end.
    addPlugin("libobd.so", describeObd);
    addPlugin("libobd2.so", describeObd);
    addPlugin("libraw.so", describeWithoutEnd);
    local_to_zarn.can2_mode = 5;
    IOConfig dialog(nullptr);
    QCOMPARE(itemTexts(dialog.can2Mode()),
             (QStringList{"Disabled", "1 Mbps", "500 kbps", "250 kbps", "OBD II 500k",
                          "OBD II 250k", "OBD II 500k", "OBD II 250k"}));
    QCOMPARE(dialog.can2Mode()->currentData().toInt(), 5);
    // The text boxes come in the order of the slots, so index 2 is the unterminated description.
    const QList<QTextBrowser *> boxes = dialog.findChildren<QTextBrowser *>();
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes[0]->toPlainText(), QString("OBD reader"));
    QCOMPARE(boxes[2]->toPlainText(), QString(PLUGIN_DESCRIPTION_SIZE - 1, 'x'));
    dialog.resize(800, 480);
    dialog.tabs()->setCurrentIndex(2);
    dialog.grab().save("/tmp/i27-ioconfig-plugins.png");

    // The number in the object name is the slot, counted from 0, so this is the button of
    // libobd2.so.
    auto *configure = dialog.findChild<QPushButton *>("pluginConfigure1");
    QVERIFY(configure);
    configure->click();
    QCOMPARE(configureMode, 1);
    QCOMPARE(configureRecord, &pluginfunctions[1]);
    QCOMPARE(configureSize, int(sizeof(pluginfunctions_t)));
    dialog.pluginConfigureClicked(7); // an empty slot: nothing runs
    QCOMPARE(configureRecord, &pluginfunctions[1]);
    // Code 4 is listed twice, once for each OBD plug-in; pick() takes the first, and both store
    // the same mode.
    pick(dialog.can2Mode(), 4);
    dialog.accept();
    QCOMPARE(local_to_zarn.can2_mode, 4);
}

void TestIOConfig::noPlugins()
{
    local_to_zarn.can2_mode = 4; // offered only beside an OBD plug-in
    IOConfig dialog(nullptr);
    const QList<QTextBrowser *> boxes = dialog.findChildren<QTextBrowser *>();
    // The box that would hold a description carries the message instead.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]->toPlainText(), QString("No plugins have been loaded."));
    QCOMPARE(dialog.can2Mode()->currentIndex(), -1);
    dialog.debugging()->setChecked(true);
    dialog.accept();
    QCOMPARE(local_to_zarn.can2_mode, 4); // kept for the plug-in's next load
    QCOMPARE(int(g_debuggingenabled), 1);
}

void TestIOConfig::touchscreen_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("calibrationLeft");
    QTest::addColumn<QStringList>("commands");
    // The first command moves the present calibration aside before the calibrator runs, which is
    // what makes the copy back possible when no new file appears.
    const QString run = "set DISPLAY=:0.0; mv -f /etc/pointercal.xinput "
                        "/etc/pointercal.xinput.old; /usr/bin/xinput_calibrator_once.sh";
    QTest::newRow("calibration file written") << "OK" << true << QStringList{run, "sync"};
    QTest::newRow("calibration file missing")
        << "OK" << false
        << QStringList{run, "cp /etc/pointercal.xinput.old /etc/pointercal.xinput", "sync"};
    QTest::newRow("cancelled") << "Cancel" << false << QStringList{};
}

void TestIOConfig::touchscreen()
{
    QFETCH(QString, answer);
    QFETCH(bool, calibrationLeft);
    QFETCH(QStringList, commands);
    // With the file in place, the dialog finds a calibration after the run and only syncs; without
    // it, the saved one is copied back first.
    if (calibrationLeft)
        QVERIFY(m_root->writeFile("/etc/pointercal.xinput", "calibration\n"));
    IOConfig dialog(nullptr);
    QString seen;
    // Arranged before the click, since the message box holds up the click until it is answered.
    answerNextMessageBox(answer, &seen);
    dialog.touchscreenButton()->click();
    QVERIFY(seen.startsWith("This process will re-calibrate the touchscreen.  In the next"));
    QCOMPARE(m_root->shell().commands(), commands);
}

// The gear is drawn in exactly the rows whose type offers the curve editor.
void TestIOConfig::drawing()
{
    // A mixture on purpose: typeDefaults() expects the calibrate button for types 4 and 6 but not
    // for 5 and 14. The five remaining pins are left without a type here.
    pin(0).io_type = 4;
    pin(2).io_type = 5;
    pin(7).io_type = 14;
    pin(8).io_type = 6;
    pin(9).io_type = 17;
    IOConfig dialog(nullptr);
    dialog.resize(800, 480);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = dialog.grab().toImage();
    image.save("/tmp/i27-ioconfig-local.png");
    QWidget *page = dialog.tabs()->widget(0);
    auto *grid = qobject_cast<QGridLayout *>(page->layout());
    // Grid row 0 is not an input's row, so input n is found in row n + 1; column 3 is the
    // calibrate cell.
    for (int n = 0; n < 10; ++n) {
        // The gear's own grey, in the middle of the calibrate cell.
        const QRect cell = grid->cellRect(n + 1, 3);
        // The cell is measured in the page's coordinates but the picture is of the whole dialog,
        // so its corner has to be mapped. This counts on one image pixel for each widget pixel.
        const QPoint origin = page->mapTo(&dialog, cell.topLeft());
        int gear = 0;
        for (int y = 0; y < cell.height(); ++y) {
            for (int x = 0; x < cell.width(); ++x) {
                const QColor c = image.pixelColor(origin + QPoint(x, y));
                // Counts only pixels of exactly this grey; blended pixels at the gear's edges do
                // not match.
                gear += c.red() == 217 && c.green() == 217 && c.blue() == 217 ? 1 : 0;
            }
        }
        // More than 20 matching pixels count as a drawn gear, so a few stray ones of the same grey
        // do not. The expectation comes from the dialog's own rule for the type.
        QCOMPARE(gear > 20, IOConfig::showsCalibration(pin(n).io_type));
    }
    // Saves pictures of the other four tabs for viewing; nothing is checked in them.
    for (int tab = 1; tab < 5; ++tab) {
        dialog.tabs()->setCurrentIndex(tab);
        dialog.grab().save(QString("/tmp/i27-ioconfig-tab%1.png").arg(tab));
    }
}

// Supplies main() with the application object that the widgets need. The moc output is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestIOConfig)
#include "tst_ioconfig.moc"
