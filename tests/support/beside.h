#pragma once
// Files beside the temporary root, for links made by a test to point at: a
// file and a folder holding one. Whatever a test does through the root, they
// must stay as they were.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class Beside {
public:
    Beside();
    QString file() const { return m_dir.path() + "/secret.txt"; }
    QString folder() const { return m_dir.path() + "/folder"; }
    // Every file and folder here, with the contents of the files.
    QStringList contents() const;
    bool unchanged() const { return contents() == m_before; }

private:
    QTemporaryDir m_dir;
    QStringList m_before;
};
