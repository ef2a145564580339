// The curve editor at the display's 800 x 480: one paint of 14 series of 16
// points, and one drag step of three selected points (the move writes each
// point, every write rescans the range, then the graph is painted). Both
// should stay under 2 ms here so that a drag follows the finger smoothly.
#include "benchmain.h"
#include "tuning/widgets/graphedit.h"
#include "tuning/widgets/tableeditorwidget.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Builds a curve editor filled with a synthetic table, shows it, and times it through its
// viewport. The constructor leaves the graph ready, paint() renders it into one reused image, and
// send() hands it mouse events. The paint benchmark only renders; the drag benchmark selects
// points, presses once, pairs every move with a paint and releases after the loop. Setup, press
// and release therefore stay out of the measured time.
struct CurveScreen {
    tableEditorWidget dialog{"Shift RPM", "Throttle", "RPM"};
    graphEdit *graph;
    QImage image{800, 480, QImage::Format_ARGB32_Premultiplied};

    CurveScreen()
    {
        dialog.setXAxis("%", "%.0f", "%.0f", 0, 100, 1, true, false);
        dialog.setYAxis("", "%.0f", "%.0f", 0, 9000, 1, true, false, true);
        std::vector<float> data;
        // Values go in series by series, 16 at a time, so series s starts at index 16 * s. The
        // last term puts kinks in the straight lines: s = 2, j = 7 gives 1500 + 700 + 1400 + (14 %
        // 5) * 40 = 3760.
        for (int s = 0; s < 14; ++s)
            for (int j = 0; j < 16; ++j)
                data.push_back(1500.0f + 350.0f * s + 200.0f * j + float((s * j) % 5) * 40);
        dialog.setValues(14, data.data(), 16, nullptr, nullptr);
        QStringList names;
        for (int s = 1; s <= 14; ++s)
            names << QString::number(s);
        dialog.setSeriesNames(names);
        dialog.setYReferenceValue(4000);
        dialog.show();
        QCoreApplication::processEvents();
        graph = dialog.graph();
    }
    void paint()
    {
        graph->viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    void send(QEvent::Type type, const QPoint &at, Qt::MouseButton button)
    {
        // A move changes no button, so its button is NoButton while the held buttons still say
        // left; that pairing is what marks it as a drag.
        QMouseEvent event(type, at, graph->viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : button, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent returns only after the event is handled, so the cost falls inside the timed
        // step and the event can live on the stack.
        QCoreApplication::sendEvent(graph->viewport(), &event);
    }
};

void BM_PaintFourteenSeries(benchmark::State &state)
{
    CurveScreen screen;
    for (auto _ : state)
        screen.paint();
    state.SetLabel("14 series x 16 points");
}
BENCHMARK(BM_PaintFourteenSeries)->Unit(benchmark::kMillisecond);

void BM_DragThreePoints(benchmark::State &state)
{
    CurveScreen screen;
    graphEdit *graph = screen.graph;
    QItemSelectionModel *selection = graph->selectionModel();
    for (int row : {6, 7, 8})
        selection->select(graph->model()->index(row, 1), QItemSelectionModel::Select);
    screen.paint();
    // Row 7 is the middle of the three selected rows, so the press lands on a point that is
    // already selected.
    const QPoint at = graph->pointPosition(7);
    screen.send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        // The offset runs from -10 to 9, so y goes from 10 pixels below the start to 9 above it,
        // then jumps back. Consecutive moves never share a position, so no step repeats the one
        // before.
        screen.send(QEvent::MouseMove, at - QPoint(0, (step++ % 20) - 10), Qt::LeftButton);
        screen.paint();
    }
    screen.send(QEvent::MouseButtonRelease, at, Qt::LeftButton);
    state.SetLabel("3 points: setData and paint");
}
BENCHMARK(BM_DragThreePoints)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, false);
}
