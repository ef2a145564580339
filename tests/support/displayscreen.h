#pragma once
// For test programs that need the display's screen: before the application is
// made, points the offscreen platform at one 800 x 480 screen with windows
// without frames, described in a file inside `config`. False when the file
// cannot be written.
#include <QTemporaryDir>

bool useDisplayScreen(const QTemporaryDir &config);
