// The CAN port stand-in: frames cross a socket pair intact, the software
// filters behave like the kernel's, and opening a bus that is not there fails
// cleanly.
#include "platform/canport.h"
#include "support/temproot.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <linux/can/error.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
can_frame frame(uint32_t id, std::initializer_list<uint8_t> bytes)
{
    can_frame f{};
    f.can_id = id;
    f.can_dlc = uint8_t(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.data);
    return f;
}
} // namespace

class TestCanPort : public QObject {
    Q_OBJECT
private slots:
    void framesCrossIntact();
    void filters_data();
    void filters();
    void invertedFilter();
    void errorFramesFollowTheErrorMask();
    void batchReads_data();
    void batchReads();
    void openingMissingBusFails();
    void standInBusProcess();
};

void TestCanPort::framesCrossIntact()
{
    int fds[2];
    QCOMPARE(platform::canSocketPair(fds), 0);
    const can_frame out = frame(CAN_EFF_FLAG | 0x1E0012AB, {1, 2, 3, 4, 5, 6, 7, 8});
    QCOMPARE(platform::canWrite(fds[1], &out), ssize_t(sizeof(can_frame)));
    can_frame in{};
    QCOMPARE(platform::canRead(fds[0], &in), ssize_t(sizeof(can_frame)));
    QCOMPARE(std::memcmp(&in, &out, sizeof(in)), 0);
    // Nothing more: a non-blocking read says so.
    errno = 0;
    QCOMPARE(platform::canRead(fds[0], &in), ssize_t(-1));
    QCOMPARE(errno, EAGAIN);
    platform::canClose(fds[0]);
    platform::canClose(fds[1]);
}

void TestCanPort::filters_data()
{
    QTest::addColumn<uint32_t>("id");
    QTest::addColumn<bool>("delivered");
    // Filters: frames to display serial 0x123 (target type 5), and data
    // broadcasts to all (target type 7, data bit 1).
    QTest::newRow("directed to us")
        << uint32_t(CAN_EFF_FLAG | (5u << 25) | (0x123u << 14) | (2u << 11) | 7u) << true;
    QTest::newRow("directed to another display")
        << uint32_t(CAN_EFF_FLAG | (5u << 25) | (0x124u << 14) | (2u << 11)) << false;
    QTest::newRow("data broadcast")
        << uint32_t(CAN_EFF_FLAG | (1u << 28) | (7u << 25) | (1u << 14)) << true;
    QTest::newRow("standard id") << uint32_t(0x123) << false;
}

void TestCanPort::filters()
{
    QFETCH(uint32_t, id);
    QFETCH(bool, delivered);
    int fds[2];
    QCOMPARE(platform::canSocketPair(fds), 0);
    const can_filter f[2] = {
        {CAN_EFF_FLAG | (5u << 25) | (0x123u << 14), CAN_EFF_FLAG | (7u << 25) | (0x7FFu << 14)},
        {CAN_EFF_FLAG | (1u << 28) | (7u << 25), CAN_EFF_FLAG | (1u << 28) | (7u << 25)},
    };
    QCOMPARE(platform::canSetFilters(fds[0], f, 2), 0);
    const can_frame rejected = frame(CAN_EFF_FLAG | (3u << 25), {9});
    const can_frame probe = frame(id, {1, 2});
    platform::canWrite(fds[1], &rejected);
    platform::canWrite(fds[1], &probe);
    can_frame in{};
    const ssize_t n = platform::canRead(fds[0], &in);
    if (delivered) {
        QCOMPARE(n, ssize_t(sizeof(can_frame)));
        QCOMPARE(in.can_id, id);
    } else {
        QCOMPARE(n, ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
    }
    platform::canClose(fds[0]);
    platform::canClose(fds[1]);
}

// An inverted filter passes every frame but those it matches, as the socket
// layer's does.
void TestCanPort::invertedFilter()
{
    int fds[2];
    QCOMPARE(platform::canSocketPair(fds), 0);
    const can_filter f = {CAN_INV_FILTER | CAN_EFF_FLAG | (3u << 25), CAN_EFF_FLAG | (7u << 25)};
    QCOMPARE(platform::canSetFilters(fds[0], &f, 1), 0);
    const can_frame matched = frame(CAN_EFF_FLAG | (3u << 25) | 5u, {9});
    const can_frame other = frame(CAN_EFF_FLAG | (5u << 25) | 6u, {1, 2});
    platform::canWrite(fds[1], &matched);
    platform::canWrite(fds[1], &other);
    can_frame in{};
    QCOMPARE(platform::canRead(fds[0], &in), ssize_t(sizeof(can_frame)));
    QCOMPARE(in.can_id, other.can_id);
    QCOMPARE(platform::canRead(fds[0], &in), ssize_t(-1));
    platform::canClose(fds[0]);
    platform::canClose(fds[1]);
}

void TestCanPort::errorFramesFollowTheErrorMask()
{
    int fds[2];
    QCOMPARE(platform::canSocketPair(fds), 0);
    const can_frame err = frame(CAN_ERR_FLAG | CAN_ERR_BUSOFF, {});
    can_frame in{};
    platform::canWrite(fds[1], &err);
    QCOMPARE(platform::canRead(fds[0], &in), ssize_t(-1)); // off by default
    QCOMPARE(platform::canSetErrorFilter(fds[0], 0xFF), 0);
    platform::canWrite(fds[1], &err);
    QCOMPARE(platform::canRead(fds[0], &in), ssize_t(sizeof(can_frame)));
    QCOMPARE(in.can_id, uint32_t(CAN_ERR_FLAG | CAN_ERR_BUSOFF));
    platform::canClose(fds[0]);
    platform::canClose(fds[1]);
}

void TestCanPort::batchReads_data()
{
    QTest::addColumn<bool>("oneByOne");
    QTest::newRow("one system call") << false;
    QTest::newRow("one read per frame") << true;
}

// A burst longer than one batch, mixed with frames the filters reject and a
// packet that is no whole frame: whichever way the port reads, what is kept
// arrives whole and in order, a batch never overruns its room, and the end
// of the stream is seen.
void TestCanPort::batchReads()
{
    QFETCH(bool, oneByOne);
    platform::canSetSingleReads(oneByOne);
    int fds[2];
    QCOMPARE(platform::canSocketPair(fds), 0);
    const can_filter pass{CAN_EFF_FLAG | 0x100, CAN_EFF_FLAG | 0x100};
    QCOMPARE(platform::canSetFilters(fds[0], &pass, 1), 0);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 100; ++i) {
        const uint32_t id = CAN_EFF_FLAG | (i % 3 == 0 ? 0 : 0x100) | i;
        const can_frame out = frame(id, {uint8_t(i)});
        QCOMPARE(platform::canWrite(fds[1], &out), ssize_t(sizeof(can_frame)));
        if (id & 0x100)
            expected.push_back(id);
        if (i == 50)
            QCOMPARE(::send(fds[1], "short", 5, 0), ssize_t(5));
    }
    std::vector<uint32_t> seen;
    can_frame in[80];
    std::memset(in, 0xEE, sizeof(in));
    bool ended = true;
    const int first = platform::canReadBatch(fds[0], in, 40, &ended);
    QVERIFY(first > 0 && first <= 40);
    QVERIFY(!ended);
    QCOMPARE(in[40].can_id, 0xEEEEEEEEu); // nothing past the room given
    for (int i = 0; i < first; ++i)
        seen.push_back(in[i].can_id);
    for (int n; (n = platform::canReadBatch(fds[0], in, 80, &ended)) >= 0;) {
        QVERIFY(n > 0);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(in[i].can_dlc, uint8_t(1));
            QCOMPARE(in[i].data[0], uint8_t(in[i].can_id & 0xFF));
            seen.push_back(in[i].can_id);
        }
    }
    QCOMPARE(errno, EAGAIN);
    QVERIFY(!ended);
    QCOMPARE(seen, expected);
    // The far end goes away after one more frame: the frame, then the end.
    const can_frame last = frame(CAN_EFF_FLAG | 0x1FF, {7});
    platform::canWrite(fds[1], &last);
    platform::canClose(fds[1]);
    QCOMPARE(platform::canReadBatch(fds[0], in, 80, &ended), 1);
    QCOMPARE(in[0].can_id, last.can_id);
    if (!ended)
        QCOMPARE(platform::canReadBatch(fds[0], in, 80, &ended), 0);
    QVERIFY(ended);
    platform::canClose(fds[0]);
    platform::canSetSingleReads(false);
}

void TestCanPort::openingMissingBusFails()
{
    // No CAN support in this kernel, or no interface of that name.
    QCOMPARE(platform::canOpen("can0"), -1);
    QCOMPARE(platform::canOpen(""), -1);
    // Host mode with a bus folder where nothing listens.
    TempRoot root;
    QTemporaryDir bus;
    qputenv("VELTRASTRAND_CAN_DIR", bus.path().toLocal8Bit());
    QCOMPARE(platform::canOpen("can0"), -1);
    qunsetenv("VELTRASTRAND_CAN_DIR");
}

void TestCanPort::standInBusProcess()
{
    TempRoot root;
    QTemporaryDir bus;
    const int listener = platform::canListen(bus.path().toLocal8Bit().constData(), "can0");
    QVERIFY(listener >= 0);
    qputenv("VELTRASTRAND_CAN_DIR", bus.path().toLocal8Bit());
    const int display = platform::canOpen("can0");
    qunsetenv("VELTRASTRAND_CAN_DIR");
    QVERIFY(display >= 0);
    QVERIFY(platform::canIsStandIn(display));
    const int peer = ::accept(listener, nullptr, nullptr);
    QVERIFY(peer >= 0);
    platform::canAdoptStandIn(peer);
    const can_frame out = frame(CAN_EFF_FLAG | 42, {0xAA});
    QCOMPARE(platform::canWrite(display, &out), ssize_t(sizeof(can_frame)));
    pollfd p{peer, POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 1000), 1);
    can_frame in{};
    QCOMPARE(platform::canRead(peer, &in), ssize_t(sizeof(can_frame)));
    QCOMPARE(in.data[0], uint8_t(0xAA));
    platform::canClose(display);
    platform::canClose(peer);
    ::close(listener);
}

QTEST_GUILESS_MAIN(TestCanPort)
#include "tst_canport.moc"
