/*
 * Serves a float matrix kept elsewhere to views, for reading and for editing in place. Cell access
 * goes through holds, which relies on the counts fixed by the constructor, and each accepted
 * setData emits dataChanged so that the other views on this model follow.
 */
#include "tuning/widgets/matrixtablemodel.h"

// Null cells force both counts to 0, so holds refuses every index and m_cells is not dereferenced.
// Negative counts also become 0.
MatrixTableModel::MatrixTableModel(int rows, int cols, float *cells, QVariant *rowHeaders,
                                   QVariant *colHeaders, QObject *parent)
    : QAbstractTableModel(parent), m_rows(cells ? qMax(0, rows) : 0),
      m_cols(cells ? qMax(0, cols) : 0), m_cells(cells), m_rowHeaders(rowHeaders),
      m_colHeaders(colHeaders)
{
}

MatrixTableModel::~MatrixTableModel() = default;

int MatrixTableModel::rowCount(const QModelIndex &) const
{
    return m_rows;
}

int MatrixTableModel::columnCount(const QModelIndex &) const
{
    return m_cols;
}

bool MatrixTableModel::holds(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && index.row() >= 0 && index.row() < m_rows &&
           index.column() >= 0 && index.column() < m_cols;
}

QVariant MatrixTableModel::data(const QModelIndex &index, int role) const
{
    if (!holds(index) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return QVariant(m_cells[index.row() * m_cols + index.column()]);
}

bool MatrixTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!holds(index))
        return false;
    if (role == Qt::EditRole)
        m_cells[index.row() * m_cols + index.column()] = value.toFloat();
    emit dataChanged(index, index, {role});
    return true;
}

QVariant MatrixTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    // A header array needs an entry for each section, as its length cannot be checked here.
    if (orientation == Qt::Horizontal && section < m_cols)
        return m_colHeaders ? m_colHeaders[section] : QVariant(section);
    if (orientation == Qt::Vertical && section < m_rows)
        return m_rowHeaders ? m_rowHeaders[section] : QVariant(section);
    return QVariant();
}

Qt::ItemFlags MatrixTableModel::flags(const QModelIndex &) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

void MatrixTableModel::announceAll()
{
    // An empty matrix has no corner indexes to announce.
    if (m_rows > 0 && m_cols > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1));
}
