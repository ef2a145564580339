#pragma once
// The customise dialog of one gauge, opened from its edit-mode menu.
class QMeter;

// Runs the gauge's customise dialog, modal, with the gauge as its parent.
void runGaugeCustomizeDialog(QMeter *gauge);
