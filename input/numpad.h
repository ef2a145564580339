#pragma once
// The pop-up numeric keypad: a display line, the limits of the field's
// validator and a 4-by-5 grid of keys. The display turns red and Ok is
// disabled while the text is not acceptable to the validator; Ok hands the
// text back through dataSet(), Esc abandons the edit.
#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QVariant>

class KeyboardLineEdit;
class QFrame;
class QLabel;
class QPushButton;
class QValidator;

class Numpad : public QDialog {
    Q_OBJECT
public:
    explicit Numpad(QWidget *parent = nullptr);
    ~Numpad() override;

    // Shows the keypad for one value checked by `validator` (not owned; the
    // keypad forgets it when its owner deletes it).
    void activate(const QVariant &text, const QValidator *validator);
    void setEchoMode(QLineEdit::EchoMode mode);
    void setCursorPosition(int position);

signals:
    // The confirmed text; the variant lives in the keypad, so read it during
    // the signal.
    void dataSet(QVariant *value);

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private slots:
    void buttonClicked();
    void enterClicked();
    void escapeClicked();
    void clearClicked();
    void backspaceClicked();
    void periodClicked();
    void pmClicked();
    void saveFocusWidget(QWidget *old, QWidget *now);

private:
    void build();
    void initKeys();
    void checkValue();
    void checkFirst();
    void popData();
    QString period() const;

    KeyboardLineEdit *m_display = nullptr;
    QLabel *m_minValue = nullptr;
    QLabel *m_maxValue = nullptr;
    // How many decimals the field takes, where it takes any.
    QLabel *m_decimals = nullptr;
    QFrame *m_keyholder = nullptr;
    QPushButton *m_enter = nullptr;
    QPushButton *m_period = nullptr;
    QPushButton *m_sign = nullptr;
    QList<QPushButton *> keys;
    QPointer<const QValidator> validator;
    bool firstKey = false;
    QPalette normalPalette;
    QVariant result;
    QPointer<QWidget> lastFocus;
};
