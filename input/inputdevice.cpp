#include "input/inputdevice.h"

#include "input/keyboard.h"
#include "input/numpad.h"
#include "platform/log.h"

#include <QApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QThread>
#include <QValidator>

static void loadKeyboardFont()
{
    // The symbol pages of the keyboard show private-use characters whose
    // glyphs only this font has; it is compiled in with the pictures.
    static bool loaded = false;
    if (loaded)
        return;
    Q_INIT_RESOURCE(content);
    loaded = QFontDatabase::addApplicationFont(QStringLiteral(":/content/RizudeRuvu.ttf")) >= 0;
    if (!loaded)
        qCWarning(lcInput) << "keyboard font RizudeRuvu could not be loaded";
}

QPoint centredPosition(const QSize &screen, const QSize &popup)
{
    return QPoint(screen.width() / 2 - popup.width() / 2, screen.height() / 2 - popup.height() / 2);
}

// The toolkit hands requests and close requests addressed to widgets to its
// own input-method layer before any event filter sees them. They are taken
// here instead, at the head of event delivery, and given to the filter of the
// one live input device; consumed there, they go no further.
static InputDevice *liveDevice = nullptr;

static bool panelRequestHook(void **data)
{
    auto *event = static_cast<QEvent *>(data[1]);
    const QEvent::Type type = event->type();
    if (type != QEvent::RequestSoftwareInputPanel && type != QEvent::CloseSoftwareInputPanel)
        return false;
    if (!liveDevice || QThread::currentThread() != liveDevice->thread())
        return false;
    if (!liveDevice->eventFilter(static_cast<QObject *>(data[0]), event))
        return false;
    *static_cast<bool *>(data[2]) = true;
    return true;
}

// The spin box whose text field `obj` is, when that spin box opted in to the
// keypad (property "keyboard") and can take a value.
static QAbstractSpinBox *keypadSpinBox(QObject *obj)
{
    auto *edit = qobject_cast<QLineEdit *>(obj);
    auto *spin = qobject_cast<QAbstractSpinBox *>(edit ? edit->parent() : nullptr);
    if (!spin || !spin->property("keyboard").toBool() || spin->isReadOnly() || !spin->isEnabled())
        return nullptr;
    if (!qobject_cast<QSpinBox *>(spin) && !qobject_cast<QDoubleSpinBox *>(spin))
        return nullptr;
    return spin;
}

static bool isNumericValidator(const QValidator *v)
{
    return qobject_cast<const QDoubleValidator *>(v) || qobject_cast<const QIntValidator *>(v);
}

InputDevice::InputDevice()
{
    loadKeyboardFont();
    keyboard = new Keyboard();
    keypad = new Numpad();
    keyboard->setObjectName(QStringLiteral("keyboard"));
    keypad->setObjectName(QStringLiteral("numpad"));
    connect(keyboard, &Keyboard::dataSet, this, &InputDevice::dataSet);
    connect(keypad, &Numpad::dataSet, this, &InputDevice::dataSet);
    qApp->installEventFilter(this);
    liveDevice = this;
    QInternal::registerCallback(QInternal::EventNotifyCallback, panelRequestHook);
}

InputDevice::~InputDevice()
{
    qCDebug(lcInput) << "destroying InputDevice";
    QInternal::unregisterCallback(QInternal::EventNotifyCallback, panelRequestHook);
    if (liveDevice == this)
        liveDevice = nullptr;
    qApp->removeEventFilter(this);
    disconnect(keyboard, &Keyboard::dataSet, this, &InputDevice::dataSet);
    disconnect(keypad, &Numpad::dataSet, this, &InputDevice::dataSet);
    delete keyboard;
    delete keypad;
}

bool InputDevice::eventFilter(QObject *obj, QEvent *event)
{
    // Every event of the application passes here: decide on the type first.
    switch (event->type()) {
    case QEvent::RequestSoftwareInputPanel:
        serveRequest(obj);
        return true;
    case QEvent::CloseSoftwareInputPanel:
        keypad->close();
        keyboard->close();
        return true;
    case QEvent::MouseButtonRelease: {
        // Line edits no longer ask for the panel on a tap themselves; a tap
        // on a writable one raises the request here. The release still goes
        // on to the line edit.
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        auto *edit = qobject_cast<QLineEdit *>(obj);
        if (edit && edit->isEnabled() && !edit->isReadOnly() &&
            edit->rect().contains(me->position().toPoint()))
            serveRequest(edit);
        return false;
    }
    default:
        return false;
    }
}

void InputDevice::serveRequest(QObject *obj)
{
    if (!obj || !obj->property("enabled").toBool())
        return;
    if (QAbstractSpinBox *spin = keypadSpinBox(obj)) {
        // The keypad offers the box's own range; its value, not its text
        // with prefix and suffix, is what is typed.
        currentTableView = nullptr;
        currentEditor = spin;
        QString text;
        if (auto *whole = qobject_cast<QSpinBox *>(spin)) {
            spinRange.setRange(whole->minimum(), whole->maximum(), 0);
            text = QString::number(whole->value());
        } else {
            auto *real = static_cast<QDoubleSpinBox *>(spin);
            spinRange.setRange(real->minimum(), real->maximum(), real->decimals());
            text = real->cleanText();
        }
        spinRange.setNotation(QDoubleValidator::StandardNotation);
        spinRange.setLocale(QLocale::c());
        updatePosition();
        keypad->activate(QVariant(text), &spinRange);
        keypad->setEchoMode(QLineEdit::Normal);
        return;
    }

    if (obj->property("keyboard").toBool()) {
        auto *edit = qobject_cast<QLineEdit *>(obj);
        // A read-only field cannot take a result: nothing opens for it.
        if (!edit || edit->isReadOnly())
            return;
        currentTableView = nullptr;
        currentEditor = edit;
        const QValidator *v = edit->validator();
        updatePosition();
        if (isNumericValidator(v)) {
            keypad->activate(QVariant(edit->text()), v);
            keypad->setEchoMode(edit->echoMode());
            keypad->setCursorPosition(edit->cursorPosition());
        } else {
            keyboard->activate(QVariant(edit->text()), edit->maxLength(), false);
            keyboard->setEchoMode(edit->echoMode());
            keyboard->setValidator(v);
            keyboard->setCursorPosition(edit->cursorPosition());
        }
        return;
    }

    if (obj->property("tableViewLineEdit").toBool()) {
        currentEditor = obj;
        QObject *viewport = obj->parent();
        currentTableView = qobject_cast<QTableView *>(viewport ? viewport->parent() : nullptr);
        auto *edit = qobject_cast<QLineEdit *>(obj);
        const QValidator *v = edit ? edit->validator() : nullptr;
        if (isNumericValidator(v)) {
            updatePosition();
            keypad->activate(QVariant(edit->text()), v);
            keypad->setEchoMode(edit->echoMode());
        }
    }
}

void InputDevice::dataSet(QVariant *value)
{
    if (value)
        setText(value->toString());
}

void InputDevice::setText(const QString &text)
{
    if (currentTableView) {
        if (QAbstractItemModel *model = currentTableView->model())
            model->setData(currentTableView->currentIndex(), QVariant(text), Qt::EditRole);
        currentTableView = nullptr;
        return;
    }
    // A confirmed value is the user's edit even when it reads as the text
    // shown: a field showing a rounding of its stored value must take it.
    // Its line edit says so as for a key typed on it.
    auto confirmed = [](QLineEdit *edit) {
        if (edit)
            emit edit->textEdited(edit->text());
    };
    if (auto *edit = qobject_cast<QLineEdit *>(currentEditor.data())) {
        edit->setText(text);
        confirmed(edit);
        edit->clearFocus();
        return;
    }
    if (auto *whole = qobject_cast<QSpinBox *>(currentEditor.data())) {
        whole->setValue(text.toInt());
        confirmed(whole->findChild<QLineEdit *>());
        whole->clearFocus();
        return;
    }
    if (auto *real = qobject_cast<QDoubleSpinBox *>(currentEditor.data())) {
        real->setValue(text.toDouble());
        confirmed(real->findChild<QLineEdit *>());
        real->clearFocus();
        return;
    }
    qCDebug(lcInput) << "lost tmpEditObj";
}

QString InputDevice::getText() const
{
    if (auto *edit = qobject_cast<QLineEdit *>(currentEditor.data()))
        return edit->text();
    return QString();
}

void InputDevice::updatePosition()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize size = screen->geometry().size();
    keyboard->move(centredPosition(size, keyboard->size()));
    keypad->move(centredPosition(size, keypad->size()));
}
