#pragma once
// Collects what the code under test writes to standard error (or another
// standard stream), so that a test can check the diagnostic lines. Restores
// the stream when it goes away. While it captures standard error, the
// program's log is written there too, a line a message as the program
// writes it outside the tests, and passed on to the handler before it: a
// warning read here is still one the test must expect (QTest::ignoreMessage),
// or the warning watch fails it.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <unistd.h>

class OutputCapture {
public:
    explicit OutputCapture(std::FILE *stream = stderr) : m_stream(stream), m_fd(fileno(stream))
    {
        m_file.open();
        std::fflush(m_stream);
        m_saved = dup(m_fd);
        dup2(m_file.handle(), m_fd);
        if (m_stream == stderr) {
            s_logFd = m_fd;
            m_previousHandler = qInstallMessageHandler(&OutputCapture::logToStream);
            s_next = m_previousHandler;
            m_handlerInstalled = true;
        }
    }
    ~OutputCapture() { restore(); }
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // Everything written so far.
    QByteArray text()
    {
        std::fflush(m_stream);
        QFile f(m_file.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    static void logToStream(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        const QByteArray line = text.toLocal8Bit() + '\n';
        const int fd = s_logFd;
        if (fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) < 0)
            return;
        if (const QtMessageHandler next = s_next)
            next(type, context, text);
    }

    void restore()
    {
        if (m_saved < 0)
            return;
        if (m_handlerInstalled) {
            qInstallMessageHandler(m_previousHandler);
            s_logFd = -1;
            m_handlerInstalled = false;
        }
        std::fflush(m_stream);
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE *m_stream;
    int m_fd;
    QTemporaryFile m_file;
    int m_saved = -1;
    QtMessageHandler m_previousHandler = nullptr;
    bool m_handlerInstalled = false;
    static inline std::atomic<int> s_logFd{-1};
    static inline std::atomic<QtMessageHandler> s_next{nullptr};
};
