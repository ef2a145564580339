#pragma once
// How many times a loop that hunts a fault of chance runs (a folder swapped
// under an operation, a FIFO in a file's place). The counts the tests give
// catch the faults they guard against with near certainty in every run, and
// each test says why; a longer soak, outside CI, sets VELTRA_SOAK=<n> to run
// every such loop n times as often.
#include <QByteArray>
#include <QtGlobal>

inline int soakRuns(int runs)
{
    static const int times = [] {
        const QByteArray text = qgetenv("VELTRA_SOAK");
        if (text.isEmpty())
            return 1;
        bool ok = false;
        const int n = text.toInt(&ok); // C locale, the whole text
        if (!ok || n < 1 || n > 1000)
            qFatal("VELTRA_SOAK is a whole number from 1 to 1000, not \"%s\"", text.constData());
        return n;
    }();
    return runs * times;
}
