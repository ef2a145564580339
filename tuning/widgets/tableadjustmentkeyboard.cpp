#include "tuning/widgets/tableadjustmentkeyboard.h"

#include "gauges/dialogframe.h"
#include "input/numerictablekeyboard.h"
#include "platform/log.h"
#include "tuning/widgets/tableeditordelegate.h"

#include <QDebug>
#include <QDoubleValidator>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QProgressDialog>
#include <QTableView>
#include <climits>

namespace {

// Counts the cells of one pass and gives the progress dialog a chance every
// 100 of them; false when the user has cancelled.
class ProgressStep {
public:
    explicit ProgressStep(QProgressDialog &dialog) : dialog(dialog) {}
    bool next()
    {
        ++counter;
        if (counter % 100 != 0)
            return true;
        ++counter;
        dialog.setValue(counter);
        return !dialog.wasCanceled();
    }

private:
    QProgressDialog &dialog;
    int counter = 0;
};

// Keeps a changed cell selected. Selecting a cell that already is would add
// a range to the selection each time and make every later change slower.
void reselect(QItemSelectionModel *selection, const QModelIndex &index)
{
    if (!selection->isSelected(index))
        selection->select(index, QItemSelectionModel::Select);
}

double cellResult(int function, double v, double c)
{
    switch (function) {
    case numericTableKeyboard::func_set:
        return v;
    case numericTableKeyboard::func_add:
        return v + c;
    case numericTableKeyboard::func_percent:
        return c * (v / 100 + 1);
    case numericTableKeyboard::func_multiply:
        return v * c;
    case numericTableKeyboard::func_divide:
        return v == 0 ? c : c / v;
    default:
        qCDebug(lcTuning) << "Unhandled function" << function;
        return c;
    }
}

void applyPerCell(QTableView *view, const QModelIndexList &cells, int function, double value,
                  QProgressDialog &progress)
{
    QAbstractItemModel *model = view->model();
    QItemSelectionModel *selection = view->selectionModel();
    const auto *delegate = qobject_cast<tableEditorDelegate *>(view->itemDelegate());
    ProgressStep step(progress);
    for (const QModelIndex &index : cells) {
        if (!step.next())
            return;
        float result = float(cellResult(function, value, model->data(index).toDouble()));
        if (delegate) {
            const QDoubleValidator *limits = delegate->validator();
            if (result > limits->top())
                result = float(limits->top());
            if (result < limits->bottom())
                result = float(limits->bottom());
        }
        model->setData(index, QVariant(result), Qt::EditRole);
        reselect(selection, index);
    }
}

void smooth(QTableView *view, const QModelIndexList &cells, QProgressDialog &progress)
{
    QAbstractItemModel *model = view->model();
    QItemSelectionModel *selection = view->selectionModel();
    const int rowCount = model->rowCount();
    const int columnCount = model->columnCount();
    ProgressStep step(progress);
    for (const QModelIndex &index : cells) {
        if (!step.next())
            return;
        float sum = 0;
        int count = 0;
        for (int r = index.row() - 1; r <= index.row() + 1; ++r) {
            for (int c = index.column() - 1; c <= index.column() + 1; ++c) {
                if (r < 0 || r >= rowCount || c < 0 || c >= columnCount)
                    continue;
                sum += model->data(model->index(r, c)).toFloat();
                ++count;
            }
        }
        model->setData(index, QVariant(sum / float(count)), Qt::EditRole);
        reselect(selection, index);
    }
}

// a + (b - a) / n x i in single precision; the far end is b itself, so the
// end cells keep their exact values.
float between(float a, float b, int i, int n)
{
    if (i == n)
        return b;
    return a + (b - a) / float(n) * float(i);
}

void interpolate(QTableView *view, const QModelIndexList &cells, QProgressDialog &progress)
{
    QAbstractItemModel *model = view->model();
    QItemSelectionModel *selection = view->selectionModel();

    // The bounding rectangle of the cells scanned (all of them unless the
    // scan was cancelled), whatever the size of the grid.
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    ProgressStep step(progress);
    for (const QModelIndex &index : cells) {
        if (!step.next())
            break;
        top = qMin(top, index.row());
        bottom = qMax(bottom, index.row());
        left = qMin(left, index.column());
        right = qMax(right, index.column());
        reselect(selection, index);
    }
    if (bottom < 0)
        return;

    auto value = [model](int r, int c) { return model->data(model->index(r, c)).toFloat(); };
    auto store = [model](int r, int c, float v) {
        model->setData(model->index(r, c), QVariant(v), Qt::EditRole);
    };
    auto alongRow = [&](int row) {
        const float l = value(row, left);
        const float r = value(row, right);
        for (int j = left; j <= right; ++j)
            store(row, j, between(l, r, j - left, right - left));
    };

    if (left == right && top == bottom)
        return;
    if (left != right) {
        alongRow(top);
        if (top == bottom)
            return;
        alongRow(bottom);
    }
    for (int j = left; j <= right; ++j) {
        const float t = value(top, j);
        const float b = value(bottom, j);
        for (int i = top; i <= bottom; ++i)
            store(i, j, between(t, b, i - top, bottom - top));
    }
}

} // namespace

void applyTableFunction(QTableView *view, QWidget *editor, const QModelIndexList &cells,
                        int function, double value)
{
    if (!view || !view->model() || !view->selectionModel())
        return;
    // Resizing columns to their contents after every cell would make a large
    // selection crawl.
    QHeaderView *header = view->horizontalHeader();
    const QHeaderView::ResizeMode mode = header->sectionResizeMode(0);
    header->setSectionResizeMode(QHeaderView::Interactive);

    auto *progress = new QProgressDialog(QStringLiteral("Applying Changes"),
                                         QStringLiteral("Cancel"), 0, int(cells.size()), editor);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setValue(0);

    if (function == numericTableKeyboard::func_smooth) {
        if (!cells.isEmpty())
            smooth(view, cells, *progress);
    } else if (function == numericTableKeyboard::func_interpolate) {
        if (!cells.isEmpty())
            interpolate(view, cells, *progress);
    } else {
        applyPerCell(view, cells, function, value, *progress);
    }

    header->setSectionResizeMode(mode);
    delete progress;
}

void tableAdjustmentKeyboard(QTableView *view, QWidget *editor, const QModelIndex &index)
{
    // The cell pressed last while it was the only one selected. Persistent,
    // so that it cannot match a cell of a later grid whose model happens to
    // reuse the address of a deleted one.
    static QPersistentModelIndex remembered;

    if (!view || !view->selectionModel() || !view->model())
        return;
    QItemSelectionModel *selection = view->selectionModel();
    const QModelIndexList selected = selection->selectedIndexes();
    if (selected.size() < 2 && remembered != index) {
        // The first press on a single cell only selects it.
        if (selection->selectedIndexes().size() == 1)
            remembered = index;
        return;
    }
    remembered = QPersistentModelIndex();

    auto *keypad = new numericTableKeyboard(editor);
    // Over the grid its cells would run up to the keypad's edges.
    frameDialog(keypad);
    const auto *delegate = qobject_cast<tableEditorDelegate *>(view->itemDelegate());
    if (delegate) {
        const QDoubleValidator *limits = delegate->validator();
        keypad->setRange(limits->bottom(), limits->top(), limits->decimals());
    }
    keypad->setValue(index.data(Qt::DisplayRole).toFloat());
    if (keypad->exec() != QDialog::Accepted) {
        delete keypad;
        for (const QModelIndex &cell : selected)
            reselect(selection, cell);
        return;
    }
    const double value = keypad->value();
    const int function = keypad->selected_function();
    // The keypad shows a cell rounded to the grid's decimals: Set with that
    // text untouched on the one cell must not round it. On a block, Set is a
    // deliberate fill with the number shown.
    const bool keepsCell = function == numericTableKeyboard::func_set && selected.size() == 1 &&
                           keypad->textUntouched();
    delete keypad;
    if (keepsCell) {
        reselect(selection, selected.first());
        return;
    }

    applyTableFunction(view, editor, selected, function, value);
}
