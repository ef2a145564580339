#include "link/odometer.h"

#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

const float MAX_SPEED = 999.0f;
const int64_t QUARTER_SECOND_US = 250000;
const int64_t TWO_SECONDS_US = 2000000;
// Two seconds in hours: the step a GPS start from standstill counts.
const double GPS_START_HOURS = 0.0005555555555555556;

// Guards everything below; never held while the file is written.
std::mutex odometer_lock;
// Held by a save from its snapshot to the end of its write, so saves from the
// main thread and the receive thread's shutdown reach the file in order and
// an older distance never lands over a newer one.
std::mutex save_lock;
odostruct odo{0, 0};
uint32_t last_saved = 0;
float accumulator = 0.0f; // hundredths not yet counted
float last_speed = 0.0f;
bool timed = false; // a time has been noted
int64_t last_time_us = 0;

// Row 36 is read by the display tick under monitoraccess_lock, but the
// feeders may already hold that lock when they call in: the value is stored
// as one aligned 32-bit word instead, so no lock order is imposed on them.
void show_distance(uint32_t hundredths)
{
    const float miles = float(hundredths) / 100.0f;
    uint32_t bits;
    std::memcpy(&bits, &miles, sizeof(bits));
    __atomic_store_n(
        reinterpret_cast<uint32_t *>(&local_to_zarn.records[LOCAL_ROW_ODOMETER].data.value), bits,
        __ATOMIC_RELAXED);
}

uint32_t whole_hundredths(double hundredths)
{
    const double h = std::floor(hundredths);
    if (!(h > 0.0))
        return 0;
    return h >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(h);
}

void write_file(odostruct record)
{
    const int fd =
        platform::openRecordFile(platform::sysPathStd(ODOMETER_PATH), O_WRONLY | O_CREAT | O_SYNC,
                                 "saveOdometer()", false, false, 0600);
    if (fd < 0)
        return;
    if (::pwrite(fd, &record, sizeof(record), 0) != ssize_t(sizeof(record)))
        vlog::systemError(lcLink(), "saveOdometer()");
    if (::close(fd) != 0)
        vlog::systemError(lcLink(), "saveOdometer()");
}

// Sets the distance and saves it when it differs from the last save.
void set_distance(uint32_t hundredths, bool clearFraction)
{
    {
        std::lock_guard<std::mutex> guard(odometer_lock);
        odo.distance = hundredths;
        if (clearFraction)
            accumulator = 0.0f;
        show_distance(hundredths);
    }
    saveOdometer();
}

} // namespace

void update_odometer(float speed)
{
    if (!(speed >= 0.0f && speed <= MAX_SPEED))
        speed = 0.0f;
    const int64_t now = platform::monotonicUs();
    std::lock_guard<std::mutex> guard(odometer_lock);
    if (!timed || now < last_time_us) {
        timed = true;
        last_time_us = now;
        return;
    }
    int64_t elapsed = now - last_time_us;
    if (elapsed < QUARTER_SECOND_US)
        return;
    if (elapsed > TWO_SECONDS_US)
        elapsed = QUARTER_SECOND_US;
    double hours = double(elapsed) / 1e6 / 3600.0;
    if (odometerSpeedSource() == 0 && last_speed == 0.0f && speed != 0.0f)
        hours = GPS_START_HOURS;
    accumulator += float((double(speed) + double(last_speed)) * 0.5 * hours * 100.0);
    if (accumulator > 0.01f) {
        const float whole = std::floor(accumulator);
        odo.distance += uint32_t(whole);
        accumulator -= whole;
        show_distance(odo.distance);
    }
    last_speed = speed;
    last_time_us = now;
}

void saveOdometer()
{
    std::lock_guard<std::mutex> saving(save_lock);
    odostruct record;
    {
        std::lock_guard<std::mutex> guard(odometer_lock);
        if (odo.distance == last_saved)
            return;
        odo.serial = controllerSerialNumber();
        record = odo;
        last_saved = odo.distance;
    }
    write_file(record);
}

void restoreOdoValue()
{
    odostruct loaded{0, 0};
    const int fd = platform::openRecordFile(platform::sysPathStd(ODOMETER_PATH), O_RDONLY,
                                            "restoreOdoValue()", true);
    if (fd >= 0) {
        odostruct record;
        const ssize_t got = ::pread(fd, &record, sizeof(record), 0);
        if (got < 0)
            vlog::systemError(lcLink(), "restoreOdoValue()");
        if (got == ssize_t(sizeof(record))) {
            loaded = record;
            vlog::info(lcLink(), "restored odometer value %u from ser %u, odosource=%d\n",
                       loaded.distance, loaded.serial, odometerSpeedSource());
        }
        ::close(fd);
    }
    std::lock_guard<std::mutex> guard(odometer_lock);
    odo = loaded;
    // What is in the file counts as saved: a reset to 0 must reach it.
    last_saved = loaded.distance;
}

void resetOdometer()
{
    set_distance(0, false);
}

void presetOdometer(unsigned miles)
{
    set_distance(whole_hundredths(double(miles) * 100.0), false);
}

float odometerValue()
{
    return float(rawOdometerValue()) / 100.0f;
}

unsigned rawOdometerValue()
{
    std::lock_guard<std::mutex> guard(odometer_lock);
    return odo.distance;
}

void setRawOdometerValue(int hundredths)
{
    set_distance(hundredths > 0 ? uint32_t(hundredths) : 0u, true);
}

void updateOdometer(float miles)
{
    std::lock_guard<std::mutex> guard(odometer_lock);
    odo.distance = whole_hundredths(double(miles * 100.0f));
}

void odometer_reset()
{
    std::lock_guard<std::mutex> guard(odometer_lock);
    odo = odostruct{0, 0};
    last_saved = 0;
    accumulator = 0.0f;
    last_speed = 0.0f;
    timed = false;
    last_time_us = 0;
}
