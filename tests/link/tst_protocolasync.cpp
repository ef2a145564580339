// The transfers with sensor devices: blocks sent without waiting (framing,
// byte order, CRC placement), the receiver that checks a sensor's blocks and
// answers a damaged one, and the word-reversing copy.
#include "link/canlink.h"

#include "fakecontroller/fakecontroller.h"
#include "link/byteorder.h"
#include "link/canprotocol.h"
#include "link/crc32.h"
#include "platform/canport.h"
#include "platform/clock.h"

#include <QtTest>

using Reply = FakeController::Reply;
// Lets a Reply travel through a QTest data column, which receiverAcceptsBlock_data uses.
Q_DECLARE_METATYPE(Reply)

namespace {

constexpr uint32_t kDisplaySerial = 0x123;
constexpr uint32_t kSensorSerial = 0x033;

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Drains the bus end of the pair. The loop stops at the first read that does not deliver a whole
// frame, so it relies on canRead returning once nothing is queued.
std::vector<can_frame> readAll(int fd)
{
    std::vector<can_frame> frames;
    can_frame f;
    while (platform::canRead(fd, &f) == ssize_t(sizeof(f)))
        frames.push_back(f);
    return frames;
}

// The frames of a block a sensor device sends to the display.
std::vector<ZarnCanMsg> sensorBlock(const Reply &block, uint32_t command = 0x05000011,
                                    uint32_t tag = 0x77, uint32_t serial = kSensorSerial)
{
    // canid_make takes the target before the source, so this id means "from the sensor, to the
    // display". sendsBlock checks the same call with the two pairs exchanged.
    const uint32_t id = canid_make(1, CANDEV_DISPLAY, kDisplaySerial, CANDEV_SENSOR, serial);
    std::vector<ZarnCanMsg> out;
    for (const can_frame &f : FakeController::blockFrames(id, command, tag, block)) {
        ZarnCanMsg m{};
        // The mask strips the flag bits that SocketCAN keeps in can_id; only the 29 identifier
        // bits go into the message.
        m.id = zarnmsg_id_word(f.can_id & CAN_EFF_MASK);
        m.dlc = f.can_dlc;
        std::memcpy(m.data, f.data, 8);
        out.push_back(m);
    }
    return out;
}

// Takes and returns the Reply by value, so a data row can wrap a temporary. The flag asks for the
// CRC behind the data in the same frame instead of in a frame of its own.
Reply withCrcAppended(Reply r)
{
    r.crcAppended = true;
    return r;
}

} // namespace

class TestProtocolAsync : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void swapCopy_data();
    void swapCopy();
    void sendsBlock_data();
    void sendsBlock();
    void sendRefusesOrReportsFailure();
    void receiverAcceptsBlock_data();
    void receiverAcceptsBlock();
    void receiverAnswersDamagedBlock();
    void receiverRefusesStrayFrames_data();
    void receiverRefusesStrayFrames();
    void receiverDropsOversizedBlock();
    void receiverResyncsAfterSilence();

private:
    int feed(const std::vector<ZarnCanMsg> &frames);
    std::vector<FakeController::Request> answers();

    // End 0 is the display's side and the link's socket; end 1 is the bus side, from which readAll
    // and answers take what the display sent.
    int m_fds[2] = {-1, -1};
};

// The receiver keeps its place in a block between calls, so it is reset for each test and data
// row; otherwise a block left half read by one row would change the next.
void TestProtocolAsync::init()
{
    canprotocol_reset();
    QCOMPARE(platform::canSocketPair(m_fds), 0);
    can_socket = m_fds[0];
    canid_serialnumber = kDisplaySerial;
}

// QTest runs this after a failed check too, so a test that switched to the fake clock cannot leave
// it on for the next one. can_socket is cleared before the descriptors close, so the link does not
// keep a closed one.
void TestProtocolAsync::cleanup()
{
    platform::useRealClock();
    can_socket = 0;
    platform::canClose(m_fds[0]);
    platform::canClose(m_fds[1]);
}

// Feeds frames to the receiver; returns how many it refused.
int TestProtocolAsync::feed(const std::vector<ZarnCanMsg> &frames)
{
    int refused = 0;
    // Each message is copied because the receiver takes a non-const pointer. The caller's vector
    // stays intact and can be fed again, as receiverRefusesStrayFrames does.
    for (ZarnCanMsg m : frames)
        refused += receiveAsyncZarnCanCommand(&m) != 0;
    return refused;
}

// The blocks the display sent on the bus.
std::vector<FakeController::Request> TestProtocolAsync::answers()
{
    // The fake controller serves here only as a parser of blocks. A new one is made per call, so
    // the result holds just the blocks still waiting on the bus.
    FakeController reader(m_fds[1]);
    reader.pump(0);
    return reader.requests();
}

// Whole 4-byte words are reversed, and a remainder of one to three bytes is reversed within
// itself: in "seven" the tail 5, 6, 7 becomes 7, 6, 5.
void TestProtocolAsync::swapCopy_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("seven") << bytes({1, 2, 3, 4, 5, 6, 7}) << bytes({4, 3, 2, 1, 7, 6, 5});
    QTest::newRow("eight") << bytes({1, 2, 3, 4, 5, 6, 7, 8}) << bytes({4, 3, 2, 1, 8, 7, 6, 5});
    QTest::newRow("two") << bytes({1, 2}) << bytes({2, 1});
    QTest::newRow("three") << bytes({1, 2, 3}) << bytes({3, 2, 1});
    QTest::newRow("one") << bytes({9}) << bytes({9});
    QTest::newRow("none") << QByteArray() << QByteArray();
}

void TestProtocolAsync::swapCopy()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    // The extra 0xEE byte is a guard: it must survive, so a copy that rounds the length up to a
    // whole word fails the comparison.
    QByteArray got(in.size() + 1, '\xEE');
    memcpy_SwapBytes_32(got.data(), in.constData(), uint32_t(in.size()));
    QCOMPARE(got, out + '\xEE');
    // In place, as a received record is turned into host order.
    QByteArray same = in;
    memcpy_SwapBytes_32(same.data(), same.constData(), uint32_t(same.size()));
    QCOMPARE(same, out);
}

// Each length list starts with the start frame and two header frames and ends with the empty end
// frame. Between them, four data bytes and the 4-byte CRC fill one frame of 8, while five bytes
// leave no room and the CRC follows alone: 5, 4.
void TestProtocolAsync::sendsBlock_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint32_t>("length");
    QTest::addColumn<QByteArray>("onWire");
    QTest::addColumn<QList<int>>("frameLengths");

    QTest::newRow("no data") << QByteArray() << 0u << QByteArray() << QList<int>{8, 8, 8, 4, 0};
    QTest::newRow("CRC rides in a 4-byte frame")
        << bytes({1, 2, 3, 4}) << 4u << bytes({4, 3, 2, 1}) << QList<int>{8, 8, 8, 8, 0};
    QTest::newRow("CRC in its own frame")
        << bytes({1, 2, 3, 4, 5}) << 5u << bytes({4, 3, 2, 1, 5}) << QList<int>{8, 8, 8, 5, 4, 0};
    QTest::newRow("twelve bytes") << bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) << 12u
                                  << bytes({4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9})
                                  << QList<int>{8, 8, 8, 8, 8, 0};
    // The header still carries length 2, but no bytes follow, so the total in the start frame is
    // 24, as for a block without data.
    QTest::newRow("length without data is an empty block")
        << QByteArray() << 2u << QByteArray() << QList<int>{8, 8, 8, 4, 0};
}

void TestProtocolAsync::sendsBlock()
{
    QFETCH(QByteArray, data);
    QFETCH(uint32_t, length);
    QFETCH(QByteArray, onWire);
    QFETCH(QList<int>, frameLengths);
    const USBCommandHeaderStruct h{0x05000011, 0x77, 0xFFFFFFFF, length};
    const void *payload = data.isEmpty() ? nullptr : data.constData();
    // Both send functions must put the same frames on the bus. readAll empties it in each pass, so
    // the second pass sees only its own frames.
    for (int variant = 0; variant < 2; ++variant) {
        const int r =
            variant ? sendAsyncZarnCanCommand(m_fds[0], CANDEV_SENSOR, kSensorSerial, &h, payload)
                    : sendZarnCANresponse(m_fds[0], CANDEV_SENSOR, kSensorSerial, &h, payload);
        QCOMPARE(r, 0);
        const std::vector<can_frame> frames = readAll(m_fds[1]);
        QList<int> lengths;
        QByteArray stream;
        for (const can_frame &f : frames) {
            lengths << f.can_dlc;
            QCOMPARE(f.can_id & CAN_EFF_MASK,
                     canid_make(1, CANDEV_SENSOR, kSensorSerial, CANDEV_DISPLAY, kDisplaySerial));
        }
        QCOMPARE(lengths, frameLengths);
        // Frames 0 to 2 are start and headers and the last is the end frame, so what lies between
        // is the data followed by the CRC.
        for (size_t i = 3; i + 1 < frames.size(); ++i)
            stream.append(reinterpret_cast<const char *>(frames[i].data), frames[i].can_dlc);
        // The start frame opens with the data length plus 24, so five data bytes announce 29.
        QCOMPARE(getBE32(frames[0].data), uint32_t(onWire.size() + 24));
        QCOMPARE(getBE32(frames[2].data), h.offset);
        QCOMPARE(getBE32(frames[2].data + 4), length);
        QCOMPARE(stream.left(stream.size() - 4), onWire);
        // The CRC covers the two header frames and then the data as it stands on the wire, after
        // the word swap. The first call passes 1 to begin the sum; the later ones pass 0 and carry
        // on from crc.
        uint32_t crc = 0;
        CRC32_Block(frames[1].data, 8, &crc, 1);
        CRC32_Block(frames[2].data, 8, &crc, 0);
        const uint32_t sum = CRC32_Block(onWire.constData(), uint32_t(onWire.size()), &crc, 0);
        QCOMPARE(getBE32(reinterpret_cast<const uint8_t *>(stream.constData()) + onWire.size()),
                 sum);
    }
}

void TestProtocolAsync::sendRefusesOrReportsFailure()
{
    const USBCommandHeaderStruct h{1, 0, 0, 0};
    QCOMPARE(sendAsyncZarnCanCommand(m_fds[0], CANDEV_SENSOR, kSensorSerial, nullptr, nullptr), -1);
    QCOMPARE(sendZarnCANresponse(m_fds[0], CANDEV_SENSOR, kSensorSerial, nullptr, nullptr), -1);
    QVERIFY(readAll(m_fds[1]).empty());
    // With the link closed nothing can be sent.
    can_socket = 0;
    QCOMPARE(sendZarnCANresponse(0, CANDEV_SENSOR, kSensorSerial, &h, nullptr), -1);
}

void TestProtocolAsync::receiverAcceptsBlock_data()
{
    QTest::addColumn<Reply>("block");
    QTest::newRow("CRC after the data") << withCrcAppended(Reply::ok(bytes({1, 2, 3, 4})));
    QTest::newRow("CRC in its own frame") << Reply::ok(bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QTest::newRow("no data") << Reply::ok();
    QTest::newRow("error number without data") << Reply::error(2);
}

void TestProtocolAsync::receiverAcceptsBlock()
{
    QFETCH(Reply, block);
    QCOMPARE(feed(sensorBlock(block)), 0);
    QVERIFY(answers().empty());
    // Back at the start: the next block is taken as well.
    QCOMPARE(feed(sensorBlock(block)), 0);
}

// The damage shows only when the whole block is in, so no frame is refused. Instead one error
// block goes back to the sender, with the same tag.
void TestProtocolAsync::receiverAnswersDamagedBlock()
{
    std::vector<ZarnCanMsg> frames = sensorBlock(Reply::ok(bytes({1, 2, 3, 4, 5})));
    frames[frames.size() - 2].data[3] ^= 0x01; // the CRC frame
    QCOMPARE(feed(frames), 0);
    const auto sent = answers();
    QCOMPARE(sent.size(), size_t(1));
    const FakeController::Request &a = sent.front();
    QCOMPARE(a.targetType, uint32_t(CANDEV_SENSOR));
    QCOMPARE(a.targetSerial, kSensorSerial);
    // The answer's command is the block's own with bit 0x01000000 cleared: 0x05000011 becomes
    // 0x04000011.
    QCOMPARE(a.header.command, 0x04000011u);
    QCOMPARE(a.header.tag, 0x77u);
    QCOMPARE(a.header.offset, CAN_REPLY_STATUS_ERROR);
    // No data follows and the total is 24, so this 2 is a code and not a byte count.
    QCOMPARE(a.header.length, 2u);
    QCOMPARE(a.total, 24u);
    QVERIFY(a.data.isEmpty());
    QVERIFY(a.crcOk);
}

// breakAt is the index of the altered frame in the six-frame block; the frames before it are fed
// intact. With -1 nothing is fed first, so header 1 arrives without a start frame.
void TestProtocolAsync::receiverRefusesStrayFrames_data()
{
    QTest::addColumn<int>("breakAt");
    QTest::addColumn<int>("how"); // 0 another sender, 1 wrong length
    QTest::newRow("no start frame") << 1 << -1;
    QTest::newRow("another sender in the header") << 1 << 0;
    QTest::newRow("another sender in the data") << 3 << 0;
    QTest::newRow("short header 2") << 2 << 1;
    QTest::newRow("long CRC frame") << 4 << 1;
    QTest::newRow("data in the end frame") << 5 << 1;
}

void TestProtocolAsync::receiverRefusesStrayFrames()
{
    QFETCH(int, breakAt);
    QFETCH(int, how);
    // start, header 1, header 2, 8 data bytes, CRC, end
    std::vector<ZarnCanMsg> frames = sensorBlock(Reply::ok(bytes({1, 2, 3, 4, 5, 6, 7, 8})));
    QCOMPARE(frames.size(), size_t(6));
    std::vector<ZarnCanMsg> fed(frames.begin(), frames.begin() + breakAt);
    ZarnCanMsg stray = frames[size_t(breakAt)];
    // Only the id is taken from the other sensor's block. Length and data stay right, so the
    // sender alone can cause the refusal.
    if (how == 0)
        stray.id = sensorBlock(Reply::ok(), 1, 1, kSensorSerial + 1)[0].id;
    else if (how == 1)
        stray.dlc = stray.dlc == 8 ? 7 : uint8_t(stray.dlc + 1);
    else
        fed.clear();
    QCOMPARE(feed(fed), 0);
    QCOMPARE(receiveAsyncZarnCanCommand(&stray), -1);
    // The receiver starts over with the next block.
    QCOMPARE(feed(frames), 0);
    QVERIFY(answers().empty());
}

void TestProtocolAsync::receiverDropsOversizedBlock()
{
    std::vector<ZarnCanMsg> frames = sensorBlock(Reply::ok(QByteArray(100, '\x5A')));
    // An intact block is never answered, so silence alone would not show that this one was
    // dropped. With a wrong CRC, taking it would produce an answer.
    frames[frames.size() - 2].data[0] ^= 0x01; // would be answered if it were taken
    const int refused = feed(frames);
    QVERIFY(refused > 0);
    QVERIFY(answers().empty());
    QCOMPARE(feed(sensorBlock(Reply::ok(bytes({1})))), 0);
}

void TestProtocolAsync::receiverResyncsAfterSilence()
{
    // The fake clock goes in before the first frame, so that frame and the pause are measured on
    // the same clock.
    platform::useFakeClock();
    std::vector<ZarnCanMsg> stale = sensorBlock(Reply::ok());
    // A lone start frame leaves a block open. Without the resync, the next start frame would be
    // taken for its first header.
    QCOMPARE(feed({stale[0]}), 0);
    platform::advanceFakeClock(2000000);
    // A damaged block after the pause is read from its own start frame: the
    // answer names its command.
    std::vector<ZarnCanMsg> frames = sensorBlock(Reply::ok(bytes({1, 2})), 0x05000042);
    frames[frames.size() - 2].data[0] ^= 0x01;
    QCOMPARE(feed(frames), 0);
    const auto sent = answers();
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent.front().header.command, 0x04000042u);
}

QTEST_GUILESS_MAIN(TestProtocolAsync)
#include "tst_protocolasync.moc"
