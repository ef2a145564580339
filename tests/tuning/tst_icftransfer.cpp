// Refreshing a range of a block mirror from the controller: which exchanges
// go on the bus for unchanged, changed and short ranges, the word rounding and
// range check, failures, and the gear count and boost ranges built on it.
#include "fakecontroller/fakeblocks.h"
#include "link/canprotocol.h"
#include "support/blocklinktest.h"
#include "support/temproot.h"
#include "tuning/mirror/icf.h"

#include "support/outputcapture.h"

#include <QtTest>
#include <cstring>
#include <memory>

namespace {

// Both sides hold the same plausible contents.
void fillBoth(FakeBlocks &blocks, uint32_t id)
{
    unsigned char *mirror = getIcfPointer(int(id));
    // The cast keeps the low byte of the sum, so for id 0xA7 the first bytes are 167 and 180, and
    // the pattern repeats every 256 bytes.
    for (uint32_t i = 0; i < icf_mirror_size(id); ++i)
        mirror[i] = uchar(i * 13 + id);
    blocks.setImage(id,
                    QByteArray(reinterpret_cast<const char *>(mirror), int(icf_mirror_size(id))));
}

QByteArray mirrorRange(uint32_t id, uint32_t offset, uint32_t length)
{
    // The bytes are copied, so the result stays a snapshot when a later download changes the
    // mirror. The range isn't checked here and must lie inside the block.
    return QByteArray(reinterpret_cast<const char *>(getIcfPointer(int(id))) + offset, int(length));
}

} // namespace

// Each test starts with mirrors and controller images equal. It then changes only the controller's
// side, runs a download, and compares the logged exchanges, the return value and the mirror. The
// link is opened once for the whole class.
class TestIcfTransfer : public BlockLinkTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void exchangesForRange_data();
    void exchangesForRange();
    void failedExchange_data();
    void failedExchange();
    void repeatedAnswerIsNotTheNextPiece();
    void gears_data();
    void gears();
    void boostSetupRanges();
    void writeReachesImage();
};

void TestIcfTransfer::initTestCase()
{
    QVERIFY(openBlockLink());
}

void TestIcfTransfer::cleanupTestCase()
{
    closeBlockLink();
}

void TestIcfTransfer::init()
{
    // The images are copied after the reset so that both sides match, and the log is cleared last
    // so that a test sees only its own exchanges.
    icf_reset();
    m_blocks->copyFromMirrors();
    m_blocks->clearLog();
}

void TestIcfTransfer::exchangesForRange_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<uint>("offset");
    QTest::addColumn<uint>("length");
    QTest::addColumn<int>("changedAt"); // byte of the controller's image that differs; -1 none
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QByteArray>("line"); // expected on standard error

    // Four bytes are read straight away; a CRC query first would save nothing.
    QTest::newRow("4-byte parameter")
        << 0xA8u << 12u << 4u << -1 << 0 << QStringList{"read a8 12 4"} << QByteArray();
    // One matching CRC over the whole range ends the refresh.
    QTest::newRow("20 bytes unchanged")
        << 0xA9u << 12u << 20u << -1 << 0 << QStringList{"crc a9 12 20"} << QByteArray();
    // Byte 29 is the last one asked for (12 + 18 - 1). The first CRC covers the whole range and
    // the second its only piece, which here is the same 20 bytes.
    QTest::newRow("18 bytes go as 20")
        << 0xA9u << 12u << 18u << 29 << 0
        << QStringList{"crc a9 12 20", "crc a9 12 20", "read a9 12 20"} << QByteArray();
    // The range splits into three pieces of 2048 at 12, 2060 and 4108. The changed byte is 4113,
    // so only the third piece is read. The message gives the id in decimal: 0xA7 is 167.
    QTest::newRow("6144 bytes, last piece changed")
        << 0xA7u << 12u << 6144u << 12 + 4096 + 5 << 0
        << QStringList{"crc a7 12 6144", "crc a7 12 2048", "crc a7 2060 2048", "crc a7 4108 2048",
                       "read a7 4108 2048"}
        << QByteArray("Downloading icf 167 block 3 of 3");
    QTest::newRow("length 0") << 0xA7u << 12u << 0u << -1 << 0 << QStringList{} << QByteArray();
    QTest::newRow("hand-held record")
        << 0x100C8u << 0u << 8u << 4 << 0
        << QStringList{"crc 100c8 0 8", "crc 100c8 0 8", "read 100c8 0 8"} << QByteArray();
    QTest::newRow("unknown block")
        << 0x99u << 0u << 4u << -1 << -1 << QStringList{} << QByteArray("unhandled icf: 99");
    // Odd lengths are widened to whole words, but never past the mirror.
    QTest::newRow("odd length") << 0xA2u << 12u << 5u << 15 << 0
                                << QStringList{"crc a2 12 8", "crc a2 12 8", "read a2 12 8"}
                                << QByteArray();
    // Widening 3 to 4 would end at 293, past the mirror, so the length stays 3.
    QTest::newRow("odd length at the mirror's end")
        << 0xA2u << 289u << 3u << 290 << 0 << QStringList{"read a2 289 3"} << QByteArray();
    QTest::newRow("range past the end")
        << 0xA2u << 290u << 4u << -1 << -1 << QStringList{} << QByteArray("outside");
    // In 32 bits this offset plus 0x20 wraps to 0x10, so a range check on the plain sum would let
    // it through.
    QTest::newRow("offset past the end")
        << 0xA2u << 0xFFFFFFF0u << 0x20u << -1 << -1 << QStringList{} << QByteArray("outside");
}

void TestIcfTransfer::exchangesForRange()
{
    QFETCH(uint, id);
    QFETCH(uint, offset);
    QFETCH(uint, length);
    QFETCH(int, changedAt);
    QFETCH(int, result);
    QFETCH(QStringList, log);
    QFETCH(QByteArray, line);
    if (icf_mirror_size(id) != 0)
        fillBoth(*m_blocks, id);
    if (changedAt >= 0) {
        QByteArray image = m_blocks->image(id);
        // XOR with a nonzero value is sure to change the byte, and only on the controller's side.
        image[changedAt] = char(image[changedAt] ^ 0x5A);
        m_blocks->setImage(id, image);
    }

    OutputCapture err;
    QCOMPARE(download_icf_data(id, offset, length), result);
    QCOMPARE(m_blocks->log(), log);
    QVERIFY2(err.text().contains(line), err.text().constData());
    // The whole block is compared, so a download that touches bytes outside its range fails too.
    if (result == 0 && icf_mirror_size(id) != 0)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(getIcfPointer(int(id))),
                            int(icf_mirror_size(id))),
                 m_blocks->image(id));
}

void TestIcfTransfer::failedExchange_data()
{
    QTest::addColumn<uint>("failing");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QByteArray>("line");
    // The fake controller's error 6 comes back as 106. The range CRC is the first exchange, so
    // nothing follows it.
    QTest::newRow("range crc") << 0x60000A73u << 106 << QStringList{"crc a7 12 6144 err 6"}
                               << QByteArray("Could not crc cmd=60000a73 o=12 l=6144 ret=106");
    QTest::newRow("read") << 0x60000A71u << 106
                          << QStringList{"crc a7 12 6144", "crc a7 12 2048",
                                         "read a7 12 2048 err 6"}
                          << QByteArray("err download icf cmd=60000a71 o=12 l=2048 ret=106");
}

// A failed exchange ends the refresh with its result and leaves the mirror
// as it was.
void TestIcfTransfer::failedExchange()
{
    QFETCH(uint, failing);
    QFETCH(int, result);
    QFETCH(QStringList, log);
    QFETCH(QByteArray, line);
    fillBoth(*m_blocks, ICF_SYSTEM);
    // Offset 16 lies in the first piece (12 to 2059), so both CRCs differ and the refresh gets as
    // far as the read.
    m_blocks->setWord(ICF_SYSTEM, 16, 0xBADC0DE);
    const QByteArray before = mirrorRange(ICF_SYSTEM, 0, ICF_SYSTEM_SIZE);
    m_blocks->failCommand(failing, 6);

    OutputCapture err;
    QCOMPARE(download_icf_data(ICF_SYSTEM, 12, 6144), result);
    // Lifted as soon as the call is done, so that later rows don't inherit the failure.
    m_blocks->failCommand(failing, 0);
    QCOMPARE(m_blocks->log(), log);
    QVERIFY2(err.text().contains(line), err.text().constData());
    QCOMPARE(mirrorRange(ICF_SYSTEM, 0, ICF_SYSTEM_SIZE), before);
}

// A controller that answers a piece's CRC query twice: the second answer
// comes while the next piece is compared. Where the display holds the first
// piece's bytes in the second piece's place, that answer matches them, and
// taking it would leave the second piece as it is.
void TestIcfTransfer::repeatedAnswerIsNotTheNextPiece()
{
    unsigned char *mirror = getIcfPointer(ICF_SYSTEM);
    std::memcpy(mirror + 12 + 2048, mirror + 12, 2048);
    // init() copied the mirrors before the duplicate bytes were put in place, so the images are
    // taken again.
    m_blocks->copyFromMirrors();
    // Offset 3000 lies in the second piece (2060 to 4107), which is now the only one that differs.
    m_blocks->setWord(ICF_SYSTEM, 3000, 0xC0FFEE);
    m_link->ecu().repeatReplies(1, 1); // the first piece's, after the whole range's

    QCOMPARE(download_icf_data(ICF_SYSTEM, 12, 6144), 0);
    QCOMPARE(mirrorRange(ICF_SYSTEM, 0, ICF_SYSTEM_SIZE), m_blocks->image(ICF_SYSTEM));
}

void TestIcfTransfer::gears_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("gears");
    // Only type 4 means five gears. Other values, even an out-of-range 9, give four, and so does a
    // failed read although the controller holds type 4.
    QTest::newRow("type 4") << 4u << false << 5;
    QTest::newRow("type 0") << 0u << false << 4;
    QTest::newRow("type 3") << 3u << false << 4;
    QTest::newRow("type 9") << 9u << false << 4;
    QTest::newRow("read fails") << 4u << true << 4;
}

void TestIcfTransfer::gears()
{
    QFETCH(uint, type);
    QFETCH(bool, fails);
    QFETCH(int, gears);
    // The type is set on the controller only, so the right count needs a refresh of the mirror
    // first.
    m_blocks->setWord(ICF_TRANS, 12, type);
    if (fails)
        m_blocks->failCommand(icf_command(ICF_TRANS, ICF_OP_READ), 2);
    OutputCapture err;
    QCOMPARE(trans_get_num_gears(), gears);
    m_blocks->failCommand(icf_command(ICF_TRANS, ICF_OP_READ), 0);
    QCOMPARE(err.text().contains("could not get num gears"), fails);
}

void TestIcfTransfer::boostSetupRanges()
{
    QCOMPARE(download_boost_setup(), 0);
    // Both sides are equal after init(), so each of the three ranges costs a single CRC query, and
    // the log shows their order and extent.
    QCOMPARE(m_blocks->log(), (QStringList{"crc a7 5040 1080", "crc a9 12 140", "crc a4 12 2564"}));
}

// The images keep written data in the mirror's byte order.
void TestIcfTransfer::writeReachesImage()
{
    const QByteArray data("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    USBCommandHeaderStruct h{icf_command(ICF_FUEL, ICF_OP_WRITE), 0, 100, 8};
    // The write goes straight to the bus from a local buffer, so the image shows what the
    // controller got, independent of the mirror. The download that follows must then leave the
    // same bytes in the mirror.
    QCOMPARE(CAN_Command(&h, data.constData(), 8, 1, nullptr, 0, 1, 100, 2), 0);
    QCOMPARE(m_blocks->image(ICF_FUEL).mid(100, 8), data);
    QCOMPARE(download_icf_data(ICF_FUEL, 100, 8), 0);
    QCOMPARE(mirrorRange(ICF_FUEL, 100, 8), data);
}

QTEST_MAIN(TestIcfTransfer)
#include "tst_icftransfer.moc"
