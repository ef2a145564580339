// Fails the running test on a warning it did not expect: one from the
// program's own log categories or from Qt. A test that provokes a warning on
// purpose says so with QTest::ignoreMessage (or reads it through an
// OutputCapture), so a new warning can never pass unseen. The stand-in
// screen's notes on what it cannot do (raise a window, grab the keyboard)
// are no fault of the program's.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

// Read by whichever thread logs.
std::atomic<QtMessageHandler> g_next{nullptr};

void failOnUnexpectedWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Qt Test's own handler comes next: it lets an expected message pass and
    // fails the test on one that matches the armed pattern. Its patterns are
    // the main thread's; a warning from another thread is only logged.
    static const QRegularExpression screenNote(
        QStringLiteral("^This plugin does not support [a-zA-Z ]+(\\(\\))?$"));
    if (type == QtWarningMsg &&
        QThread::currentThread() == QCoreApplication::instance()->thread() &&
        QTest::currentTestFunction() && !screenNote.match(text).hasMatch())
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(text))));
    if (const QtMessageHandler next = g_next)
        next(type, context, text);
}

void startWarningWatch()
{
    // Qt Test installs its message handler when the test run starts; this
    // one goes in front of it at the first turn of the loop.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [] { g_next = qInstallMessageHandler(&failOnUnexpectedWarning); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWarningWatch)

// Every test program links this file through this name (see the support
// library's link options).
extern "C" {
int veltra_warning_watch = 0;
}
