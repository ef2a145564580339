// The unsigned keypad: key sequences with the text, the state of the page's
// "Set" and the value they leave; the range shown for each kind of row; and
// how a value that cannot be set is drawn inside the editor.
#include "fakecontroller/fakeblocks.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"
#include "tuning/widgets/u32paramedit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

const float_validator upTo5000 = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0, 5000, 0, "%.0f", ""};
const float_validator upTo100 = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 0, 100, 0, "%.0f", ""};
// Limits handed in by the editor for a row can carry decimals of their own.
const float_validator tenths = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, 1, 20000, 1, "%.1f", ""};
const float_validator wide = {{nullptr, nullptr, {0, 0}, PARAM_FLOAT}, -10, 5e10f, 0, "%.0f", ""};

// Row 0 without a record, rows 1 to 3 with the records above.
const param_menu_row rows[] = {
    {"Bare", "", 1, 0, 0, ICF_SYSTEM, 100, 4, 0, 28, 0, nullptr},
    {"Upto5000", "", 1, 0, 0, ICF_SYSTEM, 100, 4, 0, 28, 0, &upTo5000},
    {"Upto100", "", 1, 0, 0, ICF_SYSTEM, 100, 4, 0, 28, 0, &upTo100},
    {"Wide", "", 1, 0, 0, ICF_SYSTEM, 100, 4, 0, 28, 0, &wide},
    {},
};

int countColour(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

QStringList labels(QWidget *w)
{
    QStringList out;
    for (auto *l : w->findChildren<QLabel *>())
        out << l->text();
    return out;
}

// A page as the editor builds it: the keypad and a "Set" beside it.
struct Page {
    QWidget widget;
    QPushButton *set;
    u32ParamEdit *pad;
    Page(int row, const float_validator *limits)
    {
        auto *column = new QVBoxLayout(&widget);
        pad = new u32ParamEdit(row, limits, nullptr);
        column->addWidget(pad);
        set = new QPushButton(QStringLiteral("Set"));
        set->setObjectName(QStringLiteral("Set"));
        column->addWidget(set);
    }
};

} // namespace

class TestU32Keypad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { zarnCustomize::setMenuTable(rows, 4); }
    void cleanupTestCase() { zarnCustomize::setMenuTable(nullptr, 0); }
    void keys_data();
    void keys();
    void range_data();
    void range();
    void refusedTextDrawnRed();
    void keyboardTextSetOnlyWhenExact_data();
    void keyboardTextSetOnlyWhenExact();
};

void TestU32Keypad::keys_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<uint>("preset");
    QTest::addColumn<int>("cursor"); // moved there before the keys; -1: left alone
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("settable");
    QTest::addColumn<uint>("value");

    QTest::newRow("first key replaces")
        << 1 << 1250u << -1 << QStringList{"7"} << "7" << true << 7u;
    QTest::newRow("cursor moved first")
        << 0 << 1250u << 2 << QStringList{"7"} << "12750" << true << 12750u;
    QTest::newRow("no leading zero")
        << 1 << 1250u << -1 << QStringList{"0", "5"} << "5" << true << 5u;
    QTest::newRow("above the top")
        << 2 << 50u << -1 << QStringList{"5", "0", "0"} << "500" << false << 500u;
    QTest::newRow("Clr") << 1 << 1250u << -1 << QStringList{"Clr"} << "" << false << 0u;
    QTest::newRow("Clr then digits")
        << 1 << 1250u << -1 << QStringList{"Clr", "4", "2"} << "42" << true << 42u;
    QTest::newRow("backspace") << 1 << 1250u << -1 << QStringList{"<--"} << "125" << true << 125u;
    QTest::newRow("backspace at start")
        << 0 << 1250u << 0 << QStringList{"<--", "9"} << "91250" << true << 91250u;
    QTest::newRow("largest word") << 0 << 0u << -1
                                  << QString("4294967295").split("", Qt::SkipEmptyParts)
                                  << "4294967295" << true << 4294967295u;
    // The digit that would pass the largest word is not taken.
    QTest::newRow("past the largest word")
        << 0 << 0u << -1 << QString("4294967296").split("", Qt::SkipEmptyParts) << "429496729"
        << true << 429496729u;
}

void TestU32Keypad::keys()
{
    QFETCH(int, row);
    QFETCH(uint, preset);
    QFETCH(int, cursor);
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QFETCH(bool, settable);
    QFETCH(uint, value);
    Page page(row, nullptr);
    page.pad->setValue(preset);
    QVERIFY(page.set->isEnabled());
    auto *edit = page.pad->findChild<QLineEdit *>();
    if (cursor >= 0)
        edit->setCursorPosition(cursor);
    for (const QString &k : keys) {
        QPushButton *b = buttonWithText(page.pad, k);
        QVERIFY2(b && b->isEnabled(), qPrintable(k));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QCOMPARE(edit->text(), text);
    QCOMPARE(page.set->isEnabled(), settable);
    QCOMPARE(page.pad->value(), value);
    const QColor colour = edit->palette().color(QPalette::Text);
    QCOMPARE(colour == QColor(255, 0, 0), !settable);
}

void TestU32Keypad::keyboardTextSetOnlyWhenExact_data()
{
    QTest::addColumn<bool>("limits");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("settable");
    QTest::newRow("plain") << true << "1500" << true;
    QTest::newRow("group separator") << true << "1,500" << false;
    QTest::newRow("fraction") << true << "1500.5" << false;
    QTest::newRow("bare point") << true << "1500." << false;
    QTest::newRow("zero fraction") << true << "1500.0" << false;
    QTest::newRow("record, group separator") << false << "1,500" << false;
}

void TestU32Keypad::keyboardTextSetOnlyWhenExact()
{
    // A USB keyboard types what the keys cannot: Set may only confirm text
    // the page reads as exactly that word.
    QFETCH(bool, limits);
    QFETCH(QString, typed);
    QFETCH(bool, settable);
    Page page(1, limits ? &tenths : nullptr);
    page.pad->setValue(1250);
    auto *edit = page.pad->findChild<QLineEdit *>();
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    if (edit->text() != typed) {
        QVERIFY(!settable);
        return; // refused at the keyboard already
    }
    QCOMPARE(page.set->isEnabled(), settable);
    if (settable)
        QCOMPARE(page.pad->value(), typed.toUInt());
}

void TestU32Keypad::range_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("limits");
    QTest::addColumn<QStringList>("shown"); // the three range labels
    QTest::addColumn<bool>("signKey");
    // A word is never below 0: there is no sign to type, record or not.
    QTest::newRow("no record") << 0 << false << QStringList{"-inf", "..", "+inf"} << false;
    QTest::newRow("record") << 1 << false << QStringList{"0", "..", "5000"} << false;
    QTest::newRow("limits win") << 1 << true << QStringList{"0", "..", "100"} << false;
    // A word is never negative nor above 4294967295, whatever a record says.
    QTest::newRow("held to a word") << 3 << false << QStringList{"0", "..", "4294967295"} << false;
}

void TestU32Keypad::range()
{
    QFETCH(int, row);
    QFETCH(bool, limits);
    QFETCH(QStringList, shown);
    QFETCH(bool, signKey);
    Page page(row, limits ? &upTo100 : nullptr);
    const QStringList l = labels(page.pad);
    QCOMPARE(l.mid(0, 3), shown);
    QCOMPARE(buttonWithText(page.pad, QStringLiteral("+/-"))->isEnabled(), signKey);
    QStringList functions;
    for (auto *b : page.pad->findChildren<QPushButton *>())
        if (b->property("btnNormal").isValid())
            functions << b->text() + '=' + b->property("btnNormal").toString();
    functions.sort();
    QCOMPARE(functions, (QStringList{"+/-=pm", "<--=backspace", "Clr=clear"}));
    QCOMPARE(page.pad->findChildren<QPushButton *>().size(), 13);
}

void TestU32Keypad::refusedTextDrawnRed()
{
    // Inside the editor, whose style sheet colours every line edit white.
    TempRoot root;
    FakeControllerLink link;
    QVERIFY(link.isReady());
    FakeBlocks blocks(link.ecu());
    icf_reset();
    blocks.copyFromMirrors();
    blocks.setWord(ICF_SYSTEM, 100, 250);
    zarnCustomize d(nullptr, 1, QStringLiteral("Utilities"));
    d.resize(800, 480);
    QCOMPARE(d.doEditu32(2, nullptr), 0);
    QWidget *page = d.findChild<QStackedWidget *>()->currentWidget();
    QVERIFY(page);
    QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("Set"))->isEnabled());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QImage shot = page->findChild<QLineEdit *>()->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("VELTRA_SHOT"))
        d.grab().save(qEnvironmentVariable("VELTRA_SHOT"));
    QVERIFY2(countColour(shot, QColor(255, 0, 0)) > 10, "no red text");

    // A value in range is drawn in the editor's own white again.
    QTest::mouseClick(buttonWithText(page, QStringLiteral("5")), Qt::LeftButton);
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("Set"))->isEnabled());
    const QImage fixed = page->findChild<QLineEdit *>()->grab().toImage();
    QCOMPARE(countColour(fixed, QColor(255, 0, 0)), 0);
    QVERIFY2(countColour(fixed, QColor(255, 255, 255)) > 10, "no white text");
    icf_reset();
}

QTEST_MAIN(TestU32Keypad)
#include "tst_u32keypad.moc"
