#pragma once
// For test programs that need the display's screen: before the application is
// made, points the offscreen platform at one 800 x 480 screen with windows
// without frames, described in a file inside `config`. False when the file
// cannot be written.
#include <QTemporaryDir>

bool useDisplayScreen(const QTemporaryDir &config);

// A test program's main that runs `TestClass` on the display's screen.
#define VELTRA_TEST_MAIN_ON_DISPLAY(TestClass)                                                     \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QTemporaryDir config;                                                                      \
        if (!useDisplayScreen(config))                                                             \
            return 1;                                                                              \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

class QRect;
class QString;
// Where `frame` stands when it is not in the middle of the display's
// 800 x 480 screen (its margins left and right, top and bottom, differing by
// more than a pixel), as "at x,y w x h"; empty when it is.
QString offCentre(const QRect &frame);
