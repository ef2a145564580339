// The numeric editors of the tuning screens: the cell keypad, the parameter
// editor with its slider, the small editor dialog, and the slider's ticks.
// Keys are clicked as a finger would; the display, labels and the
// confirming button are read back.
#include "input/myqslider.h"
#include "input/numericeditorhelpers.h"
#include "input/numericparamedit.h"
#include "input/numerictablekeyboard.h"
#include "support/widgetfind.h"

#include <QDoubleValidator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QtTest>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// The display's text colour is compared exactly with this value, so a slightly different shade
// counts as not red.
const QColor red(255, 0, 0);

// A step is a key's text, "fn <function>" for a function button, or
// "cursor <n>" for a touch that puts the display's cursor at n.
void play(QWidget *w, const QStringList &steps)
{
    // Steps run in order on the same widget, so each one acts on what the earlier ones left. In
    // "<--", "7" the 7 meets a display that has already lost a character.
    for (const QString &step : steps) {
        // The prefix is three characters long, so mid(3) leaves the radio button's label: "fn
        // Divide" looks for "Divide".
        if (step.startsWith("fn ")) {
            QRadioButton *radio = nullptr;
            for (auto *r : w->findChildren<QRadioButton *>())
                if (r->text() == step.mid(3))
                    radio = r;
            // A failed check here returns from play() only. The failure is recorded, but the
            // calling test goes on to its own checks with the remaining steps not played.
            QVERIFY2(radio, qPrintable(step));
            // On the indicator: a radio button only takes touches on its face.
            QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
        } else if (step.startsWith("cursor ")) {
            // Takes the first line edit below w, so w must hold no other one ahead of the display.
            // "cursor 2" gives mid(7) = "2", a position between the second and third characters.
            w->findChild<QLineEdit *>()->setCursorPosition(step.mid(7).toInt());
        } else {
            // Anything without a prefix must match a push button's text, including the keys "<--",
            // "+/-" and "Clr".
            QPushButton *b = buttonWithText(w, step);
            QVERIFY2(b, qPrintable(step));
            QTest::mouseClick(b, Qt::LeftButton);
        }
    }
}

bool textIsRed(const QLineEdit *display)
{
    // A line edit paints with the group that matches its focus and enabled state. All three groups
    // must be red, or the text would change colour when the window loses focus.
    const QPalette &p = display->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        if (p.color(group, QPalette::Text) != red)
            return false;
    return true;
}

// The parameter editor as callers embed it: in a page that also holds "Set".
struct Page {
    // The validator is passed straight on and may be null. The widgets go on show here, so a test
    // can click keys as soon as it has set a value.
    explicit Page(QDoubleValidator *v)
    {
        edit = new numericParamEdit(v);
        set = new QPushButton("Set");
        // The button gets an object name as well as its label. The editor is handed no pointer to
        // it and nothing here connects the two, yet the tests expect its enabled state to follow
        // the editor.
        set->setObjectName("Set");
        auto *column = new QVBoxLayout(&page);
        // Both widgets are created without a parent. Adding them to the layout makes them children
        // of page, which deletes them when the struct goes away.
        column->addWidget(edit);
        column->addWidget(set);
        page.show();
    }
    // Held by value and the owner of the two widgets below, so those pointers are valid only as
    // long as the Page lives.
    QWidget page;
    numericParamEdit *edit;
    QPushButton *set;
    // The slider and display are looked up on each call through the editor's children, so the
    // tests need no access to its members.
    QSlider *slider() const { return edit->findChild<QSlider *>(); }
    QLineEdit *display() const { return edit->findChild<QLineEdit *>(); }
};

} // namespace

// QtTest runs each private slot as a test, and one whose name has a matching "_data" slot runs
// once per row of that table. Rows name the expected values as columns, which QTEST later compares
// by column name. Each test builds its own widgets, so the tests share no state except the default
// locale.
class TestNumericEditors : public QObject {
    Q_OBJECT
private slots:
    void tableKeypad_data();
    void tableKeypad();
    void tableKeypadKeysFollowTheRange_data();
    void tableKeypadKeysFollowTheRange();
    void limitText_data();
    void limitText();
    void tableKeypadApply_data();
    void tableKeypadApply();
    void tableKeypadShowsRefusedValueInRed();

    void paramEditSetUp_data();
    void paramEditSetUp();
    void paramEditKeys_data();
    void paramEditKeys();
    void paramEditSlider();
    void paramEditWithoutValidator();
    void editorDialog();
    void editorDialogConfirmsWhatWasTyped_data();
    void editorDialogConfirmsWhatWasTyped();

    void readNumber_data();
    void readNumber();
    void keyboardTyping_data();
    void keyboardTyping();
    // QtTest calls this after every row, also after one that failed. keyboardTyping() switches the
    // default locale to German, and without the reset later rows and tests would inherit it.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void tickPositions_data();
    void tickPositions();
    void sliderDrawsItsTicks();
};

void TestNumericEditors::tableKeypad_data()
{
    // The first four columns are input: the range given to the keypad and the keys to play. The
    // last four are what must be read back: the display, the two limit labels and whether "Apply"
    // is enabled.
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<bool>("apply");

    using L = QStringList;
    // Every row presets 12.5.
    QTest::newRow("preset") << 0.0 << 250.0 << 1 << L{} << "12.5"
                            << "0"
                            << "250" << true;
    QTest::newRow("first key replaces") << 0.0 << 250.0 << 1 << L{"3"} << "3"
                                        << "0"
                                        << "250" << true;
    // Backspace takes the "5" off "12.5". The "12." that is left still reads as 12, so "Apply"
    // stays enabled.
    QTest::newRow("backspace keeps the first-key rule") << 0.0 << 250.0 << 1 << L{"<--"} << "12."
                                                        << "0"
                                                        << "250" << true;
    // Backspace does not use up the first-key rule here: the 7 replaces "12." instead of giving
    // "12.7". The parameter editor does the opposite in paramEditKeys_data().
    QTest::newRow("then a digit replaces") << 0.0 << 250.0 << 1 << L{"<--", "7"} << "7"
                                           << "0"
                                           << "250" << true;
    // Placing the cursor ends the first-key rule. The 3 goes in after "12" and makes "123.5",
    // still below 250.
    QTest::newRow("cursor moved into preset") << 0.0 << 250.0 << 1 << L{"cursor 2", "3"} << "123.5"
                                              << "0"
                                              << "250" << true;
    // The sign counts as a first key and replaces the preset, so no digits remain to negate. The
    // parameter editor instead turns 12.5 into -12.5.
    QTest::newRow("sign first leaves a lone minus")
        << 0.0 << 250.0 << 1 << L{"fn Add/Subtract", "+/-"} << "-"
        << "-250"
        << "250" << false;
    // The range has one decimal, so after "1.5" both the second point and the second 5 are
    // dropped. The text stays valid throughout.
    QTest::newRow("second point and extra decimal refused")
        << 0.0 << 250.0 << 1 << L{"1", ".", "5", ".", "5"} << "1.5"
        << "0"
        << "250" << true;
    // The keys do not stop at the top. 300 is shown as typed, and it is "Apply" that refuses it.
    QTest::newRow("above top") << 0.0 << 250.0 << 1 << L{"3", "0", "0"} << "300"
                               << "0"
                               << "250" << false;
    QTest::newRow("clear") << 0.0 << 250.0 << 1 << L{"Clr"} << ""
                           << "0"
                           << "250" << false;
    // The percent limits are -500 and 500 whatever the cell range is; here the cells run from 0 to
    // 250.
    QTest::newRow("percent refuses 600")
        << 0.0 << 250.0 << 1 << L{"fn Offset by %", "6", "0", "0"} << "600"
        << "-500"
        << "500" << false;
    QTest::newRow("percent takes 500")
        << 0.0 << 250.0 << 1 << L{"fn Offset by %", "Clr", "5", "0", "0"} << "500"
        << "-500"
        << "500" << true;
    // With digits in the display, "+/-" negates them even when pressed last. The lower percent
    // limit itself is accepted.
    QTest::newRow("percent takes -500")
        << 0.0 << 250.0 << 1 << L{"fn Offset by %", "Clr", "5", "0", "0", "+/-"} << "-500"
        << "-500"
        << "500" << true;
    // An offset may go either way, so the limits become symmetric, -250 to 250, though the cells
    // themselves never go below 0.
    QTest::newRow("add/subtract") << 0.0 << 250.0 << 1 << L{"fn Add/Subtract"} << "12.5"
                                  << "-250"
                                  << "250" << true;
    // The symmetric limit comes from the end of the range farther from 0: for -40 to -10 that is
    // 40. Taking the top alone would give 10 and the wrong sign.
    QTest::newRow("add/subtract, cells all negative")
        << -40.0 << -10.0 << 0 << L{"fn Add/Subtract", "5"} << "5"
        << "-40"
        << "40" << true;
    QTest::newRow("multiply") << 0.0 << 250.0 << 1 << L{"fn Multiply", "2"} << "2"
                              << "0"
                              << "250" << true;
    // The lower limit loses its fraction, 0.5 becoming 0, while the top stays at 10.
    QTest::newRow("divide, bottom cut to whole") << 0.5 << 10.0 << 1 << L{"fn Divide", "2"} << "2"
                                                 << "0"
                                                 << "10" << true;
    // 0 lies inside the limits shown, but it cannot be a divisor, so it is refused separately from
    // the range check.
    QTest::newRow("divide refuses zero") << 0.0 << 250.0 << 1 << L{"fn Divide", "0"} << "0"
                                         << "0"
                                         << "250" << false;
    // Functions that take no value blank both limit labels and enable "Apply" even with an empty
    // display.
    QTest::newRow("smooth needs no value")
        << 0.0 << 250.0 << 1 << L{"Clr", "fn Smooth Selection"} << ""
        << ""
        << "" << true;
    QTest::newRow("interpolate needs no value")
        << 0.0 << 250.0 << 1 << L{"Clr", "fn Interpolate Selection"} << ""
        << ""
        << "" << true;
    // Going back to a function that needs a value must bring the limits back and check the display
    // again. The empty text, fine for smoothing, is refused once more.
    QTest::newRow("set value again after smooth")
        << 0.0 << 250.0 << 1 << L{"Clr", "fn Smooth Selection", "fn Set Value"} << ""
        << "0"
        << "250" << false;
}

void TestNumericEditors::tableKeypad()
{
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(int, decimals);
    QFETCH(QStringList, steps);

    numericTableKeyboard pad;
    // The range is set before the value, so the preset is judged against these limits and not
    // against whatever the keypad started with.
    pad.setRange(bottom, top, decimals);
    pad.setValue(12.5f);
    pad.show();
    // A fresh line edit supplies the ordinary text colour, so the check at the end does not depend
    // on the style or theme in use.
    const QPalette normal = QLineEdit().palette();
    play(&pad, steps);

    auto *display = pad.findChild<QLineEdit *>();
    // The two limits; the decimals between them have a test of their own.
    QList<QLabel *> labels = pad.findChildren<QLabel *>();
    // Without this the decimals label would be counted too, and labels[0] and labels[1] might not
    // be the lower and upper limit.
    labels.removeIf([](QLabel *l) { return l->objectName() == QLatin1String("lbl_decimals"); });
    QCOMPARE(labels.size(), 2);
    QTEST(display->text(), "text");
    QTEST(labels[0]->text(), "lower");
    QTEST(labels[1]->text(), "upper");
    QTEST(buttonWithText(&pad, "Apply")->isEnabled(), "apply");
    // Colour and button must agree: a disabled "Apply" goes with red text, an enabled one with
    // normal text. Smooth and interpolate ignore the display, so its colour is left unchecked for
    // them.
    if (!buttonWithText(&pad, "Apply")->isEnabled())
        QVERIFY(textIsRed(display));
    else if (!steps.contains("fn Smooth Selection") && !steps.contains("fn Interpolate Selection"))
        QCOMPARE(display->palette().color(QPalette::Text), normal.color(QPalette::Text));
}

void TestNumericEditors::tableKeypadKeysFollowTheRange_data()
{
    QTest::addColumn<double>("bottom");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("point");
    QTest::addColumn<bool>("sign");
    QTest::newRow("whole cells") << 0.0 << 0 << "Set Value" << false << false;
    QTest::newRow("cells with decimals") << 0.0 << 1 << "Set Value" << true << false;
    QTest::newRow("cells below 0") << -40.0 << 0 << "Set Value" << false << true;
    // Whole cells from 0 have neither key under "Set Value". An offset has both, because its own
    // range has decimals and goes below 0.
    QTest::newRow("add or subtract") << 0.0 << 0 << "Add/Subtract" << true << true;
    QTest::newRow("percent") << 0.0 << 0 << "Offset by %" << true << true;
    // A factor for whole cells may have decimals, such as 1.5, but its range starts at 0, so "+/-"
    // stays disabled.
    QTest::newRow("multiply") << 0.0 << 0 << "Multiply" << true << false;
}

// "." only where the chosen function's range has decimals, "+/-" only where
// it goes below 0.
void TestNumericEditors::tableKeypadKeysFollowTheRange()
{
    QFETCH(double, bottom);
    QFETCH(int, decimals);
    QFETCH(QString, function);
    numericTableKeyboard pad;
    pad.setRange(bottom, 250, decimals);
    pad.setValue(12);
    pad.show();
    // Choosing the function comes after setRange() and show(), so this also proves that the keys
    // are updated on a change of function and not only at set-up.
    play(&pad, {"fn " + function});
    QTEST(buttonWithText(&pad, ".")->isEnabled(), "point");
    QTEST(buttonWithText(&pad, "+/-")->isEnabled(), "sign");
}

void TestNumericEditors::limitText_data()
{
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("top");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 250.0 << 1 << true << "250";
    // The sign of a negative zero must not reach the label as "-0".
    QTest::newRow("negative zero") << -0.0 << 2 << false << "0";
    QTest::newRow("a billion") << -1e9 << 6 << false << "-1000000000";
    // 9e9 is above 2147483647, so a conversion through int on the way to text would spoil it.
    QTest::newRow("beyond the int range") << 9e9 << 2 << true << "9000000000";
    QTest::newRow("fraction") << 0.125 << 3 << true << "0.125";
    // 99.99f widened to double is about 99.989998. The label must show the short number that was
    // meant and not the digits of the conversion.
    QTest::newRow("single precision") << double(99.99f) << 2 << true << "99.99";
    QTest::newRow("double precision") << 0.1 << 1 << false << "0.1";
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. Going through float would
    // print 16777216.
    QTest::newRow("not held in single precision") << 16777217.0 << 0 << true << "16777217";
    QTest::newRow("a word's top") << 4294967295.0 << 0 << true << "4294967295";
    // More decimals than the field takes: the last number inside that can
    // be typed.
    QTest::newRow("top past its decimals") << double(29.007547f) << 1 << true << "29";
    // A bottom is rounded up: 0.12 would lie below 0.125, so 0.13 is the first number with two
    // decimals inside the range.
    QTest::newRow("bottom past its decimals") << 0.125 << 2 << false << "0.13";
    // A top is rounded down, which for negative numbers means away from 0: -2.2 would lie above
    // -2.25, so the limit is -2.3.
    QTest::newRow("negative top past its decimals") << -2.25 << 1 << true << "-2.3";
    // 0.1 * 3 is 0.30000000000000004 in double precision. That excess must not show up in the
    // label.
    QTest::newRow("a step in rounding noise") << 0.1 * 3 << 1 << true << "0.3";
}

// A keypad's limit is the shortest plain number that reads back as the
// limit (no exponent, no trailing zeros, nothing rounded away), or the last
// one inside it that the field can take.
void TestNumericEditors::limitText()
{
    QFETCH(double, limit);
    QFETCH(int, decimals);
    QFETCH(bool, top);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QTEST(::limitText(limit, decimals, top), "text");
}

void TestNumericEditors::tableKeypadApply_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("code");
    QTest::newRow("set") << "Set Value" << 0;
    QTest::newRow("add") << "Add/Subtract" << 1;
    QTest::newRow("percent") << "Offset by %" << 2;
    QTest::newRow("multiply") << "Multiply" << 3;
    QTest::newRow("divide") << "Divide" << 4;
    QTest::newRow("smooth") << "Smooth Selection" << 5;
    // The codes are not consecutive: interpolate is 8, not 6. Numbering them by their order on the
    // keypad would break this row.
    QTest::newRow("interpolate") << "Interpolate Selection" << 8;
}

void TestNumericEditors::tableKeypadApply()
{
    QFETCH(QString, function);
    QFETCH(int, code);
    numericTableKeyboard pad;
    pad.setRange(0, 250, 1);
    pad.setValue(12.5f);
    pad.show();
    // The 2 is typed for every function, also for the two that need no value, so value() can be
    // checked as 2 in each row.
    play(&pad, {"fn " + function, "2"});
    QTest::mouseClick(buttonWithText(&pad, "Apply"), Qt::LeftButton);
    QCOMPARE(pad.result(), int(QDialog::Accepted));
    QCOMPARE(int(pad.selected_function()), code);
    QCOMPARE(pad.value(), 2.0);

    // This keypad gets neither range nor value, so "Cancel" has to work on one that was never set
    // up.
    numericTableKeyboard cancelled;
    cancelled.show();
    QTest::mouseClick(buttonWithText(&cancelled, "Cancel"), Qt::LeftButton);
    QCOMPARE(cancelled.result(), int(QDialog::Rejected));
}

void TestNumericEditors::tableKeypadShowsRefusedValueInRed()
{
    numericTableKeyboard pad;
    pad.setRange(0, 250, 1);
    pad.setValue(12.5f);
    pad.show();
    play(&pad, {"3", "0", "0"});
    auto *display = pad.findChild<QLineEdit *>();
    // The other tests read the palette. This one looks at the painted pixels, since a style sheet
    // can override the palette and leave the text in another colour.
    const QImage image = display->grab().toImage();
    image.save("/tmp/i25-keypad-display.png");
    int reds = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bounds are loose because smoothed glyph edges blend red with the background.
            // Only the strongly red pixels count.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ++reds;
        }
    // The exact count depends on the font, so the test asks only for more than a few stray pixels.
    QVERIFY2(reds > 10, qPrintable(QString::number(reds)));
    pad.grab().save("/tmp/i25-keypad.png");
}

void TestNumericEditors::paramEditSetUp_data()
{
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("point");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("single");
    QTest::addColumn<int>("page");

    // Slider positions are values times 10^decimals, so 0 to 100 with one decimal becomes 0 to
    // 1000. A single step is one whole unit, 10 positions, and a page is a tenth of the range, 100
    // positions.
    QTest::newRow("0 to 100, 1 decimal") << 0.0 << 100.0 << 1 << false << true << "0"
                                         << "100" << 0 << 1000 << 10 << 100;
    // Without decimals one position is one unit. The range spans 190, so a page is 19.
    QTest::newRow("-40 to 150, whole") << -40.0 << 150.0 << 0 << true << false << "-40"
                                       << "150" << -40 << 150 << 1 << 19;
    // The top must come out as exactly 23 positions. A product that fell just short and was then
    // truncated would give 22 and put 2.3 out of the slider's reach. The page is 23 / 10, cut to
    // 2.
    QTest::newRow("tenths not lost to rounding") << 0.0 << 2.3 << 1 << false << true << "0"
                                                 << "2.3" << 0 << 23 << 10 << 2;
    // 5e6 with three decimals would be position 5e9, beyond int, so both ends are held at the int
    // limits. The page still comes from the full range, 10^10 / 10 = 10^9; the clamped range would
    // give about 4.3 * 10^8.
    QTest::newRow("millions with 3 decimals held in int range")
        << -5e6 << 5e6 << 3 << true << true << "-5000000"
        << "5000000" << INT_MIN << INT_MAX << 1000 << 1000000000;
}

void TestNumericEditors::paramEditSetUp()
{
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(int, decimals);
    auto v = std::make_unique<QDoubleValidator>(bottom, top, decimals);
    numericParamEdit edit(v.get());
    v.reset(); // the editor keeps its own copy

    QTEST(buttonWithText(&edit, "+/-")->isEnabled(), "sign");
    QTEST(buttonWithText(&edit, ".")->isEnabled(), "point");
    // A key without this property would return an invalid variant, which reads as an empty string
    // and fails the comparison.
    QCOMPARE(buttonWithText(&edit, "Clr")->property("btnNormal").toString(), QString("clear"));
    QCOMPARE(buttonWithText(&edit, ".")->property("btnNormal").toString(), QString("period"));
    QCOMPARE(buttonWithText(&edit, "+/-")->property("btnNormal").toString(), QString("pm"));
    QCOMPARE(buttonWithText(&edit, "<--")->property("btnNormal").toString(), QString("backspace"));
    const QList<QLabel *> labels = edit.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    QTEST(labels[0]->text(), "lower");
    QTEST(labels[1]->text(), "upper");
    auto *slider = edit.findChild<QSlider *>();
    QTEST(slider->minimum(), "minimum");
    QTEST(slider->maximum(), "maximum");
    QTEST(slider->singleStep(), "single");
    QTEST(slider->pageStep(), "page");
    // Ticks are spaced one page apart, so the same expected column serves for both.
    QTEST(slider->tickInterval(), "page");
    QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
}

void TestNumericEditors::paramEditKeys_data()
{
    QTest::addColumn<double>("bottom");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("slider");

    using L = QStringList;
    // Top 100 with 1 decimal; every row presets 12.5.
    QTest::newRow("preset") << 0.0 << L{} << "12.5" << true << 125;
    QTest::newRow("first key replaces") << 0.0 << L{"7"} << "7" << true << 70;
    // A point as first key replaces the preset and gets a 0 in front, so the text reads "0." and
    // then "0.5".
    QTest::newRow("point first replaces") << 0.0 << L{".", "5"} << "0.5" << true << 5;
    QTest::newRow("second point ignored")
        << 0.0 << L{"Clr", "1", ".", ".", "5"} << "1.5" << true << 15;
    // The sign is the one first key that works on the preset instead of replacing it. The slider
    // follows to -125.
    QTest::newRow("sign first keeps preset") << -40.0 << L{"+/-"} << "-12.5" << true << -125;
    // Unlike on the cell keypad, the 7 is appended after a backspace: "12." becomes "12.7",
    // position 127.
    QTest::newRow("backspace ends the first-key rule")
        << 0.0 << L{"<--", "7"} << "12.7" << true << 127;
    // The 0 goes in after the "1" and makes 102.5, above the top of 100. The slider stays at the
    // last value that was in range, 125.
    QTest::newRow("cursor moved into preset")
        << 0.0 << L{"cursor 1", "0"} << "102.5" << false << 125;
    QTest::newRow("empty") << 0.0 << L{"Clr"} << "" << false << 125;
    QTest::newRow("exactly top") << 0.0 << L{"Clr", "1", "0", "0"} << "100" << true << 1000;
    // The slider follows each key while the number is in range: 9 gives 90, 99 gives 990. 999 is
    // refused, so it stays at 990, not at 125 or at the maximum.
    QTest::newRow("above top, slider stays")
        << 0.0 << L{"Clr", "9", "9", "9"} << "999" << false << 990;
    QTest::newRow("lone minus is no number") << -40.0 << L{"Clr", "+/-"} << "-" << false << 125;
}

void TestNumericEditors::paramEditKeys()
{
    QFETCH(double, bottom);
    QFETCH(QStringList, steps);
    QDoubleValidator v(bottom, 100.0, 1);
    Page page(&v);
    page.edit->setValue(12.5f);
    // Taken after the valid preset and before any key, so it holds the editor's own normal colour,
    // to which the text must return.
    const QPalette normal = page.display()->palette();
    play(page.edit, steps);

    QTEST(page.display()->text(), "text");
    QTEST(page.set->isEnabled(), "set");
    QTEST(page.slider()->value(), "slider");
    if (page.set->isEnabled())
        QCOMPARE(page.display()->palette().color(QPalette::Text), normal.color(QPalette::Text));
    else
        QVERIFY(textIsRed(page.display()));
}

void TestNumericEditors::paramEditSlider()
{
    QDoubleValidator v(0.0, 100.0, 1);
    Page page(&v);
    page.edit->setValue(12.5f);
    page.display()->setCursorPosition(1);

    // Pressing, moving and releasing the slider in code stands in for a drag. Position 333 with
    // one decimal is 33.3.
    page.slider()->setSliderDown(true);
    page.slider()->setSliderPosition(333);
    page.slider()->setSliderDown(false);
    QCOMPARE(page.display()->text(), QString("33.3"));
    // The slider rewrites the text, which on its own would send the cursor to the end; the editor
    // has to put it back where the user left it.
    QCOMPARE(page.display()->cursorPosition(), 1);
    QCOMPARE(page.slider()->value(), 333);
    QVERIFY(page.set->isEnabled());
    QCOMPARE(page.edit->value(), 33.3f);

    // One page is 100 positions, so 333 becomes 433 and the display 43.3.
    page.slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(page.display()->text(), QString("43.3"));
    page.slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    // Text written by the slider has all its decimals, "100.0", while a typed 100 stays "100".
    QCOMPARE(page.display()->text(), QString("100.0"));
    QCOMPARE(page.slider()->value(), 1000);
    page.page.grab().save("/tmp/i25-paramedit.png");
}

void TestNumericEditors::paramEditWithoutValidator()
{
    // Must come before the Page is built, because the constructor gives the warning. QtTest also
    // fails the test if the expected message never arrives.
    QTest::ignoreMessage(QtWarningMsg, "numericParamEdit was passed no validator");
    Page page(nullptr);
    page.edit->setValue(-3.0f);
    // With no validator the editor shows two decimals and accepts negative numbers.
    QCOMPARE(page.display()->text(), QString("-3.00"));
    QVERIFY(page.set->isEnabled());
    play(page.edit, {"4", "2"});
    QCOMPARE(page.display()->text(), QString("42"));
    QCOMPARE(page.edit->value(), 42.0f);
    // Two decimals mean 100 positions per unit, so 42 is at 4200.
    QCOMPARE(page.slider()->value(), 4200);
    page.page.grab(); // paints ticks over the whole int range without hanging
}

void TestNumericEditors::editorDialog()
{
    auto v = std::make_unique<QDoubleValidator>(0.0, 100.0, 1);
    numericEditorDialog dialog("Modify value", 150.0f, v.get());
    // The dialog must not need the caller's validator after construction; every check below runs
    // with it already deleted.
    v.reset();
    auto *set = dialog.findChild<QPushButton *>("Set");
    QVERIFY(set);
    // A preset outside the limits cannot be confirmed, even before a key.
    QVERIFY(!set->isEnabled());
    QVERIFY(textIsRed(dialog.findChild<QLineEdit *>()));
    dialog.show();
    QCOMPARE(dialog.size(), QSize(300, 300)); // the editor fits
    // Asked again because showing the dialog must not enable the button.
    QVERIFY(!set->isEnabled());
    QVERIFY(dialog.findChild<QLabel *>()->text() == "Modify value");
    dialog.grab().save("/tmp/i25-dialog.png");

    // The 5 replaces the refused preset of 150, and that one key is enough to make the value valid
    // and "Set" usable.
    play(&dialog, {"5"});
    QVERIFY(set->isEnabled());
    QTest::mouseClick(set, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.value(), 5.0f);

    QDoubleValidator inRange(0.0, 100.0, 1);
    numericEditorDialog cancelled("Modify value", 50.0f, &inRange);
    QVERIFY(cancelled.findChild<QPushButton *>("Set")->isEnabled());
    cancelled.show();
    QTest::mouseClick(buttonWithText(&cancelled, "Cancel"), Qt::LeftButton);
    QCOMPARE(cancelled.result(), int(QDialog::Rejected));
}

void TestNumericEditors::editorDialogConfirmsWhatWasTyped_data()
{
    QTest::addColumn<float>("stored");
    QTest::addColumn<double>("top");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<float>("value");
    // A point stored as 6.43 shows "6.4" with one decimal.
    QTest::newRow("untouched keeps the stored value")
        << 6.43f << 100.0 << QString() << true << 6.43f;
    // The text does not change, yet typing it counts as an edit: the dialog returns 6.4 and no
    // longer the stored 6.43. Comparing only the old and new text would miss this.
    QTest::newRow("typing the shown text confirms it") << 6.43f << 100.0 << "6.4" << true << 6.4f;
    QTest::newRow("typed") << 6.43f << 100.0 << "7.5" << true << 7.5f;
    // Shown as "40.0", the top itself, but it is not what would be sent.
    QTest::newRow("untouched just above the top is refused")
        << 40.04f << 40.0 << QString() << false << 0.0f;
    // The same text as in the refused row above, but typed: now it means 40 exactly, which is
    // within the limits.
    QTest::newRow("the top typed over it") << 40.04f << 40.0 << "40.0" << true << 40.0f;
}

void TestNumericEditors::editorDialogConfirmsWhatWasTyped()
{
    QFETCH(float, stored);
    QFETCH(double, top);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QDoubleValidator v(1.0, top, 1);
    numericEditorDialog dialog("Modify value", stored, &v);
    dialog.show();
    auto *display = dialog.findChild<QLineEdit *>();
    const QString shown = QString::number(double(stored), 'f', 1);
    QCOMPARE(display->text(), shown);
    // A null string means that the display is left untouched. An empty but non-null string would
    // instead be typed over the preset.
    if (!typed.isNull())
        typeOver(display, typed);
    QCOMPARE(display->text(), typed.isNull() ? shown : typed);
    auto *set = dialog.findChild<QPushButton *>("Set");
    QCOMPARE(set->isEnabled(), accepted);
    QCOMPARE(textIsRed(display), !accepted);
    // On a refused row the button is disabled, so the click does nothing and the result keeps its
    // initial 0, which equals Rejected.
    QTest::mouseClick(set, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
    if (accepted)
        QTEST(dialog.value(), "value");
}

void TestNumericEditors::readNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("read");
    QTest::addColumn<double>("value");

    QTest::newRow("plain") << "12.5" << 0.0 << 100.0 << 1 << true << 12.5;
    QTest::newRow("negative") << "-12.5" << -40.0 << 100.0 << 1 << true << -12.5;
    // A trailing point is fine while a number is being typed, but only if the field has decimals;
    // "1500." with none is refused further down.
    QTest::newRow("trailing point") << "12." << 0.0 << 100.0 << 1 << true << 12.0;
    QTest::newRow("leading point") << ".5" << 0.0 << 100.0 << 1 << true << 0.5;
    // The result must be plain 0 and not -0.0. Since the two compare as equal, the test also
    // checks the sign bit.
    QTest::newRow("minus zero is zero") << "-0" << -10.0 << 10.0 << 0 << true << 0.0;
    QTest::newRow("both limits") << "100" << 0.0 << 100.0 << 0 << true << 100.0;
    QTest::newRow("a word's top") << "4294967295" << 0.0 << 4294967295.0 << 0 << true
                                  << 4294967295.0;
    QTest::newRow("one above a word's top")
        << "4294967296" << 0.0 << 4294967295.0 << 0 << false << 0.0;
    // 0.1f widened to double is slightly above 0.1, so a strict comparison would refuse the very
    // number shown as the limit.
    QTest::newRow("single-precision bottom") << "0.1" << double(0.1f) << 1.0 << 2 << true << 0.1;
    // Here the error goes the other way: 33.3f widened is slightly below 33.3. The value returned
    // is the one typed, 33.3, not the limit.
    QTest::newRow("single-precision top") << "33.3" << 0.0 << double(33.3f) << 1 << true << 33.3;
    // The tolerance for single-precision limits must stay smaller than one step of the last
    // decimal, so 0.09 is still below 0.1.
    QTest::newRow("a step below a single-precision bottom")
        << "0.09" << double(0.1f) << 1.0 << 2 << false << 0.0;
    QTest::newRow("a step above a single-precision top")
        << "33.4" << 0.0 << double(33.3f) << 1 << false << 0.0;
    QTest::newRow("above the top") << "150" << 0.0 << 100.0 << 1 << false << 0.0;
    QTest::newRow("below the bottom") << "-61" << -60.0 << 60.0 << 1 << false << 0.0;
    // A comma is refused outright. It could mean 1500 or 1.5 depending on the locale, and a wrong
    // guess would be a wrong value.
    QTest::newRow("group separator") << "1,500" << 0.0 << 5000.0 << 0 << false << 0.0;
    QTest::newRow("decimal comma") << "12,5" << 0.0 << 100.0 << 1 << false << 0.0;
    QTest::newRow("comma before decimals") << "0,010" << 0.0 << 100.0 << 3 << false << 0.0;
    QTest::newRow("too many decimals") << "12.55" << 0.0 << 100.0 << 1 << false << 0.0;
    QTest::newRow("a point without decimals") << "1500." << 0.0 << 5000.0 << 0 << false << 0.0;
    QTest::newRow("second point") << "1.2.3" << 0.0 << 100.0 << 2 << false << 0.0;
    QTest::newRow("empty") << "" << 0.0 << 100.0 << 1 << false << 0.0;
    QTest::newRow("lone minus") << "-" << -40.0 << 100.0 << 1 << false << 0.0;
    QTest::newRow("lone point") << "." << 0.0 << 100.0 << 1 << false << 0.0;
    QTest::newRow("plus sign") << "+5" << 0.0 << 100.0 << 1 << false << 0.0;
    QTest::newRow("exponent") << "1e2" << 0.0 << 1000.0 << 1 << false << 0.0;
    QTest::newRow("spaces") << " 5" << 0.0 << 100.0 << 1 << false << 0.0;
    // U+0665 is a digit to Unicode, so a general digit test would let it through. Only 0 to 9
    // count here.
    QTest::newRow("other digits") << QString::fromUtf8("\u0665") << 0.0 << 100.0 << 1 << false
                                  << 0.0;
    // Even with infinite limits, the word for infinity is not a number that may be typed.
    QTest::newRow("infinity") << "inf" << -HUGE_VAL << HUGE_VAL << 2 << false << 0.0;
}

void TestNumericEditors::readNumber()
{
    QFETCH(QString, text);
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(int, decimals);
    QFETCH(bool, read);
    QFETCH(double, value);
    // The :: picks the free function over the test slot of the same name. An empty optional means
    // refused, so no number has to serve as an error mark.
    const std::optional<double> v = ::readNumber(text, bottom, top, decimals);
    QCOMPARE(v.has_value(), read);
    if (read) {
        QCOMPARE(*v, value);
        // A set sign bit is allowed only for values below 0, which catches -0.0.
        QVERIFY(!std::signbit(*v) || value < 0);
    }
}

void TestNumericEditors::keyboardTyping_data()
{
    QTest::addColumn<bool>("cell");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<float>("preset");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("settable");
    QTest::addColumn<double>("value");

    // typed is what goes in through the keyboard and shown is what the field keeps of it. value
    // counts only where settable is true.
    struct Case {
        const char *name;
        double bottom, top;
        int decimals;
        float preset;
        const char *typed, *shown;
        bool settable;
        double value;
    };
    // A keyboard types what the keys cannot; the field keeps only what the
    // rule reads, and the confirming button follows every edit.
    const Case cases[] = {
        {"plain", 0, 100, 1, 50, "12.5", "12.5", true, 12.5},
        {"above the top", 0, 100, 1, 50, "150", "150", false, 0},
        {"beyond a cell's range", -60, 60, 1, 5, "99", "99", false, 0},
        {"group separator kept out", 0, 5000, 0, 3736, "1,500", "1500", true, 1500},
        {"decimal comma kept out", 0, 100, 1, 50, "12,5", "125", false, 0},
        {"emptied", 0, 100, 1, 50, "", "", false, 0},
        {"lone minus", -60, 60, 0, 5, "-", "-", false, 0},
        {"exponent kept out", 0, 1000, 0, 50, "1e2", "12", true, 12},
    };
    // Every case runs for both editors and both locales, 32 rows in all, with the same
    // expectations. In "12,5" the comma is dropped under German too, which leaves 125, above the
    // top of 100.
    for (bool cell : {false, true})
        for (bool german : {false, true})
            for (const Case &c : cases)
                QTest::addRow("%s, %s%s", cell ? "cell keypad" : "parameter editor", c.name,
                              german ? ", German default locale" : "")
                    << cell << c.bottom << c.top << c.decimals << c.preset << c.typed << c.shown
                    << c.settable << c.value;
}

void TestNumericEditors::keyboardTyping()
{
    QFETCH(bool, cell);
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(int, decimals);
    QFETCH(float, preset);
    QFETCH(QString, typed);
    QFETCH(bool, settable);
    QFETCH(double, value);
    // The row's name carries the choice of locale. It has to be set before the validator and
    // widgets are built, since they take the default locale when they are created.
    if (QString(QTest::currentDataTag()).contains("German"))
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    if (cell) {
        numericTableKeyboard pad;
        pad.setRange(bottom, top, decimals);
        pad.setValue(preset);
        pad.show();
        auto *display = pad.findChild<QLineEdit *>();
        typeOver(display, typed);
        QTEST(display->text(), "shown");
        QPushButton *apply = buttonWithText(&pad, "Apply");
        // The three checks belong together: the button, the red text and the returned value must
        // all follow the same reading of the text.
        QCOMPARE(apply->isEnabled(), settable);
        QCOMPARE(textIsRed(display), !settable);
        if (settable) {
            QTest::mouseClick(apply, Qt::LeftButton);
            QCOMPARE(pad.result(), int(QDialog::Accepted));
            QCOMPARE(pad.value(), value);
        }
        // The cell keypad is done; what follows is for the parameter editor only.
        return;
    }
    QDoubleValidator v(bottom, top, decimals);
    Page page(&v);
    page.edit->setValue(preset);
    typeOver(page.display(), typed);
    QTEST(page.display()->text(), "shown");
    QCOMPARE(page.set->isEnabled(), settable);
    QCOMPARE(textIsRed(page.display()), !settable);
    // Text that is no number in range never reads as 0: what is confirmed
    // is the number typed, or the value the editor was given.
    QCOMPARE(page.edit->value(), settable ? float(value) : preset);
}

void TestNumericEditors::tickPositions_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("handle");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<QVector<int>>("xs");
    // The handle's middle can travel width - handle = 180 pixels, starting at x = 9 for a handle
    // of 20. Value 50 is halfway: 9 + 90 = 99.
    QTest::newRow("every 50") << 200 << 20 << 0 << 100 << 50 << QVector<int>{9, 99, 189};
    // Ticks start at the minimum and stop at the last full step: 0, 40 and 80. The next would be
    // 120, so the maximum gets no tick.
    QTest::newRow("step past the end") << 200 << 20 << 0 << 100 << 40 << QVector<int>{9, 81, 153};
    // Positions count from the minimum, not from 0. The travel is 100 pixels over 100 units, so
    // -40, 10 and 60 fall at 9, 59 and 109.
    QTest::newRow("negative range") << 120 << 20 << -40 << 60 << 50 << QVector<int>{9, 59, 109};
    // A step of 0 must give no ticks; a loop that advances by it would never end.
    QTest::newRow("no step") << 200 << 20 << 0 << 100 << 0 << QVector<int>{};
    QTest::newRow("empty range") << 200 << 20 << 5 << 5 << 10 << QVector<int>{};
    // The range is 2^32 - 1 wide, so both the width and the next tick value need more than an int.
    // The second tick lies just short of 100 pixels and is cut to 99, the third just short of 200
    // and is cut to 199.
    QTest::newRow("whole int range ends")
        << 201 << 1 << INT_MIN << INT_MAX << INT_MAX << QVector<int>{0, 99, 199};
}

void TestNumericEditors::tickPositions()
{
    QFETCH(int, width);
    QFETCH(int, handle);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    QTEST(sliderTickPositions(width, handle, minimum, maximum, step), "xs");
}

void TestNumericEditors::sliderDrawsItsTicks()
{
    myQSlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.setTickInterval(50);
    slider.setTickPosition(QSlider::TicksBelow);
    // The width of 200 is used again below to work out where the ticks belong.
    slider.resize(200, slider.sizeHint().height());
    slider.show();
    const QImage image = slider.grab().toImage();
    image.save("/tmp/i25-slider.png");

    QStyleOptionSlider opt;
    // The tick positions depend on the handle's width, which differs between styles. The option is
    // filled in like the slider so that the style gives the width it really uses.
    opt.initFrom(&slider);
    opt.orientation = Qt::Horizontal;
    opt.minimum = 0;
    opt.maximum = 100;
    opt.tickPosition = QSlider::TicksBelow;
    opt.tickInterval = 50;
    const int handle =
        slider.style()
            ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &slider)
            .width();
    const QVector<int> xs = sliderTickPositions(200, handle, 0, 100, 50);
    // Values 0, 50 and 100. Without this check an empty list would make the pixel loop below pass
    // without looking at anything.
    QCOMPARE(xs.size(), 3);
    const QColor tick("#202020");
    // The ticks must reach the very last row of pixels, so that row is where their colour is
    // checked.
    const int y = image.height() - 1;
    for (int x : xs)
        QCOMPARE(image.pixelColor(x, y), tick);
    // Between the first and last tick, the lowest quarter of the widget may hold the tick colour
    // only in the expected columns. This catches extra ticks as well as ticks wider than one
    // pixel.
    for (int row = image.height() - image.height() / 4; row <= y; ++row)
        for (int x = xs.first() + 1; x < xs.last(); ++x)
            if (!xs.contains(x))
                QVERIFY2(image.pixelColor(x, row) != tick, qPrintable(QString::number(x)));

    // Without a step nothing is drawn along the bottom.
    myQSlider bare;
    bare.setOrientation(Qt::Horizontal);
    bare.setRange(0, 5);
    // The tick interval is still 0 by default, and with the page step cleared as well neither of
    // them gives a spacing, although ticks are switched on.
    bare.setPageStep(0);
    bare.setTickPosition(QSlider::TicksBelow);
    bare.resize(200, bare.sizeHint().height());
    const QImage plain = bare.grab().toImage();
    for (int x = 0; x < 200; ++x)
        QVERIFY(plain.pixelColor(x, plain.height() - 1) != tick);
}

// Supplies main() with an application object, which widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestNumericEditors)
#include "tst_numericeditors.moc"
