// Routing of software-input-panel requests to the pop-up keyboard and keypad,
// and the way their results come back into line edits and table models.
#include "input/inputdevice.h"
#include "input/keyboard.h"
#include "input/numpad.h"

#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QtTest>

namespace {

// Searches the popup's whole widget tree by object name and gives null when no button matches, so
// callers that don't go through tap() must know the name exists.
QPushButton *key(QWidget *popup, const char *name)
{
    return popup->findChild<QPushButton *>(QLatin1String(name));
}

// Keyboard and keypad both name their display edValue, so one lookup serves either popup.
QLineEdit *display(QWidget *popup)
{
    return popup->findChild<QLineEdit *>(QStringLiteral("edValue"));
}

// A label that isn't found reads as an empty string. The keypad rows expect non-empty limits, so a
// missing label still fails the comparison there.
QString labelText(QWidget *popup, const char *name)
{
    auto *l = popup->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QString();
}

// QVERIFY2 returns from this helper alone when it fails. The calling test is marked as failed but
// runs on with its next statement, so later mismatches may just follow from a missing key.
void tap(QWidget *popup, const char *name)
{
    QPushButton *k = key(popup, name);
    QVERIFY2(k, name);
    QTest::mouseClick(k, Qt::LeftButton);
}

// The cell editor of the tuning tables: opts in and asks for the keypad at
// once, as the table editor does.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        auto *editor = new QLineEdit(parent);
        // This property differs from the "keyboard" one the plain fields use. It has to be set
        // before the request below is delivered, since the device sees the editor for the first
        // time then.
        editor->setProperty("tableViewLineEdit", true);
        // Owned by the editor, so it goes when the view closes the cell. Its top of 100 is what
        // tableCell() expects in the keypad's maximum label.
        editor->setValidator(new QDoubleValidator(0, 100, 1, editor));
        // Posted rather than sent: delivery waits for the event loop, by which time the view has
        // placed the editor and filled it from the model. Sent from here, the request would find
        // an empty field. The event must be on the heap because the queue takes ownership of it.
        QCoreApplication::postEvent(editor, new QEvent(QEvent::RequestSoftwareInputPanel));
        return editor;
    }
    // Filled once, so that only a write by the input device could change it.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The view calls this again when the model reports a change to the open cell. Skipping a
        // non-empty editor keeps the old text, so tableCell() can tell a write into the model from
        // a write into the editor.
        if (static_cast<QLineEdit *>(editor)->text().isEmpty())
            QStyledItemDelegate::setEditorData(editor, index);
    }
    // The editor stays open while the keypad has the focus.
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        // Returning false lets the focus loss through without the base class seeing it. The base
        // class would commit the editor's text and close it, leaving the keypad without its cell.
        return event->type() == QEvent::FocusOut ? false
                                                 : QStyledItemDelegate::eventFilter(obj, event);
    }
};

} // namespace

// init() and cleanup() run around each test function and each data row, so a popup left open or a
// remembered target can't reach the next case.
class TestInputDevice : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void routing_data();
    void routing();
    void resultsAndPassword();
    void closeRequestClosesWithoutWriting();
    void otherEventsPass();
    void tableCell();
    void spinBoxes();
    void centring();

private:
    InputDevice *device = nullptr;
    // Parent of the fields under test; deleting it in cleanup() removes them as well.
    QWidget *window = nullptr;
};

void TestInputDevice::init()
{
    // The tests don't install the device on a widget themselves, so creating it has to be enough
    // for events to reach it.
    device = new InputDevice;
    window = new QWidget;
    window->resize(400, 200);
    window->show();
}

void TestInputDevice::cleanup()
{
    // The window goes first, so its fields are destroyed while the device still exists.
    delete window;
    delete device;
}

void TestInputDevice::routing_data()
{
    QTest::addColumn<QString>("widget"); // "edit" or "label"
    QTest::addColumn<QString>("validator");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("byTap");    // a tap on the field, else a posted request
    QTest::addColumn<QString>("opens"); // "keyboard", "numpad" or ""
    QTest::addColumn<QString>("minLabel");
    QTest::addColumn<QString>("maxLabel");

    // An empty validator column means none is set, and a field without a numeric validator gets
    // the keyboard.
    QTest::newRow("text") << "edit"
                          << "" << true << false << false << "keyboard"
                          << ""
                          << "";
    QTest::newRow("text, tapped") << "edit"
                                  << "" << true << false << true << "keyboard"
                                  << ""
                                  << "";
    // Having a validator isn't enough for the keypad: a regular expression still needs letters.
    QTest::newRow("regexp") << "edit"
                            << "regexp" << true << false << false << "keyboard"
                            << ""
                            << "";
    // The labels must repeat the validator's limits, including the minus sign of -40.
    QTest::newRow("int") << "edit"
                         << "int" << true << false << false << "numpad"
                         << "-40"
                         << "150";
    // The validator allows two decimals, yet the limits read "0" and "100", without trailing
    // zeros.
    QTest::newRow("double") << "edit"
                            << "double" << true << false << false << "numpad"
                            << "0"
                            << "100";
    QTest::newRow("double, tapped") << "edit"
                                    << "double" << true << false << true << "numpad"
                                    << "0"
                                    << "100";
    QTest::newRow("disabled") << "edit"
                              << "" << false << false << false << ""
                              << ""
                              << "";
    // The numeric validator shows that read-only wins over the choice of popup.
    QTest::newRow("read-only") << "edit"
                               << "double" << true << true << false << ""
                               << ""
                               << "";
    QTest::newRow("read-only, tapped") << "edit"
                                       << "" << true << true << true << ""
                                       << ""
                                       << "";
    // The label carries the same opt-in property as the line edits; the widget's kind keeps both
    // popups shut.
    QTest::newRow("label") << "label"
                           << "" << true << false << false << ""
                           << ""
                           << "";
}

void TestInputDevice::routing()
{
    QFETCH(QString, widget);
    QFETCH(QString, validator);
    QFETCH(bool, enabled);
    QFETCH(bool, readOnly);
    QFETCH(bool, byTap);
    QFETCH(QString, opens);
    QFETCH(QString, minLabel);
    QFETCH(QString, maxLabel);

    QWidget *target = nullptr;
    QLineEdit *edit = nullptr;
    // Here edit stays null, so later code must test it or have returned before using it.
    if (widget == QLatin1String("label")) {
        target = new QLabel(QStringLiteral("abc"), window);
    } else {
        edit = new QLineEdit(QStringLiteral("abc"), window);
        // Length 20 and cursor 1 differ from what a fresh line edit with this text would have, so
        // finding them in the popup proves they were carried over.
        edit->setMaxLength(20);
        edit->setCursorPosition(1);
        edit->setReadOnly(readOnly);
        if (validator == QLatin1String("int"))
            edit->setValidator(new QIntValidator(-40, 150, edit));
        else if (validator == QLatin1String("double"))
            edit->setValidator(new QDoubleValidator(0, 100, 2, edit));
        else if (validator == QLatin1String("regexp"))
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[a-z]*")), edit));
        target = edit;
    }
    // The opt-in. All rows set it, so a popup that stays shut is explained by the row's other
    // columns.
    target->setProperty("keyboard", true);
    target->setEnabled(enabled);
    target->setGeometry(10, 10, 200, 30);
    target->show();

    if (byTap) {
        // The target is 200 by 30, so (5, 15) lies near its left edge, halfway down.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 15));
        if (edit && !readOnly)
            edit->setCursorPosition(1); // the tap itself placed the cursor first
    } else {
        // sendEvent() delivers at once and leaves ownership with the caller, so the event can live
        // on the stack.
        QEvent request(QEvent::RequestSoftwareInputPanel);
        // The request must be reported as handled in the rows that open nothing too: disabled,
        // read-only and label.
        QVERIFY2(QCoreApplication::sendEvent(target, &request), "request not consumed");
    }

    Keyboard *keyboard = device->keyboardWidget();
    Numpad *numpad = device->numpadWidget();
    // Both popups are checked in each row, so opening the wrong one, or both together, fails. An
    // empty "opens" demands that both stay hidden.
    QCOMPARE(keyboard->isVisible(), opens == QLatin1String("keyboard"));
    QCOMPARE(numpad->isVisible(), opens == QLatin1String("numpad"));
    if (opens.isEmpty())
        return;

    QWidget *popup = opens == QLatin1String("keyboard") ? static_cast<QWidget *>(keyboard)
                                                        : static_cast<QWidget *>(numpad);
    // "abc" is not a number, but the keypad rows expect it too: the popup shows the field's text
    // as it stands.
    QCOMPARE(display(popup)->text(), QStringLiteral("abc"));
    // After a tap the cursor position depends on where the click fell among the glyphs, so the
    // exact value is checked for direct requests only.
    if (!byTap)
        QCOMPARE(display(popup)->cursorPosition(), 1);
    if (popup == keyboard) {
        QCOMPARE(display(popup)->maxLength(), 20);
        // Compares pointers: the display must use the field's own validator object. Without a
        // validator both sides are null.
        QCOMPARE(display(popup)->validator(), edit->validator());
    } else {
        QCOMPARE(labelText(popup, "lbl_min_value"), minLabel);
        QCOMPARE(labelText(popup, "lbl_max_value"), maxLabel);
    }
    // The expected place follows from the popup's actual size, so the check holds on whatever
    // screen the test runs on.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QCOMPARE(popup->pos(), centredPosition(screen, popup->size()));
}

void TestInputDevice::resultsAndPassword()
{
    auto *edit = new QLineEdit(QStringLiteral("abc"), window);
    edit->setProperty("keyboard", true);
    edit->setEchoMode(QLineEdit::Password);
    // Focus is given here because the check after Ok expects the field to be without it.
    edit->setFocus();
    QEvent request(QEvent::RequestSoftwareInputPanel);
    QCoreApplication::sendEvent(edit, &request);

    Keyboard *keyboard = device->keyboardWidget();
    QVERIFY(keyboard->isVisible());
    QCOMPARE(display(keyboard)->echoMode(), QLineEdit::Password);
    // displayText() is what is drawn, mask characters included, so no letter of "abc" may show
    // through.
    QVERIFY(!display(keyboard)->displayText().contains(QLatin1Char('a')));
    // The cursor stands at the end of "abc", so the d is appended and Ok yields "abcd".
    tap(keyboard, "btn_d");
    tap(keyboard, "btn_rshift_2"); // Ok
    QVERIFY(!keyboard->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("abcd"));
    // The device keeps the last result as well as writing it into the field.
    QCOMPARE(device->getText(), QStringLiteral("abcd"));
    QVERIFY(!edit->hasFocus());

    // The same field with a numeric validator: the keypad writes it.
    edit->setEchoMode(QLineEdit::Normal);
    edit->setText(QStringLiteral("7"));
    edit->setValidator(new QIntValidator(0, 100, edit));
    QCoreApplication::sendEvent(edit, &request);
    Numpad *numpad = device->numpadWidget();
    QVERIFY(numpad->isVisible());
    // Puts the cursor behind the 7, so that 5 makes 75 and not 57. 75 lies within 0 to 100, so
    // Enter accepts it.
    display(numpad)->setCursorPosition(1);
    tap(numpad, "btn_5");
    tap(numpad, "btn_enter");
    QCOMPARE(edit->text(), QStringLiteral("75"));

    // Nothing to write into: the result is dropped.
    QCoreApplication::sendEvent(edit, &request);
    // Deletes the target while the keypad is open on it. Enter must then cope with a field that no
    // longer exists, and getText() must come back empty instead of keeping the earlier "75".
    delete edit;
    tap(numpad, "btn_enter");
    QCOMPARE(device->getText(), QString());
}

void TestInputDevice::closeRequestClosesWithoutWriting()
{
    auto *edit = new QLineEdit(QStringLiteral("abc"), window);
    edit->setProperty("keyboard", true);
    // A posted request arrives only once the event loop runs, which QTRY_VERIFY does while it
    // waits.
    QCoreApplication::postEvent(edit, new QEvent(QEvent::RequestSoftwareInputPanel));
    QTRY_VERIFY(device->keyboardWidget()->isVisible());
    // Makes the display differ from the field. Without this key, a close that wrote the text back
    // would leave "abc" too and go unnoticed.
    tap(device->keyboardWidget(), "btn_q");
    QCoreApplication::postEvent(edit, new QEvent(QEvent::CloseSoftwareInputPanel));
    QTRY_VERIFY(!device->keyboardWidget()->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("abc"));
}

void TestInputDevice::otherEventsPass()
{
    // The filter is called directly here, so its return value can be read: false means the event
    // goes on to the widget.
    auto *edit = new QLineEdit(window);
    edit->setProperty("keyboard", true);
    const QEvent::Type types[] = {QEvent::Show, QEvent::FocusIn, QEvent::User,
                                  QEvent::MouseButtonPress};
    for (QEvent::Type t : types) {
        // A plain QEvent that carries nothing but its type, even for MouseButtonPress. A type
        // belongs in this list only if the filter doesn't read it as a more specific event class.
        QEvent e(t);
        QVERIFY(!device->eventFilter(edit, &e));
    }
    // Same event as the left release below except for the button, so the button alone decides
    // whether the keyboard opens.
    QMouseEvent rightRelease(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                             Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QVERIFY(!device->eventFilter(edit, &rightRelease));
    QVERIFY(!device->keyboardWidget()->isVisible());
    // A tap opens the keyboard but is not swallowed: the line edit still gets it.
    QMouseEvent leftRelease(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QVERIFY(!device->eventFilter(edit, &leftRelease));
    QVERIFY(device->keyboardWidget()->isVisible());
}

void TestInputDevice::tableCell()
{
    // The model is destroyed when this function returns, before cleanup() deletes the view; a view
    // falls back to an empty model when its own is destroyed.
    QStandardItemModel model(2, 2);
    model.setData(model.index(1, 1), QStringLiteral("12.5"));
    auto *view = new QTableView(window);
    view->setModel(&model);
    view->setItemDelegate(new CellDelegate(view));
    view->setGeometry(0, 0, 300, 150);
    view->show();
    auto *edit = new QLineEdit(QStringLiteral("text"), window);
    // A second field below the table, used at the end to show that the device has let go of the
    // cell.
    edit->setProperty("keyboard", true);
    edit->setGeometry(0, 160, 200, 30);

    const QModelIndex cell = model.index(1, 1);
    view->setCurrentIndex(cell);
    view->edit(cell);
    Numpad *numpad = device->numpadWidget();
    // Waiting runs the event loop, which delivers the request the delegate posted while creating
    // the editor.
    QTRY_VERIFY(numpad->isVisible());
    auto *editor = view->findChild<QLineEdit *>();
    QVERIFY(editor);
    // Kept for comparison after Enter, when the model has changed but the editor must not have.
    const QString editorText = editor->text();
    QCOMPARE(display(numpad)->text(), QStringLiteral("12.5"));
    QCOMPARE(labelText(numpad, "lbl_max_value"), QStringLiteral("100"));

    // A tap on the keypad's own display changes nothing; Ok writes the model.
    QTest::mouseClick(display(numpad), Qt::LeftButton);
    QEvent request(QEvent::RequestSoftwareInputPanel);
    // The keypad's display is a line edit as well. The request must be consumed without making the
    // display the new target, or Enter would no longer reach the cell.
    QVERIFY(QCoreApplication::sendEvent(display(numpad), &request));
    // Clear removes 12.5 first, so 4 and 2 give 42, which lies within the validator's 0 to 100.
    tap(numpad, "btn_clear");
    tap(numpad, "btn_4");
    tap(numpad, "btn_2");
    tap(numpad, "btn_enter");
    QCOMPARE(model.data(cell).toString(), QStringLiteral("42"));
    // The delegate refuses to refill the editor, so unchanged text shows that the result went to
    // the model without passing through the editor.
    QCOMPARE(editor->text(), editorText);

    // Esc on the cell's keypad, then a line edit: its result goes to the line edit.
    QCoreApplication::sendEvent(editor, &request);
    QVERIFY(numpad->isVisible());
    tap(numpad, "btn_escape");
    QVERIFY(!numpad->isVisible());
    QCoreApplication::sendEvent(edit, &request);
    QVERIFY(device->keyboardWidget()->isVisible());
    // Appends x to "text". If the abandoned cell were still remembered, "textx" would land in the
    // model in place of 42.
    tap(device->keyboardWidget(), "btn_x_2");
    tap(device->keyboardWidget(), "btn_rshift_2");
    QCOMPARE(model.data(cell).toString(), QStringLiteral("42"));
    QCOMPARE(edit->text(), QStringLiteral("textx"));
}

void TestInputDevice::spinBoxes()
{
    // A spin box that opted in takes its number from the keypad, within its
    // own range: a tap on its text opens the keypad, a tap on an arrow
    // steps as before.
    auto *threshold = new QDoubleSpinBox(window);
    threshold->setRange(-10000, 10000);
    threshold->setDecimals(2);
    threshold->setProperty("keyboard", true);
    auto *rate = new QSpinBox(window);
    rate->setRange(1, 300);
    rate->setSuffix(QStringLiteral(" FPS"));
    rate->setValue(100);
    rate->setProperty("keyboard", true);
    rate->move(0, 60);
    Numpad *numpad = device->numpadWidget();

    // The tap lands on the line edit inside the spin box, while the opt-in property sits on the
    // box itself, so the device has to look from one to the other.
    QLineEdit *text = threshold->findChild<QLineEdit *>();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, text->height() / 2));
    QVERIFY(numpad->isVisible());
    // The box shows two decimals, but its limits appear without them.
    QCOMPARE(labelText(numpad, "lbl_min_value"), QStringLiteral("-10000"));
    QCOMPARE(labelText(numpad, "lbl_max_value"), QStringLiteral("10000"));
    // Clear empties the display, then 4, 5, 0, 0 build 4500, within the box's range of -10000 to
    // 10000.
    for (const char *k : {"btn_clear", "btn_4", "btn_5", "btn_0", "btn_0", "btn_enter"})
        tap(numpad, k);
    QVERIFY(!numpad->isVisible());
    QCOMPARE(threshold->value(), 4500.0);

    text = rate->findChild<QLineEdit *>();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, text->height() / 2));
    QVERIFY(numpad->isVisible());
    // The box itself reads "100 FPS"; the suffix must not reach the keypad.
    QCOMPARE(display(numpad)->text(), QStringLiteral("100"));
    for (const char *k : {"btn_clear", "btn_5", "btn_0", "btn_0"})
        tap(numpad, k);
    // 5, 0, 0 make 500, above the limit of 300, so Enter is locked. The backspace below leaves 50,
    // which unlocks it.
    QVERIFY(!key(numpad, "btn_enter")->isEnabled()); // beyond the box's range
    tap(numpad, "btn_backspace");
    tap(numpad, "btn_enter");
    QCOMPARE(rate->value(), 50);
}

void TestInputDevice::centring()
{
    QCOMPARE(centredPosition(QSize(800, 480), QSize(731, 352)), QPoint(35, 64));
    QCOMPARE(centredPosition(QSize(800, 480), QSize(261, 380)), QPoint(270, 50));
    QCOMPARE(centredPosition(QSize(801, 481), QSize(731, 353)), QPoint(35, 64));
    // Called with both popups still closed: it has to place them without their being shown.
    device->updatePosition();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QCOMPARE(device->keyboardWidget()->pos(),
             centredPosition(screen, device->keyboardWidget()->size()));
    QCOMPARE(device->numpadWidget()->pos(),
             centredPosition(screen, device->numpadWidget()->size()));
}

QTEST_MAIN(TestInputDevice)
#include "tst_inputdevice.moc"
