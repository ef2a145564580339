#pragma once
// The press menu that gauges, labels and switches share in customize mode,
// and its delete question.
#include <QList>
#include <QPoint>
#include <QString>

class QAction;
class QWidget;

enum class PressMenuChoice { None, Move, Customize, Delete, Cancel, Heading };

// Opens "Move", "Customize", "Delete", "Cancel" beside the touch at
// `globalPos` and returns what was chosen.
PressMenuChoice runPressMenu(QWidget *owner, QPoint globalPos);

// The same with the caller's `heading` entries listed first, above a
// separator (they stay the caller's). Choosing one of them gives Heading and
// sets *chosenHeading to it.
PressMenuChoice runPressMenu(QWidget *owner, QPoint globalPos, const QList<QAction *> &heading,
                             QAction **chosenHeading);

// Asks "Delete" with `text`; true on Yes.
bool confirmDelete(QWidget *owner, const QString &text);
