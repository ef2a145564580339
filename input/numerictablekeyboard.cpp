/*
 * Builds a keypad dialog whose radio buttons choose a table function and whose display takes its
 * operand. Setting the range, or choosing a function that needs a value, runs updateValidator,
 * which derives the display's limits, and then checkValue, which decides whether Apply is enabled.
 * applyFunction records the function and accepts the dialog, after which the caller reads
 * selected_function() and value(). The range should be set before the preset, since setValue
 * formats with the decimals then in force.
 */
#include "input/numerictablekeyboard.h"

#include "input/keypadediting.h"
#include "input/numericeditorhelpers.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
const double defaultLimit = 99999.0;
const int defaultDecimals = 4;
} // namespace

// activeValidator holds the limits of the chosen function and configured those the caller gave, so
// the first can be derived afresh from the second. Both start at the same default until setRange
// is called.
numericTableKeyboard::numericTableKeyboard(QWidget *parent)
    : QDialog(parent),
      activeValidator(numberValidator(-defaultLimit, defaultLimit, defaultDecimals)),
      configured(-defaultLimit, defaultLimit, defaultDecimals)
{

    auto *row = new QHBoxLayout(this);
    row->setObjectName("numericTableKeyboard");

    auto *group = new QGroupBox("Function");
    auto *groupLayout = new QVBoxLayout(group);
    auto addRadio = [groupLayout](const char *text) {
        auto *b = new QRadioButton(text);
        groupLayout->addWidget(b);
        return b;
    };
    setButton = addRadio("Set Value");
    addButton = addRadio("Add/Subtract");
    percentButton = addRadio("Offset by %");
    multiplyButton = addRadio("Multiply");
    divideButton = addRadio("Divide");
    smoothButton = addRadio("Smooth Selection");
    interpolateButton = addRadio("Interpolate Selection");
    connect(setButton, &QRadioButton::clicked, this, &numericTableKeyboard::userClickedSet);
    connect(addButton, &QRadioButton::clicked, this, &numericTableKeyboard::userClickedModifier);
    connect(percentButton, &QRadioButton::clicked, this, &numericTableKeyboard::userClickedPercent);
    connect(multiplyButton, &QRadioButton::clicked, this,
            &numericTableKeyboard::userClickedModifier);
    connect(divideButton, &QRadioButton::clicked, this, &numericTableKeyboard::userClickedModifier);
    connect(smoothButton, &QRadioButton::clicked, this,
            &numericTableKeyboard::userClickedBlockAction);
    connect(interpolateButton, &QRadioButton::clicked, this,
            &numericTableKeyboard::userClickedBlockAction);
    row->addWidget(group);

    auto *pad = new QVBoxLayout;
    display = new QLineEdit;
    // Typing on a keyboard is an edit like a key's, checked at once.
    connect(display, &QLineEdit::textEdited, this, [this] {
        m_edited = true;
        checkValue();
    });
    pad->addWidget(display);
    auto *limits = new QHBoxLayout;
    lowerLabel = new QLabel;
    upperLabel = new QLabel;
    // Digits typed past the cells' decimals are not taken: this says why.
    decimalsLabel = new QLabel;
    decimalsLabel->setObjectName(QStringLiteral("lbl_decimals"));
    limits->addWidget(lowerLabel);
    limits->addStretch();
    limits->addWidget(decimalsLabel);
    limits->addStretch();
    limits->addWidget(upperLabel);
    pad->addLayout(limits);

    // "." types like a digit: the validator refuses a second point.
    QList<QPushButton *> keys;
    QGridLayout *grid = numericKeyGrid(PointKey::Typed, 0, &keys);
    for (int column = 1; column < 4; ++column)
        grid->setColumnMinimumWidth(column, 42);
    pointKey = keys.last();
    signKey = functionKey(keys, "pm");
    pad->addLayout(grid);
    row->addLayout(pad);

    auto *actions = new QVBoxLayout;
    actions->addStretch();
    applyButton = new QPushButton("Apply");
    auto *cancel = new QPushButton("Cancel");
    actions->addWidget(applyButton);
    actions->addWidget(cancel);
    row->addLayout(actions);
    connect(applyButton, &QPushButton::clicked, this, &numericTableKeyboard::applyFunction);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    connectNamedKeys(keys, this, &numericTableKeyboard::buttonClicked,
                     {
                         {"clear", &numericTableKeyboard::clearClicked},
                         {"backspace", &numericTableKeyboard::backspaceClicked},
                         {"pm", &numericTableKeyboard::pmClicked},
                     });

    // setChecked sends no clicked signal, so the limits are derived by hand. The button must be
    // checked first because updateValidator asks checkedFunction.
    setButton->setChecked(true);
    updateValidator();
    display->clear();
    normalPalette = display->palette();
    firstKey = true;
}

numericTableKeyboard::~numericTableKeyboard()
{
    // The display is destroyed after this body runs; let it forget the
    // validator first.
    display->setValidator(nullptr);
    delete activeValidator;
}

void numericTableKeyboard::setRange(double bottom, double top, int decimals)
{
    configured.setRange(bottom, top, decimals);
    updateValidator();
    checkValue();
}

void numericTableKeyboard::setValue(float value)
{
    // The text is rounded to the decimals in force: 14.66 with one decimal shows as 14.7. The
    // display no longer holds the exact value, so the text shown is remembered for textUntouched.
    display->setText(QString::number(value, 'f', activeValidator->decimals()));
    display->end(false);
    m_presetText = display->text();
    m_edited = false;
    checkValue();
}

double numericTableKeyboard::value()
{
    // Apply is enabled only for text that reads; nothing else is 0.
    return typedNumber().value_or(0.0);
}

bool numericTableKeyboard::textUntouched() const
{
    // Equal text is not enough: m_edited tells a 14.7 typed on purpose from a preset of 14.66 that
    // merely shows as 14.7.
    return !m_edited && display->text() == m_presetText;
}

std::optional<double> numericTableKeyboard::typedNumber() const
{
    return readNumber(display->text(), activeValidator->bottom(), activeValidator->top(),
                      activeValidator->decimals());
}

numericTableKeyboard::functions numericTableKeyboard::selected_function()
{
    return function;
}

void numericTableKeyboard::applyFunction()
{
    // selected_function() reports what is stored here, not the button now checked, so it changes
    // on Apply rather than on a click of a radio button.
    function = checkedFunction();
    // The text is judged once more because no check has run yet if Apply is pressed straight after
    // construction. A refused value keeps the dialog open.
    checkValue();
    if (!applyButton->isEnabled())
        return;
    accept();
}

numericTableKeyboard::functions numericTableKeyboard::checkedFunction() const
{
    if (addButton->isChecked())
        return func_add;
    if (percentButton->isChecked())
        return func_percent;
    if (multiplyButton->isChecked())
        return func_multiply;
    if (divideButton->isChecked())
        return func_divide;
    if (smoothButton->isChecked())
        return func_smooth;
    if (interpolateButton->isChecked())
        return func_interpolate;
    return func_set;
}

void numericTableKeyboard::checkFirst()
{
    startAfreshOnFirstKey(display, firstKey);
}

void numericTableKeyboard::buttonClicked()
{
    m_edited = true;
    // The text goes through the validator: text it makes invalid (a second
    // point, a decimal too many) is not taken.
    if (typeKeyFace(sender(), display, firstKey))
        checkValue();
}

void numericTableKeyboard::pmClicked()
{
    m_edited = true;
    if (firstKey)
        checkFirst();
    // setText goes past the validator and sends no textEdited, hence the flag set above and the
    // check below. A sign that takes the number out of range stays in the display, in red.
    display->setText(signToggled(display->text().trimmed()));
    checkValue();
}

void numericTableKeyboard::clearClicked()
{
    m_edited = true;
    display->clear();
    checkValue();
}

void numericTableKeyboard::backspaceClicked()
{
    m_edited = true;
    if (deleteBeforeCursor(display))
        checkValue();
}

void numericTableKeyboard::userClickedSet()
{
    // The limits must change before the check, or the text would be judged by the previous
    // function's range. The text itself is kept, so a number good for one function may turn red
    // for the next.
    updateValidator();
    checkValue();
}

void numericTableKeyboard::userClickedPercent()
{
    updateValidator();
    checkValue();
}

void numericTableKeyboard::userClickedModifier()
{
    updateValidator();
    checkValue();
}

void numericTableKeyboard::userClickedBlockAction()
{
    // These functions take no operand, so no limits are shown. The validator and the typed text
    // stay; choosing another function fills the labels again.
    lowerLabel->clear();
    upperLabel->clear();
    decimalsLabel->clear();
    checkValue();
}

void numericTableKeyboard::updateValidator()
{
    // Derived from configured rather than from the limits now in force, so one function's limits
    // do not carry over into the next one's.
    const NumericRange r = tableFunctionRange(checkedFunction(), configured.bottom(),
                                              configured.top(), configured.decimals());
    activeValidator->setRange(r.bottom, r.top, r.decimals);
    display->setValidator(activeValidator);
    lowerLabel->setText(limitText(r.bottom, r.decimals, false));
    upperLabel->setText(limitText(r.top, r.decimals, true));
    decimalsLabel->setText(decimalsText(r.decimals));
    // Limits of 0 to 100 without decimals need neither key, so both are off; -10 to 10 with 2
    // decimals offers both.
    pointKey->setEnabled(r.decimals > 0);
    signKey->setEnabled(r.bottom < 0);
}

void numericTableKeyboard::checkValue()
{
    const functions f = checkedFunction();
    if (f == func_smooth || f == func_interpolate) {
        applyButton->setEnabled(true);
        return;
    }
    // Holds nothing when the text is no number within the limits. Zero is judged by value, so 0.00
    // is refused for Divide just as 0 is.
    const std::optional<double> v = typedNumber();
    // Dividing the cells by zero would fill them with infinities.
    const bool ok = v && !(f == func_divide && *v == 0.0);
    display->setPalette(ok ? normalPalette : refusedPalette(display->palette()));
    applyButton->setEnabled(ok);
}
