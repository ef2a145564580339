/*
 * Runs a pop-up keypad that edits one value as text. activate() loads the text and the validator,
 * enables the keys that the range calls for and shows the dialog. The key slots change the display
 * and have checkValue colour the text and enable or disable Ok. That enabled state is the gate for
 * confirming, whether by the Ok key or from the keyboard; popData then sends the text out through
 * dataSet and closes. The constructor must run build before initKeys, because build fills the list
 * of keys that initKeys connects.
 */
#include "input/numpad.h"

#include "input/keyboard.h"
#include "input/keyboardlineedit.h"
#include "input/keypadediting.h"
#include "input/numericeditorhelpers.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QValidator>

namespace {

// One key of the grid. x, y, w and h are pixels inside the key frame, on a pitch of 60, so the 7
// at (0, 60) sits in the first column of the second row. name becomes the object name and normal
// the btnNormal property, which names the slot of a function key.
struct KeyDef {
    const char *name;
    int x, y, w, h;
    const char *text;
    int mode; // 1 digit, 2 function key
    const char *normal;
};

// clang-format off
const KeyDef keyTable[] = {
    {"btn_escape",      0,   0, 60,  60, "Esc",   2, "escape"},
    {"btn_clear",     180,   0, 60,  60, "Clear", 2, "clear"},
    {"btn_7",           0,  60, 60,  60, "7",     1, "7"},
    {"btn_8",          60,  60, 60,  60, "8",     1, "8"},
    {"btn_9",         120,  60, 60,  60, "9",     1, "9"},
    {"btn_backspace", 180,  60, 60,  61, "<--",   2, "backspace"},
    {"btn_4",           0, 120, 60,  60, "4",     1, "4"},
    {"btn_5",          60, 120, 60,  60, "5",     1, "5"},
    {"btn_6",         120, 120, 60,  60, "6",     1, "6"},
    {"btn_1",           0, 180, 60,  60, "1",     1, "1"},
    {"btn_2",          60, 180, 60,  60, "2",     1, "2"},
    {"btn_3",         120, 180, 60,  60, "3",     1, "3"},
    {"btn_enter",     180, 180, 60, 121, "Ok",    2, "ok"},
    {"btn_10",          0, 240, 60,  60, "+/-",   2, "pm"},
    {"btn_0",          60, 240, 60,  60, "0",     1, "0"},
    {"btn_period",    120, 240, 60,  60, ".",     2, "period"},
};
// clang-format on

} // namespace

void Numpad::build()
{
    setObjectName(QStringLiteral("Numpad"));
    resize(261, 380);
    setWindowTitle(QStringLiteral("Numpad"));
    setPalette(keypadPalette());
    QFont formFont;
    formFont.setFamily(QStringLiteral("Roboto"));
    formFont.setWeight(QFont::Normal);
    setFont(formFont);
    setFocusPolicy(Qt::NoFocus);

    m_display = new KeyboardLineEdit(this);
    m_display->setObjectName(QStringLiteral("edValue"));
    m_display->setGeometry(10, 10, 241, 31);
    QFont displayFont;
    displayFont.setPointSize(14);
    displayFont.setWeight(QFont::Bold);
    m_display->setFont(displayFont);
    m_display->setFocusPolicy(Qt::NoFocus);

    auto label = [this](QWidget *parent, const char *name, QRect geometry, const char *text) {
        auto *l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        l->setText(QLatin1String(text));
        return l;
    };
    // Each limit in a half of its own, its value beside its name.
    label(this, "lbl_min", {10, 50, 31, 16}, "Min:");
    m_minValue = label(this, "lbl_min_value", {42, 50, 86, 16}, "TextLabel");
    label(this, "lbl_max", {133, 50, 31, 16}, "Max:");
    m_maxValue = label(this, "lbl_max_value", {165, 50, 86, 16}, "TextLabel");

    m_keyholder = new QFrame(this);
    m_keyholder->setObjectName(QStringLiteral("keyholder"));
    m_keyholder->setGeometry(10, 70, 241, 301);
    QFont keyFont;
    keyFont.setPointSize(18);
    keyFont.setWeight(QFont::Bold);
    m_keyholder->setFont(keyFont);
    m_keyholder->setFrameShape(QFrame::StyledPanel);
    m_keyholder->setFrameShadow(QFrame::Raised);

    for (const KeyDef &k : keyTable) {
        auto *key = new QPushButton(m_keyholder);
        key->setObjectName(QLatin1String(k.name));
        key->setGeometry(k.x, k.y, k.w, k.h);
        // The keys take no focus, so pressing one leaves the focus and the cursor in the display.
        key->setFocusPolicy(Qt::NoFocus);
        key->setText(QLatin1String(k.text));
        key->setProperty("btnMode", k.mode);
        key->setProperty("btnNormal", QLatin1String(k.normal));
        keys.append(key);
        // Three keys are remembered by object name. checkValue, activate and period() use these
        // pointers without a test, so an entry renamed in keyTable must be renamed here too.
        if (key->objectName() == QLatin1String("btn_enter"))
            m_enter = key;
        else if (key->objectName() == QLatin1String("btn_period"))
            m_period = key;
        else if (key->objectName() == QLatin1String("btn_10"))
            m_sign = key;
    }
    // Between Esc and Clear: how many decimals a number may have, so a
    // refused 0.125 within the limits says why.
    m_decimals = label(m_keyholder, "lbl_decimals", {60, 0, 120, 60}, "");
    m_decimals->setAlignment(Qt::AlignCenter);
    QFont decimalsFont = m_decimals->font();
    decimalsFont.setPointSize(11);
    decimalsFont.setWeight(QFont::Normal);
    m_decimals->setFont(decimalsFont);
}

Numpad::Numpad(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    build();
    connect(qApp, &QApplication::focusChanged, this, &Numpad::saveFocusWidget);
    setFixedSize(size());
    // Must be taken before the first check, which may turn the text red; checkValue restores this
    // palette for accepted text.
    normalPalette = m_display->palette();
    initKeys();
    // Text typed on a keyboard is checked as the keys' is.
    connect(m_display, &QLineEdit::textEdited, this, &Numpad::checkValue);
    setModal(true);
    m_display->setFocusPolicy(Qt::StrongFocus);
    m_display->setFocus(Qt::OtherFocusReason);
}

Numpad::~Numpad()
{
    // The widget base clears the focus as it goes, which would call back into
    // this half-destroyed object.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void Numpad::activate(const QVariant &text, const QValidator *v)
{
    validator = v;
    m_display->clear();
    m_display->insert(text.toString());

    // The limits, and the keys a number within them can need: "." only
    // where decimals are allowed, "+/-" only where the range goes below 0.
    QString bottom = QStringLiteral("---");
    QString top = bottom;
    bool point = true, sign = true;
    int decimals = 0;
    // An integer range of -5 to 20 turns the point off and the sign on. A double range of 0 to 10
    // with 2 decimals turns the point on and the sign off. For another kind of validator, or none,
    // the limits read --- and both keys stay on.
    if (auto *iv = qobject_cast<const QIntValidator *>(v)) {
        bottom = QString::number(iv->bottom());
        top = QString::number(iv->top());
        point = false;
        sign = iv->bottom() < 0;
    } else if (auto *dv = qobject_cast<const QDoubleValidator *>(v)) {
        bottom = limitText(dv->bottom(), dv->decimals(), false);
        top = limitText(dv->top(), dv->decimals(), true);
        point = dv->decimals() > 0;
        sign = dv->bottom() < 0;
        decimals = point ? dv->decimals() : 0;
    }
    m_minValue->setText(bottom);
    m_maxValue->setText(top);
    m_period->setEnabled(point);
    m_sign->setEnabled(sign);
    m_decimals->setText(decimalsText(decimals));

    firstKey = true;
    show();
    activateWindow();
    // The opening text is checked too, so a value already outside the limits starts in red with Ok
    // disabled.
    checkValue();
    m_display->setFocus(Qt::OtherFocusReason);
    // The cursor starts before the text, so a first digit goes in front of it: 5 typed into 12
    // gives 512. A caller that wants another place must call setCursorPosition after activate,
    // which resets it here.
    m_display->setCursorPosition(0);
}

void Numpad::setEchoMode(QLineEdit::EchoMode mode)
{
    m_display->setEchoMode(mode);
}

void Numpad::setCursorPosition(int position)
{
    m_display->setCursorPosition(position);
}

bool Numpad::event(QEvent *e)
{
    return QWidget::event(e);
}

void Numpad::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The switch inputs of the display raise Up and Down too: confirm
        // only what Ok itself would accept, so a refused value is never
        // written.
        if (m_enter->isEnabled())
            enterClicked();
        e->accept();
        break;
    case Qt::Key_Escape:
        close();
        e->accept();
        break;
    default:
        // Goes past QDialog's own handler, which would press the default button on Return.
        QWidget::keyPressEvent(e);
    }
}

void Numpad::initKeys()
{
    // The names must match the normal entries of the function keys in keyTable. The digit keys
    // share buttonClicked, which tells them apart by sender().
    connectModeKeys(keys, this, &Numpad::buttonClicked,
                    {
                        {"ok", &Numpad::enterClicked},
                        {"escape", &Numpad::escapeClicked},
                        {"clear", &Numpad::clearClicked},
                        {"backspace", &Numpad::backspaceClicked},
                        {"period", &Numpad::periodClicked},
                        {"pm", &Numpad::pmClicked},
                    });
}

void Numpad::checkValue()
{
    // Without a validator (none given, or its owner deleted it) every text
    // is accepted.
    bool acceptable = true;
    const QString text = m_display->text();
    if (auto *iv = qobject_cast<const QIntValidator *>(validator.data())) {
        // Numbers by the one rule of every numeric field, whatever locale
        // the field's validator was made in.
        acceptable = readNumber(text, iv->bottom(), iv->top(), 0).has_value();
    } else if (auto *dv = qobject_cast<const QDoubleValidator *>(validator.data())) {
        acceptable = readNumber(text, dv->bottom(), dv->top(), dv->decimals()).has_value();
    } else if (validator) {
        // validate() may rewrite the text and the cursor position it is given, so it works on a
        // copy and the display stays as typed. An Intermediate result is refused here just as
        // Invalid is.
        QString copy = text;
        int pos = 0;
        acceptable = validator->validate(copy, pos) == QValidator::Acceptable;
    }
    if (acceptable) {
        m_display->setPalette(normalPalette);
    } else {
        QPalette red = m_display->palette();
        red.setBrush(QPalette::All, QPalette::Text, QBrush(QColor(255, 0, 0)));
        m_display->setPalette(red);
    }
    m_enter->setEnabled(acceptable);
}

// The value the keypad opened with is kept: typing goes in at the cursor.
// Only an empty display is started afresh.
void Numpad::checkFirst()
{
    if (firstKey) {
        QLineEdit *ed = m_display;
        if (ed->cursorPosition() == 0 && ed->cursorPosition() == ed->text().length())
            ed->clear();
    }
    firstKey = false;
}

QString Numpad::period() const
{
    // The face of the point key serves both to insert a point and to strip a trailing one, so the
    // two agree.
    return m_period->text();
}

void Numpad::popData()
{
    // result is a member because receivers get its address. The signal goes out before close(), so
    // a directly connected slot has run by the time the keypad hides.
    result = QVariant(m_display->text());
    emit dataSet(&result);
    close();
}

void Numpad::buttonClicked()
{
    auto *key = qobject_cast<QPushButton *>(sender());
    if (!key)
        return;
    checkFirst();
    typeIntoDisplay(m_display, key->text());
    checkValue();
}

void Numpad::periodClicked()
{
    checkFirst();
    if (insertPoint(m_display, period()))
        checkValue();
}

void Numpad::pmClicked()
{
    checkFirst();
    // setText sends no textEdited, so the check has to be called here. It also leaves the cursor
    // at the end of the text, wherever it stood before.
    m_display->setText(signToggled(m_display->text()));
    checkValue();
}

void Numpad::backspaceClicked()
{
    deleteBeforeCursor(m_display);
    checkValue();
}

void Numpad::clearClicked()
{
    m_display->clear();
    checkValue();
}

void Numpad::escapeClicked()
{
    close();
}

void Numpad::enterClicked()
{
    // Checked again because the validator may have been changed or deleted since the last key.
    checkValue();
    if (!m_enter->isEnabled())
        return;
    QString text = m_display->text();
    // A number that ends in a bare point is sent without it, so "12." goes out as "12". chop(1)
    // relies on the point key's face being one character long.
    if (text.endsWith(period())) {
        text.chop(1);
        m_display->setText(text);
    }
    popData();
}

void Numpad::saveFocusWidget(QWidget *, QWidget *now)
{
    if (now && now != this && !isAncestorOf(now))
        lastFocus = now;
}
