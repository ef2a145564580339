/*
 * Presses buttons and types into fields for a test, and turns a widget that is not there into a
 * failure naming the window met instead. clickButton looks through buttonFor and buttonWithText,
 * and a miss ends in failMissingChild. That records the failure and returns, so a caller still has
 * to handle the null. typeOnKeypad reports trouble through its result alone.
 */
#include "support/widgetfind.h"

#include "input/inputdevice.h"
#include "input/numpad.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>

QPushButton *buttonWithText(QWidget *w, const QString &text)
{
    // The search covers children at any depth and compares the whole text, so an "&" marking a
    // shortcut counts.
    for (auto *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QPushButton *buttonFor(QWidget *w, const QString &text)
{
    QPushButton *b = w ? buttonWithText(w, text) : nullptr;
    if (!b)
        failMissingChild(w, qPrintable(QStringLiteral("button \"%1\"").arg(text)));
    return b;
}

bool clickButton(QWidget *w, const QString &text)
{
    QPushButton *b = buttonFor(w, text);
    if (b)
        b->click();
    return b != nullptr;
}

void failMissingChild(QWidget *w, const char *wanted)
{
    QString came = QStringLiteral("no window");
    // A null `w` fails this cast and the next test, which leaves "no window".
    if (auto *box = qobject_cast<QMessageBox *>(w))
        came = QStringLiteral("a message box \"%1\"")
                   .arg(QStringList{box->text(), box->informativeText()}
                            .join(QLatin1Char(' '))
                            .trimmed());
    else if (w)
        came = QString::fromLatin1(w->metaObject()->className());
    const QString message = QStringLiteral("no %1 in %2").arg(QLatin1String(wanted), came);
    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
}

void typeOver(QLineEdit *field, const QString &typed)
{
    if (!field) {
        failMissingChild(nullptr, "field to type into");
        return;
    }
    field->setFocus();
    field->selectAll();
    // keyClicks with an empty text sends no key, so the selected text would stay.
    if (typed.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, typed);
}

bool typeOnKeypad(InputDevice &device, QWidget *field, const QString &keys)
{
    auto *text = qobject_cast<QLineEdit *>(field);
    // A spin box keeps its line edit as a child; `field` itself must not be null.
    if (!text)
        text = field->findChild<QLineEdit *>();
    Numpad *keypad = device.numpadWidget();
    if (!text || !keypad)
        return false;
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, text->height() / 2));
    if (!keypad->isVisible())
        return false;
    auto tap = [keypad](const QString &name) {
        QPushButton *key = keypad->findChild<QPushButton *>(name);
        if (key)
            QTest::mouseClick(key, Qt::LeftButton);
        return key != nullptr;
    };
    bool found = tap(QStringLiteral("btn_clear"));
    for (const QChar c : keys) {
        // "-1.5" taps btn_10, btn_1, btn_period and btn_5.
        const QString name = c == QLatin1Char('.')   ? QStringLiteral("btn_period")
                             : c == QLatin1Char('-') ? QStringLiteral("btn_10")
                                                     : QStringLiteral("btn_%1").arg(c);
        // tap() stands first so that the remaining keys are still pressed after a miss.
        found = tap(name) && found;
    }
    found = tap(QStringLiteral("btn_enter")) && found;
    return found && !keypad->isVisible();
}
