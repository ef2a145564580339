#include "menus/delay.h"

#include <QEventLoop>
#include <QTimer>

void delay(int ms)
{
    if (ms <= 0)
        return;
    // A local event loop sleeps until the next event or the end of the wait,
    // instead of polling.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
