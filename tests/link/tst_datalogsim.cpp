// A recording of the controller simulator's drive through the real link, and
// the same file played back at its recorded pace.
#include "link/cancommunications.h"
#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/datalog.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/playback.h"
#include "support/eventwait.h"
#include "support/simulatorprocess.h"
#include "support/temproot.h"

#include <QDir>
#include <QtTest>
#include <cstring>

namespace {

// Takes monitoraccess_lock for the read, so the caller must not already hold it.
uint64_t clockNow()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    return rawrtc;
}

// Channel 0 of a record holds a 64-bit clock in two halves: the high 32 bits in status, the low 32
// as raw bits in value. With status 1 and low bits 5 the result is 4294967301.
uint64_t recordClock(const float_channel *record)
{
    // Copied as bytes because a numeric conversion from float would change the bit pattern.
    uint32_t low;
    std::memcpy(&low, &record[0].value, 4);
    return uint64_t(record[0].status) << 32 | low;
}

} // namespace

class DataLogSimTest : public QObject {
    Q_OBJECT
private slots:
    // One slot covers both halves, since playback needs the file, the record count and the bridge
    // left by the recording.
    void recordAndPlayTheDrive();
};

void DataLogSimTest::recordAndPlayTheDrive()
{
    TempRoot root;
    SimulatorProcess sim(root);
    QVERIFY(sim.start());
    canlink_reset();
    canqueries_reset();
    datalog_reset();
    playback_reset();
    local_to_zarn_reset();
    canid_serialnumber = 0x2C;
    CanCommunications bridge;
    QCOMPARE(bridge.Initialize(), 0);
    QVERIFY(waitUntil([] { return CAN_Lookup_Search(CANDEV_CONTROLLER, 0) >= 0; }));
    QCOMPARE(CAN_ReadSystemInfo(0), 1);
    set_zarn_found(1);
    local_to_zarn.records[36].io_type = 1;
    // 321 is a marker: it must turn up in each record, and again in this row during playback.
    local_to_zarn.records[36].data = {321.0f, 0};

    const QString path = root.real("/internal/logs/drive.dlz");
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(waitUntil([] { return zarncomms_ok.load() == 1; }));
    QCOMPARE(logging_start(path.toUtf8().constData()), 0);
    // The run is measured on the link's own clock, not wall time, so a slow simulator lengthens
    // the wait instead of shortening the log.
    const uint64_t started = clockNow();
    QVERIFY(waitUntil([&] { return clockNow() >= started + 2000; }));
    logging_stop();
    bridge.DeInitialize();
    QVERIFY(sim.stop());

    // The file as recorded: one record per clock broadcast, 50 ms apart.
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    QVERIFY(file);
    fread_z_mode(true);
    fgetc_z_reset();
    DataLogFileHeader header;
    static uint8_t config[DATALOG_CONFIG_SIZE];
    // Header, configuration block and records follow one another in the stream, so the block has
    // to be read even though its content is not checked.
    QCOMPARE(fread_z(&header, sizeof header, 1, file), size_t(1));
    QCOMPARE(fread_z(config, sizeof config, 1, file), size_t(1));
    QVERIFY(QByteArray(header.text).startsWith("Veltrastrand Logfile v4\r\n"));
    QCOMPARE(header.ecu_serial, cached_ecu_info.serialnumber);
    QList<QByteArray> records;
    QByteArray record(DATALOG_RECORD_SIZE, '\0');
    // A short read ends the loop, so an incomplete record at the end is not counted.
    while (fread_z(record.data(), DATALOG_RECORD_SIZE, 1, file) == 1)
        records << record;
    std::fclose(file);
    QVERIFY2(records.size() >= 30, qPrintable(QString::number(records.size())));
    // log_input counts from 1 here: slot 1 is channel 374 of the record.
    const int slot = local_to_zarn.records[36].log_input;
    QVERIFY(slot >= 1);
    float topRpm = 0;
    for (int i = 0; i < records.size(); ++i) {
        const auto *r = reinterpret_cast<const float_channel *>(records[i].constData());
        topRpm = std::max(topRpm, r[1].value);
        QCOMPARE(r[373 + slot].value, 321.0f);
        if (i > 0) {
            const auto *before =
                reinterpret_cast<const float_channel *>(records[i - 1].constData());
            // Each record carries a later clock than the one before; single
            // steps vary with how the simulator was scheduled, so the pace is
            // checked over the whole run.
            const int64_t step = int64_t(recordClock(r) - recordClock(before));
            QVERIFY2(step > 0, qPrintable(QString::number(step)));
        }
    }
    const auto *first = reinterpret_cast<const float_channel *>(records.first().constData());
    const auto *last = reinterpret_cast<const float_channel *>(records.last().constData());
    // Divided by the gaps between records, not the records: 41 records spanning 2000 ms give 50.
    // The minimum of 30 checked above keeps the divisor above zero.
    const double pace = double(recordClock(last) - recordClock(first)) / (records.size() - 1);
    QVERIFY2(pace >= 45 && pace <= 100, qPrintable(QString::number(pace)));
    QVERIFY(topRpm > 500);

    // Played back with no link: the engine speed comes back at its pace.
    local_to_zarn.records[36].data = {0, 0};
    monitor_reset();
    QList<int> codes;
    float playedRpm = 0;
    // Connected before playback starts, so no early signal is missed.
    connect(&bridge, &CanCommunications::Simulator_shutdown, this, [&](int c) { codes << c; });
    connect(&bridge, &CanCommunications::RPMupdated, this,
            [&](float rpm) { playedRpm = std::max(playedRpm, rpm); });
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(bridge.InitSimulator(path), 0);
    const auto odometerRow = [] {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        // The copy is made before the guard releases the lock.
        return local_to_zarn.records[36].data;
    };
    // The logged odometer shows while the log plays.
    QVERIFY(waitUntil([&] { return odometerRow().value == 321.0f; }));
    // The wait must outlast the whole log, which takes about two seconds at its recorded pace.
    QVERIFY(waitUntil([&] { return !codes.isEmpty(); }, 10000));
    QCOMPARE(codes, QList<int>{1});
    QCOMPARE(bridge.getSimulatorRecordsRead(), (unsigned long)records.size());
    // Slightly under the 2000 ms recorded, yet enough to catch a log played back without pacing.
    QVERIFY(elapsed.elapsed() >= 1800);
    QVERIFY(playedRpm > 500);
    // Afterwards the row holds what it held before.
    QCOMPARE(odometerRow().value, 0.0f);
    QCOMPARE(bridge.DeInitSimulator(), 0);
}

QTEST_MAIN(DataLogSimTest)
#include "tst_datalogsim.moc"
