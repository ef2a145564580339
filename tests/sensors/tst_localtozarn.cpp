// The own channel table's file: round trip, refused and short files, the
// upgrades from older layouts, the chunks behind the table, and that a save
// which cannot finish leaves the old file as it was.
#include "link/localtozarn.h"
#include "link/odometer.h"
#include "link/shiftlight.h"
#include "platform/safesave.h"
#include "support/beside.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include <QDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString CONFIG = QStringLiteral(DASHCONFIG_PATH);
const QString ODO = QStringLiteral(ODOMETER_PATH);
// Both sizes come from the structs themselves, so the files built below follow the in-memory
// layout and need no edit when a field is added.
const int TABLE = int(sizeof(local_to_zarn_struct));
const int RECORD = int(sizeof(shiftlight_icf_struct));

// While alive, no file of this process may grow past `bytes`: a write beyond
// fails as on a full disk.
class FileSizeLimit {
public:
    // Only writes are bounded by this limit, so a load inside its scope still reads files of any
    // length. The destructor puts back the old limit, also when a failed QCOMPARE returns early
    // from the block.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. Once it is ignored, the write call returns an error
        // instead, which is what the save code has to cope with. The signal stays ignored after
        // the object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Just the soft limit is lowered. An unprivileged process cannot raise a hard limit again,
        // so lowering that one too would make the destructor's restore fail.
        rlimit lim{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old;
};

// The words go out in the machine's own byte order, four bytes each, matching tables that are
// copied straight from memory.
QByteArray words(std::initializer_list<uint32_t> w)
{
    QByteArray b;
    for (uint32_t v : w)
        b.append(reinterpret_cast<const char *>(&v), 4);
    return b;
}

QByteArray bytesOf(const void *p, int n)
{
    return QByteArray(static_cast<const char *>(p), n);
}

// The size word counts the 12 header bytes as well: 88 bytes of content give a size of 100. A size
// of zero or more passed by the caller replaces it, so that a header can disagree with what
// follows.
QByteArray chunk(uint32_t tag, uint32_t version, const QByteArray &content, int size = -1)
{
    return words({tag, version, uint32_t(size < 0 ? content.size() + 12 : size)}) + content;
}

// A configured table: defaults, with something in every reserved area.
void fillTable()
{
    // The defaults must come first, because they overwrite header_word, word_a and can2_mode,
    // which are set below.
    local_settings_defaults();
    local_to_zarn.header_word = 0xCAFE0001;
    for (int i = 0; i < LOCAL_CHANNEL_COUNT; ++i) {
        local_channel_record &r = local_to_zarn.records[i];
        r.reserved_word = 0x1000u + unsigned(i);
        // Each row gets its own byte, and the two areas never share one: row 36 has 0x64 in the
        // first and 0xA4 in the second. A record loaded into the wrong row or at a shifted offset
        // therefore fails the byte comparison.
        std::memset(r.reserved1, 0x40 + i, sizeof(r.reserved1));
        std::memset(r.reserved2, 0x80 + i, sizeof(r.reserved2));
        r.curve_axis[3] = float(i);
        r.word_a = 0x1F000000u + unsigned(i);
    }
    local_to_zarn.accel_cal_x = -12;
    // Must not be zero: the upgrade from version 6 is expected to clear this field, and that would
    // not show if it were zero already.
    local_to_zarn.can2_mode = 3;
}

void fillShiftlight()
{
    set_shiftlight_defaults();
    // set_shiftlight_defaults() leaves serial and row as they are, so both are set here to give
    // the record known contents.
    shiftlight_icf.serial = 0x2AB;
    shiftlight_icf.row = 27;
}

QByteArray shiftlightBytes()
{
    return bytesOf(&shiftlight_icf, RECORD);
}

// The header is three words, 12 bytes, which is why the tests below use mid(12) to exchange it and
// keep the rest.
QByteArray v7File(const QByteArray &tail)
{
    return words({DASHCONFIG_MAGIC, 7, 12}) + bytesOf(&local_to_zarn, TABLE) + tail;
}

// The body of a version-4 or -5 file: header words and records 0 to 35, then
// three words (the accelerometer calibration in version 4).
QByteArray oldBody()
{
    // Copies everything from the start of the table up to the odometer's record. The three words
    // 7, 8 and 9 then lie where the current layout has the first 12 bytes of that record.
    const int records = int(offsetof(local_to_zarn_struct, records[LOCAL_ROW_ODOMETER]));
    return bytesOf(&local_to_zarn, records) + words({7, 8, 9});
}

// Counts the calls of the plug-in hook that init() installs, so that a test can tell one call from
// none or two.
int plugin_inits = 0;

} // namespace

// Qt Test calls a _data slot before init(), and then init(), the test and cleanup() once for each
// row. Globals filled in a _data slot thus pass through the resets before the test body starts, so
// rows carry byte copies and never rely on the globals.
class TestLocalToZarn : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaults_data();
    void defaults();
    void roundTrip();
    void refused_data();
    void refused();
    void notAFile_data();
    void notAFile();
    void upgrade_data();
    void upgrade();
    void failedResaveKeepsUpgrade();
    void interruptedSaveKeepsOldFile();
    void cutSaveLeavesOnlyOwnTemporary();
    void linkedSettingsFolderRefused_data();
    void linkedSettingsFolderRefused();
    void chunks_data();
    void chunks();
    void fillerAfterChunksIsNotRead();
    void textFieldsBounded();
    void floatFormats_data();
    void floatFormats();
    void shiftlightDefaults();
    void shiftlightChunkWriteFails_data();
    void shiftlightChunkWriteFails();

private:
    // Made anew for each row, so a file written by one row cannot be found by the next.
    std::unique_ptr<TempRoot> m_root;
};

// The table, the shift-light record and the odometer are globals of the program and outlive a
// test, so each is reset here along with the counter.
void TestLocalToZarn::init()
{
    m_root = std::make_unique<TempRoot>();
    local_to_zarn_reset();
    shiftlight_reset();
    odometer_reset();
    plugin_inits = 0;
    local_settings_plugins_init = [] { ++plugin_inits; };
}

void TestLocalToZarn::cleanup()
{
    local_settings_plugins_init = nullptr;
    m_root.reset();
}

// The rows include both ends of the io group (16 and 25) and of the can group (26 and 35), where a
// loop that is off by one would show. The low and high columns each stand for four limits of the
// record.
void TestLocalToZarn::defaults_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("format");
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    QTest::addColumn<int>("ioType");
    QTest::newRow("AccLon") << 0 << "AccLon"
                            << "g"
                            << "%.2f" << -4.f << 4.f << 1;
    QTest::newRow("MagZ") << 8 << "MagZ"
                          << ""
                          << "%4.f" << -9999.f << 9999.f << 0;
    QTest::newRow("GPS Status") << 10 << "GPS Status"
                                << ""
                                << "%1.f" << 1.f << 3.f << 1;
    QTest::newRow("GPS Dir") << 15 << "GPS Dir"
                             << "deg"
                             << "%3f" << 0.f << 360.f << 1;
    QTest::newRow("io.1") << 16 << "io.1"
                          << ""
                          << "%.2f" << 0.f << 5.f << 0;
    QTest::newRow("io.10") << 25 << "io.10"
                           << ""
                           << "%.2f" << 0.f << 5.f << 0;
    QTest::newRow("can.1") << 26 << "can.1"
                           << ""
                           << "%.2f" << 0.f << 5.f << 0;
    QTest::newRow("can.10") << 35 << "can.10"
                            << ""
                            << "%.2f" << 0.f << 5.f << 0;
    QTest::newRow("odometer") << 36 << "GPS Odometer"
                              << "miles"
                              << "%.1f" << 0.f << 999999.f << 1;
}

void TestLocalToZarn::defaults()
{
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, units);
    QFETCH(QString, format);
    QFETCH(int, ioType);
    // Filled with a pattern first, so a field that the defaults forget reads as 0x77 bytes and
    // does not pass as a zero.
    std::memset(&local_to_zarn, 0x77, sizeof(local_to_zarn));
    local_settings_defaults();
    const local_channel_record &r = local_to_zarn.records[row];
    QCOMPARE(local_text(r.name, LOCAL_NAME_SIZE), name);
    QCOMPARE(local_text(r.units, LOCAL_UNITS_SIZE), units);
    QCOMPARE(local_text(r.format, LOCAL_FORMAT_SIZE), format);
    QFETCH(float, low);
    QFETCH(float, high);
    for (float v : {r.range_low, r.gauge_min, r.normal_low, r.caution_low})
        QCOMPARE(v, low);
    for (float v : {r.range_high, r.gauge_max, r.normal_high, r.caution_high})
        QCOMPARE(v, high);
    QCOMPARE(r.io_type, ioType);
    QCOMPARE(r.data.status, 12u);
    QCOMPARE(r.data.value, 0.0f);
    QCOMPARE(r.word_a, 0u);
    QCOMPARE(local_to_zarn.header_word, 0u);
    QCOMPARE(local_to_zarn.cylinders, 8);
    QCOMPARE(local_to_zarn.accel_cal_z, 2000);
    QCOMPARE(local_to_zarn.odo_speed_source, 1);
    QCOMPARE(local_to_zarn.tire_diameter, 27.1f);
    QCOMPARE(local_to_zarn.axle_ratio, 3.73f);
    QCOMPARE(local_to_zarn.pulses_per_rev, 4.0f);
    QCOMPARE(local_to_zarn.can2_mode, 0);
}

void TestLocalToZarn::roundTrip()
{
    fillTable();
    fillShiftlight();
    // Copies are taken before the save, so the comparison after the load does not depend on the
    // save leaving the globals alone.
    const QByteArray table = bytesOf(&local_to_zarn, TABLE);
    const QByteArray record = shiftlightBytes();
    QCOMPARE(save_local_settings(), 1);
    QVERIFY(m_root->shell().commands().contains("sync&"));
    // Comparing the whole file fixes the order on disk: header, table, then one shift-light chunk
    // with nothing after it.
    QCOMPARE(m_root->readFile(CONFIG), v7File(chunk(SHIFTLIGHT_CHUNK_TAG, 1, record)));

    // Without these resets the comparisons below would pass even if the load did nothing.
    local_to_zarn_reset();
    shiftlight_reset();
    QCOMPARE(restore_local_settings(), 1);
    QCOMPARE(bytesOf(&local_to_zarn, TABLE), table);
    QCOMPARE(shiftlightBytes(), record);
    // The count covers the save as well as the load, so the save must not run the hook.
    QCOMPARE(plugin_inits, 1);
}

void TestLocalToZarn::refused_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QByteArray>("message");
    fillTable();
    const QByteArray good = v7File({});
    // The null array means that no file is written. The empty message is contained in any output,
    // so this row asks for no particular text.
    QTest::newRow("missing") << QByteArray() << QByteArray();
    // Versions 4 to 7 are accepted, so 3 and 8 are the nearest ones on either side. The message
    // prints the magic word in hexadecimal, hence "1234" for 0x1234 below.
    QTest::newRow("version 3") << words({DASHCONFIG_MAGIC, 3, 12}) + good.mid(12)
                               << QByteArray("settings for wrong product: dda54 ver: 3\n");
    QTest::newRow("version 8") << words({DASHCONFIG_MAGIC, 8, 12}) + good.mid(12)
                               << QByteArray("settings for wrong product: dda54 ver: 8\n");
    QTest::newRow("other product") << words({0x1234, 7, 12}) + good.mid(12)
                                   << QByteArray("settings for wrong product: 1234 ver: 7\n");
    // Eight bytes hold two of the three header words, so the load fails before there is a version
    // to judge.
    QTest::newRow("short header") << good.left(8) << QByteArray("cannot read settings\n");
    QTest::newRow("table cut half-way")
        << good.left(12 + TABLE / 2) << QByteArray("cannot restore settings");
    QTest::newRow("v4 body cut") << words({DASHCONFIG_MAGIC, 4, 12}) + oldBody().left(5000)
                                 << QByteArray("cannot upgrade settings");
}

void TestLocalToZarn::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, message);
    if (!file.isNull())
        QVERIFY(m_root->writeFile(CONFIG, file));
    // The second word is the value that rawOdometerValue() returns.
    QVERIFY(m_root->writeFile(ODO, words({77, 4321})));
    // The pattern stands for a table already in use. A refused file must leave every byte of it,
    // even when part of a table could be read.
    std::memset(&local_to_zarn, 0x5A, sizeof(local_to_zarn));
    const QByteArray prepared = bytesOf(&local_to_zarn, TABLE);

    OutputCapture err;
    QCOMPARE(restore_local_settings(), 0);
    QVERIFY2(err.text().contains(message), err.text().constData());
    QCOMPARE(bytesOf(&local_to_zarn, TABLE), prepared);
    // The odometer and the plug-ins are loaded whatever became of the table.
    QCOMPARE(rawOdometerValue(), 4321u);
    QCOMPARE(plugin_inits, 1);
    // A refused file stays on disk as it was; the load must not replace it with a new one.
    if (!file.isNull())
        QCOMPARE(m_root->readFile(CONFIG), file);
}

void TestLocalToZarn::notAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("FIFO") << "fifo" << QByteArray("not a regular file");
    QTest::newRow("folder") << "folder" << QByteArray("not a regular file");
    QTest::newRow("unreadable") << "loop" << QByteArray("Too many levels of symbolic links");
}

void TestLocalToZarn::notAFile()
{
    // Start-up neither waits on it nor passes over it in silence.
    QFETCH(QString, kind);
    QFETCH(QByteArray, message);
    const QString path = m_root->real(CONFIG);
    // Neither mkfifo() nor a link creates missing parent folders.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test. The link that points to itself fails to open for root too,
    // whom missing read permission would not stop.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(QFile::link(path, path));
    QVERIFY(m_root->writeFile(ODO, words({77, 4321})));
    std::memset(&local_to_zarn, 0x5A, sizeof(local_to_zarn));
    const QByteArray prepared = bytesOf(&local_to_zarn, TABLE);

    OutputCapture err;
    QCOMPARE(restore_local_settings(), 0);
    const QByteArray text = err.text();
    // The message names the path as the program knows it, not its real place under the temporary
    // root.
    QVERIFY2(text.contains("cannot open settings: " DASHCONFIG_PATH ": " + message), text);
    QCOMPARE(bytesOf(&local_to_zarn, TABLE), prepared);
    QCOMPARE(rawOdometerValue(), 4321u);
}

void TestLocalToZarn::upgrade_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected"); // the table after the upgrade
    QTest::addColumn<QByteArray>("record");   // the shift-light record behind the old table
    fillTable();
    fillShiftlight();
    const QByteArray record = shiftlightBytes();
    const QByteArray tail = chunk(SHIFTLIGHT_CHUNK_TAG, 1, record);
    // These differ from the values given to versions 4 and 5 (1 and 3.73). The version 6 rows keep
    // 2 and 3.55, which shows that their speed settings are carried over and not set again.
    local_to_zarn.odo_speed_source = 2;
    local_to_zarn.axle_ratio = 3.55f;
    const QByteArray body = oldBody();

    // Builds the expected table independently of the loader: the old bytes go to offset 0 and the
    // rest starts as zeros. In version 4 the last three words are calibration that landed in the
    // odometer record, so that record is cleared and 7, 8 and 9 move to their fields. In version 5
    // they stay in the record wherever no field below overwrites them.
    auto upgraded = [](const QByteArray &old, bool v4) {
        local_to_zarn_struct t{};
        std::memcpy(&t, old.constData(), size_t(old.size()));
        if (v4) {
            std::memset(&t.records[LOCAL_ROW_ODOMETER], 0, sizeof(local_channel_record));
            t.accel_cal_x = 7, t.accel_cal_y = 8, t.accel_cal_z = 9;
        }
        local_channel_record &r = t.records[LOCAL_ROW_ODOMETER];
        // The upgrade writes its own texts, "Odometer", "mi" and "%6.1f", not the "GPS Odometer",
        // "miles" and "%.1f" of the defaults. The name is cleared in full, while units and format
        // are written only up to their terminator. The caution limits are not set here.
        std::memset(r.name, 0, sizeof(r.name));
        std::strcpy(r.name, "Odometer");
        std::strcpy(r.units, "mi");
        std::strcpy(r.format, "%6.1f");
        r.io_type = 1;
        r.range_low = r.gauge_min = r.normal_low = 0.0f;
        r.range_high = r.gauge_max = r.normal_high = 999999.0f;
        t.odo_speed_source = 1;
        t.tire_diameter = 27.1f;
        t.axle_ratio = 3.73f;
        t.pulses_per_rev = 4.0f;
        return bytesOf(&t, TABLE);
    };
    QTest::newRow("version 4") << words({DASHCONFIG_MAGIC, 4, 12}) + body + tail
                               << upgraded(body, true) << record;
    // Version 5 gets the speed settings of version 4 instead of zeros.
    QTest::newRow("version 5") << words({DASHCONFIG_MAGIC, 5, 12}) + body + tail
                               << upgraded(body, false) << record;

    local_to_zarn_struct v6 = local_to_zarn;
    // The file has to be built before can2_mode is cleared: it carries 3, and the expected table
    // carries 0.
    const QByteArray v6File = words({DASHCONFIG_MAGIC, 6, 12}) + bytesOf(&v6, TABLE);
    v6.can2_mode = 0;
    QTest::newRow("version 6") << v6File + tail << bytesOf(&v6, TABLE) << record;
    QTest::newRow("version 6 without chunk")
        << v6File << bytesOf(&v6, TABLE) << QByteArray(RECORD, 0);
}

void TestLocalToZarn::upgrade()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, record);
    local_to_zarn_reset();
    shiftlight_reset();
    QVERIFY(m_root->writeFile(CONFIG, file));

    QCOMPARE(restore_local_settings(), 1);
    QCOMPARE(bytesOf(&local_to_zarn, TABLE), expected);
    QCOMPARE(shiftlightBytes(), record);
    // The file is now the new layout and loads to the same table.
    const QByteArray resaved = m_root->readFile(CONFIG);
    // The load itself rewrote the file. A shift-light chunk is there even when the old file had
    // none, and then it holds a record of zeros.
    QCOMPARE(resaved,
             words({DASHCONFIG_MAGIC, 7, 12}) + expected + chunk(SHIFTLIGHT_CHUNK_TAG, 1, record));
    // This second load takes the path for version 7, without an upgrade.
    local_to_zarn_reset();
    QCOMPARE(restore_local_settings(), 1);
    QCOMPARE(bytesOf(&local_to_zarn, TABLE), expected);
}

void TestLocalToZarn::failedResaveKeepsUpgrade()
{
    fillTable();
    const QByteArray old = words({DASHCONFIG_MAGIC, 4, 12}) + oldBody();
    QVERIFY(m_root->writeFile(CONFIG, old));
    local_to_zarn_reset();
    {
        // The old file is written before the limit applies. The load can read it in full, and only
        // the save that follows the upgrade runs out of room.
        FileSizeLimit full(4096);
        QCOMPARE(restore_local_settings(), 1);
    }
    // The third word of the old body, 9, has reached its field, so the upgraded table is in use
    // although it could not be stored.
    QCOMPARE(local_to_zarn.accel_cal_z, 9);
    QCOMPARE(local_to_zarn.axle_ratio, 3.73f);
    QCOMPARE(local_text(local_to_zarn.records[LOCAL_ROW_ODOMETER].name, LOCAL_NAME_SIZE),
             QString("Odometer"));
    QCOMPARE(m_root->readFile(CONFIG), old);
    // The failed save must also clear away its own temporary file.
    QCOMPARE(QDir(m_root->real("/home/root/.config/Talvor")).entryList(QDir::Files),
             QStringList{"dashconfig.dat"});
}

void TestLocalToZarn::interruptedSaveKeepsOldFile()
{
    fillTable();
    fillShiftlight();
    QCOMPARE(save_local_settings(), 1);
    const QByteArray before = m_root->readFile(CONFIG);
    const QByteArray table = bytesOf(&local_to_zarn, TABLE);

    // The table now differs from the stored one, so a save that wrote into the old file would
    // change its bytes.
    local_to_zarn.cylinders = 4;
    {
        FileSizeLimit full(6000); // the write stops half-way through the table
        QCOMPARE(save_local_settings(), 0);
    }
    QCOMPARE(m_root->readFile(CONFIG), before);
    QCOMPARE(QDir(m_root->real("/home/root/.config/Talvor")).entryList(QDir::Files),
             QStringList{"dashconfig.dat"});
    local_to_zarn_reset();
    QCOMPARE(restore_local_settings(), 1);
    QCOMPARE(bytesOf(&local_to_zarn, TABLE), table);
}

// A power cut half-way through a save (the saving process ended at once)
// leaves the old file and one temporary of the program's own, which the
// start-up's sweep of the settings folder takes away.
void TestLocalToZarn::cutSaveLeavesOnlyOwnTemporary()
{
    fillTable();
    fillShiftlight();
    QCOMPARE(save_local_settings(), 1);
    const QByteArray before = m_root->readFile(CONFIG);
    const QString folder = m_root->real("/home/root/.config/Talvor");

    local_to_zarn.cylinders = 4;
    // The child gets its own copy of the table, and the limit it sets on itself does not touch the
    // test process.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // A child inherits ignored signals, and FileSizeLimit in an earlier test leaves SIGXFSZ
    // ignored, so the default has to be set again. The _exit() is reached only if the save was not
    // cut. It ends the child without destructors, which could otherwise work on the folder that
    // the parent still checks.
    if (child == 0) {
        // The write past this size ends the process, as a power cut would.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit lim{6000, 6000};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        save_local_settings();
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Guards the rest of the test: had the child ended normally, the checks below would say
    // nothing about a cut save.
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, "the save was not cut");

    QCOMPARE(m_root->readFile(CONFIG), before);
    // Hidden files are listed too, so a temporary whose name begins with a dot is counted.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), 2);
    for (const QString &name : left)
        QVERIFY2(name == "dashconfig.dat" || platform::isOwnTemporary(name), qPrintable(name));
    // The result is the number of files removed: the one temporary, while the settings file stays.
    QCOMPARE(platform::sweepOwnTemporaries(folder, false), 1);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"dashconfig.dat"});
}

void TestLocalToZarn::linkedSettingsFolderRefused_data()
{
    QTest::addColumn<bool>("oldFile"); // a file of the same name in the folder linked to
    QTest::newRow("new file") << false;
    QTest::newRow("file there") << true;
}

// The settings folder swapped for a link to a folder elsewhere: the save
// refuses it and writes nothing there, neither the file nor a temporary.
void TestLocalToZarn::linkedSettingsFolderRefused()
{
    QFETCH(bool, oldFile);
    Beside beside;
    if (oldFile) {
        // The block ends the life of the QFile, which closes it, so its data is written out before
        // the folder's contents are noted.
        QFile there(beside.folder() + "/dashconfig.dat");
        QVERIFY(there.open(QIODevice::WriteOnly));
        there.write("outside");
    }
    const QStringList outside = beside.contents();
    const QString folder = m_root->real("/home/root/.config/Talvor");
    // QFile::link() does not replace something that exists, so a real folder has to go first.
    QDir(folder).removeRecursively();
    QVERIFY(QFile::link(beside.folder(), folder));
    fillTable();

    OutputCapture err;
    QCOMPARE(save_local_settings(), 0);
    QVERIFY2(err.text().contains("cannot write settings: "), err.text().constData());
    QCOMPARE(beside.contents(), outside);
    // The save must not have got round the link by putting a real folder in its place.
    QVERIFY(QFileInfo(folder).isSymLink());
}

void TestLocalToZarn::chunks_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("record");
    fillShiftlight();
    const QByteArray a = shiftlightBytes();
    // The second record differs from the first in two fields, so the rows with two chunks show
    // which one was loaded.
    shiftlight_icf.n1 = 5;
    shiftlight_icf.led[3].high_alarm = 9.5f;
    const QByteArray b = shiftlightBytes();
    const QByteArray zero(RECORD, 0);
    const uint32_t TAG = SHIFTLIGHT_CHUNK_TAG;

    QTest::newRow("no chunk") << QByteArray() << zero;
    QTest::newRow("unknown tag skipped")
        << chunk(0x202, 1, QByteArray(88, 'x')) + chunk(TAG, 1, a) << a;
    // A size of 4 less the 12 header bytes would be -8, a step backwards. Such a chunk counts as
    // having no content, and the next header is read directly after it.
    QTest::newRow("unknown tag of size 12 or less")
        << chunk(0x202, 1, {}, 4) + chunk(TAG, 1, a) << a;
    QTest::newRow("other version skipped") << chunk(TAG, 2, b) + chunk(TAG, 1, a) << a;
    // The 8 bytes beyond the record must be skipped before the next header is read. The later of
    // two valid chunks wins.
    QTest::newRow("larger chunk: reader stays aligned")
        << chunk(TAG, 1, a + QByteArray(8, 'z')) + chunk(TAG, 1, b) << b;
    // The first 24 bytes come from the file and the rest of the record is zero. The chunk behind
    // it checks that the reader did not take bytes past the stated size.
    QTest::newRow("smaller chunk: what fits")
        << chunk(TAG, 1, a.left(24)) + chunk(0x202, 1, QByteArray(4, 'y'))
        << a.left(24) + zero.mid(24);
    // The header is complete but only 100 bytes of the record follow it. They are kept, the rest
    // is zero, and the load still succeeds.
    QTest::newRow("record cut short keeps the table")
        << chunk(TAG, 1, a).left(12 + 100) << a.left(100) + zero.mid(100);
    QTest::newRow("header cut short") << chunk(TAG, 1, a) + QByteArray(5, 'q') << a;
}

void TestLocalToZarn::chunks()
{
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, record);
    fillTable();
    const QByteArray table = bytesOf(&local_to_zarn, TABLE);
    QVERIFY(m_root->writeFile(CONFIG, v7File(tail)));
    local_to_zarn_reset();
    // Overwrites what init() left, so zeros in the result can only come from the load.
    std::memset(&shiftlight_icf, 0x33, sizeof(shiftlight_icf));

    QCOMPARE(restore_local_settings(), 1);
    QCOMPARE(bytesOf(&local_to_zarn, TABLE), table);
    QCOMPARE(shiftlightBytes(), record);
}

void TestLocalToZarn::fillerAfterChunksIsNotRead()
{
    // Gigabytes of zeros behind a good file (a card that was extended or
    // damaged) cost nothing: the table and its chunk load, the rest is left.
    fillTable();
    fillShiftlight();
    const QByteArray table = bytesOf(&local_to_zarn, TABLE);
    const QByteArray record = shiftlightBytes();
    const QByteArray good = v7File(chunk(SHIFTLIGHT_CHUNK_TAG, 1, record));
    QVERIFY(m_root->writeFile(CONFIG, good));
    QFile file(m_root->real(CONFIG));
    // Read as chunks, the zeros would be headers with tag 0 and size 0, each moving on by 12
    // bytes: about 179 million of them in 2 GiB. The reader has to stop early. The cast is needed
    // because 2 << 30 does not fit in an int.
    QVERIFY(file.resize(good.size() + (qint64(2) << 30))); // sparse
    local_to_zarn_reset();
    std::memset(&shiftlight_icf, 0x33, sizeof(shiftlight_icf));

    QCOMPARE(restore_local_settings(), 1);
    QCOMPARE(bytesOf(&local_to_zarn, TABLE), table);
    QCOMPARE(shiftlightBytes(), record);
}

void TestLocalToZarn::textFieldsBounded()
{
    fillTable();
    local_channel_record &r = local_to_zarn.records[5];
    // The texts fill their fields to the last byte, with no terminator in the file.
    std::memset(r.name, 'N', sizeof(r.name));
    std::memset(r.notes, 'n', sizeof(r.notes));
    std::memset(r.units, 'u', sizeof(r.units));
    std::memcpy(r.format, "%s%s%s%s%n", sizeof(r.format));
    QVERIFY(m_root->writeFile(CONFIG, v7File({})));
    local_to_zarn_reset();

    QCOMPARE(restore_local_settings(), 1);
    const local_channel_record &got = local_to_zarn.records[5];
    // QByteArray reads up to the first zero byte, so 17 letters mean that the load put a
    // terminator at index 17 and the text does not run into the next field. For units it is at
    // index 5.
    QCOMPARE(QByteArray(got.name), QByteArray(17, 'N'));
    QCOMPARE(QByteArray(got.notes), QByteArray(17, 'n'));
    QCOMPARE(QByteArray(got.units), QByteArray(5, 'u'));
    // The stored format asks for strings, so "%.2f" is used in its place. Record 36 below keeps
    // its own "%.1f", which shows that a valid format is not replaced.
    QCOMPARE(QByteArray(local_display_format(got)), QByteArray("%.2f"));
    QCOMPARE(QByteArray(local_display_format(local_to_zarn.records[0])), QByteArray("%.2f"));
    QCOMPARE(QByteArray(local_display_format(local_to_zarn.records[36])), QByteArray("%.1f"));
}

void TestLocalToZarn::floatFormats_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("safe");
    // Accepted is exactly one conversion of a plain double, with optional flags, width and
    // precision. Text around it and an escaped percent sign are allowed.
    for (const char *f :
         {"%.2f", "%3f", "%4.f", "%1.f", "%6.1f", "%-+8.3e", "%g", "%.0f mph", "1%% %.1f"})
        QTest::newRow(f) << QByteArray(f) << true;
    // Each of these would make printf misread its single double or has no complete conversion,
    // apart from the two with an excessive width or precision. A star takes an extra int argument,
    // "%Lf" expects a long double, and "%.2f%.2f" needs a second value.
    for (const char *f : {"", "abc", "%s", "%d", "%n", "%.2f%.2f", "%*f", "%.*f", "%999f", "%.100f",
                          "%Lf", "%", "%5"})
        QTest::newRow(*f ? f : "empty") << QByteArray(f) << false;
    QTest::newRow("unterminated") << QByteArray("%.1fxxxxxx") << false;
}

void TestLocalToZarn::floatFormats()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, safe);
    char field[LOCAL_FORMAT_SIZE] = {};
    // A short format leaves zeros behind it as its terminator. A longer one is cut at the field's
    // size and leaves none.
    std::memcpy(field, format.constData(),
                size_t(qMin<qsizetype>(format.size(), LOCAL_FORMAT_SIZE)));
    QCOMPARE(is_float_format(field, sizeof(field)), safe);
}

void TestLocalToZarn::shiftlightDefaults()
{
    std::memset(&shiftlight_icf, 0x7F, sizeof(shiftlight_icf));
    set_shiftlight_defaults();
    // Four bytes of 0x7F read as one int32_t. A field that still has this value was not touched by
    // the defaults.
    const int32_t kept = 0x7F7F7F7F;
    QCOMPARE(shiftlight_icf.serial, kept);
    QCOMPARE(shiftlight_icf.row, kept);
    QCOMPARE(shiftlight_icf.revision, 2);
    QCOMPARE(shiftlight_icf.n1 * 10 + shiftlight_icf.n2, 34);
    QCOMPARE(QVector<int32_t>(shiftlight_icf.bar_color, shiftlight_icf.bar_color + 10),
             QVector<int32_t>({2, 2, 2, 4, 4, 4, 4, 1, 1, 1}));
    QCOMPARE(shiftlight_icf.brightness + shiftlight_icf.flash_mode + shiftlight_icf.style, 0);
    const int channels[4] = {2020, 38, 35, 2021};
    for (int i = 0; i < SHIFTLIGHT_SIDE_LEDS; ++i) {
        const shiftlight_led_icf &led = shiftlight_icf.led[i];
        QCOMPARE(led.channel, channels[i]);
        QCOMPARE(led.flash_mode, kept);
        QCOMPARE(led.override_set, 1);
        QCOMPARE(led.normal_color + led.brightness, 0);
    }
    const shiftlight_led_icf &c = shiftlight_icf.led[2];
    QCOMPARE(QVector<float>({c.low_alarm, c.low_warning, c.high_warning, c.high_alarm}),
             QVector<float>({50, 50, 220, 240}));
    QCOMPARE(QVector<int32_t>({c.low_alarm_color, c.low_warning_color, c.high_warning_color,
                               c.high_alarm_color}),
             QVector<int32_t>({3, 3, 4, 1}));

    update_shiftlight_icf_index(31);
    QCOMPARE(shiftlight_icf.row, 31);
    // A null file is refused with 0, the same result as a failed write.
    QCOMPARE(write_shiftlight_icf(nullptr), 0);
}

void TestLocalToZarn::shiftlightChunkWriteFails_data()
{
    QTest::addColumn<int>("room"); // bytes the file can take
    QTest::addColumn<QByteArray>("message");
    // Eight bytes cannot take the 12-byte header. Twelve take exactly the header, so the first
    // byte of the record is the one that fails.
    QTest::newRow("header") << 8 << QByteArray("cannot write shiftlight icf header: ");
    QTest::newRow("record") << 12 << QByteArray("fwrite returned 0\ncannot write shiftlight icf: ");
}

void TestLocalToZarn::shiftlightChunkWriteFails()
{
    QFETCH(int, room);
    QFETCH(QByteArray, message);
    fillShiftlight();
    QByteArray space(room, 0);
    // The stream writes into the array's memory, so the array has to outlive it, and its size acts
    // as the end of the disk.
    FILE *f = fmemopen(space.data(), size_t(room), "w");
    QVERIFY(f);
    std::setvbuf(f, nullptr, _IONBF, 0); // each write meets the full file at once
    OutputCapture err;
    const int result = write_shiftlight_icf(f);
    std::fclose(f);
    QCOMPARE(result, 0);
    QVERIFY2(err.text().contains(message), err.text().constData());
}

// Runs without a GUI application object, so the tests need no display.
QTEST_GUILESS_MAIN(TestLocalToZarn)
#include "tst_localtozarn.moc"
