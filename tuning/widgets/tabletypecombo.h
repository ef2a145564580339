#pragma once
// A chooser of an advanced table's type, filled from the table-type
// catalogue.
class QComboBox;

// Clears the box and lists the types an engine of the system block's
// cylinder count (at most 16) can use, each with its number as item data.
void setupTableTypeCombo(QComboBox *box);
