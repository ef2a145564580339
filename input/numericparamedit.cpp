/*
 * Edits one number by keyboard, keypad or slider, within limits taken from the caller's validator,
 * and wraps that editor in a dialog. The display's text is the state that counts: an input handler
 * changes it, marks it edited and calls checkValue, which reads it back, enables or disables "Set"
 * and moves the slider. Until the first edit, the text stands for the exact preset given to
 * setValue.
 */
#include "input/numericparamedit.h"

#include "input/keypadediting.h"
#include "input/myqslider.h"
#include "input/numericeditorhelpers.h"
#include "platform/log.h"

#include <QDebug>
#include <QDoubleValidator>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

numericParamEdit::numericParamEdit(QDoubleValidator *validator, QWidget *parent) : QWidget(parent)
{
    // Only the limits and decimals are taken over; the editor works with a validator of its own,
    // which has no parent and is deleted in the destructor.
    if (validator) {
        m_validator = numberValidator(validator->bottom(), validator->top(), validator->decimals());
    } else {
        qCWarning(lcInput, "numericParamEdit was passed no validator");
        // Still a working editor, just without limits, so a caller's mistake
        // cannot crash the screen.
        m_validator = numberValidator(-HUGE_VAL, HUGE_VAL, 2);
    }
    build();
}

numericParamEdit::~numericParamEdit()
{
    // The display is a child widget and is destroyed only after this body, by the base class, so
    // it must let go of the validator before that is deleted.
    display->setValidator(nullptr);
    delete m_validator;
}

void numericParamEdit::build()
{
    const double bottom = m_validator->bottom();
    const double top = m_validator->top();
    const int decimals = m_validator->decimals();

    // Narrow enough keys that the whole editor fits a 300-pixel dialog.
    QList<QPushButton *> keys;
    QGridLayout *grid = numericKeyGrid(PointKey::Function, 42, &keys);
    // functionKey gives null for an unknown name and the result is used unchecked, so these names
    // must match those in the pad, and "period" exists only with PointKey::Function.
    functionKey(keys, "pm")->setEnabled(bottom < 0);
    functionKey(keys, "period")->setEnabled(decimals != 0);
    connectNamedKeys(keys, this, &numericParamEdit::buttonClicked,
                     {
                         {"clear", &numericParamEdit::clearClicked},
                         {"backspace", &numericParamEdit::backspaceClicked},
                         {"period", &numericParamEdit::periodClicked},
                         {"pm", &numericParamEdit::pmClicked},
                     });

    auto *lower = new QLabel(limitText(bottom, decimals, false));
    auto *upper = new QLabel(limitText(top, decimals, true));

    display = new QLineEdit;
    display->setValidator(m_validator);
    // Typing on a keyboard is an edit like a key's, checked at once.
    connect(display, &QLineEdit::textEdited, this, [this] {
        m_edited = true;
        checkValue();
    });

    slider = new myQSlider;
    slider->setOrientation(Qt::Horizontal);
    // Limits 0 and 5 with 1 decimal give positions 0 to 50, a single step of 10 and a page step of
    // 5.
    const SliderMapping mapping = parameterSliderMapping(bottom, top, decimals);
    slider->setRange(mapping.minimum, mapping.maximum);
    slider->setSingleStep(mapping.singleStep);
    slider->setPageStep(mapping.pageStep);
    slider->setTickInterval(mapping.pageStep);
    slider->setTickPosition(QSlider::TicksBelow);
    // These two signals report the user's handling of the slider. valueChanged is left
    // unconnected, so that checkValue can move the slider to match typed text without that text
    // being rewritten.
    connect(slider, &QSlider::sliderMoved, this, &numericParamEdit::updateSliderText);
    connect(slider, &QSlider::actionTriggered, this, &numericParamEdit::handleSliderAction);

    auto *column = new QVBoxLayout(this);
    column->addWidget(display);
    auto *sliderRow = new QHBoxLayout;
    sliderRow->addWidget(lower);
    sliderRow->addWidget(slider, 1);
    sliderRow->addWidget(upper);
    column->addLayout(sliderRow);
    column->addLayout(grid);

    // Kept before any check can turn the text red, as checkValue returns to this palette.
    normalPalette = display->palette();
    firstKey = true;
}

bool numericParamEdit::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    // Callers preset the value before the editor sits under the parent that
    // holds "Set"; bring that button in line once it can be found.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        checkValue();
    return handled;
}

void numericParamEdit::setValue(float value)
{
    display->setText(QString::number(value, 'f', m_validator->decimals()));
    // The cursor goes to the end with nothing selected, which is the position
    // startAfreshOnFirstKey looks for.
    display->end(false);
    m_value = value;
    // The text shows the value rounded to the editor's decimals: confirming
    // it untouched must hand back the value itself, not the rounding.
    m_presetText = display->text();
    m_presetValue = value;
    // Must be cleared before the check, or typedNumber would judge the rounded text. A preset of
    // 1.26 with 1 decimal shows "1.3", but untouched it still gives 1.26.
    m_edited = false;
    checkValue();
}

std::optional<double> numericParamEdit::typedNumber() const
{
    // The untouched preset stands for itself, not for its rounding: one just
    // outside the limits is refused though the text shown is inside.
    if (!m_edited && !m_presetText.isEmpty() && display->text() == m_presetText)
        return withinRange(m_presetValue, m_validator->bottom(), m_validator->top(),
                           m_validator->decimals())
                   ? std::optional<double>(m_presetValue)
                   : std::nullopt;
    return readNumber(display->text(), m_validator->bottom(), m_validator->top(),
                      m_validator->decimals());
}

bool numericParamEdit::isAcceptable() const
{
    return typedNumber().has_value();
}

float numericParamEdit::value()
{
    // An untouched preset comes back even when it is out of range; isAcceptable is what tells
    // whether it may be confirmed.
    if (!m_edited && display->text() == m_presetText) {
        m_value = m_presetValue;
        return m_value;
    }
    // Text that is no number in range changes nothing: the value given.
    const std::optional<double> v = typedNumber();
    m_value = v ? float(*v) : m_presetValue;
    return m_value;
}

void numericParamEdit::checkFirst()
{
    startAfreshOnFirstKey(display, firstKey);
}

void numericParamEdit::buttonClicked()
{
    // Set even if the key restores the preset's own text: "1.3" typed over a preset of 1.26 means
    // 1.3.
    m_edited = true;
    if (typeKeyFace(sender(), display, firstKey))
        checkValue();
}

void numericParamEdit::periodClicked()
{
    m_edited = true;
    // The clearing has to come before the point: a preset "12.5" already has one, so insertPoint
    // would refuse, whereas from an empty display it makes "0.".
    if (firstKey)
        checkFirst();
    insertPoint(display, QStringLiteral("."));
    checkValue();
}

void numericParamEdit::pmClicked()
{
    m_edited = true;
    // The sign change works on the number shown, so the first key is used up; otherwise the next
    // digit would wipe the result.
    firstKey = false;
    display->setText(signToggled(display->text().trimmed()));
    checkValue();
}

void numericParamEdit::clearClicked()
{
    m_edited = true;
    firstKey = false;
    display->clear();
    checkValue();
}

void numericParamEdit::backspaceClicked()
{
    m_edited = true;
    firstKey = false;
    deleteBeforeCursor(display);
    checkValue();
}

void numericParamEdit::checkValue()
{
    if (!display || !slider)
        return;
    const std::optional<double> v = typedNumber();
    const bool ok = v.has_value();
    // "Set" is looked up by object name below the parent at each check. While there is no parent
    // or no such button, only the colour and the slider follow the text.
    QPushButton *set = parentWidget() ? parentWidget()->findChild<QPushButton *>("Set") : nullptr;
    if (set)
        set->setEnabled(ok);
    if (ok) {
        display->setPalette(normalPalette);
        // Only a number that reads moves the slider; with refused text it stays where it was.
        slider->setValue(scaledToSteps(*v, m_validator->decimals()));
    } else {
        display->setPalette(refusedPalette(display->palette()));
    }
}

void numericParamEdit::updateSliderText(int position)
{
    m_edited = true;
    // Turns a position back into a number: 125 with 1 decimal becomes "12.5".
    const float scale = std::pow(10.0f, float(m_validator->decimals()));
    const float v = float(position) / scale;
    const int cursor = display->cursorPosition();
    display->setText(QString::number(v, 'f', m_validator->decimals()));
    display->setCursorPosition(cursor);
    checkValue();
}

void numericParamEdit::handleSliderAction(int action)
{
    // Drags already arrive through sliderMoved; what remains are steps, pages and jumps to either
    // end.
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction)
        return;
    // When actionTriggered is emitted, sliderPosition already holds the new place but value does
    // not yet.
    updateSliderText(slider->sliderPosition());
}

numericEditorDialog::numericEditorDialog(QString caption, float value, QDoubleValidator *validator,
                                         QWidget *parent)
    : QDialog(parent)
{
    auto *label = new QLabel(caption, this);
    auto *set = new QPushButton("Set", this);
    // checkValue finds the button by this name; without it the button would stay enabled for
    // refused text.
    set->setObjectName("Set");
    auto *cancel = new QPushButton("Cancel", this);
    connect(set, &QPushButton::clicked, this, &numericEditorDialog::setEditNumericResult);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    editor = new numericParamEdit(validator);

    auto *column = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    top->addWidget(label);
    top->addStretch();
    column->addLayout(top);
    column->addWidget(editor);
    column->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(set);
    bottom->addWidget(cancel);
    column->addLayout(bottom);

    editor->setValue(value);
    // Installing the layout places the editor in this dialog, where it finds
    // "Set" and checks the preset against its limits.
    setLayout(column);
    resize(300, 300);
}

void numericEditorDialog::setEditNumericResult()
{
    // The result is stored, and the dialog closed as accepted, only for an acceptable number;
    // otherwise it stays open.
    if (!editor->isAcceptable())
        return;
    m_result = editor->value();
    accept();
}
