#pragma once
// Editors for one number: a display, a slider between the limits and a
// keypad (numericParamEdit), and a small dialog around it
// (numericEditorDialog).
//
// numericParamEdit confirms through a push button of its parent's: the
// button named "Set" among the parent's descendants is enabled while the
// display holds a value inside the limits and disabled otherwise. The check is
// made again whenever the editor is placed in a parent or shown, so a preset
// outside the limits can never be confirmed before the first key. Text typed
// on a keyboard is checked as the keys' is; the rule is readNumber's.
#include <QDialog>
#include <QPalette>
#include <QWidget>
#include <optional>

class QDoubleValidator;
class QLabel;
class QLineEdit;
class myQSlider;

class numericParamEdit : public QWidget {
    Q_OBJECT
public:
    // The limits and decimals of `validator` are copied; the validator itself
    // is not kept.
    explicit numericParamEdit(QDoubleValidator *validator, QWidget *parent = nullptr);
    ~numericParamEdit() override;

    // Whether the display reads as a number within the limits.
    bool isAcceptable() const;

public slots:
    void setValue(float value);
    // The number typed, or the value given to setValue when the text is the
    // one it showed and untouched, or when the text is no number in range.
    float value();

protected:
    bool event(QEvent *event) override;

private slots:
    void buttonClicked();
    void periodClicked();
    void pmClicked();
    void clearClicked();
    void backspaceClicked();
    void checkFirst();
    void checkValue();
    void updateSliderText(int value);
    void handleSliderAction(int action);

private:
    void build();
    std::optional<double> typedNumber() const;

    QLineEdit *display = nullptr;
    float m_value = 0.0f;
    // What setValue showed, and the value it was given.
    QString m_presetText;
    float m_presetValue = 0.0f;
    bool m_edited = false; // a key or the slider touched the text since
    bool firstKey = false;
    QPalette normalPalette;
    myQSlider *slider = nullptr;
    QDoubleValidator *m_validator = nullptr;
};

class numericEditorDialog : public QDialog {
    Q_OBJECT
public:
    numericEditorDialog(QString caption, float value, QDoubleValidator *validator,
                        QWidget *parent = nullptr);

    float value() const { return m_result; }

private slots:
    void setEditNumericResult();

private:
    numericParamEdit *editor = nullptr;
    float m_result = 0.0f;
};
