#pragma once
// Changing grid cells with the cell keypad. A cell is pressed twice (or a
// block of cells once) to open the keypad; the function chosen there is then
// applied to every selected cell through the model's setData, so a coloured
// grid recolours itself. Nothing goes to the controller here: the grid editor
// writes its table when its dialog is saved.
#include <QModelIndexList>

class QTableView;
class QWidget;

// The press handler of a grid view. `editor` is the parent of the keypad and
// of the progress dialog. Does nothing without a view.
void tableAdjustmentKeyboard(QTableView *view, QWidget *editor, const QModelIndex &index);

// Applies keypad function `function` (numericTableKeyboard::functions) with
// keypad value `value` to `cells`, in list order, under a window-modal
// "Applying Changes" progress dialog (parent `editor`) that is given a chance
// every 100 cells and stops the work when cancelled. Codes 0 to 4 are limited
// to the range of the view's tableEditorDelegate validator.
void applyTableFunction(QTableView *view, QWidget *editor, const QModelIndexList &cells,
                        int function, double value);
