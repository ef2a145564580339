#pragma once
// What the pop-up keypads and the numeric editors have in common: the digit
// pad, the wiring of keys to their handlers, and the edits a key makes to the
// display line.
#include <QList>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <initializer_list>

class QGridLayout;
class QLineEdit;
class QPalette;

// A function key's name (its "btnNormal" property) and the handler it runs.
template <class Receiver> struct KeyFunction {
    const char *name;
    void (Receiver::*slot)();
};

// Connects `key` to the handler its "btnNormal" name stands for; false where
// no function has that name.
template <class Receiver>
bool connectKeyFunction(QPushButton *key, Receiver *receiver,
                        std::initializer_list<KeyFunction<Receiver>> functions)
{
    const QString name = key->property("btnNormal").toString();
    for (const KeyFunction<Receiver> &f : functions) {
        if (name == QLatin1String(f.name)) {
            QObject::connect(key, &QPushButton::clicked, receiver, f.slot);
            return true;
        }
    }
    return false;
}

// The keys of a pop-up keypad, told apart by their "btnMode": modes 0 and 1
// type their face through `typed`, mode 2 keys run their function (one of no
// known name does nothing).
template <class Receiver>
void connectModeKeys(const QList<QPushButton *> &keys, Receiver *receiver,
                     void (Receiver::*typed)(),
                     std::initializer_list<KeyFunction<Receiver>> functions)
{
    for (QPushButton *key : keys) {
        const int mode = key->property("btnMode").toInt();
        if (mode == 0 || mode == 1)
            QObject::connect(key, &QPushButton::clicked, receiver, typed);
        else if (mode == 2)
            connectKeyFunction(key, receiver, functions);
    }
}

// The keys of a digit pad: a key of no known function types its face through
// `typed`.
template <class Receiver>
void connectNamedKeys(const QList<QPushButton *> &keys, Receiver *receiver,
                      void (Receiver::*typed)(),
                      std::initializer_list<KeyFunction<Receiver>> functions)
{
    for (QPushButton *key : keys)
        if (!connectKeyFunction(key, receiver, functions))
            QObject::connect(key, &QPushButton::clicked, receiver, typed);
}

// The point key of a digit pad: none, one that types "." like a digit, or the
// function key "period".
enum class PointKey { None, Typed, Function };

// The digit pad of the numeric editors, four columns:
//   7 8 9 <--  /  4 5 6 Clr  /  1 2 3  /  +/- 0 .
// The function keys carry "backspace", "clear", "pm" (and "period") in
// "btnNormal". The keys never take the focus, so the display keeps its
// cursor; a `minimumKeyWidth` above 0 is set on every key. `keys` gets the
// keys in the order above.
QGridLayout *numericKeyGrid(PointKey point, int minimumKeyWidth, QList<QPushButton *> *keys);

// The key whose "btnNormal" is `name`, or null.
QPushButton *functionKey(const QList<QPushButton *> &keys, const char *name);

// A typed key's text goes in at the cursor, through the display's validator;
// a lone "0" is replaced by it.
void typeIntoDisplay(QLineEdit *display, const QString &text);

// The first key after the editor opened starts afresh when the cursor stands
// at the end of the preset value; from then on typing goes in at the cursor.
void startAfreshOnFirstKey(QLineEdit *display, bool &firstKey);

// A typing key's press on a digit pad: the first key may start afresh, then
// the face of `sender` (the key) is typed. False where `sender` is no key.
bool typeKeyFace(QObject *sender, QLineEdit *display, bool &firstKey);

// Adds `point` unless the text has one, with a "0" before it in an empty
// display; false where the text had a point already.
bool insertPoint(QLineEdit *display, const QString &point);

// Removes the character before the cursor; false at the start of the text.
bool deleteBeforeCursor(QLineEdit *display);

// `text` with its leading minus sign taken away, or one put in front.
QString signToggled(QString text);

// Shows `edit`'s text as refused (solid red) or as normal (`normal`, its
// palette as built). A style sheet that colours line edits (the editors'
// have one) would cover a palette's red, so the edit gets its own colour
// rule while refused; an edit with a style sheet of its own keeps it.
void showRefused(QLineEdit *edit, bool refused, const QPalette &normal);
