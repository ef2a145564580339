/*
 * Installs a Qt message handler for the object's life. The handler is static, so it finds the
 * object through a file-wide pointer, then forwards each message to the handler it replaced.
 */
#include "support/messagelog.h"

namespace {
MessageLog *current = nullptr;
QtMessageHandler previousHandler = nullptr;
} // namespace

MessageLog::MessageLog()
{
    current = this;
    m_previous = qInstallMessageHandler(&MessageLog::handler);
    previousHandler = m_previous;
}

MessageLog::~MessageLog()
{
    // The old handler goes back before the pointers this one reads are cleared.
    qInstallMessageHandler(m_previous);
    current = nullptr;
    previousHandler = nullptr;
}

bool MessageLog::contains(const QString &text) const
{
    for (const QString &line : m_lines)
        if (line.contains(text))
            return true;
    return false;
}

void MessageLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (current)
        current->m_lines << text;
    if (previousHandler)
        previousHandler(type, context, text);
}
