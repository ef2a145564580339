/*
 * Writes a file and a folder with one file in it, then takes a sorted listing of names and
 * contents that unchanged() compares with a later one, so the listing has to come last in the
 * constructor.
 */
#include "support/beside.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {
void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}
} // namespace

Beside::Beside()
{
    QDir().mkpath(folder());
    write(file(), "outside");
    write(folder() + "/inner.txt", "outside too");
    m_before = contents();
}

QStringList Beside::contents() const
{
    QStringList out;
    QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        // A folder cannot be opened for reading, so it is listed as dir.
        out << p + '=' + (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : "dir");
    }
    out.sort();
    return out;
}
