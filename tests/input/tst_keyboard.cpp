// The pop-up text keyboard: its key table, the typing rules of shift, caps
// lock and the symbol pages, confirming and abandoning, and its symbol font.
#include "input/inputdevice.h"
#include "input/keyboard.h"
#include "support/dialogrecord.h"
#include "support/eventwait.h"

#include <QDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Short names for the function keys; anything else is "btn_" plus the name.
QString keyName(const QString &alias)
{
    // Built on the first call and shared afterwards. Several object names don't suggest the key's
    // role: Ok is btn_rshift_2 and the symbol key is btn_cabs_2.
    static const QHash<QString, QString> functions = {
        {"shift", "btn_lshift_2"}, {"rshift", "btn_rshift"}, {"caps", "btn_cabs"},
        {"sym", "btn_cabs_2"},     {"bs", "btn_backspace"},  {"left", "btn_left"},
        {"right", "btn_right"},    {"space", "btn_space"},   {"clear", "btn_clear"},
        {"ok", "btn_rshift_2"},    {"enter", "btn_enter"},   {"esc", "btn_escape"},
    };
    // A name not in the table gets the prefix, so "q" becomes btn_q and "c_2" becomes btn_c_2. A
    // misspelt alias passes through here too and shows up as a null key.
    return functions.value(alias, QStringLiteral("btn_") + alias);
}

QPushButton *key(Keyboard &kb, const QString &alias)
{
    return kb.findChild<QPushButton *>(keyName(alias));
}

QLineEdit *display(Keyboard &kb)
{
    return kb.findChild<QLineEdit *>(QStringLiteral("edValue"));
}

// Pixels of a key's face (inside its border) that are near the white text.
int inkOnFace(const QImage &image, const QRect &keyRect)
{
    int ink = 0;
    // Cutting six pixels from each side leaves 39 by 39 of a 51 by 51 key, so a light border isn't
    // counted as text.
    const QRect face = keyRect.adjusted(6, 6, -6, -6);
    // bottom() and right() of a QRect are the last pixels inside it, hence <= in both loops.
    for (int y = face.top(); y <= face.bottom(); ++y)
        for (int x = face.left(); x <= face.right(); ++x)
            if (qGray(image.pixel(x, y)) > 160)
                ++ink;
    return ink;
}

} // namespace

// Tests that build their own Keyboard start from a fresh state. Those using the device's keyboard
// share one object for the whole run, so page and shift state carry over unless a test puts them
// back.
class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void keyTable();
    void typing_data();
    void typing();
    void shiftShowsCapitals();
    void shiftShowsCapitalsOnTheScreen();
    void confirmAndAbandon();
    void symbolFontCoversTheSymbolPages();
    void symbolPageRenders();

private:
    InputDevice *device = nullptr; // loads the symbol font
};

void TestKeyboard::initTestCase()
{
    // Created once, before the first test, because the font it loads is needed by the tests that
    // check or draw symbols.
    device = new InputDevice;
}

void TestKeyboard::cleanupTestCase()
{
    delete device;
}

void TestKeyboard::keyTable()
{
    Keyboard kb;
    QCOMPARE(kb.size(), QSize(731, 352));
    auto *holder = kb.findChild<QFrame *>(QStringLiteral("keyholder"));
    QVERIFY(holder);
    QCOMPARE(holder->geometry(), QRect(10, 10, 711, 331));
    QCOMPARE(display(kb)->parentWidget(), holder);
    QCOMPARE(display(kb)->geometry(), QRect(60, 10, 571, 51));

    // Visibility plays no part in this search, so hidden keys count towards the 60 as well.
    const QList<QPushButton *> keys = holder->findChildren<QPushButton *>();
    QCOMPARE(keys.size(), 60);
    QSet<QString> names;
    QSet<uint> symbols;
    for (QPushButton *k : keys) {
        // Collected in a set, so the count of 60 below proves that no two keys share an object
        // name, which the lookups by name rely on.
        names.insert(k->objectName());
        QVERIFY2(QRect(QPoint(0, 0), holder->size()).contains(k->geometry()),
                 qPrintable(k->objectName()));
        // A tap must not take the focus away from where it is.
        QCOMPARE(k->focusPolicy(), Qt::NoFocus);
        // Neighbours share at most their one-pixel border.
        for (QPushButton *other : keys) {
            // Keys without overlap give an empty intersection, which passes. Slash covers columns
            // 530 to 580 and the right shift starts at 580, so they share one column, which is
            // still allowed.
            const QRect both = k->geometry() & other->geometry();
            QVERIFY2(k == other || both.width() <= 1 || both.height() <= 1,
                     qPrintable(k->objectName() + " / " + other->objectName()));
        }
        const int mode = k->property("btnMode").toInt();
        // Keys of this mode need no typed faces, so the property checks below don't apply to them.
        if (mode == 2)
            continue;
        QVERIFY(!k->property("btnNormal").toString().isEmpty());
        QVERIFY(!k->property("btnShift").toString().isEmpty());
        // A new keyboard starts on its plain page, with neither capitals nor symbols.
        QCOMPARE(k->text(), k->property("btnNormal").toString());
        for (const char *page : {"btnSym", "btnSym2"}) {
            const QString face = k->property(page).toString();
            // A symbol face is one character or none; none means that the key types nothing on
            // that page.
            QVERIFY(face.size() <= 1);
            if (face.isEmpty())
                continue;
            QVERIFY(face.at(0).unicode() >= 0xF03A && face.at(0).unicode() <= 0xF0A6);
            // A set again: the 91 expected below counts distinct symbols over both pages, so
            // giving two keys the same symbol lowers it.
            symbols.insert(face.at(0).unicode());
        }
    }
    QCOMPARE(names.size(), 60);
    QCOMPARE(symbols.size(), 91);
    QVERIFY(!key(kb, "tab")->isEnabled());
    // A key on show has a face: no blank key that does nothing.
    for (QPushButton *k : keys)
        QVERIFY2(!k->isVisibleTo(&kb) || !k->text().isEmpty(), qPrintable(k->objectName()));
    // Column 580 plus a width of 131 gives 711, exactly the holder's width, so the right shift
    // reaches the edge.
    QCOMPARE(key(kb, "rshift")->geometry(), QRect(580, 220, 131, 51));
    QCOMPARE(key(kb, "slash")->geometry(), QRect(530, 220, 51, 51));
}

void TestKeyboard::typing_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QStringList>("taps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("endCursor");

    // The faces of q on the first and second symbol page. The rows below use them to tell which
    // page is active.
    const QString f0a2 = QString(QChar(0xF0A2));
    const QString f049 = QString(QChar(0xF049));
    using L = QStringList;
    // Shift holds for one letter: the a is a capital, the b is not.
    QTest::newRow("shift a b") << "" << 0 << 20 << L{"shift", "a", "b_2"} << "Ab" << 2;
    // Shift doesn't reverse caps lock: the first letter stays a capital, and caps lock carries on
    // for the second.
    QTest::newRow("caps shift a b") << "" << 0 << 20 << L{"caps", "shift", "a", "b_2"} << "AB" << 2;
    // Caps lock leaves digits alone, whereas shift in the next row turns 7 into &.
    QTest::newRow("caps 1") << "" << 0 << 20 << L{"caps", "1"} << "1" << 1;
    QTest::newRow("shift 7") << "" << 0 << 20 << L{"shift", "7"} << "&" << 1;
    // The same key twice: shifted it gives the tilde, then shift has expired and the plain face
    // follows.
    QTest::newRow("rshift backquote 1") << "" << 0 << 20 << L{"rshift", "backquote", "backquote"}
                                        << QString("~") + QChar(0xB0) << 2;
    QTest::newRow("sym q") << "" << 0 << 20 << L{"sym", "q"} << f0a2 << 1;
    QTest::newRow("sym shift q") << "" << 0 << 20 << L{"sym", "shift", "q"} << f049 << 1;
    // Unlike shift, a symbol page isn't used up by typing.
    QTest::newRow("sym: pages stay") << "" << 0 << 20 << L{"sym", "q", "q"} << f0a2 + f0a2 << 2;
    // Neither key has a face on this page, so text and cursor stay as they were.
    QTest::newRow("empty faces") << "xy" << 1 << 20 << L{"sym", "8", "j"} << "xy" << 1;
    QTest::newRow("second page, shift back")
        << "" << 0 << 20 << L{"sym", "shift", "shift", "q"} << f0a2 << 1;
    QTest::newRow("second page, sym: first")
        << "" << 0 << 20 << L{"sym", "shift", "sym", "q"} << f0a2 << 1;
    // Coming from the row above, one more tap on the symbol key returns to the second page, so it
    // was remembered while the first was showing.
    QTest::newRow("second page, sym sym: second")
        << "" << 0 << 20 << L{"sym", "shift", "sym", "sym", "q"} << f049 << 1;
    // The first three taps are those of "second page, sym: first". Shift then leaves the symbols
    // altogether, and the letter is a small q, so that tap doesn't count as a capital shift.
    QTest::newRow("both pages, shift: normal")
        << "" << 0 << 20 << L{"sym", "shift", "sym", "shift", "q"} << "q" << 1;
    QTest::newRow("caps leaves the page") << "" << 0 << 20 << L{"sym", "caps", "q"} << "Q" << 1;
    // Entering the symbols switches caps lock off, so leaving them again gives small letters.
    QTest::newRow("sym ends caps") << "" << 0 << 20 << L{"caps", "sym", "sym", "q"} << "q" << 1;
    QTest::newRow("insert at cursor") << "abc" << 1 << 20 << L{"x_2"} << "axbc" << 2;
    // The new character goes in and the end gives way: x at 1 makes "axbc", cut to three
    // characters "axb".
    QTest::newRow("maxLength cuts the end") << "abc" << 1 << 3 << L{"x_2"} << "axb" << 2;
    QTest::newRow("backspace at 0") << "abc" << 0 << 20 << L{"bs"} << "abc" << 0;
    QTest::newRow("backspace at 3") << "abc" << 3 << 20 << L{"bs"} << "ab" << 2;
    // The cursor goes 3, 2, 1, 2, so the space lands between b and c and leaves it at 3.
    QTest::newRow("left, right") << "abc" << 3 << 20 << L{"left", "left", "right", "space"}
                                 << "ab c" << 3;
    // A space doesn't use up shift; the letter after it is still a capital.
    QTest::newRow("space keeps shift") << "" << 0 << 20 << L{"shift", "space", "a"} << " A" << 2;
    // Clear also takes the cursor from 2 back to 0, so the a ends at 1.
    QTest::newRow("clear") << "abc" << 2 << 20 << L{"clear", "a"} << "a" << 1;
}

void TestKeyboard::typing()
{
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(int, maxLength);
    QFETCH(QStringList, taps);
    QFETCH(QString, text);
    QFETCH(int, endCursor);

    // A new keyboard for each row, since page and caps lock outlive a closing.
    Keyboard kb;
    kb.activate(QVariant(start), maxLength, false);
    // Set after activate(), which loads the text the position refers to.
    kb.setCursorPosition(cursor);
    for (const QString &tap : taps) {
        QPushButton *k = key(kb, tap);
        QVERIFY2(k, qPrintable(tap));
        QTest::mouseClick(k, Qt::LeftButton);
    }
    QCOMPARE(display(kb)->text(), text);
    QCOMPARE(display(kb)->cursorPosition(), endCursor);
}

// The faces show what a key types: capitals while shift is on, small
// letters again after the letter it applied to.
void TestKeyboard::shiftShowsCapitals()
{
    Keyboard kb;
    // 32767 is the default maximum length of a line edit, so length plays no part here.
    kb.activate(QVariant(QString()), 32767, false);
    // The pictures are compared pixel by pixel, so the window has to be up before the first is
    // taken.
    QVERIFY(QTest::qWaitForWindowExposed(&kb));
    auto picture = [&](const char *alias) {
        QPushButton *k = key(kb, alias);
        return kb.grab(QRect(k->mapTo(&kb, QPoint(0, 0)), k->size())).toImage();
    };
    const QImage small = picture("q");
    QTest::mouseClick(key(kb, "shift"), Qt::LeftButton);
    QCOMPARE(key(kb, "q")->text(), QStringLiteral("Q"));
    QCOMPARE(key(kb, "1")->text(), QStringLiteral("!"));
    // The text() checks above cover the property; this one shows that the drawn key changes as
    // well.
    QVERIFY(picture("q") != small);
    QTest::mouseClick(key(kb, "q"), Qt::LeftButton);
    QCOMPARE(display(kb)->text(), QStringLiteral("Q"));
    QCOMPARE(key(kb, "q")->text(), QStringLiteral("q"));
    // Shift was used up by the Q, so the key must look exactly as it did at the start.
    QCOMPARE(picture("q"), small);
}

// The same as a finger sees it: the keyboard opened by a tap on a field of a
// running dialog, Shift tapped, and the key taken from the picture on the
// screen, which shows only what was repainted (a grab paints afresh).
void TestKeyboard::shiftShowsCapitalsOnTheScreen()
{
    QDialog dialog;
    standInDialog(dialog);
    auto *field = new QLineEdit(&dialog);
    field->setProperty("keyboard", true);
    (new QVBoxLayout(&dialog))->addWidget(field);
    Keyboard *kb = device->keyboardWidget();
    auto onScreen = [kb](const char *alias) {
        QPushButton *k = key(*kb, alias);
        // Window 0 is the whole screen, so the key's rectangle has to be in global coordinates.
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(
            QRect(k->mapToGlobal(QPoint(0, 0)), k->size()));
    };
    // A failed QVERIFY inside the steps leaves just that lambda, so this flag is checked
    // afterwards to see that the run got to its end.
    bool finished = false;
    execWithSteps(
        dialog,
        [&] {
            QTest::mouseClick(field, Qt::LeftButton);
            QVERIFY(waitUntil([kb] { return kb->isVisible(); }));
            QVERIFY(QTest::qWaitForWindowExposed(kb));
            QImage small;
            // Waits until the key really shows its letter. A picture taken too early would be
            // blank, and the later comparisons would be made against nothing.
            QVERIFY(waitUntil([&] {
                small = onScreen("q");
                return inkOnFace(small, small.rect()) > 20;
            }));
            QTest::mousePress(key(*kb, "shift"), Qt::LeftButton);
            QTest::mouseRelease(key(*kb, "shift"), Qt::LeftButton);
            QVERIFY(waitUntil([&] { return onScreen("q") != small; }));
            QTest::mouseClick(key(*kb, "q"), Qt::LeftButton);
            // Typing the letter ends shift, so the screen must return to the first picture without
            // anything else prompting a repaint.
            QVERIFY(waitUntil([&] { return onScreen("q") == small; }));
            QTest::mouseClick(key(*kb, "ok"), Qt::LeftButton);
        },
        [&dialog] { dialog.accept(); }, &finished);
    QVERIFY(finished);
    QCOMPARE(field->text(), QStringLiteral("Q"));
}

void TestKeyboard::confirmAndAbandon()
{
    Keyboard kb;
    // Counts the emissions; the text is taken separately below.
    QSignalSpy spy(&kb, &Keyboard::dataSet);
    QString received;
    // The signal carries a pointer, so the value is copied out during the emission and not read
    // through the spy later.
    connect(&kb, &Keyboard::dataSet, &kb, [&](QVariant *v) { received = v->toString(); });

    // With the last argument of activate() false, Enter confirms just as Ok does: both close the
    // keyboard and send "abc".
    for (const char *confirm : {"ok", "enter"}) {
        kb.activate(QVariant(QStringLiteral("ab")), 32767, false);
        QTest::mouseClick(key(kb, "c_2"), Qt::LeftButton);
        QTest::mouseClick(key(kb, confirm), Qt::LeftButton);
        QVERIFY(!kb.isVisible());
        QCOMPARE(received, QStringLiteral("abc"));
    }
    QCOMPARE(spy.size(), 2);

    // Esc sends nothing; the next field opens in the page left behind.
    kb.activate(QVariant(QStringLiteral("ab")), 32767, false);
    QTest::mouseClick(key(kb, "sym"), Qt::LeftButton);
    QTest::mouseClick(key(kb, "esc"), Qt::LeftButton);
    QVERIFY(!kb.isVisible());
    QCOMPARE(spy.size(), 2);
    kb.activate(QVariant(QStringLiteral("next")), 32767, false);
    // The text is replaced on each opening, while the symbol page chosen before Esc stays, as the
    // face of q shows next.
    QCOMPARE(display(kb)->text(), QStringLiteral("next"));
    QCOMPARE(key(kb, "q")->text(), QString(QChar(0xF0A2)));

    // Several lines: Enter breaks the line, Ok confirms.
    QTest::mouseClick(key(kb, "sym"), Qt::LeftButton);
    kb.activate(QVariant(QStringLiteral("a")), 32767, true);
    QTest::mouseClick(key(kb, "enter"), Qt::LeftButton);
    // Now Enter adds a line break to the text and must leave the keyboard open; the break is sent
    // along when Ok confirms.
    QVERIFY(kb.isVisible());
    QTest::mouseClick(key(kb, "ok"), Qt::LeftButton);
    QCOMPARE(received, QStringLiteral("a\n"));
}

void TestKeyboard::symbolFontCoversTheSymbolPages()
{
    // The family is registered with the application by the device made in initTestCase(); nothing
    // in this test loads it.
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("RizudeRuvu")));
    QFont font(QStringLiteral("RizudeRuvu"));
    font.setPixelSize(24);
    const QRawFont raw = QRawFont::fromFont(font);
    // Qt silently substitutes another font when a family can't be matched. This check makes sure
    // that the glyph tests below look at the intended one.
    QCOMPARE(raw.familyName(), QStringLiteral("RizudeRuvu"));

    Keyboard kb;
    // A raw font answers for itself alone, without the fallback fonts that normal text drawing
    // would use, so a missing glyph can't be hidden by another font.
    for (QPushButton *k : kb.findChildren<QPushButton *>()) {
        for (const char *page : {"btnSym", "btnSym2"}) {
            const QString face = k->property(page).toString();
            if (!face.isEmpty())
                QVERIFY2(raw.supportsCharacter(face.at(0)), qPrintable(k->objectName()));
        }
    }
}

void TestKeyboard::symbolPageRenders()
{
    Keyboard *kb = device->keyboardWidget();
    kb->activate(QVariant(QString()), 32767, false);
    QTest::mouseClick(key(*kb, "sym"), Qt::LeftButton);
    // grab() renders the widget into a picture of its own, with coordinates relative to the
    // keyboard, hence mapTo() below.
    const QImage image = kb->grab().toImage();
    auto rectOf = [&](const char *alias) {
        QPushButton *k = key(*kb, alias);
        return QRect(k->mapTo(kb, QPoint(0, 0)), k->size());
    };
    // Looks at actual pixels, so a symbol that is set as text but drawn blank fails.
    QVERIFY(inkOnFace(image, rectOf("q")) > 20);
    QCOMPARE(inkOnFace(image, rectOf("8")), 0); // no face on this page
    // This keyboard belongs to the device and keeps its page after closing, so the symbol page is
    // switched off again before it is put away.
    QTest::mouseClick(key(*kb, "sym"), Qt::LeftButton);
    kb->close();
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
