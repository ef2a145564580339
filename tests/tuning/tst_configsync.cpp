// Synchronising every present block with the controller: what is queried and
// read, the progress dialog and its Cancel, the blank and unreachable
// controller, and when sync_all_icf saves the cache.
#include "fakecontroller/fakeblocks.h"
#include "gauges/stylesheets.h"
#include "mainwindow/startup.h"
#include "support/blocklinktest.h"
#include "support/messagelog.h"
#include "support/temproot.h"
#include "tuning/files/utilglobalfolder.h"
#include "tuning/mirror/icf.h"

#include "support/outputcapture.h"

#include <QProgressBar>
#include <QProgressDialog>
#include <QtTest>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

const QString cache = QStringLiteral("/internal/config.zarn");

// Watches for progress dialogs being shown; can act on each one.
class ProgressSpy : public QObject {
public:
    explicit ProgressSpy(std::function<void(QProgressDialog *)> onShow = {})
        : m_onShow(std::move(onShow))
    {
        qApp->installEventFilter(this);
    }
    ~ProgressSpy() override { qApp->removeEventFilter(this); }
    QStringList shown; // "title|label"

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *dialog = qobject_cast<QProgressDialog *>(o);
        if (dialog && e->type() == QEvent::Show) {
            shown << dialog->windowTitle() + QLatin1Char('|') + dialog->labelText();
            if (m_onShow)
                m_onShow(dialog);
        }
        return false;
    }

private:
    std::function<void(QProgressDialog *)> m_onShow;
};

void setName(const char *name)
{
    std::memset(gConfig + GCONFIG_NAME_OFFSET, 0, 32);
    std::memcpy(gConfig + GCONFIG_NAME_OFFSET, name, std::strlen(name));
}

void setPresent(uint32_t id)
{
    std::memcpy(const_cast<unsigned char *>(icf_find(id)->present), "\1\0\0\0", 4);
}

QByteArray mirror(uint32_t id)
{
    return QByteArray(reinterpret_cast<const char *>(getIcfPointer(int(id))),
                      int(icf_mirror_size(id)));
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QStringList onlyReads(const QStringList &log)
{
    return log.filter(QRegularExpression(QStringLiteral("^read ")));
}

} // namespace

class TestConfigSync : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void nothingChanged();
    void onlyDifferingPieceRead();
    void newGlobalBlockBringsNewBlock();
    void notSynchronised_data();
    void notSynchronised();
    void cancelAfterFirstPiece();
    void blockFailures_data();
    void blockFailures();
    void repeatedAnswerIsNotTheNextPiece();
    void syncAllSavesOnlyWhenRead();
    void cacheAfterUnfinishedSync_data();
    void cacheAfterUnfinishedSync();
};

void TestConfigSync::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestConfigSync::cleanupTestCase()
{
    closeBlockLink();
}

// Display and controller agree on a configuration "Street" with the fuel,
// system and io blocks.
void TestConfigSync::init()
{
    g_debuggingenabled = 0;
    QFile::remove(m_root->real(cache));
    icf_reset();
    setName("Street");
    icf_set_word(gConfig, 0, ICF_GLOBAL);
    icf_set_word(gConfig, 8, GCONFIG_SIZE);
    for (uint32_t id : {ICF_FUEL, ICF_SYSTEM, ICF_IO}) {
        setPresent(id);
        unsigned char *m = getIcfPointer(int(id));
        for (uint32_t i = 0; i < icf_mirror_size(id); ++i)
            m[i] = uchar(i * 31 + id);
        icf_set_word(m, 0, id);
        icf_set_word(m, 4, 1);
        icf_set_word(m, 8, icf_mirror_size(id));
    }
    m_blocks->copyFromMirrors();
    m_blocks->clearLog();
}

void TestConfigSync::nothingChanged()
{
    QString style;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::WindowFlags flags;
    ProgressSpy spy([&](QProgressDialog *dialog) {
        style = dialog->styleSheet();
        modality = dialog->windowModality();
        flags = dialog->windowFlags();
    });
    QCOMPARE(utilGlobalFolder().global_download_sync(), 254);
    QCOMPARE(m_blocks->log(),
             (QStringList{"crc ef 0 4728", "crc a0 0 18644", "crc a7 0 64456", "crc a3 0 119572"}));
    QCOMPARE(spy.shown, QStringList{"Retrieving|Downloading EFI Configuration\nStreet"});
    QCOMPARE(style, progressStyle);
    QCOMPARE(modality, Qt::WindowModal);
    const Qt::WindowFlags onTop =
        Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
    QCOMPARE(flags & onTop, onTop);
}

void TestConfigSync::onlyDifferingPieceRead()
{
    m_blocks->setWord(ICF_IO, 50000, 0x12345678);
    QCOMPARE(utilGlobalFolder().global_download_sync(), 0);
    const QStringList log = m_blocks->log();
    QCOMPARE(onlyReads(log), QStringList{"read a3 49152 4096"});
    QCOMPARE(log.size(), 4 + 30 + 1); // whole-block CRCs, io's 30 pieces, one read
    QCOMPARE(mirror(ICF_IO), m_blocks->image(ICF_IO));
}

// The controller's global block decides which blocks exist: a block the
// display did not know of is synchronised from the new global block.
void TestConfigSync::newGlobalBlockBringsNewBlock()
{
    QByteArray global = m_blocks->image(ICF_GLOBAL);
    global.replace(1296 + 264 * 11, 4, QByteArray("\1\0\0\0", 4)); // traction present
    m_blocks->setImage(ICF_GLOBAL, global);
    m_blocks->setWord(ICF_TRACTION, 8, 5488);

    QCOMPARE(utilGlobalFolder().global_download_sync(), 0);
    QCOMPARE(onlyReads(m_blocks->log()), (QStringList{"read ef 0 4728", "read ab 0 4096"}));
    QCOMPARE(mirror(ICF_GLOBAL), global);
    QCOMPARE(mirror(ICF_TRACTION), m_blocks->image(ICF_TRACTION));
}

void TestConfigSync::notSynchronised_data()
{
    QTest::addColumn<bool>("blank");
    QTest::addColumn<uint>("gcfError");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("blank configuration") << true << 0u << 255 << QByteArray("ECU config is blank");
    QTest::newRow("controller refuses") << false << 6u << 106 << QByteArray();
}

// No progress dialog and no block exchange when the global block is blank or
// cannot be compared.
void TestConfigSync::notSynchronised()
{
    QFETCH(bool, blank);
    QFETCH(uint, gcfError);
    QFETCH(int, result);
    QFETCH(QByteArray, line);
    if (blank) {
        setName("");
        m_blocks->copyFromMirrors();
    }
    m_blocks->failCommand(icf_command(ICF_GLOBAL, ICF_OP_CRC), gcfError);
    ProgressSpy spy;
    OutputCapture err;
    QCOMPARE(utilGlobalFolder().global_download_sync(), result);
    m_blocks->failCommand(icf_command(ICF_GLOBAL, ICF_OP_CRC), 0);
    QVERIFY(err.text().contains(line));
    QCOMPARE(m_blocks->log().size(), 1);
    QVERIFY(m_blocks->log().at(0).startsWith("crc ef 0 4728"));
    QVERIFY(spy.shown.isEmpty());
}

// Cancel, pressed as soon as the first piece has been read, stops the
// synchronisation; the piece already read counts as a change. (Without the io
// block the first piece moves the bar past its starting value.)
void TestConfigSync::cancelAfterFirstPiece()
{
    icf_set_word(gConfig, 1296 + 264 * 5, 0);
    m_blocks->copyFromMirrors();
    m_blocks->setWord(ICF_FUEL, 100, 1);
    m_blocks->setWord(ICF_FUEL, 8200, 2);
    m_blocks->setWord(ICF_SYSTEM, 100, 3);
    ProgressSpy spy([](QProgressDialog *dialog) {
        auto *bar = dialog->findChild<QProgressBar *>();
        QObject::connect(bar, &QProgressBar::valueChanged, dialog, [dialog](int value) {
            if (value > 1)
                dialog->cancel();
        });
    });
    QCOMPARE(utilGlobalFolder().global_download_sync(), 0);
    QCOMPARE(onlyReads(m_blocks->log()), QStringList{"read a0 0 4096"});
    QVERIFY(!m_blocks->log().contains("crc a7 0 64456"));
}

void TestConfigSync::blockFailures_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QByteArray>("name");     // empty: none given
    QTest::addColumn<QList<uint>>("changed"); // offsets of words the controller changed
    QTest::addColumn<int>("op");              // the failing command
    QTest::addColumn<int>("count");           // how many of its exchanges fail
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<bool>("changedFlag");

    // A failed read ends the block at once: the later piece is not compared.
    QTest::newRow("read fails") << uint(ICF_FUEL) << QByteArray("fuel") << QList<uint>{5000, 13000}
                                << int(ICF_OP_READ) << 1 << 106
                                << QStringList{"read a0 4096 4096 err 6"} << false;
    // A failed whole-block query still walks the pieces.
    QTest::newRow("block query fails")
        << uint(ICF_SYSTEM) << QByteArray("system") << QList<uint>{64000} << int(ICF_OP_CRC) << 1
        << 0 << QStringList{"read a7 61440 3016"} << true;
    // A failed piece query skips that piece only...
    QTest::newRow("first piece query fails")
        << uint(ICF_FUEL) << QByteArray("fuel") << QList<uint>{100, 9000} << int(ICF_OP_CRC) << 2
        << 0 << QStringList{"read a0 8192 4096"} << true;
    // ... and is the block's result when it was the last piece's.
    QTest::newRow("last piece query fails")
        << uint(ICF_IDLE) << QByteArray() << QList<uint>{100} << int(ICF_OP_CRC) << 2 << 106
        << QStringList{} << false;
}

// Refreshing one block: which pieces are read when an exchange fails, and
// which failure becomes the block's result.
void TestConfigSync::blockFailures()
{
    QFETCH(uint, id);
    QFETCH(QByteArray, name);
    QFETCH(QList<uint>, changed);
    QFETCH(int, op);
    QFETCH(int, count);
    QFETCH(int, result);
    QFETCH(QStringList, reads);
    QFETCH(bool, changedFlag);
    for (uint offset : changed)
        m_blocks->setWord(id, offset, 0xC0FFEE);
    m_blocks->failCommand(icf_command(id, icf_op(op)), 6, count);
    const int size = int(icf_mirror_size(id));
    int progress = 0;
    bool wasChanged = false;

    MessageLog messages;
    QCOMPARE(utilGlobalFolder().get_icf(int(id), getIcfPointer(int(id)), size,
                                        name.isEmpty() ? nullptr : name.constData(), &progress,
                                        size, &wasChanged, nullptr),
             result);
    m_blocks->failCommand(icf_command(id, icf_op(op)), 0);
    QCOMPARE(onlyReads(m_blocks->log()), reads);
    QCOMPARE(wasChanged, changedFlag);
    // One whole line of the log, not an empty one before it.
    const QString errLine = (name.isEmpty() ? QByteArray("?") : name) + " ERR";
    QCOMPARE(messages.lines().contains(errLine), result != 0);
}

// A controller that answers a piece's CRC query twice: the second answer
// comes while the next piece is compared. Where the display holds the first
// piece's bytes in the second piece's place, that answer matches them, and
// taking it would leave the second piece as it is.
void TestConfigSync::repeatedAnswerIsNotTheNextPiece()
{
    unsigned char *fuel = getIcfPointer(int(ICF_FUEL));
    std::memcpy(fuel + 4096, fuel, 4096);
    m_blocks->copyFromMirrors();
    m_blocks->setWord(ICF_FUEL, 5000, 0xC0FFEE);
    m_link->ecu().repeatReplies(1, 1); // the first piece's, after the whole block's
    const int size = int(ICF_FUEL_SIZE);
    int progress = 0;
    bool changed = false;

    QCOMPARE(utilGlobalFolder().get_icf(int(ICF_FUEL), fuel, size, "fuel", &progress, size,
                                        &changed, nullptr),
             0);
    QVERIFY(changed);
    QCOMPARE(mirror(ICF_FUEL), m_blocks->image(ICF_FUEL));
}

void TestConfigSync::syncAllSavesOnlyWhenRead()
{
    // A cache of what the controller holds: the load fills the mirrors and
    // the synchronisation then finds nothing to read, so nothing is saved.
    // A save replaces the file, so an untouched cache keeps its inode.
    utilGlobalFolder().global_save_to_cache();
    const QByteArray saved = m_root->readFile(cache);
    const ino_t inode = inodeOf(m_root->real(cache));
    icf_reset();

    QTest::ignoreMessage(QtDebugMsg, "sync_all_icf");
    QCOMPARE(sync_all_icf(), 1);
    QCOMPARE(onlyReads(m_blocks->log()), QStringList{});
    QCOMPARE(inodeOf(m_root->real(cache)), inode);

    // One changed piece: read and saved.
    m_blocks->setWord(ICF_SYSTEM, 64000, 7);
    QTest::ignoreMessage(QtDebugMsg, "sync_all_icf");
    QCOMPARE(sync_all_icf(), 1);
    QVERIFY(m_root->readFile(cache) != saved);
    icf_reset();
    QCOMPARE(utilGlobalFolder().global_load_from_cache(), 1);
    QCOMPARE(mirror(ICF_SYSTEM), m_blocks->image(ICF_SYSTEM));
}

void TestConfigSync::cacheAfterUnfinishedSync_data()
{
    QTest::addColumn<bool>("cancel"); // else the new block's CRC query is refused
    QTest::newRow("cancelled before the new block") << true;
    QTest::newRow("new block's CRC query refused") << false;
}

// A new global block announces the traction block, which is then never read:
// the cache saved afterwards still reloads, into empty mirrors, with every
// block that was read.
void TestConfigSync::cacheAfterUnfinishedSync()
{
    QFETCH(bool, cancel);
    icf_set_word(gConfig, 1296 + 264 * 5, 0); // without io, as in cancelAfterFirstPiece
    m_blocks->copyFromMirrors();
    QByteArray global = m_blocks->image(ICF_GLOBAL);
    global.replace(1296 + 264 * 11, 4, QByteArray("\1\0\0\0", 4)); // traction present
    m_blocks->setImage(ICF_GLOBAL, global);
    m_blocks->setWord(ICF_TRACTION, 8, 5488);
    m_blocks->setWord(ICF_FUEL, 100, 1);
    std::unique_ptr<ProgressSpy> spy;
    if (cancel) {
        spy = std::make_unique<ProgressSpy>([](QProgressDialog *dialog) {
            auto *bar = dialog->findChild<QProgressBar *>();
            QObject::connect(bar, &QProgressBar::valueChanged, dialog, [dialog](int value) {
                if (value > 1)
                    dialog->cancel();
            });
        });
    } else {
        m_blocks->failCommand(icf_command(ICF_TRACTION, ICF_OP_CRC), 6);
    }
    QCOMPARE(utilGlobalFolder().global_download_sync(), 0);
    m_blocks->failCommand(icf_command(ICF_TRACTION, ICF_OP_CRC), 0);
    QVERIFY(!onlyReads(m_blocks->log()).contains("read ab 0 4096"));
    const QByteArray fuel = mirror(ICF_FUEL);
    QCOMPARE(fuel, m_blocks->image(ICF_FUEL));
    utilGlobalFolder().global_save_to_cache();

    icf_reset();
    QCOMPARE(utilGlobalFolder().global_load_from_cache(), 1);
    QCOMPARE(mirror(ICF_GLOBAL), global);
    QCOMPARE(mirror(ICF_FUEL), fuel);
    QCOMPARE(mirror(ICF_TRACTION), QByteArray(int(ICF_TRACTION_SIZE), '\0'));
}

QTEST_MAIN(TestConfigSync)
#include "tst_configsync.moc"
