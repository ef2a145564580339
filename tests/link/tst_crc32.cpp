// CRC-32 and its byte-swapped form, the stopwatch and the small word helpers.
#include "link/crc32.h"
#include "link/timer.h"
#include "link/zarncanmsg.h"
#include "platform/clock.h"
#include "support/outputcapture.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cstring>
#include <zlib.h>

// Checks the checksum, timing and word helpers against fixed results, using zlib's crc32 as an
// independent reference. Qt Test runs the private slots in turn, and a slot with a _data partner
// runs once for each row that partner adds. The checksum tests keep the running register in a
// variable of their own and pass its address; a last argument of 1 starts a new sum and 0 carries
// on from the register. The stopwatch test replaces the real clock with one it sets by hand, so it
// never has to wait.
class TestCrc32 : public QObject {
    Q_OBJECT
private slots:
    void checkValues_data();
    void checkValues();
    void continuedOverCalls();
    void endianSwap_data();
    void endianSwap();
    void matchesZlib();
    void timer();
    void memcpy32ReportsRemainder();
    void byteOrderHelpers();
};

void TestCrc32::checkValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint32_t>("crc");
    QTest::newRow("digits") << QByteArray("123456789") << 0xCBF43926u;
    QTest::newRow("abc") << QByteArray("abc") << 0x352441C2u;
    QTest::newRow("empty") << QByteArray() << 0u;
}

void TestCrc32::checkValues()
{
    QFETCH(QByteArray, data);
    QFETCH(uint32_t, crc);
    uint32_t state = 0;
    QCOMPARE(CRC32_Block(data.constData(), uint32_t(data.size()), &state, 1), crc);
    // With no register to keep, a sum done in a single call must still give the same result.
    QCOMPARE(CRC32_Block(data.constData(), uint32_t(data.size()), nullptr, 1), crc);
}

void TestCrc32::continuedOverCalls()
{
    uint32_t state = 0;
    CRC32_Block("ab", 2, &state, 1);
    // "ab" followed by "c" must equal the "abc" row above, so splitting the data leaves the sum
    // unchanged.
    QCOMPARE(CRC32_Block("c", 1, &state, 0), 0x352441C2u);
    // A zero length returns the complement of the register unchanged.
    QCOMPARE(CRC32_Block("", 0, &state, 0), 0x352441C2u);
}

void TestCrc32::endianSwap_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("fedAs");
    QTest::newRow("one word") << QByteArray("abcd") << QByteArray("dcba");
    // An incomplete last word is reversed within its own length: "efg" is fed as "gfe", without
    // padding.
    QTest::newRow("word and 3") << QByteArray("abcdefg") << QByteArray("dcbagfe");
    QTest::newRow("word and 2") << QByteArray("abcdef") << QByteArray("dcbafe");
    QTest::newRow("word and 1") << QByteArray("abcde") << QByteArray("dcbae");
}

void TestCrc32::endianSwap()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, fedAs);
    uint32_t a = 0, b = 0;
    QCOMPARE(CRC32_Block_EndianSwap(data.constData(), uint32_t(data.size()), &a, 1),
             CRC32_Block(fedAs.constData(), uint32_t(fedAs.size()), &b, 1));
    // The comparison above would still pass if both functions shared an error; this fixed value
    // would expose it.
    if (data == "abcd")
        QCOMPARE(CRC32_Block_EndianSwap("abcd", 4, &a, 1), 0xB2EF92DAu);
}

void TestCrc32::matchesZlib()
{
    QRandomGenerator rng(12345);
    // None of these lengths is a multiple of four, so each buffer ends in a partial word of 1 or 3
    // bytes.
    for (int len : {1, 3, 17, 255, 4097}) {
        QByteArray buf(len, 0);
        for (char &c : buf)
            c = char(rng.bounded(256));
        uint32_t state = 0;
        const uint32_t ours = CRC32_Block(buf.constData(), uint32_t(len), &state, 1);
        const uLong theirs = crc32(0L, reinterpret_cast<const Bytef *>(buf.constData()), uInt(len));
        QCOMPARE(ours, uint32_t(theirs));
    }
}

void TestCrc32::timer()
{
    platform::useFakeClock(50'000'000);
    Timer t;
    QCOMPARE(t.isLaterthan(0.5), 0);
    // The fake clock counts microseconds: 600'000 is 0.6 s, just past the 0.5 s limit.
    platform::advanceFakeClock(600'000);
    QCOMPARE(t.isLaterthan(0.5), 1);
    QVERIFY(qAbs(t.stop() - 0.6) < 1e-9);
    // A clock that went back restarts the stopwatch instead of reporting a
    // negative time.
    platform::useFakeClock(10'000'000);
    QCOMPARE(t.elapsed(), 0.0);
    QCOMPARE(t.isLaterthan(0.5), 0);
    platform::useRealClock();
}

void TestCrc32::memcpy32ReportsRemainder()
{
    const char src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    char dst[10] = {};
    QByteArray printed;
    {
        OutputCapture out; // the log
        // Ten bytes make two whole words; the remaining 2 are reported and not copied, so dst
        // keeps its zeros there.
        memcpy_32(dst, src, 10);
        printed = out.text();
    }
    QCOMPARE(QByteArray(dst, 10), QByteArray("\1\2\3\4\5\6\7\x08\0\0", 10));
    QCOMPARE(printed, QByteArray("memcpy_32: error 2 bytes left\n"));
}

void TestCrc32::byteOrderHelpers()
{
    // Only the two 32-bit halves change places; the bytes within each half keep their order.
    QCOMPARE(FLIP64(0x1122334455667788ull), 0x5566778811223344ull);
    QCOMPARE(u32_min(3, 0xFFFFFFFFu), 3u);
    ZarnCanMsg m{};
    m.id = 0x01020304;
    m.dlc = 6;
    const uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(m.data, d, 8);
    can_ntoh(&m);
    QCOMPARE(m.id, 0x04030201u);
    const uint8_t want[8] = {4, 3, 2, 1, 8, 7, 6, 5}; // second word begins before the length
    QCOMPARE(QByteArray(reinterpret_cast<char *>(m.data), 8),
             QByteArray(reinterpret_cast<const char *>(want), 8));
    uint32_t w = 0xAABBCCDD;
    canid_ntoh(&w);
    QCOMPARE(w, 0xDDCCBBAAu);
    // A null pointer must be tolerated; the test passes here simply by not crashing.
    canid_ntoh(nullptr);
    QCOMPARE(StatusMessageArraySize(), 57);
}

QTEST_GUILESS_MAIN(TestCrc32)
#include "tst_crc32.moc"
