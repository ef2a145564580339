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

struct Ui_Numpad {
    KeyboardLineEdit *edValue = nullptr;
    QLabel *lbl_min = nullptr;
    QLabel *lbl_min_value = nullptr;
    QLabel *lbl_max = nullptr;
    QLabel *lbl_max_value = nullptr;
    QFrame *keyholder = nullptr;
    QPushButton *btn_enter = nullptr;
    QPushButton *btn_period = nullptr;
    QPushButton *btn_sign = nullptr;

    void setupUi(QDialog *form)
    {
        form->setObjectName(QStringLiteral("Numpad"));
        form->resize(261, 380);
        form->setWindowTitle(QStringLiteral("Numpad"));
        form->setPalette(keypadPalette());
        QFont formFont;
        formFont.setFamily(QStringLiteral("Roboto"));
        formFont.setWeight(QFont::Normal);
        form->setFont(formFont);
        form->setFocusPolicy(Qt::NoFocus);

        edValue = new KeyboardLineEdit(form);
        edValue->setObjectName(QStringLiteral("edValue"));
        edValue->setGeometry(10, 10, 241, 31);
        QFont displayFont;
        displayFont.setPointSize(14);
        displayFont.setWeight(QFont::Bold);
        edValue->setFont(displayFont);
        edValue->setFocusPolicy(Qt::NoFocus);

        auto label = [form](const char *name, int x, int w, const char *text) {
            auto *l = new QLabel(form);
            l->setObjectName(QLatin1String(name));
            l->setGeometry(x, 50, w, 16);
            l->setText(QLatin1String(text));
            return l;
        };
        // Each limit in a half of its own, its value beside its name.
        lbl_min = label("lbl_min", 10, 31, "Min:");
        lbl_min_value = label("lbl_min_value", 42, 86, "TextLabel");
        lbl_max = label("lbl_max", 133, 31, "Max:");
        lbl_max_value = label("lbl_max_value", 165, 86, "TextLabel");

        keyholder = new QFrame(form);
        keyholder->setObjectName(QStringLiteral("keyholder"));
        keyholder->setGeometry(10, 70, 241, 301);
        QFont keyFont;
        keyFont.setPointSize(18);
        keyFont.setWeight(QFont::Bold);
        keyholder->setFont(keyFont);
        keyholder->setFrameShape(QFrame::StyledPanel);
        keyholder->setFrameShadow(QFrame::Raised);

        for (const KeyDef &k : keyTable) {
            auto *key = new QPushButton(keyholder);
            key->setObjectName(QLatin1String(k.name));
            key->setGeometry(k.x, k.y, k.w, k.h);
            key->setFocusPolicy(Qt::NoFocus);
            key->setText(QLatin1String(k.text));
            key->setProperty("btnMode", k.mode);
            key->setProperty("btnNormal", QLatin1String(k.normal));
            if (key->objectName() == QLatin1String("btn_enter"))
                btn_enter = key;
            else if (key->objectName() == QLatin1String("btn_period"))
                btn_period = key;
            else if (key->objectName() == QLatin1String("btn_10"))
                btn_sign = key;
        }
    }
};

Numpad::Numpad(QWidget *parent) : QDialog(parent), ui(new Ui_Numpad)
{
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    ui->setupUi(this);
    connect(qApp, &QApplication::focusChanged, this, &Numpad::saveFocusWidget);
    setFixedSize(size());
    normalPalette = ui->edValue->palette();
    for (QObject *child : ui->keyholder->children())
        if (auto *key = qobject_cast<QPushButton *>(child))
            keys.append(key);
    initKeys();
    // Text typed on a keyboard is checked as the keys' is.
    connect(ui->edValue, &QLineEdit::textEdited, this, &Numpad::checkValue);
    setModal(true);
    ui->edValue->setFocusPolicy(Qt::StrongFocus);
    ui->edValue->setFocus(Qt::OtherFocusReason);
}

Numpad::~Numpad()
{
    // The widget base clears the focus as it goes, which would call back into
    // this half-destroyed object.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    delete ui;
}

void Numpad::activate(const QVariant &text, const QValidator *v)
{
    validator = v;
    ui->edValue->clear();
    ui->edValue->insert(text.toString());

    // The limits, and the keys a number within them can need: "." only
    // where decimals are allowed, "+/-" only where the range goes below 0.
    QString bottom = QStringLiteral("---");
    QString top = bottom;
    bool point = true, sign = true;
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
    }
    ui->lbl_min_value->setText(bottom);
    ui->lbl_max_value->setText(top);
    ui->btn_period->setEnabled(point);
    ui->btn_sign->setEnabled(sign);

    firstKey = true;
    show();
    activateWindow();
    checkValue();
    ui->edValue->setFocus(Qt::OtherFocusReason);
    ui->edValue->setCursorPosition(0);
}

void Numpad::setEchoMode(QLineEdit::EchoMode mode)
{
    ui->edValue->setEchoMode(mode);
}

void Numpad::setCursorPosition(int position)
{
    ui->edValue->setCursorPosition(position);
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
        if (ui->btn_enter->isEnabled())
            enterClicked();
        e->accept();
        break;
    case Qt::Key_Escape:
        close();
        e->accept();
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

void Numpad::initKeys()
{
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
    const QString text = ui->edValue->text();
    if (auto *iv = qobject_cast<const QIntValidator *>(validator.data())) {
        // Numbers by the one rule of every numeric field, whatever locale
        // the field's validator was made in.
        acceptable = readNumber(text, iv->bottom(), iv->top(), 0).has_value();
    } else if (auto *dv = qobject_cast<const QDoubleValidator *>(validator.data())) {
        acceptable = readNumber(text, dv->bottom(), dv->top(), dv->decimals()).has_value();
    } else if (validator) {
        QString copy = text;
        int pos = 0;
        acceptable = validator->validate(copy, pos) == QValidator::Acceptable;
    }
    if (acceptable) {
        ui->edValue->setPalette(normalPalette);
    } else {
        QPalette red = ui->edValue->palette();
        red.setBrush(QPalette::All, QPalette::Text, QBrush(QColor(255, 0, 0)));
        ui->edValue->setPalette(red);
    }
    ui->btn_enter->setEnabled(acceptable);
}

// The value the keypad opened with is kept: typing goes in at the cursor.
// Only an empty display is started afresh.
void Numpad::checkFirst()
{
    if (firstKey) {
        QLineEdit *ed = ui->edValue;
        if (ed->cursorPosition() == 0 && ed->cursorPosition() == ed->text().length())
            ed->clear();
    }
    firstKey = false;
}

QString Numpad::period() const
{
    return ui->btn_period->text();
}

void Numpad::popData()
{
    result = QVariant(ui->edValue->text());
    emit dataSet(&result);
    close();
}

void Numpad::buttonClicked()
{
    auto *key = qobject_cast<QPushButton *>(sender());
    if (!key)
        return;
    checkFirst();
    typeIntoDisplay(ui->edValue, key->text());
    checkValue();
}

void Numpad::periodClicked()
{
    checkFirst();
    if (insertPoint(ui->edValue, period()))
        checkValue();
}

void Numpad::pmClicked()
{
    checkFirst();
    ui->edValue->setText(signToggled(ui->edValue->text()));
    checkValue();
}

void Numpad::backspaceClicked()
{
    deleteBeforeCursor(ui->edValue);
    checkValue();
}

void Numpad::clearClicked()
{
    ui->edValue->clear();
    checkValue();
}

void Numpad::escapeClicked()
{
    close();
}

void Numpad::enterClicked()
{
    checkValue();
    if (!ui->btn_enter->isEnabled())
        return;
    QString text = ui->edValue->text();
    if (text.endsWith(period())) {
        text.chop(1);
        ui->edValue->setText(text);
    }
    popData();
}

void Numpad::saveFocusWidget(QWidget *, QWidget *now)
{
    if (now && now != this && !isAncestorOf(now))
        lastFocus = now;
}
