#pragma once
// The one object that gives every line edit of the program a pop-up keypad.
// It filters every event of the application: when a line edit that opted in
// (dynamic property "keyboard" set to true) asks for a software input panel,
// it opens the numeric keypad for a field with an integer or floating-point
// validator and the text keyboard for any other, and writes the confirmed
// text back. A table's cell editor opts in with "tableViewLineEdit" instead;
// its result goes into the table's model. A spin box that opted in gets the
// numeric keypad within its range when its text is tapped; the result
// becomes its value.
//
// The request is the event RequestSoftwareInputPanel, posted by code (the
// table-cell editor posts one when it is created) or raised here when the
// left button is released over an enabled, writable line edit; the event
// CloseSoftwareInputPanel closes whichever pop-up is open.
//
// A confirmed result counts as the user's edit even when it equals the text
// shown: the line edit (a spin box's own) emits textEdited with it, so an
// owner that keeps an untouched value exactly takes the confirmed one.
#include <QDoubleValidator>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

class Keyboard;
class Numpad;
class QTableView;
class QVariant;

// Where a pop-up of size `popup` stands so it is centred on a screen of size
// `screen` (in screen coordinates with the origin at the screen's corner).
QPoint centredPosition(const QSize &screen, const QSize &popup);

class InputDevice : public QObject {
    Q_OBJECT
public:
    InputDevice();
    ~InputDevice() override;

    bool eventFilter(QObject *obj, QEvent *event) override;

    void setText(const QString &text);
    QString getText() const;
    void updatePosition();

    QString identifierName() const { return QStringLiteral("InputDevice"); }
    QString language() const { return QStringLiteral("en_US"); }
    void reset() {}
    bool isComposing() const { return false; }

    // The pop-ups, for the code and tests that look at them.
    Keyboard *keyboardWidget() const { return keyboard; }
    Numpad *numpadWidget() const { return keypad; }

public slots:
    void dataSet(QVariant *value);

private:
    void serveRequest(QObject *obj);

    Keyboard *keyboard;
    Numpad *keypad;
    QPointer<QObject> currentEditor;
    QPointer<QTableView> currentTableView;
    // The range of the spin box the keypad is open for.
    QDoubleValidator spinRange;
};
