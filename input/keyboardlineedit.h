#pragma once
// The display field of the pop-up keyboard and keypad: a plain line edit with
// a class of its own, so style sheets and tests can tell it from the fields
// being edited.
#include <QLineEdit>

class KeyboardLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KeyboardLineEdit(QWidget *parent = nullptr);
    ~KeyboardLineEdit() override;
};
