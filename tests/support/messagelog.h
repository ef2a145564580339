#pragma once
// Collects the lines written to Qt's debug stream while it lives (they are
// passed on as well), so that a test can check which diagnostics a call
// wrote. One at a time.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    const QStringList &lines() const { return m_lines; }
    // Whether any line contains `text`.
    bool contains(const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
