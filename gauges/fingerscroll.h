#pragma once
// Lists a finger scrolls: a drag over the rows moves them (and flicks on
// when the finger leaves moving), while a tap still reaches the row under
// it. A row learns of a touch only once the finger is lifted without having
// dragged, so a drag never selects, toggles or opens the row it started on.
class QAbstractScrollArea;

// Makes `area` (a list, tree, table or scroll area) scroll under a dragging
// finger. Item views scroll by pixels from then on, as a finger moves them.
void enableFingerScroll(QAbstractScrollArea *area);
