#pragma once
// A table model over a matrix of floats that another object keeps (row after
// row, the column count is the row stride), so that several views show and
// edit the same numbers without a copy. Header values come from optional
// arrays; without one a section shows its number. The model owns none of the
// arrays: whoever makes it keeps them alive for as long as it lives.
#include <QAbstractTableModel>
#include <QVariant>

class MatrixTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    MatrixTableModel(int rows, int cols, float *cells, QVariant *rowHeaders = nullptr,
                     QVariant *colHeaders = nullptr, QObject *parent = nullptr);
    ~MatrixTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Tells every view that all cells may have changed.
    void announceAll();

private:
    bool holds(const QModelIndex &index) const;

    int m_rows;
    int m_cols;
    float *m_cells;
    QVariant *m_rowHeaders;
    QVariant *m_colHeaders;
};
