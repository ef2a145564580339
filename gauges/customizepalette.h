#pragma once
// The dark palette the switch, label and gauge customise dialogs set on
// themselves.
#include <QPalette>

QPalette customizePalette();
