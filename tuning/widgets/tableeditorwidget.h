#pragma once
// The modal dialog in which the user edits the curves of a controller table:
// up to 14 series of up to 16 points over one axis of breakpoints, or a
// single 16-point curve. The curves are drawn and edited in a graphEdit; a
// column of radio buttons chooses the series being edited; "Set" accepts and
// "Cancel" closes.
//
// The dialog keeps its own copy of the numbers: values divided by the Y axis
// divisor and breakpoints by the X axis divisor, so the graph works in display
// units; saveData and saveXaxis multiply the divisors back. It never talks to
// the controller: the caller loads it, runs it and, when it was accepted,
// reads the values back and writes them itself.
#include "tuning/widgets/graphedit.h"

#include <QDialog>
#include <QStringList>
#include <QVariant>
#include <cstdint>

class MatrixTableModel;
class QButtonGroup;
class QItemSelectionModel;
class QTableView;
class QVBoxLayout;
class tableEditorDelegate;

// Controller records as the dialog reads and writes them.
struct Table_1x16_Struct {
    float values[16]; // point 0 first
};
static_assert(sizeof(Table_1x16_Struct) == 64, "Table_1x16_Struct is 16 floats");

struct Table_8x16_Struct {
    float values[8][16]; // row 0 first
};
static_assert(sizeof(Table_8x16_Struct) == 512, "Table_8x16_Struct is 8 rows of 16 floats");

class tableEditorWidget : public QDialog {
    Q_OBJECT
public:
    static constexpr int maxPoints = 16;
    static constexpr int maxSeries = 14;

    tableEditorWidget(QString title, QString xAxisTitle, QString yAxisTitle,
                      QWidget *parent = nullptr);
    ~tableEditorWidget() override;

    // The breakpoints come from `breakpoints` (16 values) when given, else
    // they run evenly from the axis minimum by a step fitted to the range.
    void setXAxis(QString units, QString valueFormat, QString labelFormat, float min, float max,
                  int divisor, bool flag1, bool flag2, float *breakpoints = nullptr);
    void setYAxis(QString units, QString valueFormat, QString labelFormat, float min, float max,
                  int divisor, bool flag1, bool flag2, bool autoRange);

    // Series after series, `count` points each (at most 16).
    void setValues(int numSeries, float *data, int count, QVariant *rowHeaders = nullptr,
                   QVariant *colHeaders = nullptr);
    void setValues(float *data, int count, QVariant *rowHeaders = nullptr,
                   QVariant *colHeaders = nullptr);
    void setValues(Table_1x16_Struct *table, QVariant *rowHeaders = nullptr,
                   QVariant *colHeaders = nullptr);
    // The record's last row shows at the top; values are not divided.
    void setValues(Table_8x16_Struct *table, QVariant *rowHeaders = nullptr,
                   QVariant *colHeaders = nullptr);

    void saveData(int numSeries, float *out, int count);
    void saveData(float *out, int count);
    void saveData(Table_1x16_Struct *table);
    void saveData(Table_8x16_Struct *table);
    void saveXaxis(float *out, int count);
    // New breakpoints for the shown series (16 values, or null to keep them);
    // the graph redraws.
    void updateXAxisValues(float *breakpoints);

    void setSeriesNames(QStringList names);
    void setYReferenceValue(float value);
    void setYReferenceColor(QColor colour);
    void setSeriesAppearance(int series, QColor colour, graphEdit::markerStyle style);
    // A drag of the point stays within [0, max]; points 0 to 15.
    void setMaxConstraint(unsigned point, float max);
    void clearMaxConstraint(unsigned point);
    void setNumSeries(int n) { m_numSeries = n; }
    int numSeries() const { return m_numSeries; }
    void setRowHeaders(QString title, float *values);
    void setColHeaders(QString title, float *values);

    graphEdit *graph() const { return m_graph; }
    QTableView *tableView() const { return m_table; }
    QButtonGroup *seriesButtons() const { return m_buttons; }
    // A cell of the series store: the curve matrix (16 x 15), the single-curve
    // matrix (16 x 2) or the grid matrix (16 x 16).
    float curveCell(int row, int column) const { return m_curve[row][column]; }
    float singleCell(int row, int column) const { return m_single[row][column]; }
    float gridCell(int row, int column) const { return m_grid[row][column]; }

public slots:
    void handleSeriesChange(int series);
    void handlePressed(const QModelIndex &index);

signals:
    void seriesChanged(int newseriesindex);

private:
    void installModel(int rows, int columns, float *cells, QVariant *rowHeaders,
                      QVariant *colHeaders);
    float yDivisor() const;
    float xDivisor() const;
    void fillBreakpoints(const float *values, float divisor);

    float m_curve[maxPoints][maxSeries + 1];
    float m_single[maxPoints][2];
    float m_grid[maxPoints][maxPoints];

    QString m_xTitle;
    QString m_yTitle;
    int m_numSeries = 1;

    graphEdit *m_graph = nullptr;
    QTableView *m_table = nullptr;
    tableEditorDelegate *m_delegate = nullptr;
    MatrixTableModel *m_model = nullptr;
    QItemSelectionModel *m_selection = nullptr;
    QButtonGroup *m_buttons = nullptr;
    QVBoxLayout *m_seriesLayout = nullptr;
};
