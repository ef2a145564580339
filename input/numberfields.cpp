#include "input/numberfields.h"

#include "input/keypadediting.h"
#include "input/numericeditorhelpers.h"

#include <QAbstractButton>
#include <QDoubleValidator>
#include <QLineEdit>

NumberFields::NumberFields(QAbstractButton *confirm, QObject *parent)
    : QObject(parent), m_confirm(confirm)
{
}

int NumberFields::add(QLineEdit *field, double bottom, double top, int decimals, double preset,
                      const QString &presetText)
{
    const int i = int(m_fields.size());
    Field f;
    f.edit = field;
    f.bottom = bottom;
    f.top = top;
    f.decimals = decimals;
    f.normal = field->palette();
    m_fields.append(f);
    field->setValidator(numberValidator(bottom, top, decimals, field));
    connect(field, &QLineEdit::textChanged, this, [this, i](const QString &text) {
        Field &changed = m_fields[i];
        // Once the text has left its preset, typing the same text again is
        // an edit: it means the number shown, not the one behind it.
        if (text != changed.presetText)
            changed.touched = true;
        check();
    });
    // A number confirmed on the keypad or keyboard is typed, even the one
    // shown.
    connect(field, &QLineEdit::textEdited, this, [this, i] {
        m_fields[i].touched = true;
        check();
    });
    setPreset(i, preset, presetText);
    return i;
}

void NumberFields::setPreset(int i, double preset, const QString &presetText)
{
    if (i < 0 || i >= m_fields.size() || !m_fields[i].edit)
        return;
    Field &f = m_fields[i];
    f.preset = preset;
    f.presetText = presetText;
    {
        // A validator would refuse a preset with more decimals than typing
        // may have; it is shown as it is.
        QLineEdit *edit = f.edit;
        const QValidator *v = edit->validator();
        edit->setValidator(nullptr);
        edit->setText(presetText);
        edit->setValidator(v);
    }
    // A preset longer than the field is shown cut; that text is what stands
    // for the preset, or the cut number would be taken as typed.
    f.presetText = f.edit->text();
    f.touched = false;
    check();
}

void NumberFields::allowEmpty(int i)
{
    if (i < 0 || i >= m_fields.size())
        return;
    m_fields[i].emptyAllowed = true;
    check();
}

void NumberFields::allowUntouched(int i)
{
    if (i < 0 || i >= m_fields.size())
        return;
    m_fields[i].untouchedAllowed = true;
    check();
}

void NumberFields::setConfirm(QAbstractButton *confirm)
{
    m_confirm = confirm;
    check();
}

void NumberFields::setRule(std::function<bool()> rule)
{
    m_rule = std::move(rule);
    check();
}

std::optional<double> NumberFields::number(int i) const
{
    if (i < 0 || i >= m_fields.size() || !m_fields[i].edit)
        return std::nullopt;
    const Field &f = m_fields[i];
    const QString text = f.edit->text();
    // The exact preset goes back only while it is a value the field may
    // hold: one read out of range (or a 0 shown as its number) is refused,
    // as the same text typed would be.
    if (!f.touched && text == f.presetText && !text.isEmpty())
        return withinRange(f.preset, f.bottom, f.top, f.decimals) ? std::optional<double>(f.preset)
                                                                  : std::nullopt;
    return readNumber(text, f.bottom, f.top, f.decimals);
}

std::optional<float> NumberFields::value(int i) const
{
    const std::optional<double> n = number(i);
    if (!n)
        return std::nullopt;
    return float(*n);
}

bool NumberFields::fieldReads(int i) const
{
    const Field &f = m_fields[i];
    if (f.emptyAllowed && f.edit && f.edit->text().trimmed().isEmpty())
        return true;
    if (f.untouchedAllowed && f.edit && !f.touched && f.edit->text() == f.presetText)
        return true;
    return number(i).has_value();
}

bool NumberFields::fieldsRead() const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (!fieldReads(i))
            return false;
    return true;
}

bool NumberFields::acceptable() const
{
    return fieldsRead() && (!m_rule || m_rule());
}

void NumberFields::check()
{
    for (int i = 0; i < m_fields.size(); ++i) {
        const Field &f = m_fields[i];
        if (f.edit)
            showRefused(f.edit, !fieldReads(i), f.normal);
    }
    // The rule is asked even while a field does not read, so what it shows
    // follows every change.
    const bool ruleHolds = !m_rule || m_rule();
    if (m_confirm)
        m_confirm->setEnabled(fieldsRead() && ruleHolds);
}
