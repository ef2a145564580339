#include "input/numberfields.h"

#include "input/numericeditorhelpers.h"

#include <QAbstractButton>
#include <QDoubleValidator>
#include <QLineEdit>

NumberFields::NumberFields(QAbstractButton *confirm, QObject *parent)
    : QObject(parent), m_confirm(confirm)
{
}

int NumberFields::add(QLineEdit *field, double bottom, double top, int decimals, float preset,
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
    setPreset(i, preset, presetText);
    return i;
}

void NumberFields::setPreset(int i, float preset, const QString &presetText)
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
    f.touched = false;
    check();
}

std::optional<float> NumberFields::value(int i) const
{
    if (i < 0 || i >= m_fields.size() || !m_fields[i].edit)
        return std::nullopt;
    const Field &f = m_fields[i];
    const QString text = f.edit->text();
    if (!f.touched && text == f.presetText && !text.isEmpty())
        return f.preset;
    const std::optional<double> v = readNumber(text, f.bottom, f.top, f.decimals);
    if (!v)
        return std::nullopt;
    return float(*v);
}

bool NumberFields::acceptable() const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (!value(i))
            return false;
    return true;
}

void NumberFields::check()
{
    for (int i = 0; i < m_fields.size(); ++i) {
        const Field &f = m_fields[i];
        if (f.edit)
            f.edit->setPalette(value(i) ? f.normal : refusedPalette(f.edit->palette()));
    }
    if (m_confirm)
        m_confirm->setEnabled(acceptable());
}
