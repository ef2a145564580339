// The shift light's editors: the swatch, the drawing with its tap zones, the
// side-LED editor and the configuration dialog of the bar.
#include "gauges/channelinfo.h"
#include "gauges/channelpicker.h"
#include "link/localtozarn.h"
#include "link/shiftlight.h"
#include "menus/shiftlightconfigdialog.h"
#include "menus/shiftlightwidget.h"
#include "support/eventwait.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QtTest>
#include <cstring>

namespace {

// Has to be called before the click that opens the popup, because the click returns only once the
// modal dialog is closed. The code is captured by value, since the lambda runs after this function
// has returned.
void answerColourPopup(int code)
{
    answerNextModal([code](QWidget *w) {
        auto *combo = childFor<QComboBox>(w, "colorCombo");
        if (!combo)
            return;
        // Looks the row up by its item data, so the order of the colours in the combo does not
        // matter. A code the combo lacks gives -1, which clears the selection.
        combo->setCurrentIndex(combo->findData(code));
        qobject_cast<QDialog *>(w)->accept();
    });
}

// Writes a known starting state straight into the global record: three groups of 3, 4 and 3 LEDs
// in colours 2, 4 and 1. Dialogs read the record when they are built, so call this first.
void plainBar()
{
    shiftlight_icf.style = 0;
    shiftlight_icf.n1 = 3;
    shiftlight_icf.n2 = 4;
    // The second boundary is n1 + n2 = 7, so LEDs 0 to 2 get colour 2, LEDs 3 to 6 colour 4, and
    // the remaining 7 to 9 colour 1. Change the counts and these limits together.
    for (int k = 0; k < 10; ++k)
        shiftlight_icf.bar_color[k] = k < 3 ? 2 : k < 7 ? 4 : 1;
    shiftlight_icf.flash_mode = 1;
    shiftlight_icf.brightness = 7;
}

} // namespace

// Qt Test runs each private slot as a test, feeding it the rows of the slot with the same name
// plus _data. The tests share two global records, shiftlight_icf and local_to_zarn, which the
// dialogs edit in place, so none may rely on what an earlier one left there.
class TestShiftlightEditors : public QObject {
    Q_OBJECT
private slots:
    void init();
    void swatch();
    void tapZones_data();
    void tapZones();
    void tapFillsEmptyColours();
    void suggestedSetPoints_data();
    void suggestedSetPoints();
    void editorAcceptWritesTheRecord();
    void editorCancelKeepsTheSource();
    void editorRefusesOtherIndices();
    void clampGroups_data();
    void clampGroups();
    void groupCounts();
    void countArrowsUnderFinger();
    void outsideIn();
    void cancelRestores();
    void okStoresBrightnessAndSetPoints();
    void rowsOutsideTheDevices();
    void setPointsShownExactly_data();
    void setPointsShownExactly();
    void drawing();
    void setPointsTyped_data();
    void setPointsTyped();
    // Runs after each test and each data row, even when a failed check returned early, so the
    // German default locale of setPointsTyped cannot reach the next row.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
};

// Runs before each test and each data row. editorRefusesOtherIndices depends on this reset leaving
// the shift light record all zero bytes.
void TestShiftlightEditors::init()
{
    shiftlight_reset();
    local_to_zarn_reset();
}

void TestShiftlightEditors::swatch()
{
    QCOMPARE(shiftlightColorWidget::mapShiftlightColor(5), QColor("#FF0091"));
    // A code outside the palette falls back to white instead of failing.
    QCOMPARE(shiftlightColorWidget::mapShiftlightColor(42), QColor(Qt::white));
    shiftlightColorWidget swatch(3, false);
    QCOMPARE(swatch.pixmap().size(), QSize(100, 30));
    QCOMPARE(swatch.pixmap().toImage().pixelColor(50, 12), QColor(Qt::blue));
    QSignalSpy spy(&swatch, &shiftlightColorWidget::colorchanged);
    // A rejected popup must neither emit the signal nor change the colour; the same spy then has
    // to count exactly one signal for the accepted popup.
    answerNextModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    QTest::mouseClick(&swatch, Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(swatch.currentColor(), 3);
    answerColourPopup(6);
    QTest::mouseClick(&swatch, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 6);
    QCOMPARE(swatch.pixmap().toImage().pixelColor(50, 12), QColor("#FF8C00"));
}

// The hits and misses pin the edges of the zones: x 30 and 32 miss while 33 hits B, 491 hits C
// while 492 misses, and 524 hits D while 525 misses.
void TestShiftlightEditors::tapZones_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("led");
    QTest::newRow("A") << QPoint(15, 15) << 0;
    QTest::newRow("B") << QPoint(33, 0) << 1;
    QTest::newRow("C") << QPoint(491, 29) << 2;
    QTest::newRow("D") << QPoint(524, 10) << 3;
    for (int x : {30, 32, 63, 300, 461, 492, 494, 525})
        QTest::newRow(qPrintable(QString("x %1").arg(x))) << QPoint(x, 10) << -1;
    // The zones are 30 pixels high: C is hit at y 29 above, and y 30 is already below A.
    QTest::newRow("y 30") << QPoint(15, 30) << -1;
}

// Checks the hit test alone first, then a real click at the same point, so a fault in the geometry
// can be told from one in the mouse handling.
void TestShiftlightEditors::tapZones()
{
    QFETCH(QPoint, pos);
    QFETCH(int, led);
    QCOMPARE(shiftlightWidget::sideLedAt(pos), led);
    shiftlightWidget light;
    bool opened = false;
    if (led >= 0)
        answerNextModal([&](QWidget *w) {
            // The click returns only after the dialog has closed, so this flag is settled by the
            // time it is compared. The cast makes sure that the side-LED editor opened and not
            // some other dialog.
            opened = qobject_cast<dlgConfigShiftlight *>(w) != nullptr;
            qobject_cast<QDialog *>(w)->reject();
        });
    QTest::mouseClick(&light, Qt::LeftButton, {}, pos);
    QCOMPARE(opened, led >= 0);
}

// Tapping a side LED without colours fills in defaults before its editor opens. They are copied
// while the editor is up, so the check does not depend on what rejecting does to the record.
void TestShiftlightEditors::tapFillsEmptyColours()
{
    shiftlightWidget light;
    shiftlight_icf.led[1].high_alarm_color = 2; // B has a colour: left alone
    int seen[5] = {};
    answerNextModal([&](QWidget *w) {
        const auto &r = shiftlight_icf.led[0];
        seen[0] = r.low_alarm_color;
        seen[1] = r.low_warning_color;
        seen[2] = r.high_warning_color;
        seen[3] = r.high_alarm_color;
        seen[4] = r.override_set;
        qobject_cast<QDialog *>(w)->reject();
    });
    QTest::mouseClick(&light, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(QList<int>(seen, seen + 5), QList<int>({1, 3, 4, 1, 1}));
    answerNextModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    QTest::mouseClick(&light, Qt::LeftButton, {}, QPoint(40, 10));
    // One colour is enough to stop the whole fill: B had only its high alarm colour, so its low
    // alarm colour stays 0 and its override stays off.
    QCOMPARE(shiftlight_icf.led[1].low_alarm_color, 0);
    QCOMPARE(shiftlight_icf.led[1].override_set, 0);
}

// Covers the ways a suggestion is found: fixed values for engine speed, shares of the channel's
// range for oil pressure, a stored record for channel 2005, and no suggestion at all for 4003.
void TestShiftlightEditors::suggestedSetPoints_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("suggested");
    QTest::addColumn<QList<float>>("points");
    QTest::newRow("engine speed") << 2 << true << QList<float>{500, 6000, 7000, 8000};
    // The points lie at 10, 25, 75 and 90 percent of the range. A channel from 0 to 200 would get
    // 20, 50, 150 and 180.
    const float min = ChannelInfo[38].min;
    const float span = ChannelInfo[38].max - min;
    QTest::newRow("oil pressure") << 38 << true
                                  << QList<float>{float(min + 0.1 * span), float(min + 0.25 * span),
                                                  float(min + 0.75 * span),
                                                  float(min + 0.9 * span)};
    // Channel 2005 takes its points from records[5], the record that the test fills with 1 to 4.
    QTest::newRow("own row") << 2005 << true << QList<float>{1, 2, 3, 4};
    QTest::newRow("plug-in") << 4003 << false << QList<float>{};
}

void TestShiftlightEditors::suggestedSetPoints()
{
    QFETCH(int, channel);
    QFETCH(bool, suggested);
    QFETCH(QList<float>, points);
    // Four different values, so that two swapped fields show up. The result runs from lowest to
    // highest point, which is not the order of the bytes: caution_low comes first but lies behind
    // normal_low.
    auto &own = local_to_zarn.records[5];
    own.caution_low = 1;  // byte 80
    own.normal_low = 2;   // byte 72
    own.normal_high = 3;  // byte 76
    own.caution_high = 4; // byte 84
    float got[4] = {};
    QCOMPARE(dlgConfigShiftlight::suggestedSetPoints(channel, got), suggested);
    if (suggested)
        QCOMPARE(QList<float>(got, got + 4), points);
}

void TestShiftlightEditors::editorAcceptWritesTheRecord()
{
    auto &led = shiftlight_icf.led[2];
    // Set before the editor is built, because its source button takes the channel's name from the
    // record.
    led.channel = 2;
    led.flash_mode = 0;
    dlgConfigShiftlight editor(2);
    QCOMPARE(editor.sourceButton()->text(), QString::fromLatin1(ChannelInfo[2].name));
    const char *edits[4] = {"mincautedit", "minnormaledit", "maxnormaledit", "maxcautedit"};
    // These numbers have exact float forms, so no rounding blurs the comparison after the trip
    // through text.
    const char *texts[4] = {"100", "200.5", "300.25", "400"};
    for (int i = 0; i < 4; ++i)
        editor.findChild<QLineEdit *>(edits[i])->setText(texts[i]);
    const char *swatches[5] = {"minCritColorBox", "minNormColorBox", "normalColorBox",
                               "maxNormColorBox", "maxCritColorBox"};
    // Gives the swatches the colours 2 to 6 in turn; as all five differ, a swatch written to the
    // wrong field is noticed.
    for (int i = 0; i < 5; ++i)
        editor.findChild<shiftlightColorWidget *>(swatches[i])->setColor(i + 2);
    editor.findChild<QComboBox *>("flashCombo")->setCurrentIndex(3);
    // The group box's check mark is what becomes override_set in the record.
    editor.findChild<QGroupBox *>()->setChecked(true);
    editor.accept();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(led.low_alarm, 100.0f);
    QCOMPARE(led.low_warning, 200.5f);
    QCOMPARE(led.high_warning, 300.25f);
    QCOMPARE(led.high_alarm, 400.0f);
    QCOMPARE(led.low_alarm_color, 2);
    QCOMPARE(led.low_warning_color, 3);
    QCOMPARE(led.normal_color, 4);
    QCOMPARE(led.high_warning_color, 5);
    QCOMPARE(led.high_alarm_color, 6);
    QCOMPARE(led.flash_mode, 3);
    QCOMPARE(led.override_set, 1);
    QCOMPARE(led.channel, 2);
}

// A newly picked source stays inside the editor until it is accepted: the editor reports channel
// 38 and shows its suggested points, while the record still holds channel 2 after the rejection.
void TestShiftlightEditors::editorCancelKeepsTheSource()
{
    shiftlight_icf.led[0].channel = 2;
    dlgConfigShiftlight editor(0);
    answerNextModal([](QWidget *w) {
        auto *picker = qobject_cast<monitorParameterSelectDialog *>(w);
        QVERIFY2(picker, w->metaObject()->className());
        QListWidget *list = picker->channelList();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toInt() == 38) {
                list->setCurrentRow(i);
                break;
            }
        picker->accept();
    });
    editor.changeSource();
    QCOMPARE(editor.sourceChannel(), 38);
    QCOMPARE(editor.findChild<QLineEdit *>("mincautedit")->text(),
             setPointText(ChannelInfo[38].min +
                          float(0.1 * (ChannelInfo[38].max - ChannelInfo[38].min))));
    editor.reject();
    QCOMPARE(shiftlight_icf.led[0].channel, 2);
}

// The indices -1 and 4 lie just outside the four side LEDs. Such an editor has no fields, and
// accepting it must not write to the record.
void TestShiftlightEditors::editorRefusesOtherIndices()
{
    for (int index : {-1, 4}) {
        dlgConfigShiftlight editor(index);
        QVERIFY(editor.findChildren<QLineEdit *>().isEmpty());
        editor.accept();
    }
    shiftlight_icf_struct untouched = {};
    QCOMPARE(std::memcmp(&shiftlight_icf, &untouched, sizeof untouched), 0);
}

// The third group takes what is left and needs at least one LED, so the first two may not use up
// the bar.
void TestShiftlightEditors::clampGroups_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("n1");
    QTest::addColumn<int>("n2");
    QTest::addColumn<int>("e1");
    QTest::addColumn<int>("e2");
    QTest::newRow("fits") << 0 << 3 << 4 << 3 << 4;
    QTest::newRow("zero and negative") << 0 << 0 << -5 << 1 << 1;
    // 6 + 6 would exceed the ten LEDs. The first group keeps its 6 and the second is cut to 10 - 6
    // - 1 = 3.
    QTest::newRow("sum too big") << 0 << 6 << 6 << 6 << 3;
    // The first group must leave one LED for each of the others, so 40 becomes 10 - 1 - 1 = 8 and
    // the second gets 10 - 8 - 1 = 1.
    QTest::newRow("first fills the bar") << 1 << 40 << 2 << 8 << 1;
    // Style 2 mirrors the groups, so only five positions count: 3 stays and the second group
    // becomes 5 - 3 - 1 = 1.
    QTest::newRow("outside in") << 2 << 3 << 3 << 3 << 1;
}

void TestShiftlightEditors::clampGroups()
{
    QFETCH(int, style);
    QFETCH(int, n1);
    QFETCH(int, n2);
    QFETCH(int, e1);
    QFETCH(int, e2);
    // Changes both counts in place through references, which is why the fetched values are
    // compared afterwards.
    shiftlightConfigDialog::clampGroups(style, n1, n2);
    QCOMPARE(n1, e1);
    QCOMPARE(n2, e2);
}

void TestShiftlightEditors::groupCounts()
{
    plainBar();
    shiftlightConfigDialog dialog(0);
    QCOMPARE(dialog.group3Label()->text(), QStringLiteral("3"));
    // Each maximum depends on the other count and on the one LED kept for the third group: 10 - 4
    // - 1 = 5 here and 10 - 3 - 1 = 6 for the second box.
    QCOMPARE(dialog.group1()->maximum(), 5);
    QCOMPARE(dialog.group2()->maximum(), 6);
    // The three swatches start from the bar.
    QCOMPARE(dialog.colourWidget(0)->currentColor(), 2);
    QCOMPARE(dialog.colourWidget(1)->currentColor(), 4);
    QCOMPARE(dialog.colourWidget(2)->currentColor(), 1);
    dialog.group1()->setValue(4);
    QCOMPARE(dialog.group3Label()->text(), QStringLiteral("2"));
    // The change reaches the global record at once, without Ok: the fourth LED takes the first
    // group's colour.
    QCOMPARE(shiftlight_icf.bar_color[3], 2);
}

void TestShiftlightEditors::countArrowsUnderFinger()
{
    // Each count box has arrows of a finger's size in a cell of its own: a
    // tap on an arrow steps that box and no other.
    plainBar();
    shiftlightConfigDialog dialog(0);
    // The layout gives the boxes their real sizes only once the dialog is shown, and the
    // rectangles below depend on that.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect one(dialog.group1()->mapTo(&dialog, QPoint()), dialog.group1()->size());
    const QRect two(dialog.group2()->mapTo(&dialog, QPoint()), dialog.group2()->size());
    const QRect three(dialog.group3Label()->mapTo(&dialog, QPoint()), dialog.group3Label()->size());
    QVERIFY(!one.intersects(two) && !two.intersects(three));
    for (QSpinBox *box : {dialog.group1(), dialog.group2()}) {
        QStyleOptionSpinBox option;
        // The style needs a filled option to say where the arrows are. initFrom copies only the
        // general widget state, so the spin box's own settings are added by hand.
        option.initFrom(box);
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = box->buttonSymbols();
        option.frame = box->hasFrame();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        for (auto part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            const QRect arrow =
                box->style()->subControlRect(QStyle::CC_SpinBox, &option, part, box);
            QVERIFY2(arrow.width() >= 28 && arrow.height() >= 28,
                     qPrintable(QStringLiteral("%1 x %2").arg(arrow.width()).arg(arrow.height())));
        }
        const QRect up =
            box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, box);
        // Both boxes have room for a step: the first goes from 3 to 4, which leaves the second a
        // limit of 10 - 4 - 1 = 5 for its own step from 4 to 5.
        const int before = box->value();
        QTest::mouseClick(box, Qt::LeftButton, {}, up.center());
        QCOMPARE(box->value(), before + 1);
    }
}

void TestShiftlightEditors::outsideIn()
{
    plainBar();
    shiftlightConfigDialog dialog(0);
    dialog.style()->setCurrentIndex(2);
    QCOMPARE(shiftlight_icf.style, 2);
    // Groups of 3 and 4 do not fit into a half of five. Both counts become 2, rather than only the
    // second being trimmed, and each maximum is then 5 - 2 - 1 = 2.
    QCOMPARE(dialog.group1()->value(), 2);
    QCOMPARE(dialog.group2()->value(), 2);
    QCOMPARE(dialog.group1()->maximum(), 2);
    QCOMPARE(dialog.group2()->maximum(), 2);
    // The preview mirrors the groups from both ends.
    const int mirrored[10] = {2, 2, 4, 4, 1, 1, 4, 4, 2, 2};
    QCOMPARE(QList<int>(shiftlight_icf.bar_color, shiftlight_icf.bar_color + 10),
             QList<int>(mirrored, mirrored + 10));
    // Accepting replaces the mirrored preview by the stored form, with the groups in order from
    // the left and the third colour filling the rest: 2, 2 and then six LEDs.
    dialog.accept();
    const int plain[10] = {2, 2, 4, 4, 1, 1, 1, 1, 1, 1};
    QCOMPARE(QList<int>(shiftlight_icf.bar_color, shiftlight_icf.bar_color + 10),
             QList<int>(plain, plain + 10));
    QCOMPARE(shiftlight_icf.n1, 2);
    QCOMPARE(shiftlight_icf.n2, 2);
}

void TestShiftlightEditors::cancelRestores()
{
    plainBar();
    // Copied before the dialog exists, so anything its constructor changed would have to be undone
    // as well.
    const shiftlight_icf_struct before = shiftlight_icf;
    shiftlightConfigDialog dialog(0);
    dialog.style()->setCurrentIndex(2); // changes style, counts and colours
    dialog.alarmMode()->setCurrentIndex(3);
    answerColourPopup(8);
    QTest::mouseClick(dialog.colourWidget(2), Qt::LeftButton);
    // A side LED tapped in the preview is edited in the record itself.
    answerNextModal([](QWidget *w) {
        w->findChild<QComboBox *>("flashCombo")->setCurrentIndex(3);
        qobject_cast<QDialog *>(w)->accept();
    });
    // The point (500, 10) lies in zone D, so the nested editor works on led[3]. Its accepted
    // change must still be undone when the outer dialog is cancelled.
    QTest::mouseClick(dialog.preview(), Qt::LeftButton, {}, QPoint(500, 10));
    QCOMPARE(shiftlight_icf.led[3].flash_mode, 3);
    // Makes sure that the edits really reached the record; otherwise the comparison after the
    // rejection would prove nothing.
    QVERIFY(std::memcmp(&shiftlight_icf, &before, sizeof before) != 0);
    dialog.reject();
    QCOMPARE(std::memcmp(&shiftlight_icf, &before, sizeof before), 0);
}

void TestShiftlightEditors::okStoresBrightnessAndSetPoints()
{
    plainBar();
    // Records 26 to 35 belong to the dialog's rows 0 to 9. The -1 marks them, so a write to a
    // neighbouring row can be seen.
    for (int r = 26; r <= 35; ++r)
        local_to_zarn.records[r].gauge_min = -1;
    shiftlightConfigDialog dialog(3);
    const char *texts[4] = {"1000", "6000", "7000", "8500"};
    for (int i = 0; i < 4; ++i)
        dialog.setPoint(i)->setText(texts[i]);
    dialog.brightness()->setCurrentIndex(dialog.brightness()->findData(12));
    dialog.accept();
    QCOMPARE(shiftlight_icf.brightness, 12);
    // The one brightness choice goes to the bar and to each side LED.
    for (const auto &led : shiftlight_icf.led)
        QCOMPARE(led.brightness, 12);
    // Row 3 is stored in record 26 + 3 = 29. The four fields fill gauge_min, normal_high,
    // caution_high and gauge_max, in that order.
    const auto &own = local_to_zarn.records[29];
    QCOMPARE(own.gauge_min, 1000.0f);    // byte 64
    QCOMPARE(own.normal_high, 6000.0f);  // byte 76
    QCOMPARE(own.caution_high, 7000.0f); // byte 84
    QCOMPARE(own.gauge_max, 8500.0f);    // byte 68
    QCOMPARE(local_to_zarn.records[28].gauge_min, -1.0f);
    QCOMPARE(local_to_zarn.records[30].gauge_min, -1.0f);
    QCOMPARE(shiftlight_icf.flash_mode, 1);
}

// The text has to be short yet read back to the same float, and without an exponent for large
// values.
void TestShiftlightEditors::setPointsShownExactly_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    // Six significant digits would show 123457 and change the value on Ok.
    QTest::newRow("eight digits") << 123456.78f << "123456.78";
    QTest::newRow("a tenth") << 0.1f << "0.1";
    QTest::newRow("whole") << 6000.0f << "6000";
    QTest::newRow("negative") << -2.5f << "-2.5";
    QTest::newRow("a hundred thousand") << 100000.0f << "100000";
    QTest::newRow("a million and a half") << 1234567.5f << "1234567.5";
    // Larger than a 32-bit signed integer can hold, so the text cannot be made by way of an int.
    QTest::newRow("three thousand million") << 3e9f << "3000000000";
}

// Both set point editors show a set point so that OK stores it unchanged.
void TestShiftlightEditors::setPointsShownExactly()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    auto &led = shiftlight_icf.led[1];
    led.low_alarm = value;
    {
        dlgConfigShiftlight editor(1);
        QCOMPARE(editor.findChild<QLineEdit *>("mincautedit")->text(), text);
        editor.accept();
    }
    // Compares the bytes because QCOMPARE accepts floats that are merely close, which would hide a
    // small drift.
    QCOMPARE(std::memcmp(&led.low_alarm, &value, 4), 0);

    plainBar();
    local_to_zarn.records[27].gauge_min = value;
    shiftlightConfigDialog dialog(1);
    // The untouched text must be accepted even where typing is stricter: some of these values have
    // decimals or exceed 20001, and setPointsTyped shows both being refused in this dialog.
    QCOMPARE(dialog.setPoint(0)->text(), text);
    dialog.accept();
    QCOMPARE(std::memcmp(&local_to_zarn.records[27].gauge_min, &value, 4), 0);
}

// The ok column stands for both the state of the Ok button and the outcome of accept(). A refused
// row expects the old 6000 to be kept.
void TestShiftlightEditors::setPointsTyped_data()
{
    QTest::addColumn<bool>("bar"); // the bar's dialog, else a side LED's editor
    QTest::addColumn<bool>("german");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("stored");
    // Every field starts at 6000; a keyboard types into the first.
    for (bool german : {false, true}) {
        const char *locale = german ? ", German default locale" : "";
        QTest::addRow("side LED, plain%s", locale) << false << german << "12.5" << true << 12.5f;
        QTest::addRow("side LED, emptied%s", locale) << false << german << "" << false << 6000.0f;
        QTest::addRow("side LED, lone minus%s", locale)
            << false << german << "-" << false << 6000.0f;
        // The comma never enters the field, so the digits left read 6500. German reading would
        // otherwise make it 6.5.
        QTest::addRow("side LED, group separator kept out%s", locale)
            << false << german << "6,500" << true << 6500.0f;
        QTest::addRow("bar, plain%s", locale) << true << german << "6500" << true << 6500.0f;
        QTest::addRow("bar, emptied%s", locale) << true << german << "" << false << 6000.0f;
        QTest::addRow("bar, above the top%s", locale)
            << true << german << "20001" << false << 6000.0f;
        QTest::addRow("bar, group separator kept out%s", locale)
            << true << german << "6,500" << true << 6500.0f;
        // The point is not dropped like the comma, as that would leave a valid 6500; the text is
        // refused as it stands.
        QTest::addRow("bar, no decimals%s", locale)
            << true << german << "6.500" << false << 6000.0f;
    }
}

// A keyboard types what the on-screen keys cannot: Ok stores only set points
// that read exactly as typed, and is disabled while one does not.
void TestShiftlightEditors::setPointsTyped()
{
    QFETCH(bool, bar);
    QFETCH(bool, german);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(float, stored);
    // Set before a dialog is built, so that its fields are created under the German locale too.
    // cleanup() puts the C locale back.
    if (german)
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    if (bar) {
        plainBar();
        local_to_zarn.records[27].gauge_min = 6000;
        shiftlightConfigDialog dialog(1);
        dialog.show();
        typeOver(dialog.setPoint(0), typed);
        QPushButton *okButton =
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QCOMPARE(okButton->isEnabled(), ok);
        dialog.accept(); // refused text is not stored, whoever asks
        // A dialog that has not finished reports 0, which equals QDialog::Rejected, so a refused
        // accept() can be told from a successful one.
        QCOMPARE(dialog.result() == QDialog::Accepted, ok);
        QCOMPARE(local_to_zarn.records[27].gauge_min, stored);
        return;
    }
    auto &led = shiftlight_icf.led[1];
    // All four points start alike, so the last check can show that the field left alone kept its
    // 6000.
    led.low_alarm = led.low_warning = led.high_warning = led.high_alarm = 6000;
    led.override_set = 1; // the set points can be edited
    dlgConfigShiftlight editor(1);
    editor.show();
    typeOver(editor.findChild<QLineEdit *>("mincautedit"), typed);
    QPushButton *okButton = nullptr;
    // Found by its caption, so renaming the button would leave the pointer null and stop the test
    // at the QVERIFY.
    for (QPushButton *b : editor.findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Ok"))
            okButton = b;
    QVERIFY(okButton);
    QCOMPARE(okButton->isEnabled(), ok);
    editor.accept();
    QCOMPARE(editor.result() == QDialog::Accepted, ok);
    QCOMPARE(led.low_alarm, stored);
    QCOMPARE(led.high_alarm, 6000.0f);
}

// The rows -1 and 10 lie just outside the ten valid ones. The call must return Rejected without
// showing anything, so the spy has to exist before the call.
void TestShiftlightEditors::rowsOutsideTheDevices()
{
    // The editor would run within the call: what it shows is seen (and
    // closed) before the call returns.
    for (int row : {-1, 10}) {
        DialogSpy shown;
        QCOMPARE(shiftlightConfigDialog::configureShiftlight(row, nullptr), int(QDialog::Rejected));
        QCOMPARE(shown.shown(), QStringList());
    }
}

void TestShiftlightEditors::drawing()
{
    // The ten LEDs run through the colour codes 0 to 8, and the last one shows 0 again.
    for (int k = 0; k < 10; ++k)
        shiftlight_icf.bar_color[k] = k % 9;
    shiftlight_icf.led[0].normal_color = 2;
    shiftlightWidget light;
    // The probes below use fixed pixel positions, which hold only at the preferred size.
    light.resize(light.sizeHint());
    QImage image = light.grab().toImage();
    image.save(QDir::tempPath() + "/shiftlight.png");
    // The bar's LEDs are 33 pixels apart, so the probes run from x 114 to 114 + 9 * 33 = 411,
    // between side LEDs B and C.
    for (int k = 0; k < 10; ++k)
        QCOMPARE(image.pixelColor(114 + 33 * k, 15),
                 shiftlightColorWidget::mapShiftlightColor(k % 9));
    // Side LED A: black without its override, its normal colour with it. The
    // probe sits beside the letter.
    QCOMPARE(image.pixelColor(8, 15), QColor(Qt::black));
    shiftlight_icf.led[0].override_set = 1;
    // grab() paints the widget anew, so the override just set in the record shows without a call
    // to update().
    image = light.grab().toImage();
    QCOMPARE(image.pixelColor(8, 15), QColor(Qt::green));
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// moc code, required because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestShiftlightEditors)
#include "tst_shiftlighteditors.moc"
