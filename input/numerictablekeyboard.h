#pragma once
// The keypad dialog with which a block of selected table cells is changed at
// once. The caller sets the cells' range and decimals, presets a value, runs
// the dialog and, when it is accepted, reads the chosen function and the
// typed value and applies them itself; the dialog changes no table.
//
// The range the display accepts follows the chosen function (a percentage
// has its own range, a divisor may not be zero, ...). A value outside it is
// shown in red and Apply is disabled. The first digit or sign key replaces
// the preset, unless the user has first moved the cursor into it.
#include <QDialog>
#include <QDoubleValidator>
#include <QPalette>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class numericTableKeyboard : public QDialog {
    Q_OBJECT
public:
    enum functions {
        func_set = 0,
        func_add = 1,
        func_percent = 2,
        func_multiply = 3,
        func_divide = 4,
        func_smooth = 5,
        func_interpolate = 8,
    };

    explicit numericTableKeyboard(QWidget *parent = nullptr);
    ~numericTableKeyboard() override;

public slots:
    void setRange(double bottom, double top, int decimals);
    void setValue(float value);
    double value();
    functions selected_function();
    void applyFunction();

private slots:
    void buttonClicked();
    void pmClicked();
    void clearClicked();
    void backspaceClicked();
    void checkFirst();
    void userClickedSet();
    void userClickedPercent();
    void userClickedModifier();
    void userClickedBlockAction();
    void checkValue();
    void updateValidator();

private:
    functions checkedFunction() const;

    functions function = func_set;
    QLineEdit *display = nullptr;
    bool firstKey = false;
    QDoubleValidator *activeValidator = nullptr;
    QDoubleValidator configured;
    QRadioButton *setButton = nullptr;
    QRadioButton *addButton = nullptr;
    QRadioButton *percentButton = nullptr;
    QRadioButton *multiplyButton = nullptr;
    QRadioButton *divideButton = nullptr;
    QRadioButton *smoothButton = nullptr;
    QRadioButton *interpolateButton = nullptr;
    QPushButton *applyButton = nullptr;
    QLabel *lowerLabel = nullptr;
    QLabel *upperLabel = nullptr;
    QPalette normalPalette;
};
