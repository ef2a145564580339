#pragma once
// Line edits that each hold one number, and the button that confirms them
// all: the button is enabled only while every field reads by the rule of
// readNumber (its range and decimals), re-checked on every change of a
// field's text, from the keys, a pop-up keypad or a keyboard alike. A field
// that still shows the text it was preset with gives the exact value it was
// preset with, so a number shown rounded is never written back rounded, and
// counts as readable even when that text has more decimals than typing may.
// A field preset with no text has no value until one is typed.
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QVector>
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
    int add(QLineEdit *field, double bottom, double top, int decimals, float preset,
            const QString &presetText);
    // Shows a new preset in field `i`, as when the value was read again.
    void setPreset(int i, float preset, const QString &presetText);

    // The value of field `i`: its preset while untouched, else the number
    // typed; none when the text does not read.
    std::optional<float> value(int i) const;
    bool acceptable() const;

public slots:
    void check();

private:
    struct Field {
        QPointer<QLineEdit> edit;
        double bottom = 0, top = 0;
        int decimals = 0;
        float preset = 0;
        QString presetText;
        bool touched = false;
        QPalette normal;
    };
    QVector<Field> m_fields;
    QPointer<QAbstractButton> m_confirm;
};
