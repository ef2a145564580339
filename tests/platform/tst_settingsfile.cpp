// The settings file is never written or read where something put in its place
// leads: a link (to a file, to where a file would be made) or a FIFO found
// there when a write comes is taken away, never followed or opened, and the
// file written in its own place, whichever way the write comes about.
#include "platform/settingsfile.h"
#include "support/beside.h"
#include "support/temproot.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void writeReplacesWhatIsInItsPlace_data();
    void writeReplacesWhatIsInItsPlace();
    void readingTakesOnlyAPlainFile_data();
    void readingTakesOnlyAPlainFile();
};

namespace {
// Puts `kind` at the real path; false when it could not.
bool plant(const QString &kind, const QString &path, const Beside &beside)
{
    QFile::remove(path);
    if (kind == "link")
        return QFile::link(beside.file(), path);
    if (kind == "dangling link")
        return QFile::link(beside.folder() + "/made.conf", path);
    if (kind == "fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    return false;
}
} // namespace

void TestSettingsFile::writeReplacesWhatIsInItsPlace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how"); // how the write comes about
    for (const char *kind : {"link", "dangling link", "fifo"}) {
        for (const char *how : {"sync", "destruction", "update request"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kind, how))) << kind << how;
    }
}

void TestSettingsFile::writeReplacesWhatIsInItsPlace()
{
    QFETCH(QString, kind);
    QFETCH(QString, how);
    TempRoot root;
    Beside beside;
    const QString path = platform::settingsFilePath();
    {
        platform::SettingsFile first;
        first.setValue("Defaults/Screen", "2");
    }
    QVERIFY(QFileInfo(path).isFile());

    auto settings = std::make_unique<platform::SettingsFile>();
    // Put in the file's place while the program runs.
    QVERIFY(plant(kind, path, beside));
    settings->setValue("Defaults/brightness", 7);
    if (how == "sync")
        settings->sync();
    else if (how == "destruction")
        settings.reset();
    else
        QCoreApplication::processEvents(); // QSettings writes by itself
    settings.reset();

    const QFileInfo info(path);
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isFile());
    QSettings written(path, QSettings::IniFormat);
    QCOMPARE(written.value("Defaults/brightness").toInt(), 7);
    QVERIFY(beside.unchanged());
}

void TestSettingsFile::readingTakesOnlyAPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a plain file") << "file" << true;
    QTest::newRow("a link to a file outside") << "link" << false;
    QTest::newRow("a fifo") << "fifo" << false;
    QTest::newRow("nothing") << "none" << false;
}

void TestSettingsFile::readingTakesOnlyAPlainFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    TempRoot root;
    Beside beside;
    const QString path = root.real("/media/sda1/layout.ini");
    QVERIFY(root.writeFile("/media/sda1/layout.ini", "[Layout]\nv=6\n"));
    if (kind == "none")
        QFile::remove(path);
    else if (kind != "file")
        QVERIFY(plant(kind, path, beside));
    const std::unique_ptr<QSettings> file = platform::openSettingsForReading(path);
    QCOMPARE(file != nullptr, taken);
    if (taken)
        QCOMPARE(file->value("Layout/v").toInt(), 6);
    // A medium's file is only read: whatever is there stays.
    QCOMPARE(QFileInfo(path).isSymLink(), kind == "link");
    QVERIFY(beside.unchanged());
}

QTEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
