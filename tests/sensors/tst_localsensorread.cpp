// The scan of the display's own pins over plain files standing in for the I/O
// chip: period and voltage conversions, the guards against bad readings, the
// pin configuration, switch keys and video, outputs, the standalone copies
// into Monitor, the odometer save cadence, and that stop() closes every file.
#include "input/switchkeys.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/odometer.h"
#include "mainwindow/startup.h"
#include "sensors/flash.h"
#include "sensors/localsensorreadthread.h"
#include "support/messagelog.h"
#include "support/temproot.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using PinTypes = QList<QPair<int, int>>; // pin, io type
const QString IO = QStringLiteral(LOCAL_IO_FOLDER);

// Records the keys it is sent.
class KeySink : public QWidget {
public:
    QList<int> pressed, released;

protected:
    void keyPressEvent(QKeyEvent *e) override { pressed << e->key(); }
    void keyReleaseEvent(QKeyEvent *e) override { released << e->key(); }
};

local_channel_record &pinRow(int pin)
{
    return local_to_zarn.records[LOCAL_ROW_FIRST_PIN + pin - 1];
}

void setPin(int pin, int type, const char *name = nullptr)
{
    pinRow(pin).io_type = type;
    if (name)
        std::snprintf(pinRow(pin).name, LOCAL_NAME_SIZE, "%s", name);
}

QString periodFile(int pin)
{
    return QStringLiteral("ic%1").arg(pin - 2);
}

QString analogFile(int pin)
{
    return pin <= 8 ? QStringLiteral("sp%1_analog").arg(pin - 1)
                    : QStringLiteral("sg%1_analog").arg(pin - 9);
}

// Open descriptors of this process that point into `folder`.
int openFilesUnder(const QString &folder)
{
    int n = 0;
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files)) {
        if (fd.symLinkTarget().startsWith(folder))
            ++n;
    }
    return n;
}

} // namespace

class TestLocalSensorRead : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempRoot> root;

    void io(const QString &name, const QByteArray &text) { root->writeFile(IO + name, text); }
    QByteArray ioText(const QString &name) { return root->readFile(IO + name); }
    // A register as last written, in either of its two formats.
    unsigned ioRegister(const QString &name)
    {
        bool ok = false;
        const unsigned v = ioText(name).trimmed().toUInt(&ok, 0);
        return ok ? v : 0xFFFFFFFFu;
    }
    // The tristate bits, also the output register of the switched outputs.
    unsigned tristate() { return ioRegister("sp_tristate"); }
    unsigned settings() { return ioRegister("sp_settings"); }
    // A scan whose slow step runs on every tick, its timer left stopped.
    std::unique_ptr<localSensorReadThread> runningScan()
    {
        auto scan = std::make_unique<localSensorReadThread>();
        scan->run();
        scan->pause();
        return scan;
    }

private slots:
    void init();
    void cleanup();
    void periodInputs_data();
    void periodInputs();
    void voltageInputs_data();
    void voltageInputs();
    void pinConfiguration_data();
    void pinConfiguration();
    void switchKeys_data();
    void switchKeys();
    void keyWithoutWindowIsDropped();
    void videoToggles();
    void switchedOutputs();
    void outputsSurviveReconfiguration_data();
    void outputsSurviveReconfiguration();
    void outputRequestConfirmsWhatTheRegisterHolds();
    void retypedOutputStartsOff_data();
    void retypedOutputStartsOff();
    void releasedOutputStaysOff_data();
    void releasedOutputStaysOff();
    void unconfiguredPinsAreQuiet();
    void solidStateOutput();
    void outputRequestRefused_data();
    void outputRequestRefused();
    void standaloneEngineSpeed_data();
    void standaloneEngineSpeed();
    void standaloneCopiesOncePerCycle();
    void odometerSavedEvery601Ticks();
    void stopClosesEveryFile();
    void ownRowsStoredUnderTheLock();
};

void TestLocalSensorRead::init()
{
    installSwitchKeys(); // as the main window does
    root = std::make_unique<TempRoot>();
    QVERIFY(root->isValid());
    local_settings_defaults();
    monitor_reset();
    odometer_reset();
    boardcalibration = boardcalibration_struct{};
    g_standalone_enabled = false;
    g_debuggingenabled = 0;
    for (const char *f : {"inputs", "out1", "out2", "sp_settings", "sp_tristate", "sg_tristate"})
        io(f, "0\n");
    io("vin", "12000\n");
}

void TestLocalSensorRead::cleanup()
{
    g_standalone_enabled = false;
    root.reset();
}

void TestLocalSensorRead::periodInputs_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("cylinders");
    QTest::addColumn<float>("axle");
    QTest::addColumn<float>("pulses");
    QTest::addColumn<QList<QByteArray>>("readings");
    QTest::addColumn<float>("value");
    QTest::addColumn<unsigned>("status");

    const QList<QByteArray> steady750k(64, "750000\n");
    const QList<QByteArray> steady10k(64, "10000\n");
    QTest::newRow("engine speed, zero")
        << 3 << 8 << 3.73f << 4.f << (steady750k + QList<QByteArray>{"0\n"}) << 0.f << 0u;
    QTest::newRow("engine speed after zero resets the filter")
        << 3 << 8 << 3.73f << 4.f << QList<QByteArray>{"0\n", "1000000\n"} << 45.f << 0u;
    QTest::newRow("engine speed settles") << 5 << 8 << 3.73f << 4.f << steady750k << 60.f << 0u;
    QTest::newRow("vehicle speed settles") << 10 << 8 << 3.73f << 4.f << steady10k << 97.27f << 0u;
    QTest::newRow("vehicle speed, zero")
        << 10 << 8 << 3.73f << 4.f << (steady10k + QList<QByteArray>{"0\n"}) << 0.f << 0u;
    QTest::newRow("frequency from the raw reading")
        << 23 << 8 << 3.73f << 4.f << QList<QByteArray>{"1000\n", "3000\n"} << 1000.f << 0u;
    // Mended: none of these may divide by zero or reach the odometer as NaN.
    QTest::newRow("no cylinders") << 3 << 0 << 3.73f << 4.f << steady750k << 0.f << 17u;
    QTest::newRow("filtered reading of 0")
        << 3 << 8 << 3.73f << 4.f << QList<QByteArray>{"1\n"} << 0.f << 17u;
    QTest::newRow("no axle ratio") << 10 << 8 << 0.f << 4.f << steady10k << 0.f << 17u;
    QTest::newRow("no pulses") << 10 << 8 << 3.73f << 0.f << steady10k << 0.f << 17u;
    // A negative count is unreadable and leaves the filter as it was.
    QTest::newRow("negative reading")
        << 3 << 8 << 3.73f << 4.f << (steady750k + QList<QByteArray>{"-5\n"}) << 60.f << 18u;
    QTest::newRow("filter untouched by a negative reading")
        << 3 << 8 << 3.73f << 4.f << (steady750k + QList<QByteArray>{"-5\n", "750000\n"}) << 60.f
        << 0u;
    QTest::newRow("not a number") << 23 << 8 << 3.73f << 4.f << QList<QByteArray>{"1000\n", "x\n"}
                                  << 3000.f << 18u;
    // Text filling the whole read buffer still leaves room for its end.
    QTest::newRow("text longer than the buffer")
        << 23 << 8 << 3.73f << 4.f << QList<QByteArray>{"1000" + QByteArray(400, ' ')} << 3000.f
        << 0u;
}

void TestLocalSensorRead::periodInputs()
{
    QFETCH(int, type);
    QFETCH(int, cylinders);
    QFETCH(float, axle);
    QFETCH(float, pulses);
    QFETCH(QList<QByteArray>, readings);
    QFETCH(float, value);
    QFETCH(unsigned, status);

    const int pin = 4;
    setPin(pin, type);
    local_to_zarn.cylinders = cylinders;
    local_to_zarn.axle_ratio = axle;
    local_to_zarn.pulses_per_rev = pulses;
    local_to_zarn.odo_speed_source = 2;
    io(periodFile(pin), readings.first());
    localSensorReadThread scan;
    for (const QByteArray &r : readings) {
        io(periodFile(pin), r);
        scan.readsensors();
    }
    const float_channel got = pinRow(pin).data;
    QCOMPARE(got.status, status);
    QVERIFY2(std::fabs(got.value - value) < 0.01f, qPrintable(QString::number(got.value)));
    if (type == 10) {
        QCOMPARE(Monitor[258].status, status);
        QVERIFY(std::isfinite(Monitor[258].value));
    }
}

void TestLocalSensorRead::voltageInputs_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("pin");
    QTest::addColumn<int>("board");
    QTest::addColumn<QByteArray>("millivolts");
    QTest::addColumn<float>("value");
    QTest::addColumn<unsigned>("status");

    // Board 1: v = 100 + reading x 2; boards 2 to 5: (reading + 100) x 2.
    QTest::newRow("volts, no board record") << 2 << 1 << 0 << QByteArray("2500\n") << 2.5f << 0u;
    QTest::newRow("volts, board 1") << 2 << 1 << 1 << QByteArray("2500\n") << 5.1f << 0u;
    QTest::newRow("volts, board 3") << 2 << 9 << 3 << QByteArray("2500\n") << 5.2f << 0u;
    QTest::newRow("volts, board 6") << 2 << 1 << 6 << QByteArray("2500\n") << 2.5f << 0u;
    QTest::newRow("volts through the curve") << 4 << 2 << 0 << QByteArray("2500\n") << 75.f << 0u;
    QTest::newRow("oil pressure") << 13 << 3 << 0 << QByteArray("4500\n") << 100.f << 0u;
    QTest::newRow("oil pressure below range")
        << 13 << 3 << 0 << QByteArray("40\n") << -11.5f << 19u;
    QTest::newRow("coolant, built-in curve")
        << 14 << 5 << 0 << QByteArray("2500\n") << 121.1628f << 0u;
    QTest::newRow("resistance curve, pin 9")
        << 18 << 9 << 0 << QByteArray("2500\n") << 1000.f << 0u;
    QTest::newRow("resistance curve, pin 10 less 120 ohms")
        << 18 << 10 << 0 << QByteArray("2500\n") << 880.f << 0u;
}

void TestLocalSensorRead::voltageInputs()
{
    QFETCH(int, type);
    QFETCH(int, pin);
    QFETCH(int, board);
    QFETCH(QByteArray, millivolts);
    QFETCH(float, value);
    QFETCH(unsigned, status);

    boardcalibration.version = uint8_t(board);
    boardcalibration.m = 2.0f;
    boardcalibration.b = 100.0f;
    setPin(pin, type);
    local_channel_record &r = pinRow(pin);
    for (int i = 0; i < LOCAL_CURVE_POINTS; ++i) {
        const bool ohms = type == 18;
        r.curve_axis[i] = ohms ? float(i * 100) : float(i) * 5.0f / 15.0f;
        r.curve_values[i] = ohms ? float(i * 100) : float(i * 10);
    }
    io(analogFile(pin), millivolts);
    localSensorReadThread scan;
    for (int i = 0; i < 40; ++i) // the filter settles on the reading
        QCOMPARE(scan.dash_read_5v_analog(LOCAL_ROW_FIRST_PIN + pin - 1), 0);
    QCOMPARE(r.data.status, status);
    QVERIFY2(std::fabs(r.data.value - value) < 0.01f, qPrintable(QString::number(r.data.value)));
}

void TestLocalSensorRead::pinConfiguration_data()
{
    QTest::addColumn<PinTypes>("pins");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("tristate");

    using P = PinTypes;
    QTest::newRow("nothing configured") << P{} << QByteArray("255\n") << QByteArray("255\n");
    QTest::newRow("switch input") << P{{1, 9}} << QByteArray("255\n") << QByteArray("254\n");
    QTest::newRow("switch to a key") << P{{3, 8}} << QByteArray("251\n") << QByteArray("251\n");
    QTest::newRow("engine speed inputs")
        << P{{2, 3}, {4, 5}} << QByteArray("255\n") << QByteArray("245\n");
    QTest::newRow("voltage and output pins: pin 5 off as its row holds 0")
        << P{{1, 2}, {5, 11}, {6, 10}} << QByteArray("255\n") << QByteArray("239\n");
    QTest::newRow("output on with a low value")
        << P{{7, 12}} << QByteArray("255\n") << QByteArray("255\n");
    QTest::newRow("pins 9 and 10 are not configured here")
        << P{{9, 9}, {10, 8}} << QByteArray("255\n") << QByteArray("255\n");
}

void TestLocalSensorRead::pinConfiguration()
{
    QFETCH(PinTypes, pins);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, tristate);

    for (const auto &p : pins)
        setPin(p.first, p.second);
    localSensorReadThread scan; // writes the configuration
    QCOMPARE(ioText("sp_settings"), settings);
    QCOMPARE(ioText("sp_tristate"), tristate);
}

void TestLocalSensorRead::switchKeys_data()
{
    QTest::addColumn<int>("pin");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("pressedBits");
    QTest::addColumn<int>("key");

    QTest::newRow("[OK] in capitals") << 1 << "[OK]" << QByteArray("4000\n") << int(Qt::Key_Enter);
    QTest::newRow("[right]") << 3 << "[right]" << QByteArray("10000\n") << int(Qt::Key_Right);
    QTest::newRow("[Dn] on pin 10") << 10 << "[Dn]" << QByteArray("2\n") << int(Qt::Key_Down);
    QTest::newRow("other name") << 1 << "[ok]x" << QByteArray("4000\n") << 0;
}

void TestLocalSensorRead::switchKeys()
{
    QFETCH(int, pin);
    QFETCH(QString, name);
    QFETCH(QByteArray, pressedBits);
    QFETCH(int, key);

    KeySink window;
    window.resize(100, 100);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    setPin(pin, 8, name.toLatin1().constData());
    localSensorReadThread scan;
    scan.readsensors();
    io("inputs", pressedBits);
    scan.readsensors();
    QCOMPARE(pinRow(pin).data.value, 1.0f);
    scan.readsensors(); // held: no repeat
    io("inputs", "0\n");
    scan.readsensors(); // released: nothing
    QCOMPARE(pinRow(pin).data.value, 0.0f);
    QCOMPARE(pinRow(pin).data.status, 0u);

    const QList<int> expected = key ? QList<int>{key} : QList<int>{};
    QCOMPARE(window.pressed, expected);
    QCOMPARE(window.released, expected);
}

void TestLocalSensorRead::keyWithoutWindowIsDropped()
{
    QVERIFY(!QApplication::focusWidget());
    QVERIFY(!QApplication::activeWindow());
    setPin(1, 8, "[up]");
    localSensorReadThread scan;
    io("inputs", "4000\n");
    scan.readsensors(); // nothing to post it to; must not crash
    QCOMPARE(pinRow(1).data.value, 1.0f);
}

void TestLocalSensorRead::videoToggles()
{
    setPin(2, 8, "[VIDEO1]");
    setPin(3, 8, "[video2]");
    localSensorReadThread scan;
    const QByteArray pin2 = "8000\n", pin3 = "10000\n";
    for (const QByteArray &bits : {pin2, QByteArray("0\n"), pin3, QByteArray("0\n"), pin3}) {
        io("inputs", bits);
        scan.readsensors();
    }
    const QString start = QStringLiteral("/usr/bin/gst-launch v4l2src device=%1 ! imxv4l2sink &");
    const QString stop = QStringLiteral("/usr/bin/killall gst-launch-0.10");
    QCOMPARE(root->shell().commands(), QStringList({start.arg(root->real("/dev/video0")), stop,
                                                    start.arg(root->real("/dev/video2"))}));
}

void TestLocalSensorRead::switchedOutputs()
{
    setPin(1, 12); // on with a low value
    setPin(3, 11); // on with a high value
    localSensorReadThread scan;
    QSignalSpy processed(&scan, &localSensorReadThread::changeLocalOutputProcessed);

    // The register starts with each output as its row holds it (pin 1 on,
    // pin 3 off): switching pin 3 off changes nothing on the chip, so only
    // the request is confirmed.
    QCOMPARE(ioText("sp_tristate"), QByteArray("251\n"));
    scan.changeLocalOutputRequest(13, 0.0f);
    QCOMPARE(ioText("sp_tristate"), QByteArray("251\n"));
    scan.changeLocalOutputRequest(13, 1.0f);
    QCOMPARE(ioText("sp_tristate"), QByteArray("0xff\n"));
    scan.changeLocalOutputRequest(13, 0.0f);
    QCOMPARE(ioText("sp_tristate"), QByteArray("0xfb\n"));
    scan.changeLocalOutputRequest(11, 1.0f);
    QCOMPARE(ioText("sp_tristate"), QByteArray("0xfa\n"));
    scan.changeLocalOutputRequest(11, 0.0f);
    QCOMPARE(ioText("sp_tristate"), QByteArray("0xfb\n"));

    using Call = QList<QVariant>;
    const QList<Call> expected = {{13, 0.0f}, {13, 1.0f}, {13, 1.0f}, {13, 0.0f}, {13, 0.0f},
                                  {11, 1.0f}, {11, 1.0f}, {11, 0.0f}, {11, 0.0f}};
    QCOMPARE(QList<Call>(processed.begin(), processed.end()), expected);
    QCOMPARE(root->shell().commands(), QStringList());
}

void TestLocalSensorRead::outputsSurviveReconfiguration_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<float>("request");
    QTest::addColumn<bool>("bitSet");
    QTest::newRow("on with a high value, switched off") << 11 << 0.0f << false;
    QTest::newRow("on with a high value, switched on") << 11 << 1.0f << true;
    QTest::newRow("on with a low value, switched on") << 12 << 0.0f << true;
    QTest::newRow("on with a low value, switched off") << 12 << 1.0f << false;
}

// The configuration menu rewrites the register after every change; the
// outputs must keep the state their rows and switches show, and the switch
// input beside them must keep its tristate bit clear.
void TestLocalSensorRead::outputsSurviveReconfiguration()
{
    QFETCH(int, type);
    QFETCH(float, request);
    QFETCH(bool, bitSet);
    setPin(2, 9);
    setPin(3, type);
    auto scan = runningScan();
    // Flip it both ways first, so the image has really been written.
    scan->changeLocalOutputRequest(13, 1.0f - request);
    scan->changeLocalOutputRequest(13, request);
    QCOMPARE(bool(tristate() & 0x4), bitSet);
    QCOMPARE(tristate() & 0x2, 0u);

    scan->reinit_hw();
    QCOMPARE(bool(tristate() & 0x4), bitSet);
    for (int i = 0; i < 12; ++i) // a whole slow cycle refreshes the output
        scan->readsensors();
    QCOMPARE(bool(tristate() & 0x4), bitSet);
    QCOMPARE(tristate() & 0x2, 0u);
    QCOMPARE(tristate() & ~0x6u, 0xF9u);
}

// A request the register never took is answered with the state the pin
// still has, and the row goes back to it.
void TestLocalSensorRead::outputRequestConfirmsWhatTheRegisterHolds()
{
    setPin(1, 12);
    setPin(3, 11);
    // A folder in the register's place: it cannot be opened for writing.
    QVERIFY(QFile::remove(root->real(IO + "sp_tristate")));
    QVERIFY(QDir().mkdir(root->real(IO + "sp_tristate")));
    pinRow(1).data.value = 1.0f; // off
    localSensorReadThread scan;
    QSignalSpy processed(&scan, &localSensorReadThread::changeLocalOutputProcessed);

    scan.changeLocalOutputRequest(13, 1.0f);
    scan.changeLocalOutputRequest(11, 0.0f);
    QCOMPARE(pinRow(3).data.value, 0.0f);
    QCOMPARE(pinRow(1).data.value, 1.0f);
    using Call = QList<QVariant>;
    QCOMPARE(QList<Call>(processed.begin(), processed.end()),
             QList<Call>({{13, 0.0f}, {11, 1.0f}}));
}

void TestLocalSensorRead::retypedOutputStartsOff_data()
{
    QTest::addColumn<int>("pin");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("refreshFirst");
    QTest::addColumn<bool>("bitSet");
    QTest::newRow("on with a high value") << 3 << 11 << false << false;
    QTest::newRow("on with a low value") << 3 << 12 << false << true;
    // The scan may meet the new type before the configuration is written.
    QTest::newRow("met by the refresh first") << 3 << 11 << true << false;
    QTest::newRow("solid-state output") << 1 << 7 << false << false;
}

// A switch input reading high that becomes an output must not come up on:
// it starts off, and its switch hears so once.
void TestLocalSensorRead::retypedOutputStartsOff()
{
    QFETCH(int, pin);
    QFETCH(int, type);
    QFETCH(bool, refreshFirst);
    QFETCH(bool, bitSet);
    setPin(pin, 9);
    io("inputs", QByteArray::number(1 << (14 + pin - 1), 16) + "\n");
    io("out1", "1\n"); // the solid-state output reads back off
    auto scan = runningScan();
    scan->readsensors();
    QCOMPARE(pinRow(pin).data.value, 1.0f);
    QSignalSpy processed(scan.get(), &localSensorReadThread::changeLocalOutputProcessed);

    setPin(pin, type);
    for (int i = 0; refreshFirst && i < 12; ++i)
        scan->readsensors();
    scan->reinit_hw();
    for (int i = 0; i < 12; ++i)
        scan->readsensors();

    QCOMPARE(pinRow(pin).data.value, 0.0f);
    if (type == 7) {
        QCOMPARE(root->shell().commands(), QStringList("echo 1 >" + root->real(IO) + "out1"));
    } else {
        QCOMPARE(bool(tristate() & (1u << (pin - 1))), bitSet);
        QCOMPARE(root->shell().commands(), QStringList());
    }
    using Call = QList<QVariant>;
    QCOMPARE(QList<Call>(processed.begin(), processed.end()), QList<Call>({{10 + pin, 0.0f}}));
}

void TestLocalSensorRead::releasedOutputStaysOff_data()
{
    QTest::addColumn<int>("pin");
    QTest::addColumn<int>("type");
    QTest::addColumn<float>("value"); // off for the type
    QTest::addColumn<int>("newType");
    QTest::addColumn<bool>("inputBits"); // the new type's settings and tristate bits set
    QTest::newRow("on with a low value, disabled") << 3 << 12 << 1.0f << 0 << false;
    QTest::newRow("on with a high value, disabled") << 3 << 11 << 0.0f << 0 << false;
    QTest::newRow("on with a low value, now a speed input") << 3 << 12 << 1.0f << 10 << true;
    QTest::newRow("on with a high value, now a frequency input") << 4 << 11 << 0.0f << 23 << true;
    QTest::newRow("on with a low value, now an analog input") << 6 << 12 << 1.0f << 2 << true;
    QTest::newRow("solid-state output, disabled") << 1 << 7 << 0.0f << 0 << false;
}

// A switched output that was off and stops being an output stays off while
// nothing is configured on its pin: the register does not take the
// never-used pin's state, which is "on", neither when written again nor when
// another output beside it is switched. Made an input, the pin takes that
// input's bits at once, as a restart would give them.
void TestLocalSensorRead::releasedOutputStaysOff()
{
    QFETCH(int, pin);
    QFETCH(int, type);
    QFETCH(float, value);
    QFETCH(int, newType);
    QFETCH(bool, inputBits);
    setPin(pin, type);
    setPin(5, 11);
    pinRow(pin).data.value = value;
    io("out1", "1\n");
    auto scan = runningScan();
    // A solid-state output is switched on its own file, not in the register.
    const unsigned bit = type == 7 ? 0u : 1u << (pin - 1);
    QCOMPARE(tristate() & bit, 0u);

    setPin(pin, newType);
    scan->reinit_hw();
    for (int i = 0; i < 12; ++i)
        scan->readsensors();
    scan->changeLocalOutputRequest(15, 1.0f);
    scan->reinit_hw();
    QCOMPARE(tristate() & bit, inputBits ? bit : 0u);
    if (inputBits)
        QCOMPARE(settings() & bit, bit);
    QCOMPARE(tristate() & 0x10u, 0x10u);
    // The solid-state output is switched off on its own file, once.
    const QStringList off{"echo 1 >" + root->real(IO) + "out1"};
    QCOMPARE(root->shell().commands(), type == 7 ? off : QStringList());
}

// A pin with nothing configured on it is not a fault to report at start.
void TestLocalSensorRead::unconfiguredPinsAreQuiet()
{
    MessageLog log;
    localSensorReadThread scan;
    for (int i = 0; i < 12; ++i)
        scan.readsensors();
    QVERIFY2(!log.contains("unhandled"), qPrintable(log.lines().join('\n')));
}

void TestLocalSensorRead::solidStateOutput()
{
    setPin(1, 7);
    setPin(2, 7);
    io("out1", "1\n");          // off
    io("out2", "0\n");          // on
    localSensorReadThread scan; // reads both states
    QCOMPARE(pinRow(1).data.value, 0.0f);
    QCOMPARE(pinRow(1).data.status, 0u); // off as it was, but now read
    QCOMPARE(pinRow(2).data.value, 1.0f);
    QSignalSpy processed(&scan, &localSensorReadThread::changeLocalOutputProcessed);

    root->shell().script("echo", 1);         // the commands fail
    scan.changeLocalOutputRequest(11, 1.0f); // the chip answers "off" still
    scan.changeLocalOutputRequest(12, 0.0f); // and "on"
    const QString out = root->real(IO);
    QCOMPARE(root->shell().commands(),
             QStringList({"echo 0 >" + out + "out1", "echo 1 >" + out + "out2"}));
    using Call = QList<QVariant>;
    // Each switch is told the state its pin has, never the one asked for.
    const QList<Call> expected = {{11, 0.0f}, {11, 0.0f}, {12, 1.0f}, {12, 1.0f}};
    QCOMPARE(QList<Call>(processed.begin(), processed.end()), expected);
}

void TestLocalSensorRead::outputRequestRefused_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<QString>("message");
    QTest::newRow("output 18") << 18 << "channel local output request out of range: 18";
    QTest::newRow("output 10") << 10 << "channel local output request out of range: 10";
    QTest::newRow("pin not an output") << 14 << "unhandled local dig output ch 14";
}

void TestLocalSensorRead::outputRequestRefused()
{
    QFETCH(int, output);
    QFETCH(QString, message);
    setPin(4, 2);
    localSensorReadThread scan;
    QSignalSpy processed(&scan, &localSensorReadThread::changeLocalOutputProcessed);
    QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    scan.changeLocalOutputRequest(output, 1.0f);
    QCOMPARE(processed.count(), 0);
}

void TestLocalSensorRead::standaloneEngineSpeed_data()
{
    QTest::addColumn<bool>("standalone");
    QTest::newRow("standalone") << true;
    QTest::newRow("with a controller") << false;
}

void TestLocalSensorRead::standaloneEngineSpeed()
{
    QFETCH(bool, standalone);
    g_standalone_enabled = standalone;
    setPin(3, 5);
    setPin(4, 10);
    local_to_zarn.odo_speed_source = 2;
    io(periodFile(3), "750000\n");
    io(periodFile(4), "10000\n");
    localSensorReadThread scan;
    QSignalSpy rpm(&scan, &localSensorReadThread::RPMupdated);
    for (int i = 0; i < 64; ++i)
        scan.readsensors();

    QCOMPARE(rpm.count(), standalone ? 64 : 0);
    if (standalone) {
        QCOMPARE(rpm.last().at(0).toFloat(), 60.0f);
        QCOMPARE(Monitor[1].value, 60.0f);
        QCOMPARE(Monitor[1].status, 0u);
    } else {
        QCOMPARE(Monitor[1].status, uint32_t(CHANNEL_STATUS_NODATA));
    }
    // The speed pin feeds the controller's speed channel whenever it is the
    // odometer's source.
    QVERIFY(std::fabs(Monitor[258].value - 97.27f) < 0.01f);
}

void TestLocalSensorRead::standaloneCopiesOncePerCycle()
{
    g_standalone_enabled = true;
    boardcalibration.version = 4; // reads the supply voltage once per cycle
    boardcalibration.m = 1.0f;
    setPin(3, 14);
    setPin(5, 14);
    setPin(7, 11);
    io(analogFile(3), "1000\n");
    io(analogFile(5), "3000\n");
    io("vin", "12600\n");
    auto scan = runningScan();
    for (int tick = 0; tick < 12; ++tick) {
        scan->readsensors();
        // Each tick reads one of the two rows; entry 34 always holds the
        // first row's reading, taken in the same step.
        QCOMPARE(Monitor[34].value, pinRow(3).data.value);
        QCOMPARE(Monitor[34].status, 0u);
    }
    QCOMPARE(pinRow(5).data.status, 0u);
    QVERIFY(pinRow(5).data.value != pinRow(3).data.value);
    QCOMPARE(Monitor[36].value, 12.6f);
    QCOMPARE(Monitor[36].status, 0u);
}

void TestLocalSensorRead::odometerSavedEvery601Ticks()
{
    const QString file = root->real(ODOMETER_PATH);
    localSensorReadThread scan;
    updateOdometer(12.34f); // changes the distance without saving
    for (int i = 0; i < 600; ++i)
        scan.readsensors();
    QVERIFY(!QFile::exists(file));
    scan.readsensors();
    QCOMPARE(root->readFile(ODOMETER_PATH).mid(4), QByteArray("\xd2\x04\0\0", 4));

    updateOdometer(20.0f);
    for (int i = 0; i < 600; ++i)
        scan.readsensors();
    QCOMPARE(root->readFile(ODOMETER_PATH).mid(4), QByteArray("\xd2\x04\0\0", 4));
    scan.readsensors();
    QCOMPARE(root->readFile(ODOMETER_PATH).mid(4), QByteArray("\xd0\x07\0\0", 4));
}

void TestLocalSensorRead::stopClosesEveryFile()
{
    const int pinTypes[LOCAL_PIN_COUNT] = {7, 11, 5, 10, 23, 9, 8, 14, 2, 3};
    for (int pin = 1; pin <= LOCAL_PIN_COUNT; ++pin) {
        setPin(pin, pinTypes[pin - 1]);
        io(periodFile(pin), "1000\n");
        io(analogFile(pin), "1000\n");
    }
    g_standalone_enabled = true;
    g_debuggingenabled = 1; // the diagnostic lines of every kind of pin run too
    boardcalibration.version = 4;
    auto scan = runningScan();
    scan->resume();
    QVERIFY(scan->isRunning());
    for (int i = 0; i < 12; ++i)
        scan->readsensors();
    const QString folder = QFileInfo(root->real("/sys")).canonicalFilePath();
    QVERIFY(openFilesUnder(folder) > 0);
    scan->stop();
    QVERIFY(!scan->isRunning());
    QCOMPARE(openFilesUnder(folder), 0);
    scan.reset(); // safe once stopped
}

// The receive thread and the display read the own rows under the live tables'
// lock; the scan must store them under it too (the thread checker run sees a
// store without it).
void TestLocalSensorRead::ownRowsStoredUnderTheLock()
{
    // Inputs read on every step, with nothing else taking the lock after them.
    setPin(4, 3);
    setPin(5, 23);
    local_to_zarn.cylinders = 8;
    io(periodFile(4), "1000\n");
    io(periodFile(5), "2000\n");
    // The scan runs on its own thread, as in the display; this thread reads
    // the rows as the display tick does.
    auto scan = runningScan();
    std::atomic<bool> done{false};
    std::thread scanner([&] {
        for (int i = 0; i < 200; ++i)
            scan->readsensors();
        done = true;
    });
    float sum = 0;
    while (!done.load()) {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        for (int pin = 4; pin <= 5; ++pin)
            sum += pinRow(pin).data.value + float(pinRow(pin).data.status);
    }
    scanner.join();
    scan.reset();
    QVERIFY(std::isfinite(sum));
    QCOMPARE(pinRow(4).data.status, 0u);
}

QTEST_MAIN(TestLocalSensorRead)
#include "tst_localsensorread.moc"
