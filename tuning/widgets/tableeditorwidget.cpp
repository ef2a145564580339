/*
 * Shows a modifiable table as a graph in a dialog: one curve, several curves or an 8-row grid. The
 * setValues overloads copy the caller's numbers into one of three member arrays, scaling the
 * curves down by the y axis divisor, and put a fresh model over that array. The matching saveData
 * overload copies the array out again and scales it back up. Both directions read the divisor from
 * the graph, so the y axis must be set before values are loaded and its divisor must stay the same
 * until they are saved. The graph and a hidden table view share one model and one selection.
 */
#include "tuning/widgets/tableeditorwidget.h"

#include "link/runmode.h"
#include "platform/log.h"
#include "tuning/widgets/matrixtablemodel.h"
#include "tuning/widgets/tableeditordelegate.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// Steps for breakpoints spread over an axis range: the largest that gives at
// least five steps.
const float breakpointLadder[] = {5000, 2000, 1000, 500,  250,  100,   50,    25,
                                  10,   5,    1,    0.5f, 0.1f, 0.05f, 0.01f, 0.001f};

} // namespace

tableEditorWidget::tableEditorWidget(QString title, QString xAxisTitle, QString yAxisTitle,
                                     QWidget *parent)
    : QDialog(parent), m_xTitle(xAxisTitle), m_yTitle(yAxisTitle)
{
    // Cells that no load reaches keep this -1. The curve model always spans every series column,
    // so with two series loaded the columns after them still hold it.
    for (auto &row : m_curve)
        for (float &cell : row)
            cell = -1.0f;
    for (auto &row : m_single)
        for (float &cell : row)
            cell = -1.0f;
    for (auto &row : m_grid)
        for (float &cell : row)
            cell = -1.0f;

    auto *titleLabel = new QLabel(title);
    auto *set = new QPushButton(QStringLiteral("Set"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    // Set only ends the dialog as accepted. Nothing is written back here; the caller gets the
    // values by calling saveData.
    connect(set, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);

    setMinimumSize(800, 480);
    resize(800, 480);

    m_buttons = new QButtonGroup(this);
    connect(m_buttons, &QButtonGroup::idClicked, this, &tableEditorWidget::handleSeriesChange);

    // The table view only holds the model and the selection beside the
    // graph; it is never shown.
    m_table = new QTableView(this);
    m_table->hide();
    QFont tableFont = font();
    tableFont.setPixelSize(10);
    m_table->setFont(tableFont);
    // A view does not own its delegate, so the dialog is made its parent. The null validator
    // selects the delegate's default range and decimals.
    m_delegate = new tableEditorDelegate(nullptr, this);
    m_table->setItemDelegate(m_delegate);
    m_table->setDragEnabled(false);
    connect(m_table, &QTableView::pressed, this, &tableEditorWidget::handlePressed);

    // Made without a parent: it becomes a child of the dialog when the layout holding it is added
    // to the dialog's own layout below.
    m_graph = new graphEdit;

    qCDebug(lcTuning) << "table:" << title << xAxisTitle << yAxisTitle;

    auto *column = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(titleLabel);
    top->addStretch();
    column->addLayout(top);
    auto *middle = new QHBoxLayout;
    middle->addWidget(m_graph, 1);
    m_seriesLayout = new QVBoxLayout;
    // Keeps the button column at least 50 pixels wide, even before setSeriesNames has added a
    // button.
    m_seriesLayout->addStrut(50);
    middle->addLayout(m_seriesLayout);
    column->addLayout(middle, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(set);
    bottom->addWidget(cancel);
    column->addLayout(bottom);
}

// The model, the selection and the delegate are children of the dialog, so QObject's destructor
// deletes them only after this body has run.
tableEditorWidget::~tableEditorWidget()
{
    // The views go before the model and selection they show.
    delete m_graph;
    m_graph = nullptr;
    delete m_table;
    m_table = nullptr;
}

float tableEditorWidget::yDivisor() const
{
    return float(m_graph->yAxis().divisor);
}

float tableEditorWidget::xDivisor() const
{
    return float(m_graph->xAxis().divisor);
}

// Always reads maxPoints values, so the caller's array must hold that many however few points are
// shown. Column 0 of both arrays is filled because the axis is set before it is known which
// setValues overload will follow.
void tableEditorWidget::fillBreakpoints(const float *values, float divisor)
{
    for (int i = 0; i < maxPoints; ++i) {
        m_curve[i][0] = values[i] / divisor;
        m_single[i][0] = values[i] / divisor;
    }
}

void tableEditorWidget::setXAxis(QString units, QString valueFormat, QString labelFormat, float min,
                                 float max, int divisor, bool flag1, bool flag2, float *breakpoints)
{
    // A divisor of 0 counts as 1 here, so the limits are not divided by zero.
    const float d = divisor == 0 ? 1.0f : float(divisor);
    m_graph->setXAxis(m_xTitle, units, valueFormat, labelFormat, min / d, max / d, divisor, flag1,
                      flag2);
    if (breakpoints) {
        fillBreakpoints(breakpoints, d);
        return;
    }
    // Without breakpoints the points are spread evenly from the lower limit. For 0 to 1000 with
    // divisor 10 the range is 0 to 100: a step of 25 gives only 4 steps, so 10 is taken and the
    // points are 0, 10, 20 and so on. They are not cut off at the upper limit. A range too small
    // for every candidate keeps 0.001.
    const double lo = min / d, hi = max / d;
    float step = 0.001f;
    for (float candidate : breakpointLadder) {
        if ((hi - lo) / candidate >= 5) {
            step = candidate;
            break;
        }
    }
    for (int i = 0; i < maxPoints; ++i) {
        m_curve[i][0] = float(lo + i * double(step));
        m_single[i][0] = m_curve[i][0];
    }
}

void tableEditorWidget::setYAxis(QString units, QString valueFormat, QString labelFormat, float min,
                                 float max, int divisor, bool flag1, bool flag2, bool autoRange)
{
    const float d = divisor == 0 ? 1.0f : float(divisor);
    m_graph->setYAxis(m_yTitle, units, valueFormat, labelFormat, min / d, max / d, divisor, flag1,
                      flag2, autoRange);
}

void tableEditorWidget::installModel(int rows, int columns, float *cells, QVariant *rowHeaders,
                                     QVariant *colHeaders)
{
    auto *model = new MatrixTableModel(rows, columns, cells, rowHeaders, colHeaders, this);
    // The model has to be set first: Qt refuses a selection model that belongs to a different
    // model than the view's.
    m_table->setModel(model);
    m_graph->setModel(model);
    auto *selection = new QItemSelectionModel(model, this);
    m_table->setSelectionModel(selection);
    m_graph->setSelectionModel(selection);
    // Both views now hold the new model and selection: the old ones can go.
    delete m_selection;
    // The selection refers to the old model, so it is deleted before it.
    delete m_model;
    m_selection = selection;
    m_model = model;
}

void tableEditorWidget::setValues(int numSeries, float *data, int count, QVariant *rowHeaders,
                                  QVariant *colHeaders)
{
    // Stored even if the checks below reject the call; the 8x16 overload bounds it before using
    // it.
    m_numSeries = numSeries;
    if (count < 0 || count > maxPoints) {
        qCDebug(lcTuning)
            << "void tableEditorWidget::setValues(int, float*, int, QVariant*, QVariant*)"
            << "invalid size";
        return;
    }
    if (numSeries < 1 || numSeries > maxSeries || (!data && count > 0))
        return;
    const float d = yDivisor();
    // The input holds one whole series after another, while the array has a row per point and the
    // x value in column 0. With count 8, point 3 of the second series is data[11] and goes to
    // m_curve[3][2].
    for (int s = 0; s < numSeries; ++s)
        for (int j = 0; j < count; ++j)
            m_curve[j][s + 1] = data[s * count + j] / d;
    installModel(count, maxSeries + 1, &m_curve[0][0], rowHeaders, colHeaders);
    m_graph->setNumSeries(numSeries);
    if (numSeries >= 3)
        m_graph->setShadedZone(true);
    m_model->announceAll();
    update();
}

void tableEditorWidget::setValues(float *data, int count, QVariant *rowHeaders,
                                  QVariant *colHeaders)
{
    if (count < 0 || count > maxPoints) {
        qCDebug(lcTuning) << "void tableEditorWidget::setValues(float*, int, QVariant*, QVariant*)"
                          << "invalid size";
        return;
    }
    // A count of 0 may come with null data; it installs a model without rows.
    if (!data && count > 0)
        return;
    const float d = yDivisor();
    for (int i = 0; i < count; ++i)
        m_curve[i][1] = data[i] / d;
    installModel(count, maxSeries + 1, &m_curve[0][0], rowHeaders, colHeaders);
    m_graph->setNumSeries(1);
    m_model->announceAll();
    update();
}

void tableEditorWidget::setValues(Table_1x16_Struct *table, QVariant *rowHeaders,
                                  QVariant *colHeaders)
{
    if (!table)
        return;
    const float d = yDivisor();
    // Column 0 already holds the breakpoints from setXAxis. All maxPoints values are read, as the
    // struct has a fixed length.
    for (int i = 0; i < maxPoints; ++i)
        m_single[i][1] = table->values[i] / d;
    installModel(maxPoints, 2, &m_single[0][0], rowHeaders, colHeaders);
    m_graph->setNumSeries(1);
    m_model->announceAll();
    update();
}

void tableEditorWidget::setValues(Table_8x16_Struct *table, QVariant *rowHeaders,
                                  QVariant *colHeaders)
{
    if (!table)
        return;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < maxPoints; ++c) {
            // Rows are turned upside down: table row 0 becomes model row 7. The values are not
            // divided by the y divisor, unlike in the other overloads, so saving must not multiply
            // them.
            m_grid[7 - r][c] = table->values[r][c];
            if (g_debuggingenabled)
                vlog::debug(lcTuning(), "(%d,%d)=%f\n", 7 - r, c, double(m_grid[7 - r][c]));
        }
    }
    installModel(8, maxPoints, &m_grid[0][0], rowHeaders, colHeaders);
    // The count comes from the overload that takes a series count, which may have rejected it; 0,
    // for example, becomes 1 here.
    m_graph->setNumSeries(qBound(1, m_numSeries, maxSeries));
    m_model->announceAll();
    update();
}

void tableEditorWidget::saveData(int numSeries, float *out, int count)
{
    if (numSeries < 1 || numSeries > maxSeries) {
        qCDebug(lcTuning) << "tableEditorWidget: max series exceeded" << numSeries;
        return;
    }
    if (!out || count < 0 || count > maxPoints)
        return;
    const float d = yDivisor();
    // Uses the same series-by-series layout as loading, so `out` needs room for numSeries * count
    // values and `count` must be the one loaded. A stored 12.5 with divisor 10 comes out as 125.
    for (int s = 0; s < numSeries; ++s)
        for (int j = 0; j < count; ++j)
            out[s * count + j] = m_curve[j][s + 1] * d;
}

void tableEditorWidget::saveData(float *out, int count)
{
    if (!out || count < 0 || count > maxPoints)
        return;
    const float d = yDivisor();
    for (int i = 0; i < count; ++i)
        out[i] = m_curve[i][1] * d;
}

void tableEditorWidget::saveData(Table_1x16_Struct *table)
{
    if (!table)
        return;
    const float d = yDivisor();
    for (int i = 0; i < maxPoints; ++i)
        table->values[i] = m_single[i][1] * d;
}

void tableEditorWidget::saveData(Table_8x16_Struct *table)
{
    if (!table)
        return;
    // Undoes the row flip of loading, again without the divisor.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < maxPoints; ++c)
            table->values[r][c] = m_grid[7 - r][c];
}

void tableEditorWidget::saveXaxis(float *out, int count)
{
    if (!out)
        return;
    const float d = xDivisor();
    // A count above maxPoints is clipped, not refused as in saveData; the rest of `out` stays
    // untouched.
    for (int i = 0; i < qMin(count, int(maxPoints)); ++i) {
        out[i] = m_curve[i][0] * d;
        qCDebug(lcTuning) << i << out[i];
    }
}

void tableEditorWidget::updateXAxisValues(float *breakpoints)
{
    if (!m_graph)
        return;
    // Null keeps the current breakpoints and only announces the data again. Before the first
    // setValues there is no model, and the new breakpoints just wait in the arrays.
    if (breakpoints)
        fillBreakpoints(breakpoints, xDivisor());
    if (auto *model = qobject_cast<MatrixTableModel *>(m_graph->model())) {
        qCDebug(lcTuning) << "tabledatachanged";
        model->announceAll();
    }
}

void tableEditorWidget::setSeriesNames(QStringList names)
{
    // buttons() returns a copy of the list, so taking buttons out of the group does not upset the
    // loop.
    for (QAbstractButton *button : m_buttons->buttons()) {
        m_buttons->removeButton(button);
        m_seriesLayout->removeWidget(button);
        delete button;
    }
    for (int i = 0; i < names.size(); ++i) {
        auto *button = new QRadioButton(names.at(i));
        button->setChecked(i == 0);
        m_seriesLayout->addWidget(button);
        // Ids start at 1 to match the series' column in the curve array, where column 0 is x.
        m_buttons->addButton(button, i + 1);
    }
    // idClicked is sent for clicks only, not for setChecked, so the first series has to be
    // selected explicitly.
    handleSeriesChange(1);
}

void tableEditorWidget::handleSeriesChange(int series)
{
    m_graph->setCurrentSeries(series);
    // Sent before the repaint, so changes that directly connected receivers make to the graph show
    // at once.
    emit seriesChanged(series);
    m_graph->viewport()->repaint();
}

void tableEditorWidget::handlePressed(const QModelIndex &index)
{
    qCDebug(lcTuning) << "press at" << index.data();
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
}

void tableEditorWidget::setYReferenceValue(float value)
{
    m_graph->setYReferenceValue(value);
}

void tableEditorWidget::setYReferenceColor(QColor colour)
{
    m_graph->setYReferenceColor(colour);
}

void tableEditorWidget::setSeriesAppearance(int series, QColor colour, graphEdit::markerStyle style)
{
    m_graph->setSeriesAppearance(series, colour, style);
}

void tableEditorWidget::setMaxConstraint(unsigned point, float max)
{
    // Limits this one point to 0 up to `max`. The value is passed on undivided, unlike the limits
    // in setYAxis, so it must already be scaled. A negative point number turns into a huge
    // unsigned one and is ignored.
    if (point < unsigned(maxPoints))
        m_graph->setYRangeOverride(int(point), 0, max);
}

void tableEditorWidget::clearMaxConstraint(unsigned point)
{
    if (point < unsigned(maxPoints))
        m_graph->clearYRangeOverride(int(point));
}

void tableEditorWidget::setRowHeaders(QString title, float *)
{
    // The model keeps no header data of its own, so only the title counts;
    // the values, of a length the call does not give, are not read.
    m_xTitle = title;
}

void tableEditorWidget::setColHeaders(QString title, float *)
{
    // Reaches the graph only with the next setYAxis call, so it has to be set before that; the
    // values are ignored here too.
    m_yTitle = title;
}
