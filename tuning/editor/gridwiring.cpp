/*
 * Builds the table view of a grid editor, gives it a model and takes it apart when the grid
 * closes. The order is makeTableView, filling the model, attachModel and finally releaseTableView.
 * Presses on cells go through currentTableView to the keypad, and the delegate's closeEditor
 * signal closes the persistent editor of the current cell. setEditTableResult tells the owner,
 * through a callback, that the edited row needs an ignition cycle.
 */
#include "tuning/editor/gridwiring.h"

#include "tuning/params/parammenu.h"
#include "tuning/widgets/tableadjustmentkeyboard.h"
#include "tuning/widgets/tableeditordelegate.h"

#include <QHeaderView>
#include <QTableView>

GridEditWiring::GridEditWiring(QWidget *editor, QObject *parent) : QObject(parent), editor(editor)
{
}

QTableView *GridEditWiring::makeTableView(QDoubleValidator *cellValidator, int pixelSize)
{
    auto *view = new QTableView(editor);
    QFont font = editor ? editor->font() : view->font();
    font.setPixelSize(pixelSize);
    view->setFont(font);

    auto *delegate = new tableEditorDelegate(cellValidator, view);
    view->setItemDelegate(delegate);
    view->setDragEnabled(false);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);

    connect(view, &QTableView::pressed, this, &GridEditWiring::tableAdjustmentKeyboard);
    connect(view, &QTableView::doubleClicked, this, &GridEditWiring::handleDoubleClick);
    connect(delegate, &QAbstractItemDelegate::closeEditor, this,
            &GridEditWiring::closePersistentEditorDelegate);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A QPointer, so the slots see null once the view is deleted. Making another view sends the
    // keypad and closeEditor handling to that one.
    currentTableView = view;
    return view;
}

void GridEditWiring::attachModel(QTableView *view, QAbstractItemModel *model)
{
    // The model goes in first: setModel gives the view a selection model of its own, and the view
    // refuses one that works on a different model.
    view->setModel(model);
    auto *selection = new QItemSelectionModel(model, view);
    view->setSelectionModel(selection);
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            &GridEditWiring::fuelTableSelectionChanged);
    view->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Polishing applies the editor's style before the columns are measured.
    if (editor)
        editor->ensurePolished();
    view->resizeColumnsToContents();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void GridEditWiring::releaseTableView(QTableView *view)
{
    if (!view)
        return;
    QItemSelectionModel *selection = view->selectionModel();
    QAbstractItemModel *model = view->model();
    if (selection)
        disconnect(selection, nullptr, this, nullptr);
    // Let the view forget both before they go, so that nothing it does
    // later reaches a deleted object.
    view->setModel(nullptr);
    delete selection;
    delete model;
    QAbstractItemDelegate *delegate = view->itemDelegate();
    view->setItemDelegate(nullptr);
    delete delegate;
}

void GridEditWiring::tableAdjustmentKeyboard(const QModelIndex &index)
{
    ::tableAdjustmentKeyboard(currentTableView, editor, index);
}

void GridEditWiring::handleDoubleClick(const QModelIndex &) {}

void GridEditWiring::fuelTableSelectionChanged(const QItemSelection &, const QItemSelection &) {}

void GridEditWiring::closePersistentEditorDelegate(QWidget *)
{
    if (!currentTableView || !currentTableView->selectionModel())
        return;
    currentTableView->closePersistentEditor(currentTableView->selectionModel()->currentIndex());
}

void GridEditWiring::setEditTableResult()
{
    // Also covers -1, when no editor is open.
    if (editRow < 0 || editRow >= PARAM_ROW_COUNT)
        return;
    if (myparamlist[editRow].ignitionCycle && ignitionCycleRequired)
        ignitionCycleRequired();
}
