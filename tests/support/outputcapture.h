#pragma once
// Collects what the code under test writes to standard error (or another
// standard stream), so that a test can check the diagnostic lines. Restores
// the stream when it goes away.
#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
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
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(m_stream);
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE *m_stream;
    int m_fd;
    QTemporaryFile m_file;
    int m_saved = -1;
};
