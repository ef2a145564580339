// The pop-up numeric keypad: limits, the keys' editing rules, validity
// colouring and what may confirm a value.
#include "input/numpad.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QValidator>
#include <QtTest>

namespace {

// Keys are found by object name, "btn_" plus the short name, so a renamed button gives null here;
// tapAll() checks for that before it clicks.
QPushButton *key(Numpad &pad, const QString &name)
{
    return pad.findChild<QPushButton *>(QStringLiteral("btn_") + name);
}

QLineEdit *display(Numpad &pad)
{
    return pad.findChild<QLineEdit *>(QStringLiteral("edValue"));
}

// The name must belong to a label that exists, because the result of the search is used without a
// check.
QString label(Numpad &pad, const char *name)
{
    return pad.findChild<QLabel *>(QLatin1String(name))->text();
}

// Clicks the named keys in order with real mouse events, so a disabled key ignores its tap just as
// it would on the screen. A failed QVERIFY2 returns from this helper only: the failure is
// recorded, but the calling test runs on to its next statement.
void tapAll(Numpad &pad, const QStringList &names)
{
    for (const QString &n : names) {
        QPushButton *k = key(pad, n);
        QVERIFY2(k, qPrintable(n));
        QTest::mouseClick(k, Qt::LeftButton);
    }
}

// Green and blue must be low as well as red high, so a white pixel (255, 255, 255) or a grey one
// does not count. Blended pixels at the edge of a glyph may fall outside the bounds, so the count
// is a lower estimate of the red text.
bool isRed(QRgb c)
{
    return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
}

// Red text pixels inside the display's rectangle.
int redInDisplay(Numpad &pad)
{
    const QImage image = pad.grab().toImage();
    // geometry() is relative to the display's parent, while the image is that of the whole pad:
    // the two agree as long as the display is a direct child of the pad and the picture is not
    // scaled.
    const QRect r = display(pad)->geometry();
    int red = 0;
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            red += isRed(image.pixel(x, y));
    return red;
}

} // namespace

// Each test builds its own Numpad, opens it with activate() and then looks only at the widgets and
// the dataSet signal. A slot ending in _data supplies the rows for the test of the same name,
// which runs once per row.
class TestNumpad : public QObject {
    Q_OBJECT
private slots:
    void limits_data();
    void limits();
    void limitsReadable_data();
    void limitsReadable();
    void pointAndSignOnlyWhereTheyFit_data();
    void pointAndSignOnlyWhereTheyFit();
    void keys_data();
    void keys();
    void confirming_data();
    void confirming();
    void keyboardTyping_data();
    void keyboardTyping();
    // Runs after every row, even a failed one. The German rows of keyboardTyping() change the
    // default locale of the whole process, and validators made by later tests would otherwise pick
    // it up.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void deletedValidatorIsNone();
    void refusedValueIsRed();
};

void TestNumpad::limits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::newRow("double") << "double"
                            << "0"
                            << "100";
    QTest::newRow("int") << "int"
                         << "-40"
                         << "150";
    // A validator that is neither of the two numeric kinds has no range to show, so the labels get
    // dashes, the same as with no validator at all.
    QTest::newRow("other") << "regexp"
                           << "---"
                           << "---";
    QTest::newRow("none") << ""
                          << "---"
                          << "---";
}

void TestNumpad::limits()
{
    QFETCH(QString, kind);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QDoubleValidator dv(0, 100, 2);
    QIntValidator iv(-40, 150);
    QRegularExpressionValidator rv(QRegularExpression(QStringLiteral("[0-9]*")));
    // The casts give the branches one common type; pointers to two sibling validator classes would
    // not compile in one conditional expression. An empty kind falls through to nullptr.
    const QValidator *v = kind == QLatin1String("double")   ? static_cast<QValidator *>(&dv)
                          : kind == QLatin1String("int")    ? static_cast<QValidator *>(&iv)
                          : kind == QLatin1String("regexp") ? static_cast<QValidator *>(&rv)
                                                            : nullptr;
    Numpad pad;
    QCOMPARE(pad.size(), QSize(261, 380));
    // Before the first activate() the label still holds its placeholder text, so the comparisons
    // below prove that activate() filled it in.
    QCOMPARE(label(pad, "lbl_min_value"), QStringLiteral("TextLabel"));
    pad.activate(QVariant(QStringLiteral("12")), v);
    QCOMPARE(label(pad, "lbl_min_value"), min);
    QCOMPARE(label(pad, "lbl_max_value"), max);
    QCOMPARE(display(pad)->text(), QStringLiteral("12"));
    QVERIFY(pad.isVisible());
}

void TestNumpad::limitsReadable_data()
{
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("decimalsText");
    QTest::newRow("percent") << 0.0 << 100.0 << 1 << "0"
                             << "100"
                             << "1 decimal";
    QTest::newRow("threshold") << -10000.0 << 10000.0 << 2 << "-10000"
                               << "10000"
                               << "2 decimals";
    QTest::newRow("fractions") << 0.5 << 99.99 << 2 << "0.5"
                               << "99.99"
                               << "2 decimals";
    // As doubles these floats are about 0.10000000149 and 99.98999786. The labels must still read
    // 0.1 and 99.99, so the shortest text has to be found at float precision, not only at double
    // precision.
    QTest::newRow("single precision") << double(0.1f) << double(99.99f) << 2 << "0.1"
                                      << "99.99"
                                      << "2 decimals";
    // A general number format would turn 1e9 into an exponent form; the label must spell out all
    // the digits.
    QTest::newRow("gauge range") << -1e9 << 1e9 << 6 << "-1000000000"
                                 << "1000000000"
                                 << "6 decimals";
    // 9000000000 does not fit in 32 bits, so a limit passed through an int on its way to the label
    // would come out wrong.
    QTest::newRow("calibration") << -9e9 << 9e9 << 2 << "-9000000000"
                                 << "9000000000"
                                 << "2 decimals";
    // With no decimals allowed the third label is empty, not "0 decimals".
    QTest::newRow("whole numbers") << 0.0 << 500.0 << 0 << "0"
                                   << "500" << QString();
}

void TestNumpad::limitsReadable()
{
    // Minimum and maximum stand apart and are shown whole as the shortest
    // exact plain number, in the keypad's own type however long; beside
    // them, how many decimals a number may have, so a refused 0.125 within
    // the limits is explained.
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(int, decimals);
    QDoubleValidator v(bottom, top, decimals);
    Numpad pad;
    pad.activate(QVariant(QStringLiteral("1")), &v);
    // QTEST compares with the column of that name in the current row, which is why the three
    // expected texts are not fetched above.
    QTEST(label(pad, "lbl_min_value"), "min");
    QTEST(label(pad, "lbl_max_value"), "max");
    QTEST(label(pad, "lbl_decimals"), "decimalsText");
    // Setting the variable to a folder keeps a picture for each row; spaces in the row's name
    // become dashes, so "gauge range" is saved as numpad-gauge-range.png.
    if (qEnvironmentVariableIsSet("VELTRA_SHOT_DIR"))
        pad.grab().save(qEnvironmentVariable("VELTRA_SHOT_DIR") + "/numpad-" +
                        QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".png");
    // The order matters: the type size check at the end covers the first four names and leaves out
    // lbl_decimals, which may be set smaller.
    const char *const names[] = {"lbl_min", "lbl_min_value", "lbl_max", "lbl_max_value",
                                 "lbl_decimals"};
    QList<QLabel *> labels;
    for (const char *name : names)
        labels << pad.findChild<QLabel *>(QLatin1String(name));
    // Labels and keys go into one list, so that the loop below finds a label lying over another
    // label as well as one lying over a key.
    QList<QWidget *> placed(labels.begin(), labels.end());
    for (QPushButton *key : pad.findChildren<QPushButton *>())
        placed << key;
    // Positions are mapped to the pad itself, so widgets with different parents can be compared.
    auto onPad = [&pad](QWidget *w) { return QRect(w->mapTo(&pad, QPoint()), w->size()); };
    for (int i = 0; i < labels.size(); ++i) {
        QLabel *l = labels[i];
        // The width is measured in the label's own font, since text wider than the contents
        // rectangle would be cut off without any error.
        QVERIFY2(QFontMetrics(l->font()).horizontalAdvance(l->text()) <= l->contentsRect().width(),
                 qPrintable(l->text()));
        QVERIFY(pad.rect().contains(onPad(l)));
        for (QWidget *other : placed)
            QVERIFY2(other == l || !onPad(l).intersects(onPad(other)),
                     qPrintable(l->objectName() + " " + other->objectName()));
    }
    // The limits in the keypad's own type.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(QFontInfo(labels[i]->font()).pixelSize(), QFontInfo(pad.font()).pixelSize());
}

// The point is expected with a double validator of at least one decimal, the sign with a bottom
// below 0, and both when nothing restricts the value.
void TestNumpad::pointAndSignOnlyWhereTheyFit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("point");
    QTest::addColumn<bool>("sign");
    QTest::newRow("cylinders") << "int" << 1.0 << 10.0 << 0 << false << false;
    QTest::newRow("colour") << "int" << 0.0 << 255.0 << 0 << false << false;
    QTest::newRow("whole, below 0") << "int" << -40.0 << 150.0 << 0 << false << true;
    QTest::newRow("decimals, from 0") << "double" << 0.0 << 100.0 << 2 << true << false;
    QTest::newRow("no decimals, below 0") << "double" << -100.0 << 100.0 << 0 << false << true;
    QTest::newRow("no validator") << "" << 0.0 << 0.0 << 0 << true << true;
}

// "." only where decimals are allowed, "+/-" only where the range goes below
// 0: a whole-number field never shows "0.6".
void TestNumpad::pointAndSignOnlyWhereTheyFit()
{
    QFETCH(QString, kind);
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(int, decimals);
    QFETCH(bool, point);
    // The braces are needed: with parentheses this line would declare a function named iv taking
    // two ints, not a validator.
    QIntValidator iv{int(bottom), int(top)};
    QDoubleValidator dv(bottom, top, decimals);
    const QValidator *v = kind == "int"      ? static_cast<const QValidator *>(&iv)
                          : kind == "double" ? static_cast<const QValidator *>(&dv)
                                             : nullptr;
    Numpad pad;
    pad.activate(QVariant(QString()), v);
    QCOMPARE(key(pad, "period")->isEnabled(), point);
    QTEST(key(pad, "10")->isEnabled(), "sign");
    // Where the point is disabled its tap is ignored and 6 lands in an empty display, giving "6".
    // Where it is enabled the point first becomes "0." and the 6 then makes "0.6".
    tapAll(pad, {"period", "6"});
    QCOMPARE(display(pad)->text(), point ? QStringLiteral("0.6") : QStringLiteral("6"));
    // A field with decimals and a sign after it: the keys come back.
    QDoubleValidator wide(-1, 1, 3);
    // The same pad is opened again on purpose: keys switched off for one field must not stay off
    // for the next.
    pad.activate(QVariant(QString()), &wide);
    QVERIFY(key(pad, "period")->isEnabled() && key(pad, "10")->isEnabled());
}

void TestNumpad::keys_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QStringList>("taps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("okEnabled");

    using L = QStringList;
    QTest::newRow("point on empty") << "" << 0 << L{"period"} << "0." << true;
    QTest::newRow("one point only") << "" << 0 << L{"period", "5", "period"} << "0.5" << true;
    // The cursor stands before the 1 here, so the refusal must depend on the whole text and not on
    // what is next to the cursor.
    QTest::newRow("second point elsewhere") << "1.5" << 0 << L{"period"} << "1.5" << true;
    // The cursor is behind the 5, yet the sign goes to the front; the next row takes it off again
    // from the same kind of position.
    QTest::newRow("sign on") << "5" << 1 << L{"10"} << "-5" << true;
    QTest::newRow("sign off") << "-5" << 2 << L{"10"} << "5" << true;
    QTest::newRow("lone sign") << "" << 0 << L{"10"} << "-" << false;
    QTest::newRow("digit replaces lone 0") << "0" << 1 << L{"5"} << "5" << true;
    QTest::newRow("digit at cursor") << "0.5" << 3 << L{"2"} << "0.52" << true;
    // The first digit goes in at the cursor and does not replace the opened value: 3 before "12"
    // makes 312, which is above 100 and turns Ok off.
    QTest::newRow("opened value kept") << "12" << 0 << L{"3"} << "312" << false;
    // The range does not stop the typing. "150" is shown in full and only Ok is disabled, so the
    // user can correct it, as the next row does.
    QTest::newRow("out of range") << "" << 0 << L{"1", "5", "0"} << "150" << false;
    QTest::newRow("back in range") << "" << 0 << L{"1", "5", "0", "backspace"} << "15" << true;
    QTest::newRow("backspace at 0") << "12" << 0 << L{"backspace"} << "12" << true;
    QTest::newRow("clear") << "12" << 2 << L{"clear"} << "" << false;
}

void TestNumpad::keys()
{
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(QStringList, taps);
    QFETCH(QString, text);
    QFETCH(bool, okEnabled);

    QDoubleValidator v(-100, 100, 2);
    v.setNotation(QDoubleValidator::StandardNotation);
    Numpad pad;
    pad.activate(QVariant(start), &v);
    // Must follow activate(), because setting a line edit's text moves its cursor to the end.
    pad.setCursorPosition(cursor);
    tapAll(pad, taps);
    QCOMPARE(display(pad)->text(), text);
    QCOMPARE(key(pad, "enter")->isEnabled(), okEnabled);
}

void TestNumpad::confirming_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("action"); // a key name, or "key:" and a key code
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<bool>("stillOpen");

    using L = QStringList;
    // A trailing point is accepted while typing, but the receiver gets "12" without it.
    QTest::newRow("ok drops a trailing point") << "12."
                                               << "enter" << L{"12"} << false;
    QTest::newRow("esc") << "12"
                         << "escape" << L{} << false;
    QTest::newRow("Enter key") << "12"
                               << "key:Enter" << L{"12"} << false;
    QTest::newRow("Down key") << "12"
                              << "key:Down" << L{"12"} << false;
    // Qt tells the two keys apart: Key_Enter is the one on the numeric pad, Key_Return the one on
    // the main block. Only the former confirms.
    QTest::newRow("Return key does nothing") << "12"
                                             << "key:Return" << L{} << true;
    QTest::newRow("Escape key") << "12"
                                << "key:Escape" << L{} << false;
    // A refused value cannot be confirmed from the keyboard or the switches.
    QTest::newRow("Up key, out of range") << "150"
                                          << "key:Up" << L{} << true;
    QTest::newRow("Enter key, out of range") << "150"
                                             << "key:Enter" << L{} << true;
    QTest::newRow("Enter key, empty") << ""
                                      << "key:Enter" << L{} << true;
}

void TestNumpad::confirming()
{
    QFETCH(QString, start);
    QFETCH(QString, action);
    QFETCH(QStringList, emitted);
    QFETCH(bool, stillOpen);

    QDoubleValidator v(0, 100, 2);
    Numpad pad;
    QStringList received;
    // The slot runs inside the emit and turns the value into text there, so the test holds no
    // pointer to it afterwards. Collecting a list also shows a value that is sent twice.
    connect(&pad, &Numpad::dataSet, &pad, [&](QVariant *value) { received << value->toString(); });
    pad.activate(QVariant(start), &v);
    if (action.startsWith(QLatin1String("key:"))) {
        const QString name = action.mid(4);
        // A name not listed ends up as Escape, so a row with a new key needs its own branch here.
        const int code = name == QLatin1String("Enter")    ? Qt::Key_Enter
                         : name == QLatin1String("Return") ? Qt::Key_Return
                         : name == QLatin1String("Up")     ? Qt::Key_Up
                         : name == QLatin1String("Down")   ? Qt::Key_Down
                                                           : Qt::Key_Escape;
        QTest::keyClick(display(pad), Qt::Key(code));
    } else {
        tapAll(pad, {action});
    }
    QCOMPARE(received, emitted);
    QCOMPARE(pad.isVisible(), stillOpen);
}

// The rows run once under the C locale and once under the German one with the same expectations:
// what the keypad accepts must not depend on the default locale.
void TestNumpad::keyboardTyping_data()
{
    QTest::addColumn<bool>("german"); // the default locale when the validator is made
    QTest::addColumn<bool>("whole");  // an integer validator, else a double one
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    // 0 to 5000, with 2 decimals unless whole.
    for (bool german : {false, true}) {
        const char *locale = german ? ", German default locale" : "";
        QTest::addRow("plain%s", locale) << german << false << "1500.25" << true;
        // The comma is ambiguous: "1,500" is 1500 with an English group separator but 1.5 with a
        // German decimal comma. It is refused under both locales, as is "12,5" below.
        QTest::addRow("group separator%s", locale) << german << false << "1,500" << false;
        QTest::addRow("decimal comma%s", locale) << german << false << "12,5" << false;
        QTest::addRow("above the top%s", locale) << german << false << "6000" << false;
        QTest::addRow("emptied%s", locale) << german << false << "" << false;
        QTest::addRow("whole%s", locale) << german << true << "1500" << true;
        QTest::addRow("whole, group separator%s", locale) << german << true << "1,500" << false;
    }
}

// A USB keyboard types into the keypad's display what the keys cannot: Ok
// and the Enter key confirm only text that reads as a number in range.
void TestNumpad::keyboardTyping()
{
    QFETCH(bool, german);
    QFETCH(bool, whole);
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    // Has to come before the validators are made, since a validator takes the default locale at
    // its construction.
    if (german)
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QDoubleValidator real(0, 5000, 2);
    QIntValidator integer(0, 5000);
    Numpad pad;
    QStringList received;
    connect(&pad, &Numpad::dataSet, &pad, [&](QVariant *value) { received << value->toString(); });
    pad.activate(QVariant(QStringLiteral("12")),
                 whole ? static_cast<QValidator *>(&integer) : &real);
    QLineEdit *edit = display(pad);
    // With all of "12" selected, the first key typed replaces it. The empty row needs Backspace
    // for the same effect, as typing no characters would leave "12" standing.
    edit->selectAll();
    if (typed.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, typed);
    // The display must hold even a text that will be refused; otherwise the checks below would
    // pass for a different value.
    QCOMPARE(edit->text(), typed);
    QCOMPARE(key(pad, "enter")->isEnabled(), taken);
    // Sent in the refused rows too: a disabled Ok button alone would not show that the keyboard is
    // also held back.
    QTest::keyClick(edit, Qt::Key_Enter);
    QCOMPARE(received, taken ? QStringList{typed} : QStringList{});
}

void TestNumpad::deletedValidatorIsNone()
{
    // Made without a parent, so the test alone owns it and can delete it while the pad is still
    // open.
    auto *v = new QIntValidator(0, 10);
    Numpad pad;
    QStringList received;
    connect(&pad, &Numpad::dataSet, &pad, [&](QVariant *value) { received << value->toString(); });
    pad.activate(QVariant(QStringLiteral("5")), v);
    // Puts the cursor behind the 5, so the first tap makes "50", above the limit of 10, and the
    // second makes "500".
    pad.setCursorPosition(1);
    tapAll(pad, {"0"});
    QVERIFY(!key(pad, "enter")->isEnabled());
    // From here on the pad must not touch the validator again; the next tap would make it check
    // the text against freed memory if it had not noticed the deletion.
    delete v;
    tapAll(pad, {"0"}); // checked against no validator: acceptable
    QVERIFY(key(pad, "enter")->isEnabled());
    QCOMPARE(redInDisplay(pad), 0);
    QTest::keyClick(display(pad), Qt::Key_Enter);
    QCOMPARE(received, QStringList{QStringLiteral("500")});
}

void TestNumpad::refusedValueIsRed()
{
    QDoubleValidator v(0, 100, 2);
    Numpad pad;
    // No key is tapped, so activate() itself has to judge the value it opens with.
    pad.activate(QVariant(QStringLiteral("150")), &v);
    QVERIFY(redInDisplay(pad) > 10);
    // Reopening the same pad with a value in range must also take the red away again.
    pad.activate(QVariant(QStringLiteral("15")), &v);
    QCOMPARE(redInDisplay(pad), 0);
}

// Supplies main(). The class is declared in a source file, so its generated meta-object code has
// to be included below.
QTEST_MAIN(TestNumpad)
#include "tst_numpad.moc"
