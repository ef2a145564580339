#pragma once
// How the parameter editor wires a grid editor's table view, and the editor
// slots the grid views are connected to. The editor keeps one of these and
// forwards its grid slots to it; the object holds the current table view
// (the one the cell keypad works on), the row being edited and the editor
// widget that parents the keypad and the view.
#include <QItemSelection>
#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractItemModel;
class QDoubleValidator;
class QTableView;
class QWidget;

class GridEditWiring : public QObject {
    Q_OBJECT
public:
    explicit GridEditWiring(QWidget *editor, QObject *parent = nullptr);

    // A table view, child of the editor, whose font is the editor's at
    // `pixelSize`, with a tableEditorDelegate that owns `cellValidator`,
    // drag off, cells opened by double click or key, presses going to the
    // cell keypad and the header sized to its contents. It becomes the
    // current table view.
    QTableView *makeTableView(QDoubleValidator *cellValidator, int pixelSize);
    // Once the model is filled: sets it and a fresh selection model on the
    // view, and sizes the columns to their contents.
    void attachModel(QTableView *view, QAbstractItemModel *model);
    // When the grid's dialog ends, whatever its result: deletes the
    // selection model, the model and the delegate made for the view. The
    // view itself stays (it goes with its parent).
    void releaseTableView(QTableView *view);

    QWidget *editor;
    QPointer<QTableView> currentTableView;
    int editRow = -1; // row of myparamlist whose editor is open, -1 for none
    // Run by setEditTableResult when the edited row needs an ignition cycle:
    // the editor sets its flag and shows its "Ignition Cycle Required" label.
    std::function<void()> ignitionCycleRequired;

public slots:
    void tableAdjustmentKeyboard(const QModelIndex &index);
    void handleDoubleClick(const QModelIndex &index);
    void fuelTableSelectionChanged(const QItemSelection &selected,
                                   const QItemSelection &deselected);
    void closePersistentEditorDelegate(QWidget *cellEditor);
    void setEditTableResult();
};
