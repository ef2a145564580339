#pragma once
// The dialog that edits the 16-point calibration curve of one of the
// display's local input pins: a table of the points (raw volts or ohms, and
// the value each gives) beside a plot of them in which points can be dragged,
// a button that straightens the curve, and Save and Cancel. Save writes the
// points and the curve's range into the pin's record of the display's own
// channel table; writing that table to its file is the caller's business.
#include "tuning/widgets/tableeditordelegate.h"

#include <QDialog>
#include <QModelIndex>

class QDoubleValidator;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class table8x8EditView;
struct local_channel_record;

class dlgSensorCalibrateCurve : public QDialog {
    Q_OBJECT
public:
    // `slot` 0 to 9 is the pin (1 to 10). Sensor types 2, 4 and 16 measure
    // volts (0 to 5.01), every other type ohms (0 to 250000).
    dlgSensorCalibrateCurve(int slot, int sensorType, QString title, QString column0Title,
                            QString column1Title, QWidget *parent = nullptr);
    ~dlgSensorCalibrateCurve() override;

    QStandardItemModel *curveModel() const { return model; }
    QTableView *tableView() const { return table; }
    table8x8EditView *plotView() const { return plot; }

public slots:
    void accept() override;
    void setTitle(QString title);
    void handlePressed(QModelIndex index);
    void doLinearize();

private:
    QStandardItemModel *model = nullptr;
    QTableView *table = nullptr;
    table8x8EditView *plot = nullptr;
    local_channel_record *record = nullptr;
    QString titleText;
    // Column 0 draws and edits through xDelegate, which owns the x
    // validator; column 1 through yDelegate with the default validator.
    tableEditorDelegate *xDelegate = nullptr;
    tableEditorDelegate yDelegate;
    // Each point's x and y as read from the record, and whether its cell has
    // been changed since.
    float m_held[16][2] = {};
    bool m_changed[16][2] = {};
};
