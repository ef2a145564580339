// The whole-configuration cache: its exact bytes, and a loader that changes
// the mirrors only when the whole file is sound.
#include "mainwindow/startup.h"
#include "support/temproot.h"
#include "tuning/files/utilglobalfolder.h"
#include "tuning/mirror/icf.h"

#include "support/beside.h"
#include "support/outputcapture.h"

#include <QtEndian>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

// The program's operator new, counting the bytes held and their peak, so a
// test can see how much a load keeps at once.
namespace {
std::atomic<size_t> heldBytes{0};
std::atomic<size_t> peakBytes{0};
constexpr size_t kSizeHeader = alignof(std::max_align_t);
} // namespace

void *operator new(size_t n)
{
    auto *p = static_cast<unsigned char *>(std::malloc(n + kSizeHeader));
    if (!p)
        throw std::bad_alloc();
    std::memcpy(p, &n, sizeof n);
    const size_t held = heldBytes += n;
    size_t peak = peakBytes;
    while (held > peak && !peakBytes.compare_exchange_weak(peak, held)) {
    }
    return p + kSizeHeader;
}

void operator delete(void *p) noexcept
{
    if (!p)
        return;
    auto *base = static_cast<unsigned char *>(p) - kSizeHeader;
    size_t n;
    std::memcpy(&n, base, sizeof n);
    heldBytes -= n;
    std::free(base);
}

void operator delete(void *p, size_t) noexcept
{
    operator delete(p);
}

namespace {

const QString cache = QStringLiteral("/internal/config.zarn");

QByteArray word(uint32_t w)
{
    QByteArray b(4, '\0');
    qToLittleEndian(w, b.data());
    return b;
}

QByteArray mirrorBytes(const icf_list_entry &row)
{
    return QByteArray(reinterpret_cast<const char *>(row.mirror), int(row.size));
}

// Every mirror's bytes, row by row, to see what a load changed.
QList<QByteArray> snapshot()
{
    QList<QByteArray> rows;
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        rows << mirrorBytes(*row);
    return rows;
}

// Fills a mirror with a pattern of its own and a plausible header.
void fill(const icf_list_entry &row, int seed)
{
    for (uint32_t i = 0; i < row.size; ++i)
        row.mirror[i] = uchar(i * 7 + seed);
    icf_set_word(row.mirror, 0, row.id);
    icf_set_word(row.mirror, 4, 1);
    icf_set_word(row.mirror, 8, row.size);
}

void setPresent(uint32_t id, uint32_t present)
{
    const icf_list_entry *row = icf_find(id);
    std::memcpy(const_cast<unsigned char *>(row->present), &present, 4);
}

// A configuration with the global block and the given optional blocks.
void makeConfig(std::initializer_list<uint32_t> present, int seed)
{
    icf_reset();
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row)
        fill(*row, seed + int(row->id));
    for (int k = 0; k < 13; ++k)
        icf_set_word(gConfig, GCONFIG_DESCRIPTORS + GCONFIG_DESCRIPTOR_SIZE * k, 0);
    for (uint32_t id : present)
        setPresent(id, 1);
}

// A file of the given blocks with a correct trailer.
QByteArray fileOf(const QByteArray &blocks)
{
    QByteArray f = word(0xDEADBEEF) + word(4) + word(12) + blocks;
    f += word(0xFF000000) + word(1) + word(16);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(f.constData()), uInt(f.size()));
    QByteArray be(4, '\0');
    qToBigEndian(uint32_t(crc), be.data());
    return f + be;
}

} // namespace

class TestConfigCache : public QObject {
    Q_OBJECT
private slots:
    void init() { g_debuggingenabled = 0; }
    void globalOnlyExactBytes();
    void presentBlocksRoundTrip();
    void badFileChangesNothing_data();
    void badFileChangesNothing();
    void unknownBlockSkippedExactly_data();
    void unknownBlockSkippedExactly();
    void failedWriteKeepsOldCache();
    void cacheNeverWrittenThroughALink();
    void repeatedBlockStagedOnce();
    void unreadBlockLeftOut();
    void cacheThatIsNotAFile();
};

void TestConfigCache::globalOnlyExactBytes()
{
    TempRoot root;
    makeConfig({}, 3);
    utilGlobalFolder().global_save_to_cache();
    const QByteArray written = root.readFile(cache);
    QCOMPARE(written.size(), 12 + 4728 + 16);
    QCOMPARE(written, fileOf(mirrorBytes(icf_list[0])));
}

void TestConfigCache::presentBlocksRoundTrip()
{
    TempRoot root;
    makeConfig({ICF_ADVANCED, ICF_FUEL, ICF_SENSOR}, 5);
    const QList<QByteArray> saved = snapshot();
    utilGlobalFolder().global_save_to_cache();

    // List order, absent blocks left out.
    QCOMPARE(root.readFile(cache),
             fileOf(mirrorBytes(icf_list[0]) + mirrorBytes(*icf_find(ICF_FUEL)) +
                    mirrorBytes(*icf_find(ICF_SENSOR)) + mirrorBytes(*icf_find(ICF_ADVANCED))));

    icf_reset();
    g_debuggingenabled = 1;
    OutputCapture err;
    QCOMPARE(utilGlobalFolder().global_load_from_cache(), 1);
    QVERIFY(err.text().contains("filecrc="));
    const QList<QByteArray> loaded = snapshot();
    for (int i = 0; icf_list[i].id != 0; ++i) {
        const QByteArray expected =
            icf_is_present(icf_list[i]) ? saved[i] : QByteArray(int(icf_list[i].size), '\0');
        QVERIFY2(loaded[i] == expected, icf_list[i].name);
    }
}

void TestConfigCache::badFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("line");   // expected on standard error
    QTest::addColumn<QString>("debugLine"); // expected on the debug output

    makeConfig({ICF_FUEL}, 11);
    const QByteArray blocks = mirrorBytes(icf_list[0]) + mirrorBytes(*icf_find(ICF_FUEL));
    const QByteArray good = fileOf(blocks);
    const int trailer = good.size() - 16;

    QByteArray flipped = good;
    flipped[12 + 4728 + 100] = char(flipped[12 + 4728 + 100] ^ 0x01);
    QByteArray version2 = good;
    version2.replace(trailer + 4, 4, word(2));
    QByteArray format3 = good;
    format3.replace(4, 4, word(3));

    QTest::newRow("flipped data byte") << flipped << QByteArray("crc mismatch file=") << QString();
    QTest::newRow("trailer version 2")
        << version2 << QByteArray("I crc_icf version mismatch icf ff000000, v 2") << QString();
    QTest::newRow("no trailer") << good.left(trailer) << QByteArray() << QString();
    QTest::newRow("block cut short")
        << good.left(12 + 4728 + 100) << QByteArray("error reading icf fuel data") << QString();
    QTest::newRow("short header") << good.left(5) << QByteArray("header read failed") << QString();
    QTest::newRow("other format")
        << format3 << QByteArray()
        << QStringLiteral("I cached file is for a different product (3735928559 v3)");
    QTest::newRow("block length below 12")
        << fileOf(blocks + word(0x99) + word(1) + word(8))
        << QByteArray("icf_header length incorrect") << QString();
    QTest::newRow("unknown block past the end")
        << (good.left(trailer) + word(0x99) + word(1) + word(1000) + QByteArray(10, 'x'))
        << QByteArray("short file 988 bytes remaining") << QString();
    QTest::newRow("missing file") << QByteArray() << QByteArray() << QString();
}

void TestConfigCache::badFileChangesNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, line);
    QFETCH(QString, debugLine);
    TempRoot root;
    if (!file.isEmpty())
        QVERIFY(root.writeFile(cache, file));
    makeConfig({ICF_FUEL}, 99); // what the display holds before the load
    const QList<QByteArray> before = snapshot();
    if (!debugLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(debugLine));

    g_debuggingenabled = 1;
    OutputCapture err;
    QCOMPARE(utilGlobalFolder().global_load_from_cache(), 0);
    QVERIFY2(err.text().contains(line), err.text().constData());
    QVERIFY(snapshot() == before);
}

void TestConfigCache::unknownBlockSkippedExactly_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("whole words") << 40;
    QTest::newRow("one byte over") << 41;
    QTest::newRow("three bytes over") << 43;
}

void TestConfigCache::unknownBlockSkippedExactly()
{
    QFETCH(int, length);
    TempRoot root;
    makeConfig({ICF_SENSOR}, 21);
    const QByteArray sensor = mirrorBytes(*icf_find(ICF_SENSOR));
    const QByteArray unknown =
        word(0x99) + word(1) + word(uint32_t(length)) + QByteArray(length - 12, '\x5A');
    QVERIFY(root.writeFile(cache, fileOf(mirrorBytes(icf_list[0]) + unknown + sensor)));

    makeConfig({}, 0);
    OutputCapture err;
    QCOMPARE(utilGlobalFolder().global_load_from_cache(), 1);
    QVERIFY(err.text().contains("unknown icf 99"));
    QCOMPARE(mirrorBytes(*icf_find(ICF_SENSOR)), sensor);
}

// A save that fails part-way (here: the file size limit) must leave the last
// good cache as it was, with no temporary file behind.
void TestConfigCache::failedWriteKeepsOldCache()
{
    TempRoot root;
    makeConfig({}, 1);
    utilGlobalFolder().global_save_to_cache();
    const QByteArray old = root.readFile(cache);
    QCOMPARE(old.size(), 4756);

    makeConfig({ICF_SYSTEM, ICF_IO, ICF_ADVANCED}, 2);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    {
        OutputCapture err;
        utilGlobalFolder().global_save_to_cache();
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!err.text().isEmpty());
    }
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(root.readFile(cache), old);
    QCOMPARE(QDir(root.real("/internal")).entryList(QDir::Files), QStringList{"config.zarn"});
    makeConfig({}, 0);
    QCOMPARE(utilGlobalFolder().global_load_from_cache(), 1);
    QCOMPARE(icf_word(gConfig, 0), ICF_GLOBAL);
}

// A long file of one block over and over (a damaged card) stages one copy
// of the mirror, not one per repetition; the last copy is the one loaded.
void TestConfigCache::repeatedBlockStagedOnce()
{
    TempRoot root;
    makeConfig({ICF_FUEL}, 31);
    const QByteArray global = mirrorBytes(icf_list[0]);
    const QByteArray first = mirrorBytes(*icf_find(ICF_FUEL));
    makeConfig({ICF_FUEL}, 32);
    const QByteArray last = mirrorBytes(*icf_find(ICF_FUEL));
    QByteArray blocks = global;
    for (int i = 0; i < 200; ++i)
        blocks += first;
    QVERIFY(root.writeFile(cache, fileOf(blocks + last)));

    makeConfig({}, 0);
    peakBytes = size_t(heldBytes);
    const size_t before = heldBytes;
    QCOMPARE(utilGlobalFolder().global_load_from_cache(), 1);
    const size_t staged = peakBytes - before;
    QVERIFY2(staged < 8 * ICF_FUEL_SIZE, qPrintable(QString::number(staged)));
    QCOMPARE(mirrorBytes(*icf_find(ICF_FUEL)), last);
    QCOMPARE(mirrorBytes(icf_list[0]), global);
}

// A present block whose mirror was never read (a cancelled synchronisation, a
// block only just announced) is left out of the cache, so that the next load
// still restores every block that was read.
void TestConfigCache::unreadBlockLeftOut()
{
    TempRoot root;
    makeConfig({ICF_FUEL, ICF_SENSOR}, 41);
    const icf_list_entry &sensor = *icf_find(ICF_SENSOR);
    std::memset(sensor.mirror, 0, sensor.size);
    const QByteArray global = mirrorBytes(icf_list[0]);
    const QByteArray fuel = mirrorBytes(*icf_find(ICF_FUEL));
    {
        OutputCapture err;
        utilGlobalFolder().global_save_to_cache();
        QVERIFY(err.text().contains("icf sensor not read, not cached"));
    }
    icf_reset();
    QCOMPARE(utilGlobalFolder().global_load_from_cache(), 1);
    QCOMPARE(mirrorBytes(icf_list[0]), global);
    QCOMPARE(mirrorBytes(*icf_find(ICF_FUEL)), fuel);
    QCOMPARE(mirrorBytes(sensor), QByteArray(int(sensor.size), '\0'));
}

void TestConfigCache::cacheThatIsNotAFile()
{
    TempRoot root;
    const QString path = root.real(cache);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    makeConfig({ICF_FUEL}, 51);
    const QList<QByteArray> before = snapshot();
    OutputCapture err;
    QCOMPARE(utilGlobalFolder().global_load_from_cache(), 0);
    QVERIFY(
        err.text().contains("cannot read zarn file: /internal/config.zarn: not a regular file"));
    QVERIFY(snapshot() == before);
}

// A link where the cache goes (an archive or a stick could have left one),
// to a file outside storage: the save refuses it and what it leads to stays
// as it was.
void TestConfigCache::cacheNeverWrittenThroughALink()
{
    TempRoot root;
    Beside beside;
    makeConfig({}, 1);
    QVERIFY(QFile::link(beside.file(), root.real(cache)));
    {
        OutputCapture err;
        utilGlobalFolder().global_save_to_cache();
        QVERIFY(err.text().contains("config.zarn"));
    }
    QVERIFY(QFileInfo(root.real(cache)).isSymLink());
    QVERIFY(beside.unchanged());
    QCOMPARE(QDir(root.real("/internal")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"config.zarn"});
}

QTEST_MAIN(TestConfigCache)
#include "tst_configcache.moc"
