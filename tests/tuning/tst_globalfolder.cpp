// The whole-configuration file dialog against the fake controller: download
// and upload of every present block, the checks of an uploaded file, names
// the controller gives that cannot be file names, the media shown, the list
// rules and deleting.
#include "fakecontroller/fakeblocks.h"
#include "support/beside.h"
#include "support/blocklinktest.h"
#include "support/eventwait.h"
#include "support/folderswap.h"
#include "support/temproot.h"

#include "link/crc32.h"
#include "tuning/files/dlgglobalfolder.h"
#include "tuning/files/utilglobalfolder.h"
#include "tuning/mirror/icf.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

// The id must be one that icf_find() knows, because the result is dereferenced without a check.
const icf_list_entry &row(uint32_t id)
{
    return *icf_find(id);
}

// The table's present pointer points into gConfig, so its distance from the start is the offset of
// the word to set. The flag is therefore part of the global block and goes when icf_reset() clears
// the mirrors.
void setPresent(uint32_t id)
{
    icf_set_word(gConfig, uint32_t(row(id).present - gConfig), 1);
}

// Writes a payload that depends on offset and seed, then the 12-byte header of id, version 1 and
// length. Byte 12 is 12 * 7 + 3 = 87 with seed 3 and 93 with seed 9, so refilling with another of
// the seeds used here changes the payload and with it the block's CRC.
void fill(uint32_t id, int seed)
{
    const icf_list_entry &r = row(id);
    for (uint32_t i = 12; i < r.size; ++i)
        r.mirror[i] = uchar(i * 7 + seed);
    icf_set_word(r.mirror, 0, id);
    icf_set_word(r.mirror, 4, 1);
    icf_set_word(r.mirror, 8, r.size);
}

// Clears the whole 260-byte field first, so that a shorter name leaves no tail of a longer one and
// ends in a NUL. The name may have at most 260 bytes, and one of exactly 260 has no NUL.
void setName(const QByteArray &name)
{
    std::memset(gConfig + GCONFIG_NAME_OFFSET, 0, 260);
    std::memcpy(gConfig + GCONFIG_NAME_OFFSET, name.constData(), size_t(name.size()));
}

// Picks the write requests out of the controller's log; an empty list means that nothing was sent
// to change a block.
QStringList writes(const FakeBlocks &b)
{
    return b.log().filter(QRegularExpression("^write"));
}

// A whole file built from parts, with its trailer CRC.
QByteArray withTrailer(QByteArray body)
{
    // The trailer looks like a block: id, version and a length of 16, which is its 12 header bytes
    // plus the 4 of the CRC. The CRC covers the body and these 12 bytes, so they have to be
    // appended before it is computed.
    uint32_t trailer[3] = {0xFF000000u, 1, 16};
    body.append(reinterpret_cast<const char *>(trailer), 12);
    // Swapped before it is appended, so on a little-endian host the CRC lies in the file with its
    // most significant byte first.
    const uint32_t crc = qbswap(CRC32_Block(body.constData(), uint32_t(body.size()), nullptr, 1));
    body.append(reinterpret_cast<const char *>(&crc), 4);
    return body;
}

// Appends each word in the host's byte order, as the mirrors' headers are written. Three words
// make one 12-byte header.
QByteArray words(std::initializer_list<uint32_t> w)
{
    QByteArray out;
    for (uint32_t x : w)
        out.append(reinterpret_cast<const char *>(&x), 4);
    return out;
}

// Makes a deep copy, so the bytes stay valid for building or comparing a file after icf_reset()
// has cleared the mirror.
QByteArray mirrorBytes(uint32_t id)
{
    return QByteArray(reinterpret_cast<const char *>(row(id).mirror), int(row(id).size));
}

// Answers the next message box with its default button, storing its text;
// the transfer's progress window (also modal) is left alone.
QPointer<QTimer> answerBox(QString *seen, int timeoutMs = 10000)
{
    // Has to be called before the code that opens the box, since that code blocks in the box's own
    // event loop and only a timer can still act there. The string behind seen must live until the
    // timer has answered, given up or been deleted.
    auto *timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen, clock, timeoutMs] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                // deleteLater() and not delete, because this lambda is being run by the timer's
                // own signal. The timer is stopped before the box is closed, so one call answers
                // one box.
                timer->deleteLater();
                timer->stop();
                *seen = box->text();
                box->done(QMessageBox::Close);
                return;
            }
        }
        // When no box comes in time the timer gives up and leaves *seen as it was.
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
    // The guarded pointer turns null once the timer has been deleted, so a caller may delete it
    // whether or not a box came.
    return timer;
}

} // namespace

// Drives the dialog through its public methods against a fake controller. Before each test init()
// loads the controller with a small configuration and leaves the display's mirrors empty, so
// whatever the display then knows came from the link or a file. Results are judged by three
// things: the text of the message box, the files under the temporary root and the controller's
// request log. Tests that swap the global shell runner put the recorder back once the dialog is
// built, since the media are probed in its constructor.
class TestGlobalFolder : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void downloadMatchesCacheAndUploadSendsNothing();
    void downloadIsListedWhenReopened();
    void linksOutOfTheMedium();
    void uploadSendsChangedBlocksPastUnknownOne();
    void uploadReadsNothingThroughASwappedFolder();
    void repeatedAnswerIsNotTheNextPiece();
    void badFiles_data();
    void badFiles();
    void unopenableFileSaysWhy();
    void downloadCancelWritesNoFile();
    void passwordProtected();
    void unusableNames_data();
    void unusableNames();
    void missingFolderShowsSaveBox();
    void media_data();
    void media();
    void recordedProbeIsNotMounted();
    void listRulesAndDelete();
    void ellipsis_data();
    void ellipsis();
    void rendering();
    void opensCentredOverTheEditor();
    void deleteFollowsNoSwappedFolder();

private:
    // The controller holds spark (present) and idle (present), the display
    // nothing; the configuration is named "tune1".
    void controllerConfiguration();
    QString runDialogDownload(dlgGlobalFolder &d, const char *dir);
};

void TestGlobalFolder::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestGlobalFolder::cleanupTestCase()
{
    closeBlockLink();
    icf_reset();
}

void TestGlobalFolder::init()
{
    // Each mount probe is answered with 1, grep's status for no match, so a dialog sees no
    // removable medium and starts in /internal unless a test arranges otherwise.
    m_root->shell().clear();
    for (const char *p : {"/media/sda1", "/media/sdb1", "/media/mmcblk1p1"})
        m_root->shell().script(QStringLiteral("mount | grep \"%1\"").arg(p), 1);
    controllerConfiguration();
    // Cleared last, so the log holds only what the test itself causes.
    m_blocks->clearLog();
}

void TestGlobalFolder::cleanup()
{
    // Code 0 takes back the failure set by passwordProtected(), which would otherwise hit every
    // later test.
    m_blocks->failCommand(icf_command(ICF_GLOBAL, ICF_OP_CRC), 0);
    // Removes downloads and the cache file together; the empty folder is made again because the
    // next dialog opens there.
    QDir(m_root->real("/internal")).removeRecursively();
    QDir().mkpath(m_root->real("/internal"));
    QDir(m_root->real("/media/sda1")).removeRecursively();
    QDir(m_root->real("/media/sda1x")).removeRecursively();
    // Left in place, the mount table of linksOutOfTheMedium() would make a later dialog find a
    // stick.
    QFile::remove(m_root->real("/proc/mounts"));
}

void TestGlobalFolder::controllerConfiguration()
{
    icf_reset();
    setName("tune1");
    setPresent(ICF_SPARK);
    setPresent(ICF_IDLE);
    // The global block's header words are set by hand: fill() would write its pattern over the
    // name and the present words.
    icf_set_word(gConfig, 0, ICF_GLOBAL);
    icf_set_word(gConfig, 8, GCONFIG_SIZE);
    fill(ICF_SPARK, 3);
    fill(ICF_IDLE, 5);
    // Has to come before the reset below, as the controller's images are taken from the mirrors.
    m_blocks->copyFromMirrors();
    icf_reset(); // the display knows nothing yet
}

// Downloads into dir and returns the text of the message box that was raised, or an empty string
// if there was none. The answering timer is started first because global_download() does not
// return while a box is open.
QString TestGlobalFolder::runDialogDownload(dlgGlobalFolder &d, const char *dir)
{
    QString seen;
    QPointer<QTimer> answering = answerBox(&seen);
    d.global_download(dir);
    delete answering; // none came
    return seen;
}

void TestGlobalFolder::downloadMatchesCacheAndUploadSendsNothing()
{
    dlgGlobalFolder d(nullptr);
    QVERIFY(d.isReady());
    QCOMPARE(runDialogDownload(d, "/internal"), QString()); // no box
    const QByteArray file = m_root->readFile("/internal/tune1.zarn");
    // Writes the mirrors the download has just filled to config.zarn, so the two files must agree
    // byte for byte.
    utilGlobalFolder().global_save_to_cache();
    QCOMPARE(file, m_root->readFile("/internal/config.zarn"));
    // Greater than the sum of the three blocks, because the file also has a header and a trailer.
    QVERIFY(file.size() > int(GCONFIG_SIZE + ICF_SPARK_SIZE + ICF_IDLE_SIZE));
    QCOMPARE(d.fileList()->findItems("tune1.zarn", Qt::MatchExactly).size(), 1);
    runDialogDownload(d, "/internal"); // a second download adds no second entry
    QCOMPARE(d.fileList()->findItems("tune1.zarn", Qt::MatchExactly).size(), 1);

    // File and controller now hold the same configuration, so the CRC of each block matches and
    // none needs sending. Clearing the log keeps the download's requests out of the count.
    m_blocks->clearLog();
    d.fileList()->setCurrentItem(d.fileList()->findItems("tune1.zarn", Qt::MatchExactly)[0]);
    QString box;
    answerBox(&box);
    d.uploadFile();
    QCOMPARE(box, QStringLiteral("Turn the ignition power off and on for new configuration to "
                                 "take effect"));
    QVERIFY(writes(*m_blocks).isEmpty());
    QCOMPARE(m_blocks->log().size(), 3); // one CRC query per block
}

void TestGlobalFolder::downloadIsListedWhenReopened()
{
    {
        // This dialog is gone before the next is built, so the new one can list the file only by
        // reading the folder.
        dlgGlobalFolder d(nullptr);
        QCOMPARE(runDialogDownload(d, "/internal"), QString());
    }
    QVERIFY(QFileInfo::exists(m_root->real("/internal/tune1.zarn")));
    dlgGlobalFolder again(nullptr);
    const auto found = again.fileList()->findItems("tune1.zarn", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // Called directly because setCurrentItem() alone does not emit a click; the click is what
    // enables the button, the current item is what gets uploaded.
    again.itemClicked(found[0]);
    again.fileList()->setCurrentItem(found[0]);
    QVERIFY(again.uploadButton()->isEnabled());
    QString box;
    answerBox(&box);
    again.uploadFile();
    QCOMPARE(box, QStringLiteral("Turn the ignition power off and on for new configuration to "
                                 "take effect"));
}

void TestGlobalFolder::linksOutOfTheMedium()
{
    // Beside the root: a folder with a configuration in it, and a file.
    QTemporaryDir beside;
    QVERIFY(QDir().mkpath(beside.path() + "/folder"));
    const auto put = [](const QString &path, const QByteArray &data) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    QVERIFY(put(beside.path() + "/folder/x.zarn", "outside"));
    QVERIFY(put(beside.path() + "/secret.zarn", "outside too"));
    // A snapshot of names and contents under the outside folder. A directory cannot be opened for
    // reading and is noted as "dir"; the list is sorted because the iterator promises no order.
    const auto besideContents = [&beside] {
        QStringList out;
        QDirIterator it(beside.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            out << f.fileName() + '=' + (f.open(QIODevice::ReadOnly) ? f.readAll() : "dir");
        }
        out.sort();
        return out;
    };
    const QStringList before = besideContents();

    // A stick with links out of it: a folder, the file a download would
    // write, and a configuration to upload.
    QVERIFY(m_root->writeFile("/media/sda1/own.zarn", "x"));
    QVERIFY(m_root->writeFile("/proc/mounts", "/dev/sda1 /media/sda1 vfat rw 0 0\n"));
    QVERIFY(QFile::link(beside.path() + "/folder", m_root->real("/media/sda1/out")));
    // The controller's configuration is named tune1, so this link lies exactly where the download
    // wants to write.
    QVERIFY(QFile::link(beside.path() + "/secret.zarn", m_root->real("/media/sda1/tune1.zarn")));
    QVERIFY(QFile::link(beside.path() + "/secret.zarn", m_root->real("/media/sda1/up.zarn")));
    // A sibling whose name starts as the stick's does, and a link to it.
    QVERIFY(m_root->writeFile("/media/sda1x/tune1.zarn", "the sibling's"));
    QVERIFY(m_root->writeFile("/media/sda1x/y.zarn", "the sibling's too"));
    QVERIFY(QFile::link(m_root->real("/media/sda1x"), m_root->real("/media/sda1/twin")));
    QVERIFY(
        QFile::link(m_root->real("/media/sda1x/y.zarn"), m_root->real("/media/sda1/twin.zarn")));
    platform::SystemShell system; // the mount table says the stick is in
    platform::setShellRunner(&system);
    // Held by pointer so that the dialog can be destroyed before the last comparison. The system
    // shell is needed only while the constructor probes the media.
    auto d = std::make_unique<dlgGlobalFolder>(nullptr);
    platform::setShellRunner(&m_root->shell());
    QCOMPARE(d->currentDirectory(), QStringLiteral("/media/sda1"));

    // Whether the link is listed is left open: value(0) is a null item if it is not. Either way
    // the dialog must stay on the stick.
    d->itemClicked(d->fileList()->findItems("out", Qt::MatchExactly).value(0));
    QCOMPARE(d->currentDirectory(), QStringLiteral("/media/sda1"));
    QVERIFY(d->fileList()->findItems("x.zarn", Qt::MatchExactly).isEmpty());

    d->itemClicked(d->fileList()->findItems("twin", Qt::MatchExactly).value(0));
    QCOMPARE(d->currentDirectory(), QStringLiteral("/media/sda1"));
    QVERIFY(d->fileList()->findItems("y.zarn", Qt::MatchExactly).isEmpty());

    QVERIFY(runDialogDownload(*d, "/media/sda1").startsWith("Error saving GCF:\n"));
    // Removes the link itself, not the file it points to, so that the same download can be tried
    // against a link to the sibling's file.
    QVERIFY(QFile::remove(m_root->real("/media/sda1/tune1.zarn")));
    QVERIFY(QFile::link(m_root->real("/media/sda1x/tune1.zarn"),
                        m_root->real("/media/sda1/tune1.zarn")));
    QVERIFY(runDialogDownload(*d, "/media/sda1").startsWith("Error saving GCF:\n"));
    QCOMPARE(m_root->readFile("/media/sda1x/tune1.zarn"), QByteArray("the sibling's"));

    // Uploads through a link out of the root and through one to the
    // sibling's file are refused before anything is read.
    m_blocks->clearLog();
    for (const char *name : {"up.zarn", "twin.zarn"}) {
        // Both links are listed, so it is the upload that has to refuse them, not the listing.
        const auto up = d->fileList()->findItems(name, Qt::MatchExactly);
        QCOMPARE(up.size(), 1);
        d->itemClicked(up[0]);
        d->fileList()->setCurrentItem(up[0]);
        QString box;
        answerBox(&box);
        d->uploadFile();
        QVERIFY2(box == QStringLiteral("Error reading .ZARN file"), name);
    }
    // Not even a CRC query was sent.
    QVERIFY(m_blocks->log().isEmpty());

    // Destroying the dialog first brings anything its destructor does into the comparison.
    d.reset();
    QCOMPARE(besideContents(), before);
}

void TestGlobalFolder::uploadSendsChangedBlocksPastUnknownOne()
{
    fill(ICF_SPARK, 9);
    setPresent(ICF_SPARK);
    // A file header, then a block with the unknown id 0x77 and length 20, its 12 header bytes plus
    // two words. The reader has to step over it by that length to reach the spark block.
    QByteArray body = words({0xDEADBEEF, 4, 12}) + words({0x77, 1, 20, 1, 2});
    body += mirrorBytes(ICF_SPARK);
    QVERIFY(m_root->writeFile("/internal/x.zarn", withTrailer(body)));
    // With the mirrors empty again, the spark data sent below can only come from the file.
    icf_reset();
    dlgGlobalFolder d(nullptr);
    // The first argument selects a dry run, which accepts the file without sending anything.
    QVERIFY(d.global_upload(true, "/internal/x.zarn"));
    QVERIFY(writes(*m_blocks).isEmpty());
    QVERIFY(d.global_upload(false, "/internal/x.zarn"));
    const QStringList w = writes(*m_blocks);
    // Blocks go out in pieces of 1024 bytes and the division rounds up: 2500 bytes would take
    // (2500 + 1023) / 1024 = 3 writes.
    QCOMPARE(w.size(), int((ICF_SPARK_SIZE + 1023) / 1024));
    QVERIFY(w[0].startsWith("write a1 0 1024"));
    QCOMPARE(m_blocks->image(ICF_SPARK), mirrorBytes(ICF_SPARK));
}

// A controller that answers every request twice, and refuses the block's
// last piece: the answer about the piece before, coming again, is not the
// last piece's, so the upload says it failed rather than that it sent all.
void TestGlobalFolder::repeatedAnswerIsNotTheNextPiece()
{
    fill(ICF_SPARK, 9);
    setPresent(ICF_SPARK);
    const QByteArray body = words({0xDEADBEEF, 4, 12}) + mirrorBytes(ICF_SPARK);
    QVERIFY(m_root->writeFile("/internal/x.zarn", withTrailer(body)));
    icf_reset();
    // Offset of the last piece. The 1 is subtracted so that an exact multiple works too: 2048
    // bytes give 2047 / 1024 * 1024 = 1024, where the last piece starts, and not 2048, where the
    // block ends.
    const uint32_t last = (ICF_SPARK_SIZE - 1) / 1024 * 1024;
    m_blocks->failCommand(icf_command(ICF_SPARK, ICF_OP_WRITE), 9, 1, last);
    m_link->ecu().repeatReplies(-1);
    // A failing QVERIFY returns from the function at once, so the reset is left to a scope guard.
    // cleanup() takes back only the failure set on the global CRC query.
    const auto clear = qScopeGuard([this] {
        m_link->ecu().clearFaults();
        m_blocks->failCommand(icf_command(ICF_SPARK, ICF_OP_WRITE), 0);
    });
    dlgGlobalFolder d(nullptr);
    QString seen;
    answerBox(&seen);
    QVERIFY(!d.global_upload(false, "/internal/x.zarn"));
    // The controller's error 9 is shown as 109.
    QVERIFY2(seen.startsWith(QStringLiteral("There was an error (109)")),
             qPrintable(seen + m_blocks->log().join(" / ")));
    // The refused piece is the last write in the log, with the remainder of the block as its
    // length.
    QCOMPARE(writes(*m_blocks).last(),
             QStringLiteral("write a1 %1 %2 err 9").arg(last).arg(ICF_SPARK_SIZE - last));
}

// The folder holding the configuration is exchanged, again and again, with
// a link to a folder outside holding a valid configuration of the same
// name: no dry run opens the one outside (which the real run would send).
void TestGlobalFolder::uploadReadsNothingThroughASwappedFolder()
{
    fill(ICF_SPARK, 9);
    setPresent(ICF_SPARK);
    // The same valid bytes lie inside and outside, so the return value cannot tell which one was
    // read; that is left to the swap helper's own check.
    const QByteArray valid = withTrailer(words({0xDEADBEEF, 4, 12}) + mirrorBytes(ICF_SPARK));
    QVERIFY(m_root->writeFile("/media/sda1/configs/x.zarn", valid));
    QTemporaryDir outside;
    QFile far(outside.filePath("x.zarn"));
    QVERIFY(far.open(QIODevice::WriteOnly) && far.write(valid) == valid.size());
    far.close();
    icf_reset();
    dlgGlobalFolder d(nullptr);
    DialogSpy boxes("QMessageBox");
    FolderSwap swap(m_root->real("/media/sda1/configs"), outside.path());
    int accepted = 0;
    for (int i = 0; i < 200; ++i)
        swap.operation(
            [&] { accepted += d.global_upload(true, "/media/sda1/configs/x.zarn") ? 1 : 0; });
    // Without a swap, or without a single accepted run, the other checks would pass while proving
    // nothing.
    QVERIFY(swap.swaps() > 0);
    QVERIFY2(swap.clean(), swap.summary("upload dry runs"));
    QVERIFY(accepted > 0);
    QVERIFY(writes(*m_blocks).isEmpty());
}

void TestGlobalFolder::badFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("realRunRefuses"); // also when started without a dry run
    // Qt calls this function once before the rows and init() before each row, so the filled mirror
    // is gone when a row runs. Only the copied bytes are kept.
    fill(ICF_IDLE, 1);
    const QByteArray head = words({0xDEADBEEF, 4, 12});
    const QByteArray idle = mirrorBytes(ICF_IDLE);
    QByteArray flipped = withTrailer(head + idle);
    // One bit of the stored CRC is turned over; the blocks themselves stay intact.
    flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 1);
    QByteArray wrongLength = idle;
    const uint32_t len = 24;
    // Byte 8 of a block holds its length, here set to 24 in place of the real size.
    std::memcpy(wrongLength.data() + 8, &len, 4);
    QTest::newRow("empty") << QByteArray() << "The configuration file is empty\n" << true;
    QTest::newRow("bad magic") << withTrailer(words({0xDEADBEEE, 4, 12}) + idle)
                               << "Unsupported or bad configuration file\n"
                               << true;
    QTest::newRow("bad version") << withTrailer(words({0xDEADBEEF, 3, 12}) + idle)
                                 << "Unsupported or bad configuration file\n"
                                 << true;
    // The only row with false: this file is not tried without a dry run.
    QTest::newRow("flipped crc") << flipped << "Error, corrupt .ZARN file" << false;
    // The block's header promises the full idle size, but only 100 bytes follow.
    QTest::newRow("short block") << head + idle.left(100) << "Error, corrupt .ZARN file" << true;
    // Six bytes are less than a 12-byte header, which gives the reading error and not the corrupt
    // one.
    QTest::newRow("ends in a header") << head + idle.left(6) << "Error reading .ZARN file" << true;
    // The first block really is 24 bytes long, as its header says, and a complete block follows
    // it. What is wrong is that 24 is not the size of the idle block.
    QTest::newRow("length differs from block")
        << withTrailer(head + wrongLength.left(24) + idle) << "Error, corrupt .ZARN file" << true;
    // A block cannot be shorter than its own 12-byte header; stepping on by 8 would land inside
    // it. The id is unknown, so there is no known size to compare with.
    QTest::newRow("length below header")
        << withTrailer(head + words({0x77, 1, 8})) << "Error, corrupt .ZARN file" << true;
}

// A file the upload may not open (a pipe in its place) is refused with its
// reason, never taken for an empty one.
void TestGlobalFolder::unopenableFileSaysWhy()
{
    // A plain blocking open of a pipe for reading waits for a writer, and there is none here, so
    // such an open would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(m_root->real("/internal/pipe.zarn")).constData(), 0600) ==
            0);
    icf_reset();
    dlgGlobalFolder d(nullptr);
    QString seen;
    answerBox(&seen);
    QVERIFY(!d.global_upload(true, "/internal/pipe.zarn"));
    QVERIFY2(seen.startsWith("The configuration file cannot be read: "), qPrintable(seen));
    QVERIFY(writes(*m_blocks).isEmpty());
}

void TestGlobalFolder::badFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, box);
    QFETCH(bool, realRunRefuses);
    QVERIFY(m_root->writeFile("/internal/bad.zarn", file));
    icf_reset();
    dlgGlobalFolder d(nullptr);
    d.fileList()->setCurrentItem(d.fileList()->findItems("bad.zarn", Qt::MatchExactly)[0]);
    QString seen;
    answerBox(&seen);
    d.uploadFile(); // the dry run stops it
    QCOMPARE(seen, box);
    QVERIFY(!d.progressWindow());
    if (realRunRefuses) {
        answerBox(&seen);
        // Called without the dry run in front, so the real run has to find the error itself,
        // before its first write.
        QVERIFY(!d.global_upload(false, "/internal/bad.zarn"));
        QCOMPARE(seen, box);
    }
    QVERIFY(writes(*m_blocks).isEmpty());
    // The idle mirror is still all zero as icf_reset() left it, so nothing of the refused file
    // reached the display's data.
    QCOMPARE(mirrorBytes(ICF_IDLE), QByteArray(int(ICF_IDLE_SIZE), '\0'));
}

void TestGlobalFolder::downloadCancelWritesNoFile()
{
    dlgGlobalFolder d(nullptr);
    QTimer canceller;
    // The lambda holds d by reference, so the timer must not outlive the dialog; declared after
    // it, the timer is destroyed first.
    connect(&canceller, &QTimer::timeout, [&d] {
        if (d.progressWindow())
            d.progressWindow()->cancel();
    });
    // An interval of 0 fires on each pass of the event loop, so the transfer is cancelled soon
    // after its window appears.
    canceller.start(0);
    const QString box = runDialogDownload(d, "/internal");
    QCOMPARE(box, QStringLiteral("There was an error downloading configuration (255). Please "
                                 "check ECU connections, power and/or ECU protocol type."));
    QVERIFY(!QFileInfo::exists(m_root->real("/internal/tune1.zarn")));
    QVERIFY(!d.progressWindow());
}

void TestGlobalFolder::passwordProtected()
{
    // Error 6 on the CRC query of the global block is what the dialog reports as password
    // protection.
    m_blocks->failCommand(icf_command(ICF_GLOBAL, ICF_OP_CRC), 6);
    dlgGlobalFolder d(nullptr);
    QCOMPARE(runDialogDownload(d, "/internal"),
             QStringLiteral("This operation cannot be performed due to password protection."));
    // No file of any kind may be left, neither the configuration nor a cache.
    QVERIFY(QDir(m_root->real("/internal")).entryList(QDir::Files).isEmpty());
}

void TestGlobalFolder::unusableNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("box");
    const QString refused = QStringLiteral("Error saving GCF:\nThe configuration name cannot be "
                                           "used as a file name");
    QTest::newRow("../x") << QByteArray("../x") << refused;
    QTest::newRow("a/b") << QByteArray("a/b") << refused;
    QTest::newRow(".x") << QByteArray(".x") << refused;
    QTest::newRow("control") << QByteArray("\x01") << refused;
    // The empty expected text tells unusableNames() to compare only the beginning of the message.
    QTest::newRow("300 bytes, no NUL") << QByteArray(300, 'n') << QString(); // too long a name
}

void TestGlobalFolder::unusableNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, box);
    icf_reset();
    setName(name.left(260));
    // The field takes 260 bytes, so the 300-byte case is written past it directly and the name has
    // no end within its own field.
    if (name.size() > 260) // the name runs into the comment with no NUL
        std::memset(gConfig + GCONFIG_NAME_OFFSET, 'n', 300);
    // icf_reset() cleared the header, so the id is put back before the controller takes its copy.
    icf_set_word(gConfig, 0, ICF_GLOBAL);
    m_blocks->copyFromMirrors();
    icf_reset();
    dlgGlobalFolder d(nullptr);
    const QString seen = runDialogDownload(d, "/internal");
    if (box.isEmpty())
        QVERIFY(seen.startsWith("Error saving GCF:\n"));
    else
        QCOMPARE(seen, box);
    // The whole root is searched and not just /internal, because a name such as "../x" would put
    // its file one folder higher.
    QDirIterator it(m_root->path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QVERIFY2(!f.contains("/x") && !f.endsWith("/b") && !f.contains("nnnn"), qPrintable(f));
    }
}

void TestGlobalFolder::missingFolderShowsSaveBox()
{
    QVERIFY(m_root->writeFile("/internal/tune1.zarn", "old"));
    dlgGlobalFolder d(nullptr);
    // The folder does not exist. The download must fail there and not fall back to /internal,
    // where an older file of the same name has to survive.
    const QString seen = runDialogDownload(d, "/internal/none");
    QVERIFY2(seen.startsWith("Error saving GCF:\n"), qPrintable(seen));
    // After the heading the reason may take at most 79 characters.
    QVERIFY(seen.size() <= int(strlen("Error saving GCF:\n")) + 79);
    QCOMPARE(m_root->readFile("/internal/tune1.zarn"), QByteArray("old"));
}

void TestGlobalFolder::media_data()
{
    QTest::addColumn<QList<int>>("mounted"); // exit status of the three probes
    QTest::addColumn<QList<bool>>("visible");
    QTest::addColumn<int>("checked");
    // The numbers are exit codes, so 0 means mounted. The fourth button, for /internal, is visible
    // in each row, and the first visible button is the checked one.
    QTest::newRow("none") << QList<int>{1, 1, 1} << QList<bool>{false, false, false, true} << 3;
    QTest::newRow("USB1 and SD") << QList<int>{0, 1, 0} << QList<bool>{true, false, true, true}
                                 << 0;
    QTest::newRow("USB2") << QList<int>{1, 0, 1} << QList<bool>{false, true, false, true} << 1;
}

void TestGlobalFolder::media()
{
    QFETCH(QList<int>, mounted);
    QFETCH(QList<bool>, visible);
    QFETCH(int, checked);
    const char *points[3] = {"/media/sda1", "/media/sdb1", "/media/mmcblk1p1"};
    m_root->shell().clear();
    TempRoot &root = *m_root;
    // A new recorder holds this row's answers, so those scripted by init() play no part.
    platform::ShellRecorder fresh;
    for (int i = 0; i < 3; ++i)
        fresh.script(QStringLiteral("mount | grep \"%1\"").arg(points[i]), mounted[i]);
    platform::setShellRunner(&fresh);
    dlgGlobalFolder d(nullptr);
    platform::setShellRunner(&root.shell());
    // isHidden() and not isVisible(), since the dialog is never shown and isVisible() would be
    // false for every button.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(!d.mediumButton(i)->isHidden(), visible[i]);
    QVERIFY(d.mediumButton(checked)->isChecked());
    const char *roots[4] = {"/media/sda1", "/media/sdb1", "/media/mmcblk1p1", "/internal"};
    QCOMPARE(d.currentDirectory(), QString::fromLatin1(roots[checked]));
    QCOMPARE(d.getTargetPath(), QString::fromLatin1(roots[checked]));
}

void TestGlobalFolder::recordedProbeIsNotMounted()
{
    platform::SystemShell system; // host mode: mount tests are answered, not run
    platform::setShellRunner(&system);
    // No mount table is written under the root here, unlike in linksOutOfTheMedium(), so no stick
    // is found and /internal is chosen.
    dlgGlobalFolder d(nullptr);
    platform::setShellRunner(&m_root->shell());
    for (int i = 0; i < 3; ++i)
        QVERIFY(d.mediumButton(i)->isHidden());
    QVERIFY(d.mediumButton(3)->isChecked());
}

void TestGlobalFolder::listRulesAndDelete()
{
    QVERIFY(m_root->writeFile("/internal/sub/deep/a.zarn", "x"));
    QVERIFY(m_root->writeFile("/internal/b.zarn", "x"));
    QVERIFY(m_root->writeFile("/internal/a*b.zarn", "x"));
    QVERIFY(m_root->writeFile("/internal/notes.txt", "x"));
    dlgGlobalFolder d(nullptr);
    const auto texts = [&d] {
        QStringList t;
        for (int i = 0; i < d.fileList()->count(); ++i)
            t << d.fileList()->item(i)->text();
        return t;
    };
    // Files with another ending are left out, folders are listed, and the top folder has no ".."
    // entry, while the subfolder below has one.
    QCOMPARE(texts(), (QStringList{"a*b.zarn", "b.zarn", "sub"}));
    QCOMPARE(d.fileList()->currentRow(), -1);
    d.itemClicked(d.fileList()->findItems("sub", Qt::MatchExactly)[0]);
    QCOMPARE(d.currentDirectory(), QStringLiteral("/internal/sub"));
    QCOMPARE(texts(), (QStringList{"..", "deep"}));
    d.itemClicked(d.fileList()->findItems("..", Qt::MatchExactly)[0]);
    QCOMPARE(d.currentDirectory(), QStringLiteral("/internal"));

    // The name contains a wildcard character; it is listed like the others, but deleting leaves
    // the file in place.
    d.fileList()->setCurrentItem(d.fileList()->findItems("a*b.zarn", Qt::MatchExactly)[0]);
    d.deleteFile();
    QVERIFY(QFileInfo::exists(m_root->real("/internal/a*b.zarn")));
    auto *b = d.fileList()->findItems("b.zarn", Qt::MatchExactly)[0];
    d.itemClicked(b);
    QVERIFY(d.uploadButton()->isEnabled());
    d.fileList()->setCurrentItem(b);
    QCOMPARE(d.getCurrentItem(), QStringLiteral("b.zarn"));
    d.deleteFile();
    QVERIFY(!QFileInfo::exists(m_root->real("/internal/b.zarn")));
    QCOMPARE(texts(), (QStringList{"a*b.zarn", "sub"}));
    // After the deletion no entry is selected, so a second Delete has no file name to work on.
    QCOMPARE(d.getCurrentItem(), QString());
}

void TestGlobalFolder::ellipsis_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("result");
    QTest::newRow("short") << "abc" << 49 << "abc";
    // Five characters are too few for a useful cut, so the text comes back whole although it is
    // longer than the maximum.
    QTest::newRow("tiny maximum") << "abcdefghij" << 5 << "abcdefghij";
    // Three characters, three dots and four characters make exactly 10; the tail gets the odd one.
    QTest::newRow("cut") << "abcdefghijklmnop" << 10 << "abc...mnop";
    QTest::newRow("at maximum") << QString(49, 'x') << 49 << QString(49, 'x');
    // 22 + 3 + 23 = 48 characters, one below the maximum of 49.
    QTest::newRow("name of 60") << QString(30, 'a') + QString(30, 'b') << 49
                                << QString(22, 'a') + "..." + QString(23, 'b');
}

void TestGlobalFolder::ellipsis()
{
    QFETCH(QString, text);
    QFETCH(int, maximum);
    QFETCH(QString, result);
    QCOMPARE(ellipse_string(text, maximum), result);
}

void TestGlobalFolder::rendering()
{
    QVERIFY(m_root->writeFile("/media/sda1/race.zarn", "x"));
    QVERIFY(m_root->writeFile("/media/sda1/street.zarn", "x"));
    QDir().mkpath(m_root->real("/media/sda1/old"));
    platform::ShellRecorder fresh;
    fresh.script("mount | grep \"/media/sda1\"", 0);
    // The shorter text answers the two other probes, while the stick keeps its own entry above;
    // the button checks below depend on this.
    fresh.script("mount | grep", 1);
    platform::setShellRunner(&fresh);
    icf_reset();
    setName("A rather long configuration name for the street car, version 12");
    dlgGlobalFolder d(nullptr);
    platform::setShellRunner(&m_root->shell());
    QVERIFY(!d.mediumButton(0)->isHidden());
    QVERIFY(d.mediumButton(1)->isHidden());
    QVERIFY(d.mediumButton(2)->isHidden());
    d.resize(750, d.height());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Saves a picture to look at when the variable is set; the result of the test does not depend
    // on it.
    if (qEnvironmentVariableIsSet("VELTRA_KEEP_GRABS"))
        d.grab().save(QStringLiteral("/tmp/globalfolder.png"));
    // Two files and the folder; the top of a medium has no ".." entry.
    QCOMPARE(d.fileList()->count(), 3);
}

// Like every other chooser it opens in the middle of the editor that
// opened it, not at its top left corner.
void TestGlobalFolder::opensCentredOverTheEditor()
{
    QWidget editor;
    editor.setGeometry(0, 0, 800, 480);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    dlgGlobalFolder d(&editor);
    QRect place;
    // Set up before exec(), which blocks until the dialog is closed. The geometry is read while
    // the dialog is open, and reject() lets exec() return.
    answerNextModal([&place](QWidget *w) {
        place = w->frameGeometry();
        static_cast<QDialog *>(w)->reject();
    });
    d.exec();
    QVERIFY(!place.isEmpty());
    // The editor's centre is (400, 240). A few pixels are allowed because QRect::center() rounds
    // down: a dialog 750 wide at x = 25 has its centre at 399.
    QVERIFY2((place.center() - QPoint(400, 240)).manhattanLength() <= 4,
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(place.x())
                            .arg(place.y())
                            .arg(place.width())
                            .arg(place.height())));
    QVERIFY(QRect(0, 0, 800, 480).contains(place));
}

// The folder shown is swapped for a link to a folder outside holding a file
// of the same name after it was listed: Delete removes nothing there, nor
// the file moved aside, and the entry stays listed.
void TestGlobalFolder::deleteFollowsNoSwappedFolder()
{
    Beside beside;
    QVERIFY(m_root->writeFile("/internal/sub/a.zarn", "kept"));
    QFile twin(beside.folder() + "/a.zarn");
    QVERIFY(twin.open(QIODevice::WriteOnly) && twin.write("outside") == 7);
    twin.close();
    const QStringList outside = beside.contents();
    dlgGlobalFolder d(nullptr);
    d.itemClicked(d.fileList()->findItems("sub", Qt::MatchExactly)[0]);
    auto *item = d.fileList()->findItems("a.zarn", Qt::MatchExactly)[0];
    d.itemClicked(item);
    // The entry is chosen while the folder is still the real one, so deleteFile() works from a
    // listing that no longer matches the disk.
    d.fileList()->setCurrentItem(item);

    // The folder is moved aside and not removed, so the listed file still exists and can be
    // checked as well.
    QVERIFY(QDir().rename(m_root->real("/internal/sub"), m_root->real("/internal/aside")));
    QVERIFY(QFile::link(beside.folder(), m_root->real("/internal/sub")));
    d.deleteFile();
    QCOMPARE(m_root->readFile("/internal/aside/a.zarn"), QByteArray("kept"));
    QCOMPARE(beside.contents(), outside);
    // Nothing was deleted, so the list must not pretend otherwise.
    QCOMPARE(d.fileList()->findItems("a.zarn", Qt::MatchExactly).size(), 1);
}

QTEST_MAIN(TestGlobalFolder)
#include "tst_globalfolder.moc"
