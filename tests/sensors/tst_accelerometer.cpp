// The accelerometer over a device tree of plain files: finding it by name,
// the data-rate command, the axes of a sample, the calibration's tilt, and
// that failed reads neither calibrate nor count as input events.
#include "link/candevices.h"
#include "sensors/accelerometer.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include <QtTest>
#include <memory>

namespace {

// Runs the accelerometer against files laid out in a temporary root, so each reading is whatever
// text the test last wrote. A test lays the device first, then constructs the object, which
// locates the device in its constructor, then opens it and rewrites the sample file to steer the
// next read. Results come back through the getters, the captured error text and the recorded shell
// commands. The tilt values are globals that outlive an object, so they are put back before each
// test along with a fresh root.
const QString CLASS = QStringLiteral(ACCELEROMETER_INPUT_CLASS);
const QString SAMPLE = CLASS + "event3/device/device/cur";

} // namespace

class TestAccelerometer : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempRoot> root;

    void layDevice(const QByteArray &name)
    {
        // A second input device with another name comes first, so a search that took the first
        // entry instead of comparing names would fail. The name files end in a newline, which the
        // comparison has to cope with.
        root->writeFile(CLASS + "event0/device/name", "touchscreen\n");
        root->writeFile(CLASS + "event3/device/name", name);
        // The file holds the axes in the sensor's own order. The object gives x as the third
        // value, y as the second and z as the first negated, so this line reads as 0, 0, 2048.
        root->writeFile(SAMPLE, "-2048,0,0\n");
        root->writeFile("/dev/input/event3", QByteArray());
    }

private slots:
    void init();
    void cleanup();
    void locateAndOpen();
    void missingDevice();
    void sampleAxes();
    void malformedSample_data();
    void malformedSample();
    void calibration_data();
    void calibration();
    void calibrationKeptOnFailedRead();
    void inputEvents();
};

void TestAccelerometer::init()
{
    root = std::make_unique<TempRoot>();
    QVERIFY(root->isValid());
    // A calibration writes these globals; without the reset one test's tilt would leak into the
    // next. Sine 0, cosine 1 and angle 0 stand for level.
    acc_tilt_sin = 0.0f;
    acc_tilt_cos = 1.0f;
    acc_fbangle = 0.0f;
}

void TestAccelerometer::cleanup()
{
    root.reset();
}

void TestAccelerometer::locateAndOpen()
{
    layDevice("mma845x\n");
    accelerometer acc; // locates at once
    // Checked before locate() is called again below, so the single command recorded comes from the
    // constructor.
    QCOMPARE(root->shell().commands(),
             QStringList({"echo 2 >" + root->real(CLASS + "event3/device/device/odr")}));
    QCOMPARE(acc.locate(), QStringLiteral("/dev/input/event3"));
    QVERIFY(acc.open(QString()));
    int x, y, z;
    QCOMPARE(acc.getRawXYZ(&x, &y, &z), 0);
    QCOMPARE(QList<int>({x, y, z}), QList<int>({0, 0, 2048}));
    acc.close();
    // After close() a read fails rather than returning the last sample.
    QCOMPARE(acc.getRawXYZ(&x, &y, &z), -1);
}

void TestAccelerometer::missingDevice()
{
    layDevice("mma8451\n");
    accelerometer acc;
    QCOMPARE(acc.locate(), QString());
    QVERIFY(root->shell().commands().isEmpty());
    OutputCapture err;
    QVERIFY(!acc.open(QString()));
    // With no device located the folder part of the path is empty, which is why the message shows
    // only the tail.
    QVERIFY(err.text().contains("can't open accelerometer /device/cur for read\n"));
    int x, y, z;
    QCOMPARE(acc.getRawXYZ(&x, &y, &z), -1);
}

void TestAccelerometer::sampleAxes()
{
    layDevice("mma845x\n");
    accelerometer acc;
    QVERIFY(acc.open(QString()));
    root->writeFile(SAMPLE, "100,200,2048\n"); // rewritten in place, read again from the start
    int x, y, z;
    QCOMPARE(acc.getRawXYZ(&x, &y, &z), 0);
    // The third value 2048 becomes x, 200 stays y, and the first value 100 becomes z as -100.
    QCOMPARE(QList<int>({x, y, z}), QList<int>({2048, 200, -100}));

    float gx, gy, gz;
    QCOMPARE(acc.getRawXYZg(&gx, &gy, &gz), 0);
    // 2048 raw counts make 1 g.
    QCOMPARE(QList<float>({gx, gy, gz}), QList<float>({1.0f, 200.0f / 2048, -100.0f / 2048}));
    // The calibration is a zero offset taken off before scaling: x is (2048 - 1024) / 2048 = 0.5,
    // y is 0, and z is (-100 - 1948) / 2048 = -1.
    acc.setCalibration(1024, 200, 1948);
    QCOMPARE(acc.getXYZg(&gx, &gy, &gz), 0);
    QCOMPARE(QList<float>({gx, gy, gz}), QList<float>({0.5f, 0.0f, -1.0f}));
    // A null output is refused with -1, even when the other two are given.
    QCOMPARE(acc.getXYZg(&gx, nullptr, &gz), -1);
}

void TestAccelerometer::malformedSample_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("two values") << QByteArray("1,2\n");
    QTest::newRow("not numbers") << QByteArray("a,b,c\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("out of range") << QByteArray("1,2,99999999999\n");
}

void TestAccelerometer::malformedSample()
{
    QFETCH(QByteArray, line);
    layDevice("mma845x\n");
    accelerometer acc;
    QVERIFY(acc.open(QString()));
    root->writeFile(SAMPLE, line);
    // The sevens are markers: a failed parse must leave all three outputs untouched, including
    // when the first values on the line were readable.
    int x = 7, y = 7, z = 7;
    OutputCapture err;
    QCOMPARE(acc.getRawXYZ(&x, &y, &z), -1);
    QCOMPARE(QList<int>({x, y, z}), QList<int>({7, 7, 7}));
    QVERIFY(err.text().contains("error parsing acc data\n"));
}

void TestAccelerometer::calibration_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<QList<int>>("mean");
    QTest::addColumn<float>("sin");
    QTest::addColumn<float>("cos");
    QTest::addColumn<float>("degrees");

    // The raw line turns into 1024, 0, 1774, whose length is about 2048. The sine is then 1024 /
    // 2048 = 0.5 and the cosine 1774 / 2048 = 0.866, which is 30 degrees.
    QTest::newRow("tilted 30 degrees")
        << QByteArray("-1774,0,1024\n") << QList<int>{1024, 0, 1774} << 0.5f << 0.866f << 30.0f;
    QTest::newRow("level") << QByteArray("-2000,0,0\n") << QList<int>{0, 0, 2000} << 0.0f << 1.0f
                           << 0.0f;
}

void TestAccelerometer::calibration()
{
    QFETCH(QByteArray, sample);
    QFETCH(QList<int>, mean);
    QFETCH(float, sin);
    QFETCH(float, cos);
    QFETCH(float, degrees);

    layDevice("mma845x\n");
    accelerometer acc;
    QVERIFY(acc.open(QString()));
    // Written after open(), so the calibration has to take this sample and not the one laid down
    // with the device.
    root->writeFile(SAMPLE, sample);
    int x, y, z;
    // Before a first calibration there is none to hand out, and the getter says so with false.
    QVERIFY(!acc.getCalibration(&x, &y, &z));
    QCOMPARE(acc.do_calibrate(), 0);
    QVERIFY(acc.getCalibration(&x, &y, &z));
    QCOMPARE(QList<int>({x, y, z}), mean);
    QVERIFY(std::fabs(acc_tilt_sin - sin) < 0.001f);
    QVERIFY(std::fabs(acc_tilt_cos - cos) < 0.001f);
    QVERIFY(std::fabs(acc_fbangle - degrees) < 0.05f);
}

void TestAccelerometer::calibrationKeptOnFailedRead()
{
    layDevice("mma845x\n");
    accelerometer acc;
    QVERIFY(acc.open(QString()));
    acc.setCalibration(0, 0, 2000);
    root->writeFile(SAMPLE, "garbage\n");
    QCOMPARE(acc.do_calibrate(), -1);
    int x, y, z;
    QVERIFY(acc.getCalibration(&x, &y, &z));
    QCOMPARE(QList<int>({x, y, z}), QList<int>({0, 0, 2000}));
    QCOMPARE(acc_tilt_cos, 1.0f);

    accelerometer absent; // no device located: nothing to sample
    // The constructor above still found the device under its old name; renaming it and locating
    // again is what leaves this object without one.
    root->writeFile(CLASS + "event3/device/name", "other\n");
    absent.locate();
    QCOMPARE(absent.do_calibrate(), -1);
    QVERIFY(!absent.getCalibration(&x, &y, &z));
}

void TestAccelerometer::inputEvents()
{
    layDevice("mma845x\n");
    input_event events[2] = {};
    events[0].type = EV_ABS;
    events[0].code = ABS_X;
    events[0].value = 12;
    events[1].type = EV_SYN;
    // The device file holds exactly two whole event records, so one call returns both and the next
    // finds the end of the file.
    root->writeFile("/dev/input/event3",
                    QByteArray(reinterpret_cast<const char *>(events), sizeof(events)));
    accelerometer acc;
    QVERIFY(acc.open(QString()));
    input_event buffer[ACC_INPUT_EVENTS];
    QCOMPARE(acc.tsinput(buffer), 2);
    QCOMPARE(buffer[0].value, 12);
    QCOMPARE(buffer[1].type, uint16_t(EV_SYN));

    OutputCapture err;
    QCOMPARE(acc.tsinput(buffer), 0); // nothing left
    QVERIFY(err.text().contains("acc_input: short read"));
}

QTEST_MAIN(TestAccelerometer)
#include "tst_accelerometer.moc"
