/*
 * Finds an accelerometer among the input class entries, reads its samples and events, and turns
 * raw counts into g and tilt angles. The constructor calls locate() to settle the paths; open()
 * must follow before getRawXYZ or tsinput can deliver anything. Samples come from a text file that
 * stays open, events from a separate non-blocking device. The readings in g and do_calibrate build
 * on getRawXYZ, and setCalibration keeps the offsets and publishes the tilt for the receive
 * thread.
 */
#include "sensors/accelerometer.h"

#include "link/candevices.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/shell.h"

#include <QDebug>
#include <QDir>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

float acc_fbangle = 0.0f;

namespace {

const double kDegreesPerRadian = 57.29578;

// The first line of a small text file without its line end; empty when the
// file cannot be read.
QByteArray firstLine(const QString &logical)
{
    FILE *f = std::fopen(platform::sysPath(logical).toLocal8Bit().constData(), "re");
    if (!f)
        return {};
    // fgets keeps one byte for the terminator, so a longer line is cut to 63 bytes.
    char buf[64];
    QByteArray line;
    if (std::fgets(buf, sizeof(buf), f)) {
        line = QByteArray(buf);
        if (line.endsWith('\n'))
            line.chop(1);
    }
    std::fclose(f);
    return line;
}

// One signed decimal count that fits an int; advances *p past it.
bool parseCount(const char *&p, int *out)
{
    char *end = nullptr;
    // strtol sets errno only on failure, so an old ERANGE must be cleared first. Where long has 64
    // bits, 3000000000 parses and only the int limits below refuse it.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = int(v);
    p = end;
    return true;
}

// A sample line "first,second,third".
bool parseSample(const char *line, int v[3])
{
    const char *p = line;
    for (int i = 0; i < 3; ++i) {
        // For "1,2" the third round meets the terminator instead of a comma and fails without
        // reading past it. Text after the third count, such as the newline, is ignored.
        if (i > 0 && *p++ != ',')
            return false;
        if (!parseCount(p, &v[i]))
            return false;
    }
    return true;
}

} // namespace

accelerometer::accelerometer(QObject *parent) : QObject(parent)
{
    locate();
}

accelerometer::~accelerometer()
{
    close();
}

// Forgets the earlier result first, so a failed search leaves both paths empty. The first entry in
// name order whose device/name matches wins.
QString accelerometer::locate()
{
    m_found = false;
    m_sysfsDir.clear();
    m_inputPath.clear();
    const QString base = QStringLiteral(ACCELEROMETER_INPUT_CLASS);
    const QStringList entries =
        QDir(platform::sysPath(base))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &e : entries) {
        if (firstLine(base + e + QStringLiteral("/device/name")) != ACCELEROMETER_NAME)
            continue;
        m_sysfsDir = base + e + QStringLiteral("/device");
        m_found = true;
        qCDebug(lcSensors) << "accelerometer set to 200Hz";
        // The exit status is not looked at: the device counts as found even when this write fails.
        platform::shellSystem(QStringLiteral("echo 2 >") +
                              platform::sysPath(m_sysfsDir + QStringLiteral("/device/odr")));
        qCDebug(lcSensors).noquote() << "found device" << ACCELEROMETER_NAME << "at" << e;
        m_inputPath = QStringLiteral("/dev/input/") + e;
        return m_inputPath;
    }
    qCDebug(lcSensors) << "unable to find device" << ACCELEROMETER_NAME;
    return QString();
}

// The sample file is opened before the event device and stays open if that one fails, so getRawXYZ
// can still work after a false return.
bool accelerometer::open(QString device)
{
    close();
    const QString input = device.isEmpty() ? m_inputPath : device;
    const QString sample = m_sysfsDir + QStringLiteral("/device/cur");
    m_sample = std::fopen(platform::sysPath(sample).toLocal8Bit().constData(), "re");
    if (!m_sample) {
        vlog::info(lcSensors(), "can't open accelerometer %s for read\n", qPrintable(sample));
        return false;
    }
    if (input.isEmpty())
        return false;
    // Non-blocking: a read when no event waits must not stall the screen.
    const int fd = ::open(platform::sysPath(input).toLocal8Bit().constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!m_input.take(fd, QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    return true;
}

void accelerometer::close()
{
    // fclose must not get a null pointer, and clearing m_sample afterwards lets open() and the
    // destructor call this again.
    if (m_sample)
        std::fclose(m_sample);
    m_sample = nullptr;
    m_input.close();
}

// Reads the sample file again from its start and maps its columns to the axes: "-1000,20,30" gives
// x = 30, y = 20, z = 1000. On failure the outputs stay untouched.
int accelerometer::getRawXYZ(int *x, int *y, int *z)
{
    if (!m_found || !m_sample || !x || !y || !z)
        return -1;
    std::rewind(m_sample); // also drops what stdio had buffered
    char line[64];
    int v[3];
    if (!std::fgets(line, sizeof(line), m_sample) || !parseSample(line, v)) {
        vlog::info(lcSensors(), "error parsing acc data\n");
        return -1;
    }
    *x = v[2];
    *y = v[1];
    *z = -v[0];
    return 0;
}

int accelerometer::getRawXYZg(float *x, float *y, float *z)
{
    int rx, ry, rz;
    if (!x || !y || !z || getRawXYZ(&rx, &ry, &rz) != 0)
        return -1;
    *x = float(rx) / ACC_COUNTS_PER_G;
    *y = float(ry) / ACC_COUNTS_PER_G;
    *z = float(rz) / ACC_COUNTS_PER_G;
    return 0;
}

// Subtracts the calibration before scaling, so the calibrated pose itself reads 0 on all three
// axes, z included.
int accelerometer::getXYZg(float *x, float *y, float *z)
{
    int rx, ry, rz;
    if (!x || !y || !z || getRawXYZ(&rx, &ry, &rz) != 0)
        return -1;
    *x = float(double(rx) - m_calX) / ACC_COUNTS_PER_G;
    *y = float(double(ry) - m_calY) / ACC_COUNTS_PER_G;
    *z = float(double(rz) - m_calZ) / ACC_COUNTS_PER_G;
    return 0;
}

void accelerometer::setCalibration(int x, int y, int z)
{
    m_calX = x;
    m_calY = y;
    m_calZ = z;
    m_calibrated = true;
    // atan2 also copes with z = 0: x = 5, z = 0 gives 90 degrees, and x = z = 1000 gives 45.
    m_fbAngle = std::atan2(double(x), double(z)) * kDegreesPerRadian;
    m_rlAngle = std::atan2(double(y), double(z)) * kDegreesPerRadian;
    const float a = std::atan2(float(x), float(z));
    float s = std::sin(a);
    float c = std::cos(a);
    float fb = float(m_fbAngle);
    // The receive thread reads these on its own tick; each is one word.
    __atomic_store(&acc_tilt_sin, &s, __ATOMIC_RELAXED);
    __atomic_store(&acc_tilt_cos, &c, __ATOMIC_RELAXED);
    __atomic_store(&acc_fbangle, &fb, __ATOMIC_RELAXED);
    // One line each, so that the journal keeps the values with their names.
    vlog::info(lcSensors(), "Accelerometer Calibration: %d,%d,%d\n", x, y, z);
    vlog::info(lcSensors(), "accelerometer tilt f/b = %f r/l = %f ang2 = %f, cos=%f, sin=%f\n",
               m_fbAngle, m_rlAngle, double(a), double(c), double(s));
}

// Each pointer may be null, so a caller can ask only whether a calibration was set.
bool accelerometer::getCalibration(int *x, int *y, int *z) const
{
    if (x)
        *x = m_calX;
    if (y)
        *y = m_calY;
    if (z)
        *z = m_calZ;
    return m_calibrated;
}

// Blocks for ACC_CALIBRATION_SAMPLES readings. The calibration is replaced only after the last
// one, so a failed reading leaves the earlier values in force.
int accelerometer::do_calibrate()
{
    long long mean[3] = {0, 0, 0};
    for (int k = 1; k <= ACC_CALIBRATION_SAMPLES; ++k) {
        int s[3];
        if (getRawXYZ(&s[0], &s[1], &s[2]) != 0)
            return -1; // a calibration from missing samples would tilt every reading
        // A running mean in whole numbers, the fraction dropped at each step: 10 then 13 gives (13
        // + 1 * 10) / 2 = 11.
        for (int i = 0; i < 3; ++i)
            mean[i] = (s[i] + (k - 1) * mean[i]) / k;
    }
    setCalibration(int(mean[0]), int(mean[1]), int(mean[2]));
    return 0;
}

// The buffer must have room for ACC_INPUT_EVENTS events. Returns how many whole events were read;
// 0 covers a closed device, a read error and no event waiting.
int accelerometer::tsinput(input_event *buffer)
{
    const qint64 want = qint64(ACC_INPUT_EVENTS * sizeof(input_event));
    const qint64 got = m_input.isOpen() ? m_input.read(reinterpret_cast<char *>(buffer), want) : -1;
    if (got < qint64(sizeof(input_event))) {
        vlog::systemError(lcSensors(), "acc_input: short read");
        return 0;
    }
    return int(got / qint64(sizeof(input_event)));
}

int accelerometer::process()
{
    return 0;
}
