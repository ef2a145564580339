// Fails the running test on a warning or critical message it did not
// expect: one from the program's own log categories or from Qt, from the
// test's own thread or another, read through an OutputCapture or not, in a
// test function that turns the event loop or one that never does. A test
// that provokes a warning on purpose says so with QTest::ignoreMessage, so a
// new warning can never pass unseen. The stand-in screen's notes on what it
// cannot do (raise a window, grab the keyboard) are no fault of the
// program's.
#include "support/dialogrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdio>

namespace {

// Read by whichever thread logs.
std::atomic<QtMessageHandler> g_next{nullptr};

// Messages of other threads not yet turned into a failure of the test that
// was running when they came.
QMutex g_lateMutex;
QStringList g_late;
// Of those, the ones no test function was there to take.
int g_unreported = 0;

bool isScreenNote(const QString &text)
{
    static const QRegularExpression screenNote(
        QStringLiteral("^This plugin does not support [a-zA-Z ]+(\\(\\))?$"));
    return screenNote.match(text).hasMatch();
}

QString kindOf(QtMsgType type)
{
    return type == QtCriticalMsg ? QStringLiteral("critical message") : QStringLiteral("warning");
}

// Fails the running test with the messages other threads left, on the main
// thread, where Qt Test's record of results lives.
void reportLate()
{
    QStringList late;
    {
        QMutexLocker lock(&g_lateMutex);
        late.swap(g_late);
    }
    for (const QString &message : std::as_const(late)) {
        if (QTest::currentTestFunction()) {
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        } else {
            std::fprintf(stderr, "FAIL outside a test function: %s\n", qPrintable(message));
            ++g_unreported;
        }
    }
}

void failOnUnexpectedWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QtMessageHandler next = g_next;
    const bool judged = (type == QtWarningMsg || type == QtCriticalMsg) && !isScreenNote(text);
    QCoreApplication *app = QCoreApplication::instance();
    if (!judged || !app) {
        if (next)
            next(type, context, text);
        return;
    }
    if (QThread::currentThread() != app->thread()) {
        // Qt Test's record of results is the main thread's: the failure is
        // handed there, to the test running now when the loop turns, else
        // to the end of the run.
        {
            QMutexLocker lock(&g_lateMutex);
            g_late << QStringLiteral("a %1 from another thread: %2").arg(kindOf(type), text);
        }
        QMetaObject::invokeMethod(app, &reportLate, Qt::QueuedConnection);
        if (next)
            next(type, context, text);
        return;
    }
    reportLate();
    if (type == QtWarningMsg) {
        // Qt Test's own handler comes next: it lets an expected message
        // pass and fails the test on one that matches the armed pattern.
        if (QTest::currentTestFunction())
            QTest::failOnWarning(
                QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(text))));
        else
            ++g_unreported;
        if (next)
            next(type, context, text);
        return;
    }
    // Nothing in the program logs a critical message: there is none to
    // expect.
    if (next)
        next(type, context, text);
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(QStringLiteral("a critical message: %1").arg(text)),
                     context.file ? context.file : __FILE__,
                     context.file ? context.line : __LINE__);
    else
        ++g_unreported;
}

// Qt Test's watchdog, a thread the run starts, has been waited for when the
// run returns, but its thread may not have ended yet: its thread data, freed
// as it ends, then reads as a leak at the process's end (about one run in a
// hundred of a short program). Waits for it to end, a second at most.
void awaitTheWatchdogsEnd()
{
    QElapsedTimer waited;
    waited.start();
    const auto watchdogLeft = [] {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QtTest Watchdog")
                return true;
        }
        return false;
    };
    while (watchdogLeft() && waited.elapsed() < 1000)
        QThread::yieldCurrentThread();
}

} // namespace

// Every test program runs its tests through QTest::qExec, which the support
// library's link options lead here: Qt Test installs its message handler
// while it sets the run up, and this one goes in front of it before the
// first test function runs, whether or not any test turns the event loop.
// A message that came while no test function ran (before the first, between
// two, from a thread after the last) fails the run as a whole. The record of
// the dialogs shown is kept over the same span, and a dialog the list of the
// program's dialogs does not name fails the run as well.
extern "C" int __wrap__ZN5QTest5qExecEP7QObjectiPPc(QObject *testObject, int argc, char **argv)
{
    QTest::qInit(testObject, argc, argv);
    g_next = qInstallMessageHandler(&failOnUnexpectedWarning);
    startDialogRecord();
    int failed = QTest::qRun();
    awaitTheWatchdogsEnd();
    reportLate();
    failed += unlistedDialogsShown();
    qInstallMessageHandler(g_next);
    QTest::qCleanup();
    if (g_unreported > 0) {
        std::fprintf(stderr, "%d warnings came while no test function ran\n", g_unreported);
        ++failed;
    }
    return failed;
}

// Every test program links this file through this name (see the support
// library's link options).
extern "C" {
int veltra_warning_watch = 0;
}
