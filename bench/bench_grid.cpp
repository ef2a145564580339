// A 31 x 31 grid editor at the display's 800 x 480: one full repaint of the
// coloured grid, and the cell keypad's Set, Smooth and Interpolate over all
// 961 cells (every cell change rescans the colouring limits). The display
// should repaint in well under 10 ms and apply a function in under 100 ms
// here.
#include "benchmain.h"
#include "input/numerictablekeyboard.h"
#include "tuning/editor/gridwiring.h"
#include "tuning/widgets/matrixmodel.h"
#include "tuning/widgets/tableadjustmentkeyboard.h"

#include <QApplication>
#include <QDoubleValidator>
#include <QImage>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Times a square grid editor of this side length, wired up through GridEditWiring. GridScreen owns
// the cell and axis vectors and the model works on them through raw pointers, so the vectors must
// keep their size while the model is in use. One benchmark renders the whole editor into an image;
// the other refills the cells with timing paused and then applies one keypad function to a
// selection taken once beforehand.
const int kSide = 31;

struct GridScreen {
    QWidget editor;
    // Declared after editor because it takes its address; members are destroyed in reverse order,
    // so the wiring also goes first.
    GridEditWiring wiring{&editor};
    std::vector<double> cells = std::vector<double>(kSide * kSide);
    std::vector<double> rowAxis = std::vector<double>(kSide);
    std::vector<double> colAxis = std::vector<double>(kSide);
    MatrixModel *model = new MatrixModel;
    QTableView *view;

    GridScreen()
    {
        editor.resize(800, 480);
        view = wiring.makeTableView(new QDoubleValidator(0, 250, 1), 9);
        view->setGeometry(0, 0, 800, 480);
        for (int i = 0; i < kSide; ++i) {
            rowAxis[size_t(i)] = 10 + i * 8;
            colAxis[size_t(i)] = 500 + i * 250;
        }
        // The cells are filled before refreshLimits() below, which would otherwise work from a
        // grid of zeros.
        fill();
        model->rows = kSide;
        model->cols = kSide;
        model->cells = cells.data();
        model->rowHeaderValues = rowAxis.data();
        model->colHeaderValues = colAxis.data();
        model->colourByRange = true;
        model->refreshLimits();
        wiring.attachModel(view, model);
        editor.show();
        QCoreApplication::processEvents();
    }
    // The destructor body runs before any member is destroyed, so the view is released while the
    // wiring, the editor and the vectors behind the model still exist.
    ~GridScreen() { wiring.releaseTableView(view); }

    // Writes straight into the vector, row by row, without notifying the model. Row 2, column 3 is
    // index 65 and gets 20 + 6 + 6 + 6 % 7 = 38. The largest possible sum, 176, stays within the
    // validator's 0 to 250.
    void fill()
    {
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                cells[size_t(r * kSide + c)] = 20 + r * 3 + c * 2 + (r * c) % 7;
    }
    void selectAll()
    {
        // Both corners of a QItemSelection are inclusive, hence kSide - 1.
        view->selectionModel()->select(
            QItemSelection(model->index(0, 0), model->index(kSide - 1, kSide - 1)),
            QItemSelectionModel::Select);
    }
};

void BM_RepaintGrid(benchmark::State &state)
{
    GridScreen screen;
    QImage image(800, 480, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        screen.editor.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_RepaintGrid)->Unit(benchmark::kMillisecond);

void BM_ApplyFunction(benchmark::State &state)
{
    GridScreen screen;
    screen.selectAll();
    // Collected once, outside the loop; the indexes stay usable because refilling changes values
    // and not the number of rows or columns.
    const QModelIndexList cells = screen.view->selectionModel()->selectedIndexes();
    const int function = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs the original values back: after one Set the grid would be flat, and
        // Smooth or Interpolate would otherwise start from their own previous result.
        screen.fill();
        state.ResumeTiming();
        applyTableFunction(screen.view, &screen.editor, cells, function, 12.5);
    }
    // Interpolate is the fallback label, so a further Arg below needs its own case here.
    state.SetLabel(function == numericTableKeyboard::func_set      ? "Set 961 cells"
                   : function == numericTableKeyboard::func_smooth ? "Smooth 961 cells"
                                                                   : "Interpolate 961 cells");
}
BENCHMARK(BM_ApplyFunction)
    ->Arg(numericTableKeyboard::func_set)
    ->Arg(numericTableKeyboard::func_smooth)
    ->Arg(numericTableKeyboard::func_interpolate)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, false);
}
