#pragma once
// What a finger needs from the value labels of a curve graph as last
// painted: every point of the current series has its label, in the drawing
// above the breakpoints' labels, covering no axis text, no other label and no
// point of any curve, and nearer its own point than any other. The faults found, one line each;
// empty when none.
#include <QStringList>

#include <functional>

class graphEdit;
class tableEditorWidget;
class QRect;

QStringList curveLabelFaults(const graphEdit &graph);
// Points of the current series that lie outside the plot (values outside
// the view's range).
QStringList curvePointFaults(const graphEdit &graph);
// The curve's point markers as drawn (unselected), in viewport coordinates.
QRect curveMarkerBox(const graphEdit &graph, int row);

// What a finger needs from the value labels of the curve dialog's graph as
// last painted, also where the curve is too crowded for every label to have
// a place no other point is as near: each stands over the plot (centred on
// an end point at the most; farther out only by a point in a corner), clear
// of the axes' texts, the series buttons, the other labels and the curve's
// points, and no farther from its own point than five rows of labels. The
// faults found, one line each; empty when none.
QStringList curveLabelStrays(const tableEditorWidget &dialog);

// The curve dialog with each of its series made current in turn (by its
// button; the one series when there are none): the label and point faults
// of each, prefixed with the series' name. With CURVE_SHOT set, each picture
// is saved there as <name>_<series>.png.
QStringList curveDialogFaults(tableEditorWidget &dialog, const QString &name);

// Answers the next modal window as the program's curve editors open it:
// the curve dialog is handed to `look` and then closed; any other window is
// just closed.
void answerNextCurveDialog(const std::function<void(tableEditorWidget &)> &look);
