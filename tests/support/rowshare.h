#pragma once
// A test program with many slow rows runs as several programs side by side:
// ctest starts it once per share with VELTRA_ROW_SHARE=k/n, and each run
// takes every n-th row (a test function without rows counts as one), from
// the k-th counted from 0, in the order they run, and skips the others.
// Without it every row runs. Call it first thing in the test's init().
#include <QtTest>

inline bool rowOfAnotherShare()
{
    static const QList<int> share = [] {
        QList<int> parts;
        for (const QByteArray &part : qgetenv("VELTRA_ROW_SHARE").split('/')) {
            bool ok = false;
            const int n = part.toInt(&ok);
            if (!ok || n < 0)
                return QList<int>();
            parts << n;
        }
        return parts.size() == 2 && parts[0] < parts[1] ? parts : QList<int>();
    }();
    static int row = 0;
    return !share.isEmpty() && row++ % share[1] != share[0];
}

#define VELTRA_TAKE_ROW_SHARE()                                                                    \
    do {                                                                                           \
        if (rowOfAnotherShare())                                                                   \
            QSKIP("run by another share of this program");                                         \
    } while (false)
