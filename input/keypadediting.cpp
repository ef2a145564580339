/*
 * Builds the digit pad and carries out the edits its keys make to a line edit. numericKeyGrid tags
 * the function keys with a name, by which functionKey and the connecting templates of the header
 * find them again. The editing functions hold no state: the text and cursor live in the display,
 * and the caller owns the firstKey flag.
 */
#include "input/keypadediting.h"

#include "input/numericeditorhelpers.h"

#include <QGridLayout>
#include <QLineEdit>

QGridLayout *numericKeyGrid(PointKey point, int minimumKeyWidth, QList<QPushButton *> *keys)
{
    struct Key {
        const char *text;
        const char *function; // "btnNormal"; null for keys that type their face
        int row, column;
    };
    static const Key pad[] = {
        {"7", nullptr, 0, 0},       {"8", nullptr, 0, 1},   {"9", nullptr, 0, 2},
        {"<--", "backspace", 0, 3}, {"4", nullptr, 1, 0},   {"5", nullptr, 1, 1},
        {"6", nullptr, 1, 2},       {"Clr", "clear", 1, 3}, {"1", nullptr, 2, 0},
        {"2", nullptr, 2, 1},       {"3", nullptr, 2, 2},   {"+/-", "pm", 3, 0},
        {"0", nullptr, 3, 1},
    };
    // The grid and its keys have no parent yet; they get one when the caller puts the grid into a
    // widget's layout.
    auto *grid = new QGridLayout;
    auto add = [&](const char *text, const char *function, int row, int column) {
        auto *b = new QPushButton(QString::fromLatin1(text));
        b->setFocusPolicy(Qt::NoFocus);
        if (minimumKeyWidth > 0)
            b->setMinimumWidth(minimumKeyWidth);
        if (function)
            b->setProperty("btnNormal", QString::fromLatin1(function));
        grid->addWidget(b, row, column);
        if (keys)
            keys->append(b);
    };
    for (const Key &k : pad)
        add(k.text, k.function, k.row, k.column);
    if (point != PointKey::None)
        add(".", point == PointKey::Function ? "period" : nullptr, 3, 2);
    return grid;
}

QPushButton *functionKey(const QList<QPushButton *> &keys, const char *name)
{
    for (QPushButton *key : keys)
        if (key->property("btnNormal").toString() == QLatin1String(name))
            return key;
    return nullptr;
}

void typeIntoDisplay(QLineEdit *display, const QString &text)
{
    // Without this, typing 5 over "0" would leave "05". Only the exact text "0" is dropped, so
    // "10" and "0." are kept.
    if (display->text() == QLatin1String("0"))
        display->clear();
    display->insert(text);
}

void startAfreshOnFirstKey(QLineEdit *display, bool &firstKey)
{
    // With "12.5" shown and the cursor at its end, a first 7 leaves "7"; with the cursor after the
    // 1 it gives "172.5". The flag falls in both cases.
    if (firstKey && display->cursorPosition() == display->text().length())
        display->clear();
    firstKey = false;
}

bool typeKeyFace(QObject *sender, QLineEdit *display, bool &firstKey)
{
    auto *key = qobject_cast<QPushButton *>(sender);
    if (!key)
        return false;
    startAfreshOnFirstKey(display, firstKey);
    typeIntoDisplay(display, key->text());
    return true;
}

bool insertPoint(QLineEdit *display, const QString &point)
{
    if (display->text().contains(point))
        return false;
    if (display->text().isEmpty())
        display->insert(QStringLiteral("0"));
    display->insert(point);
    return true;
}

bool deleteBeforeCursor(QLineEdit *display)
{
    const int p = display->cursorPosition();
    if (p <= 0)
        return false;
    QString text = display->text();
    text.remove(p - 1, 1);
    display->setText(text);
    // setText moved the cursor to the end, so it is put back: "12.5" with the cursor at 2 becomes
    // "1.5" with the cursor at 1.
    display->setCursorPosition(p - 1);
    return true;
}

QString signToggled(QString text)
{
    if (text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    else
        text.prepend(QLatin1Char('-'));
    return text;
}

void showRefused(QLineEdit *edit, bool refused, const QPalette &normal)
{
    static const char *const kRefusedMark = "veltraRefusedColour";
    static const QString kRefusedRule = QStringLiteral("color: rgb(255, 0, 0);");
    // The mark records that the colour rule was set here, so that only this rule, not a style
    // sheet the edit had before, is taken away again.
    const bool marked = edit->property(kRefusedMark).toBool();
    if (refused) {
        edit->setPalette(refusedPalette(edit->palette()));
        if (!marked && edit->styleSheet().isEmpty()) {
            edit->setProperty(kRefusedMark, true);
            edit->setStyleSheet(kRefusedRule);
        }
    } else {
        if (marked) {
            edit->setProperty(kRefusedMark, false);
            edit->setStyleSheet(QString());
        }
        edit->setPalette(normal);
    }
}
