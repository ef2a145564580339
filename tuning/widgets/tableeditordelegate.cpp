#include "tuning/widgets/tableeditordelegate.h"

#include "input/numericeditorhelpers.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QEvent>
#include <QLineEdit>

// What an open cell editor keeps: the text it was opened with, and whether
// anything was typed or confirmed on it since.
static const char kShown[] = "tableCellShownText";
static const char kEdited[] = "tableCellEdited";

static QDoubleValidator *defaultValidator()
{
    return numberValidator(-9e9, 9e9, 2);
}

// Cells are typed in the numbers' locale whatever validator a caller made.
static QDoubleValidator *inNumberLocale(QDoubleValidator *validator)
{
    validator->setLocale(numberLocale());
    validator->setNotation(QDoubleValidator::StandardNotation);
    return validator;
}

tableEditorDelegate::tableEditorDelegate(QDoubleValidator *validator, QObject *parent)
    : QStyledItemDelegate(parent),
      m_validator(inNumberLocale(validator ? validator : defaultValidator()))
{
}

tableEditorDelegate::~tableEditorDelegate()
{
    delete m_validator;
}

void tableEditorDelegate::setValidator(QDoubleValidator *validator)
{
    if (validator && validator == m_validator)
        return;
    delete m_validator;
    m_validator = inNumberLocale(validator ? validator : defaultValidator());
}

QString tableEditorDelegate::displayText(const QVariant &value, const QLocale &) const
{
    return QString::number(value.toDouble(), 'f', m_validator->decimals());
}

QSize tableEditorDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const QVariant value = index.model() ? index.data(Qt::DisplayRole) : QVariant();
    const QString text = displayText(value, QLocale()) + QLatin1Char('2');
    return option.fontMetrics.size(Qt::TextSingleLine, text);
}

QWidget *tableEditorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                           const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    edit->setProperty("tableViewLineEdit", true);
    edit->setAlignment(Qt::AlignRight);
    edit->setValidator(m_validator);
    // Typed on a keyboard or confirmed on the keypad (even as the text shown).
    connect(edit, &QLineEdit::textEdited, edit, [edit] { edit->setProperty(kEdited, true); });
    if (!editorDisabled)
        QCoreApplication::postEvent(edit, new QEvent(QEvent::RequestSoftwareInputPanel));
    return edit;
}

void tableEditorDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        return;
    const float value = index.data(Qt::EditRole).toFloat();
    edit->setText(
        QStringLiteral("%1").arg(value, 0, 'f', m_validator->decimals(), QLatin1Char(' ')));
    edit->setProperty(kShown, edit->text());
    edit->setProperty(kEdited, false);
}

void tableEditorDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                       const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit || !model)
        return;
    // A cell opened and left as shown (closed with Esc, or the focus gone)
    // keeps its value exactly: the text shown is only its rounding.
    const QVariant shown = edit->property(kShown);
    if (!edit->property(kEdited).toBool() && shown.isValid() && shown.toString() == edit->text())
        return;
    // Only a number within the cell's range is stored; anything else (a
    // group separator, an empty or out-of-range text) leaves the cell.
    const std::optional<double> v = readNumber(edit->text(), m_validator->bottom(),
                                               m_validator->top(), m_validator->decimals());
    if (v)
        model->setData(index, QVariant(*v), Qt::EditRole);
}

void tableEditorDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
