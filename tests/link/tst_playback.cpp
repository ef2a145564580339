// Log playback: pacing on the recorded clock (fake monotonic clock), the
// channel map, refused and cut files, the end of a playback, and the file
// slot that recording and playback share.
#include "link/cancommunications.h"
#include "link/canlink.h"
#include "link/datalog.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/playback.h"
#include "mainwindow/startup.h"
#include "platform/clock.h"
#include "sensors/localsensorreadthread.h"
#include "support/beside.h"
#include "support/eventwait.h"
#include "support/folderswap.h"
#include "support/outputcapture.h"
#include "support/temproot.h"
#include "support/threaduse.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <linux/can/error.h>
#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>

namespace {

struct Rec {
    uint64_t clock;
    float rpm;
};

QByteArray recordBytes(const Rec &r)
{
    float_channel m[MONITOR_ENTRIES];
    for (float_channel &e : m)
        e = {0.0f, CHANNEL_STATUS_NODATA};
    const uint32_t low = uint32_t(r.clock);
    std::memcpy(&m[0].value, &low, 4);
    m[0].status = uint32_t(r.clock >> 32);
    m[1] = {r.rpm, 0};
    m[373 + 9] = {r.rpm / 100, 0}; // input slot 9
    return QByteArray(reinterpret_cast<const char *>(m), sizeof m);
}

// A plain log as the recorder writes it; `text` goes to the header's text
// area (at most 772 bytes), `after` over the bytes from offset 800.
QByteArray makeLog(const QList<Rec> &records, const QByteArray &text = "Veltrastrand Logfile",
                   uint32_t magic = DATALOG_MAGIC, uint32_t minor = 6,
                   const QByteArray &after = QByteArray())
{
    DataLogFileHeader h{};
    h.magic = magic;
    h.minorversion = minor;
    h.word3 = 6;
    h.headersize = DATALOG_HEADER_SIZE;
    std::memcpy(h.text, text.constData(), size_t(std::min<int>(text.size(), sizeof h.text)));
    QByteArray log(reinterpret_cast<const char *>(&h), sizeof h);
    log.replace(800, after.size(), after);
    log += QByteArray(DATALOG_CONFIG_SIZE, '\0');
    for (const Rec &r : records)
        log += recordBytes(r);
    return log;
}

float_channel monitorAt(int index)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return Monitor[index];
}

float rowValue(int row)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return local_to_zarn.records[row].data.value;
}

void setMonitorClock(uint64_t ms)
{
    const uint32_t low = uint32_t(ms);
    std::memcpy(&Monitor[0].value, &low, 4);
    Monitor[0].status = uint32_t(ms >> 32);
}

// Runs the calling thread with another file-system user id for its scope.
class FsUid {
public:
    explicit FsUid(uid_t uid) : m_saved(uid_t(setfsuid(uid))) {}
    ~FsUid() { setfsuid(m_saved); }

private:
    uid_t m_saved;
};

const QByteArray kMapHead = "Veltrastrand Logfile\r\n\r\n--- do not edit below ---\r\ncHm:";

} // namespace

class PlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void recordThenPlayPaced_data();
    void recordThenPlayPaced();
    void clockStep_data();
    void clockStep();
    void recordCount_data();
    void recordCount();
    void cutRecordingEndsEarly_data();
    void cutRecordingEndsEarly();
    void refusedFiles_data();
    void refusedFiles();
    void aFolderSwappedForALinkIsNotFollowed();
    void channelMap_data();
    void channelMap();
    void switchedGpsTypesStayThePlaybacks();
    void readOnlyMedia();
    void sharedFileSlot();
    void abortAndClose();
    void wakesOncePerDueTime();
    void stopDuringALongGap_data();
    void stopDuringALongGap();
    void ownRowsEndWithoutData_data();
    void ownRowsEndWithoutData();
    void outputsKeepTheirState_data();
    void outputsKeepTheirState();
    void errorFramePrinter();

private:
    QString path(const QString &name) const { return m_root->real("/internal/logs/" + name); }
    QString write(const QString &name, const QByteArray &bytes)
    {
        m_root->writeFile("/internal/logs/" + name, bytes);
        return path(name);
    }
    FILE *open(const QString &file) { return cansimulator_open(file.toUtf8().constData()); }
    bool waitRpm(float rpm, int timeoutMs = 5000)
    {
        return waitUntil([=] { return monitorAt(1).value == rpm; }, timeoutMs);
    }
    bool waitEnd(QList<int> expected, int timeoutMs = 5000)
    {
        const bool ok = waitUntil([&] { return m_codes == expected; }, timeoutMs);
        if (!ok)
            qWarning() << "codes" << m_codes << "read" << cansim_recordsread.load() << "shutdown"
                       << cansim_threadshutdown.load() << platform::monotonicMs();
        return ok;
    }

    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<CanCommunications> m_bridge;
    QList<int> m_codes;
};

void PlaybackTest::initTestCase()
{
    m_root = std::make_unique<TempRoot>();
    QVERIFY(QDir().mkpath(m_root->real("/internal/logs")));
    m_bridge = std::make_unique<CanCommunications>();
    connect(m_bridge.get(), &CanCommunications::Simulator_shutdown, this,
            [this](int code) { m_codes << code; });
    CAN_Lookup_Reset();
}

void PlaybackTest::cleanupTestCase()
{
    playback_reset();
    m_bridge.reset();
    m_root.reset();
}

void PlaybackTest::init()
{
    playback_reset();
    datalog_reset();
    local_to_zarn_reset();
    monitor_reset();
    platform::useFakeClock();
    m_codes.clear();
}

void PlaybackTest::cleanup()
{
    cansimulator_close();
    QCoreApplication::processEvents(); // a last end-of-playback signal
    logging_stop();
    platform::useRealClock();
}

void PlaybackTest::recordThenPlayPaced_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "paced.dl";
    QTest::newRow("compressed") << "paced.dlz";
}

// Three records 100 ms apart play in 200 ms: the first two at once, each
// then held for its clock step; the logged own row follows every 90 ms.
void PlaybackTest::recordThenPlayPaced()
{
    QFETCH(QString, file);
    local_to_zarn.records[20].io_type = 2; // gets slot 68
    QCOMPARE(logging_start(path(file).toUtf8().constData()), 0);
    for (int i = 1; i <= 3; ++i) {
        setMonitorClock(5000 + 100 * uint64_t(i - 1));
        Monitor[1] = {1000.0f * float(i), 0};
        local_to_zarn.records[20].data = {10.0f + float(i), 0};
        QCOMPARE(logging_writerecord(0), 1);
    }
    logging_stop();
    monitor_reset();
    local_to_zarn.records[20].data = {0, 0};
    local_to_zarn.records[20].log_input = 0;

    QCOMPARE(m_bridge->InitSimulator(path(file)), 0);
    QCOMPARE(m_bridge->getSimulatorTotRecords(), file.endsWith("z") ? 0ul : 3ul);
    QCOMPARE(local_to_zarn.records[20].log_input, 68);
    QVERIFY(waitRpm(2000));
    QCOMPARE(m_bridge->getSimulatorRecordsRead(), 1ul);
    platform::advanceFakeClock(99000);
    QVERIFY(waitUntil([] { return rowValue(20) == 12.0f; }));
    QVERIFY(!waitRpm(3000, 50));
    platform::advanceFakeClock(1000);
    QVERIFY(waitRpm(3000));
    QVERIFY(m_codes.isEmpty());
    platform::advanceFakeClock(100000);
    QVERIFY(waitEnd({1}));

    // Back to "no data" until live data arrives.
    QCOMPARE(monitorAt(0).value, 0.0f);
    QCOMPARE(monitorAt(0).status, 0u);
    for (int i : {1, 2, 514}) {
        QCOMPARE(monitorAt(i).value, 0.0f);
        QCOMPARE(monitorAt(i).status, 56u);
    }
    QCOMPARE(m_bridge->getSimulatorRecordsRead(), 3ul);
    QCOMPARE(m_bridge->DeInitSimulator(), 0);
    QCOMPARE(cansim_threadshutdown.load(), 1);
    QVERIFY(!logfile);
}

void PlaybackTest::clockStep_data()
{
    QTest::addColumn<int64_t>("step");
    QTest::addColumn<bool>("corrupt");
    QTest::newRow("2000 ms") << int64_t(2000) << false;
    QTest::newRow("2001 ms") << int64_t(2001) << true;
    QTest::newRow("backwards") << int64_t(-1) << true;
}

// A clock step over 2000 ms (or backwards) ends the playback as soon as that
// record has been read.
void PlaybackTest::clockStep()
{
    QFETCH(int64_t, step);
    QFETCH(bool, corrupt);
    const uint64_t third = uint64_t(1100 + step);
    const QString file = write("step.dl", makeLog({{1000, 1}, {1100, 2}, {third, 3}}));
    OutputCapture err;
    QVERIFY(open(file));
    QVERIFY(waitRpm(2));
    platform::advanceFakeClock(100000);
    if (corrupt) {
        // Told apart from a log played to its end: the user is told why it stopped.
        QVERIFY(waitEnd({PLAYBACK_CORRUPT}));
        QCOMPARE(cansim_recordsread.load(), 2ul);
        QVERIFY(err.text().contains(
            QString::asprintf(
                " simulation delay %llu, maybe corrupt logfile? (%016llx)aborting...\n",
                (unsigned long long)step, (unsigned long long)third)
                .toLatin1()));
    } else {
        QVERIFY(waitRpm(3));
        platform::advanceFakeClock(2000000);
        QVERIFY(waitEnd({1}));
        QCOMPARE(cansim_recordsread.load(), 3ul);
        QVERIFY(!err.text().contains("corrupt"));
    }
}

void PlaybackTest::recordCount_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<unsigned long>("total");
    QTest::addColumn<unsigned long>("read");
    QTest::addColumn<int>("end");
    QTest::newRow("two records") << 0 << 2ul << 2ul << int(PLAYBACK_ENDED);
    QTest::newRow("cut mid-record") << 2120 << 1ul << 1ul << int(PLAYBACK_ENDS_EARLY);
}

void PlaybackTest::recordCount()
{
    QFETCH(int, cut);
    QFETCH(unsigned long, total);
    QFETCH(unsigned long, read);
    QFETCH(int, end);
    QByteArray log = makeLog({{1000, 1}, {1100, 2}});
    log.chop(cut);
    const QString file = write("count.dl", log);
    QVERIFY(open(file));
    QCOMPARE(cansim_totalrecords.load(), total);
    QCOMPARE(cansim_filesize.load(), (unsigned long)log.size());
    QVERIFY(waitUntil([] { return cansim_recordsread.load() == 1; }));
    platform::advanceFakeClock(200000);
    QVERIFY(waitEnd({end}));
    QCOMPARE(cansim_recordsread.load(), read);
    QCOMPARE(monitorAt(1).status, 56u);
}

void PlaybackTest::cutRecordingEndsEarly_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("keep"); // bytes of the recording kept; 0: all
    QTest::addColumn<int>("end");
    QTest::newRow("compressed, whole") << "cut.dlz" << 0 << int(PLAYBACK_ENDED);
    QTest::newRow("compressed, first 3000 bytes") << "cut.dlz" << 3000 << int(PLAYBACK_ENDS_EARLY);
    QTest::newRow("compressed, first 6000 bytes") << "cut.dlz" << 6000 << int(PLAYBACK_ENDS_EARLY);
    QTest::newRow("plain, within the first record")
        << "cut.dl" << int(DATALOG_DATA_OFFSET) + 3000 << int(PLAYBACK_ENDS_EARLY);
    QTest::newRow("plain, no record")
        << "cut.dl" << int(DATALOG_DATA_OFFSET) << int(PLAYBACK_ENDS_EARLY);
}

// A recording cut short by a power loss keeps its header and configuration
// whole: it plays what it holds, and its end says that the file ends early,
// not that it played whole.
void PlaybackTest::cutRecordingEndsEarly()
{
    QFETCH(QString, file);
    QFETCH(int, keep);
    QFETCH(int, end);
    QCOMPARE(logging_start(path("whole-" + file).toUtf8().constData()), 0);
    for (int i = 1; i <= 8; ++i) {
        setMonitorClock(5000 + 100 * uint64_t(i));
        for (int e = 1; e < MONITOR_ENTRIES; ++e)
            Monitor[e] = {float(i * e % 977) / 7.0f, 0};
        QCOMPARE(logging_writerecord(0), 1);
    }
    logging_stop();
    monitor_reset();
    QFile whole(path("whole-" + file));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QVERIFY2(bytes.size() > keep, qPrintable(QString::number(bytes.size())));
    const QString cut = write(file, keep ? bytes.left(keep) : bytes);

    QCOMPARE(m_bridge->InitSimulator(cut), 0);
    QVERIFY(waitUntil(
        [&] {
            platform::advanceFakeClock(100000);
            return !m_codes.isEmpty();
        },
        20000));
    QCOMPARE(m_codes, QList<int>{end});
    if (end == PLAYBACK_ENDED)
        QCOMPARE(cansim_recordsread.load(), 8ul);
}

void PlaybackTest::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: no file
    QTest::addColumn<QByteArray>("message");
    const QByteArray good = makeLog({{1000, 1}});
    QTest::newRow("missing") << QByteArray() << QByteArray("No such file or directory");
    QTest::newRow("other magic") << makeLog({{1000, 1}}, "x", 0x12345678)
                                 << QByteArray(" Error, unknown logfile format: 12345678\n");
    QTest::newRow("minor version 5") << makeLog({{1000, 1}}, "x", DATALOG_MAGIC, 5)
                                     << QByteArray(" unrecognized logfile minor version 5\n");
    QTest::newRow("short header") << good.left(100) << QByteArray(" error - short logfile");
    QTest::newRow("short configuration")
        << good.left(DATALOG_HEADER_SIZE + 100) << QByteArray(" error - short logfile");
    // A stick may hold these under a log's name: a link is not followed to
    // the (good) log it leads to, a FIFO is never opened (it would wait).
    QTest::newRow("a link to a log outside") << QByteArray("link") << QByteArray("symbolic links");
    QTest::newRow("a FIFO") << QByteArray("fifo") << QByteArray("not a regular file");
}

void PlaybackTest::refusedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, message);
    QString file;
    QTemporaryDir outside;
    if (bytes == "link") {
        file = path("linked.dl");
        const QString target = outside.filePath("good.dl");
        QFile log(target);
        QVERIFY(log.open(QIODevice::WriteOnly) && log.write(makeLog({{1000, 1}})) > 0);
        log.close();
        QFile::remove(file);
        QVERIFY(QFile::link(target, file));
    } else if (bytes == "fifo") {
        file = path("pipe.dl");
        QFile::remove(file);
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else {
        file = bytes.isEmpty() ? path("absent.dl") : write("refused.dl", bytes);
    }
    OutputCapture err;
    QCOMPARE(m_bridge->InitSimulator(file), -1);
    QVERIFY2(err.text().contains(message), err.text().constData());
    QVERIFY(!logfile);
    QCOMPARE(cansim_threadshutdown.load(), 1);
    // Nothing is left open: recording can start.
    QCOMPARE(logging_start(path("after.dl").toUtf8().constData()), 0);
}

// The folder holding the log is exchanged, again and again, with a link to
// a folder outside holding a log of the same name: every open takes the
// log itself or is refused, none opens the one outside.
void PlaybackTest::aFolderSwappedForALinkIsNotFollowed()
{
    QTemporaryDir outside;
    QFile far(outside.filePath("run.dl"));
    QVERIFY(far.open(QIODevice::WriteOnly) && far.write(makeLog({{1000, 7}})) > 0);
    far.close();
    const QString file = write("swapped/run.dl", makeLog({{1000, 1}}));
    FolderSwap swap(path("swapped"), outside.path());
    int opened = 0;
    for (int i = 0; i < 500; ++i) {
        bool took = false;
        swap.operation([&] {
            took = open(file) != nullptr;
            if (took)
                QCOMPARE(cansimulator_close(), 0);
        });
        opened += took ? 1 : 0;
    }
    QVERIFY(swap.swaps() > 0);
    QVERIFY2(swap.clean(), swap.summary("playback opens"));
    QVERIFY(opened > 0);
}

void PlaybackTest::channelMap_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("row36");
    QTest::addColumn<int>("row35");
    QTest::addColumn<int>("row11");
    QTest::addColumn<int>("row11Type");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("top row 40") << kMapHead + "28:1:2:3:4:5:6" << QByteArray() << 5 << 6 << 0 << 0
                                << QByteArray("ignoring ch 40\nignoring ch 39\nignoring ch 38\n"
                                              "ignoring ch 37\nch 36 = In#6\n");
    QByteArray gps = kMapHead + "24";
    for (int row = 36; row > 11; --row)
        gps += ":0";
    gps += ":9";
    QTest::newRow("GPS row switched on")
        << gps << QByteArray() << 0 << 0 << 9 << 1 << QByteArray("ch 11 = In#10 (override)\n");
    QTest::newRow("stops at a non-number") << kMapHead + "24:5:zz:7" << QByteArray() << 5 << 0 << 0
                                           << 0 << QByteArray("ch 36 = In#6\n");
    // The text fills its whole area without a terminator; the words after it
    // must not be read as more of the map.
    QByteArray full = kMapHead + "24:3";
    full.prepend(QByteArray(int(DATALOG_TEXT_SIZE) - full.size(), '#'));
    QTest::newRow("bounded to its area")
        << full << QByteArray("7:8") << 3 << 0 << 0 << 0 << QByteArray("ch 36 = In#4\n");
}

void PlaybackTest::channelMap()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, after);
    QFETCH(int, row36);
    QFETCH(int, row35);
    QFETCH(int, row11);
    QFETCH(int, row11Type);
    QFETCH(QByteArray, message);
    local_to_zarn.records[36].io_type = 1;
    local_to_zarn.records[35].io_type = 1;
    local_to_zarn.records[35].log_input = 44; // from an earlier recording
    const QString file =
        write("map.dl", makeLog({{1000, 1}, {1100, 2}}, text, DATALOG_MAGIC, 6, after));
    OutputCapture err;
    QVERIFY(open(file));
    QVERIFY2(err.text().contains(message), err.text().constData());
    QCOMPARE(local_to_zarn.records[36].log_input, row36);
    QCOMPARE(local_to_zarn.records[35].log_input, row35);
    QCOMPARE(local_to_zarn.records[11].log_input, row11);
    QCOMPARE(local_to_zarn.records[11].io_type, row11Type);
}

// The map switches a GPS row on for the playback only: a log refused after
// its map was read gives the type back at once, and a table saved while a
// log plays stores the type the user chose.
void PlaybackTest::switchedGpsTypesStayThePlaybacks()
{
    QByteArray map = kMapHead + "24";
    for (int row = 36; row > 11; --row)
        map += ":0";
    map += ":9";
    const QByteArray log = makeLog({{1000, 1}, {1100, 2}}, map);
    const QString cut = write("cut.dl", log.left(DATALOG_HEADER_SIZE + 100));
    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(!open(cut));
        QCOMPARE(local_to_zarn.records[11].io_type, 0);
    }

    Beside beside;
    QVERIFY(open(write("gps.dl", log)));
    QCOMPARE(local_to_zarn.records[11].io_type, 1);
    QCOMPARE(save_local_settings(), 1);
    QCOMPARE(local_to_zarn.records[11].io_type, 1); // the playback still needs it
    const QByteArray saved = m_root->readFile(DASHCONFIG_PATH);
    const int at = 12 + int(offsetof(local_to_zarn_struct, records)) +
                   11 * int(sizeof(local_channel_record)) +
                   int(offsetof(local_channel_record, io_type));
    QVERIFY(saved.size() >= at + 4);
    int32_t type;
    std::memcpy(&type, saved.constData() + at, 4);
    QCOMPARE(type, 0);
    QVERIFY(beside.unchanged());
}

// Read-only media (a write-protected card, a file without write permission)
// play: the log is only read. Root ignores file modes, so the open runs under
// an ordinary file-system user id.
void PlaybackTest::readOnlyMedia()
{
    const QString file = write("ro.dl", makeLog({{1000, 1}, {1100, 2}}));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    for (QString dir = QFileInfo(file).path(); dir.startsWith(m_root->path());
         dir = QFileInfo(dir).path())
        ::chmod(QFile::encodeName(dir).constData(), 0755);
    if (geteuid() != 0)
        QSKIP("needs root to take another file-system user id");
    FILE *played;
    {
        FsUid nobody(65534);
        FILE *rw = std::fopen(QFile::encodeName(file).constData(), "rb+");
        QVERIFY(!rw); // the file is really not writable for this user
        played = open(file);
    }
    QVERIFY(played);
    QVERIFY(waitRpm(2));
    platform::advanceFakeClock(200000);
    QVERIFY(waitEnd({1}));
}

// Recording and playback share one file slot: neither starts while the other
// holds it, and a playback started after the last one ended by itself (its
// thread not yet collected) keeps its file.
void PlaybackTest::sharedFileSlot()
{
    const QString a = write("a.dl", makeLog({{1000, 1}, {1100, 2}, {1200, 3}}));
    const QString b = write("b.dl", makeLog({{1000, 11}, {1100, 12}, {1200, 13}}));

    QCOMPARE(logging_start(path("rec.dl").toUtf8().constData()), 0);
    QVERIFY(!open(a));
    QCOMPARE(logging_writerecord(0), 1);
    logging_stop();

    QVERIFY(open(a));
    QVERIFY(waitRpm(2));
    QCOMPARE(logging_start(path("rec2.dl").toUtf8().constData()), -1);
    QVERIFY(!open(b));
    platform::advanceFakeClock(100000);
    QVERIFY(waitRpm(3));
    platform::advanceFakeClock(100000);
    QVERIFY(waitEnd({1}));

    // Not collected with DeInitSimulator: the next open takes over.
    OutputCapture err;
    FILE *second = open(b);
    QVERIFY(second);
    QVERIFY(err.text().contains("not zero, strange...\n"));
    QCOMPARE(logfile, second);
    QVERIFY(waitRpm(12));
    platform::advanceFakeClock(100000);
    QVERIFY(waitRpm(13));
    platform::advanceFakeClock(100000);
    QVERIFY(waitEnd({1, 1}));
    QCOMPARE(cansim_recordsread.load(), 3ul);
}

void PlaybackTest::abortAndClose()
{
    const QString file = write("long.dl", makeLog({{1000, 1}, {1100, 2}, {1200, 3}}));
    QVERIFY(open(file));
    QVERIFY(waitRpm(2));
    cansimulator_abort();
    QVERIFY(waitEnd({1}));
    QCOMPARE(cansimulator_close(), 0);

    QVERIFY(open(file));
    QVERIFY(waitRpm(2));
    QCOMPARE(m_bridge->DeInitSimulator(), 0);
    QVERIFY(waitEnd({1, 0}));
    QVERIFY(!logfile);
}

// On the real clock the thread sleeps until the next record or the next
// update of the own rows falls due, in one wait each: records 100 ms apart
// with an update every 90 ms take about two wakes a record, where waking
// every few milliseconds to look at the clock would take ten or more.
void PlaybackTest::wakesOncePerDueTime()
{
    platform::useRealClock();
    QList<Rec> records;
    for (int i = 0; i < 10; ++i)
        records.append({1000 + 100 * uint64_t(i), float(i + 1)});
    QVERIFY(open(write("wakes.dl", makeLog(records))));
    QVERIFY(waitUntil([] { return cansim_recordsread.load() >= 1; }));
    const long sleepsBefore = threadUse("playback").sleeps;
    const unsigned long readBefore = cansim_recordsread;
    QVERIFY(waitUntil([] { return cansim_recordsread.load() >= 7; }));
    const long sleeps = threadUse("playback").sleeps - sleepsBefore;
    const long read = long(cansim_recordsread - readBefore);
    QVERIFY(sleepsBefore >= 0);
    QVERIFY2(sleeps <= read * 3,
             qPrintable(QStringLiteral("%1 wakes for %2 records").arg(sleeps).arg(read)));
    QVERIFY(waitEnd({1}));
}

void PlaybackTest::stopDuringALongGap_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("abort") << false;
    QTest::newRow("close") << true;
}

// A stop asked for while the thread waits a minute for the next record ends
// the playback at once, not when the record falls due: well within half that
// minute, however loaded the machine.
void PlaybackTest::stopDuringALongGap()
{
    QFETCH(bool, close);
    platform::useRealClock();
    QVERIFY(open(write("gap.dl", makeLog({{1000, 1}, {1100, 2}, {61100, 3}}))));
    QVERIFY(waitRpm(2));
    QElapsedTimer stopped;
    stopped.start();
    if (close)
        QCOMPARE(cansimulator_close(), 0);
    else
        cansimulator_abort();
    QVERIFY(waitEnd({close ? 0 : 1}, 30000));
    QVERIFY2(stopped.elapsed() < 30000, qPrintable(QString::number(stopped.elapsed())));
    QCOMPARE(monitorAt(1).value, 0.0f);
}

void PlaybackTest::ownRowsEndWithoutData_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("end of the log") << "end";
    QTest::newRow("aborted") << "abort";
    QTest::newRow("closed") << "close";
}

// The log fills the own rows its map names; after it, a row with no live
// source (a CAN sensor that is not on the bus) must not go on showing the
// log's last value as valid. Rows the log did not fill keep theirs.
void PlaybackTest::ownRowsEndWithoutData()
{
    QFETCH(QString, end);
    local_to_zarn.records[27].io_type = 25; // logged as input 10
    local_to_zarn.records[26].io_type = 25; // not in the log
    local_to_zarn.records[26].data = {5.0f, 0};
    // The odometer is the display's own: it gets back what it held.
    local_to_zarn.records[36].io_type = 1;
    local_to_zarn.records[36].data = {123.0f, 26};
    // GPS rows of a display without a receiver: they say so, with no io type.
    local_to_zarn.records[10].data = {1.0f, 55};
    for (int row = 11; row <= 15; ++row)
        local_to_zarn.records[row].data = {0.0f, 55};
    QByteArray map = kMapHead + "24:9";
    for (int row = 35; row > 27; --row)
        map += ":0";
    map += ":9";
    for (int row = 26; row > 15; --row)
        map += ":0";
    map += ":8:8:8:8:8:8"; // GPS rows 15 to 10
    const QString file = write("rows.dl", makeLog({{1000, 1400}, {1100, 1500}, {1200, 1600}}, map));
    QVERIFY(open(file));
    QVERIFY(waitRpm(1500)); // the first two records at once
    platform::advanceFakeClock(100000);
    QVERIFY(waitUntil([] { return rowValue(27) >= 15.0f && rowValue(36) >= 15.0f; }));
    if (end == "end") {
        platform::advanceFakeClock(300000);
        QVERIFY(waitEnd({1}));
    } else if (end == "abort") {
        cansimulator_abort();
        QVERIFY(waitEnd({1}));
    } else {
        QCOMPARE(m_bridge->DeInitSimulator(), 0);
        QVERIFY(waitEnd({0}));
    }
    QCOMPARE(m_bridge->DeInitSimulator(), 0);
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    for (int row = 10; row <= 15; ++row) {
        QCOMPARE(local_to_zarn.records[row].data.value, row == 10 ? 1.0f : 0.0f);
        QCOMPARE(local_to_zarn.records[row].data.status, 55u);
        QCOMPARE(local_to_zarn.records[row].io_type, 0);
    }
    QCOMPARE(local_to_zarn.records[27].data.value, 0.0f);
    QCOMPARE(local_to_zarn.records[27].data.status, uint32_t(CHANNEL_STATUS_NODATA));
    QCOMPARE(local_to_zarn.records[26].data.value, 5.0f);
    QCOMPARE(local_to_zarn.records[26].data.status, 0u);
    QCOMPARE(local_to_zarn.records[36].data.value, 123.0f);
    QCOMPARE(local_to_zarn.records[36].data.status, 26u);
}

void PlaybackTest::outputsKeepTheirState_data()
{
    QTest::addColumn<bool>("reconfigured");
    QTest::newRow("played to its end, then a slow cycle") << false;
    QTest::newRow("configuration written while it plays") << true;
}

// The outputs switch fans and pumps: a log recorded with them off must not
// switch them when it plays, when it ends, or when the configuration is
// written while it plays. Their rows keep what the driver asked for.
void PlaybackTest::outputsKeepTheirState()
{
    QFETCH(bool, reconfigured);
    for (const char *f : {"inputs", "out1", "out2", "sp_settings", "sp_tristate", "sg_tristate"})
        m_root->writeFile(QStringLiteral(LOCAL_IO_FOLDER) + f, "0\n");
    local_to_zarn.records[18].io_type = 11; // output 13, on with a high value
    local_to_zarn.records[19].io_type = 12; // output 14, on with a low value
    local_to_zarn.records[20].io_type = 2;  // an input the log fills
    localSensorReadThread scan;
    scan.run();
    scan.pause();
    auto slowCycle = [&] {
        for (int i = 0; i < 12; ++i)
            scan.readsensors();
    };
    scan.changeLocalOutputRequest(13, 0.0f);
    scan.changeLocalOutputRequest(14, 0.0f);
    QCOMPARE(logging_start(path("outputs.dl").toUtf8().constData()), 0);
    for (int i = 0; i < 3; ++i) {
        setMonitorClock(1000 + 100 * uint64_t(i));
        Monitor[1] = {1000.0f * float(i + 1), 0};
        local_to_zarn.records[20].data = {10.0f + float(i), 0};
        QCOMPARE(logging_writerecord(0), 1);
    }
    logging_stop();
    local_to_zarn.records[20].data = {0.0f, 0};
    scan.changeLocalOutputRequest(13, 1.0f);
    scan.changeLocalOutputRequest(14, 1.0f);
    slowCycle();
    // The output register, in either of the two formats it is written in.
    auto outputRegister = [this] {
        return m_root->readFile(QStringLiteral(LOCAL_IO_FOLDER) + "sp_tristate")
            .trimmed()
            .toUInt(nullptr, 0);
    };
    QCOMPARE(outputRegister(), 0xf7u);
    QSignalSpy processed(&scan, &localSensorReadThread::changeLocalOutputProcessed);

    QCOMPARE(m_bridge->InitSimulator(path("outputs.dl")), 0);
    QCOMPARE(local_to_zarn.records[18].log_input, 66); // the log carries them
    QVERIFY(waitRpm(2000));
    platform::advanceFakeClock(100000);
    QVERIFY(waitUntil([] { return rowValue(20) == 12.0f; })); // the log fills its rows
    if (reconfigured) {
        scan.reinit_hw();
        slowCycle();
    }
    platform::advanceFakeClock(300000);
    QVERIFY(waitEnd({1}));
    QCOMPARE(m_bridge->DeInitSimulator(), 0);
    slowCycle();

    QCOMPARE(outputRegister(), 0xf7u);
    QCOMPARE(processed.count(), 0);
    QCOMPARE(rowValue(18), 1.0f);
    QCOMPARE(rowValue(19), 1.0f);
}

void PlaybackTest::errorFramePrinter()
{
    can_frame f{};
    f.can_id = CAN_ERR_FLAG | CAN_ERR_CRTL;
    f.can_dlc = 8;
    f.data[1] = CAN_ERR_CRTL_TX_PASSIVE | CAN_ERR_CRTL_TX_WARNING;
    canlink_reset();
    {
        OutputCapture err;
        perror_frame(16, &f);
        QCOMPARE(err.text(), QByteArray("can err frames=0, error_mask=00000004, "
                                        "00 28 00 00 00 00 00 00  TXPASV TXWARN\n"));
    }
    QCOMPARE(can_bus_warning.load(), 1);
    f.data[1] = CAN_ERR_CRTL_ACTIVE;
    {
        OutputCapture err;
        perror_frame(16, &f);
        f.can_id = CAN_EFF_FLAG | 0x1ABCDEF;
        f.can_dlc = 2;
        f.data[0] = 0xA5;
        perror_frame(16, &f); // not an error frame: nothing
        pframe(16, &f);
        QCOMPARE(err.text(), QByteArray("can err frames=0, error_mask=00000004, "
                                        "00 40 00 00 00 00 00 00  ERRACT\n"
                                        "01abcdef: A5 40 \n"));
    }
    QCOMPARE(can_bus_warning.load(), 0);
}

QTEST_MAIN(PlaybackTest)
#include "tst_playback.moc"
