/*
 * Formats printf-style arguments into one message and hands it to Qt's logger under the caller's
 * category. The macro-made debug and info check that their level is on before formatting, then
 * pass the text to send; systemError builds its own text and joins them there.
 */
#include "platform/log.h"

#include <QByteArray>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcPlatform, "veltra.platform")
Q_LOGGING_CATEGORY(lcLink, "veltra.link")
Q_LOGGING_CATEGORY(lcSensors, "veltra.sensors")
Q_LOGGING_CATEGORY(lcGauges, "veltra.gauges")
Q_LOGGING_CATEGORY(lcInput, "veltra.input")
Q_LOGGING_CATEGORY(lcMenus, "veltra.menus")
Q_LOGGING_CATEGORY(lcTuning, "veltra.tuning")
Q_LOGGING_CATEGORY(lcMainWindow, "veltra.mainwindow")

namespace {

QByteArray format(const char *format, va_list args)
{
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    QByteArray text;
    // On a formatting error the raw format string is logged, so the message is not lost.
    if (n < 0) {
        text = format;
    } else if (size_t(n) < sizeof small) {
        // 255 bytes still fit beside the terminator; from 256 on, the text is formatted again at
        // full length.
        text = QByteArray(small, n);
    } else {
        text.resize(n);
        // QByteArray keeps room for a terminator past its size, so writing n + 1 bytes stays in
        // bounds.
        std::vsnprintf(text.data(), size_t(n) + 1, format, again);
    }
    va_end(again);
    // The log ends every message with its own line break.
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

void send(const QLoggingCategory &category, QtMsgType type, const QByteArray &text)
{
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    // Passed as an argument, so a percent sign in the text is not read as a conversion.
    if (type == QtDebugMsg)
        logger.debug("%s", text.constData());
    else
        logger.info("%s", text.constData());
}

} // namespace

namespace vlog {

#define VLOG_LEVEL(name, type)                                                                     \
    void name(const QLoggingCategory &category, const char *fmt, ...)                              \
    {                                                                                              \
        if (!category.isEnabled(type))                                                             \
            return;                                                                                \
        va_list args;                                                                              \
        va_start(args, fmt);                                                                       \
        const QByteArray text = format(fmt, args);                                                 \
        va_end(args);                                                                              \
        send(category, type, text);                                                                \
    }

VLOG_LEVEL(debug, QtDebugMsg)
VLOG_LEVEL(info, QtInfoMsg)
#undef VLOG_LEVEL

void systemError(const QLoggingCategory &category, const char *what)
{
    // Taken first because the calls below may change errno; put back at the end for the caller.
    const int error = errno;
    if (category.isInfoEnabled())
        send(category, QtInfoMsg,
             QByteArray(what) + QByteArrayLiteral(": ") + QByteArray(std::strerror(error)));
    errno = error;
}

} // namespace vlog
