// "Customize gauge": the rows each kind of gauge gets, their value texts, the
// toggles and editors a press on a row runs against a real gauge, the
// rebinding through the channel picker, and how a row and a swatch draw.
#include "gauges/channelpicker.h"
#include "gauges/customizeeditors.h"
#include "gauges/customizegaugedialog.h"
#include "gauges/switchdialog.h"
#include "gauges/switchedoutput.h"
#include "input/inputdevice.h"
#include "input/keyboard.h"
#include "input/numpad.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/plugins.h"
#include "mainwindow/startup.h"
#include "platform/rootfs.h"
#include "platform/settingsfile.h"
#include "support/displayscreen.h"
#include "support/eventwait.h"
#include "support/rowshare.h"
#include "support/temproot.h"
#include "support/widgetfind.h"
#include "tuning/files/dlgglobalfolder.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <functional>

// Registers the gauge kind with Qt's meta-type system, so that rowsByKind_data can declare a
// column of that type and rowsByKind can fetch it back. The macro has to stand at global scope,
// ahead of the unnamed namespace. sizeFitsTheScreen_data goes the other way and carries the kind
// as an int, cast back inside the test.
Q_DECLARE_METATYPE(qmeter_gaugetype)

namespace {

// The channel picker that opens next chooses the row of picker number `p`.
void answerPickerWith(int p)
{
    // The step is queued here and runs once a modal window is up, after this function has
    // returned. That is why `p` is captured by value.
    answerNextModal([p](QWidget *w) {
        auto *picker = qobject_cast<monitorParameterSelectDialog *>(w);
        QVERIFY(picker);
        // The entries carry their picker number under Qt::UserRole, and that number is compared,
        // not the row's position. When no entry matches, the current row stays as it was and the
        // picker is accepted with it.
        QListWidget *list = picker->channelList();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toInt() == p)
                list->setCurrentRow(i);
        picker->accept();
    });
}

// Made from the code point of the degree sign, so the text does not depend on how the source file
// is encoded. channelMath compares units character by character, which needs these exact two
// characters.
const QString kDegC = QString(QChar(0xB0)) + QLatin1Char('C');
const QString kDegF = QString(QChar(0xB0)) + QLatin1Char('F');

// Finds a row by the text of its list item and returns the widget laid over that item. The result
// is null when the gauge's kind has no such row, and pressRow uses its row at once, so a caller
// must ask for a caption the kind is known to have.
configItemWidget *rowOf(customizeMenu &dialog, const QString &caption)
{
    QListWidget *list = dialog.optionList();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == caption)
            return qobject_cast<configItemWidget *>(list->itemWidget(list->item(i)));
    return nullptr;
}

// The editors' button is looked up by its exact text "Ok". The customize dialog's own button reads
// "&Ok" and is not matched here; runsAcrossEditors finds that one itself.
QPushButton *okOf(QWidget *editor)
{
    for (auto *b : editor->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Ok"))
            return b;
    return nullptr;
}

// Taps "Ok"; an editor whose Ok is disabled (or that has none) is closed
// the other way a user has, as its window going.
void clickOk(QWidget *editor)
{
    // The state is read at the moment of the press, after the answer has filled the fields. Both
    // branches take the window down, so a modal editor returns even when its content was refused,
    // and the test goes on to compare the gauge.
    QPushButton *ok = okOf(editor);
    if (ok && ok->isEnabled())
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        editor->close();
}

// The windows as the 800 x 480 screen shows them, saved under
// $VELTRA_SHOT_DIR for a look.
void screenShot(const QStringList &name, const QList<QWidget *> &windows)
{
    // QImage does not clear its memory, so the fill comes first and whatever the windows leave
    // uncovered is grey. RGB32 has no alpha: the saved picture is opaque.
    QImage screen(800, 480, QImage::Format_RGB32);
    screen.fill(Qt::darkGray);
    QPainter p(&screen);
    // Windows are painted in list order, a later one over an earlier one, at the place they have
    // on the screen. {w, keypad} thus shows the keypad on top of its editor. grab() renders the
    // widget itself, so other windows covering it do not appear.
    for (QWidget *w : windows)
        p.drawPixmap(w->geometry().topLeft(), w->grab());
    p.end();
    // The parts become one file name without spaces: {"range", "minimum above the maximum"} is
    // saved as range-minimum-above-the-maximum.png. A data tag handed in here must therefore hold
    // no character that a file name cannot.
    QString file = name.join('-');
    file.replace(' ', '-');
    screen.save(qEnvironmentVariable("VELTRA_SHOT_DIR") + '/' + file + ".png");
}

// Whether a field wears the refused colour.
bool markedRefused(const QLineEdit *edit)
{
    // The colour must be exactly 255, 0, 0, read from the field's palette. A refusal shown another
    // way, such as by a style sheet or another shade of red, would not count as marked here.
    return edit->palette().color(QPalette::Text) == QColor(255, 0, 0);
}

// Presses the row, as a finger does on the dialog on the screen; its editor
// (if any) is answered by `answer`, then "Ok".
void pressRow(configItemWidget *row, const std::function<void(QWidget *)> &answer = {})
{
    // The row's window is the customize dialog. It is shown on the first press and left open, so
    // several rows can be pressed in turn on one dialog.
    QWidget *dialog = row->window();
    if (!dialog->isVisible()) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
    }
    // A widget set on a list item becomes a child of the list's viewport, so the list is two
    // parents up. The row is scrolled into view first, because a finger can press nothing that is
    // out of sight. The cast may give null, and then the loop is skipped.
    auto *list = qobject_cast<QListWidget *>(row->parentWidget()->parentWidget());
    for (int i = 0; list && i < list->count(); ++i)
        if (list->itemWidget(list->item(i)) == row)
            list->scrollToItem(list->item(i));
    // Lets the showing and the scrolling take effect before the click is sent.
    QApplication::processEvents();
    // The answer has to be queued before the click, since a modal editor runs inside it:
    // mouseClick returns after the editor has closed. A toggle opens no editor and is pressed
    // without an answer; a queued one would be left waiting for the next modal window.
    if (answer)
        answerNextModal([answer](QWidget *w) {
            answer(w);
            clickOk(w);
        });
    QTest::mouseClick(row, Qt::LeftButton);
}

// Fills a field found by its object name. A missing field fails with that name as the message, but
// QVERIFY2 returns from this helper alone, so the calling step still runs on.
void setField(QWidget *editor, const char *name, const QString &text)
{
    auto *edit = editor->findChild<QLineEdit *>(QString::fromLatin1(name));
    QVERIFY2(edit, name);
    edit->setText(text); // as the keypad does, past the validator
}

// Writes a grey disc on a transparent ground as a lamp picture under the temporary root, where the
// gauge code looks for its pictures by the fixed path. The TempRoot must be made before the gauge
// that uses the picture and must outlive it.
void writeLamp(const TempRoot &root, const QString &name, int side)
{
    QImage lamp(side, side, QImage::Format_ARGB32);
    lamp.fill(Qt::transparent);
    QPainter p(&lamp);
    p.setBrush(QColor(128, 128, 128));
    p.drawEllipse(lamp.rect());
    // The painter lets go of the image before it is saved.
    p.end();
    QVERIFY(lamp.save(root.real("/opt/veltrand/content/" + name)));
}

} // namespace

// Drives customizeMenu and its editors against real QMeter objects. Most tests build a gauge, open
// the dialog on it, press a row through pressRow with a step that fills the editor, then compare
// the gauge and the text the row shows. Modal windows block the caller, so the step that answers
// one is queued before the click that opens it. Values needed from an editor are copied into
// locals while it is open, because it is gone once the press returns. The configuration and
// channel tables are process-wide and are put back by init.
class TestCustomizeGauge : public QObject {
    Q_OBJECT
private slots:
    // Qt Test gives this name and the next their meaning: initTestCase runs once before the first
    // test, init before each test function and again before each of its data rows.
    void initTestCase();
    void init();
    // A slot named like a test with _data added supplies that test's rows, and the two are matched
    // by name alone. Renaming one of them without the other leaves the test without its data.
    void rowsByKind_data();
    void rowsByKind();
    void checkableOnlyRows();
    void valueTexts_data();
    void valueTexts();
    void toggles();
    void ledSizeKeepsCentre();
    void labelEditor();
    void sizeEditor();
    void sizeFitsTheScreen_data();
    void sizeFitsTheScreen();
    void numberEditors();
    void rangeRunsUpward_data();
    void rangeRunsUpward();
    void typedNumbersFollowOneRule_data();
    void typedNumbersFollowOneRule();
    void untouchedLayoutValuesConfirm_data();
    void untouchedLayoutValuesConfirm();
    void channelMath_data();
    void channelMath();
    void channelMathChoicesLookLikeCheckBoxes();
    void rpmBarWarnings();
    void warningsAndPeaks();
    void setPointsBeyondTheScale_data();
    void setPointsBeyondTheScale();
    void warningsLeaveNoLimitOff();
    void sweepPreset();
    void transparency();
    void binding_data();
    void binding();
    void changeSource();
    void runsAcrossEditors();
    void rowDrawsValueBelowCaption();
    void swatchShowsTranslucentOverBlack();
    void colourDialogValueStripFingerWide();
    void colourDialogTextFieldTakesTheKeyboard();
    void customizeDialogsStandInTheMiddle_data();
    void customizeDialogsStandInTheMiddle();
    void colourDialogSwatchesFingerSized();
    void refusedCustomColourIsTold();
    void colourDialogKeepsAlpha();

private:
    // Lives as long as the test object and removes the folder when that object goes, so the path
    // put into the environment stays valid for the whole run.
    QTemporaryDir m_userSettings;
};

// The colour dialog keeps its custom colours in the user's settings: a
// temporary folder here, not the machine's.
void TestCustomizeGauge::initTestCase()
{
    // An invalid folder has to stop the run here, since its path would be no good as a settings
    // folder. The variable is set before the first test, and so before any colour dialog of this
    // class can look up its settings.
    QVERIFY(m_userSettings.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_userSettings.path()));
}

void TestCustomizeGauge::init()
{
    VELTRA_TAKE_ROW_SHARE();
    // These tables are globals shared by every test in the process. Without the reset, the name
    // labelEditor writes into input 5, for instance, would still be there for the tests that
    // follow, and their result would depend on the order they ran in.
    std::memset(&m_config, 0, sizeof m_config);
    local_to_zarn_reset();
    plugins_reset();
    g_standalone_enabled = false;
}

// A row's numbers index the caption table in rowsByKind, in the order the dialog lists them. Index
// 0 is an empty filler there, so the captions count from 1.
void TestCustomizeGauge::rowsByKind_data()
{
    QTest::addColumn<qmeter_gaugetype>("kind");
    QTest::addColumn<bool>("channel");
    QTest::addColumn<QList<int>>("rows");
    // A dial with a channel has every caption but 19, Orientation, which belongs to the bar, and
    // 20, LED Size, which belongs to the lamp.
    const QList<int> dial = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21};
    QTest::newRow("analog") << QMETER_ANALOG << true << dial;
    QTest::newRow("air-fuel") << QMETER_AFR << true << dial;
    QTest::newRow("thin analog") << QMETER_THIN_ANALOG << true << dial;
    QTest::newRow("bar graph") << QMETER_BARGRAPH << true
                               << QList<int>{1,  2,  3,  4,  7,  8,  9,  10, 11,
                                             12, 13, 14, 15, 16, 17, 18, 19, 21};
    QTest::newRow("digital") << QMETER_DIGITAL << true
                             << QList<int>{1, 2, 3, 4, 7, 8, 9, 10, 14, 16, 17, 21};
    QTest::newRow("status LED") << QMETER_STATUS_LED << true << QList<int>{1, 3, 4, 7, 20};
    QTest::newRow("RPM bar") << QMETER_RPM_BAR << true << QList<int>{3, 4, 8, 9, 21};
    QTest::newRow("digital 2") << QMETER_DIGITAL2 << true
                               << QList<int>{1, 2, 3, 4, 7, 8, 9, 10, 14, 21};
    QTest::newRow("symbol") << QMETER_SYMBOL << true << QList<int>{1, 4, 21};
    QTest::newRow("graph") << QMETER_GRAPH << true
                           << QList<int>{1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 17, 21};
    QTest::newRow("G-meter") << QMETER_GMETER << true << QList<int>{1, 3, 7, 8, 9, 14};
    // Without a channel a dial keeps what concerns its looks: Label, the two colours,
    // Transparency, Size, Value Display and Border. The rows about values, such as Range, Warnings
    // and Channel Math, are gone. A bar adds Orientation to the same seven.
    const QList<int> bare = {1, 7, 8, 9, 14, 15, 18};
    QTest::newRow("analog, no channel") << QMETER_ANALOG << false << bare;
    QTest::newRow("air-fuel, no channel") << QMETER_AFR << false << bare;
    QTest::newRow("thin, no channel") << QMETER_THIN_ANALOG << false << bare;
    QTest::newRow("bar, no channel") << QMETER_BARGRAPH << false << bare + QList<int>{19};
    // These four kinds lose Value Display and Border as well and share one list. The G-meter
    // changes least: with a channel it has just Range on top of it.
    for (auto kind : {QMETER_DIGITAL, QMETER_DIGITAL2, QMETER_GRAPH, QMETER_GMETER})
        QTest::addRow("kind %d, no channel", int(kind))
            << kind << false << QList<int>{1, 7, 8, 9, 14};
    QTest::newRow("LED, no channel") << QMETER_STATUS_LED << false << QList<int>{1, 7, 20};
    QTest::newRow("RPM bar, no channel") << QMETER_RPM_BAR << false << QList<int>{8, 9};
    QTest::newRow("symbol, no channel") << QMETER_SYMBOL << false << QList<int>{1};
}

void TestCustomizeGauge::rowsByKind()
{
    QFETCH(qmeter_gaugetype, kind);
    QFETCH(bool, channel);
    QFETCH(QList<int>, rows);
    // The order is tied to the numbers in rowsByKind_data: a caption inserted in the middle shifts
    // every row list there. New captions go at the end.
    const char *const captions[] = {"",
                                    "Label",
                                    "Units",
                                    "Range",
                                    "Warnings",
                                    "Peak Hold",
                                    "Gauge Sweep",
                                    "Foreground Color",
                                    "Background Color",
                                    "Transparency",
                                    "Precision",
                                    "Segments",
                                    "Scale values visible",
                                    "Scale Divisor",
                                    "Size",
                                    "Value Display",
                                    "Updates per second",
                                    "Averaging",
                                    "Border",
                                    "Orientation",
                                    "LED Size",
                                    "Channel Math"};
    // Turns the numbers into captions: {1, 3, 4, 7, 20} becomes Label, Range, Warnings, Foreground
    // Color, LED Size. Caption 8 is the one that depends on the kind, reading "Bar Background" for
    // a bar graph.
    QStringList expected;
    for (int r : rows)
        expected << (r == 8 && kind == QMETER_BARGRAPH ? QStringLiteral("Bar Background")
                                                       : QString::fromLatin1(captions[r]));
    // The list is checked twice: first as the plain function gives it for a kind and a channel
    // flag, then as the dialog builds it from a gauge.
    QCOMPARE(gaugeOptionRows(kind, channel), expected);

    // The dialog builds exactly those rows, each with its own row widget.
    QMeter gauge(200, 200, kind, nullptr, false);
    // For the dialog, whether there is a channel follows from the gauge's channel number. 5 stands
    // for any bound channel and 0 for none; no value pointer is set.
    gauge.setChannel(channel ? 5 : 0);
    customizeMenu dialog(&gauge);
    QCOMPARE(dialog.optionList()->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        auto *row = qobject_cast<configItemWidget *>(
            dialog.optionList()->itemWidget(dialog.optionList()->item(i)));
        QVERIFY(row);
        QCOMPARE(row->label(), expected[i]);
    }
}

void TestCustomizeGauge::checkableOnlyRows()
{
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setChannel(5);
    customizeMenu dialog(&gauge);
    // Items of these rows carry the checkable flag and nothing else, so the list does not treat
    // them as enabled. They can still be pressed: the press goes to the row widget on top, as
    // numberEditors shows with Segments and Precision.
    const QStringList checkableOnly = {"Label",        "Foreground Color", "Background Color",
                                       "Transparency", "Precision",        "Segments",
                                       "Scale Divisor"};
    QListWidget *list = dialog.optionList();
    for (int i = 0; i < list->count(); ++i) {
        const Qt::ItemFlags flags = list->item(i)->flags();
        if (checkableOnly.contains(list->item(i)->text()))
            QCOMPARE(flags, Qt::ItemFlags(Qt::ItemIsUserCheckable));
        else
            QVERIFY(flags & Qt::ItemIsEnabled);
    }
    // A symbol's first row is its Label. The same caption that is checkable only on a dial is an
    // enabled item here, so the flags depend on the kind as well as on the caption.
    QMeter symbol(100, 100, QMETER_SYMBOL, nullptr, false);
    symbol.setChannel(5);
    customizeMenu symbolDialog(&symbol);
    QVERIFY(symbolDialog.optionList()->item(0)->flags() & Qt::ItemIsEnabled);
}

void TestCustomizeGauge::valueTexts_data()
{
    // Each row hands a setup step to a fresh analog gauge and names the text its caption must then
    // show. No dialog is involved: gaugeOptionValue reads the gauge directly.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<std::function<void(QMeter &)>>("setup");
    QTest::addColumn<QString>("text");
    using Set = std::function<void(QMeter &)>;
    // The precision is shown by a sample number cut to that many places, 1.23 for two and 1 for
    // none, and not by the count itself.
    QTest::newRow("precision 2") << "Precision" << Set([](QMeter &g) { g.setPrecision(2); })
                                 << "1.23";
    QTest::newRow("precision 0") << "Precision" << Set([](QMeter &g) { g.setPrecision(0); }) << "1";
    // Zero updates per second stands for no limit and is put into words, where 5 gives "5 / sec".
    QTest::newRow("full rate") << "Updates per second"
                               << Set([](QMeter &g) { g.setUpdatesPerSec(0); }) << "full rate";
    QTest::newRow("5 per second") << "Updates per second"
                                  << Set([](QMeter &g) { g.setUpdatesPerSec(5); }) << "5 / sec";
    QTest::newRow("identity") << "Channel Math"
                              << Set([](QMeter &g) { g.setValueMutiplier(0, 1, 0); })
                              << "1 * x + 0";
    // Three zeros are the mark for the Fahrenheit to Celsius conversion, not a formula that yields
    // 0. This is why channelMath expects three typed zeros to be stored as the identity.
    QTest::newRow("F to C") << "Channel Math"
                            << Set([](QMeter &g) { g.setValueMutiplier(0, 0, 0); }) << "F to C";
    // The x^2 term appears when its factor is not zero; the identity row above, with 0 in that
    // place, starts at "1 * x". A negative constant keeps its sign after the plus.
    QTest::newRow("square") << "Channel Math"
                            << Set([](QMeter &g) { g.setValueMutiplier(0.5, 2, -3.25); })
                            << "0.5 * x^2 + 2 * x + -3.25";
    // Both ends are written with the gauge's own precision: with 1 place, -10 and 250 read "-10.0
    // .. 250.0". A change of precision thus changes this row's text too.
    QTest::newRow("range") << "Range" << Set([](QMeter &g) {
        g.setPrecision(1);
        g.setMinValue(-10.0);
        g.setMaxValue(250.0);
    }) << "-10.0 .. 250.0";
    QTest::newRow("warnings both") << "Warnings" << Set([](QMeter &g) {
        g.setMinThresholdEnabled(true);
        g.setMaxThresholdEnabled(true);
    }) << "Min,Max";
    // A setup that does nothing leaves the gauge as constructed, so this also fixes that a new
    // gauge has both warnings off.
    QTest::newRow("warnings none") << "Warnings" << Set([](QMeter &) {}) << "(disabled)";
    QTest::newRow("peak max") << "Peak Hold"
                              << Set([](QMeter &g) { g.setMaxPeakIndicatorEnabled(true); })
                              << "Max";
    QTest::newRow("averaging fast")
        << "Averaging" << Set([](QMeter &g) { g.setAveragingMode(AVERAGING_FAST); }) << "Fast";
    QTest::newRow("transparency") << "Transparency"
                                  << Set([](QMeter &g) { g.setBackground(QColor(1, 2, 3, 77)); })
                                  << "77";
    QTest::newRow("sweep") << "Gauge Sweep" << Set([](QMeter &g) {
        g.setStartAngle(-135.0);
        g.setEndAngle(135.0);
    }) << "-135 .. 135";
    QTest::newRow("colour") << "Foreground Color" << Set([](QMeter &) {}) << "change...";
}

void TestCustomizeGauge::valueTexts()
{
    QFETCH(QString, caption);
    QFETCH(std::function<void(QMeter &)>, setup);
    QFETCH(QString, text);
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    setup(gauge);
    QCOMPARE(gaugeOptionValue(&gauge, caption), text);
}

void TestCustomizeGauge::toggles()
{
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setChannel(5);
    customizeMenu dialog(&gauge);
    configItemWidget *row = rowOf(dialog, "Value Display");
    // The starting state is read from the gauge and not assumed, so the two presses are judged as
    // a change and its undoing, whichever way a new dial begins.
    const bool before = gauge.isNumericIndicatorEnabled();
    const QString text = row->data();
    pressRow(row);
    QCOMPARE(gauge.isNumericIndicatorEnabled(), !before);
    QCOMPARE(row->data(), before ? QStringLiteral("Disabled") : QStringLiteral("Enabled"));
    pressRow(row);
    QCOMPARE(gauge.isNumericIndicatorEnabled(), before);
    QCOMPARE(row->data(), text);
    QVERIFY(dialog.isVisible()); // shown again after the press

    // One press is expected to switch the border off, and the scale values after it, so these
    // checks rely on a new dial having both on.
    pressRow(rowOf(dialog, "Border"));
    QVERIFY(!gauge.isCrownEnabled());
    pressRow(rowOf(dialog, "Scale values visible"));
    QVERIFY(!gauge.isScaleTextValuesEnabled());
    QCOMPARE(rowOf(dialog, "Scale values visible")->data(), QStringLiteral("Disabled"));
}

void TestCustomizeGauge::ledSizeKeepsCentre()
{
    TempRoot root;
    // Both pictures must exist before the lamp is made or pressed: 45 pixels square for the normal
    // size, 90 for the large one.
    writeLamp(root, "black_led.png", 45);
    writeLamp(root, "black_led_90px.png", 90);
    QWidget screen;
    // The lamp belongs to `screen`, which deletes it. The dialog is declared later and so is
    // destroyed first, while its gauge still exists.
    auto *lamp = new QMeter(45, 45, QMETER_STATUS_LED, &screen, false);
    lamp->move(200, 150);
    const QPoint centre = lamp->geometry().center();
    customizeMenu dialog(lamp);
    configItemWidget *row = rowOf(dialog, "LED Size");
    pressRow(row);
    QCOMPARE(lamp->size(), QSize(90, 90));
    QCOMPARE(row->data(), QStringLiteral("Large"));
    // Growing from 45 to 90 adds 45 pixels, and half of that is no whole number, so the centre may
    // land one pixel off. The way back must be exact all the same: the lamp ends at 200, 150
    // again, and repeated presses do not make it creep.
    QVERIFY((lamp->geometry().center() - centre).manhattanLength() <= 1);
    pressRow(row);
    QCOMPARE(row->data(), QStringLiteral("Normal"));
    QCOMPARE(lamp->pos(), QPoint(200, 150));
}

void TestCustomizeGauge::labelEditor()
{
    QMeter gauge(200, 30, QMETER_DIGITAL, nullptr, false);
    // The height is set again after construction and then checked, because the growth to 40
    // expected further down means something only if the read-out starts at 30.
    gauge.resize(gauge.width(), 30);
    QCOMPARE(gauge.height(), 30);
    gauge.setLabelDisplayEnabled(false);
    // Input channels start at 373, so 373 + 4 reads its name from record 4 of the configuration.
    gauge.setChannel(373 + 4); // user input 5
    m_config.groupflags[4] = 1;
    // A name without its terminating zero is read within its field.
    std::memset(m_config.inputs[4].name, 'K', sizeof m_config.inputs[4].name);
    const QFont oldFont = gauge.font();
    customizeMenu dialog(&gauge);
    configItemWidget *row = rowOf(dialog, "Label");

    QString help;
    // One answer carries both a good and a refused entry: the label and its check box are taken,
    // while the font size of 300 leaves the font as it was.
    pressRow(row, [&](QWidget *w) {
        for (auto *l : w->findChildren<QLabel *>())
            if (l->text().startsWith("<font"))
                help = l->text();
        auto *field = w->findChild<QCheckBox *>();
        QVERIFY(field);
        field->setChecked(true);
        setField(w, "labelEdit", "Boost");
        setField(w, "fontSizeEdit", "300"); // beyond 240: ignored
    });
    // The name field is filled to its last byte, so the text must show exactly LCD_NAME_SIZE
    // letters K. Reading on past the field would add whatever lies behind it.
    QCOMPARE(help, QStringLiteral("<font size=-1>The name or symbol for the gauge may be modified "
                                  "here.  The channel name is <i>") +
                       QString(LCD_NAME_SIZE, 'K') + QStringLiteral("</i>.</font>"));
    QCOMPARE(gauge.label(), QStringLiteral("Boost"));
    QCOMPARE(row->data(), QStringLiteral("Boost"));
    QVERIFY(gauge.isLabelDisplayEnabled());
    // Switching the label on raises the read-out from 30 to 40 pixels, the least height a labelled
    // one takes; sizeEditor checks the same limit from the Size row.
    QCOMPARE(gauge.height(), 40);
    QCOMPARE(gauge.font().pixelSize(), oldFont.pixelSize());

    pressRow(row, [](QWidget *w) { setField(w, "fontSizeEdit", "30"); });
    QCOMPARE(gauge.font().pixelSize(), 30);
    // No editor is left behind.
    QVERIFY(dialog.findChildren<QDialog *>().isEmpty());

    // An output past the configuration's records has no name to give.
    gauge.setChannel(453 + 40);
    // `help` still holds the text of the first editor, which does name the channel. The check
    // below therefore passes only if this editor showed a help text of its own that leaves the
    // name out.
    pressRow(row, [&](QWidget *w) {
        for (auto *l : w->findChildren<QLabel *>())
            if (l->text().startsWith("<font"))
                help = l->text();
    });
    QVERIFY(!help.contains("channel name"));
}

void TestCustomizeGauge::sizeEditor()
{
    QMeter gauge(150, 150, QMETER_ANALOG, nullptr, false);
    customizeMenu dialog(&gauge);
    configItemWidget *row = rowOf(dialog, "Size");
    // 10 is too small a size: the gauge and the row's text both stay at 150. 240 is then taken,
    // and a dial becomes 240 in both directions since it is kept square.
    pressRow(row, [](QWidget *w) { setField(w, "sizeEdit", "10"); });
    QCOMPARE(gauge.size(), QSize(150, 150));
    QCOMPARE(row->data(), QStringLiteral("150"));
    pressRow(row, [](QWidget *w) { setField(w, "sizeEdit", "240"); });
    QCOMPARE(gauge.size(), QSize(240, 240));
    QCOMPARE(row->data(), QStringLiteral("240"));

    // A labelled read-out refuses heights below 40 and offers 40 at first.
    QMeter digital(200, 30, QMETER_DIGITAL, nullptr, false);
    digital.setLabel("Oil");
    digital.setLabelDisplayEnabled(true);
    // Brings the height back to 30 after the label was switched on, to give the editor a read-out
    // lower than it would accept. The field then opens at 40, not at the real height.
    digital.resize(digital.width(), 30);
    customizeMenu digitalDialog(&digital);
    QString offered;
    pressRow(rowOf(digitalDialog, "Size"), [&](QWidget *w) {
        offered = w->findChild<QLineEdit *>("sizeEdit")->text();
        setField(w, "sizeEdit", "35");
    });
    QCOMPARE(offered, QStringLiteral("40"));
    QVERIFY(digital.height() != 35);
}

void TestCustomizeGauge::sizeFitsTheScreen_data()
{
    // The gauge starts at 150 x 150 in each row. `typed` goes into the Size field; `side` is the
    // length it must give, and 0 says that the entry is refused and the size kept.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("upright"); // a bar's orientation
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("side");  // the side the size sets; 0: kept
    QTest::addColumn<QPoint>("at"); // where the gauge stands
    const QPoint corner(0, 0);
    // The limits follow the 800 x 480 screen: a dial from the corner may reach 480 but not 481,
    // and a lying bar, whose Size is its width, 800 but not 801.
    QTest::newRow("dial as high as the screen")
        << int(QMETER_ANALOG) << false << "480" << 480 << corner;
    QTest::newRow("dial higher than the screen")
        << int(QMETER_ANALOG) << false << "481" << 0 << corner;
    QTest::newRow("read-out higher than the screen")
        << int(QMETER_DIGITAL) << false << "600" << 0 << corner;
    QTest::newRow("lying bar as wide as the screen")
        << int(QMETER_BARGRAPH) << false << "800" << 800 << corner;
    QTest::newRow("lying bar wider than the screen")
        << int(QMETER_BARGRAPH) << false << "801" << 0 << corner;
    // 700 would fit a lying bar. A standing bar's Size is its height, so the limit is 480 and not
    // 800.
    QTest::newRow("standing bar higher than the screen")
        << int(QMETER_BARGRAPH) << true << "700" << 0 << corner;
    // It grows from its top-left corner: the room is what the screen leaves
    // right of and below it.
    QTest::newRow("dial filling the room right of it")
        << int(QMETER_ANALOG) << false << "400" << 400 << QPoint(400, 0);
    // Here the width decides: 480 fits the height of the screen, but from x = 400 there are 400
    // pixels left. In the next row it is the height, with 480 - 200 = 280 pixels left for a dial
    // of 300.
    QTest::newRow("dial past the right edge")
        << int(QMETER_ANALOG) << false << "480" << 0 << QPoint(400, 0);
    QTest::newRow("dial past the bottom edge")
        << int(QMETER_ANALOG) << false << "300" << 0 << QPoint(0, 200);
    QTest::newRow("read-out past the bottom edge")
        << int(QMETER_DIGITAL) << false << "100" << 0 << QPoint(0, 400);
    // A read-out's Size sets its height alone. At x = 700 its 150 pixels of width already pass the
    // right edge, yet 100 of height fits in the 480 below it and is taken.
    QTest::newRow("read-out wide of the right edge keeps its height room")
        << int(QMETER_DIGITAL) << false << "100" << 100 << QPoint(700, 0);
    QTest::newRow("lying bar past the right edge")
        << int(QMETER_BARGRAPH) << false << "500" << 0 << QPoint(400, 0);
    QTest::newRow("standing bar past the bottom edge")
        << int(QMETER_BARGRAPH) << true << "200" << 0 << QPoint(0, 300);
}

// A gauge sized past the screen would run off it, and stay so once saved.
void TestCustomizeGauge::sizeFitsTheScreen()
{
    QFETCH(int, kind);
    QFETCH(bool, upright);
    QFETCH(QString, typed);
    QFETCH(int, side);
    QFETCH(QPoint, at);
    QMeter gauge(150, 150, qmeter_gaugetype(kind), nullptr, false);
    gauge.setOrientation(upright);
    // Sized after the orientation is set, so that each kind and direction starts from the same 150
    // x 150.
    gauge.resize(150, 150);
    gauge.move(at);
    const QSize before = gauge.size();
    customizeMenu dialog(&gauge);
    bool okEnabled = false;
    pressRow(rowOf(dialog, "Size"), [&](QWidget *w) {
        setField(w, "sizeEdit", typed);
        okEnabled = okOf(w)->isEnabled();
    });
    // The button's state and the gauge's size are checked apart: a refused size must both disable
    // Ok and leave the gauge untouched.
    QCOMPARE(okEnabled, side != 0);
    if (side == 0)
        QCOMPARE(gauge.size(), before);
    else
        QCOMPARE(kind == QMETER_BARGRAPH && !upright ? gauge.width() : gauge.height(), side);
}

void TestCustomizeGauge::rangeRunsUpward_data()
{
    // An empty minimum means that field is left alone, so the typed maximum is judged against the
    // gauge's own minimum of 0. That is how -5 comes to be refused.
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<bool>("taken");
    QTest::newRow("upward") << "1000"
                            << "9000" << true;
    QTest::newRow("minimum above the maximum") << "9000"
                                               << "8000" << false;
    QTest::newRow("minimum equal to the maximum") << "8000"
                                                  << "8000" << false;
    QTest::newRow("maximum typed below the minimum kept") << ""
                                                          << "-5" << false;
}

// A range the wrong way round is said in the editor, Ok waits, and the
// scale stays as it was.
void TestCustomizeGauge::rangeRunsUpward()
{
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(bool, taken);
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setChannel(5);
    gauge.setMinValue(0.0);
    gauge.setMaxValue(7000.0);
    customizeMenu dialog(&gauge);
    bool okEnabled = false, said = false;
    // The warning label exists in the editor even when it has nothing to say, so its visibility is
    // what is read. That has to be done while the editor is open.
    pressRow(rowOf(dialog, "Range"), [&](QWidget *w) {
        if (!min.isEmpty())
            setField(w, "minEdit", min);
        setField(w, "maxEdit", max);
        okEnabled = okOf(w)->isEnabled();
        said = w->findChild<QLabel *>(QStringLiteral("rangeOrder"))->isVisible();
        if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR"))
            screenShot(QStringList{"range", QTest::currentDataTag()}, {w});
    });
    QCOMPARE(okEnabled, taken);
    QCOMPARE(said, !taken);
    // A refused range stores neither end. After 9000 and 8000 the scale is still 0 to 7000, though
    // 9000 alone would have been a number the field takes.
    QCOMPARE(gauge.minValue(), taken ? min.toDouble() : 0.0);
    QCOMPARE(gauge.maxValue(), taken ? max.toDouble() : 7000.0);
}

void TestCustomizeGauge::numberEditors()
{
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setChannel(5);
    gauge.setMinValue(10.0);
    gauge.setMaxValue(200.0);
    customizeMenu dialog(&gauge);

    pressRow(rowOf(dialog, "Segments"), [](QWidget *w) { setField(w, "segmentsEdit", "12"); });
    QCOMPARE(gauge.steps(), 12);
    QCOMPARE(rowOf(dialog, "Segments")->data(), QStringLiteral("12"));

    // Typing one end leaves the other as it is: the maximum stays 200.
    pressRow(rowOf(dialog, "Range"), [](QWidget *w) { setField(w, "minEdit", "-5"); });
    QCOMPARE(gauge.minValue(), -5.0);
    QCOMPARE(gauge.maxValue(), 200.0);
    // Read before the precision is changed below, because this text is written with the gauge's
    // precision.
    QCOMPARE(rowOf(dialog, "Range")->data(), QStringLiteral("-5 .. 200"));

    // The entries of this list stand in order from no places upward, so index 2 is two decimal
    // places.
    pressRow(rowOf(dialog, "Precision"),
             [](QWidget *w) { w->findChild<QComboBox *>()->setCurrentIndex(2); });
    QCOMPARE(gauge.precision(), 2);
    QCOMPARE(rowOf(dialog, "Precision")->data(), QStringLiteral("1.23"));

    pressRow(rowOf(dialog, "Updates per second"), [](QWidget *w) {
        auto *combo = w->findChild<QComboBox *>();
        QVERIFY(combo);
        // Looked up by its text, so the place of "full rate" in the list does not matter. findText
        // gives -1 if the text is gone, which would clear the choice instead of making one.
        combo->setCurrentIndex(combo->findText("full rate"));
    });
    QCOMPARE(gauge.updatesPerSec(), 0);
    QCOMPARE(rowOf(dialog, "Updates per second")->data(), QStringLiteral("full rate"));

    pressRow(rowOf(dialog, "Averaging"),
             [](QWidget *w) { w->findChild<QComboBox *>()->setCurrentIndex(4); });
    QCOMPARE(gauge.averagingMode(), AVERAGING_VERY_FAST);
    QCOMPARE(rowOf(dialog, "Averaging")->data(), QStringLiteral("Very Fast"));

    pressRow(rowOf(dialog, "Units"), [](QWidget *w) {
        setField(w, "unitsEdit", "kPa");
        auto *field = w->findChild<QCheckBox *>();
        QVERIFY(field);
        field->setChecked(false);
    });
    QCOMPARE(gauge.units(), QStringLiteral("kPa"));
    QVERIFY(!gauge.isUnitsDisplayEnabled());
}

void TestCustomizeGauge::typedNumbersFollowOneRule_data()
{
    // What the keypad (past the validator) or a keyboard may leave in a
    // field: only a whole number in the C locale within the field's range is
    // taken; anything else keeps the gauge's value, never 0 or a clamp.
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("after"); // the value the field sets
    struct Field {
        const char *row, *field;
        double before;
    };
    // The third value is what the test sets on the gauge before the editor opens, and so what must
    // remain after a refusal. It has to be kept in step with the setters in
    // typedNumbersFollowOneRule.
    const Field fields[] = {{"Range", "minEdit", 10},
                            {"Segments", "segmentsEdit", 10},
                            {"Scale Divisor", "divisorEdit", 1},
                            {"Gauge Sweep", "startEdit", -120}};
    for (const Field &f : fields) {
        for (const char *typed : {"", "abc", "1,5", "1e2", " 7", "+7", "7x"})
            QTest::addRow("%s \"%s\"", f.row, typed) << f.row << f.field << typed << f.before;
    }
    // One past the bound of 1e9. The row after it shows that a fraction and a minus sign are fine
    // in this field.
    QTest::newRow("Range 1e9 and more") << "Range"
                                        << "minEdit"
                                        << "1000000001" << 10.0;
    QTest::newRow("Range -1000.5") << "Range"
                                   << "minEdit"
                                   << "-1000.5" << -1000.5;
    QTest::newRow("Segments 0") << "Segments"
                                << "segmentsEdit"
                                << "0" << 10.0;
    // The segments field ends at 100, so 101 is refused and the 10 segments stay; it is not cut
    // down to 100.
    QTest::newRow("Segments 101") << "Segments"
                                  << "segmentsEdit"
                                  << "101" << 10.0;
    QTest::newRow("Segments 7") << "Segments"
                                << "segmentsEdit"
                                << "7" << 7.0;
    QTest::newRow("Scale Divisor 0") << "Scale Divisor"
                                     << "divisorEdit"
                                     << "0" << 1.0;
    QTest::newRow("Scale Divisor 1000") << "Scale Divisor"
                                        << "divisorEdit"
                                        << "1000" << 1000.0;
    QTest::newRow("Gauge Sweep 361") << "Gauge Sweep"
                                     << "startEdit"
                                     << "361" << -120.0;
    QTest::newRow("Gauge Sweep -45.5") << "Gauge Sweep"
                                       << "startEdit"
                                       << "-45.5" << -45.5;
}

void TestCustomizeGauge::typedNumbersFollowOneRule()
{
    QFETCH(QString, row);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(double, after);
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setChannel(5);
    gauge.setMinValue(10.0);
    gauge.setMaxValue(200.0);
    gauge.setSteps(10);
    gauge.setScalingDivisor(1);
    gauge.setStartAngle(-120);
    // Reads the one value the data row is about, as a double so that whole numbers and angles
    // compare alike. A row name other than the first three falls through to the start angle.
    auto value = [&] {
        return row == "Range"           ? gauge.minValue()
               : row == "Segments"      ? double(gauge.steps())
               : row == "Scale Divisor" ? double(gauge.scalingDivisor())
                                        : gauge.startAngle();
    };
    // Acceptance is told from whether the value is expected to change. That works because each
    // accepted row types something other than the starting value, such as 7 over 10 segments. A
    // new row that types the starting value itself would need a flag of its own.
    const double before = value();
    customizeMenu dialog(&gauge);
    const QByteArray name = field.toLatin1();
    bool okEnabled = false, marked = false;
    pressRow(rowOf(dialog, row), [&](QWidget *w) {
        setField(w, name.constData(), typed);
        okEnabled = okOf(w)->isEnabled();
        marked = markedRefused(w->findChild<QLineEdit *>(field));
    });
    QCOMPARE(value(), after);
    // Refused text says so: Ok is disabled and the field marked.
    QCOMPARE(okEnabled, after != before);
    QCOMPARE(marked, !okEnabled);
}

void TestCustomizeGauge::untouchedLayoutValuesConfirm_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("field");
    QTest::newRow("size wider than typed") << "Size"
                                           << "sizeEdit";
    QTest::newRow("no segments") << "Segments"
                                 << "segmentsEdit";
}

// A layout may hold what an editor's field does not take (a bar as wide as
// the screen, no segments): shown untouched it neither holds the editor
// shut nor is marked, and Ok keeps it.
void TestCustomizeGauge::untouchedLayoutValuesConfirm()
{
    QFETCH(QString, row);
    QFETCH(QString, field);
    // The bar is 800 wide, the whole screen, and has 0 segments, a number that the typed rule
    // above refuses. The editor is opened and confirmed without touching anything.
    QMeter bar(800, 40, QMETER_BARGRAPH, nullptr, false);
    bar.setChannel(5);
    bar.setSteps(0);
    customizeMenu dialog(&bar);
    // Both start at the failing value. If the editor never opened, the step would not run and the
    // checks below would fail instead of passing by accident.
    bool okEnabled = false, marked = true;
    pressRow(rowOf(dialog, row), [&](QWidget *w) {
        okEnabled = okOf(w)->isEnabled();
        marked = markedRefused(w->findChild<QLineEdit *>(field));
    });
    QVERIFY(okEnabled);
    QVERIFY(!marked);
    QCOMPARE(bar.width(), 800);
    QCOMPARE(bar.steps(), 0);
}

void TestCustomizeGauge::channelMath_data()
{
    // The three numbers are a, b and c of a * x^2 + b * x + c. Three zeros stand for the F to C
    // conversion, so they mark a mode and are no formula.
    QTest::addColumn<QList<double>>("before");
    QTest::addColumn<QString>("units");
    QTest::addColumn<bool>("user");
    QTest::addColumn<QStringList>("fields"); // a, b, c; empty: untouched
    QTest::addColumn<QList<double>>("after");
    QTest::addColumn<QString>("unitsAfter");
    QTest::addColumn<QString>("text");
    // Leaving F to C gives the identity 0, 1, 0 and turns the unit back from Celsius to
    // Fahrenheit, though nothing was typed.
    QTest::newRow("user-defined from F to C, untouched")
        << QList<double>{0, 0, 0} << kDegC << true << QStringList() << QList<double>{0, 1, 0}
        << kDegF << "1 * x + 0";
    // Choosing F to C sets the unit to Celsius even when it had nothing to do with temperature.
    QTest::newRow("F to C on psi") << QList<double>{0, 1, 0} << "psi" << false << QStringList()
                                   << QList<double>{0, 0, 0} << kDegC << "F to C";
    // The unit is changed in place: "deg" stays in front and the Fahrenheit part after it becomes
    // Celsius. The old factors 2 and 5 are given up for the three zeros.
    QTest::newRow("F to C turns F into C")
        << QList<double>{0, 2, 5} << QString("deg" + kDegF) << false << QStringList()
        << QList<double>{0, 0, 0} << QString("deg" + kDegC) << "F to C";
    QTest::newRow("F to C kept") << QList<double>{0, 0, 0} << kDegC << false << QStringList()
                                 << QList<double>{0, 0, 0} << kDegC << "F to C";
    QTest::newRow("linear") << QList<double>{0, 1, 0} << "psi" << true << QStringList{"0", "2", "3"}
                            << QList<double>{0, 2, 3} << "psi"
                            << "2 * x + 3";
    // Stored as typed, three zeros would mean F to C. A user-defined formula of zeros is therefore
    // kept as 1 * x + 0.
    QTest::newRow("all zero is the identity")
        << QList<double>{0, 1, 0} << "psi" << true << QStringList{"0", "0", "0"}
        << QList<double>{0, 1, 0} << "psi"
        << "1 * x + 0";
    QTest::newRow("square") << QList<double>{0, 1, 0} << "psi" << true
                            << QStringList{"1.5", "2", "-1"} << QList<double>{1.5, 2, -1} << "psi"
                            << "1.5 * x^2 + 2 * x + -1";
}

void TestCustomizeGauge::channelMath()
{
    QFETCH(QList<double>, before);
    QFETCH(QString, units);
    QFETCH(bool, user);
    QFETCH(QStringList, fields);
    QFETCH(QList<double>, after);
    QFETCH(QString, unitsAfter);
    QFETCH(QString, text);
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setChannel(5);
    gauge.setValueMutiplier(before[0], before[1], before[2]);
    gauge.setUnits(units);
    customizeMenu dialog(&gauge);
    configItemWidget *row = rowOf(dialog, "Channel Math");
    pressRow(row, [&](QWidget *w) {
        // The choice is found by its text; checking one radio button unchecks the other.
        for (auto *r : w->findChildren<QRadioButton *>())
            if (r->text() == (user ? QLatin1String("User-defined") : QLatin1String("F to C")))
                r->setChecked(true);
        if (!fields.isEmpty()) {
            setField(w, "aEdit", fields[0]);
            setField(w, "bEdit", fields[1]);
            setField(w, "cEdit", fields[2]);
        }
    });
    QCOMPARE(gauge.valueMultiplierA(), after[0]);
    QCOMPARE(gauge.valueMultiplierB(), after[1]);
    QCOMPARE(gauge.valueMultiplierC(), after[2]);
    QCOMPARE(gauge.units(), unitsAfter);
    QCOMPARE(row->data(), text);
}

void TestCustomizeGauge::channelMathChoicesLookLikeCheckBoxes()
{
    // The two choices show the check boxes' indicator: its size, and its
    // picture for the chosen and the other one.
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setChannel(5);
    customizeMenu dialog(&gauge);
    QList<QImage> radios;
    QSize radioSize;
    QList<QImage> boxes;
    pressRow(rowOf(dialog, "Channel Math"), [&](QWidget *w) {
        const auto choices = w->findChildren<QRadioButton *>();
        QCOMPARE(choices.size(), 2);
        // A check box of the same editor, in each state.
        QCheckBox box(QStringLiteral("F to C"), w);
        for (QRadioButton *r : choices) {
            // The style works out the indicator's place from the widget's current size and state,
            // which initFrom copies into the option. The picture of the whole button is then cut
            // down to that square.
            QStyleOptionButton option;
            option.initFrom(r);
            const QRect indicator =
                r->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, r);
            radioSize = indicator.size();
            radios << r->grab().toImage().copy(indicator);
            // The box takes the state of the radio button being looked at, so a chosen one is
            // compared with a checked box and the other with an unchecked one. It sits in no
            // layout and has to be given its size by hand.
            box.setChecked(r->isChecked());
            box.resize(box.sizeHint());
            QStyleOptionButton boxOption;
            boxOption.initFrom(&box);
            const QRect boxIndicator =
                box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &boxOption, &box);
            boxes << box.grab().toImage().copy(boxIndicator);
        }
    });
    // Guards the indexing below and fails if the step did not run through.
    QCOMPARE(radios.size(), 2);
    QCOMPARE(radioSize, QSize(25, 25));
    // Converted to a format without alpha first, so the comparison is of colours alone and not of
    // how each grab stored its transparency.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(radios[i].convertToFormat(QImage::Format_RGB32),
                 boxes[i].convertToFormat(QImage::Format_RGB32));
}

void TestCustomizeGauge::rpmBarWarnings()
{
    TempRoot root;
    QMeter bar(300, 40, QMETER_RPM_BAR, nullptr, false);
    bar.setChannel(1);
    bar.setMinValue(0.0);
    bar.setMaxValue(8000.0);
    bar.setMinThresholdEnabled(true);
    bar.setMaxThresholdEnabled(true);
    bar.setNormalMax(6000.0);
    customizeMenu dialog(&bar);
    QStringList fieldNames, swatches;
    // Starts as true and is cleared inside the step, so an editor that never opened cannot pass as
    // one without check boxes.
    bool boxesShown = true;
    pressRow(rowOf(dialog, "Warnings"), [&](QWidget *w) {
        // Collects the fields that exist, not those that show. An RPM bar must not even have the
        // low set points, numbered 0 and 1.
        for (auto *e : w->findChildren<QLineEdit *>())
            fieldNames << e->objectName();
        for (auto *s : w->findChildren<quickColorButton *>())
            swatches << s->objectName();
        boxesShown = false;
        for (auto *b : w->findChildren<QCheckBox *>())
            boxesShown = boxesShown || b->isVisible();
        // Set point 3 is the gauge's normalMax and 4 its cautionMax, as the checks below show.
        // 9000 lies above the scale's 8000 and is stored as it is.
        setField(w, "setPoint3", "6500");
        setField(w, "setPoint4", "9000"); // above the scale, a band past its end
    });
    // Sorted because the order of findChildren follows how the editor was built, which is not what
    // is tested.
    fieldNames.sort();
    swatches.sort();
    QCOMPARE(fieldNames, (QStringList{"setPoint3", "setPoint4"}));
    QCOMPARE(swatches, (QStringList{"stateColor2", "stateColor3", "stateColor4"}));
    QVERIFY(!boxesShown);
    // No check box was there to say so, and both warnings must still be on after Ok: the hidden
    // boxes may not switch them off.
    QVERIFY(bar.minThresholdEnabled() && bar.maxThresholdEnabled());
    QCOMPARE(bar.normalMax(), 6500.0);
    QCOMPARE(bar.cautionMax(), 9000.0);
    QCOMPARE(rowOf(dialog, "Warnings")->data(), QStringLiteral("Min,Max"));
}

void TestCustomizeGauge::warningsAndPeaks()
{
    QMeter gauge(200, 200, QMETER_BARGRAPH, nullptr, false);
    gauge.setChannel(5);
    gauge.setWarnFlashRate(FLASH_SLOW);
    customizeMenu dialog(&gauge);
    pressRow(rowOf(dialog, "Warnings"), [](QWidget *w) {
        for (auto *b : w->findChildren<QCheckBox *>())
            if (b->text() == QLatin1String("Enable High warnings"))
                b->setChecked(true);
        setField(w, "setPoint4", "95");
        setField(w, "setPoint0", "-5"); // below the scale, a band before its start
        auto *combo = w->findChild<QComboBox *>();
        QVERIFY(combo);
        QVERIFY(combo->isVisibleTo(w));
        combo->setCurrentIndex(2);
    });
    QVERIFY(gauge.maxThresholdEnabled());
    QVERIFY(!gauge.minThresholdEnabled());
    QCOMPARE(gauge.cautionMax(), 95.0);
    // The low set point is stored although low warnings stay off. The switch and the limits are
    // independent, so turning a warning on later finds its limits in place.
    QCOMPARE(gauge.cautionMin(), -5.0);
    QCOMPARE(gauge.warnFlashRate(), FLASH_MEDIUM);
    QCOMPARE(rowOf(dialog, "Warnings")->data(), QStringLiteral("Max"));

    // A dial offers no flash choice and keeps its rate.
    QMeter dial(200, 200, QMETER_ANALOG, nullptr, false);
    // The flash choice exists in a dial's editor but is hidden, which is why its visibility is
    // asked and not its presence. A hidden choice must not overwrite the rate with its own.
    dial.setChannel(5);
    dial.setWarnFlashRate(FLASH_SLOW);
    customizeMenu dialDialog(&dial);
    pressRow(rowOf(dialDialog, "Warnings"),
             [](QWidget *w) { QVERIFY(!w->findChild<QComboBox *>()->isVisibleTo(w)); });
    QCOMPARE(dial.warnFlashRate(), FLASH_SLOW);

    // Each box is set to whether it is the one wanted, so the others are cleared whatever they
    // were before.
    pressRow(rowOf(dialDialog, "Peak Hold"), [](QWidget *w) {
        for (auto *b : w->findChildren<QCheckBox *>())
            b->setChecked(b->text() == QLatin1String("Min peak enable"));
    });
    QVERIFY(dial.minPeakIndicatorEnabled());
    QVERIFY(!dial.maxPeakIndicatorEnabled());
    QCOMPARE(rowOf(dialDialog, "Peak Hold")->data(), QStringLiteral("Min"));
}

// Set points may lie beyond the scale (an air-fuel meter's defaults do):
// they take what a layout may hold for them, and the keypad says so. Beyond
// that a set point is refused, with Ok disabled and the field marked.
void TestCustomizeGauge::setPointsBeyondTheScale_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("alarm"); // the high alarm afterwards
    QTest::addColumn<bool>("refused");
    QTest::newRow("within the scale") << "15.5" << 15.5 << false;
    QTest::newRow("beyond the scale") << "17.5" << 17.5 << false;
    QTest::newRow("largest a layout holds") << "999999999" << 999999999.0 << false;
    // The mark a band is off at is no set point the keypad offers.
    QTest::newRow("the mark of no limit") << "1000000000" << 18.0 << true;
    QTest::newRow("beyond what a layout holds") << "1000000001" << 18.0 << true;
    QTest::newRow("not a number") << "17,5" << 18.0 << true;
}

void TestCustomizeGauge::setPointsBeyondTheScale()
{
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    // Supplies the keypad that opens on a press in a number field. It has to exist before the
    // field is clicked and stay until the editor has closed.
    InputDevice device;
    QMeter afr(200, 200, QMETER_AFR, nullptr, false);
    afr.setChannel(5);
    // Both high set points start above the scale's end: 16 and 18 against 15.7. Opening the editor
    // must show them as they are, and a refused entry must leave the alarm at 18.
    afr.setMinValue(10.7);
    afr.setMaxValue(15.7);
    afr.setMaxThresholdEnabled(true);
    afr.setNormalMax(16.0);
    afr.setCautionMax(18.0);
    customizeMenu dialog(&afr);
    QString shown, keypadMin, keypadMax;
    bool okEnabled = true, marked = false;
    pressRow(rowOf(dialog, "Warnings"), [&](QWidget *w) {
        auto *alarm = w->findChild<QLineEdit *>(QStringLiteral("setPoint4"));
        QVERIFY(alarm);
        auto *caution = w->findChild<QLineEdit *>(QStringLiteral("setPoint3"));
        QVERIFY(caution);
        shown = caution->text() + " " + alarm->text();
        QTest::mouseClick(alarm, Qt::LeftButton);
        Numpad *keypad = device.numpadWidget();
        // If the keypad does not open, the two texts stay empty and their comparison below fails,
        // so the test does not stop halfway through a modal editor.
        if (keypad->isVisible()) {
            keypadMin = keypad->findChild<QLabel *>(QStringLiteral("lbl_min_value"))->text();
            keypadMax = keypad->findChild<QLabel *>(QStringLiteral("lbl_max_value"))->text();
            if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR"))
                screenShot(QStringList{"warnings-keypad"}, {w, keypad});
            // Closed before the field is written, so what stands in the field afterwards is the
            // row's text and nothing from the keypad.
            keypad->close();
        }
        setField(w, "setPoint4", typed);
        okEnabled = okOf(w)->isEnabled();
        marked = markedRefused(alarm);
        if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR"))
            screenShot(QStringList{"warnings", QTest::currentDataTag()}, {w});
    });
    QCOMPARE(shown, QStringLiteral("16 18"));
    QCOMPARE(keypadMin, QStringLiteral("-999999999"));
    QCOMPARE(keypadMax, QStringLiteral("999999999"));
    // QTEST compares with the named column directly, which is why `alarm` is not fetched above.
    // For a refused row that column holds the starting 18.
    QTEST(afr.cautionMax(), "alarm");
    QCOMPARE(afr.normalMax(), 16.0);
    QCOMPARE(okEnabled, !refused);
    QCOMPARE(marked, refused);
}

// A band that is off (a new gauge's 9e9, a layout's 1e9) shows an empty
// field and stays off through "Ok"; a field emptied turns its limit off.
void TestCustomizeGauge::warningsLeaveNoLimitOff()
{
    QMeter gauge(200, 200, QMETER_BARGRAPH, nullptr, false);
    gauge.setChannel(5);
    gauge.setMaxThresholdEnabled(true);
    gauge.setCautionMin(-1e9);
    gauge.setCautionMax(1e9);
    gauge.setNormalMax(80.0);
    customizeMenu dialog(&gauge);
    QStringList shown;
    pressRow(rowOf(dialog, "Warnings"), [&](QWidget *w) {
        // In order these are cautionMin, normalMin, normalMax and cautionMax. Three of them are
        // off and must show nothing; the 80 is a real limit and must show.
        for (int col : {0, 1, 3, 4})
            shown << w->findChild<QLineEdit *>(QStringLiteral("setPoint%1").arg(col))->text();
        setField(w, "setPoint3", "");
    });
    QCOMPARE(shown, (QStringList{"", "", "80", ""}));
    // The two layout marks come back as exactly 1e9, and the untouched low limit keeps a new
    // gauge's own -9e9: Ok must not turn one mark into the other. For the limit just emptied, any
    // value from 1e9 up counts as off.
    QCOMPARE(gauge.cautionMin(), -1e9);
    QCOMPARE(gauge.cautionMax(), 1e9);
    QCOMPARE(gauge.normalMin(), -9000000000.0);
    QVERIFY2(gauge.normalMax() >= 1e9, qPrintable(QString::number(gauge.normalMax())));
}

void TestCustomizeGauge::sweepPreset()
{
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setChannel(5);
    customizeMenu dialog(&gauge);
    QString start, end;
    // The preset writes into the two fields, where it could still be changed, and Ok carries them
    // to the gauge. 90 degrees become -45 to 45, half on either side of 0.
    pressRow(rowOf(dialog, "Gauge Sweep"), [&](QWidget *w) {
        for (auto *b : w->findChildren<quickSweepButton *>())
            if (b->text() == QLatin1String("90 deg"))
                b->click();
        start = w->findChild<QLineEdit *>("startEdit")->text();
        end = w->findChild<QLineEdit *>("endEdit")->text();
    });
    QCOMPARE(start, QStringLiteral("-45"));
    QCOMPARE(end, QStringLiteral("45"));
    QCOMPARE(gauge.startAngle(), -45.0);
    QCOMPARE(gauge.endAngle(), 45.0);
    QCOMPARE(rowOf(dialog, "Gauge Sweep")->data(), QStringLiteral("-45 .. 45"));

    // The fields are judged one by one: the start keeps its -45, while the end of 120 from the
    // same editor is stored.
    pressRow(rowOf(dialog, "Gauge Sweep"), [](QWidget *w) {
        setField(w, "startEdit", "-500"); // beyond a full turn: ignored
        setField(w, "endEdit", "120");
    });
    QCOMPARE(gauge.startAngle(), -45.0);
    QCOMPARE(gauge.endAngle(), 120.0);
}

void TestCustomizeGauge::transparency()
{
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    // The slider sets the alpha of the background colour and nothing else, so red, green and blue
    // must come back unchanged.
    gauge.setBackground(QColor(10, 20, 30, 255));
    customizeMenu dialog(&gauge);
    pressRow(rowOf(dialog, "Transparency"),
             [](QWidget *w) { w->findChild<QSlider *>("alphaSlider")->setValue(100); });
    QCOMPARE(gauge.background(), QColor(10, 20, 30, 100));
    QCOMPARE(rowOf(dialog, "Transparency")->data(), QStringLiteral("100"));
}

void TestCustomizeGauge::binding_data()
{
    // `id` is the picker's number. 1 to 515 are the firmware's values, stored as one less; 2000 to
    // 2036 are the program's own records and 4000 to 4199 the plug-in channels, both stored as
    // they are. The rows stand at the edges of these ranges, and a refused number leaves channel
    // 0.
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<int>("stored");
    QTest::newRow("nothing picked") << 0 << false << 0;
    QTest::newRow("first") << 1 << true << 0;
    QTest::newRow("last output") << 515 << true << 514;
    QTest::newRow("past Monitor") << 516 << false << 0;
    QTest::newRow("below own") << 1999 << false << 0;
    QTest::newRow("own first") << 2000 << true << 2000;
    QTest::newRow("own last") << 2036 << true << 2036;
    QTest::newRow("past own") << 2037 << false << 0;
    QTest::newRow("plug-in last") << 4199 << true << 4199;
    QTest::newRow("past plug-ins") << 4200 << false << 0;
}

void TestCustomizeGauge::binding()
{
    QFETCH(int, id);
    QFETCH(bool, bound);
    QFETCH(int, stored);
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    QCOMPARE(bindGaugeChannel(&gauge, id), bound);
    QCOMPARE(gauge.channel(), stored);
    // Works out the address the gauge must point to: 515 gives Monitor[514], 2036 gives
    // records[36] and 4199 gives plugin_channels[199]. For a refused number it stays null. The
    // cast serves the comparison of addresses; nothing is read through it.
    floatch *expected = nullptr;
    if (bound && id < 2000)
        expected = &Monitor[id - 1];
    else if (bound && id < 4000)
        expected = &local_to_zarn.records[id - 2000].data;
    else if (bound)
        expected = reinterpret_cast<floatch *>(&plugin_channels[id - 4000].value);
    QCOMPARE(gauge.floatchptr(), expected);
}

void TestCustomizeGauge::changeSource()
{
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setLabel("Mine");
    customizeMenu dialog(&gauge);
    // Counted while the gauge has no channel, when a dial has seven rows.
    const int rowsBefore = dialog.optionList()->count();

    // Accepted with nothing chosen: as a cancel.
    answerNextModal([](QWidget *w) { static_cast<QDialog *>(w)->accept(); });
    // Nothing may change when no entry was chosen: the channel, the pointer and above all the
    // label the user gave.
    dialog.sourceButton()->click();
    QCOMPARE(gauge.channel(), 0);
    QCOMPARE(gauge.floatchptr(), nullptr);
    QCOMPARE(gauge.label(), QStringLiteral("Mine"));

    // Picker number 7 is Monitor[6], stored as channel 6. A real choice replaces the label "Mine"
    // with the channel's name, and the button that opened the picker shows the same name.
    answerPickerWith(7);
    dialog.sourceButton()->click();
    QCOMPARE(gauge.channel(), 6);
    QCOMPARE(gauge.floatchptr(), &Monitor[6]);
    QCOMPARE(gauge.label(), gauge.getChannelName());
    QCOMPARE(dialog.sourceButton()->text(), gauge.getChannelName());
    // The rows follow the new channel only when the dialog is opened again.
    QCOMPARE(dialog.optionList()->count(), rowsBefore);
    customizeMenu again(&gauge);
    QVERIFY(again.optionList()->count() > rowsBefore);
}

void TestCustomizeGauge::runsAcrossEditors()
{
    // A row's editor or toggle hides the dialog for a while but does not end
    // it: one customisation is one dialog, ended by "&Ok".
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    customizeMenu dialog(&gauge);
    bool finished = false;
    const int result = execWithSteps(
        dialog,
        [&] {
            // The channel is chosen before the label is typed, because a new channel brings its
            // own name as the label and would replace "Oil".
            answerPickerWith(7);
            dialog.sourceButton()->click();
            pressRow(rowOf(dialog, "Value Display"));
            pressRow(rowOf(dialog, "Label"),
                     [](QWidget *w) { setField(w, "labelEdit", QStringLiteral("Oil")); });
            // Three modal detours lie behind it by now, and the dialog must be up again and still
            // running.
            QVERIFY(dialog.isVisible());
        },
        [&] { buttonWithText(&dialog, QStringLiteral("&Ok"))->click(); }, &finished);
    // The result comes from the final step's "&Ok". The gauge then has what the steps in between
    // did, so ending the dialog neither undoes nor repeats them.
    QVERIFY(finished);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(gauge.channel(), 6);
    QCOMPARE(gauge.label(), QStringLiteral("Oil"));
}

void TestCustomizeGauge::rowDrawsValueBelowCaption()
{
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setLabel("Coolant");
    customizeMenu dialog(&gauge);
    configItemWidget *row = rowOf(dialog, "Label");
    // Given a fixed size, since the limits below are worked out from the width and from the height
    // of a text line.
    row->resize(250, 80);
    QImage image = row->grab().toImage();
    const int h = row->textHeight();
    // The box starts inside out, so the first drawn pixel sets all four sides and an empty picture
    // leaves bottom at -1. The corner pixel serves as the background, so nothing may be drawn
    // there.
    int top = image.height(), bottom = -1, right = -1, left = image.width();
    const QRgb empty = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != empty) {
                top = qMin(top, y);
                bottom = qMax(bottom, y);
                left = qMin(left, x);
                right = qMax(right, x);
            }
    // The value must leave the first text line free for the caption and end within the third. With
    // h = 20, for example, it may cover the pixel rows 20 to 59.
    QVERIFY(bottom >= 0);
    QVERIFY2(top >= h, qPrintable(QString("top %1, h %2").arg(top).arg(h)));
    QVERIFY(bottom <= 3 * h - 1);
    QVERIFY(right >= image.width() - 4); // right-aligned
    QVERIFY(left > image.width() / 2);
}

void TestCustomizeGauge::swatchShowsTranslucentOverBlack()
{
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    // White with alpha 0 is the telling case: painted over black it leaves black, while a swatch
    // that ignored the alpha would show white.
    gauge.setStateColor(GAUGE_NORMAL, QColor(255, 255, 255, 0));
    gauge.setStateColor(GAUGE_HIGH_ALARM, QColor(255, 0, 0));
    quickColorButton clear(&gauge, GAUGE_NORMAL, true, nullptr);
    quickColorButton red(&gauge, GAUGE_HIGH_ALARM, false, nullptr);
    const QImage clearImage = clear.pixmap().toImage();
    QCOMPARE(clearImage.size(), QSize(100, 25));
    // Taken at the middle of the 100 x 25 picture, away from any edge. A QColor made from a pixel
    // value is opaque, so the colour alone is compared.
    QCOMPARE(QColor(clearImage.pixel(50, 12)), QColor(Qt::black));
    QCOMPARE(QColor(red.pixmap().toImage().pixel(50, 12)), QColor(255, 0, 0));

    // A colour picked in the dialog goes into the gauge and the swatch.
    answerNextModal([](QWidget *w) {
        auto *picker = qobject_cast<QColorDialog *>(w);
        QVERIFY(picker);
        QVERIFY(picker);
        picker->setCurrentColor(QColor(0, 0, 255));
        picker->accept();
    });
    // The click runs the picker to its end before it returns, so gauge and swatch can be compared
    // at once.
    QTest::mouseClick(&red, Qt::LeftButton);
    QCOMPARE(gauge.stateColor(GAUGE_HIGH_ALARM), QColor(0, 0, 255));
    QCOMPARE(QColor(red.pixmap().toImage().pixel(50, 12)), QColor(0, 0, 255));
}

// The strip that sets a colour's value is dragged by a finger.
void TestCustomizeGauge::colourDialogValueStripFingerWide()
{
    std::unique_ptr<QColorDialog> dialog(makeColorDialog(Qt::red, nullptr, true));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    int strips = 0;
    for (QWidget *part : dialog->findChildren<QWidget *>()) {
        // The strip is a private class of the toolkit, so it is found by its class name. The end
        // of the name is compared because Qt may put a namespace in front.
        if (!QByteArray(part->metaObject()->className()).endsWith("QColorLuminancePicker"))
            continue;
        ++strips;
        QVERIFY2(part->width() >= 30, qPrintable(QString::number(part->width())));
    }
    // Without the count a toolkit that renamed the class would leave the loop with nothing to
    // check, and the test would pass.
    QCOMPARE(strips, 1);
}

void TestCustomizeGauge::customizeDialogsStandInTheMiddle_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("customize gauge") << "gauge";
    QTest::newRow("customize soft switch") << "switch";
    QTest::newRow("configuration files") << "configuration files";
    // The tallest of a gauge's editors, opened from its customize dialog.
    QTest::newRow("warnings editor") << "warnings";
}

// The dialogs a gauge, a switch or a configuration file opens stand in the
// middle of the screen, as the choosers they open stand, not flush with
// its top edge.
void TestCustomizeGauge::customizeDialogsStandInTheMiddle()
{
    QFETCH(QString, dialog);
    TempRoot root;
    QWidget screen(nullptr, Qt::FramelessWindowHint); // the display's whole screen
    screen.setGeometry(0, 0, 800, 480);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // The table is global. The guard puts the old type back on every way out, also when a failing
    // check returns early.
    const int switchType = local_to_zarn.records[16].io_type;
    const auto restore =
        qScopeGuard([switchType] { local_to_zarn.records[16].io_type = switchType; });
    // Declared after `screen`, so it is destroyed first. Some of these dialogs are children of the
    // screen, which would otherwise delete them before the pointer does.
    std::unique_ptr<QDialog> shown;
    QRect placed;
    // Measures a dialog while it is running and then closes it. Pending events are handled first,
    // so a move made on showing is already in the measured place.
    const auto place = [&placed](QWidget *w) {
        QApplication::processEvents();
        placed = w->frameGeometry();
        if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR"))
            screenShot({QString::fromLatin1(QTest::currentDataTag())}, {w});
        w->close();
    };
    if (dialog == QLatin1String("warnings")) {
        auto *gauge = new QMeter(200, 200, QMETER_ANALOG, &screen, false);
        gauge->setChannel(5);
        // The gauge stands towards the lower right, away from the middle. A dialog placed by its
        // gauge and not by the screen would show up as off centre.
        gauge->move(580, 260);
        gauge->show();
        customizeMenu menu(gauge);
        // Run as the program runs it; a press on the row opens the editor.
        answerNextModal([&](QWidget *w) {
            // Two modal windows are nested: this step answers the menu, and `place` is queued
            // within it for the editor that the press opens. The press returns once `place` has
            // closed the editor; then the menu is closed and exec ends.
            answerNextModal(place);
            configItemWidget *row = rowOf(menu, "Warnings");
            QVERIFY(row);
            QListWidget *list = menu.optionList();
            for (int i = 0; i < list->count(); ++i)
                if (list->itemWidget(list->item(i)) == row)
                    list->scrollToItem(list->item(i));
            QApplication::processEvents();
            QTest::mouseClick(row, Qt::LeftButton);
            w->close();
        });
        menu.exec();
    } else if (dialog == QLatin1String("gauge")) {
        auto *gauge = new QMeter(200, 200, QMETER_ANALOG, &screen, false);
        gauge->setChannel(5);
        gauge->move(580, 260);
        gauge->show();
        shown.reset(new customizeMenu(gauge));
    } else if (dialog == QLatin1String("switch")) {
        local_to_zarn.records[16].io_type = 7;
        auto *sw = new SwitchedOutput(&screen, 11);
        sw->move(600, 300);
        sw->show();
        shown.reset(new customizeSwitchedOutputMenu(sw));
    } else {
        shown.reset(new dlgGlobalFolder(&screen));
    }
    // The warnings case has measured its editor already and leaves `shown` empty.
    if (shown) {
        answerNextModal(place);
        shown->exec();
    }
    // The height is checked on its own, since a dialog as high as the screen would be centred
    // without having been put there.
    QVERIFY2(placed.height() < 480, qPrintable(QString::number(placed.height())));
    QVERIFY2(offCentre(placed).isEmpty(), qPrintable(offCentre(placed)));
}

// The colour's HTML name is typed on the on-screen keyboard, as in every
// text field; the number fields keep the keypad, not the keyboard.
void TestCustomizeGauge::colourDialogTextFieldTakesTheKeyboard()
{
    InputDevice device;
    std::unique_ptr<QColorDialog> dialog(makeColorDialog(Qt::red, nullptr, true));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QLineEdit *html = nullptr;
    QAbstractSpinBox *number = nullptr;
    for (QLineEdit *field : dialog->findChildren<QLineEdit *>()) {
        // The edit inside a spin box has the spin box as its parent, which tells the number fields
        // from the text field. The first spin box is kept, and of the other edits the visible one
        // is the HTML name.
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(field->parentWidget()))
            number = number ? number : spin;
        else if (field->isVisible())
            html = field;
    }
    QVERIFY(html && number);
    QTest::mouseClick(number, Qt::LeftButton);
    QVERIFY(!device.keyboardWidget()->isVisible());
    // Closed before the next field is tapped, so that no input window is left over from the number
    // field.
    device.numpadWidget()->close();
    QTest::mouseClick(html, Qt::LeftButton);
    // Polled for up to ten seconds, as the keyboard need not be up when the click returns.
    QTRY_VERIFY_WITH_TIMEOUT(device.keyboardWidget()->isVisible(), 10000);
    device.keyboardWidget()->close();
}

// The basic and the custom colours are tapped by a finger: every swatch is a
// finger square that no other control covers, the dialog still fits the
// screen, and a tap gives the dialog that colour with the alpha it had. "Add
// to Custom Colors" fills the custom swatches in turn, from the one last
// tapped.
void TestCustomizeGauge::colourDialogSwatchesFingerSized()
{
    const int kBasicColours = 48, kCustomColours = 16; // the toolkit's tables
    TempRoot root;
    QWidget screen;
    screen.setGeometry(0, 0, 800, 480);
    screen.show();
    // Starts with alpha 100, to prove that tapping an opaque swatch changes the colour and not the
    // alpha.
    std::unique_ptr<QColorDialog> dialog(makeColorDialog(QColor(10, 200, 30, 100), &screen, true));
    QList<QRgb> tapped;
    answerNextModal([&](QWidget *w) {
        auto *picker = qobject_cast<QColorDialog *>(w);
        QVERIFY(picker);
        QVERIFY(picker);
        QVERIFY2(picker->width() <= 800 && picker->height() <= 480,
                 qPrintable(QStringLiteral("%1 x %2").arg(picker->width()).arg(picker->height())));
        // The swatches are named with a running number, and the length of the list so far is the
        // next number to look for. The search ends at the first gap, so a missing number shows as
        // a wrong count below.
        auto swatchesOf = [picker](const char *name) {
            QList<QAbstractButton *> swatches;
            while (auto *swatch = picker->findChild<QAbstractButton *>(
                       QString::fromLatin1(name) + QString::number(swatches.size())))
                swatches << swatch;
            return swatches;
        };
        const QList<QAbstractButton *> basic = swatchesOf("basicColor");
        const QList<QAbstractButton *> custom = swatchesOf("customColor");
        QCOMPARE(basic.size(), kBasicColours);
        QCOMPARE(custom.size(), kCustomColours);
        // Maps a control's rectangle into the dialog's coordinates. Swatches and other controls
        // have different parents, and their own positions could not be compared.
        auto place = [picker](QWidget *c) {
            return QRect(c->mapTo(picker, QPoint(0, 0)), c->size());
        };
        for (QAbstractButton *swatch : basic + custom) {
            QVERIFY(swatch->isVisibleTo(picker));
            QVERIFY2(swatch->width() >= 30 && swatch->height() >= 30,
                     qPrintable(swatch->objectName()));
            QVERIFY(picker->rect().contains(place(swatch)));
            // Nothing else that shows lies over or under it.
            for (QWidget *other : picker->findChildren<QWidget *>()) {
                // Left out are the swatch itself, hidden controls and the containers the swatch
                // lies in, which overlap it by nature. The other swatches are not left out, so two
                // that overlap each other fail too.
                if (other == swatch || !other->isVisibleTo(picker) || other->isAncestorOf(swatch))
                    continue;
                QVERIFY2(!place(other).intersects(place(swatch)),
                         qPrintable(swatch->objectName() + QStringLiteral(" / ") +
                                    QString::fromLatin1(other->metaObject()->className())));
            }
        }
        for (QAbstractButton *swatch : basic) {
            QTest::mouseClick(swatch, Qt::LeftButton);
            // Checked after each tap, so a single swatch that resets the alpha is caught.
            QCOMPARE(picker->currentColor().alpha(), 100);
            tapped << picker->currentColor().rgb();
        }

        QAbstractButton *add = nullptr;
        for (auto *b : picker->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("&Add to Custom Colors"))
                add = b;
        QVERIFY(add);
        auto addColour = [&](QAbstractButton *swatch) {
            QTest::mouseClick(swatch, Qt::LeftButton);
            QTest::mouseClick(add, Qt::LeftButton);
            return picker->currentColor();
        };
        // The two run from left to right, so the first colour fills custom swatch 0 and the second
        // swatch 1.
        QColor first = addColour(basic.at(7)), second = addColour(basic.at(9));
        QCOMPARE(customColour(0).rgb(), first.rgb());
        QCOMPARE(customColour(1).rgb(), second.rgb());
        // A tapped custom swatch gives its colour and takes the next one added.
        QTest::mouseClick(custom.at(0), Qt::LeftButton);
        QCOMPARE(picker->currentColor().rgb(), first.rgb());
        QCOMPARE(picker->currentColor().alpha(), 100);
        // Tapping swatch 5 moves the place for the next added colour there, although swatch 2
        // would be next in turn. What swatch 2 held is noted before the colour is added.
        QTest::mouseClick(custom.at(5), Qt::LeftButton);
        const QColor third = customColour(2);
        const QColor fifth = addColour(basic.at(11));
        QCOMPARE(customColour(5).rgb(), fifth.rgb());
        // The addition may touch swatch 5 alone: 1 keeps the second colour and 2 what it had.
        for (int i : {1, 2})
            QCOMPARE(customColour(i).rgb(), (i == 1 ? second : third).rgb());

        // The last one tapped is the dialog's answer.
        QTest::mouseClick(basic.at(5), Qt::LeftButton);
        picker->accept();
    });
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));
    // A failed check inside the modal step leaves that step and not this function. The full count
    // shows that all 48 taps were made.
    QCOMPARE(tapped.size(), kBasicColours);
    for (int i = 0; i < tapped.size(); ++i)
        QCOMPARE(tapped.at(i), QColorDialog::standardColor(i).rgb());
    // Basic swatch 5 was tapped last, and the answer is its colour with the alpha of 100 the
    // dialog was opened with.
    QColor five = QColorDialog::standardColor(5);
    five.setAlpha(100);
    QCOMPARE(dialog->selectedColor(), five);

    // The added colours are the program's own settings: the toolkit's own
    // file, which it writes by name through whatever lies there, is not.
    dialog.reset();
    QVERIFY(!QFileInfo::exists(root.real("/home/root/.config/QtProject.conf")));
    // The colour is stored as the decimal text of its 32-bit value. Opaque red would be
    // 4294901760, which is more than an int holds, hence toUInt.
    QSettings kept(root.real("/home/root/.config/Talvor/Veltrastrand.conf"), QSettings::IniFormat);
    QCOMPARE(QColor::fromRgba(kept.value("CustomColors/5").toString().toUInt()).rgb(),
             customColour(5).rgb());
}

// Adding a custom colour saves it at once: over a settings file the program
// could not read whole, the save is refused and told, and the file keeps
// every byte.
void TestCustomizeGauge::refusedCustomColourIsTold()
{
    TempRoot root;
    // Puts the settings file in place and keeps its bytes for the comparison at the end. They must
    // not be empty, or an emptied file would compare equal.
    const QByteArray before = root.settingsPastTheReadBound();
    QVERIFY(!before.isEmpty());
    QWidget screen;
    screen.setGeometry(0, 0, 800, 480);
    screen.show();
    std::unique_ptr<QColorDialog> dialog(makeColorDialog(QColor(10, 200, 30), &screen, true));
    QString seen;
    answerNextModal([&](QWidget *w) {
        auto *picker = qobject_cast<QColorDialog *>(w);
        QVERIFY(picker);
        QAbstractButton *add = nullptr;
        for (auto *b : picker->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("&Add to Custom Colors"))
                add = b;
        // With the button missing, the dialog is still rejected and exec returns; `seen` then
        // stays empty and the comparison below fails.
        if (add) {
            // Queued inside the running step, because the message box opens within the click on
            // the button. Its text is copied out for the check after exec.
            answerNextMessageBox(QString(), &seen);
            QTest::mouseClick(add, Qt::LeftButton);
        }
        picker->reject();
    });
    dialog->exec();
    QCOMPARE(seen, platform::settingsNotSavedMessage());
    // Compared byte for byte, so a file rewritten with the same settings in another form would
    // fail as well.
    QVERIFY(root.readFile(platform::logicalPath(platform::settingsFilePath())) == before);
}

// A translucent colour opens as it is: Ok without a change gives it back
// with its alpha, not opaque.
void TestCustomizeGauge::colourDialogKeepsAlpha()
{
    // Handed to the editor as the starting colour and read back afterwards, so the same variable
    // shows what Ok returned.
    QColor colour(10, 200, 30, 100);
    answerNextModal([](QWidget *w) {
        auto *picker = qobject_cast<QColorDialog *>(w);
        QVERIFY(picker);
        QVERIFY(picker);
        // Read before Ok, to tell an alpha lost on opening from one lost on the way back.
        QCOMPARE(picker->currentColor().alpha(), 100);
        picker->accept();
    });
    QVERIFY(runColorEditor(nullptr, QStringLiteral("Background color"), colour));
    QCOMPARE(colour, QColor(10, 200, 30, 100));
}

// On the display's screen: its windows have no frames, as on the board, so
// that a dialog's place is measured as the driver sees it.
VELTRA_TEST_MAIN_ON_DISPLAY(TestCustomizeGauge)
#include "tst_customizegauge.moc"
