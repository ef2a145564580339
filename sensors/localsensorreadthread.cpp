/*
 * Samples the local input pins on a Qt timer, converts their raw counts into channel values and
 * drives the output pins, all through files under LOCAL_IO_FOLDER. Each tick reads switches and
 * period inputs, then slow_step() handles a bounded share of the analog inputs and register
 * outputs. Results go to local_to_zarn.records, and some are copied on to Monitor, under
 * monitoraccess_lock. Pin types can change while the timer runs, so startRetypedOutput() and
 * configuration() work out the register bits before a write. reinit_hw() writes the registers in
 * full; later refreshes compare with m_outputImage and write only differences.
 */
#include "sensors/localsensorreadthread.h"

#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/odometer.h"
#include "link/runmode.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/shell.h"
#include "sensors/flash.h"
#include "sensors/sensorconvert.h"

#include <QDebug>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Null until setLocalKeyPress() is called; sendkey() tests it, so presses before that are dropped.
LocalKeyPress keyPress = nullptr;

// The input filter and the low-impedance setting of the inputs are fixed on.
const bool kFilterOn = true;
// While this is true, pin_configuration() gives types 3 and 5 the same register bits as type 9.
const bool kLowImpedance = true;

const int kFirstPinRow = LOCAL_ROW_FIRST_PIN;
const int kLastPinRow = LOCAL_ROW_FIRST_PIN + LOCAL_PIN_COUNT - 1;
// The slow cycle also looks at the first CAN row, for the air-fuel copy.
const int kLastCycleRow = LOCAL_ROW_FIRST_CAN;
// Bounds the work of one slow step when it meets a run of rows with nothing to convert.
const int kMaxRowsPerStep = 10;

// Ticks of the period inputs per second.
const double kPeriodTicksPerSecond = 3000000.0;
// Filter states planted when a period input reads 0. They stand for very long periods, so the
// first pulses after standstill are averaged with a near-zero speed and the value climbs instead
// of jumping. For engine speed, raw 30000 then gives a state of 2000000 + 30000 - 1000000 =
// 1030000, filtered 515000, about 175 on 4 cylinders, where the settled value is 3000.
const uint64_t kEngineSpeedIdle = 2000000;
const uint64_t kVehicleSpeedIdle = 0x0FFFFFFF;

// Positions in the shared Monitor array, so they must match what its readers use.
enum {
    MONITOR_AFR = 6,
    MONITOR_AIR_TEMP = 33,
    MONITOR_COOLANT = 34,
    MONITOR_BATTERY = 36,
    MONITOR_OIL_PRESSURE = 37,
    MONITOR_ENGINE_SPEED = 1,
    MONITOR_VEHICLE_SPEED = 258,
};

std::string ioPath(const char *name)
{
    return platform::sysPathStd((std::string(LOCAL_IO_FOLDER) + name).c_str());
}

local_channel_record &row_record(int row)
{
    return local_to_zarn.records[row];
}

// Types read from an analog file and calibrated to volts in convert(). A type added here also
// needs its own case there, because the default case treats what is left as a resistance curve,
// and a place in slow_step(), which decides when it is read.
bool is_voltage_type(int type)
{
    return type == 2 || type == 4 || type == 6 || (type >= 13 && type <= 19);
}

// Types whose raw count is the length of a period in ticks: a larger count means a slower signal,
// and 0 is handled apart in convert() since it cannot be a divisor.
bool is_period_type(int type)
{
    return type == 3 || type == 5 || type == 10 || type == 23;
}

// Going back to -1 makes a second close harmless and lets the open-on-demand paths open the file
// again.
void close_fd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

void setLocalKeyPress(LocalKeyPress press)
{
    keyPress = press;
}

localSensorReadThread::localSensorReadThread(QObject *parent)
    : QObject(parent), m_timer(new QTimer(this))
{
    // -1 means a file not open and a type not yet seen. This has to come before reinit_hw(), which
    // reads m_seenType: thanks to the -1, a pin that is an output from the start does not count as
    // re-typed and its row keeps its value.
    for (int i = 0; i < LOCAL_PIN_COUNT; ++i) {
        m_analogFd[i] = -1;
        m_periodFd[i] = -1;
        m_seenType[i] = -1;
    }
    connect(m_timer, &QTimer::timeout, this, &localSensorReadThread::readsensors);
    // With divisor 0 readsensors() skips the slow step, until run() sets it to 1.
    m_slowDivisor = 0;
    reinit_hw();
    // With `write` false a solid-state output is read back but not switched, so its row starts
    // from the state the pin really has.
    dash_update_digital(kFirstPinRow, false);
    dash_update_digital(kFirstPinRow + 1, false);
}

localSensorReadThread::~localSensorReadThread()
{
    stop();
}

// Returns at once; the work happens in timer ticks in the event loop of this object's thread. The
// registers are written first so that the first tick meets the current pin types.
void localSensorReadThread::run()
{
    reinit_hw();
    m_stop = false;
    const int interval = g_standalone_enabled ? LOCAL_SCAN_STANDALONE_MS : LOCAL_SCAN_LINKED_MS;
    m_timer->setInterval(interval);
    m_slowDivisor = 1;
    qCDebug(lcSensors) << "local sensor read rate" << interval << "mS";
    m_timer->start();
}

// The files stay open and m_stop is left alone, yet isRunning() turns false because it also asks
// the timer.
void localSensorReadThread::pause()
{
    m_timer->stop();
}

void localSensorReadThread::resume()
{
    m_stop = false;
    m_timer->start();
}

// The -1 arguments make each reader close its files. They are opened again on demand, so run() or
// resume() may follow, but only run() writes the registers anew.
void localSensorReadThread::stop()
{
    m_stop = true;
    m_timer->stop();
    dash_read_5v_analog(-1);
    dash_update_digital(-1, false);
    dash_read_battery(-1);
}

bool localSensorReadThread::isRunning() const
{
    return !m_stop && m_timer->isActive();
}

// Whether an output pin of io type 11 or 12 is switched on by `value`; its
// bit in the output register is set while it is on.
static bool output_on(int type, float value)
{
    // The two types have opposite senses: at value 0 the bit is clear for type 11 and set for type
    // 12, at value 1 the other way round.
    return (type == 11 && value >= 0.01f) || (type == 12 && value < 0.01f);
}

// The tristate byte of pins 1 to 8 as their io types ask for it; the bits of
// output pins are left set here and filled in by the caller.
static void pin_configuration(unsigned *settings, unsigned *tristate)
{
    *settings = 0xFF;
    *tristate = 0xFF;
    for (int pin = 1; pin <= 8; ++pin) {
        const int type = row_record(kFirstPinRow + pin - 1).io_type;
        const unsigned bit = 1u << (pin - 1);
        // Types not named here leave both bits set. With type 9 on pin 1, type 8 on pin 2 and such
        // other types on the rest, settings becomes 0xFD and tristate 0xFC.
        if (type == 9 || (kLowImpedance && (type == 3 || type == 5))) {
            *settings |= bit;
            *tristate &= ~bit;
        } else if (type == 8) {
            *settings &= ~bit;
            *tristate &= ~bit;
        }
    }
}

// The register's bits of the pins that are not outputs, from the io types.
static unsigned input_bits_mask()
{
    // With outputs of type 11 or 12 on pins 3 and 4 only, the mask is 0xF3.
    unsigned mask = 0;
    for (int pin = 1; pin <= 8; ++pin) {
        const int type = row_record(kFirstPinRow + pin - 1).io_type;
        if (type != 11 && type != 12)
            mask |= 1u << (pin - 1);
    }
    return mask;
}

// A pin that has become an output since the scan last looked starts off: its
// row still holds what it read as an input, which must not switch it on.
// True when the row was set off here; its switch is then to be told.
bool localSensorReadThread::startRetypedOutput(int row)
{
    const int pin = row - kFirstPinRow;
    const int type = row_record(row).io_type;
    // The type is recorded on each call, so only the first call after a change can return true,
    // and that caller has to see that the switch is told.
    const int seen = m_seenType[pin];
    m_seenType[pin] = type;
    // A switched output that stops being one is left off, not in the
    // register state a never-used pin has, which on this chip reads as "on";
    // it stays so while the pin has nothing configured, until it is an
    // output again.
    const unsigned bit = 1u << pin;
    if (local_is_output_type(type))
        m_releasedBits &= ~bit;
    else if (seen == 11 || seen == 12)
        m_releasedBits |= bit;
    else if (seen == 7)
        m_releasedSolidState[pin] = true;
    // A pin seen for the first time is no change, so a stored output value survives start-up. A
    // move from one output type to another keeps the row's value too.
    if (seen < 0 || !local_is_output_type(type) || local_is_output_type(seen))
        return false;
    // The lock is taken here, so a caller must not hold it already: a std::mutex cannot be locked
    // twice by one thread.
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    row_record(row).data = float_channel{0.0f, LOCAL_STATUS_VALID};
    return true;
}

// The register's bits of the pins with nothing configured on them.
static unsigned unused_bits_mask()
{
    unsigned mask = 0;
    for (int pin = 1; pin <= 8; ++pin) {
        if (row_record(kFirstPinRow + pin - 1).io_type == 0)
            mask |= 1u << (pin - 1);
    }
    return mask;
}

void localSensorReadThread::configuration(unsigned *settings, unsigned *tristate) const
{
    // Released bits are cleared last because pin_configuration() leaves the tristate bit of a type
    // 0 pin set. If pin 3 goes from type 11 to 0, an otherwise full 0xFF becomes 0xFB.
    pin_configuration(settings, tristate);
    // Only a released output left with nothing configured is held off; an
    // input takes its own type's bits at once.
    *tristate &= ~(m_releasedBits & unused_bits_mask());
}

// Writes both register files from the current pin types and output values; -1 when one of them
// cannot be written, and m_outputImage then keeps its old content.
int localSensorReadThread::reinit_hw()
{
    bool retyped[LOCAL_PIN_COUNT];
    // Has to run before configuration(), which relies on the released bits that
    // startRetypedOutput() keeps up to date.
    for (int pin = 0; pin < LOCAL_PIN_COUNT; ++pin)
        retyped[pin] = startRetypedOutput(kFirstPinRow + pin);
    unsigned settings, tristate;
    configuration(&settings, &tristate);
    // A solid-state output that stopped being one is switched off on its own
    // file, once.
    for (int pin = 0; pin < 2; ++pin) {
        if (!m_releasedSolidState[pin])
            continue;
        m_releasedSolidState[pin] = false;
        platform::shellSystem(QStringLiteral("echo 1 >%1")
                                  .arg(QString::fromStdString(ioPath(pin == 0 ? "out1" : "out2"))));
    }
    // "sp_tristate" is also the output register: the outputs keep the state
    // their rows hold, or a configuration change would switch them.
    for (int pin = 1; pin <= 8; ++pin) {
        // An output's bit is still set at this point, so only outputs that are off need work. Type
        // 11 on pin 3 with value 0 turns 0xFF into 0xFB.
        const local_channel_record &rec = row_record(kFirstPinRow + pin - 1);
        if (rec.io_type == 11 || rec.io_type == 12) {
            if (!output_on(rec.io_type, rec.data.value))
                tristate &= ~(1u << (pin - 1));
        }
    }
    if (g_debuggingenabled)
        vlog::debug(lcSensors(), "sp_settings:%02x sp_tri:%02x sg_tri:%02x\n", settings, tristate,
                    0x3fffu);
    int result = 0;
    for (const auto &[name, byte] : {std::pair<const char *, unsigned>{"sp_settings", settings},
                                     std::pair<const char *, unsigned>{"sp_tristate", tristate}}) {
        // The "e" flag keeps the descriptor out of the programs this class starts through the
        // shell.
        FILE *f = std::fopen(ioPath(name).c_str(), "we");
        if (!f) {
            vlog::info(lcSensors(), "cannot init local hw, are you simulating?\n");
            result = -1;
            break;
        }
        std::fprintf(f, "%d\n", int(byte));
        // stdio buffers the text, so a refused write may show only when fclose() flushes it.
        if (std::fclose(f) != 0) {
            result = -1;
            break;
        }
    }
    // The refresh compares with what the register now holds.
    if (result == 0)
        m_outputImage = tristate;
    // A re-typed pin's switch shows it off; a solid-state output is switched
    // off on its own file and tells what it reads back.
    for (int pin = 0; pin < LOCAL_PIN_COUNT; ++pin) {
        if (!retyped[pin])
            continue;
        const int row = kFirstPinRow + pin;
        if (row_record(row).io_type == 7)
            dash_update_digital(row, true);
        float value;
        {
            // The value is copied under the lock and the signal sent after its release, because a
            // directly connected slot runs inside the emit and may need the lock itself.
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            value = row_record(row).data.value;
        }
        emit changeLocalOutputProcessed(row - 5, value);
    }
    return result;
}

// Reads the number in an open sysfs file from its start: 1 when parsed, 0
// when the text is not a number, -1 when the read failed.
int localSensorReadThread::read_number(int fd, long *out, bool hex)
{
    // pread() at offset 0 ignores the file position, so one open descriptor can be read again on
    // each scan without a seek.
    char buf[256];
    // One byte stays free for the terminator.
    const ssize_t n = ::pread(fd, buf, sizeof(buf) - 1, 0);
    if (n < 0)
        return -1;
    buf[n] = '\0';
    char *end = nullptr;
    errno = 0;
    if (hex) {
        const unsigned long v = std::strtoul(buf, &end, 16);
        // Empty text leaves `end` at the start of the buffer and counts as no number, while
        // anything after the digits, such as the newline, is ignored. The limits keep the result
        // in the range of an int even where long is wider.
        if (end == buf || errno == ERANGE || v > UINT_MAX)
            return 0;
        *out = long(v);
    } else {
        const long v = std::strtol(buf, &end, 10);
        if (end == buf || errno == ERANGE || v < INT_MIN || v > INT_MAX)
            return 0;
        *out = v;
    }
    return 1;
}

// Value and status change together under the lock, so a reader that holds it cannot pair a new
// value with an old status. The caller must not hold the lock.
void localSensorReadThread::store(int row, float value, uint32_t status)
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    row_record(row).data = float_channel{value, status};
}

// Returns the pin's open file, opening it on first use, or -1. Voltage and period files have
// separate slots, so a pin re-typed from one kind to the other gets the right file, and the
// earlier one stays open until dash_read_5v_analog(-1).
int localSensorReadThread::open_pin_file(int pin, int type)
{
    int *slot;
    char name[32];
    // File numbers follow from the pin counted from 1: pin 1 is "sp0_analog", pin 8 "sp7_analog",
    // pin 9 "sg0_analog", and pin 9 as a period input is "ic7".
    const int n = pin + 1;
    if (is_voltage_type(type)) {
        slot = &m_analogFd[pin];
        if (n <= 8)
            std::snprintf(name, sizeof(name), "sp%d_analog", n - 1);
        else
            std::snprintf(name, sizeof(name), "sg%d_analog", n - 9);
    } else if (is_period_type(type)) {
        slot = &m_periodFd[pin];
        std::snprintf(name, sizeof(name), "ic%d", n - 2);
    } else {
        // An unused pin keeps its last value and only its status changes.
        if (type == 0)
            store(kFirstPinRow + pin, row_record(kFirstPinRow + pin).data.value,
                  LOCAL_STATUS_NOSOURCE);
        else if (type != 1)
            vlog::info(lcSensors(), "io:unhandled io type %d for channel #%d\n", type, pin);
        return -1;
    }
    if (*slot >= 0)
        return *slot;
    const int fd = ::open(ioPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    *slot = fd;
    const int row = kFirstPinRow + pin;
    store(row, row_record(row).data.value, LOCAL_STATUS_VALID);
    if (g_debuggingenabled)
        vlog::debug(lcSensors(), "opened file %d for %s\n", fd,
                    qPrintable(local_text(row_record(row).name, LOCAL_NAME_SIZE)));
    return fd;
}

// Reads and converts one pin, or closes the analog and period files of all pins when `row` is -1.
// A failed open or read gives -1 and leaves the last value standing; text that is no usable count
// marks the row unreadable but still returns 0.
int localSensorReadThread::dash_read_5v_analog(int row)
{
    if (row == -1) {
        for (int i = 0; i < LOCAL_PIN_COUNT; ++i) {
            close_fd(m_analogFd[i]);
            close_fd(m_periodFd[i]);
        }
        vlog::info(lcSensors(), "io:cleaning up open files\n");
        return 0;
    }
    if (row < kFirstPinRow || row > kLastPinRow) {
        vlog::info(lcSensors(), "io:code error in dash_read_5v_analog\n");
        return -1;
    }
    const int pin = row - kFirstPinRow;
    const int type = row_record(row).io_type;
    const int fd = open_pin_file(pin, type);
    if (fd < 0)
        return -1;
    long raw = 0;
    const int got = read_number(fd, &raw, false);
    if (got < 0)
        return -1;
    if (got == 0 || raw < 0) {
        // A negative count has no meaning for any input; it would also wrap
        // the unsigned filter.
        vlog::info(lcSensors(), "could not read from %d\n", fd);
        store(row, row_record(row).data.value, LOCAL_STATUS_UNREADABLE);
        return 0;
    }
    convert(row, pin, type, raw);
    return 0;
}

// Turns a raw count into the row's value according to its type. On a period input a raw 0 yields a
// valid 0, whereas a zero divisor from the filter or the settings yields 0 with
// LOCAL_STATUS_NOCONVERSION.
void localSensorReadThread::convert(int row, int pin, int type, int64_t raw)
{
    uint64_t &acc = m_filter[pin];
    uint64_t filtered = uint64_t(raw);
    if (kFilterOn) {
        // Each reading moves the result half way to the raw count, and the state settles at twice
        // the input. From 0 with a steady 1000, acc runs 1000, 1500, 1750 and filtered 500, 750,
        // 875. The state belongs to the pin, so after a re-type the old level fades out over the
        // next readings.
        acc = acc + uint64_t(raw) - (acc >> 1);
        filtered = acc >> 1;
    }
    const local_channel_record &rec = row_record(row);
    float value = 0.0f;
    uint32_t status = LOCAL_STATUS_VALID;

    if (type == 3 || type == 5) {
        const unsigned cylinders = unsigned(local_to_zarn.cylinders);
        if (raw == 0) {
            acc = kEngineSpeedIdle;
        } else if (filtered == 0 || cylinders == 0) {
            status = LOCAL_STATUS_NOCONVERSION;
        } else {
            // Filtered 30000 on 4 cylinders gives 360000000 / 30000 / 4 = 3000.
            value = float(360000000.0 / double(filtered) / double(cylinders));
        }
    } else if (type == 10) {
        const double axle = local_to_zarn.axle_ratio;
        const double pulses = local_to_zarn.pulses_per_rev;
        if (raw == 0) {
            acc = kVehicleSpeedIdle;
        } else if (filtered == 0 || axle == 0.0 || pulses == 0.0) {
            status = LOCAL_STATUS_NOCONVERSION;
        } else {
            // Filtered 10000, tire diameter 25, axle ratio 4 and 8 pulses give 17.045 * 25 / 4 *
            // 3.141592 / 8, about 41.8. A tiny divisor can still overflow the result, hence the
            // finite check.
            const double mph =
                ((170454.5454 / double(filtered)) * local_to_zarn.tire_diameter / axle) * 3.141592 /
                pulses;
            if (std::isfinite(mph))
                value = float(mph);
            else
                status = LOCAL_STATUS_NOCONVERSION;
        }
    } else if (type == 23) {
        // This type divides by the raw count, not the filtered one: 3000 ticks give 1000 per
        // second.
        if (raw == 0)
            acc = 0;
        else
            value = float(kPeriodTicksPerSecond / double(raw));
    } else if (is_voltage_type(type)) {
        const float reading = float(filtered);
        float v = reading;
        // The order of the two steps depends on the version. With b = 10 and m = 2 a count of 100
        // becomes 10 + 200 = 210 in version 1 and 110 * 2 = 220 in versions 2 to 5; in other
        // versions it stays 100.
        const unsigned version = boardcalibration.version;
        if (version == 1)
            v = boardcalibration.b + reading * boardcalibration.m;
        else if (version >= 2 && version <= 5)
            v = (reading + boardcalibration.b) * boardcalibration.m;
        // A calibrated 2500 becomes 2.5 V.
        const float volts = v / 1000.0f;
        const float offset = row == kLastPinRow ? -120.0f : 0.0f;
        const float *axis = rec.curve_axis;
        const float *values = rec.curve_values;
        float_channel r{volts, LOCAL_STATUS_VALID};
        switch (type) {
        case 2:
            break;
        case 4:
        case 16:
            r.value = TableInterpolate1D_float(values, axis, LOCAL_CURVE_POINTS, volts);
            break;
        case 13:
            r = SensorConvert(volts, nullptr, SENSOR_OILPRESSURE_100PSI, nullptr, nullptr, 0,
                              nullptr, 0.0f);
            break;
        case 14:
            r = SensorConvert(volts, nullptr, SENSOR_COOLANT_TEMPERATURE, nullptr, nullptr, 0,
                              nullptr, offset);
            break;
        case 15:
            r = SensorConvert(volts, nullptr, SENSOR_AIR_TEMPERATURE, nullptr, nullptr, 0, nullptr,
                              offset);
            break;
        case 17:
            r = SensorConvert(volts, nullptr, SENSOR_RESISTANCE_CURVE_RANGE, values, axis,
                              LOCAL_CURVE_POINTS, nullptr, offset);
            break;
        case 18:
            r = SensorConvert(volts, nullptr, SENSOR_RESISTANCE_CURVE, values, axis,
                              LOCAL_CURVE_POINTS, nullptr, offset);
            break;
        default: // 6 and 19
            r = SensorConvert(volts, nullptr, SENSOR_RESISTANCE_CURVE_RANGE2, values, axis,
                              LOCAL_CURVE_POINTS, nullptr, offset);
            break;
        }
        value = r.value;
        status = r.status;
    } else {
        qCDebug(lcSensors) << "(E) Fell through to default copy ch" << row;
    }
    store(row, value, status);
}

// Opens a file on first use and keeps it in `fd`; true when it is open. Both messages are used as
// formats, so `failure` must take one string and `diagnostic` one int. After a failure `fd` is
// still -1 and the next call tries again.
bool localSensorReadThread::open_shared(int &fd, const char *name, int flags, const char *failure,
                                        const char *diagnostic)
{
    if (fd >= 0)
        return true;
    const std::string path = ioPath(name);
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        const std::string logical = std::string(LOCAL_IO_FOLDER) + name;
        vlog::info(lcSensors(), failure, logical.c_str());
        return false;
    }
    if (g_debuggingenabled)
        vlog::debug(lcSensors(), diagnostic, fd);
    return true;
}

void localSensorReadThread::close_digital()
{
    close_fd(m_inputsFd);
    close_fd(m_spTristateFd);
    close_fd(m_sgTristateFd);
    close_fd(m_out1Fd);
    close_fd(m_out2Fd);
    close_fd(m_spSettingsFd);
}

// Dispatches on the pin's type and returns 0 on success. `write` matters only for outputs: true
// drives the pin from the value in its row, so the wanted state has to be stored there beforehand.
int localSensorReadThread::dash_update_digital(int row, bool write)
{
    if (row == -1) {
        close_digital();
        vlog::info(lcSensors(), "io:cleaning up open files\n");
        return 0;
    }
    if (row < kFirstPinRow || row > kLastPinRow) {
        vlog::info(lcSensors(), "io:code error in dash_update_digital\n");
        return -1;
    }
    const int type = row_record(row).io_type;
    if (type == 8 || type == 9 || type == 24)
        return read_switch_input(row);
    if (type == 7)
        return update_solid_state_output(row, write);
    if (type == 11 || type == 12)
        return update_register_output(row, write);
    if (type == 0) // nothing configured on this pin
        return -1;
    vlog::info(lcSensors(), "dig io:unhandled io type %d for channel #%d\n", type, row);
    return -1;
}

int localSensorReadThread::read_switch_input(int row)
{
    const int pin = row - kFirstPinRow + 1;
    local_channel_record &rec = row_record(row);
    const float old = rec.data.value;
    if (!open_shared(m_inputsFd, "inputs", O_RDONLY, "can't open %s for inputs\n",
                     "fileno %d for inputs\n")) {
        store(row, old, LOCAL_STATUS_UNREADABLE);
        return -1;
    }
    long bits = 0;
    if (read_number(m_inputsFd, &bits, true) != 1) {
        store(row, old, LOCAL_STATUS_UNREADABLE);
        return -1;
    }
    // Pins 1 to 8 are bits 14 to 21 of the word and pins from 9 on start at bit 0: pin 3 is bit
    // 16, pin 10 is bit 1.
    const int bit = pin <= 8 ? 14 + (pin - 1) : pin - 9;
    const float value = (bits >> bit) & 1 ? 1.0f : 0.0f;
    if (value != old) {
        if (g_debuggingenabled)
            vlog::debug(lcSensors(), "dash ch[%d] %d=%f\n", row, pin - 1, double(value));
        // Only the change from 0 to 1 acts, and only for type 8. A switch held down acts once,
        // because the next scan finds 1 already in the row.
        if (value == 1.0f && rec.io_type == 8)
            act_on_switch_press(rec);
    }
    store(row, value, LOCAL_STATUS_VALID);
    return 0;
}

void localSensorReadThread::act_on_switch_press(const local_channel_record &rec)
{
    const QString label = local_text(rec.name, LOCAL_NAME_SIZE);
    // The row's name selects the action regardless of case, so "[OK]" sends the Enter key; a name
    // not listed below does nothing.
    const QString name = label.toLower();
    static const struct {
        const char *name;
        int key;
    } keys[] = {{"[right]", Qt::Key_Right},
                {"[left]", Qt::Key_Left},
                {"[ok]", Qt::Key_Enter},
                {"[up]", Qt::Key_Up},
                {"[dn]", Qt::Key_Down}};
    bool acted = false;
    for (const auto &k : keys) {
        if (name == QLatin1String(k.name)) {
            sendkey(k.key);
            acted = true;
        }
    }
    if (name == QLatin1String("[video1]")) {
        startstopvideo("video0");
        acted = true;
    } else if (name == QLatin1String("[video2]")) {
        startstopvideo("video2");
        acted = true;
    }
    if (acted)
        vlog::info(lcSensors(), "%s\n", qPrintable(label));
}

// On a write the row's value is the request. Afterwards the row takes the state read back from the
// output file, so a switch that did not take shows up, and the signal is sent when the two differ.
int localSensorReadThread::update_solid_state_output(int row, bool write)
{
    const int pin = row - kFirstPinRow + 1;
    const float old = row_record(row).data.value;
    if (!open_shared(m_spTristateFd, "sp_tristate", O_RDWR, "can't open %s",
                     "fileno %d for SP outputs\n")) {
        store(row, old, LOCAL_STATUS_UNREADABLE);
        return -1;
    }
    const char *outName = row == kFirstPinRow ? "out1" : "out2";
    if (write) {
        // 0 on the output file switches the output on.
        const QString cmd = QStringLiteral("echo %1 >%2")
                                .arg(old >= 1.0f ? 0 : 1)
                                .arg(QString::fromStdString(ioPath(outName)));
        platform::shellSystem(cmd);
    }
    int &outFd = row == kFirstPinRow ? m_out1Fd : m_out2Fd;
    if (!open_shared(outFd, outName, O_RDONLY, "can't open %s for inputs\n",
                     "fileno %d for inputs\n")) {
        store(row, old, LOCAL_STATUS_UNREADABLE);
        return -1;
    }
    long state = 0;
    if (read_number(outFd, &state, true) != 1) {
        store(row, old, LOCAL_STATUS_UNREADABLE);
        return -1;
    }
    // Inverted like the write: 0 in the file is on and becomes 1.0 in the row.
    const float value = state == 0 ? 1.0f : 0.0f;
    // A state read is valid even when unchanged: an output that stays off
    // must not go on showing "not read" or an old read failure.
    store(row, value, LOCAL_STATUS_VALID);
    if (value != old) {
        if (pin == 1 || pin == 2) {
            qCDebug(lcSensors) << "detected change in output on dash_ch" << row;
            emit changeLocalOutputProcessed(row - 5, value);
        }
    }
    return 0;
}

// Merges the row's value into the output register shared by pins 1 to 8 and writes it only when
// something changes. The repeated calls from slow_step() therefore cost no write in the normal
// case. With `write` false it only makes sure the three files are open.
int localSensorReadThread::update_register_output(int row, bool write)
{
    const int pin = row - kFirstPinRow + 1;
    local_channel_record &rec = row_record(row);
    if (!open_shared(m_spSettingsFd, "sp_settings", O_RDWR, "can't open %s for inputs\n",
                     "fileno %d for inputs\n") ||
        !open_shared(m_spTristateFd, "sp_tristate", O_RDWR, "can't open %s",
                     "fileno %d for SP outputs\n") ||
        !open_shared(m_sgTristateFd, "sg_tristate", O_RDWR, "can't open %s\n",
                     "fileno %d for SG outputs\n")) {
        store(row, rec.data.value, LOCAL_STATUS_UNREADABLE);
        return -1;
    }
    if (!write)
        return 0;
    if (pin > 8) {
        vlog::info(lcSensors(), "invalid ch %d for outputsw\n", row);
        return -1;
    }
    // Met by the refresh before the configuration is written again.
    const bool retyped = startRetypedOutput(row);
    // Read after startRetypedOutput(), which may just have set the row to 0.
    const float value = rec.data.value;
    const unsigned bit = 1u << (pin - 1);
    // The pins that are not outputs keep the tristate bits their
    // configuration gave them.
    unsigned settings, tristate;
    configuration(&settings, &tristate);
    const unsigned inputs = input_bits_mask();
    // Outputs keep the bits last written, the other pins take theirs from the configuration. With
    // type 11 on pins 3 and 4, `inputs` is 0xF3; if the configuration bits are all set, an image
    // of 0xFB becomes 0xFF once pin 3 has value 1.
    unsigned image = (m_outputImage & ~inputs) | (tristate & inputs);
    image = output_on(rec.io_type, value) ? (image | bit) : (image & ~bit);
    if (image == m_outputImage) {
        // The register already matches, but the row was just reset, so the switch still has to
        // hear of it.
        if (retyped)
            emit changeLocalOutputProcessed(row - 5, value);
        return 0;
    }
    char text[16];
    const int len = std::snprintf(text, sizeof(text), "0x%x\n", image);
    if (::pwrite(m_spTristateFd, text, size_t(len), 0) != len) {
        // The image keeps the state the chip has, so the next refresh
        // tries again.
        vlog::systemError(lcSensors(), "sp_tristate");
        return -1;
    }
    // A plain file standing in for the chip would keep the tail of longer
    // old text.
    if (platform::hostMode() && ::ftruncate(m_spTristateFd, len) != 0)
        vlog::systemError(lcSensors(), "sp_tristate");
    m_outputImage = image;
    vlog::info(lcSensors(), "output %d updated sp_setting=0x%x\n", row, image);
    emit changeLocalOutputProcessed(row - 5, value);
    return 0;
}

// An argument other than -1 takes a reading: 12600 in the file is stored as 12.6. A failed read
// leaves the last Monitor value in place.
int localSensorReadThread::dash_read_battery(int arg)
{
    if (arg == -1) {
        close_fd(m_vinFd);
        vlog::info(lcSensors(), "io:cleaning up open files\n");
        return 0;
    }
    if (m_vinFd < 0) {
        m_vinFd = ::open(ioPath("vin").c_str(), O_RDONLY | O_CLOEXEC);
        if (m_vinFd < 0)
            return -1;
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        Monitor[MONITOR_BATTERY].status = 0;
    }
    long millivolts = 0;
    const int got = read_number(m_vinFd, &millivolts, false);
    if (got < 0)
        return -1;
    if (got == 0)
        return 0;
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    Monitor[MONITOR_BATTERY] = float_channel{float(millivolts) / 1000.0f, 0};
    return 0;
}

void localSensorReadThread::sendkey(int key)
{
    if (const LocalKeyPress press = keyPress)
        press(key);
}

// One flag covers both devices, so a press while a video runs stops it whichever switch it came
// from, and the next press starts one. The trailing "&" lets the shell return while the pipeline
// plays.
void localSensorReadThread::startstopvideo(const char *device)
{
    if (m_videoRunning) {
        platform::shellSystem(QStringLiteral("/usr/bin/killall gst-launch-0.10"));
        m_videoRunning = false;
    } else {
        const QString dev = platform::sysPath(QStringLiteral("/dev/") + QLatin1String(device));
        platform::shellSystem(
            QStringLiteral("/usr/bin/gst-launch v4l2src device=%1 ! imxv4l2sink &").arg(dev));
        m_videoRunning = true;
    }
}

// Publishes a row in the Monitor entry of its kind, once per cycle over the rows. Of two coolant
// inputs, types 14 and 17, the one with the lower row wins until slow_step() clears the flags at
// the wrap. The status goes along, so an invalid reading uses up the cycle's copy too.
void localSensorReadThread::copy_standalone(int row, int type)
{
    int entry;
    bool *copied;
    switch (type) {
    case 13:
    case 16:
        entry = MONITOR_OIL_PRESSURE;
        copied = &m_oilCopied;
        break;
    case 14:
    case 17:
        entry = MONITOR_COOLANT;
        copied = &m_coolantCopied;
        break;
    case 15:
    case 18:
        entry = MONITOR_AIR_TEMP;
        copied = &m_airCopied;
        break;
    case 20:
        entry = MONITOR_AFR;
        copied = &m_afrCopied;
        break;
    default:
        return;
    }
    if (*copied)
        return;
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    Monitor[entry] = row_record(row).data;
    *copied = true;
}

// Goes on from the row where the last step ended and stops after one analog reading or
// kMaxRowsPerStep rows. Three analog inputs in a row are thus read over three steps, while
// register outputs are refreshed in passing.
void localSensorReadThread::slow_step()
{
    const bool standalone = g_standalone_enabled;
    for (int looked = 0; looked < kMaxRowsPerStep; ++looked) {
        const int row = m_nextRow;
        const int type = row_record(row).io_type;
        bool done = false;
        if (row <= kLastPinRow) {
            if (type == 2 || type == 4) {
                dash_read_5v_analog(row);
                done = true;
            } else if (type == 6 || (type >= 13 && type <= 19)) {
                timeval start;
                gettimeofday(&start, nullptr);
                const int64_t t0 = platform::monotonicUs();
                dash_read_5v_analog(row);
                if (g_debuggingenabled)
                    vlog::debug(lcSensors(), "%ld.%06ld sensor %s %.3f\n", long(start.tv_sec),
                                long(start.tv_usec),
                                qPrintable(local_text(row_record(row).name, LOCAL_NAME_SIZE)),
                                double(platform::monotonicUs() - t0) / 1e6);
                done = true;
            } else if (type == 11 || type == 12) {
                dash_update_digital(row, true);
            }
        }
        // Comes after the read above, so an analog row is published with the reading just
        // attempted.
        if (standalone)
            copy_standalone(row, type);
        // The wrap ends a cycle: each kind may be published again, and the battery is read once
        // per cycle.
        if (row >= kLastCycleRow) {
            m_nextRow = kFirstPinRow;
            m_coolantCopied = m_oilCopied = m_airCopied = m_afrCopied = false;
            if (standalone && boardcalibration.version > 3)
                dash_read_battery(0);
        } else {
            m_nextRow = row + 1;
        }
        if (done)
            break;
    }
}

// One timer tick. Switches and period inputs are read each time; analog inputs get their turn only
// through slow_step().
void localSensorReadThread::readsensors()
{
    const bool standalone = g_standalone_enabled;
    for (int row = kFirstPinRow; row <= kLastPinRow; ++row) {
        switch (row_record(row).io_type) {
        case 3:
        case 23:
            dash_read_5v_analog(row);
            break;
        case 5:
            dash_read_5v_analog(row);
            if (standalone) {
                float rpm;
                {
                    // The channel and the value for the signal are taken under one lock, so both
                    // come from the same reading; the signal follows after the release.
                    std::lock_guard<std::mutex> guard(monitoraccess_lock);
                    Monitor[MONITOR_ENGINE_SPEED] = row_record(row).data;
                    rpm = row_record(row).data.value;
                }
                emit RPMupdated(rpm);
            }
            break;
        case 8:
        case 9:
        case 24:
            dash_update_digital(row, false);
            break;
        case 10:
            dash_read_5v_analog(row);
            // Only source 2 feeds the odometer from this pin, in standalone mode or not. It gets a
            // copy, after the lock is released.
            if (local_to_zarn.odo_speed_source == 2) {
                float_channel speed;
                {
                    std::lock_guard<std::mutex> guard(monitoraccess_lock);
                    speed = row_record(row).data;
                    Monitor[MONITOR_VEHICLE_SPEED] = speed;
                }
                update_odometer(speed.value);
            }
            break;
        default:
            break;
        }
    }

    ++m_slowCounter;
    // The test for 0 comes first because a remainder by 0 is undefined.
    if (m_slowDivisor != 0 && m_slowCounter % m_slowDivisor == 0) {
        slow_step();
        m_slowCounter = 0;
    }

    // With a limit of 100, a hundred ticks count up and the next one saves, so the time between
    // saves depends on the scan interval.
    if (m_odometerTicks >= LOCAL_ODOMETER_SAVE_TICKS) {
        saveOdometer();
        m_odometerTicks = 0;
    } else {
        ++m_odometerTicks;
    }
}

// Sets an output as requested and answers with changeLocalOutputProcessed(). A number out of range
// or a pin that is no output is only logged and gets no answer.
void localSensorReadThread::changeLocalOutputRequest(int switchedOutputNumber, float value)
{
    const int n = switchedOutputNumber;
    if (n < 11 || n > 17) {
        qCDebug(lcSensors) << "channel local output request out of range:" << n;
        return;
    }
    // Request 11 is row 16 and request 17 is row 22; the signals elsewhere use row - 5 to get back
    // to the number.
    const int row = n + 5;
    const int type = row_record(row).io_type;
    if (type != 7 && type != 11 && type != 12) {
        qCDebug(lcSensors) << "unhandled local dig output ch" << n;
        return;
    }
    // A pin just re-typed takes the request, not the start in its off state.
    startRetypedOutput(row);
    float previous;
    {
        // dash_update_digital() takes the wanted state from the row, so the request goes there
        // first; the old value is kept to be put back if the update fails.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        previous = row_record(row).data.value;
        row_record(row).data.value = value;
    }
    // The switch is told the state the pin has: a solid-state output's
    // read-back, a register output's request only once the register took it.
    float confirmed = value;
    if (dash_update_digital(row, true) != 0) {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        row_record(row).data.value = previous;
        confirmed = previous;
    } else if (type == 7) {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        confirmed = row_record(row).data.value;
    }
    emit changeLocalOutputProcessed(n, confirmed);
}
