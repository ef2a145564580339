#pragma once
// Line edits that each hold one number, and the button that confirms them
// all: the button is enabled only while every field reads by the rule of
// readNumber (its range and decimals), re-checked on every change of a
// field's text, from the keys, a pop-up keypad or a keyboard alike; a field
// that does not read is marked. A field that still shows the text it was
// preset with gives the exact value it was preset with, so a number shown
// rounded is never written back rounded, and counts as readable even when
// that text has more decimals than typing may; but only while that value lies
// within the field's range, so a value read out of range is never sent back
// untouched. A field preset with no text has no value until one is typed.
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;

class NumberFields : public QObject {
    Q_OBJECT
public:
    explicit NumberFields(QAbstractButton *confirm, QObject *parent = nullptr);

    // Adds `field` with its range and decimals (a validator in the numbers'
    // locale is set on it) and shows `preset` as `presetText`. Returns its
    // index.
    int add(QLineEdit *field, double bottom, double top, int decimals, double preset,
            const QString &presetText);
    // Shows a new preset in field `i`, as when the value was read again.
    void setPreset(int i, double preset, const QString &presetText);
    // Lets field `i` be confirmed empty, for a number that may be left out.
    void allowEmpty(int i);
    // Lets field `i` be confirmed while it shows its preset untouched, even
    // one out of range, for an editor that then keeps the value it had: a
    // value it cannot take must not hold the editor shut.
    void allowUntouched(int i);
    // The button that confirms the fields, when it is made after them.
    void setConfirm(QAbstractButton *confirm);
    // A rule over the fields together (a minimum below its maximum), asked
    // at every check: the button waits while it does not hold. The rule may
    // show why itself.
    void setRule(std::function<bool()> rule);

    // The value of field `i`: its preset while untouched, else the number
    // typed; none when the text does not read (or is empty).
    std::optional<double> number(int i) const;
    // The same in single precision, as the controller's words hold it.
    std::optional<float> value(int i) const;
    bool acceptable() const;

public slots:
    void check();

private:
    struct Field {
        QPointer<QLineEdit> edit;
        double bottom = 0, top = 0;
        int decimals = 0;
        double preset = 0;
        QString presetText;
        bool touched = false;
        bool emptyAllowed = false;
        bool untouchedAllowed = false;
        QPalette normal;
    };
    bool fieldReads(int i) const;
    bool fieldsRead() const;

    QVector<Field> m_fields;
    QPointer<QAbstractButton> m_confirm;
    std::function<bool()> m_rule;
};
