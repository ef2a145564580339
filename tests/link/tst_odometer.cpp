// The odometer: integration of speed samples on the test clock, its file,
// reset and preset, and that reset and preset hold while another thread feeds
// speeds.
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/odometer.h"
#include "platform/clock.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include <QtTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

const QString ODO = QStringLiteral(ODOMETER_PATH);

// Feeds `speed` every 100 ms of the test clock for `seconds`.
void drive(float speed, double seconds)
{
    for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
        platform::advanceFakeClock(100000);
        update_odometer(speed);
    }
}

QByteArray record(uint32_t serial, uint32_t distance)
{
    const odostruct o{serial, distance};
    return QByteArray(reinterpret_cast<const char *>(&o), sizeof(o));
}

float shownMiles()
{
    return local_to_zarn.records[LOCAL_ROW_ODOMETER].data.value;
}

} // namespace

class TestOdometer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void steadySpeed();
    void gapCountsAsQuarterSecond();
    void firstGpsSample_data();
    void firstGpsSample();
    void badSpeeds_data();
    void badSpeeds();
    void presetAndSave();
    void resetWithoutSaveWritesNothing();
    void resetAfterRestoreReachesFile();
    void restore_data();
    void restore();
    void presetHoldsAgainstFeeder();
    void fileThatIsNotAFile_data();
    void fileThatIsNotAFile();

private:
    std::unique_ptr<TempRoot> m_root;
};

void TestOdometer::init()
{
    m_root = std::make_unique<TempRoot>();
    local_to_zarn_reset();
    local_to_zarn.odo_speed_source = 1;
    odometer_reset();
    canqueries_reset();
    platform::useFakeClock();
}

void TestOdometer::cleanup()
{
    platform::useRealClock();
    m_root.reset();
}

void TestOdometer::steadySpeed()
{
    drive(60.0f, 10.0);
    const unsigned before = rawOdometerValue();
    drive(60.0f, 0.2);
    QCOMPARE(rawOdometerValue(), before); // samples wait for a quarter second
    drive(60.0f, 59.8);
    QCOMPARE(rawOdometerValue() - before, 100u);
    QCOMPARE(shownMiles(), float(rawOdometerValue()) / 100.0f);
}

void TestOdometer::gapCountsAsQuarterSecond()
{
    drive(720.0f, 3.0);
    const unsigned before = rawOdometerValue();
    platform::advanceFakeClock(5000000);
    update_odometer(720.0f);
    // 720 mph for 0.25 s is 5 hundredths; the real 5 s would be 100.
    QCOMPARE(rawOdometerValue() - before, 5u);
}

void TestOdometer::firstGpsSample_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<unsigned>("added");
    // (36 + 0) / 2 x 2 s / 3600 x 100 = 1 hundredth, whatever the step.
    QTest::newRow("GPS counts two seconds") << 0 << 1u;
    QTest::newRow("controller counts the step") << 1 << 0u;
}

void TestOdometer::firstGpsSample()
{
    QFETCH(int, source);
    QFETCH(unsigned, added);
    local_to_zarn.odo_speed_source = source;
    drive(0.0f, 3.0);
    drive(36.0f, 0.3);
    QCOMPARE(rawOdometerValue(), added);
}

void TestOdometer::badSpeeds_data()
{
    QTest::addColumn<float>("speed");
    QTest::newRow("1000") << 1000.0f;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
    QTest::newRow("negative") << -50.0f;
}

void TestOdometer::badSpeeds()
{
    QFETCH(float, speed);
    drive(0.0f, 1.0);
    drive(speed, 3.0);
    QCOMPARE(rawOdometerValue(), 0u);
    // Good samples afterwards still count: the total was not poisoned.
    drive(720.0f, 3.0);
    QVERIFY(rawOdometerValue() >= 50u && rawOdometerValue() <= 60u);
    QVERIFY(std::isfinite(shownMiles()));
}

void TestOdometer::presetAndSave()
{
    cached_ecu_info.serialnumber = 4242;
    presetOdometer(12345);
    QCOMPARE(rawOdometerValue(), 1234500u);
    QCOMPARE(odometerValue(), 12345.0f);
    QCOMPARE(shownMiles(), 12345.0f);
    QCOMPARE(m_root->readFile(ODO), record(4242, 1234500));

    // Nothing changed: no write.
    QVERIFY(QFile::remove(m_root->real(ODO)));
    saveOdometer();
    QVERIFY(!QFile::exists(m_root->real(ODO)));

    setRawOdometerValue(77);
    QCOMPARE(m_root->readFile(ODO), record(4242, 77));
    updateOdometer(1.5f);
    QCOMPARE(rawOdometerValue(), 150u);
    updateOdometer(0.29f); // 28.999... in double; the hundredths the user meant
    QCOMPARE(rawOdometerValue(), 29u);
    QCOMPARE(m_root->readFile(ODO), record(4242, 77));
}

void TestOdometer::resetWithoutSaveWritesNothing()
{
    local_to_zarn.records[LOCAL_ROW_ODOMETER].data.value = 3.0f;
    resetOdometer();
    QCOMPARE(shownMiles(), 0.0f);
    QVERIFY(!QFile::exists(m_root->real(ODO)));
}

void TestOdometer::resetAfterRestoreReachesFile()
{
    QVERIFY(m_root->writeFile(ODO, record(9, 50000)));
    restoreOdoValue();
    QCOMPARE(rawOdometerValue(), 50000u);
    resetOdometer();
    QCOMPARE(m_root->readFile(ODO), record(0, 0));
    restoreOdoValue();
    QCOMPARE(rawOdometerValue(), 0u);
}

void TestOdometer::restore_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<unsigned>("distance");
    QTest::newRow("whole record") << record(1, 123456) << 123456u;
    QTest::newRow("missing") << QByteArray() << 0u;
    QTest::newRow("short") << record(0x11111111, 0x22222222).left(6) << 0u;
}

void TestOdometer::restore()
{
    QFETCH(QByteArray, file);
    QFETCH(unsigned, distance);
    presetOdometer(700); // a distance in memory that a bad file must not half-keep
    QVERIFY(QFile::remove(m_root->real(ODO)));
    if (!file.isNull())
        QVERIFY(m_root->writeFile(ODO, file));
    restoreOdoValue();
    QCOMPARE(rawOdometerValue(), distance);
}

void TestOdometer::presetHoldsAgainstFeeder()
{
    std::atomic<bool> stop{false};
    std::atomic<unsigned> steps{0};
    std::thread feeder([&] {
        while (!stop.load()) {
            platform::advanceFakeClock(300000);
            update_odometer(36.0f);
            ++steps;
        }
    });
    // A step of the feeder adds a third of a hundredth. Whatever a preset or
    // reset sets must stand, with at most what the feeder's steps since then
    // added on top; an older total written over it breaks the bound.
    auto holds = [&](auto set, unsigned expected) {
        const unsigned before = steps.load();
        set();
        const unsigned raw = rawOdometerValue();
        return raw >= expected && raw <= expected + (steps.load() - before) + 1;
    };
    bool held = true;
    for (unsigned miles = 1000; miles < 1400 && held; ++miles) {
        held =
            holds([&] { presetOdometer(miles); }, miles * 100) && holds([] { resetOdometer(); }, 0);
    }
    stop.store(true);
    feeder.join();
    QVERIFY(held);
}

void TestOdometer::fileThatIsNotAFile_data()
{
    QTest::addColumn<bool>("fifo"); // else a folder
    QTest::newRow("FIFO") << true;
    QTest::newRow("folder") << false;
}

void TestOdometer::fileThatIsNotAFile()
{
    // Neither the restore nor a save may wait on it, and neither is silent.
    QFETCH(bool, fifo);
    const QByteArray path = QFile::encodeName(m_root->real(ODO));
    QVERIFY(QDir().mkpath(QFileInfo(m_root->real(ODO)).path()));
    QVERIFY(fifo ? ::mkfifo(path.constData(), 0600) == 0 : QDir().mkpath(m_root->real(ODO)));
    OutputCapture err;
    presetOdometer(3);
    restoreOdoValue();
    QCOMPARE(rawOdometerValue(), 0u);
    const QByteArray text = err.text();
    QVERIFY2(text.contains("saveOdometer(): " ODOMETER_PATH ": not a regular file"), text);
    QVERIFY2(text.contains("restoreOdoValue(): " ODOMETER_PATH ": not a regular file"), text);
}

QTEST_GUILESS_MAIN(TestOdometer)
#include "tst_odometer.moc"
