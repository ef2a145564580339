#pragma once
// The table model of every grid editor: a rectangular array of doubles that
// the editor copied out of a configuration block, with the table's axis
// break-points as row and column headers, and a background colour per cell
// that makes the shape of the table visible.
//
// The editor that makes the model sets the fields directly and keeps the
// three arrays alive for as long as the model lives; the model owns none of
// them. Cells are not editable through the view (flags are left alone): they
// change through setData from the editor's own code, or by a direct write into
// `cells` followed by dataChanged (which leaves the limits as they were).
#include <QAbstractTableModel>
#include <QVariant>

class MatrixModel : public QAbstractTableModel {
public:
    explicit MatrixModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}
    ~MatrixModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

    // Sets maxValue and minValue from all cells (-99999 / +99999 when there
    // are none). Callers set a colouring flag and call it after filling.
    void refreshLimits();

    int rows = 0;
    int cols = 0;
    double *cells = nullptr;           // rows x cols, row after row
    double *rowHeaderValues = nullptr; // rows values, or null: row numbers shown
    double *colHeaderValues = nullptr; // cols values, or null: column numbers shown
    double maxValue = -99999;
    double minValue = 99999;
    bool colourByRange = false; // hue from red to blue between the limits
    bool colourBySign = false;  // negative cells red to green, positive green to blue
    int rowHeaderDecimals = 0;
    int colHeaderDecimals = 0;

private:
    bool holds(const QModelIndex &index) const;
    QVariant cellColour(double value) const;
};
