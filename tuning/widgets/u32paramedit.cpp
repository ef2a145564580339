#include "tuning/widgets/u32paramedit.h"

#include "input/keypadediting.h"
#include "input/numericeditorhelpers.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/params/parammenu.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The largest value a configuration word can hold; text above it would not
// survive the conversion to a word.
constexpr double wordTop = 4294967295.0;

} // namespace

u32ParamEdit::u32ParamEdit(int row, const float_validator *limits, QWidget *parent)
    : QWidget(parent), m_row(row)
{
    QList<QPushButton *> keys;
    QGridLayout *grid = numericKeyGrid(PointKey::None, 42, &keys);

    m_lineEdit = new QLineEdit;
    auto *bottomLabel = new QLabel(QStringLiteral("-inf"));
    auto *dots = new QLabel(QStringLiteral(".."));
    auto *topLabel = new QLabel(QStringLiteral("+inf"));
    // Numbers are typed and shown the same way whatever the system locale.
    m_validator = numberValidator(0.0, wordTop, 0, this);

    const param_menu_row *r = zarnCustomize::tableRow(row);
    const float_validator *record = r ? param_float_validator(*r) : nullptr;
    if (record) {
        const float_validator *range = limits ? limits : record;
        // A word holds neither a negative number nor one above its top.
        const double bottom = std::clamp(double(range->min), 0.0, wordTop);
        const double top = std::clamp(double(range->max), 0.0, wordTop);
        // A word holds no fraction, whatever decimals the limits carry.
        m_validator->setRange(bottom, top, 0);
        bottomLabel->setText(limitText(bottom, 0, false));
        topLabel->setText(limitText(top, 0, true));
    } else {
        m_validator->setRange(0.0, wordTop, 0);
    }
    m_lineEdit->setValidator(m_validator);
    // Text from a keyboard is checked as the keys' is.
    connect(m_lineEdit, &QLineEdit::textEdited, this, &u32ParamEdit::checkValue);

    auto *column = new QVBoxLayout(this);
    column->addWidget(m_lineEdit);
    auto *rangeRow = new QHBoxLayout;
    rangeRow->addWidget(bottomLabel);
    rangeRow->addWidget(dots);
    rangeRow->addWidget(topLabel);
    rangeRow->addStretch();
    column->addLayout(rangeRow);
    column->addLayout(grid);

    connectNamedKeys(keys, this, &u32ParamEdit::buttonClicked,
                     {
                         {"clear", &u32ParamEdit::clearClicked},
                         {"backspace", &u32ParamEdit::backspaceClicked},
                         {"pm", &u32ParamEdit::pmClicked},
                     });
    // A word is never below 0: no sign to type.
    functionKey(keys, "pm")->setEnabled(m_validator->bottom() < 0);

    m_normalPalette = m_lineEdit->palette();
    m_lineEdit->selectAll();
    m_firstKey = true;
}

u32ParamEdit::~u32ParamEdit()
{
    m_lineEdit->setValidator(nullptr);
}

void u32ParamEdit::setValue(uint value)
{
    m_lineEdit->setText(QString::number(value));
    checkValue();
}

uint u32ParamEdit::value()
{
    // The word the text reads as, whether Set may take it or not; text that
    // is no word gives 0, and Set is disabled for it.
    const std::optional<double> v = readNumber(m_lineEdit->text(), 0.0, wordTop, 0);
    return v ? uint(*v) : 0;
}

void u32ParamEdit::checkValue()
{
    if (!m_lineEdit->validator())
        return;
    // Only text that reads as exactly one whole number in range may be set,
    // by the rule every numeric field follows.
    const bool acceptable =
        readNumber(m_lineEdit->text(), m_validator->bottom(), m_validator->top(), 0).has_value();
    QPushButton *set =
        parentWidget() ? parentWidget()->findChild<QPushButton *>(QStringLiteral("Set")) : nullptr;
    if (set)
        set->setEnabled(acceptable);
    // The editor's style sheet colours line edits: the red wins over it.
    showRefused(m_lineEdit, !acceptable, m_normalPalette);
}

void u32ParamEdit::checkFirst()
{
    startAfreshOnFirstKey(m_lineEdit, m_firstKey);
}

void u32ParamEdit::buttonClicked()
{
    if (typeKeyFace(sender(), m_lineEdit, m_firstKey))
        checkValue();
}

void u32ParamEdit::pmClicked()
{
    m_firstKey = false;
    m_lineEdit->setText(signToggled(m_lineEdit->text().trimmed()));
    checkValue();
}

void u32ParamEdit::clearClicked()
{
    m_firstKey = false;
    m_lineEdit->clear();
    // An empty text is no value: "Set" must not stay enabled and write 0.
    checkValue();
}

void u32ParamEdit::backspaceClicked()
{
    m_firstKey = false;
    if (deleteBeforeCursor(m_lineEdit))
        checkValue();
}
