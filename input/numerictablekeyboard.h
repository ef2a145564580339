#pragma once
// The keypad dialog with which a block of selected table cells is changed at
// once. The caller sets the cells' range and decimals, presets a value, runs
// the dialog and, when it is accepted, reads the chosen function and the
// typed value and applies them itself; the dialog changes no table.
//
// The range the display accepts follows the chosen function (a percentage
// has its own range, a divisor may not be zero, ...). A value outside it is
// shown in red and Apply is disabled. The first digit or sign key replaces
// the preset, unless the user has first moved the cursor into it. Text typed
// on a keyboard is checked as the keys' is, by readNumber's rule: a value out
// of range is refused, never clamped.
#include <QDialog>
#include <QDoubleValidator>
#include <QPalette>
#include <optional>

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
    // The number typed; 0 only while Apply is disabled.
    double value();
    // True while the display still shows the preset text untouched, so the
    // caller can leave a single cell its exact value.
    bool textUntouched() const;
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
    std::optional<double> typedNumber() const;

    functions function = func_set;
    QLineEdit *display = nullptr;
    bool firstKey = false;
    QString m_presetText;
    bool m_edited = false; // a key or the keyboard touched the text since setValue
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
    QLabel *decimalsLabel = nullptr;
    // Offered only where the chosen function's range needs them.
    QPushButton *pointKey = nullptr;
    QPushButton *signKey = nullptr;
    QPalette normalPalette;
};
