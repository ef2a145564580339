#pragma once
// Style sheets shared by the dialogs of the whole program.
#include <QString>

// Message boxes.
extern QString messageBoxStyle;
// Progress dialogs.
extern QString progressStyle;
