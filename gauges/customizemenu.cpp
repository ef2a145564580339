/*
 * Passes the gauge on to runCustomizeMenu, which runs the dialog modally.
 */
#include "gauges/customizemenu.h"

#include "gauges/customizegaugedialog.h"

void runGaugeCustomizeDialog(QMeter *gauge)
{
    runCustomizeMenu(gauge);
}
