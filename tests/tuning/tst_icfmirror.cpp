// The block mirrors: lookup by id, command words and presence words.
#include "tuning/mirror/icf.h"

#include "support/messagelog.h"

#include <QtTest>

// Drives the block mirrors from tables of ids and expected results, without a controller link. A
// data function fills the rows, the test of the same name fetches one row at a time, and init()
// resets the mirrors before each row, so what one row sets can't reach the next. The presence test
// depends on this: it writes one word into the global mirror and then walks the block list,
// expecting no other block to show up.
class TestIcfMirror : public QObject {
    Q_OBJECT
private slots:
    void init() { icf_reset(); }
    void pointerById_data();
    void pointerById();
    void commandWords_data();
    void commandWords();
    void presenceWords_data();
    void presenceWords();
};

void TestIcfMirror::pointerById_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<void *>("mirror");
    QTest::addColumn<uint>("size");
    QTest::newRow("global") << 0xEF << static_cast<void *>(gConfig) << 4728u;
    QTest::newRow("system") << 0xA7 << static_cast<void *>(icf_system) << 64456u;
    QTest::newRow("io") << 0xA3 << static_cast<void *>(icf_io) << 119572u;
    QTest::newRow("advanced") << 0xAC << static_cast<void *>(icf_advanced) << 95416u;
    QTest::newRow("hand-held") << 0x100C8 << static_cast<void *>(hh_config) << 564u;
    QTest::newRow("unknown") << 0x99 << static_cast<void *>(nullptr) << 0u;
    // Id 0 ends the walk over icf_list, so a lookup of it has to fail like an unknown id.
    QTest::newRow("end row id") << 0 << static_cast<void *>(nullptr) << 0u;
}

void TestIcfMirror::pointerById()
{
    QFETCH(int, id);
    QFETCH(void *, mirror);
    QFETCH(uint, size);
    MessageLog messages;
    QCOMPARE(static_cast<void *>(getIcfPointer(id)), mirror);
    QCOMPARE(icf_mirror_size(uint32_t(id)), size);
    // The message holds the id in lower-case hex without a prefix, so 0x99 gives "unhandled icf:
    // 99".
    const QString line = QStringLiteral("unhandled icf: ") + QString::number(id, 16);
    QCOMPARE(messages.lines().contains(line), mirror == nullptr);
}

void TestIcfMirror::commandWords_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("op");
    QTest::addColumn<uint>("word");
    // For these blocks the word is 0x60000000 plus the id shifted left by four bits plus the
    // operation, with read 1, write 2 and crc 3: 0xA0 read gives 0x60000A01.
    QTest::newRow("fuel read") << 0xA0u << int(ICF_OP_READ) << 0x60000A01u;
    QTest::newRow("system crc") << 0xA7u << int(ICF_OP_CRC) << 0x60000A73u;
    QTest::newRow("global crc") << 0xEFu << int(ICF_OP_CRC) << 0x60000EF3u;
    QTest::newRow("advanced write") << 0xACu << int(ICF_OP_WRITE) << 0x60000AC2u;
    // The hand-held id isn't shifted. The operation is added to it directly, so 0x100C8 read gives
    // 0x100C9.
    QTest::newRow("hand-held read") << 0x100C8u << int(ICF_OP_READ) << 0x100C9u;
    QTest::newRow("hand-held write") << 0x100C8u << int(ICF_OP_WRITE) << 0x100CAu;
    QTest::newRow("hand-held crc") << 0x100C8u << int(ICF_OP_CRC) << 0x100CBu;
}

void TestIcfMirror::commandWords()
{
    QFETCH(uint, id);
    QFETCH(int, op);
    QFETCH(uint, word);
    QCOMPARE(icf_command(id, icf_op(op)), word);
}

void TestIcfMirror::presenceWords_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<uint>("offset");
    // Presence words lie 264 bytes apart but not in id order: sensor 1560, system 1824, idle 2088.
    QTest::newRow("fuel") << 0xA0u << 1296u;
    QTest::newRow("spark") << 0xA1u << 2352u;
    QTest::newRow("idle") << 0xA2u << 2088u;
    QTest::newRow("system") << 0xA7u << 1824u;
    QTest::newRow("sensor") << 0xA9u << 1560u;
    QTest::newRow("io") << 0xA3u << 2616u;
    QTest::newRow("boost") << 0xA4u << 2880u;
    QTest::newRow("wm") << 0xA5u << 3144u;
    QTest::newRow("nitrous") << 0xA6u << 3408u;
    QTest::newRow("trans") << 0xA8u << 3672u;
    QTest::newRow("dbw") << 0xAAu << 3936u;
    QTest::newRow("traction") << 0xABu << 4200u;
    QTest::newRow("advanced") << 0xACu << 4464u;
}

// Setting one presence word makes exactly that block present; the global
// block always is.
void TestIcfMirror::presenceWords()
{
    QFETCH(uint, id);
    QFETCH(uint, offset);
    icf_set_word(gConfig, offset, 0x100); // any nonzero value counts
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        QCOMPARE(icf_is_present(*row), row->id == id || row->id == ICF_GLOBAL);
}

QTEST_MAIN(TestIcfMirror)
#include "tst_icfmirror.moc"
