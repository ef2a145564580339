/*
 * Edits one pin's calibration curve on a copy of its points: the constructor fills a two-column
 * model that the table and the plot both show, so an edit in either reaches the other through it.
 * From then on dataChanged marks the cells touched, and accept combines those marks with the exact
 * values held from the record to write the points and their range back. Until accept runs the
 * record is not written, so reject leaves it as it was.
 */
#include "tuning/widgets/dlgsensorcalibratecurve.h"

#include "gauges/stylesheets.h"
#include "link/localtozarn.h"
#include "platform/log.h"
#include "tuning/widgets/table8x8editview.h"

#include <QDebug>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

// m_held and m_changed are declared with a literal 16 while the loops run to LOCAL_CURVE_POINTS,
// so the two must agree.
static_assert(LOCAL_CURVE_POINTS == 16, "the dialog keeps 16 points");

// Writes a dot as the decimal sign whatever the locale, so that toFloat can read the text back.
static QString fixed2(float value)
{
    return QStringLiteral("%1").arg(value, 0, 'f', 2);
}

dlgSensorCalibrateCurve::dlgSensorCalibrateCurve(int slot, int sensorType, QString title,
                                                 QString column0Title, QString column1Title,
                                                 QWidget *parent)
    : QDialog(parent), titleText(title)
{
    // Only the ten pin records have a calibration curve; for any other slot
    // the dialog shows an empty curve and cannot save it.
    if (slot >= 0 && slot < 10)
        record = &local_to_zarn.records[LOCAL_ROW_FIRST_PIN + slot];
    else
        qCWarning(lcTuning) << "calibration curve: no local input in slot" << slot;

    model = new QStandardItemModel(8, 2, this);
    model->setHeaderData(0, Qt::Horizontal, column0Title, Qt::EditRole);
    model->setHeaderData(1, Qt::Horizontal, column1Title, Qt::EditRole);

    auto *splitter = new QSplitter;
    table = new QTableView;
    plot = new table8x8EditView;
    splitter->addWidget(table);
    splitter->addWidget(plot);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 2);
    resize(650, 430);

    table->setModel(model);
    plot->setModel(model);
    // One selection model serves both views, so a point picked in one is picked in the other.
    // setSelectionModel does not delete the model it replaces, hence the two that setModel made
    // are fetched first and deleted after the swap.
    auto *selection = new QItemSelectionModel(model, this);
    QItemSelectionModel *tableOwn = table->selectionModel();
    QItemSelectionModel *plotOwn = plot->selectionModel();
    table->setSelectionModel(selection);
    plot->setSelectionModel(selection);
    delete tableOwn;
    delete plotOwn;

    const bool volts = sensorType == 2 || sensorType == 4 || sensorType == 16;
    auto *xValidator = new QDoubleValidator(0, volts ? 5.01 : 250000, 2);
    xDelegate = new tableEditorDelegate(xValidator);
    table->setItemDelegateForColumn(0, xDelegate);
    table->setItemDelegateForColumn(1, &yDelegate);
    table->horizontalHeader()->setStretchLastSection(true);
    // A scroll bar a finger can drag.
    table->verticalScrollBar()->setStyleSheet(touchScrollBarStyle);
    table->verticalHeader()->hide();

    // The starting rows go first, so that the loop leaves exactly 16.
    model->removeRows(0, model->rowCount());
    for (int i = 0; i < LOCAL_CURVE_POINTS; ++i) {
        model->insertRow(i);
        m_held[i][0] = record ? record->curve_axis[i] : 0;
        m_held[i][1] = record ? record->curve_values[i] : 0;
        // These writes come before the connect below, so filling the cells marks none of them as
        // changed.
        model->setData(model->index(i, 0), fixed2(m_held[i][0]), Qt::EditRole);
        model->setData(model->index(i, 1), fixed2(m_held[i][1]), Qt::EditRole);
    }
    // The cells show two decimals; a point keeps its exact value on Save
    // unless its cell is changed from here on (typed, dragged, linearized).
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // Clamped to the 16 by 2 arrays: a change reported for a row or column outside
                // them must not be written.
                for (int r = std::max(0, topLeft.row());
                     r <= std::min(bottomRight.row(), LOCAL_CURVE_POINTS - 1); ++r)
                    for (int c = std::max(0, topLeft.column());
                         c <= std::min(bottomRight.column(), 1); ++c)
                        m_changed[r][c] = true;
            });
    // Narrow columns, but the raw values must stay readable: the input column
    // follows its contents in the font the dialog ends up with, which the
    // caller's style sheet sets only when it is shown.
    table->setColumnWidth(0, 10);
    table->resizeColumnToContents(0);
    table->setColumnWidth(1, 20);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    auto *save = new QPushButton(QStringLiteral("&Save"));
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"));
    auto *linearize = new QPushButton(QStringLiteral("Linearize"));
    // Without a record there is nowhere to save; accept checks again because it can also be called
    // as a slot.
    save->setEnabled(record != nullptr);
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(
        new QLabel(QStringLiteral("<font size=-1><i>(double-tap to edit table)</i></font>")));
    bottomRow->addStretch();
    bottomRow->addWidget(linearize);
    bottomRow->addWidget(save);
    bottomRow->addWidget(cancel);

    auto *heading = new QLabel(title + QStringLiteral(" Calibration Curve"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addWidget(splitter, 2);
    layout->addLayout(bottomRow);

    connect(save, &QPushButton::clicked, this, &dlgSensorCalibrateCurve::accept);
    connect(cancel, &QPushButton::clicked, this, &dlgSensorCalibrateCurve::reject);
    connect(linearize, &QPushButton::clicked, this, &dlgSensorCalibrateCurve::doLinearize);
    connect(table, &QTableView::pressed, this, &dlgSensorCalibrateCurve::handlePressed);
}

dlgSensorCalibrateCurve::~dlgSensorCalibrateCurve()
{
    // The views go with the dialog's children after this body; they must not
    // keep a delegate that is gone by then.
    table->setItemDelegateForColumn(0, nullptr);
    table->setItemDelegateForColumn(1, nullptr);
    delete xDelegate;
}

void dlgSensorCalibrateCurve::setTitle(QString title)
{
    titleText = title;
}

void dlgSensorCalibrateCurve::handlePressed(QModelIndex index)
{
    qCDebug(lcTuning) << "press at" << index.data(Qt::DisplayRole);
}

// Replaces the y values between the first and the last row by even steps from one end to the
// other. x is not looked at, so the steps are even by row number, not by x distance. With 16 rows
// from 0 to 30 the step is 2, and rows 1 to 14 become 2.00 to 28.00.
void dlgSensorCalibrateCurve::doLinearize()
{
    const int n = model->rowCount();
    if (n < 2)
        return;
    const float first = model->data(model->index(0, 1)).toFloat();
    const float last = model->data(model->index(n - 1, 1)).toFloat();
    const float step = (last - first) / float(n - 1);
    float y = first;
    for (int i = 1; i <= n - 2; ++i) {
        y += step;
        // y itself is not rounded, so the two-decimal rounding of the cells does not add up along
        // the curve.
        model->setData(model->index(i, 1), fixed2(y), Qt::EditRole);
    }
    update();
}

void dlgSensorCalibrateCurve::accept()
{
    if (!record) {
        reject();
        return;
    }
    // The start values sit at opposite extremes, so that the first point replaces both and a
    // constant curve gets equal ends.
    float lowest = 8999999488.0f;
    float highest = -8999999488.0f;
    // A point held as 1.2345 shows 1.23; untouched it is saved as 1.2345, while 1.30 typed over it
    // is saved as 1.3.
    auto point = [this](int i, int column) {
        return m_changed[i][column] ? model->data(model->index(i, column)).toFloat()
                                    : m_held[i][column];
    };
    for (int i = 0; i < LOCAL_CURVE_POINTS; ++i) {
        const float x = point(i, 0);
        const float y = point(i, 1);
        record->curve_axis[i] = x;
        record->curve_values[i] = y;
        if (y < lowest)
            lowest = y;
        if (y > highest)
            highest = y;
    }
    record->range_low = lowest;
    record->gauge_min = lowest;
    record->range_high = highest;
    record->gauge_max = highest;
    QDialog::accept();
}
