// The fixed controller queries against the fake controller: the blocks they
// send, what they make of the replies and how they fail.
#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "support/outputcapture.h"
#include "support/temproot.h"
#include "tuning/mirror/gcf.h"
#include "tuning/mirror/icf.h"

#include <QtTest>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// All four fields in hex without a prefix, so one string comparison shows the whole header when it
// fails: command 83 with length 2348 reads 53/0/0/92c.
QString headerText(const USBCommandHeaderStruct &h)
{
    return QString::asprintf("%x/%x/%x/%x", h.command, h.tag, h.offset, h.length);
}

using Query = std::function<int()>;

// An I/O definition (host order) with input `number` named and in use.
QByteArray ioDefinition(int number, const QByteArray &name, const QByteArray &description)
{
    QByteArray io(IO_STRUCT_SIZE, '\0');
    // Inputs count from 1, so number 3 lies two records past IO_INPUTS_OFFSET.
    const int record = int(IO_INPUTS_OFFSET + IO_INPUT_SIZE * (number - 1));
    // Replacing as many bytes as are inserted overwrites in place and keeps the size at
    // IO_STRUCT_SIZE. The name has 18 bytes before the description starts; a longer one would be
    // cut into by it.
    io.replace(record, name.size(), name);
    io.replace(record + 18, description.size(), description);
    io[record + 44] = 1;
    return io;
}

// Returns a deep copy, so a later read into cached_io_struct does not change a value a test holds.
QByteArray heldIoStruct()
{
    return QByteArray(reinterpret_cast<const char *>(cached_io_struct), IO_STRUCT_SIZE);
}

} // namespace

// Needed for the Query column in commandHeaders_data. The macro has to stand at global scope, so
// it comes after the unnamed namespace.
Q_DECLARE_METATYPE(Query)

class QueriesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void commandHeaders_data();
    void commandHeaders();
    void systemInfoRereadKeepsController();
    void systemInfoFailureKeepsCache();
    void speedInputSearch_data();
    void speedInputSearch();
    void speedInputIndexBounds_data();
    void speedInputIndexBounds();
    void failedDisplayConfigurationStaysCleared();
    void ioStructReadInPartsThenCached();
    void ioStructFailedCrcQueryIsNotACacheHit();
    void ioStructPartFailureKeepsOldCopy();
    void globalBlockByCrc_data();
    void globalBlockByCrc();
    void logRecordsReadAsText();
    void lateAnswerIsNotTheNextRecord();
    void statusText_data();
    void statusText();

private:
    FakeController &ecu() { return m_link->ecu(); }
    std::vector<FakeController::Request> requests() { return ecu().requests(); }

    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<FakeControllerLink> m_link;
    std::unique_ptr<FakeQueries> m_queries;
    std::unique_ptr<FakeBlocks> m_blocks;
};

// One link and one fake controller serve the whole run. The temporary root is made first and the
// two fakes last, since they are built on the link's controller; cleanupTestCase takes them down
// with the fakes before the link and the root at the end.
void QueriesTest::initTestCase()
{
    m_root = std::make_unique<TempRoot>();
    m_link = std::make_unique<FakeControllerLink>();
    QVERIFY(m_link->isReady());
    m_queries = std::make_unique<FakeQueries>(ecu());
    m_blocks = std::make_unique<FakeBlocks>(ecu());
}

void QueriesTest::cleanupTestCase()
{
    m_queries.reset();
    m_blocks.reset();
    m_link.reset();
    m_root.reset();
}

// Drops what the queries cached, pending faults and recorded requests, so each test and row counts
// only its own blocks. The speed source is put back because speedInputSearch changes it. The fakes
// are not rebuilt here, so a test should set up the controller data it depends on.
void QueriesTest::init()
{
    canqueries_reset();
    ecu().clearFaults();
    ecu().clearRequests();
    local_to_zarn.odo_speed_source = 1;
}

// Each row holds a call that returns 0 on success and the one block it must send, as
// command/tag/offset/length in hex. CAN_ReadSystemInfo reports success as 1, so its row maps the
// result.
void QueriesTest::commandHeaders_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QByteArray>("sent");

    // Static, because the lambdas run in commandHeaders after this function has returned; it also
    // lets them use the variables without a capture.
    static uint8_t buffer[64];
    static const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static zarn_log_status status;
    static zarn_log_file_info info;
    QTest::newRow("system information") << Query([] { return CAN_ReadSystemInfo(1) == 1 ? 0 : -1; })
                                        << "53/0/0/92c" << QByteArray();
    QTest::newRow("display configuration")
        << Query([] { return CAN_GetLCDConfigurationfromZARN(0); }) << "42/0/0/2230"
        << QByteArray();
    QTest::newRow("read configuration bytes")
        << Query([] { return CAN_ReadFromZarnConfig(buffer, 0x120, 16); }) << "100c9/0/120/10"
        << QByteArray();
    // The payload goes out with each 4-byte word reversed, so 01 02 03 04 is expected as 04 03 02
    // 01.
    QTest::newRow("write configuration bytes")
        << Query([] { return CAN_WriteToZarnConfig(bytes, 0x40, 8); }) << "100ca/0/40/8"
        << QByteArray::fromHex("0403020108070605");
    QTest::newRow("log status") << Query([] { return CAN_LOG_GetStatus(&status); }) << "25/0/0/58"
                                << QByteArray();
    // The file index goes into both tag and offset. The length 1c is 28 bytes: a 24-byte name and
    // a 4-byte size, as lateAnswerIsNotTheNextRecord builds them.
    QTest::newRow("log file information")
        << Query([] { return CAN_LOG_GetLogFileInfo(&info, 1); }) << "26/1/1/1c" << QByteArray();
    QTest::newRow("delete all logs")
        << Query([] { return CAN_LOG_DeleteAllLogFiles(); }) << "28/0/0/0" << QByteArray();
    QTest::newRow("start logging")
        << Query([] { return CAN_LOG_StartLogging(); }) << "cc/0/0/0" << QByteArray();
    QTest::newRow("stop logging") << Query([] { return CAN_LOG_StopLogging(); }) << "cd/0/0/0"
                                  << QByteArray();
}

void QueriesTest::commandHeaders()
{
    QFETCH(Query, query);
    QFETCH(QString, header);
    QFETCH(QByteArray, sent);
    // The same replies are set up for each row, whichever query it runs. The image has to reach
    // past the read row's last byte, 0x120 + 16 = 0x130, and there are two logs so that index 1
    // exists.
    ecu().setImage(0x100C9, QByteArray(0x200, '\x5A'));
    ecu().setHandler(0x100CA,
                     [](const FakeController::Request &) { return FakeController::Reply::ok(); });
    m_queries->setLogs({{"A.DLZ", QByteArray(10, 'a')}, {"B.DLZ", QByteArray(20, 'b')}});

    QCOMPARE(query(), 0);
    const auto sentBlocks = requests();
    // Exactly one block: a repeated or additional query would fail here even if the result were
    // right.
    QCOMPARE(sentBlocks.size(), size_t(1));
    QCOMPARE(headerText(sentBlocks[0].header), header);
    QCOMPARE(sentBlocks[0].data, sent);
}

// The message appears when the controller is not the cached one, or when the argument is 1. The
// first read follows the reset in init, so it counts as new; the second finds the same controller
// and stays silent.
void QueriesTest::systemInfoRereadKeepsController()
{
    m_queries->setSystemInfo(4711, 0x06000102, 1, 0x20240101);
    {
        OutputCapture err;
        QCOMPARE(CAN_ReadSystemInfo(0), 1);
        QVERIFY(err.text().contains("new ECU detected (s/n:4711 v:6000102)\n"));
    }
    QCOMPARE(cached_ecu_info.serialnumber, 4711u);
    QCOMPARE(cached_ecu_info.datecode, 0x20240101u);
    QCOMPARE(cached_ecu_info.firmwareversion, 0x06000102u);
    QCOMPARE(cached_ecu_info.controllertype, 1);
    {
        // A capture of its own, so the text of the first read cannot be mistaken for output of
        // this one.
        OutputCapture err;
        QCOMPARE(CAN_ReadSystemInfo(0), 1);
        QVERIFY(!err.text().contains("new ECU detected"));
    }
    OutputCapture err;
    QCOMPARE(CAN_ReadSystemInfo(1), 1);
    QVERIFY(err.text().contains("new ECU detected"));
}

void QueriesTest::systemInfoFailureKeepsCache()
{
    m_queries->setSystemInfo(17, 0x06000000, 1);
    QCOMPARE(CAN_ReadSystemInfo(0), 1);
    // The controller now differs in serial number and version, so a failed read that still touched
    // the cache would show up below. Failure is reported as 0 here, not as an error code.
    m_queries->setSystemInfo(18, 0x05000000, 0);
    ecu().replyNext(FakeController::Reply::error(3));
    QCOMPARE(CAN_ReadSystemInfo(0), 0);
    QCOMPARE(cached_ecu_info.serialnumber, 17u);
    QCOMPARE(cached_ecu_info.firmwareversion, 0x06000000u);
}

// An input is found only if its name is "speed" in full, ignoring case, it is in use and the
// source is 3. The last three rows break one condition each and fall back to index 220.
void QueriesTest::speedInputSearch_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("index");

    QTest::newRow("capitals") << QByteArray("SPEED") << true << 3 << 302;
    QTest::newRow("longer name") << QByteArray("Speedo") << true << 3 << 220;
    QTest::newRow("not in use") << QByteArray("Speed") << false << 3 << 220;
    QTest::newRow("other speed source") << QByteArray("Speed") << true << 1 << 220;
}

void QueriesTest::speedInputSearch()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, inUse);
    QFETCH(int, source);
    QFETCH(int, index);
    m_queries->setInput(2, "Fuel Press");
    m_queries->setInput(5, name, inUse);
    local_to_zarn.odo_speed_source = source;

    QCOMPARE(CAN_GetLCDConfigurationfromZARN(0), 0);
    // Input 2 of the controller is element 1 here. The readable name also shows that text arrives
    // in reading order, not reversed by words.
    QCOMPARE(QByteArray(m_config.inputs[1].name), QByteArray("Fuel Press"));
    QCOMPARE(getSpeedInputBroadcastIdx(), index);
}

// Valid indexes run from 220 to 513. A value outside is not moved to the nearest bound: 514 gives
// 220, not 513.
void QueriesTest::speedInputIndexBounds_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("stored");
    QTest::newRow("last") << 513 << 513;
    QTest::newRow("past the last") << 514 << 220;
    QTest::newRow("first") << 220 << 220;
    QTest::newRow("below") << 219 << 220;
    QTest::newRow("inside") << 302 << 302;
}

void QueriesTest::speedInputIndexBounds()
{
    QFETCH(int, index);
    QFETCH(int, stored);
    setSpeedInputBroadcastIdx(index);
    QCOMPARE(getSpeedInputBroadcastIdx(), stored);
}

void QueriesTest::failedDisplayConfigurationStaysCleared()
{
    // Filled with a non-zero pattern first, so the zeros found after the failure must come from
    // the query itself.
    std::memset(&m_config, 0x55, sizeof m_config);
    ecu().replyNext(FakeController::Reply::error(6));
    // A controller error comes back as 100 plus its number: error 6 gives 106. The other tests
    // rely on the same rule, with 105, 109 and 104.
    QCOMPARE(CAN_GetLCDConfigurationfromZARN(0), 106);
    const lcd_config_t zero{};
    QVERIFY(std::memcmp(&m_config, &zero, sizeof zero) == 0);
}

void QueriesTest::ioStructReadInPartsThenCached()
{
    m_blocks->setImage(ICF_IO, ioDefinition(3, "MAP", "Manifold pressure"));
    // With argument 1 the call only reports whether a definition is held, and 255 means there is
    // none. Argument 0 asks the controller.
    QCOMPARE(CAN_GetIOStructfromZARN(1), 255); // nothing held yet
    QCOMPARE(CAN_GetIOStructfromZARN(0), 0);

    const auto sent = requests();
    // One CRC query and eight parts. The length 1d314 is 119572 bytes, which is seven parts of
    // 16384 and a last one of 4884.
    QCOMPARE(sent.size(), size_t(9));
    QCOMPARE(headerText(sent[0].header), QStringLiteral("60000a33/0/0/1d314"));
    // The tag carries the part number, counted from 1, and the offset follows from it: part 3
    // starts at 32768.
    for (uint32_t part = 1; part <= 8; ++part) {
        const uint32_t length = part < 8 ? 16384 : 4884;
        QCOMPARE(headerText(sent[part].header),
                 QString::asprintf("60000a31/%x/%x/%x", part, 16384 * (part - 1), length));
    }
    QCOMPARE(heldIoStruct(), m_blocks->image(ICF_IO));

    ecu().clearRequests();
    QCOMPARE(CAN_GetIOStructfromZARN(0), 0);
    QCOMPARE(requests().size(), size_t(1)); // the CRC only
    QCOMPARE(CAN_GetIOStructfromZARN(1), 0);
}

// Nothing is held before the query, so the failure must reach the caller as 105 and leave the
// state at "nothing held" (255). A zero result would let callers use an empty definition.
void QueriesTest::ioStructFailedCrcQueryIsNotACacheHit()
{
    ecu().replyNext(FakeController::Reply::error(5));
    QCOMPARE(CAN_GetIOStructfromZARN(0), 105);
    QCOMPARE(CAN_GetIOStructfromZARN(1), 255);
}

// Three good parts arrive before the failure. The old definition must still be whole, so the parts
// may not go straight into the held copy.
void QueriesTest::ioStructPartFailureKeepsOldCopy()
{
    const QByteArray old = ioDefinition(1, "Old", "first definition");
    m_blocks->setImage(ICF_IO, old);
    QCOMPARE(CAN_GetIOStructfromZARN(0), 0);

    // The fourth part of the new definition fails.
    m_blocks->setImage(ICF_IO, ioDefinition(1, "New", "second definition"));
    // This handler replaces the one from FakeBlocks and has to send wire order itself. The image
    // can be swapped once and then cut, because the part offsets are multiples of 4 and no word is
    // split.
    const QByteArray wire = FakeController::swapped(m_blocks->image(ICF_IO));
    ecu().setHandler(CMD_IO_STRUCT_READ, [wire](const FakeController::Request &r) {
        if (r.header.tag == 4)
            return FakeController::Reply::error(9);
        return FakeController::Reply::ok(wire.mid(int(r.header.offset), int(r.header.length)));
    });
    QCOMPARE(CAN_GetIOStructfromZARN(0), 109);
    QCOMPARE(heldIoStruct(), old);

    // The new definition is read in full next time.
    m_blocks.reset(); // its handlers replace the failing one
    m_blocks = std::make_unique<FakeBlocks>(ecu());
    m_blocks->setImage(ICF_IO, ioDefinition(1, "New", "second definition"));
    // This succeeds only if the failed attempt did not record the new definition as held;
    // otherwise the matching CRC would end the call with the old bytes in place.
    QCOMPARE(CAN_GetIOStructfromZARN(0), 0);
    QCOMPARE(heldIoStruct(), m_blocks->image(ICF_IO));
}

// The expected exchanges show the saving: equal CRCs end after the query, different ones lead to a
// read of the whole block, and a failed query stops with 104 and no read.
void QueriesTest::globalBlockByCrc_data()
{
    QTest::addColumn<bool>("same");
    QTest::addColumn<uint32_t>("crcError");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("exchanges");

    QTest::newRow("unchanged") << true << 0u << 0 << QStringList{"crc ef 0 4728"};
    QTest::newRow("changed") << false << 0u << 0 << QStringList{"crc ef 0 4728", "read ef 0 4728"};
    QTest::newRow("CRC query failed") << false << 4u << 104 << QStringList{"crc ef 0 4728 err 4"};
}

void QueriesTest::globalBlockByCrc()
{
    QFETCH(bool, same);
    QFETCH(uint32_t, crcError);
    QFETCH(int, result);
    QFETCH(QStringList, exchanges);
    QByteArray block(int(GCONFIG_SIZE), '\0');
    block.replace(int(GCONFIG_COMMENT_OFFSET), 9, "Track day");
    // The display's mirror is filled before the block is changed, so "same" decides whether the
    // two CRCs agree. Both comments are 9 characters long, so the block keeps its size.
    std::memcpy(gConfig, block.constData(), GCONFIG_SIZE);
    if (!same)
        block.replace(int(GCONFIG_COMMENT_OFFSET), 9, "Road trip");
    m_blocks->setImage(ICF_GLOBAL, block);
    m_blocks->clearLog();
    if (crcError)
        m_blocks->failCommand(icf_command(ICF_GLOBAL, ICF_OP_CRC), crcError, 1);

    QCOMPARE(get_gcf(), result);
    QCOMPARE(m_blocks->log(), exchanges);
    const QByteArray mirror(reinterpret_cast<const char *>(gConfig), int(GCONFIG_SIZE));
    // After a failed query the mirror must still differ from the controller's block, which shows
    // that it was not overwritten.
    QCOMPARE(mirror == block, same || result == 0);
}

// Numbers have to arrive in host order and names in reading order, so swapping a whole record
// alike would break one of them. The log set last is reported as the current file.
void QueriesTest::logRecordsReadAsText()
{
    m_queries->setLogs({{"JAN01.DLZ", QByteArray(100, 'x')}, {"FEB02.DLZ", QByteArray(300, 'y')}});
    m_queries->setLogging(true);
    m_queries->setLogRate(25);

    zarn_log_status status;
    QCOMPARE(CAN_LOG_GetStatus(&status), 0);
    QCOMPARE(status.numfiles, 2u);
    QCOMPARE(status.logging, 1u);
    QCOMPARE(status.rate, 25u);
    QCOMPARE(QByteArray(status.currentfile), QByteArray("FEB02.DLZ"));

    zarn_log_file_info info;
    QCOMPARE(CAN_LOG_GetLogFileInfo(&info, 1), 0);
    QCOMPARE(QByteArray(info.name), QByteArray("FEB02.DLZ"));
    QCOMPARE(info.size, 300u);

    // The controller recognises the name it sent.
    QCOMPARE(CAN_LOG_DeleteLogFile(0), 0);
    const auto left = m_queries->logs();
    QCOMPARE(left.size(), size_t(1));
    QCOMPARE(left[0].name, QByteArray("FEB02.DLZ"));
    QCOMPARE(CAN_LOG_StopLogging(), 0);
    QVERIFY(!m_queries->logging());
}

// The controller answers one file's record a second time, late: the answer
// comes after the display asked for the next file and before that file's
// own record. Each file still gets its own record.
void QueriesTest::lateAnswerIsNotTheNextRecord()
{
    const QList<QByteArray> names = {"A.DLZ", "B.DLZ", "C.DLZ", "D.DLZ"};
    const auto record = [&](uint32_t file) {
        // A record is the name padded to 24 bytes, followed by the size with the high byte first.
        // The explicit length 4 is needed because the literal starts with zero bytes.
        QByteArray r = names.value(int(file)).leftJustified(24, '\0');
        r.append(QByteArray("\0\0\0\x10", 4)); // 16 bytes
        return FakeController::Reply::ok(r);
    };
    std::vector<USBCommandHeaderStruct> asked;
    // The handler refers to locals of this test, so it must be replaced before the test returns;
    // the new FakeQueries below does that.
    ecu().setHandler(CMD_LOG_FILE_INFO, [&](const FakeController::Request &r) {
        asked.push_back(r.header);
        // While file 2 is asked for, file 1's record goes out first, under file 1's command and
        // tag. The current request is already in the list, so the previous one is at size - 2. Its
        // old tag is what sets the late block apart from the awaited one.
        if (r.header.offset == 2) {
            const USBCommandHeaderStruct &previous = asked.at(asked.size() - 2);
            ecu().sendBlock(CANDEV_DISPLAY, canid_serialnumber, record(previous.offset),
                            previous.command, previous.tag);
        }
        return record(r.header.offset);
    });
    QList<QByteArray> read;
    // A failed file enters the list as its result number, so the comparison with the names shows
    // which one went wrong and how.
    CAN_LOG_WalkLogFiles(uint32_t(names.size()), LOG_WALK_SKIP_REFUSED,
                         [&](uint32_t, int result, const zarn_log_file_info &info) {
                             read.append(result == 0 ? QByteArray(info.name)
                                                     : QByteArray::number(result));
                             return true;
                         });
    // The handler goes with the fake queries that set it up anew.
    m_queries = std::make_unique<FakeQueries>(ecu());
    QCOMPARE(read, names);
    // Four files, four requests: the late block must be passed over without asking again.
    QCOMPARE(asked.size(), size_t(names.size()));
}

// In "running", 400 blocks of 4120 bytes make 1648000 and the 300 free ones 1236000, or 75%. The
// next row puts the header at 4 * 4116 = 16464 bytes, which leaves no time to record.
void QueriesTest::statusText_data()
{
    QTest::addColumn<uint32_t>("freeBlocks");
    QTest::addColumn<uint32_t>("usedBlocks");
    QTest::addColumn<uint32_t>("blockSize");
    QTest::addColumn<uint32_t>("rate");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("running") << 300u << 100u << 4120u << 10u
                             << QByteArray("Total memory: 1648000, Free: 1236000 (75%)\n"
                                           "~29s remains at 10 FPS\n");
    QTest::newRow("exactly the header free")
        << 4u << 0u << 4116u << 10u
        << QByteArray("Total memory: 16464, Free: 16464 (100%)\n~0s remains at 10 FPS\n");
    // 4096 free bytes are fewer than the header's 16464. The remaining time must stop at 0; an
    // unsigned difference would wrap round to a huge value.
    QTest::newRow("less than the header free")
        << 1u << 9u << 4096u << 10u
        << QByteArray("Total memory: 40960, Free: 4096 (10%)\n~0s remains at 10 FPS\n");
    // Rate 0 and a memory of no blocks would each be a division by zero; both must print 0
    // instead.
    QTest::newRow("rate 0") << 300u << 100u << 4120u << 0u
                            << QByteArray("(75%)\n~0s remains at 0 FPS\n");
    QTest::newRow("no blocks") << 0u << 0u << 4096u << 10u
                               << QByteArray("Total memory: 0, Free: 0 (0%)\n~0s remains");
}

void QueriesTest::statusText()
{
    QFETCH(uint32_t, freeBlocks);
    QFETCH(uint32_t, usedBlocks);
    QFETCH(uint32_t, blockSize);
    QFETCH(uint32_t, rate);
    QFETCH(QByteArray, expected);
    zarn_log_status status{};
    status.numfiles = 3;
    status.freeblocks = freeBlocks;
    status.usedblocks = usedBlocks;
    status.blocksize = blockSize;
    status.rate = rate;
    const QByteArray text = QByteArray::fromStdString(::logStatusText(status));
    // The head is the same for each row: the zeroed status reads as stopped, and three files are
    // set above. The row's text may be just a part of what follows, and the full text is printed
    // on failure.
    QVERIFY2(text.startsWith("Logging: Stopped\nFiles on ECU: 3\n"), text.constData());
    QVERIFY2(text.contains(expected), text.constData());
}

QTEST_GUILESS_MAIN(QueriesTest)
#include "tst_queries.moc"
