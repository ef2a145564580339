#pragma once
// For test programs that need the display's screen: before the application is
// made, points the offscreen platform at one 800 x 480 screen with windows
// without frames, described in a file inside `config`. False when the file
// cannot be written.
#include <QTemporaryDir>

bool useDisplayScreen(const QTemporaryDir &config);

class QRect;
class QString;
// Where `frame` stands when it is not in the middle of the display's
// 800 x 480 screen (its margins left and right, top and bottom, differing by
// more than a pixel), as "at x,y w x h"; empty when it is.
QString offCentre(const QRect &frame);
