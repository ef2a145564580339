/*
 * Finds a GPS receiver on a USB serial port, sets it up and turns its NMEA text into one _nmeaINFO
 * record. initialize() must succeed before run() can read; each run() then takes the waiting bytes
 * through takeBytes() and takeByte(), which build lines and hand them to nmea_parse(). That checks
 * the frame and lets one merge function update its part of the record, so a full picture builds up
 * over several sentences. Two clocks, for the last good sentence and the last byte, tell a
 * receiver that sends nonsense from a silent one.
 */
#include "sensors/gps.h"

#include "link/runmode.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/shell.h"

#include <QDebug>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

// The parameters named info below hide this record: the parser and the gps methods change only the
// one they are passed.
_nmeaINFO info;

namespace {

// ---------------------------------------------------------------- parsing

// Parse errors go through this hook; nothing shows them on the display.
void nmeaError(const char *) {}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The position of the "*" of a sentence whose checksum holds, else -1.
int checkedStar(const char *s, int length)
{
    // The sum is the exclusive or of the characters between "$" and "*". A second "$" means that
    // two sentences ran together, so the text is refused.
    if (length < 1 || s[0] != '$')
        return -1;
    unsigned sum = 0;
    int i = 1;
    for (; i < length && s[i] != '*'; ++i) {
        if (s[i] == '$')
            return -1;
        sum ^= uint8_t(s[i]);
    }
    // "*" must be followed by two hex digits, CR and LF: with the "*" at 10, length must be at
    // least 15. A text without "*" ends the loop at length and fails here too.
    if (i + 4 >= length)
        return -1;
    const int hi = hexDigit(s[i + 1]);
    const int lo = hexDigit(s[i + 2]);
    if (hi < 0 || lo < 0 || unsigned(hi * 16 + lo) != sum)
        return -1;
    return s[i + 3] == '\r' && s[i + 4] == '\n' ? i : -1;
}

// A number of more digits than DIGITS_MAX would not fit the 64-bit reader.
enum { TIME_TEXT_MAX = 10, FIELD_MAX = 20, DIGITS_MAX = 18 };

struct FieldValue {
    int i;
    double f;
    char c;
    char text[TIME_TEXT_MAX + 1]; // time fields
    int date[3];                  // day, month, year
    bool dated;
};

bool parseInt(const char *p, const char *e, int *out)
{
    if (e - p > FIELD_MAX)
        return false;
    bool negative = false;
    if (p < e && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    if (p == e)
        return false;
    int v = 0;
    for (; p < e; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        // Tested before the multiplication, so the largest result is 99999999 * 10 + 9 =
        // 999999999, which fits an int. A further digit is refused.
        if (v > 99999999)
            return false;
        v = v * 10 + (*p - '0');
    }
    *out = negative ? -v : v;
    return true;
}

// Decimal number without exponent; independent of the locale.
bool parseFloat(const char *p, const char *e, double *out)
{
    if (e - p > FIELD_MAX)
        return false;
    bool negative = false;
    if (p < e && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    // Whole and fractional digits are gathered as integers and share the DIGITS_MAX limit. For
    // "4807.038" whole is 4807, fraction 38 and scale 1000, so the zero after the point is kept by
    // the scale.
    int64_t whole = 0;
    int64_t fraction = 0;
    double scale = 1.0;
    int digits = 0;
    for (; p < e && *p >= '0' && *p <= '9' && digits < DIGITS_MAX; ++p, ++digits)
        whole = whole * 10 + (*p - '0');
    if (p < e && *p == '.') {
        for (++p; p < e && *p >= '0' && *p <= '9' && digits < DIGITS_MAX; ++p, ++digits) {
            fraction = fraction * 10 + (*p - '0');
            scale *= 10.0;
        }
    }
    // A digit left over means the number had too many to read: refused.
    if (p != e || digits == 0)
        return false;
    const double v = double(whole) + double(fraction) / scale;
    *out = negative ? -v : v;
    return true;
}

// Converts one field [p, e) of kind: 'd' int, 'f' float, 'c' one character,
// 't' time text, 'D' date "ddmmyy". An empty field leaves its value zero.
bool convertField(char kind, const char *p, const char *e, FieldValue *v)
{
    // Zeroing first gives an empty field the value zero, and gives the time text its closing zero,
    // as at most TIME_TEXT_MAX characters are copied over it.
    std::memset(v, 0, sizeof(*v));
    if (p == e)
        return true;
    switch (kind) {
    case 'd':
        return parseInt(p, e, &v->i);
    case 'f':
        return parseFloat(p, e, &v->f);
    case 'c':
        v->c = *p;
        return e - p == 1;
    case 't':
        if (e - p > TIME_TEXT_MAX)
            return false;
        std::memcpy(v->text, p, size_t(e - p));
        return true;
    case 'D':
        if (e - p != 6)
            return false;
        for (int k = 0; k < 3; ++k) {
            if (!parseInt(p + 2 * k, p + 2 * k + 2, &v->date[k]))
                return false;
        }
        v->dated = true;
        return true;
    default:
        return false;
    }
}

// Reads the comma-separated fields of [p, end) by `kinds` into `out`; the
// number of fields read before the first that does not convert.
int scanFields(const char *p, const char *end, const char *kinds, FieldValue *out)
{
    // `out` needs one entry for each letter of `kinds`. After the last field p is end + 1, which
    // stops the loop; a comma just before the end still leaves p at end and gives one more, empty
    // field. Fields beyond `kinds` are ignored.
    int count = 0;
    for (const char *k = kinds; *k; ++k) {
        if (p > end)
            break;
        const char *e = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
        if (!e)
            e = end;
        if (!convertField(*k, p, e, &out[count]))
            break;
        ++count;
        p = e + 1;
    }
    // Starts at the field that failed, since convertField may have partly filled it: "AB" read as
    // 'c' stores 'A' before it is refused. Callers can thus use every entry without looking at the
    // count.
    for (int i = count; kinds[i]; ++i)
        std::memset(&out[i], 0, sizeof(out[i]));
    return count;
}

// "hhmmss" or "hhmmss.s" (up to three decimals).
bool parseTime(const char *text, _nmeaTIME *t)
{
    const int length = int(std::strlen(text));
    // Seven characters, "hhmmss." with nothing after the point, are refused, as is the empty text
    // of an empty field. The result is written only once all parts are read, so a failure keeps
    // the previous time.
    if (length != 6 && (length < 8 || length > TIME_TEXT_MAX))
        return false;
    int h, m, s, frac = 0;
    if (!parseInt(text, text + 2, &h) || !parseInt(text + 2, text + 4, &m) ||
        !parseInt(text + 4, text + 6, &s))
        return false;
    if (length > 6 && (text[6] != '.' || !parseInt(text + 7, text + length, &frac)))
        return false;
    t->hour = h;
    t->minute = m;
    t->second = s;
    t->hundredths = frac;
    return true;
}

// The number keeps the sentence's form, degrees and minutes run together: 4807.038 with 'S'
// becomes -4807.038. An empty hemisphere leaves it positive.
double signedDegrees(double value, char hemisphere, char negative)
{
    return hemisphere == negative ? -value : value;
}

void mergeGGA(const char *p, const char *end, _nmeaINFO *info)
{
    static const char kinds[] = "tfcfcddffcfcfd";
    FieldValue v[sizeof(kinds) - 1];
    // A sentence that does not convert to its end is still merged: the fields from the failure on
    // are zero. A receiver without a fix, which leaves its position empty, thus gives signal 0 and
    // position 0, while the former time stays.
    if (scanFields(p, end, kinds, v) != int(sizeof(kinds) - 1))
        nmeaError("GPGGA parse error!");
    if (!parseTime(v[0].text, &info->utc))
        nmeaError("GPGGA time parse error!");
    info->signal = v[5].i;
    info->hdop = v[7].f;
    info->elevation = v[8].f;
    info->latitude = signedDegrees(v[1].f, v[2].c, 'S');
    info->longitude = signedDegrees(v[3].f, v[4].c, 'W');
    info->mask |= NMEA_MASK_GGA;
}

void mergeGSA(const char *p, const char *end, _nmeaINFO *info)
{
    // Mode, fix type, 12 satellites, three dilutions.
    static const char kinds[] = "cd"
                                "dddddddddddd"
                                "fff";
    FieldValue v[sizeof(kinds) - 1];
    if (scanFields(p, end, kinds, v) != int(sizeof(kinds) - 1))
        nmeaError("GPGSA parse error!");
    info->fix = v[1].i;
    info->pdop = v[14].f;
    info->hdop = v[15].f;
    info->vdop = v[16].f;
    // Satellites are marked in the table that mergeGSV filled, so the result depends on the GSV
    // sentences merged before. The count is clamped to keep the loop inside the table.
    const int inView = std::min(std::max(info->satellitesInView, 0), int(NMEA_MAXSAT));
    int inUse = 0;
    for (int s = 0; s < inView; ++s) {
        nmea_satellite &sat = info->satellites[s];
        sat.inUse = 0;
        // A table entry with PRN 0 is skipped, because the empty places among the twelve fields
        // also read 0 and would match it.
        for (int k = 0; k < 12 && sat.prn != 0; ++k) {
            if (v[2 + k].i == sat.prn) {
                sat.inUse = 1;
                ++inUse;
                break;
            }
        }
    }
    info->satellitesInUse = inUse;
    info->mask |= NMEA_MASK_GSA;
}

void mergeGSV(const char *p, const char *end, _nmeaINFO *info)
{
    // Count, index, in view, then four of {PRN, elevation, azimuth, signal}.
    static const char kinds[] = "ddd"
                                "dddd"
                                "dddd"
                                "dddd"
                                "dddd";
    FieldValue v[sizeof(kinds) - 1];
    const int read = scanFields(p, end, kinds, v);
    const int count = v[0].i;
    const int index = v[1].i;
    // Sentence numbers are one digit and count from 1; anything else is
    // refused before it is used to place satellites in the table.
    if (count < 1 || count > 9 || index < 1 || index > count) {
        nmeaError("GPGSV parse error!");
        return;
    }
    // Each sentence carries up to four satellites. With 11 in view the third one has first = 8 and
    // here = 3, and needs 3 + 4 * 3 = 15 fields to be complete.
    const int inView = std::min(std::max(v[2].i, 0), int(NMEA_MAXSAT));
    const int first = (index - 1) * 4;
    const int here = std::min(std::max(inView - first, 0), 4);
    if (read < 3 + 4 * here)
        nmeaError("GPGSV parse error!");
    // The table holds NMEA_MAXSAT entries.
    if (first >= NMEA_MAXSAT)
        return;
    info->satellitesInView = inView;
    for (int k = 0; k < here && first + k < NMEA_MAXSAT; ++k) {
        nmea_satellite &sat = info->satellites[first + k];
        const int prn = v[3 + 4 * k].i;
        // The mark belonged to the satellite that held this entry before; the next GSA sentence
        // sets it for the new one.
        if (sat.prn != prn)
            sat.inUse = 0;
        sat.prn = prn;
        sat.elevation = v[4 + 4 * k].i;
        sat.azimuth = v[5 + 4 * k].i;
        sat.signal = v[6 + 4 * k].i;
    }
    info->mask |= NMEA_MASK_GSV;
}

void mergeRMC(const char *p, const char *end, _nmeaINFO *info)
{
    static const char kinds[] = "tcfcfcffDfcc";
    FieldValue v[sizeof(kinds) - 1];
    if (scanFields(p, end, kinds, v) != int(sizeof(kinds) - 1))
        nmeaError("GPRMC parse error!");
    if (!parseTime(v[0].text, &info->utc))
        nmeaError("GPRMC time parse error!");
    // Without a date the former day, month and year stay. The values follow struct tm, with months
    // from 0 and years from 1900: 94 stays 94 for 1994, and 24 becomes 124 for 2024.
    if (v[8].dated) {
        const int year = v[8].date[2];
        info->utc.day = v[8].date[0];
        info->utc.month = v[8].date[1] - 1;
        info->utc.year = year < 90 ? year + 100 : year;
    }
    info->latitude = signedDegrees(v[2].f, v[3].c, 'S');
    info->longitude = signedDegrees(v[4].f, v[5].c, 'W');
    info->direction = v[7].f;
    // Knots to km/h, the unit that mergeVTG takes from its own km/h field, so both sentences write
    // the same unit.
    info->speed = v[6].f * 1.852;
    // An 'A' only lifts "no signal" and "no fix" to 2; better values from GGA and GSA are kept. A
    // 'V' clears both, and any other status leaves them alone.
    if (v[1].c == 'A') {
        if (info->signal == 0)
            info->signal = 2;
        if (info->fix == 1)
            info->fix = 2;
    } else if (v[1].c == 'V') {
        info->signal = 0;
        info->fix = 1;
    }
    info->mask |= NMEA_MASK_RMC;
}

void mergeVTG(const char *p, const char *end, _nmeaINFO *info)
{
    static const char kinds[] = "fcfcfcfc";
    FieldValue v[sizeof(kinds) - 1];
    const int read = scanFields(p, end, kinds, v);
    if (read != int(sizeof(kinds) - 1))
        nmeaError("GPVTG parse error!");
    static const char units[4] = {'T', 'M', 'N', 'K'};
    for (int k = 0; k < 4; ++k) {
        // Only units that were read are compared. An empty unit field reads as 0 and does not
        // match, so such a sentence changes nothing in the record.
        if (2 * k + 1 < read && v[2 * k + 1].c != units[k]) {
            nmeaError("GPVTG parse error (format error)!");
            return;
        }
    }
    info->direction = v[0].f;
    info->declination = v[2].f;
    info->speed = v[6].f;
    info->mask |= NMEA_MASK_VTG;
}

// ---------------------------------------------------------------- the port

// Receiver messages, byte for byte. A receiver on a "ttyACM" port takes
// binary messages: a measurement every 100 ms, and the navigation settings
// for a car (automatic 2-D/3-D, 5 degrees minimum elevation, DOP masks 25.0,
// accuracy masks 100 m and 300 m). A receiver on a "ttyUSB" port takes text
// commands: 115200 baud, a firmware query, which sentences to send, and a
// fix every 100 ms.
const uint8_t kBinaryRate[14] = {0xb5, 0x62, 0x06, 0x08, 0x06, 0x00, 0x64,
                                 0x00, 0x01, 0x00, 0x01, 0x00, 0x7a, 0x12};
const uint8_t kBinaryNavigation[44] = {
    0xb5, 0x62, 0x06, 0x24, 0x24, 0x00, 0xff, 0xff, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x10,
    0x27, 0x00, 0x00, 0x05, 0x00, 0xfa, 0x00, 0xfa, 0x00, 0x64, 0x00, 0x2c, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x98};
const char kSetBaud[] = "$PMTK251,115200*1F\r\n";
const char kSetBaudAfterBreak[] = "\r\n$PMTK251,115200*1F\r\n";
const char kFirmwareQuery[] = "\r\n$PMTK605*31\r\n";
const char kSentenceSelection[] = "$PMTK314,0,1,0,10,10,10,0,0,0,0,0,0,0,0,0,0,0*18\r\n";
const char kFixRate[] = "$PMTK220,100*2F\r\n";

const char *const kSpeeds[3] = {"115200", "9600", "57600"};

// The grace is added to both clocks by initialize(), so a new receiver that sends nothing goes
// stale after 10 + 4 = 14 seconds.
enum {
    STALE_AFTER_US = 4000000,
    START_GRACE_US = 10000000,
    WRITE_TRIES = 50, // a full port is given 50 x 2 ms to take a message
    WRITE_RETRY_US = 2000,
    MAX_RESYNCS = 256,
};

void waitMs(int ms)
{
    ::usleep(useconds_t(ms) * 1000);
}

int64_t nowUs()
{
    return platform::monotonicUs();
}

} // namespace

// ---------------------------------------------------------------- public

int nmea_parse(const char *sentence, int length, _nmeaINFO *info)
{
    if (!sentence || !info)
        return 0;
    const int star = checkedStar(sentence, length);
    // A "*" at 6 or later ensures that the five type characters compared below lie before it.
    if (star < 6)
        return 0;
    const char *type = sentence + 1;
    const char *end = sentence + star;
    // The fields start after "$GPxxx,"; a sentence without that comma reads
    // no field at all.
    const char *fields = star > 6 && sentence[6] == ',' ? sentence + 7 : end + 1;
    if (std::memcmp(type, "GPGGA", 5) == 0)
        mergeGGA(fields, end, info);
    else if (std::memcmp(type, "GPGSA", 5) == 0)
        mergeGSA(fields, end, info);
    else if (std::memcmp(type, "GPGSV", 5) == 0)
        mergeGSV(fields, end, info);
    else if (std::memcmp(type, "GPRMC", 5) == 0)
        mergeRMC(fields, end, info);
    else if (std::memcmp(type, "GPVTG", 5) == 0)
        mergeVTG(fields, end, info);
    else
        return 0;
    return 1;
}

// Starts a record with no sentence merged, no signal and no fix. The system's UTC time stands in
// until a sentence brings its own, in the same struct tm form that mergeRMC writes.
void nmea_zero_INFO(_nmeaINFO *info)
{
    if (!info)
        return;
    std::memset(info, 0, sizeof(*info));
    const time_t now = std::time(nullptr);
    tm t{};
    gmtime_r(&now, &t);
    info->utc = _nmeaTIME{t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
    info->signal = 0;
    info->fix = 1;
}

gps::gps() : m_lastGoodUs(nowUs()), m_lastByteUs(m_lastGoodUs)
{
    std::snprintf(m_port, sizeof(m_port), "/dev/ttyUSB0");
    std::memset(m_line, 0, sizeof(m_line));
}

gps::~gps()
{
    deInitialize();
}

void gps::deInitialize()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

int gps::stty(const char *arguments)
{
    // Works on the port's path, not on m_file, so it can also be used after the port was closed.
    // The arguments go to the shell unquoted, which lets callers add redirections.
    const QString port = platform::shellQuote(platform::sysPath(QString::fromLocal8Bit(m_port)));
    return platform::shellSystem(QStringLiteral("stty -F ") + port + QLatin1Char(' ') +
                                 QString::fromLatin1(arguments));
}

bool gps::writePort(const void *data, int size)
{
    const char *p = static_cast<const char *>(data);
    int tries = 0;
    // The port is non-blocking, so a write may take part of the data or none. Any progress resets
    // the count: the limit of 50 * 2 = 100 ms applies to a standstill, not to the whole message.
    while (size > 0) {
        const ssize_t n = ::write(m_file, p, size_t(size));
        if (n > 0) {
            p += n;
            size -= int(n);
            tries = 0;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // A receiver that does not take its input must not hold up the display.
        if (++tries >= WRITE_TRIES) {
            vlog::info(lcSensors(), "GPS: port does not take data, %d bytes not sent\n", size);
            return false;
        }
        ::usleep(WRITE_RETRY_US);
    }
    return true;
}

void gps::drain()
{
    ::tcdrain(m_file);
}

bool gps::openPort(const char *name)
{
    std::snprintf(m_port, sizeof(m_port), "/dev/%s", name);
    m_realPort = platform::sysPath(QString::fromLocal8Bit(m_port)).toStdString();
    // O_NONBLOCK keeps run() from waiting in read(), O_NOCTTY keeps the port from becoming the
    // controlling terminal, and O_CLOEXEC keeps the descriptor out of the programs that stty()
    // starts.
    m_file = ::open(m_realPort.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_file < 0)
        return false;
    qCDebug(lcSensors) << "GPS: found port at" << QString::fromLocal8Bit(name);
    return true;
}

// Expects an open port. The text command goes out at 9600 baud before the port itself changes to
// 115200, and the binary messages follow at the new speed. No answer is awaited, so the first
// ttyACM port that opens is accepted.
bool gps::setupAcmReceiver()
{
    vlog::info(lcSensors(), "GPS: setting up uBlox\n");
    stty("9600 raw -icrnl -opost -echo");
    writePort(kSetBaud, int(sizeof(kSetBaud) - 1));
    waitMs(200);
    stty("115200");
    waitMs(300);
    writePort("\r\n", 2);
    writePort(kBinaryRate, int(sizeof(kBinaryRate)));
    writePort(kBinaryNavigation, int(sizeof(kBinaryNavigation)));
    return true;
}

// The index in kSpeeds of the speed at which the receiver sent "$GP", or -1.
int gps::detectBaud()
{
    vlog::info(lcSensors(), "GPS:chk %s\n", m_port);
    for (int s = 0; s < 3; ++s) {
        // The time is cut to whole seconds, so the test "<= 2" gives each speed between two and
        // three seconds, including the stty call and the pause below.
        const int64_t setAtS = nowUs() / 1000000;
        // With inpck on and both ignpar and parmrk off, a byte with a framing or parity error is
        // read as 0, which hints at a wrong speed. The input is flushed afterwards, so bytes
        // received at the former speed are not judged.
        stty(
            QStringLiteral("speed %1 raw -icrnl -opost inpck -ignpar -parmrk -echo 2>&1 >/dev/null")
                .arg(QLatin1String(kSpeeds[s]))
                .toLatin1()
                .constData());
        ::tcflush(m_file, TCIFLUSH);
        waitMs(100);
        vlog::info(lcSensors(), "GPS: chk %sb\n", kSpeeds[s]);
        int matched = 0;
        bool gotNul = false;
        // With diagnostics on, what came at this speed, as one line.
        std::string heard;
        const auto sayHeard = [&heard, s] {
            if (g_debuggingenabled && !heard.empty())
                vlog::debug(lcSensors(), "GPS: at %sb heard %s", kSpeeds[s], heard.c_str());
        };
        while (nowUs() / 1000000 - setAtS <= 2) {
            char c;
            const ssize_t n = ::read(m_file, &c, 1);
            if (n == 1) {
                if (g_debuggingenabled && heard.size() < GPS_LINE_SIZE) {
                    if (c == 0)
                        heard += "[FE]";
                    else if (c == '\r' || c == '\n')
                        heard += c == '\r' ? "\\r" : "\\n";
                    else
                        heard += c;
                }
                if (c == 0) {
                    vlog::info(lcSensors(), "GPS: got nul\n");
                    ::tcflush(m_file, TCIFLUSH);
                    gotNul = true;
                    matched = 0;
                } else {
                    static const char want[3] = {'$', 'G', 'P'};
                    // A "$" in the wrong place starts a new match instead of clearing it, so
                    // "$$GP" is found: matched goes 1, 1, 2, 3.
                    matched = c == want[matched] ? matched + 1 : (c == '$' ? 1 : 0);
                    if (matched == 3) {
                        sayHeard();
                        return s;
                    }
                }
                continue;
            }
            // Leaves only this speed's loop; the next speed is still tried.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                vlog::info(lcSensors(), "GPS: baud det errno %d\n", errno);
                break;
            }
            // Reached only when no byte is waiting. After a NUL the speed is given up early, once
            // the clock has passed into the next second.
            if (gotNul && nowUs() / 1000000 - setAtS >= 1)
                break;
            pollfd p{m_file, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        sayHeard();
    }
    return -1;
}

void gps::setupUsbReceiver(int speedIndex)
{
    writePort(kFirmwareQuery, int(sizeof(kFirmwareQuery) - 1));
    // Index 0 is 115200, where the receiver already is. Otherwise the command is sent at the
    // detected speed, and drain() waits until it has left the port; changing the port's speed
    // earlier would garble the bytes still going out.
    if (speedIndex != 0) {
        writePort(kSetBaudAfterBreak, int(sizeof(kSetBaudAfterBreak) - 1));
        drain();
        waitMs(10);
        writePort(kSetBaud, int(sizeof(kSetBaud) - 1));
        drain();
        waitMs(10);
        stty("speed 115200 2>&1 >/dev/null");
        drain();
        waitMs(1);
    }
    writePort(kSentenceSelection, int(sizeof(kSentenceSelection) - 1));
    drain();
    waitMs(100);
    writePort(kSentenceSelection, int(sizeof(kSentenceSelection) - 1));
    drain();
    writePort(kFixRate, int(sizeof(kFixRate) - 1));
    drain();
    waitMs(100);
    writePort(kFixRate, int(sizeof(kFixRate) - 1));
    drain();
    vlog::info(lcSensors(), "GPS: receiver set up");
}

bool gps::initialize()
{
    deInitialize();
    std::vector<std::string> names;
    const std::string dev = platform::sysPathStd("/dev");
    if (DIR *d = ::opendir(dev.c_str())) {
        while (const dirent *e = ::readdir(d)) {
            if (fnmatch("ttyUSB*", e->d_name, 0) == 0 || fnmatch("ttyACM*", e->d_name, 0) == 0)
                names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    // Sorting makes the choice independent of the directory's order. ttyACM ports come before
    // ttyUSB ports, and the first one accepted ends the search.
    std::sort(names.begin(), names.end());
    bool found = false;
    for (const std::string &name : names) {
        // The 6 stands for "/dev/" and the closing zero. A longer name would be cut by openPort()
        // and could name another device.
        if (name.size() + 6 > sizeof(m_port) || !openPort(name.c_str()))
            continue;
        if (std::strstr(m_port, "ttyACM")) {
            found = setupAcmReceiver();
            break;
        }
        const int speed = detectBaud();
        if (speed >= 0) {
            setupUsbReceiver(speed);
            found = true;
            break;
        }
        ::close(m_file);
        m_file = -1;
        // A failed detection leaves the port at the last speed tried, 57600; this sets it to
        // 115200.
        stty("speed 115200");
    }
    if (!found) {
        qCDebug(lcSensors) << "GPS: not found";
        m_file = -1;
        return false;
    }
    // Both times lie ahead of now, so the differences in run() and isQuiet() are negative during
    // the grace and nothing counts as stale.
    m_lastGoodUs = nowUs() + START_GRACE_US;
    m_lastByteUs = m_lastGoodUs;
    m_fill = 0;
    m_resyncs = 0;
    return true;
}

// Looks at bytes alone, so a receiver that sends unreadable text is not quiet, although run()
// reports it as stale.
bool gps::isQuiet() const
{
    return m_file >= 0 && nowUs() - m_lastByteUs > STALE_AFTER_US;
}

// Takes away only signal and fix; position, time and satellites keep their last values. A null
// info still sets the flag.
void gps::markStale(_nmeaINFO *info)
{
    m_stale = true;
    if (info) {
        info->signal = 0;
        info->fix = 1;
    }
}

// Takes one byte into the line buffer: 0, or -2 after too many
// resynchronisations in a row.
int gps::takeByte(char c, _nmeaINFO *info, int *sentences)
{
    // Until the buffer starts with "$", each byte replaces the first one, which drops the rest of
    // a line that was joined midway.
    if (m_fill == 0 || m_line[0] != '$') {
        m_line[0] = c;
        m_fill = 1;
    } else {
        m_line[m_fill++] = c;
    }
    if (c == '\n') {
        if (m_line[0] == '$') {
            // The fill is at most GPS_LINE_SIZE - 1 here, so the closing zero goes to that index
            // at the latest.
            m_line[m_fill] = 0;
            if (nmea_parse(m_line, m_fill, info)) {
                m_lastGoodUs = nowUs();
                if (m_stale)
                    vlog::info(lcSensors(), "+ GPS data ok\n");
                m_stale = false;
                ++*sentences;
            }
            // Any line that began with "$" and ended counts as being in step, even when its
            // checksum failed.
            m_resyncs = 0;
        }
        m_fill = 0;
        return 0;
    }
    if (m_fill < GPS_LINE_SIZE - 1)
        return 0;
    // No line end in sight: keep the text from the last "$", if any.
    int last = m_fill - 1;
    while (last > 0 && m_line[last] != '$')
        --last;
    if (last > 0) {
        std::memmove(m_line, m_line + last, size_t(m_fill - last));
        m_fill -= last;
    } else {
        // No later "$" was found, so the byte kept here is not one, and the next byte replaces it.
        m_line[0] = m_line[m_fill - 1];
        m_fill = 1;
    }
    if (++m_resyncs > MAX_RESYNCS) {
        m_resyncs = 1;
        return -2;
    }
    return 0;
}

int gps::takeBytes(const char *bytes, int size, _nmeaINFO *info)
{
    int sentences = 0;
    for (int i = 0; i < size; ++i) {
        if (takeByte(bytes[i], info, &sentences) < 0)
            return -2;
    }
    return sentences;
}

// Meant to be called again and again: gives the number of sentences merged, 0 when nothing new
// came, -1 when the data is stale, and -2 when the port is closed, gone or failing, or when the
// line buffer lost step too often.
int gps::run(_nmeaINFO *info)
{
    if (m_file < 0)
        return -2;
    // The node disappears when the receiver is unplugged, while the descriptor stays open. Closing
    // it here makes each later call return -2 until initialize() finds a port again.
    if (::access(m_realPort.c_str(), F_OK) != 0) {
        markStale(info);
        vlog::info(lcSensors(), "gps:m_file was %d\n", m_file);
        ::close(m_file);
        m_file = -1;
        return -2;
    }
    // What has arrived, in one call that never waits: more than a poll's
    // worth at the receiver's fastest speed fits, and what does not waits in
    // the port for the next poll.
    char bytes[GPS_READ_SIZE];
    const ssize_t n = ::read(m_file, bytes, sizeof bytes);
    // An empty port is no error: it goes on to the stale test below. After a real error the port
    // stays open.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        if (g_debuggingenabled) {
            const int err = errno;
            vlog::debug(lcSensors(), "GPS read: %s (errcode %d)", std::strerror(err), err);
        }
        return -2;
    }
    int sentences = 0;
    if (n > 0) {
        // The first byte also ends the grace for isQuiet(), as it replaces the time set ahead by
        // initialize().
        m_lastByteUs = nowUs();
        sentences = takeBytes(bytes, int(n), info);
        if (sentences < 0)
            return -2;
    }
    // A receiver that only sends what cannot be parsed goes stale as well.
    if (sentences == 0 && nowUs() - m_lastGoodUs > STALE_AFTER_US) {
        // Logged only on the change to stale; takeByte() clears the flag and logs the return at
        // the next good sentence.
        if (!m_stale)
            vlog::info(lcSensors(), "E GPS stale\n");
        markStale(info);
        return -1;
    }
    return sentences;
}
