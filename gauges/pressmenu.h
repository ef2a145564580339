#pragma once
// The press menu that gauges, labels and switches share in customize mode,
// and its delete question.
#include <QPoint>
#include <QString>

class QWidget;

enum class PressMenuChoice { None, Move, Customize, Delete, Cancel };

// Opens "Move", "Customize", "Delete", "Cancel" beside the touch at
// `globalPos` and returns what was chosen.
PressMenuChoice runPressMenu(QWidget *owner, QPoint globalPos);

// Asks "Delete" with `text`; true on Yes.
bool confirmDelete(QWidget *owner, const QString &text);
