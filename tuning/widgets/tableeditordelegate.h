#pragma once
// The cell delegate of the grid editors, the table editor dialog and the
// sensor calibration table. It writes every cell with the decimals of its
// validator, and where a view opens a cell editor it gives it a right-aligned
// line edit that the input device recognises by the property
// "tableViewLineEdit" and opens the numeric keypad on.
//
// The delegate owns its validator: it deletes the one it holds when it is
// given another and when it goes.
#include <QStyledItemDelegate>

class QDoubleValidator;

class tableEditorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // A null validator gets a default one: -9e9 to 9e9, 2 decimals.
    explicit tableEditorDelegate(QDoubleValidator *validator = nullptr, QObject *parent = nullptr);
    ~tableEditorDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

    // Takes ownership of `validator` (null: a fresh default) and deletes the
    // one held before.
    void setValidator(QDoubleValidator *validator);
    QDoubleValidator *validator() const { return m_validator; }
    // Editors made while set open no keypad; typed text still goes through
    // the validator.
    void setEditorDisabled(bool disabled) { editorDisabled = disabled; }

private:
    QDoubleValidator *m_validator = nullptr;
    bool editorDisabled = false;
};
