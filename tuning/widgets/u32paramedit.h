#pragma once
// The keypad of the unsigned-value page: a line edit, the allowed range under
// it and thirteen keys (digits, "Clr", "+/-", "<--"). Every key re-checks the
// typed text against the range, turns it red when it cannot be confirmed, and
// enables or disables the page's "Set" button (the push button named "Set"
// among the children of this widget's parent) to match.
//
// The range comes from the row of the editor's menu table: the limits given,
// or the row's own record, always without decimals. A row without a record
// accepts any 32-bit unsigned number. Typed text (keys or a keyboard) can be
// set only when it reads as exactly one word: no group separators, no
// fraction.
#include <QPalette>
#include <QWidget>

struct float_validator;
class QDoubleValidator;
class QLabel;
class QLineEdit;

class u32ParamEdit : public QWidget {
    Q_OBJECT
public:
    u32ParamEdit(int row, const float_validator *limits, QWidget *parent = nullptr);
    ~u32ParamEdit() override;

public slots:
    void setValue(uint value);
    uint value();

private slots:
    void buttonClicked();
    void pmClicked();
    void clearClicked();
    void backspaceClicked();
    void checkFirst();
    void checkValue();

private:
    int m_row;
    QLineEdit *m_lineEdit = nullptr;
    QPalette m_normalPalette;
    bool m_firstKey = false;
    QDoubleValidator *m_validator = nullptr;
};
