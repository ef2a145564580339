/*
 * Makes a raw pseudo-terminal, links its slave under the root folder, then moves a position by
 * dead reckoning and writes it out as NMEA text. Each tick takes the speed from engineAt(), works
 * out a heading, formats the position with nmeaAngle() and closes every sentence with
 * withChecksum(). Position and tick count are local to the call, so each call starts the same
 * drive from the same place. It blocks until the stop flag is set and needs its own thread.
 */
#include "gpsreceiver.h"

#include "enginerun.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string withChecksum(const std::string &body)
{
    // The checksum is the XOR of the characters between '$' and '*', both left out: body "A" gives
    // "$A*41".
    unsigned sum = 0;
    for (char c : body)
        sum ^= uint8_t(c);
    char tail[8];
    std::snprintf(tail, sizeof(tail), "*%02X\r\n", sum);
    return "$" + body + tail;
}

// Degrees as NMEA's degrees x 100 + minutes, with its hemisphere letter.
std::string nmeaAngle(double degrees, int degreeDigits, char positive, char negative)
{
    const char hemisphere = degrees < 0 ? negative : positive;
    degrees = std::fabs(degrees);
    const int whole = int(degrees);
    char text[32];
    // -122.3331 with three degree digits becomes "12219.9860,W": the sign only picks the letter,
    // and zero padding keeps the minutes at two whole digits.
    std::snprintf(text, sizeof(text), "%0*d%07.4f,%c", degreeDigits, whole,
                  (degrees - whole) * 60.0, hemisphere);
    return text;
}

} // namespace

bool playGpsReceiver(const std::string &root, const std::atomic<bool> &stop)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("controller-sim: GPS pty");
        return false;
    }
    // Raw mode keeps the line discipline from echoing sentences back to the master or turning
    // their CR into LF.
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const std::string link = root + "/dev/ttyUSB0";
    ::unlink(link.c_str());
    if (::symlink(::ptsname(master), link.c_str()) != 0) {
        std::perror("controller-sim: GPS link");
        ::close(master);
        return false;
    }
    std::fprintf(stderr, "controller-sim: GPS receiver at %s\n", link.c_str());

    double latitude = 47.6097; // degrees, north
    double longitude = -122.3331;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int tick = 1; !stop; ++tick) {
        // Due times are counted from the start, so the work done in a tick adds no drift: tick 25
        // falls 2.5 s after it.
        const int64_t dueNs =
            int64_t(start.tv_sec) * 1000000000 + start.tv_nsec + tick * 100000000LL;
        const timespec due{time_t(dueNs / 1000000000), long(dueNs % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        const double seconds = tick / 10.0;
        const EngineState engine = engineAt(seconds);
        // A wandering course; the speed is the engine run's.
        const double heading = std::fmod(90.0 + 70.0 * std::sin(seconds / 40.0) + 360.0, 360.0);
        const double metresPerSecond = engine.speed * 0.44704;
        const double step = metresPerSecond * 0.1 / 111320.0;
        latitude += step * std::cos(heading * M_PI / 180.0);
        longitude += step * std::sin(heading * M_PI / 180.0) / std::cos(latitude * M_PI / 180.0);

        timeval now;
        gettimeofday(&now, nullptr);
        tm utc{};
        gmtime_r(&now.tv_sec, &utc);
        char clock[16], date[8], numbers[64];
        std::snprintf(clock, sizeof(clock), "%02d%02d%02d.%02d", utc.tm_hour, utc.tm_min,
                      utc.tm_sec, int(now.tv_usec / 10000));
        std::snprintf(date, sizeof(date), "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1,
                      utc.tm_year % 100);
        const std::string position =
            nmeaAngle(latitude, 2, 'N', 'S') + "," + nmeaAngle(longitude, 3, 'E', 'W');
        std::snprintf(numbers, sizeof(numbers), "%.2f,%.1f", engine.speed * 0.868976, heading);
        std::string burst = withChecksum("GPRMC," + std::string(clock) + ",A," + position + "," +
                                         numbers + "," + date + ",,,A");
        if (tick % 10 == 0)
            burst += withChecksum("GPGGA," + std::string(clock) + "," + position +
                                  ",1,08,0.9,56.0,M,-17.0,M,,");
        (void)::write(master, burst.data(), burst.size());
        // Discards what the display writes to the receiver; the master is non-blocking, so the
        // loop ends once nothing is waiting.
        char sink[256];
        while (::read(master, sink, sizeof(sink)) > 0) {
        }
    }
    ::unlink(link.c_str());
    ::close(master);
    return true;
}
