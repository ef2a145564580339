#pragma once
// The optional GPS receiver: a USB serial port ("/dev/ttyUSB*" or
// "/dev/ttyACM*") that sends NMEA 0183 sentences. `gps` finds and configures
// the receiver, and the main window polls it every 100 ms; each poll reads
// what has arrived, one byte per read from the non-blocking port, and parses
// complete sentences into a fix record.
//
// Everything here runs in the main thread.
#include <cstdint>
#include <string>

enum { NMEA_MAXSAT = 36, GPS_LINE_SIZE = 256, GPS_PORT_SIZE = 4096 };
// The most one poll reads from the port: at 115200 baud some 11.5 kB come
// in a second, about 1.2 kB between two polls 100 ms apart.
enum { GPS_READ_SIZE = 4096 };

// Which sentences were merged into the record.
enum {
    NMEA_MASK_GGA = 0x1,
    NMEA_MASK_GSA = 0x2,
    NMEA_MASK_GSV = 0x4,
    NMEA_MASK_RMC = 0x8,
    NMEA_MASK_VTG = 0x10,
};

// UTC time of a fix.
struct _nmeaTIME {
    int year;  // since 1900
    int month; // 0 to 11
    int day;   // 1 to 31
    int hour;
    int minute;
    int second;
    int hundredths;
};

struct nmea_satellite {
    int prn;
    int inUse; // 1 when the fix uses it
    int elevation;
    int azimuth;
    int signal; // dB
};

// The fix record.
struct _nmeaINFO {
    int mask; // NMEA_MASK_* of the sentences merged
    _nmeaTIME utc;
    int signal; // 0 invalid, 1 fix, 2 differential
    int fix;    // 1 none, 2 2-D, 3 3-D
    double pdop;
    double hdop;
    double vdop;
    double latitude;  // degrees x 100 + minutes; negative south
    double longitude; // degrees x 100 + minutes; negative west
    double elevation; // m
    double speed;     // km/h
    double direction; // degrees, true
    double declination;
    int satellitesInUse;
    int satellitesInView;
    nmea_satellite satellites[NMEA_MAXSAT];
};
static_assert(sizeof(_nmeaTIME) == 28, "time record is 28 bytes");
static_assert(sizeof(_nmeaINFO) == 840, "fix record is 840 bytes");

// The receiver's state as the main window polls it and the display tick
// reads it.
extern _nmeaINFO info;

// Parses one sentence of `length` bytes ("$...*hh\r\n") into `info`. 1 when
// a known sentence was taken, else 0.
int nmea_parse(const char *sentence, int length, _nmeaINFO *info);
// Clears the record: time now (UTC), signal 0, fix 1.
void nmea_zero_INFO(_nmeaINFO *info);

class gps {
public:
    gps();
    ~gps();
    gps(const gps &) = delete;
    gps &operator=(const gps &) = delete;

    // Finds and configures a receiver; false when none answered.
    bool initialize();
    // Reads what the port has and parses complete sentences: the number of
    // sentences taken (0 or more), -1 when the data went stale, -2 on a read
    // error or a lost port.
    int run(_nmeaINFO *info);
    // A port is open.
    bool isPresent() const { return m_file >= 0; }
    // A port is open and its data is fresh.
    bool isValid() const { return m_file >= 0 && !m_stale; }
    // A port is open and nothing at all, not even a byte that does not
    // parse, came from it for as long as makes data stale.
    bool isQuiet() const;
    void deInitialize();

    // Takes bytes as if they had come from the port, through the line buffer
    // and the parser: the number of sentences taken, or -2 as run() gives
    // it after endless lines. For the fuzz harness, which has no receiver.
    int takeBytes(const char *bytes, int size, _nmeaINFO *info);

    // The logical path of the port ("/dev/ttyUSB0").
    const char *portPath() const { return m_port; }

private:
    bool openPort(const char *name);
    bool setupAcmReceiver();
    int detectBaud();
    void setupUsbReceiver(int speedIndex);
    bool writePort(const void *data, int size);
    void drain();
    int stty(const char *arguments);
    void markStale(_nmeaINFO *info);
    int takeByte(char c, _nmeaINFO *info, int *sentences);

    char m_port[GPS_PORT_SIZE];
    std::string m_realPort; // the port's path under the root folder
    int m_file = -1;
    int64_t m_lastGoodUs; // monotonic: the receiver may set the time of day
    int64_t m_lastByteUs;
    bool m_stale = true;

    char m_line[GPS_LINE_SIZE];
    int m_fill = 0;
    int m_resyncs = 0;
};
