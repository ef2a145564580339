// The command exchange with the controller, end to end over the display's
// link and a fake controller: replies are read and copied in the right byte
// order, every receive and send step reports its own result code, the retry
// rule of CAN_Command holds, and peer-chosen lengths never overrun a buffer.
#include "fakecontroller/fakecontroller.h"
#include "link/canlink.h"
#include "link/canprotocol.h"
#include "link/canqueries.h"
#include "link/devicetable.h"
#include "link/rxqueue.h"
#include "support/eventwait.h"
#include "support/outputcapture.h"
#include "support/temproot.h"
#include "tuning/mirror/icf.h"

#include <QtTest>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <unistd.h>

using Reply = FakeController::Reply;
using Breaker = FakeController::Breaker;
Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(Breaker)

namespace {

// For exchanges that fail by waiting in vain: long enough that a loaded
// machine delivers every frame the fake controller did send within it.
constexpr uint32_t kTimeoutMs = 1000;
// For exchanges that should succeed: the time-out only matters when they
// fail, and a busy machine may take a while to answer a large block.
constexpr uint32_t kPatientMs = 10000;
// For a first try that must time out before a retry that should succeed.
constexpr uint32_t kRetryMs = kTimeoutMs;

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

QByteArray pattern(int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(i * 7 + 3);
    return out;
}

// Frames waiting in the receive queue.
int queuedFrames()
{
    std::lock_guard<std::mutex> guard(lock);
    return (RxQueue_FillIndex - RxQueue_EmptyIndex + RXQUEUE_SIZE) % RXQUEUE_SIZE;
}

bool commandLockFree()
{
    if (!cancommandlock.try_lock())
        return false;
    cancommandlock.unlock();
    return true;
}

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void readsReply_data();
    void readsReply();
    void earlierBlockIsNotTheReply();
    void staleBlockIsNotTheReply_data();
    void staleBlockIsNotTheReply();
    void deviceErrorInEitherCommandForm_data();
    void deviceErrorInEitherCommandForm();
    void sendsRequest_data();
    void sendsRequest();
    void brokenReply_data();
    void brokenReply();
    void failedSend_data();
    void failedSend();
    void commandRetriesOnlyTransientFailures();
    void errorReplyIsFinalAtItsHeader();
    void lateErrorTailIsNotTheNextReply_data();
    void lateErrorTailIsNotTheNextReply();
    void commandWithoutController();
    void refusesBeforeSending_data();
    void refusesBeforeSending();
    void halvesExchangeSeparately();
    void receiveHalfKeepsToCallersRoom_data();
    void receiveHalfKeepsToCallersRoom();
    void receiveHalfRefusesBadArguments();
    void rxWaitSleepsWhileWaiting();

private:
    int exchange(const QByteArray &tx, int txswap, QByteArray *rx, uint32_t rxlength, int rxswap,
                 int tries = 1, uint32_t timeout = kPatientMs);

    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<FakeControllerLink> m_link;
};

void TestProtocol::initTestCase()
{
    m_root = std::make_unique<TempRoot>();
    m_link = std::make_unique<FakeControllerLink>();
    QVERIFY(m_link->isReady());
}

void TestProtocol::init()
{
    m_link->ecu().clearFaults();
    m_link->ecu().clearRequests();
    QVERIFY(m_link->waitUntilKnown());
}

void TestProtocol::cleanupTestCase()
{
    m_link.reset();
    m_root.reset();
}

int TestProtocol::exchange(const QByteArray &tx, int txswap, QByteArray *rx, uint32_t rxlength,
                           int rxswap, int tries, uint32_t timeout)
{
    USBCommandHeaderStruct h{0x100C9, 7, 0, rxlength};
    rx->fill('\xEE', int(rxlength));
    return CAN_Command(&h, tx.isEmpty() ? nullptr : tx.constData(), uint32_t(tx.size()), txswap,
                       rx->data(), rxlength, rxswap, timeout, tries);
}

void TestProtocol::readsReply_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<uint32_t>("asked");
    QTest::addColumn<int>("rxswap");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray big = pattern(CAN_MAX_BLOCKSIZE);
    QTest::newRow("largest block, swapped")
        << Reply::ok(big) << uint32_t(big.size()) << 1 << FakeController::swapped(big);
    QTest::newRow("seven bytes, swapped")
        << Reply::ok(bytes({1, 2, 3, 4, 5, 6, 7})) << 7u << 1 << bytes({4, 3, 2, 1, 7, 6, 5});
    QTest::newRow("as sent") << Reply::ok(bytes({1, 2, 3, 4, 5})) << 5u << 0
                             << bytes({1, 2, 3, 4, 5});
    Reply appended = Reply::ok(pattern(12));
    appended.crcAppended = true;
    QTest::newRow("CRC in the last data frame") << appended << 12u << 0 << pattern(12);
    Reply shorter = Reply::ok(pattern(24));
    shorter.status = CAN_REPLY_STATUS_EXTERROR;
    QTest::newRow("extended error, shorter record") << shorter << 28u << 0 << pattern(24);
    QTest::newRow("nothing asked, nothing sent") << Reply::ok() << 0u << 0 << QByteArray();
    Reply lengthOnly = Reply::ok();
    lengthOnly.length = 5;
    QTest::newRow("length word without data is empty") << lengthOnly << 0u << 0 << QByteArray();
}

void TestProtocol::readsReply()
{
    QFETCH(Reply, reply);
    QFETCH(uint32_t, asked);
    QFETCH(int, rxswap);
    QFETCH(QByteArray, expected);
    m_link->ecu().replyNext(reply);
    QByteArray rx;
    QCOMPARE(exchange(QByteArray(), 1, &rx, asked, rxswap), 0);
    QCOMPARE(rx.left(expected.size()), expected);
    // Bytes beyond the accepted length are left alone.
    QCOMPARE(rx.mid(expected.size()), QByteArray(int(asked) - expected.size(), '\xEE'));
    QCOMPARE(m_link->ecu().requests().size(), size_t(1));
    QVERIFY(commandLockFree());
}

// A block already queued when the request goes out (a late reply to an
// earlier exchange) is not taken as the reply.
void TestProtocol::earlierBlockIsNotTheReply()
{
    FakeController &ecu = m_link->ecu();
    const uint32_t before = candirectframes;
    ecu.sendBlock(CANDEV_DISPLAY, canid_serialnumber, Reply::ok(pattern(8)), 0x100C9);
    const auto frames = FakeController::blockFrames(0, 0, 0, Reply::ok(pattern(8))).size();
    QVERIFY(waitUntil([&] { return candirectframes - before == frames; }));
    const QByteArray fresh = bytes({9, 8, 7, 6, 5, 4, 3, 2});
    ecu.replyNext(Reply::ok(fresh));
    QByteArray rx;
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0), 0);
    QCOMPARE(rx, fresh);
}

void TestProtocol::staleBlockIsNotTheReply_data()
{
    QTest::addColumn<Reply>("stale");
    QTest::addColumn<uint32_t>("command");
    QTest::addColumn<uint32_t>("tag");

    const Reply sameLength = Reply::ok(pattern(8));
    QTest::newRow("another command") << sameLength << 0x100CAu << 0u;
    // The request is 0x100C9 with tag 7: the tag alone does not make a reply.
    QTest::newRow("another command, same tag") << sameLength << 0x100CAu << 7u;
    QTest::newRow("error reply to another command, same tag") << Reply::error(6) << 38u << 7u;
    QTest::newRow("same command, another tag") << sameLength << 0x100C9u << 5u;
    QTest::newRow("longer block") << Reply::ok(pattern(40)) << 37u << 0u;
    QTest::newRow("error reply to another command") << Reply::error(6) << 38u << 0u;
    Reply errorWithData = Reply::error(2);
    errorWithData.data = pattern(12);
    QTest::newRow("error reply with data") << errorWithData << 0x100C9u << 9u;
}

// A block that comes after the request went out but echoes another request
// (a late or repeated answer) is dropped whole, and the reply that follows
// it is read.
void TestProtocol::staleBlockIsNotTheReply()
{
    QFETCH(Reply, stale);
    QFETCH(uint32_t, command);
    QFETCH(uint32_t, tag);
    FakeController &ecu = m_link->ecu();
    const QByteArray fresh = bytes({9, 8, 7, 6, 5, 4, 3, 2});
    ecu.setHandler(0x100C9, [&](const FakeController::Request &) {
        ecu.sendBlock(CANDEV_DISPLAY, canid_serialnumber, stale, command, tag);
        return Reply::ok(fresh);
    });
    QByteArray rx;
    const int result = exchange(QByteArray(), 1, &rx, 8, 0);
    ecu.setHandler(0x100C9, nullptr);
    QCOMPARE(result, 0);
    QCOMPARE(rx, fresh);
    QCOMPARE(ecu.requests().size(), size_t(1));
    // Nothing of either block lingers for the next exchange.
    ecu.replyNext(Reply::ok(pattern(8)));
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0), 0);
    QCOMPARE(rx, pattern(8));
    QVERIFY(commandLockFree());
}

void TestProtocol::deviceErrorInEitherCommandForm_data()
{
    QTest::addColumn<uint32_t>("command");
    QTest::addColumn<bool>("extended");

    // Every command word the display sends.
    std::vector<std::pair<QByteArray, uint32_t>> commands = {
        {"log status", CMD_LOG_STATUS},
        {"log file information", CMD_LOG_FILE_INFO},
        {"delete a log", CMD_LOG_DELETE_FILE},
        {"delete all logs", CMD_LOG_DELETE_ALL},
        {"log piece", CMD_LOG_READ_PIECE},
        {"display configuration", CMD_LCD_CONFIG},
        {"read clock", CMD_GET_CLOCK},
        {"set clock", CMD_SET_CLOCK},
        {"system information", CMD_SYSTEM_INFO},
        {"start logging", CMD_LOG_START},
        {"stop logging", CMD_LOG_STOP},
        {"read soft switches", CMD_READ_SOFT_SWITCH},
        {"write soft switch", CMD_WRITE_SOFT_SWITCH},
        {"I/O definition part", CMD_IO_STRUCT_READ},
        {"I/O definition CRC", CMD_IO_STRUCT_CRC},
        {"throttle auto-set", 0x49},
        {"throttle auto-set, pedal done", 0x4A},
        {"set static timing", 70},
        {"read static timing", 71},
        {"clear static timing", 72},
        {"clear fuel learning", 0x50},
    };
    const char *ops[] = {"read", "write", "CRC"};
    std::vector<uint32_t> blocks{ICF_HANDHELD};
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        blocks.push_back(row->id);
    for (uint32_t id : blocks)
        for (icf_op op : {ICF_OP_READ, ICF_OP_WRITE, ICF_OP_CRC})
            commands.emplace_back(QByteArray::number(id, 16) + ' ' + ops[op - 1],
                                  icf_command(id, op));
    for (const auto &[name, command] : commands) {
        QTest::addRow("%s, error", name.constData()) << command << false;
        QTest::addRow("%s, extended error", name.constData()) << command << true;
    }
}

// A device may answer an error with the command word less 0x01000000, as the
// display itself answers a sensor block it cannot take: that is still the
// answer to this request, not a block to drop and wait past.
void TestProtocol::deviceErrorInEitherCommandForm()
{
    QFETCH(uint32_t, command);
    QFETCH(bool, extended);
    FakeController &ecu = m_link->ecu();
    Reply reply = Reply::error(6);
    if (extended) {
        reply = Reply::ok(pattern(24));
        reply.status = CAN_REPLY_STATUS_EXTERROR;
    }
    const uint32_t tag = 0x2A;
    ecu.setHandler(command, [&](const FakeController::Request &r) {
        ecu.sendBlock(CANDEV_DISPLAY, canid_serialnumber, reply, r.header.command - 0x01000000u,
                      r.header.tag);
        return Reply::none();
    });
    USBCommandHeaderStruct h{command, tag, 0, 28};
    QByteArray rx(28, '\xEE');
    const int result = CAN_Command(&h, nullptr, 0, 1, rx.data(), 28, 0, kTimeoutMs, 1);
    ecu.setHandler(command, nullptr);
    QCOMPARE(ecu.requests().size(), size_t(1));
    if (extended) {
        QCOMPARE(result, 0);
        QCOMPARE(rx, pattern(24) + QByteArray(4, '\xEE'));
    } else {
        QCOMPARE(result, 106);
    }
    QVERIFY(commandLockFree());
}

void TestProtocol::sendsRequest_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("txswap");
    QTest::addColumn<QByteArray>("onWire");

    QTest::newRow("five bytes, swapped") << bytes({1, 2, 3, 4, 5}) << 1 << bytes({4, 3, 2, 1, 5});
    QTest::newRow("three bytes, swapped") << bytes({1, 2, 3}) << 1 << bytes({2, 1, 3});
    QTest::newRow("two words and a half, swapped")
        << bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) << 1 << bytes({4, 3, 2, 1, 8, 7, 6, 5, 10, 9});
    QTest::newRow("as given") << pattern(21) << 0 << pattern(21);
}

void TestProtocol::sendsRequest()
{
    QFETCH(QByteArray, data);
    QFETCH(int, txswap);
    QFETCH(QByteArray, onWire);
    m_link->ecu().replyNext(Reply::ok());
    USBCommandHeaderStruct h{0x100CA, 3, 0x40, uint32_t(data.size())};
    QCOMPARE(CAN_Command(&h, data.constData(), uint32_t(data.size()), txswap, nullptr, 0, 1,
                         kTimeoutMs, 1),
             0);
    const auto requests = m_link->ecu().requests();
    QCOMPARE(requests.size(), size_t(1));
    const FakeController::Request &r = requests.front();
    QCOMPARE(r.data, onWire);
    QVERIFY(r.crcOk);
    QCOMPARE(r.total, uint32_t(data.size() + 24));
    QCOMPARE(r.header.command, 0x100CAu);
    QCOMPARE(r.header.tag, 3u);
    QCOMPARE(r.header.offset, 0x40u);
    QCOMPARE(r.header.length, uint32_t(data.size()));
}

void TestProtocol::brokenReply_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<Breaker>("breaker");
    QTest::addColumn<uint32_t>("asked");
    QTest::addColumn<int>("result");

    const Reply sixteen = Reply::ok(pattern(16));
    const Breaker intact = [](FakeController::Frames &) {};
    using F = FakeController;
    QTest::newRow("silence") << Reply::none() << intact << 16u << 9;
    QTest::newRow("start frame short") << sixteen << F::setLength(0, 7) << 16u << 10;
    QTest::newRow("magic byte 4") << sixteen << F::setByte(0, 4, 0x23) << 16u << 11;
    QTest::newRow("magic byte 5") << sixteen << F::setByte(0, 5, 0x00) << 16u << 12;
    QTest::newRow("magic byte 6") << sixteen << F::setByte(0, 6, 0x94) << 16u << 13;
    QTest::newRow("magic byte 7") << sixteen << F::setByte(0, 7, 0x2F) << 16u << 14;
    QTest::newRow("header 1 missing") << sixteen << F::keepFirst(1) << 16u << 15;
    QTest::newRow("header 1 short") << sixteen << F::setLength(1, 4) << 16u << 16;
    QTest::newRow("header 2 missing") << sixteen << F::keepFirst(2) << 16u << 17;
    QTest::newRow("header 2 short") << sixteen << F::setLength(2, 0) << 16u << 18;
    QTest::newRow("shorter than asked") << Reply::ok(pattern(24)) << intact << 28u << 19;
    QTest::newRow("short reply") << Reply::ok(pattern(8)) << intact << 16u << 19;
    Reply wide = sixteen;
    wide.length = 0x10000 + 16; // equal to the length asked in its low 16 bits only
    QTest::newRow("length word beyond 16 bits") << wide << intact << 16u << 19;
    Reply lengthOnly = Reply::ok();
    lengthOnly.length = 16;
    QTest::newRow("length word without data") << lengthOnly << intact << 16u << 19;
    QTest::newRow("data frame missing") << sixteen << F::keepFirst(4) << 16u << 20;
    QTest::newRow("empty data frame") << sixteen << F::setLength(3, 0) << 16u << 21;
    QTest::newRow("end frame missing") << sixteen << F::dropFrames(-1) << 16u << 22;
    QTest::newRow("end frame with data") << sixteen << F::setLength(-1, 2) << 16u << 23;
    QTest::newRow("bad CRC") << sixteen << F::corruptCrc() << 16u << 24;
    QTest::newRow("extra data frame") << sixteen << F::duplicateFrame(3) << 16u << 23;
    QTest::newRow("data changed") << sixteen << F::setByte(4, 2, 0x55) << 16u << 24;
    QTest::newRow("error 6") << Reply::error(6) << intact << 16u << 106;
    QTest::newRow("error 155") << Reply::error(155) << intact << 16u << 255;
    QTest::newRow("error 156 is not success") << Reply::error(156) << intact << 16u << 255;
    QTest::newRow("error 0 is not retried") << Reply::error(0) << intact << 16u << 101;
}

void TestProtocol::brokenReply()
{
    QFETCH(Reply, reply);
    QFETCH(Breaker, breaker);
    QFETCH(uint32_t, asked);
    QFETCH(int, result);
    FakeController &ecu = m_link->ecu();
    ecu.replyNext(reply);
    ecu.breakReplies(breaker);
    QByteArray rx;
    USBCommandHeaderStruct h{0x100C9, 0, 0, asked};
    rx.fill('\xEE', int(asked));
    QCOMPARE(CAN_TargetedCommand(CANDEV_CONTROLLER, ecu.serial(), &h, nullptr, 0, 1, rx.data(),
                                 asked, 1, kTimeoutMs, 1),
             result);
    QCOMPARE(rx, QByteArray(int(asked), '\xEE'));
    QVERIFY(commandLockFree());
    // The failure leaves nothing behind: the next exchange works.
    ecu.replyNext(Reply::ok(pattern(4)));
    QCOMPARE(exchange(QByteArray(), 1, &rx, 4, 0), 0);
    QCOMPARE(rx, pattern(4));
}

void TestProtocol::failedSend_data()
{
    QTest::addColumn<int>("accepted");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("result");

    QTest::newRow("start frame") << 0 << 0 << 2;
    QTest::newRow("header 1") << 1 << 0 << 3;
    QTest::newRow("header 2") << 2 << 0 << 4;
    QTest::newRow("full data frame") << 3 << 16 << 5;
    QTest::newRow("last partial data frame") << 4 << 12 << 6;
    QTest::newRow("last full data frame") << 4 << 16 << 5;
    QTest::newRow("CRC frame") << 3 << 0 << 7;
    QTest::newRow("end frame") << 4 << 0 << 8;
}

void TestProtocol::failedSend()
{
    QFETCH(int, accepted);
    QFETCH(int, dataLength);
    QFETCH(int, result);
    FakeController &ecu = m_link->ecu();
    ecu.acceptOnly(accepted);
    const QByteArray data = pattern(dataLength);
    USBCommandHeaderStruct h{0x100CA, 0, 0, uint32_t(dataLength)};
    const int r = CAN_TargetedCommand(CANDEV_CONTROLLER, ecu.serial(), &h, data.constData(),
                                      uint32_t(dataLength), 1, nullptr, 0, 1, kTimeoutMs, 1);
    ecu.resume();
    QCOMPARE(r, result);
    QVERIFY(commandLockFree());
    QVERIFY(ecu.requests().empty());
}

void TestProtocol::commandRetriesOnlyTransientFailures()
{
    FakeController &ecu = m_link->ecu();
    QByteArray rx;
    // A lost reply is tried again.
    ecu.replyNext(Reply::none());
    ecu.replyNext(Reply::ok(pattern(8)));
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0, 2, kRetryMs), 0);
    QCOMPARE(rx, pattern(8));
    QCOMPARE(ecu.requests().size(), size_t(2));
    // The controller's refusal is final at once, whatever the tries.
    ecu.clearRequests();
    ecu.replyNext(Reply::error(6), 3);
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0, 3), 106);
    QCOMPARE(ecu.requests().size(), size_t(1));
    // A persistent failure gives the last attempt's code.
    ecu.clearFaults();
    ecu.clearRequests();
    ecu.replyNext(Reply::none(), 2);
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0, 2, kTimeoutMs), 9);
    QCOMPARE(ecu.requests().size(), size_t(2));
}

void TestProtocol::errorReplyIsFinalAtItsHeader()
{
    FakeController &ecu = m_link->ecu();
    QByteArray rx;
    // A controller that ends its error reply after the headers: the result
    // comes at once, not after the exchange's long time-out.
    ecu.replyNext(Reply::error(6));
    ecu.breakReplies(FakeController::keepFirst(3));
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0, 2, 60000), 106);
    QVERIFY(elapsed.elapsed() < 30000);
    ecu.replyNext(Reply::ok(pattern(8)));
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0), 0);
    QCOMPARE(rx, pattern(8));
    // A full error reply with data: its tail is left queued and the next
    // request drops it before reading its own reply.
    Reply longError = Reply::error(7);
    longError.data = pattern(16);
    ecu.replyNext(longError);
    const uint32_t queuedBefore = candirectframes;
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0), 107);
    QVERIFY(waitUntil([&] { return candirectframes >= queuedBefore + 7; }));
    ecu.replyNext(Reply::ok(pattern(8)));
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0), 0);
    QCOMPARE(rx, pattern(8));
}

void TestProtocol::lateErrorTailIsNotTheNextReply_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("tailFrames");
    // Deterministic: the tail goes out only once the next request is in.
    QTest::newRow("CRC and end after the next request") << -1 << 2;
    QTest::newRow("end frame after the next request") << -1 << 1;
    QTest::newRow("CRC and end 3 ms late") << 3 << 2;
}

// On the bus a reply's frames come about 130 us apart and reach the exchange
// in batches, so the CRC and end frames of an error reply can arrive after
// the next request emptied the queue. An exchange with a single try must
// still read its own reply.
void TestProtocol::lateErrorTailIsNotTheNextReply()
{
    QFETCH(int, delayMs);
    QFETCH(int, tailFrames);
    FakeController &ecu = m_link->ecu();
    ecu.setFramePacing(130);
    QByteArray rx;
    for (int round = 0; round < 3; ++round) {
        ecu.replyNext(Reply::error(6));
        ecu.holdTail(tailFrames, delayMs);
        QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0), 106);
        ecu.replyNext(Reply::ok(pattern(8)));
        QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0), 0);
        QCOMPARE(rx, pattern(8));
    }
    // A failed exchange after an error reply is still reported as it failed.
    ecu.replyNext(Reply::error(6));
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0), 106);
    ecu.replyNext(Reply::ok(pattern(8)));
    ecu.breakReplies(FakeController::setLength(0, 7));
    QCOMPARE(exchange(QByteArray(), 1, &rx, 8, 0), 10);
}

void TestProtocol::commandWithoutController()
{
    CAN_Lookup_Reset();
    QByteArray rx;
    OutputCapture err;
    const int r = exchange(QByteArray(), 1, &rx, 8, 0, 2);
    const QByteArray text = err.text();
    QCOMPARE(r, 1);
    QVERIFY(text.contains(" no zarn in table (1)\n"));
    QVERIFY(text.contains(" no zarn in table (2)\n"));
    QVERIFY(m_link->ecu().requests().empty());
}

void TestProtocol::refusesBeforeSending_data()
{
    QTest::addColumn<uint32_t>("asked");
    QTest::addColumn<int>("tries");

    QTest::newRow("one byte too many") << uint32_t(CAN_MAX_BLOCKSIZE + 1) << 1;
    QTest::newRow("too many in the high bits") << 0x10000u << 1;
    QTest::newRow("no tries") << 8u << 0;
}

void TestProtocol::refusesBeforeSending()
{
    QFETCH(uint32_t, asked);
    QFETCH(int, tries);
    USBCommandHeaderStruct h{83, 0, 0, asked};
    QCOMPARE(CAN_Command(&h, nullptr, 0, 1, nullptr, asked, 1, kTimeoutMs, tries), 255);
    // A command answered after the refused one shows that the controller has
    // read all that was sent before it: the refused command is not among it.
    m_link->ecu().replyNext(Reply::ok(bytes({1, 2, 3, 4})));
    QByteArray rx;
    QCOMPARE(exchange({}, 0, &rx, 4, 0), 0);
    const auto requests = m_link->ecu().requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].header.command, 0x100C9u);
}

void TestProtocol::halvesExchangeSeparately()
{
    FakeController &ecu = m_link->ecu();
    ecu.replyNext(Reply::ok(bytes({0, 0, 0, 1})));
    USBCommandHeaderStruct h{0x49, 0, 0, 0};
    QCOMPARE(CAN_TargetedCommandTxOnly(CANDEV_CONTROLLER, ecu.serial(), &h, nullptr, 0, 1,
                                       kTimeoutMs, 1),
             0);
    QVERIFY(ecu.waitForRequests(1));
    uint32_t value = 0;
    uint32_t length = 4;
    USBCommandHeaderStruct got{};
    QCOMPARE(CAN_TargetedCommandRxOnly(&value, &length, &got, 1, 500, 1), 0);
    QCOMPARE(value, 1u);
    QCOMPARE(length, 4u);
    QCOMPARE(got.command, 0x49u);
    QCOMPARE(got.length, 4u);
    // An error reply fills the header and gives 100 + n.
    ecu.sendBlock(CANDEV_DISPLAY, canid_serialnumber, Reply::error(2), 0x4A, 9);
    QCOMPARE(CAN_TargetedCommandRxOnly(&value, &length, &got, 1, 500, 1), 102);
    QCOMPARE(got.command, 0x4Au);
    QCOMPARE(got.tag, 9u);
    QCOMPARE(got.offset, CAN_REPLY_STATUS_ERROR);
    QVERIFY(commandLockFree());
    // The error reply's tail is left queued; the next request drops it, so
    // the block that answers it is read from its start.
    QVERIFY(waitUntil([] { return queuedFrames() == 2; }));
    ecu.replyNext(Reply::ok(bytes({0, 0, 0, 7})));
    QCOMPARE(CAN_TargetedCommandTxOnly(CANDEV_CONTROLLER, ecu.serial(), &h, nullptr, 0, 1,
                                       kTimeoutMs, 1),
             0);
    QCOMPARE(CAN_TargetedCommandRxOnly(&value, &length, &got, 1, 500, 1), 0);
    QCOMPARE(value, 7u);
}

void TestProtocol::receiveHalfKeepsToCallersRoom_data()
{
    QTest::addColumn<int>("replySize");
    QTest::addColumn<uint32_t>("room");

    QTest::newRow("as expected") << 16 << 16u;
    QTest::newRow("shorter") << 8 << 16u;
    QTest::newRow("longer than the room") << 64 << 16u;
    QTest::newRow("longer than any block") << int(CAN_MAX_BLOCKSIZE) + 4000 << 256u;
}

void TestProtocol::receiveHalfKeepsToCallersRoom()
{
    QFETCH(int, replySize);
    QFETCH(uint32_t, room);
    const QByteArray data = pattern(replySize);
    // Sent while the display reads: a block this long does not fit the queue.
    std::thread sender(
        [&] { m_link->ecu().sendBlock(CANDEV_DISPLAY, canid_serialnumber, Reply::ok(data), 71); });
    // The caller's room followed by a guard area that must stay untouched.
    QByteArray buffer(int(room) + 64, '\xEE');
    uint32_t length = room;
    USBCommandHeaderStruct got{};
    const int result = CAN_TargetedCommandRxOnly(buffer.data(), &length, &got, 0, 500, 1);
    sender.join();
    QCOMPARE(result, 0);
    const uint32_t placed = std::min<uint32_t>(uint32_t(replySize), room);
    QCOMPARE(length, placed);
    QCOMPARE(got.length, uint32_t(replySize));
    QCOMPARE(buffer.left(int(placed)), data.left(int(placed)));
    QCOMPARE(buffer.mid(int(placed)), QByteArray(buffer.size() - int(placed), '\xEE'));
}

void TestProtocol::receiveHalfRefusesBadArguments()
{
    uint8_t buffer[4];
    uint32_t length = 4;
    USBCommandHeaderStruct got{};
    QCOMPARE(CAN_TargetedCommandRxOnly(nullptr, &length, &got, 0, kTimeoutMs, 1), 255);
    QCOMPARE(CAN_TargetedCommandRxOnly(buffer, nullptr, &got, 0, kTimeoutMs, 1), 255);
    length = CAN_MAX_BLOCKSIZE + 1;
    QCOMPARE(CAN_TargetedCommandRxOnly(buffer, &length, &got, 0, kTimeoutMs, 1), 255);
}

void TestProtocol::rxWaitSleepsWhileWaiting()
{
    CAN_FlushRxQueue();
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    QCOMPARE(CAN_RxWait(300), 1);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    const double cpuMs =
        (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    // Spinning would burn the whole 300 ms.
    QVERIFY2(cpuMs < 100.0, qPrintable(QString::number(cpuMs)));
    // A frame in the queue ends the wait at once.
    m_link->ecu().sendBlock(CANDEV_DISPLAY, canid_serialnumber, Reply::ok());
    QCOMPARE(CAN_RxWait(500), 0);
    CAN_FlushRxQueue();
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
