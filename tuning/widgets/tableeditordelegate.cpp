#include "tuning/widgets/tableeditordelegate.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QEvent>
#include <QLineEdit>

static QDoubleValidator *defaultValidator()
{
    return new QDoubleValidator(-9e9, 9e9, 2);
}

tableEditorDelegate::tableEditorDelegate(QDoubleValidator *validator, QObject *parent)
    : QStyledItemDelegate(parent), m_validator(validator ? validator : defaultValidator())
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
    m_validator = validator ? validator : defaultValidator();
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
}

void tableEditorDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                       const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit || !model)
        return;
    model->setData(index, QVariant(edit->text()), Qt::EditRole);
}

void tableEditorDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
