// Sensor conversion by type, the interpolation helpers, the byte sum and the
// flash block reader and writer (on a plain file standing in for the device).
#include "sensors/flash.h"
#include "sensors/sensorconvert.h"
#include "support/temproot.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace {

const QString DEVICE = QStringLiteral(FLASH_DEVICE_PATH);
// The curve rows share these points: 1.5 lies halfway between 1 and 2 and so reads (80 + 20) / 2 =
// 50, and 7.0 is past the last point and holds its 0.
const float CURVE_AXIS[4] = {0.0f, 1.0f, 2.0f, 5.0f};
const float CURVE_VALUES[4] = {100.0f, 80.0f, 20.0f, 0.0f};

// A record is a length, a sum and the content, both numbers in the machine's own byte order.
// Nothing ties the numbers to the content, so a row can give a wrong sum or length on purpose.
QByteArray block(uint16_t length, uint16_t sum, const QByteArray &content)
{
    QByteArray b(reinterpret_cast<const char *>(&length), 2);
    b.append(reinterpret_cast<const char *>(&sum), 2);
    return b + content;
}

// A device image whose block `n` holds `contents`, the rest erased.
QByteArray image(int n, const QByteArray &contents)
{
    // The image ends with block n, so image(62, ...) is one block short of holding a block 63.
    QByteArray img(int(FLASH_FALLBACK_ERASE_SIZE) * (n + 1), char(0xFF));
    img.replace(int(FLASH_FALLBACK_ERASE_SIZE) * n, contents.size(), contents);
    return img;
}

QByteArray boardRecord()
{
    boardcalibration_struct b{};
    b.version = 3;
    b.m = 1.25f;
    b.b = -2.5f;
    b.caldate = 1600000000u;
    return QByteArray(reinterpret_cast<const char *>(&b), sizeof(b));
}

} // namespace

// Qt Test runs the slots in this order and calls a test once per row of the _data slot of the same
// name. convert, trim and flashStoreRoundTrip share the global boardcalibration, so they clear it
// before use.
class TestSensorConvert : public QObject {
    Q_OBJECT
private slots:
    void convert_data();
    void convert();
    void trim_data();
    void trim();
    void interpolate1D_data();
    void interpolate1D();
    void interpolate2D_data();
    void interpolate2D();
    void valueInterpolate();
    void checksum_data();
    void checksum();
    void flashRead_data();
    void flashRead();
    void flashStoreRoundTrip();
    void flashDeviceNotAFile();
};

void TestSensorConvert::convert_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<int>("board");
    QTest::addColumn<float>("volts");
    QTest::addColumn<float>("resistanceOffset");
    QTest::addColumn<unsigned>("points");
    QTest::addColumn<float>("value");
    QTest::addColumn<unsigned>("status");

    // From 0.5 V to 4.5 V the pressure rises from 0 to 100, 25 per volt. Outside that range the
    // line goes on and the status changes: 0.04 V gives (0.04 - 0.5) x 25 = -11.5.
    QTest::newRow("oil 0.5 V") << 1013u << 1 << 0.5f << 0.f << 0u << 0.f << 0u;
    QTest::newRow("oil 4.5 V") << 1013u << 1 << 4.5f << 0.f << 0u << 100.f << 0u;
    QTest::newRow("oil below") << 1013u << 1 << 0.04f << 0.f << 0u << -11.5f << 19u;
    QTest::newRow("oil above") << 1013u << 1 << 4.96f << 0.f << 0u << 111.5f << 20u;
    QTest::newRow("coolant 1000 ohm") << 2004u << 1 << 2.5f << 0.f << 0u << 121.1628f << 0u;
    // The board number picks the supply: 2.375 V is half of 4.75 V as 2.5 V is half of 5 V, so
    // both rows mean 1000 ohm and expect one temperature.
    QTest::newRow("coolant 1000 ohm, 4.75 V board")
        << 2004u << 3 << 2.375f << 0.f << 0u << 121.1628f << 0u;
    QTest::newRow("air open circuit") << 2001u << 1 << 5.0f << 0.f << 0u << -40.f << 20u;
    QTest::newRow("air open circuit, 4.75 V board")
        << 2001u << 4 << 4.8f << 0.f << 0u << -40.f << 20u;
    QTest::newRow("air short circuit") << 2001u << 1 << 0.05f << 0.f << 0u << 302.f << 19u;
    QTest::newRow("resistance") << 2007u << 1 << 2.5f << 10.f << 0u << 1010.f << 0u;
    // The expected resistance is 1000 x V / (supply - V): 2000 / 3 = 666.67 here, and 2000 / 2.75
    // = 727.27 on the 4.75 V board.
    QTest::newRow("resistance, 5 V board 2") << 2007u << 2 << 2.0f << 0.f << 0u << 666.6667f << 0u;
    QTest::newRow("resistance, 4.75 V board 3")
        << 2007u << 3 << 2.0f << 0.f << 0u << 727.2727f << 0u;
    QTest::newRow("resistance open") << 2007u << 2 << 6.0f << 0.f << 0u << 9e9f << 20u;
    QTest::newRow("resistance negative") << 2007u << 1 << -1.0f << 0.f << 0u << -166.6667f << 19u;
    QTest::newRow("voltage curve") << 1016u << 1 << 1.5f << 0.f << 4u << 50.f << 0u;
    QTest::newRow("voltage curve clamps") << 1020u << 1 << 7.0f << 0.f << 4u << 0.f << 0u;
    QTest::newRow("voltage curve of no points") << 1016u << 1 << 1.5f << 0.f << 0u << 0.f << 0u;
    // At 0 V the measured resistance is 0, so the offset alone is looked up on the curve: 1.5
    // gives 50.
    QTest::newRow("resistance curve") << 2003u << 1 << 0.0f << 1.5f << 4u << 50.f << 0u;
    QTest::newRow("resistance curve range") << 2006u << 1 << 0.0f << 2.0f << 4u << 20.f << 0u;
    QTest::newRow("unknown type") << 1234u << 1 << 2.0f << 0.f << 4u << 0.f << 17u;
}

void TestSensorConvert::convert()
{
    QFETCH(unsigned, type);
    QFETCH(int, board);
    QFETCH(float, volts);
    QFETCH(float, resistanceOffset);
    QFETCH(unsigned, points);
    QFETCH(float, value);
    QFETCH(unsigned, status);
    // The supply depends on the board number in this global, so a row starts from a zeroed record
    // that holds nothing but its board.
    boardcalibration = boardcalibration_struct{};
    boardcalibration.version = uint8_t(board);
    const float_channel r = SensorConvert(volts, nullptr, type, CURVE_VALUES, CURVE_AXIS, points,
                                          nullptr, resistanceOffset);
    QCOMPARE(r.status, status);
    // The relative part serves large values such as 9e9, where neighbouring floats are 1024 apart;
    // the absolute part serves an expected 0, where a relative limit would allow no error.
    QVERIFY2(std::fabs(r.value - value) <= std::fabs(value) * 1e-5f + 1e-4f,
             qPrintable(QString::number(double(r.value))));
}

void TestSensorConvert::trim_data()
{
    QTest::addColumn<float>("offset");
    QTest::addColumn<uint32_t>("check");
    QTest::addColumn<float>("added");
    QTest::newRow("valid") << 2.75f << ~2u << 2.75f;
    QTest::newRow("wrong check") << 2.75f << ~3u << 0.f;
    QTest::newRow("negative") << -3.5f << ~uint32_t(-3) << -3.5f;
    QTest::newRow("negative, check of zero") << -0.5f << ~0u << -0.5f;
    QTest::newRow("beyond 32 bits") << 1e12f << ~0u << 1e12f;
    // Bytes of 0xFF read as NaN and as a check of ~0, which is also the check of zero, so the
    // check alone cannot tell erased storage from a trim.
    QTest::newRow("erased record") << std::numeric_limits<float>::quiet_NaN() << ~0u << 0.f;
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << ~0u << 0.f;
}

void TestSensorConvert::trim()
{
    QFETCH(float, offset);
    QFETCH(uint32_t, check);
    QFETCH(float, added);
    boardcalibration = boardcalibration_struct{};
    TypeData_SensorCalOffset_Struct t{offset, check};
    CalType cal{2.0f, 0.25f};
    // 0.5 V is zero pressure for this type, so the result is the trim itself.
    const float_channel base = SensorConvert(0.5f, nullptr, 1013, nullptr, nullptr, 0, &t, 0);
    QCOMPARE(base.value, added);
    // The trim goes on after the volts are corrected and converted, so the gain does not scale it.
    // In the 1e12 row the 12.5 is lost to float rounding on both sides.
    const float_channel corrected = SensorConvert(0.25f, &cal, 1013, nullptr, nullptr, 0, &t, 0);
    QCOMPARE(corrected.value, 12.5f + added); // (0.25 + 0.25) x 2 = 1.0 V is 12.5 psi
}

void TestSensorConvert::interpolate1D_data()
{
    QTest::addColumn<QVector<float>>("axis");
    QTest::addColumn<QVector<float>>("values");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("expected");
    const QVector<float> down{5, 3, 1}, downValues{10, 20, 30};
    const QVector<float> up{1, 2, 4, 8, 16}, upValues{0, 10, 20, 30, 40};
    // 2 lies halfway from 3 to 1, so the result is halfway from 20 to 30. The search has to follow
    // an axis that falls as well as one that rises.
    QTest::newRow("descending between") << down << downValues << 2.f << 25.f;
    QTest::newRow("descending above first") << down << downValues << 9.f << 10.f;
    QTest::newRow("descending below last") << down << downValues << 0.f << 30.f;
    QTest::newRow("ascending between") << up << upValues << 6.f << 25.f;
    QTest::newRow("ascending on a point") << up << upValues << 4.f << 20.f;
    QTest::newRow("ascending below first") << up << upValues << -3.f << 0.f;
    QTest::newRow("ascending above last") << up << upValues << 99.f << 40.f;
    // Two points at 2 leave a step of zero width to divide by; the later point's 7 is expected.
    QTest::newRow("equal neighbours")
        << QVector<float>{1, 2, 2, 3} << QVector<float>{0, 5, 7, 9} << 2.f << 7.f;
    QTest::newRow("one point") << QVector<float>{3} << QVector<float>{42} << 8.f << 42.f;
    QTest::newRow("no points") << QVector<float>{} << QVector<float>{} << 8.f << 0.f;
}

void TestSensorConvert::interpolate1D()
{
    QFETCH(QVector<float>, axis);
    QFETCH(QVector<float>, values);
    QFETCH(float, x);
    QFETCH(float, expected);
    QCOMPARE(
        TableInterpolate1D_float(values.constData(), axis.constData(), unsigned(axis.size()), x),
        expected);
}

void TestSensorConvert::interpolate2D_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<float>("expected");
    QTest::newRow("corner") << 0.f << 0.f << 1.f;
    QTest::newRow("middle") << 5.f << 5.f << 6.5f;
    QTest::newRow("last column") << 30.f << 5.f << 8.f;
    QTest::newRow("last row") << 5.f << 30.f << 31.5f;
    QTest::newRow("beyond both") << 99.f << 99.f << 33.f;
}

void TestSensorConvert::interpolate2D()
{
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(float, expected);
    // Three columns of three rows, stored four floats apart; the fourth
    // element of each row is padding that must never be read into the result.
    const float table[] = {1, 2, 3, -99, 11, 12, 13, -99, 31, 32, 33, -99};
    const float xAxis[] = {0, 10, 20};
    const float yAxis[] = {0, 10, 20};
    QCOMPARE(TableInterpolate2D_float(table, xAxis, yAxis, 3, x, y, 4, 3), expected);
}

void TestSensorConvert::valueInterpolate()
{
    QCOMPARE(ValueInterpolate_float({0, 0.25f}, 10.f, 20.f), 12.5f);
    QCOMPARE(ValueInterpolate_float({0, 0.25f}, 7.f, 7.f), 7.f);
    // With index 3 the second value comes back whole and the fraction is not applied.
    QCOMPARE(ValueInterpolate_float({3, 0.25f}, 10.f, 20.f), 20.f);
    // Index 3 is the last of 4 points, with no next one to go toward, so its own 0 is the answer.
    QCOMPARE(TableInterpolate1DIndex_float(CURVE_VALUES, 4, 3, 0.5f), 0.f);
    QCOMPARE(TableInterpolate1DIndex_float(CURVE_VALUES, 4, 1, 0.5f), 50.f);
}

void TestSensorConvert::checksum_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("sum");
    // 0xff + 0x01 + 0x80 = 0x180; as signed chars the first and last would count as -1 and -128.
    QTest::newRow("high bytes count as unsigned") << QByteArray("\xff\x01\x80", 3) << 3 << 0x180;
    QTest::newRow("wraps at 16 bits") << QByteArray(300, char(0xFF)) << 300 << (300 * 255) % 65536;
    QTest::newRow("empty") << QByteArray("ab") << 0 << 0;
    QTest::newRow("negative length") << QByteArray("ab") << -5 << 0;
}

void TestSensorConvert::checksum()
{
    QFETCH(QByteArray, data);
    QFETCH(int, len);
    QFETCH(int, sum);
    // The leading :: reaches the function under test, which the slot of the same name hides here.
    QCOMPARE(int(::checksum(data.constData(), len)), sum);
}

void TestSensorConvert::flashRead_data()
{
    QTest::addColumn<QByteArray>("device"); // null: no device
    QTest::addColumn<unsigned>("maxLength");
    QTest::addColumn<int>("copied");
    const QByteArray rec = boardRecord();
    const uint16_t sum = ::checksum(rec.constData(), rec.size());
    const QByteArray longer = rec + QByteArray("\x90\x91\x92\x93", 4);
    // This sum covers all 20 bytes, so a reader asked for 16 has to check the full record and not
    // just the part it copies.
    const uint16_t longerSum = ::checksum(longer.constData(), longer.size());
    QTest::newRow("valid") << image(63, block(16, sum, rec)) << 16u << 16;
    QTest::newRow("checksum off by one") << image(63, block(16, sum + 1, rec)) << 16u << 0;
    QTest::newRow("erased") << image(63, {}) << 16u << 0;
    QTest::newRow("no device") << QByteArray() << 16u << 0;
    QTest::newRow("device too small") << image(62, {}) << 16u << 0;
    QTest::newRow("record longer than wanted")
        << image(63, block(20, longerSum, longer)) << 16u << 16;
    QTest::newRow("record shorter than wanted")
        << image(63, block(8, ::checksum(rec.constData(), 8), rec.left(8))) << 16u << 8;
    QTest::newRow("empty record") << image(63, block(0, 0, {})) << 16u << 0;
    QTest::newRow("length past the block") << image(63, block(0xFFF0, 0, rec)) << 16u << 0;
}

void TestSensorConvert::flashRead()
{
    QFETCH(QByteArray, device);
    QFETCH(unsigned, maxLength);
    QFETCH(int, copied);
    TempRoot root;
    if (!device.isNull())
        QVERIFY(root.writeFile(DEVICE, device));
    // Longer than the 16 bytes asked for and filled with a marker byte, so a write past the limit,
    // or one made on a refusal, shows in the comparison.
    QByteArray dest(20, char(0x55));
    QCOMPARE(FLASH_read(63, dest.data(), maxLength), copied);
    const QByteArray expected = boardRecord().left(copied) + QByteArray(20 - copied, char(0x55));
    QCOMPARE(dest, expected);
}

void TestSensorConvert::flashStoreRoundTrip()
{
    TempRoot root;
    // The device starts with four blocks, so storing block 63 has to write past its end.
    QVERIFY(root.writeFile(DEVICE, image(3, block(4, 0, "junk"))));
    const QByteArray rec = boardRecord();
    QCOMPARE(FLASH_store(63, rec.constData(), rec.size()), 1);
    QCOMPARE(FLASH_store(2, "xy", 2), 1);
    boardcalibration = boardcalibration_struct{};
    // Read after block 2 was written, so a store that disturbed another block would fail here.
    QCOMPARE(FLASH_read(63, &boardcalibration, sizeof(boardcalibration)), 16);
    QCOMPARE(int(boardcalibration.version), 3);
    QCOMPARE(boardcalibration.m, 1.25f);
    QCOMPARE(boardcalibration.b, -2.5f);
    QCOMPARE(boardcalibration.caldate, 1600000000u);
    // The rest of a rewritten block reads erased.
    const QByteArray img = root.readFile(DEVICE);
    const int start = 2 * int(FLASH_FALLBACK_ERASE_SIZE);
    QCOMPARE(img.mid(start, 8), block(2, 'x' + 'y', "xy") + QByteArray(2, char(0xFF)));

    // Content as large as the block leaves no room for the four-byte header.
    std::vector<char> tooLong(FLASH_FALLBACK_ERASE_SIZE);
    QCOMPARE(FLASH_store(5, tooLong.data(), int(tooLong.size())), 0);
    QCOMPARE(FLASH_store(5, "x", -1), 0);
}

void TestSensorConvert::flashDeviceNotAFile()
{
    // A FIFO or a folder where the device should be is refused at once.
    TempRoot root;
    const QString path = root.real(DEVICE);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // Opening a FIFO normally waits for the other end, so a plain open in the reader or the writer
    // would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    char dest[4];
    QCOMPARE(FLASH_read(63, dest, sizeof dest), 0);
    QCOMPARE(FLASH_store(63, "ab", 2), 0);
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path));
    QCOMPARE(FLASH_read(63, dest, sizeof dest), 0);
}

QTEST_GUILESS_MAIN(TestSensorConvert)
#include "tst_sensorconvert.moc"
