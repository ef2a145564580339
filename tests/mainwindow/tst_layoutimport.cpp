// Layouts from a stick and backgrounds: an import reads the file itself,
// once, whatever the stick does meanwhile, and a background is only ever a
// picture in the display's own folder.
#include "gauges/screenlabel.h"
#include "mainwindow/mainwindow.h"
#include "platform/rootfs.h"
#include "support/eventwait.h"
#include "support/folderswap.h"
#include "support/soakruns.h"
#include "support/temproot.h"
#include "support/windowstart.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A layout of one label whose text tells where the layout came from.
QByteArray layoutFrom(const char *source)
{
    return QByteArray("[Layout]\nv=6\nlabels\\1\\pos=\"(1,1)\"\nlabels\\1\\text=") + source +
           "\nlabels\\size=1\n";
}

// The folder outside that a swapped stick folder leads to: a layout and the
// lock record of the names the stick's files have.
bool layOutside(const QTemporaryDir &outside)
{
    for (const auto &[name, bytes] :
         {std::pair<QString, QByteArray>{"layout.ini", layoutFrom("outside")},
          {"dashopt.dat", "the lock record"}}) {
        QFile f(outside.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// A layout group of one gauge and the given background.
QByteArray layoutWithBackground(const char *group, const QString &background)
{
    return QByteArray("[") + group + "]\nv=6\nBackground=" + background.toUtf8() +
           "\nanalogMeters\\1\\size=\"(100,100)\"\nanalogMeters\\1\\gaugeType=2\n"
           "analogMeters\\size=1\n";
}

// A small picture, as a stick's Background is.
QByteArray pngBytes(Qt::GlobalColor colour)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestLayoutImport : public QObject {
    Q_OBJECT
private slots:
    void importReadsTheFileItselfOnly();
    void backgroundsOnlyFromThePictureFolder_data();
    void backgroundsOnlyFromThePictureFolder();
    void aFolderSwappedForALinkIsNotFollowed();
    void backgroundCopiedThroughASwappedFolder();
};

// A stick that changes under the display while a layout is read: the
// layout's name is exchanged, again and again, with a link to a layout
// outside storage and with a FIFO that hands a layout of its own to whoever
// opens it. Every import takes the layout of the file itself or is refused;
// none reads through the link, and none waits in the FIFO (which would then
// be handed its layout).
void TestLayoutImport::importReadsTheFileItselfOnly()
{
    TempRoot root;
    QTemporaryDir outside;
    QVERIFY(root.writeFile("/media/sda1/layout.ini", layoutFrom("stick")));
    {
        QFile far(outside.filePath("far.ini"));
        QVERIFY(far.open(QIODevice::WriteOnly) && far.write(layoutFrom("outside")) > 0);
    }
    const QByteArray name = QFile::encodeName(root.real("/media/sda1/layout.ini"));
    const QByteArray link = QFile::encodeName(root.real("/media/sda1/.other"));
    const QByteArray fifo = QFile::encodeName(root.real("/media/sda1/.pipe"));
    QVERIFY(::symlink(QFile::encodeName(outside.filePath("far.ini")).constData(),
                      link.constData()) == 0);
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    auto window = startWindow(1);

    std::atomic<bool> done{false};
    // A writer's open succeeds only while a reader holds the FIFO or waits
    // in its open; that reader gets a layout.
    const auto hand = [](const QByteArray &path) {
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        const QByteArray layout = layoutFrom("fifo");
        if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
            // Fails when the reader has gone first.
            [[maybe_unused]] const ssize_t n =
                ::write(fd, layout.constData(), size_t(layout.size()));
        }
        ::close(fd);
    };
    std::thread stick([&] {
        // A reader gone before the layout is written gives EPIPE, not a signal.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const auto exchange = [&name](const QByteArray &other) {
            ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE);
        };
        while (!done) {
            exchange(link); // the layout's name leads outside
            exchange(link);
            exchange(fifo); // the layout's name is the FIFO
            hand(name);
            exchange(fifo);
            hand(fifo);
        }
    });
    DialogSpy boxes("QMessageBox");
    QMap<QString, int> read;
    // An open that follows the name as it is then (a link, a FIFO) read the
    // wrong layout in 6 to 28 of 100 imports here: 200 miss it with a
    // chance under 1e-5 even at the lowest of those rates.
    for (int i = 0; i < soakRuns(200); ++i) {
        window->restoreSettings(window.get(), QStringLiteral("/media/sda1/layout.ini"));
        ++read[window->m_labelCount == 1 ? window->m_labels[0]->text() : QString()];
    }
    done = true;
    stick.join();
    QCOMPARE(read.value("outside"), 0);
    QCOMPARE(read.value("fifo"), 0);
    QVERIFY(read.value("stick") > 0);
    for (const QString &box : boxes.shown())
        QVERIFY2(box.contains("holds no screen layout that can be read"), qPrintable(box));
}

void TestLayoutImport::backgroundsOnlyFromThePictureFolder_data()
{
    QTest::addColumn<QString>("from"); // the layout's file; empty: the settings file
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    const QString lock = "/home/root/.config/Talvor/dashopt.dat";
    const QString stick = "/media/sda1/layout.ini";
    const QString internal = "/internal/layout.ini";
    // From a stick the picture beside the file is copied in (here a decoy
    // named as the lock record), and the copy is the background.
    QTest::newRow("stick, a path outside") << stick << lock << "/internal/images/dashopt.dat";
    QTest::newRow("stick, a relative path")
        << stick << lock.mid(1) << "/internal/images/dashopt.dat";
    QTest::newRow("stick, a name climbing out") << stick << "/x/.."
                                                << "";
    QTest::newRow("storage, a path outside") << internal << lock << "";
    QTest::newRow("storage, a relative path") << internal << lock.mid(1) << "";
    QTest::newRow("storage, climbing out of the pictures")
        << internal << "/internal/images/../../home/root/.config/Talvor/dashopt.dat"
        << "";
    QTest::newRow("storage, a picture of its own") << internal << "/internal/images/sky.png"
                                                   << "/internal/images/sky.png";
    QTest::newRow("settings file, a path outside") << QString() << lock << "";
    QTest::newRow("settings file, a link among the pictures")
        << QString() << "/internal/images/link.png"
        << "";
    QTest::newRow("settings file, the picture folder itself") << QString() << "/internal/images"
                                                              << "";
    QTest::newRow("settings file, a picture of its own") << QString() << "/internal/images/sky.png"
                                                         << "/internal/images/sky.png";
}

// A layout from a stranger, or a settings file restored from a stranger's
// backup, may name any file as its background: only a picture in the
// display's own folder is shown, kept and exported.
void TestLayoutImport::backgroundsOnlyFromThePictureFolder()
{
    QFETCH(QString, from);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    TempRoot root;
    const QByteArray secret = "the lock record";
    QVERIFY(root.writeFile("/home/root/.config/Talvor/dashopt.dat", secret));
    QVERIFY(root.writeFile("/media/sda1/dashopt.dat", "a decoy"));
    QImage sky(80, 48, QImage::Format_RGB32);
    sky.fill(Qt::blue);
    QVERIFY(sky.save(root.real("/internal/images/sky.png")));
    QVERIFY(QFile::link(root.real("/home/root/.config/Talvor/dashopt.dat"),
                        root.real("/internal/images/link.png")));
    // A relative path is taken from the working folder: "/" on the board.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(root.path());
    const auto back = qScopeGuard([&cwd] { QDir::setCurrent(cwd); });

    std::unique_ptr<MainWindow> window;
    if (from.isEmpty()) {
        QVERIFY(root.writeFile(settingsFile, layoutWithBackground("Layout1", stored)));
        window = startWindow(1);
    } else {
        QVERIFY(root.writeFile(from, layoutWithBackground("Layout", stored)));
        window = startWindow(1);
        DialogSpy boxes("QMessageBox");
        window->restoreSettings(window.get(), from);
        QVERIFY2(boxes.shown().isEmpty(), qPrintable(boxes.shown().join('\n')));
    }
    QCOMPARE(window->m_gaugeCount, 1);
    QCOMPARE(window->m_backgroundPath, expected);
    if (expected == "/internal/images/dashopt.dat")
        QCOMPARE(root.readFile(expected), QByteArray("a decoy"));

    // Kept: the screen's own save writes what it shows.
    window->saveSettings(false, QString());
    QCOMPARE(QSettings(root.real(settingsFile), QSettings::IniFormat)
                 .value("Layout1/Background")
                 .toString(),
             expected);

    // Exported: nothing goes onto the stick but pictures of the display's own.
    QVERIFY(QFile::remove(root.real("/media/sda1/dashopt.dat")));
    window->saveSettings(false, QStringLiteral("/media/sda1/out.ini"));
    QSettings out(root.real("/media/sda1/out.ini"), QSettings::IniFormat);
    QCOMPARE(out.value("Layout/Background").toString(), expected);
    for (const QFileInfo &f : QDir(root.real("/media/sda1")).entryInfoList(QDir::Files))
        QVERIFY2(root.readFile(platform::logicalPath(f.filePath())) != secret,
                 qPrintable(f.fileName()));
    QCOMPARE(root.readFile("/home/root/.config/Talvor/dashopt.dat"), secret);
}

// The stick's folder that holds the layout and its picture is exchanged,
// again and again, with a link to a folder outside holding a layout and a
// picture of the same names (the lock record's name, as a layout may give
// it). Neither the import's read nor the picture's copy ever opens a file
// there: each takes the stick's file or is refused.
void TestLayoutImport::aFolderSwappedForALinkIsNotFollowed()
{
    TempRoot root;
    QTemporaryDir outside;
    const QString folder = "/media/sda1/layouts";
    QVERIFY(root.writeFile(folder + "/layout.ini", layoutFrom("stick")));
    QVERIFY(root.writeFile(folder + "/dashopt.dat", "a picture from the stick"));
    QVERIFY(layOutside(outside));
    auto window = startWindow(1);
    DialogSpy boxes("QMessageBox");
    FolderSwap swap(root.real(folder), outside.path());
    QMap<QString, int> read;
    int copied = 0;
    int wrongPicture = 0;
    // The folder opened by its name touched the outside in about one import
    // in two: 50 miss that with a chance of some 1e-13.
    for (int i = 0; i < soakRuns(50); ++i) {
        swap.operation([&] {
            window->restoreSettings(window.get(), folder + "/layout.ini");
            window->copyfile(folder + "/dashopt.dat", "/internal/images/"); // the Background copy
        });
        ++read[window->m_labelCount == 1 ? window->m_labels[0]->text() : QString()];
        const QByteArray picture = root.readFile("/internal/images/dashopt.dat");
        wrongPicture += picture.isEmpty() || picture == "a picture from the stick" ? 0 : 1;
        copied += picture.isEmpty() ? 0 : 1;
        QFile::remove(root.real("/internal/images/dashopt.dat"));
    }
    QVERIFY(swap.swaps() > 0);
    QVERIFY2(swap.clean(), swap.summary("imports"));
    QCOMPARE(wrongPicture, 0);
    QCOMPARE(read.value("outside"), 0);
    QVERIFY(read.value("stick") > 0);
    QVERIFY(copied > 0);
}

// The same with the picture named by the layout: every import that reads
// the stick's layout copies its Background from beside it while the folder
// is swapped, and none of those copies read the lock record outside (of
// the picture's name) nor bring it into the picture folder.
void TestLayoutImport::backgroundCopiedThroughASwappedFolder()
{
    TempRoot root;
    QTemporaryDir outside;
    const QString folder = "/media/sda1/layouts";
    const QByteArray picture = pngBytes(Qt::green);
    QVERIFY(root.writeFile(folder + "/layout.ini",
                           "[Layout]\nv=6\nBackground=/internal/images/dashopt.dat\n"));
    QVERIFY(root.writeFile(folder + "/dashopt.dat", picture));
    QVERIFY(layOutside(outside));
    auto window = startWindow(1);
    DialogSpy boxes("QMessageBox");
    FolderSwap swap(root.real(folder), outside.path());
    // Only an import whose layout was read reaches its Background; the swap
    // refuses many of the reads, so imports go on until 50 copies. The folder
    // opened by its name touched the outside in 7 to 8 copies of 10: 50 miss
    // that with a chance far below 1e-20.
    const int wanted = soakRuns(50);
    int copies = 0;
    int copied = 0;
    int wrongPicture = 0;
    for (int imports = 0; copies < wanted && imports < 20 * wanted; ++imports) {
        QFile::remove(root.real("/internal/images/dashopt.dat"));
        const int before = boxes.shown().size();
        swap.operation([&] { window->restoreSettings(window.get(), folder + "/layout.ini"); });
        const QByteArray now = root.readFile("/internal/images/dashopt.dat");
        wrongPicture += now.isEmpty() || now == picture ? 0 : 1;
        const bool refused = boxes.shown().size() > before &&
                             boxes.shown().last().contains("holds no screen layout");
        if (refused)
            continue;
        ++copies;
        copied += now.isEmpty() ? 0 : 1;
    }
    QCOMPARE(copies, wanted);
    QVERIFY(swap.swaps() > 0);
    QVERIFY2(swap.clean(), swap.summary("imports"));
    QCOMPARE(wrongPicture, 0);
    QVERIFY(copied > 0);
    // Nothing else was left in the picture folder (no half-made copy).
    for (const QString &name :
         QDir(root.real("/internal/images")).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QCOMPARE(name, QStringLiteral("dashopt.dat"));
}

QTEST_MAIN(TestLayoutImport)
#include "tst_layoutimport.moc"
