/*
 * Answers a view's questions from arrays it does not own and writes changes back into them. Reads
 * and writes of cells pass holds first, then find the value at row * cols + column. The limits
 * feed only the background colours: setData rescans them before it emits dataChanged, so a view
 * that repaints on the signal picks colours by the new limits.
 */
#include "tuning/widgets/matrixmodel.h"

#include <QColor>
#include <cmath>

MatrixModel::~MatrixModel() = default;

int MatrixModel::rowCount(const QModelIndex &) const
{
    return rows;
}

int MatrixModel::columnCount(const QModelIndex &) const
{
    return cols;
}

// An index this model can read and write: its own, inside the array. An index
// of another model, or one made by hand beyond the table, would reach past
// the editor's array.
bool MatrixModel::holds(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && cells && index.row() >= 0 &&
           index.column() >= 0 && index.row() < rows && index.column() < cols;
}

// The limits are reset before the null check, so a model without cells does not keep old ones. A
// cell that is not a number fails both comparisons and leaves the limits alone; cells 3, -2 and 7
// give a maximum of 7 and a minimum of -2.
void MatrixModel::refreshLimits()
{
    maxValue = -99999;
    minValue = 99999;
    if (!cells)
        return;
    const int n = rows * cols;
    for (int i = 0; i < n; ++i) {
        const double v = cells[i];
        if (v > maxValue)
            maxValue = v;
        if (v < minValue)
            minValue = v;
    }
}

static QVariant hslColour(double hue)
{
    // A value that is not a number, or limits that went stale after a direct
    // write, must still give a colour the toolkit accepts.
    if (std::isnan(hue) || hue < 0)
        hue = 0;
    if (hue > 1)
        hue = 1;
    QColor c;
    c.setHslF(float(hue), 0.9f, 0.35f, 1.0f);
    return c;
}

static QVariant solidRed()
{
    QColor c;
    c.setRgbF(0.9f, 0, 0, 1.0f);
    return c;
}

QVariant MatrixModel::cellColour(double value) const
{
    // Colouring by sign wins when both flags are set.
    if (colourBySign) {
        if (value == 0 || maxValue == 0)
            return QVariant();
        if (maxValue == minValue)
            return hslColour(0.33);
        if (value < 0) {
            // Falls from green near zero to red at the minimum: with a minimum of -4, -1 gives
            // 0.33 - 0.0825 = 0.2475 and -4 gives 0. A value below stale limits would turn
            // negative, hence the floor at 0.
            const double hue = 0.33 - (value / minValue) * 0.33;
            return hslColour(hue < 0 ? 0 : hue);
        }
        // Positive hues start just above 0.26 and reach 1 at the maximum: with a maximum of 10, 5
        // gives 0.63.
        if (value > 0)
            return hslColour(value / maxValue * 0.74 + 0.26);
        return hslColour(0); // not a number
    }
    if (colourByRange) {
        if (maxValue == 0)
            return solidRed();
        // Equal limits would divide by zero below.
        if (maxValue == minValue)
            return hslColour(0);
        // With limits of 10 and 30, 20 gives 0.5.
        const double t = (value - minValue) / (maxValue - minValue);
        if (t < 0)
            return hslColour(0);
        if (t > 1)
            return solidRed();
        return hslColour(t);
    }
    return QColor();
}

QVariant MatrixModel::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (!holds(index))
            return QVariant();
        return cells[index.row() * cols + index.column()];
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        if (!holds(index))
            return QVariant();
        return cellColour(cells[index.row() * cols + index.column()]);
    default:
        return QVariant();
    }
}

bool MatrixModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return false;
    if (!holds(index))
        return false;
    // Input that does not convert to a number is stored as 0.
    cells[index.row() * cols + index.column()] = value.toDouble();
    if (colourByRange || colourBySign)
        refreshLimits();
    emit dataChanged(index, index);
    return true;
}

QVariant MatrixModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section >= cols)
            return QVariant();
        if (!colHeaderValues)
            return section;
        return QString::number(colHeaderValues[section], 'f', colHeaderDecimals);
    }
    if (section >= rows)
        return QVariant();
    if (!rowHeaderValues)
        return section;
    return QString::number(rowHeaderValues[section], 'f', rowHeaderDecimals);
}

bool MatrixModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                                int role)
{
    if (role != Qt::EditRole || section < 0)
        return false;
    // Each orientation writes only its own axis.
    double *axis = orientation == Qt::Horizontal ? colHeaderValues : rowHeaderValues;
    const int count = orientation == Qt::Horizontal ? cols : rows;
    // Without a header array the section numbers shown instead cannot be changed.
    if (!axis || section >= count)
        return false;
    axis[section] = value.toDouble();
    emit headerDataChanged(orientation, section, section);
    return true;
}
