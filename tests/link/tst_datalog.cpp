// Data-log recording: the file written byte for byte (header, configuration
// with the own channels entered as inputs, records), the run-length code of
// compressed files, and the recording's behaviour around failures and a stop
// that races the receive thread.
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/datalog.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/playback.h"
#include "mainwindow/startup.h"
#include "support/beside.h"
#include "support/eventwait.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct ParsedLog {
    DataLogFileHeader header{};
    QByteArray config;
    QList<QByteArray> records;
};

// Reads a log as playback does (decoding a compressed one) without playing it.
bool parseLog(const QString &path, ParsedLog &log)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return false;
    fread_z_mode(path.endsWith(".dlz", Qt::CaseInsensitive));
    fgetc_z_reset();
    bool ok = fread_z(&log.header, DATALOG_HEADER_SIZE, 1, file) == 1;
    log.config = QByteArray(DATALOG_CONFIG_SIZE, '\0');
    ok = ok && fread_z(log.config.data(), DATALOG_CONFIG_SIZE, 1, file) == 1;
    QByteArray record(DATALOG_RECORD_SIZE, '\0');
    while (ok && fread_z(record.data(), DATALOG_RECORD_SIZE, 1, file) == 1)
        log.records << record;
    std::fclose(file);
    return ok;
}

uint32_t word(const QByteArray &data, int offset)
{
    uint32_t v;
    std::memcpy(&v, data.constData() + offset, 4);
    return v;
}

float floatAt(const QByteArray &data, int offset)
{
    float v;
    std::memcpy(&v, data.constData() + offset, 4);
    return v;
}

float_channel entry(const QByteArray &record, int index)
{
    float_channel c;
    std::memcpy(&c, record.constData() + 8 * index, 8);
    return c;
}

int slotOffset(int slot)
{
    return 1680 + 56 * slot;
}

void setRow(int row, int ioType, const char *name, float value, uint32_t status)
{
    local_channel_record &rec = local_to_zarn.records[row];
    std::memset(&rec, 0, sizeof rec);
    rec.io_type = ioType;
    std::memcpy(rec.name, name, std::min(std::strlen(name), size_t(LOCAL_NAME_SIZE)));
    rec.data = {value, status};
}

void setMonitorClock(uint64_t ms)
{
    const uint32_t low = uint32_t(ms);
    std::memcpy(&Monitor[0].value, &low, 4);
    Monitor[0].status = uint32_t(ms >> 32);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes `writes` through the compressed writer into a new file; its bytes.
// With `complete`, each write is followed by whole groups, as the recorder
// leaves them.
QByteArray encode(const QString &path, const QList<QByteArray> &writes, bool complete = false)
{
    FILE *file = fopen_rle(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return QByteArray("open failed");
    for (const QByteArray &w : writes) {
        if (fwrite_rle(w.constData(), 1, size_t(w.size()), file) != 1 ||
            (complete && fcomplete_rle(file) != 0))
            return QByteArray("write failed");
    }
    fclose_rle(file);
    return readBytes(path);
}

// Lowers the file size limit for the scope, so that writes beyond `bytes`
// fail with EFBIG as on a full medium.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_saved;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int);
};

const QByteArray kMapHead = "\r\n\r\n--- do not edit below ---\r\ncHm:24";

// Fills Monitor with runs of varied length, so that the records of a
// compressed log end at every place within a stored group; the last entry
// ends each record with bytes that are not zero.
void varyMonitor(QRandomGenerator &rng, int record)
{
    for (int i = 1; i < MONITOR_ENTRIES; ++i)
        Monitor[i] = rng.bounded(3) ? float_channel{0.0f, 0}
                                    : float_channel{float(rng.bounded(1000)), rng.bounded(5u)};
    Monitor[MONITOR_ENTRIES - 1].status = 0x11223344u + uint32_t(record);
    setMonitorClock(uint64_t(100 * record));
}

// The first `bytes` bytes of a file, as a power cut leaves it, in `copy`.
bool cutCopy(const QString &from, const QString &copy, qint64 bytes)
{
    QFile::remove(copy);
    QFile out(copy);
    return out.open(QIODevice::WriteOnly) && out.write(readBytes(from).left(bytes)) == bytes;
}

} // namespace

class DataLogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void runLengthCode_data();
    void runLengthCode();
    void runLengthCompletion();
    void runLengthRoundTrip();
    void fileNames_data();
    void fileNames();

    void headerByCase_data();
    void headerByCase();
    void controllerRecordingThroughReceiveThread();
    void slotsRunningOutLeaveNoStaleInputs();
    void controllerConfigurationUntouched_data();
    void controllerConfigurationUntouched();
    void secondStartRefused();
    void configurationReadFailureRemovesFile();
    void linkAtTheLogsNameIsRefused_data();
    void linkAtTheLogsNameIsRefused();
    void fifoAtTheLogsNameIsRefused();
    void failedWriteStopsRecording_data();
    void failedWriteStopsRecording();
    void stopWaitsForRecordInProgress();
    void everyRecordReportedWrittenIsWhole();
    void cutFilePlaysWholeRecordsOnly();

private:
    QString logPath(const QString &name) const { return m_root->real("/internal/logs/" + name); }
    FakeController &ecu() { return m_link->ecu(); }

    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<FakeControllerLink> m_link;
    std::unique_ptr<FakeQueries> m_queries;
};

void DataLogTest::initTestCase()
{
    m_root = std::make_unique<TempRoot>();
    QVERIFY(QDir().mkpath(m_root->real("/internal/logs")));
    m_link = std::make_unique<FakeControllerLink>();
    QVERIFY(m_link->isReady());
}

void DataLogTest::cleanupTestCase()
{
    datalog_reset();
    m_queries.reset();
    m_link.reset();
    m_root.reset();
}

void DataLogTest::init()
{
    datalog_reset();
    local_to_zarn_reset();
    monitor_reset();
    g_standalone_enabled = false;
    ecu().clearFaults();
    m_queries.reset();
    m_queries = std::make_unique<FakeQueries>(ecu());
    QVERIFY(m_link->waitUntilKnown());
}

void DataLogTest::cleanup()
{
    logging_stop();
}

void DataLogTest::runLengthCode_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QByteArray>("stored");

    const QByteArray zeros8(8, '\0');
    QTest::newRow("eight zeros") << QList<QByteArray>{zeros8} << QByteArray::fromHex("ff0800");
    QTest::newRow("one ff") << QList<QByteArray>{QByteArray(1, '\xff')}
                            << QByteArray::fromHex("ff01ff");
    QTest::newRow("four equal escaped")
        << QList<QByteArray>{QByteArray(4, '\x22')} << QByteArray::fromHex("ff0422");
    // Three equal bytes stay literal; the word's bytes go out most
    // significant first and the stored group reverses them back.
    QTest::newRow("three equal literal")
        << QList<QByteArray>{QByteArray::fromHex("00050505")} << QByteArray::fromHex("00050505");
    QTest::newRow("no runs equal plain")
        << QList<QByteArray>{QByteArray::fromHex("0102030405060708")}
        << QByteArray::fromHex("0102030405060708");
    QTest::newRow("run cut at 255") << QList<QByteArray>{QByteArray(300, '\x11')}
                                    << QByteArray::fromHex("ff11ffff"
                                                           "2d11");
    QTest::newRow("groups run across writes")
        << QList<QByteArray>{zeros8, QByteArray::fromHex("01020304")}
        << QByteArray::fromHex("040008ff"
                               "030201");
    QTest::newRow("runs never span writes")
        << QList<QByteArray>{QByteArray(4, '\0'), QByteArray(4, '\0')}
        << QByteArray::fromHex("ff0004ff"
                               "0400");
}

void DataLogTest::runLengthCode()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, stored);
    QCOMPARE(encode(logPath("code.dlz"), writes).toHex(), stored.toHex());
}

// A write completed as the recorder completes it ends on a whole group: one
// empty run (FF 00 00) per pending byte, stored reversed like any group.
void DataLogTest::runLengthCompletion()
{
    QCOMPARE(encode(logPath("code.dlz"), {QByteArray(1, '\x07')}, true).toHex(),
             QByteArray("0000ff07"));
    QCOMPARE(encode(logPath("code.dlz"), {QByteArray::fromHex("0708")}, true).toHex(),
             QByteArray("00ff0807"
                        "0000ff00"));
    QCOMPARE(encode(logPath("code.dlz"), {QByteArray::fromHex("01020304")}, true).toHex(),
             QByteArray("01020304"));
}

// Random data with runs of every length, written as a log is (header,
// configuration, records) and read back in other pieces (the header as 24
// bytes and the rest, as playback reads it).
void DataLogTest::runLengthRoundTrip()
{
    QRandomGenerator rng(4711);
    for (int pass = 0; pass < 20; ++pass) {
        QByteArray data;
        while (data.size() < DATALOG_DATA_OFFSET + 5 * DATALOG_RECORD_SIZE) {
            const char b = rng.bounded(4) == 0 ? '\xff' : char(rng.bounded(256));
            data.append(QByteArray(rng.bounded(2) ? 1 : int(rng.bounded(600)), b));
        }
        data.truncate(DATALOG_DATA_OFFSET + 5 * DATALOG_RECORD_SIZE);
        QList<QByteArray> writes{data.left(DATALOG_HEADER_SIZE),
                                 data.mid(DATALOG_HEADER_SIZE, DATALOG_CONFIG_SIZE)};
        for (int r = 0; r < 5; ++r)
            writes << data.mid(DATALOG_DATA_OFFSET + r * DATALOG_RECORD_SIZE, DATALOG_RECORD_SIZE);
        const QString path = logPath("trip.dlz");
        QVERIFY(encode(path, writes, true).size() > 0);

        FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
        QVERIFY(file);
        fread_z_mode(true);
        fgetc_z_reset();
        QByteArray back(data.size(), '\0');
        OutputCapture quiet;
        QCOMPARE(fread_z(back.data(), 24, 1, file), size_t(1));
        QCOMPARE(fread_z(back.data() + 24, DATALOG_HEADER_SIZE - 24, 1, file), size_t(1));
        QCOMPARE(fread_z(back.data() + DATALOG_HEADER_SIZE, DATALOG_CONFIG_SIZE, 1, file),
                 size_t(1));
        QCOMPARE(fread_z(back.data() + DATALOG_DATA_OFFSET, DATALOG_RECORD_SIZE, 6, file),
                 size_t(5));
        std::fclose(file);
        QVERIFY2(back == data, qPrintable(QString("pass %1").arg(pass)));
    }
}

void DataLogTest::fileNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("dlz") << "/l/03151407.dlz"
                         << "/l/03151407.dlz";
    QTest::newRow("capitals") << "/l/03151407.DLZ"
                              << "/l/03151407.dlz";
    QTest::newRow("plain kept") << "/l/a.b/x.dl"
                                << "/l/a.b/x.dl";
    QTest::newRow("no dot") << "/l/logz"
                            << "/l/logz.dlz";
    QTest::newRow("dot in folder") << "/l/a.b/logz"
                                   << "/l/a.b/logz.dlz";
    QTest::newRow("other suffix") << "/l/a.b/log.z"
                                  << "/l/a.b/log.dlz";
}

void DataLogTest::fileNames()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(logging_filename(path.toUtf8().constData())), name);
}

void DataLogTest::headerByCase_data()
{
    QTest::addColumn<int>("mode"); // 0 controller, 1 standalone, 2 neither
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<uint32_t>("date");
    QTest::addColumn<uint32_t>("version");
    QTest::addColumn<uint32_t>("serial");

    QTest::newRow("controller") << 0 << "c.dl" << QByteArray("Veltrastrand Logfile v4")
                                << 0x20240101u << 0x06000102u << 4711u;
    QTest::newRow("standalone") << 1 << "s.dlz" << QByteArray("Veltrastrand Standalone Logfile")
                                << 0x20151001u << 0x06000000u << 0u;
    QTest::newRow("neither") << 2 << "n.dl" << QByteArray("Veltrastrand Logfile") << 0u << 0u << 0u;
}

// No own channel configured: every row maps to ":0" and the file carries
// the controller's configuration untouched except where the case says.
void DataLogTest::headerByCase()
{
    QFETCH(int, mode);
    QFETCH(QString, file);
    QFETCH(QByteArray, banner);
    QFETCH(uint32_t, date);
    QFETCH(uint32_t, version);
    QFETCH(uint32_t, serial);

    cached_ecu_info = ecu_info_t{};
    cached_ecu_info.serialnumber = 4711;
    cached_ecu_info.datecode = 0x20240101;
    cached_ecu_info.firmwareversion = 0x06000102;
    for (int i = 0; i < 260; ++i)
        reinterpret_cast<uint8_t *>(&cached_ecu_info)[28 + i] = uint8_t(i + 1);
    m_queries->setInput(3, "Boost");
    if (mode != 0)
        CAN_Lookup_Reset();
    g_standalone_enabled = mode == 1;

    QCOMPARE(logging_start(logPath(file).toUtf8().constData()), 0);
    QCOMPARE(logging_status(), 1);
    setMonitorClock(0x123456789AULL);
    Monitor[1] = {3000.0f, 0};
    QCOMPARE(logging_writerecord(0), 1);
    logging_stop();
    QCOMPARE(logging_status(), 0);

    ParsedLog log;
    QVERIFY(parseLog(logPath(file), log));
    const DataLogFileHeader &h = log.header;
    QCOMPARE(h.magic, 0x0085F41Fu);
    QCOMPARE(h.majorversion, 0u);
    QCOMPARE(h.minorversion, 6u);
    QCOMPARE(h.word3, 6u);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(h.zero16), 8), QByteArray(8, '\0'));
    QCOMPARE(h.headersize, 7712u);
    QByteArray map = kMapHead;
    for (int row = 36; row >= 0; --row)
        map += ":0";
    QCOMPARE(QByteArray(h.text), banner + map);
    QCOMPARE(h.ecu_date, date);
    QCOMPARE(h.ecu_version, version);
    QCOMPARE(h.ecu_serial, serial);
    const QByteArray info(h.ecu_info, sizeof h.ecu_info);
    if (mode == 0)
        QCOMPARE(info, QByteArray(reinterpret_cast<const char *>(&cached_ecu_info) + 28, 260));
    else
        QCOMPARE(info, QByteArray("vltrs-logfile") + QByteArray(260 - 13, '\0'));
    // Nothing else in the header is set.
    const QByteArray raw(reinterpret_cast<const char *>(&h), sizeof h);
    const int textEnd = 28 + banner.size() + map.size();
    QCOMPARE(raw.mid(textEnd, 800 - textEnd), QByteArray(800 - textEnd, '\0'));
    QCOMPARE(raw.mid(1072), QByteArray(7712 - 1072, '\0'));

    QCOMPARE(word(log.config, 16), 1u);
    QCOMPARE(QByteArray(log.config.constData() + 1680 + 56 * 2),
             mode == 0 ? QByteArray("Boost") : QByteArray());
    QCOMPARE(log.records.size(), 1);
    QCOMPARE(word(log.records[0], 0), 0x3456789Au);
    QCOMPARE(word(log.records[0], 4), 0x12u);
    QCOMPARE(entry(log.records[0], 1).value, 3000.0f);
    QCOMPARE(entry(log.records[0], 2).status, 56u);
}

// Own rows given to free input slots, the map that names them and records
// written by the receive thread on the controller's clock broadcasts.
void DataLogTest::controllerRecordingThroughReceiveThread()
{
    cached_ecu_info.firmwareversion = 0x06000102;
    m_queries->setInput(69, "Taken"); // slot 68
    // An 18-character name fills its field with no terminator.
    setRow(36, 1, "OdometerTotalMiles", 1234.5f, 0);
    std::memcpy(local_to_zarn.records[36].notes, "spill", 5);
    std::memcpy(local_to_zarn.records[36].units, "miles!", 6);
    std::memcpy(local_to_zarn.records[36].format, "%6.1f", 5);
    local_to_zarn.records[36].range_low = -5;
    local_to_zarn.records[36].range_high = 5000;
    setRow(20, 2, "Fuel P", 43.5f, 0);
    local_to_zarn.records[20].range_low = 0;
    local_to_zarn.records[20].range_high = 100;
    setRow(11, 1, "GPS Speed", 61.0f, 26);
    local_to_zarn.records[11].range_low = 7;
    local_to_zarn.records[11].range_high = 8;

    const QString path = logPath("r.dl");
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    ecu().broadcastChannel(1, 2500.0f);
    ecu().broadcastClock(100000);
    ecu().broadcastChannel(1, 2600.0f);
    ecu().broadcastClock(100050);
    QVERIFY(waitUntil(
        [&] { return QFileInfo(path).size() == DATALOG_DATA_OFFSET + 2 * DATALOG_RECORD_SIZE; }));
    logging_stop();

    ParsedLog log;
    QVERIFY(parseLog(path, log));
    QByteArray map = kMapHead + ":43";
    for (int i = 0; i < 15; ++i)
        map += ":0";
    map += ":42";
    for (int i = 0; i < 8; ++i)
        map += ":0";
    map += ":41";
    for (int i = 0; i < 11; ++i)
        map += ":0";
    QCOMPARE(QByteArray(log.header.text), QByteArray("Veltrastrand Logfile v4") + map);
    QCOMPARE(local_to_zarn.records[36].log_input, 67);
    QCOMPARE(local_to_zarn.records[20].log_input, 66);
    QCOMPARE(local_to_zarn.records[11].log_input, 65);

    const QByteArray &c = log.config;
    const int s67 = slotOffset(67);
    QCOMPARE(c.mid(s67, 20), QByteArray("OdometerTotalMiles") + QByteArray(2, '\0'));
    QCOMPARE(word(c, s67 + 20), 4096u);
    QCOMPARE(word(c, s67 + 24), 1u);
    QCOMPARE(floatAt(c, s67 + 32), -5.0f);
    QCOMPARE(floatAt(c, s67 + 36), 5000.0f);
    QCOMPARE(c.mid(s67 + 40, 6), QByteArray("miles!"));
    QCOMPARE(c.mid(s67 + 48, 6), QByteArray("%6.1f") + '\0');
    QCOMPARE(floatAt(c, slotOffset(66) + 36), 100.0f); // a pin keeps its own range
    QCOMPARE(floatAt(c, slotOffset(65) + 32), 0.0f);   // GPS speed has a fixed one
    QCOMPARE(floatAt(c, slotOffset(65) + 36), 999.0f);
    QCOMPARE(QByteArray(c.constData() + slotOffset(68)), QByteArray("Taken"));
    QCOMPARE(word(c, slotOffset(64) + 24), 0u);

    QCOMPARE(log.records.size(), 2);
    QCOMPARE(word(log.records[0], 0), 100000u);
    QCOMPARE(word(log.records[1], 0), 100050u);
    QCOMPARE(entry(log.records[0], 1).value, 2500.0f);
    QCOMPARE(entry(log.records[1], 1).value, 2600.0f);
    QCOMPARE(entry(log.records[1], 373 + 67).value, 1234.5f);
    QCOMPARE(entry(log.records[1], 373 + 66).value, 43.5f);
    QCOMPARE(entry(log.records[1], 373 + 65).value, 61.0f);
    QCOMPARE(entry(log.records[1], 373 + 65).status, 26u);
}

// With only eight slots free the list stops after eight rows; a row further
// down keeps no input number from an earlier recording and is not written
// into records.
void DataLogTest::slotsRunningOutLeaveNoStaleInputs()
{
    for (int number = 2; number <= 61; ++number) // slots 1 to 60
        m_queries->setInput(number, "in");
    for (int row = 0; row <= 36; ++row)
        setRow(row, 1, "row", float(row), 0);
    local_to_zarn.records[3].log_input = 5;
    const QString path = logPath("few.dl");
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    QCOMPARE(logging_writerecord(0), 1);
    logging_stop();

    ParsedLog log;
    QVERIFY(parseLog(path, log));
    QCOMPARE(QByteArray(log.header.text),
             QByteArray("Veltrastrand Logfile v4") + kMapHead + ":44:43:42:41:40:3f:3e:3d");
    QCOMPARE(local_to_zarn.records[29].log_input, 61);
    QCOMPARE(local_to_zarn.records[28].log_input, 0);
    QCOMPARE(local_to_zarn.records[3].log_input, 0);
    QCOMPARE(entry(log.records[0], 373 + 61).value, 29.0f);
    QCOMPARE(entry(log.records[0], 373 + 5).status, 56u);
}

void DataLogTest::controllerConfigurationUntouched_data()
{
    QTest::addColumn<bool>("controller");
    QTest::newRow("controller") << true;
    QTest::newRow("no controller") << false;
}

// The own channels go into the file's copy of the controller's display
// configuration only: the channel picker lists the controller's inputs from
// the global one, which must stay as the controller sent it.
void DataLogTest::controllerConfigurationUntouched()
{
    QFETCH(bool, controller);
    m_queries->setInput(69, "Taken"); // slot 68
    QCOMPARE(CAN_GetLCDConfigurationfromZARN(0), 0);
    if (!controller)
        CAN_Lookup_Reset();
    setRow(36, 1, "GPS Odometer", 12.0f, 0);
    setRow(0, 1, "AccLon", 0.5f, 0);
    const QByteArray before(reinterpret_cast<const char *>(&m_config), sizeof m_config);

    const QString path = logPath("keep.dl");
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    QCOMPARE(logging_writerecord(0), 1);
    logging_stop();

    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&m_config), sizeof m_config), before);
    QCOMPARE(QByteArray(m_config.inputs[68].name), QByteArray("Taken"));
    QCOMPARE(m_config.inputs[67].inuse, 0u);
    ParsedLog log;
    QVERIFY(parseLog(path, log));
    const int slot = local_to_zarn.records[36].log_input;
    QVERIFY(slot > 0);
    QCOMPARE(QByteArray(log.config.constData() + slotOffset(slot)), QByteArray("GPS Odometer"));
    QCOMPARE(word(log.config, slotOffset(slot) + 24), 1u);
}

void DataLogTest::secondStartRefused()
{
    const QString path = logPath("one.dl");
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    QCOMPARE(logging_writerecord(0), 1);
    QCOMPARE(logging_start(logPath("two.dl").toUtf8().constData()), -1);
    QVERIFY(!QFile::exists(logPath("two.dl")));
    QCOMPARE(logging_status(), 1);
    QCOMPARE(logging_writerecord(0), 1);
    logging_stop();
    QCOMPARE(QFileInfo(path).size(), qint64(DATALOG_DATA_OFFSET + 2 * DATALOG_RECORD_SIZE));
    QCOMPARE(logging_writerecord(0), -1);
}

void DataLogTest::linkAtTheLogsNameIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dangling"); // the link leads to no file yet
    QTest::addColumn<bool>("folder");   // the log's folder is the link
    for (const char *name : {"linked.dlz", "linked.dl"}) {
        QTest::addRow("%s to a file outside", name) << name << false << false;
        QTest::addRow("%s leading nowhere", name) << name << true << false;
        QTest::addRow("%s in a folder swapped for a link", name) << name << false << true;
    }
}

// A stick may hold a link of the log's name, or a link in place of the log's
// folder: the log is refused rather than written where the link leads.
void DataLogTest::linkAtTheLogsNameIsRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, dangling);
    QFETCH(bool, folder);
    Beside beside;
    const QString link = logPath(folder ? QStringLiteral("swapped") : name);
    const QString path = folder ? link + '/' + name : link;
    QFile::remove(link);
    QVERIFY(QFile::link(folder     ? beside.folder()
                        : dangling ? beside.folder() + "/made.dlz"
                                   : beside.file(),
                        link));
    QVERIFY(logging_start(path.toUtf8().constData()) != 0);
    QCOMPARE(logging_status(), 0);
    QCOMPARE(logging_writerecord(0), -1);
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(beside.unchanged());
}

// A FIFO of the log's name (nobody reading it) would hold the recorder for
// good: it is refused unopened.
void DataLogTest::fifoAtTheLogsNameIsRefused()
{
    const QString path = logPath("waiting.dlz");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QVERIFY(logging_start(path.toUtf8().constData()) != 0);
    QCOMPARE(logging_status(), 0);
    QCOMPARE(logging_writerecord(0), -1);
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    QFile::remove(path);
}

void DataLogTest::configurationReadFailureRemovesFile()
{
    const QString path = logPath("cfg.dlz");
    ecu().replyNext(FakeController::Reply::error(5), 10);
    const int r = logging_start(path.toUtf8().constData());
    ecu().clearFaults();
    QCOMPARE(r, 105);
    QCOMPARE(logging_status(), 0);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(logging_writerecord(0), -1);
    // Nothing stays open: the next start works.
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    logging_stop();
    QVERIFY(QFile::exists(path));
}

void DataLogTest::failedWriteStopsRecording_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "full.dl";
    QTest::newRow("compressed") << "full.dlz";
}

void DataLogTest::failedWriteStopsRecording()
{
    QFETCH(QString, file);
    CAN_Lookup_Reset();
    const QString path = logPath(file);
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    QCOMPARE(logging_writerecord(0), 1);
    const qint64 before = QFileInfo(path).size();
    int r;
    {
        FileSizeLimit limit(rlim_t(before + 10));
        for (int i = 0; i < int(DATALOG_RECORD_SIZE / 4); ++i)
            Monitor[1 + i % 514].value = float(i * 7919); // little to compress
        OutputCapture err;
        r = logging_writerecord(0);
        QVERIFY(err.text().contains(file.endsWith("z") ? "Log writez:" : "Log write"));
    }
    QCOMPARE(r, EFBIG);
    QCOMPARE(logging_status(), EFBIG);
    // Recording has stopped: no further record goes into the misaligned file.
    QCOMPARE(logging_writerecord(0), -1);
    QCOMPARE(QFileInfo(path).size(), before + 10);
    logging_stop();
    QCOMPARE(logging_status(), 0);
}

// A stop while the receive thread is in the middle of a compressed record
// (its medium slow, here a pipe nobody reads yet) waits for that record: the
// file then holds whole records only, and no write meets a closed file.
void DataLogTest::stopWaitsForRecordInProgress()
{
    CAN_Lookup_Reset();
    QRandomGenerator rng(7);
    for (int i = 1; i < MONITOR_ENTRIES; ++i) // next to nothing to compress
        Monitor[i] = {float(rng.generateDouble() * 1e6), rng.generate()};
    // Every record is the same, so whole records give a file of exactly the
    // size of the start plus n times that of one record.
    QCOMPARE(logging_start(logPath("ref0.dlz").toUtf8().constData()), 0);
    logging_stop();
    QCOMPARE(logging_start(logPath("ref1.dlz").toUtf8().constData()), 0);
    QCOMPARE(logging_writerecord(0), 1);
    logging_stop();
    const qint64 startSize = QFileInfo(logPath("ref0.dlz")).size();
    const qint64 recordSize = QFileInfo(logPath("ref1.dlz")).size() - startSize;

    // The log is begun in a file; its medium then becomes a pipe, so what
    // the recorder wrote is the file's start followed by what the pipe gives.
    const QString path = logPath("slow.dlz");
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    const int reader = ends[0];
    QCOMPARE(::fcntl(reader, F_SETFL, O_NONBLOCK), 0);
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    {
        std::lock_guard<std::mutex> guard(logfile_lock);
        QCOMPARE(std::fflush(logfile), 0);
        QVERIFY(::dup2(ends[1], ::fileno(logfile)) >= 0);
    }
    ::close(ends[1]);
    QByteArray bytes = readBytes(path);

    std::atomic<int> written{0};
    std::thread writer([&] {
        while (logging_writerecord(0) == 1)
            ++written;
    });
    // Nobody reads yet: the writer soon waits inside a record for the pipe.
    QVERIFY(waitUntil([&] {
        int queued = 0;
        ::ioctl(reader, FIONREAD, &queued);
        return queued >= 16384;
    }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        logging_stop();
        stopped = true;
    });
    for (;;) {
        char chunk[8192];
        const ssize_t n = ::read(reader, chunk, sizeof chunk);
        if (n == 0)
            break; // the writer closed the file
        if (n > 0)
            bytes.append(chunk, int(n));
        else
            QTest::qWait(1);
    }
    stopper.join();
    writer.join();
    ::close(reader);
    QVERIFY(stopped);
    QCOMPARE(qint64(bytes.size()), startSize + written * recordSize);

    const QString copy = logPath("copy.dlz");
    QFile out(copy);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    ParsedLog log;
    OutputCapture err;
    QVERIFY(parseLog(copy, log));
    QCOMPARE(log.records.size(), written.load());
    for (const QByteArray &record : log.records)
        QCOMPARE(entry(record, 514).status, Monitor[514].status);
    QVERIFY(!err.text().contains("whoa"));
}

QTEST_MAIN(DataLogTest)
// The recorder flushes each record it reports written; a power cut right
// after that must leave the record whole in a compressed file too.
void DataLogTest::everyRecordReportedWrittenIsWhole()
{
    CAN_Lookup_Reset();
    QRandomGenerator rng(11);
    const QString path = logPath("cut.dlz");
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    QList<qint64> sizes;
    for (int r = 0; r < 16; ++r) {
        varyMonitor(rng, r);
        QCOMPARE(logging_writerecord(0), 1);
        sizes << QFileInfo(path).size();
    }
    logging_stop();
    ParsedLog whole;
    QVERIFY(parseLog(path, whole));
    QCOMPARE(whole.records.size(), 16);
    OutputCapture quiet;
    for (int r = 0; r < 16; ++r) {
        const QString cut = logPath("snapshot.dlz");
        QVERIFY(cutCopy(path, cut, sizes[r]));
        ParsedLog log;
        QVERIFY(parseLog(cut, log));
        QVERIFY2(log.records.size() == r + 1,
                 qPrintable(QString("record %1 played %2").arg(r).arg(log.records.size())));
        QCOMPARE(log.records.last(), whole.records[r]);
    }
}

// A compressed log cut anywhere, inside a stored group too, plays its whole
// records and nothing else: never a last record made of a cut group.
void DataLogTest::cutFilePlaysWholeRecordsOnly()
{
    CAN_Lookup_Reset();
    QRandomGenerator rng(23);
    const QString path = logPath("whole.dlz");
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    const qint64 startSize = QFileInfo(path).size();
    QList<qint64> ends;
    for (int r = 0; r < 12; ++r) {
        varyMonitor(rng, r);
        QCOMPARE(logging_writerecord(0), 1);
        ends << QFileInfo(path).size();
    }
    logging_stop();
    ParsedLog whole;
    QVERIFY(parseLog(path, whole));
    QCOMPARE(whole.records.size(), 12);

    OutputCapture quiet;
    const QString cut = logPath("cut.dlz");
    const qint64 fullSize = QFileInfo(path).size();
    for (int r = 0; r < 12; ++r) {
        for (qint64 bytes = qMax(startSize, ends[r] - 13); bytes <= qMin(fullSize, ends[r] + 13);
             ++bytes) {
            QVERIFY(cutCopy(path, cut, bytes));
            ParsedLog log;
            QVERIFY(parseLog(cut, log));
            int complete = 0;
            while (complete < ends.size() && ends[complete] <= bytes)
                ++complete;
            QVERIFY2(log.records.size() >= complete,
                     qPrintable(QString("cut at %1 played %2 of %3 whole records")
                                    .arg(bytes)
                                    .arg(log.records.size())
                                    .arg(complete)));
            for (int i = 0; i < log.records.size(); ++i)
                QVERIFY2(log.records[i] == whole.records[i],
                         qPrintable(QString("cut at %1: record %2 differs").arg(bytes).arg(i)));
        }
    }
}

#include "tst_datalog.moc"
