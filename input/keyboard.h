#pragma once
// The pop-up text keyboard: a display line over four rows of character keys
// and a row of function keys, with a one-shot shift, caps lock and two symbol
// pages. It edits a copy of a field's text and hands it back through
// dataSet() on Ok or Enter; Esc abandons the edit.
#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QVariant>

class KeyboardLineEdit;
class QPushButton;
class QValidator;

// White text on dark grey with a black display base: the colours of both
// pop-up keypads.
QPalette keypadPalette();

class Keyboard : public QDialog {
    Q_OBJECT
public:
    explicit Keyboard(QWidget *parent = nullptr);
    ~Keyboard() override;

    // Shows the keyboard with `text` (cut to `maxLength`), the cursor at its
    // end. With `multiLine` Enter inserts a line break instead of confirming.
    void activate(const QVariant &text, int maxLength, bool multiLine);
    void setEchoMode(QLineEdit::EchoMode mode);
    void setValidator(const QValidator *validator);
    void setCursorPosition(int position);

signals:
    // The confirmed text; the variant lives in the keyboard, so read it
    // during the signal.
    void dataSet(QVariant *value);

protected:
    bool event(QEvent *e) override;

private slots:
    void buttonClicked();
    void shiftClicked();
    void capsClicked();
    void symClicked();
    void enterClicked();
    void okClicked();
    void escapeClicked();
    void spaceClicked();
    void clearClicked();
    void tabClicked();
    void backspaceClicked();
    void leftClicked();
    void rightClicked();
    void saveFocusWidget(QWidget *old, QWidget *now);

private:
    void build();
    void initKeys();
    void morphKeys();
    void addText(const QString &s);
    void popData();

    KeyboardLineEdit *m_display = nullptr;
    QList<QPushButton *> keys;
    bool shift = false;
    bool caps = false;
    bool sym = false;
    bool sym2 = false;
    bool multiLine = false;
    QVariant result;
    QPointer<QWidget> lastFocus;
};
