#pragma once
// What one of the process's threads, found by the name it gave itself, has
// used so far: its CPU time and the times it went to sleep (voluntary
// context switches), as /proc counts them.
#include <QByteArray>

struct ThreadUse {
    double cpuSeconds = 0;
    long sleeps = -1; // -1 while no thread has that name
};
ThreadUse threadUse(const QByteArray &name);
