#include "gauges/customizemenu.h"

void runGaugeCustomizeDialog(QMeter *)
{
    // The gauge has no customise dialog yet: the entry does nothing.
}
