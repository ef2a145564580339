// The GPS receiver: the sentence parser as one table, and the port side
// against a receiver played on a pseudo-terminal linked into a temporary
// root: the line buffer, staleness and unplugging on the fake clock, baud
// detection through the recorded stty commands, a receiver that takes no
// input, and the configuration bytes each kind of receiver gets.
#include "link/runmode.h"
#include "platform/clock.h"
#include "sensors/gps.h"
#include "support/eventwait.h"
#include "support/nmeasentence.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Checks the sentence parser directly on a record, and the gps class through a pseudo-terminal
// whose far end a thread plays. A port test makes the temporary root, then the receiver, then the
// gps object, so they go away in the opposite order and the thread never outlives the root it
// reads commands from. The display's stty commands are recorded in the root, and the thread
// follows that record to decide whether its speed matches and it may speak. Tests that need exact
// input silence the thread, drain what is left and then send bytes themselves. Time limits run on
// a fake clock that moves only when a test or the receiver advances it, while waits for bytes use
// real time.
int parse(const QByteArray &s, _nmeaINFO *info)
{
    return nmea_parse(s.constData(), int(s.size()), info);
}

// One field of the record by name, for the table.
double field(const _nmeaINFO &i, const QByteArray &name)
{
    // The digits after the prefix are the slot in the satellite table, not the satellite's number:
    // prn3 reads slot 3, which may hold satellite 13.
    if (name.startsWith("prn"))
        return i.satellites[name.mid(3).toInt()].prn;
    if (name.startsWith("used"))
        return i.satellites[name.mid(4).toInt()].inUse;
    const struct {
        const char *name;
        double value;
    } fields[] = {{"mask", double(i.mask)},
                  {"year", double(i.utc.year)},
                  {"month", double(i.utc.month)},
                  {"day", double(i.utc.day)},
                  {"hour", double(i.utc.hour)},
                  {"minute", double(i.utc.minute)},
                  {"second", double(i.utc.second)},
                  {"hundredths", double(i.utc.hundredths)},
                  {"signal", double(i.signal)},
                  {"fix", double(i.fix)},
                  {"pdop", i.pdop},
                  {"hdop", i.hdop},
                  {"vdop", i.vdop},
                  {"lat", i.latitude},
                  {"lon", i.longitude},
                  {"elevation", i.elevation},
                  {"speed", i.speed},
                  {"direction", i.direction},
                  {"declination", i.declination},
                  {"inUse", double(i.satellitesInUse)},
                  {"inView", double(i.satellitesInView)}};
    for (const auto &f : fields) {
        if (name == f.name)
            return f.value;
    }
    // A misspelt name in the table stops the program, where a default of zero would let many rows
    // pass unnoticed.
    qFatal("no field %s", name.constData());
}

// Bodies only: sentence() turns them into what a receiver sends.
const QByteArray GGA_FIX = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
const QByteArray RMC_A = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A";
const QByteArray GSV_4 = "GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00";

// A receiver on a pseudo-terminal whose slave is linked at <root>/dev/<name>.
// Its thread answers like a receiver: it speaks at one speed, follows the
// stty commands the display records, and collects what the display writes.
// While the fake clock runs it moves the clock past a speed it does not
// speak, so the display's detection moves on at once.
class FakeReceiver {
public:
    // Any failure to set up the terminal returns before the spy descriptor is opened and the
    // thread started, so isValid() is false and nothing runs. The thread starts last because it
    // uses the descriptors set up above it.
    FakeReceiver(TempRoot &root, const char *name = "ttyUSB0") : m_root(root)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        // A new terminal edits lines, echoes and translates line ends. Raw mode lets binary
        // configuration and carriage returns through unchanged, and keeps the receiver from
        // hearing its own sentences echoed back.
        termios t{};
        ::tcgetattr(m_master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_master, TCSANOW, &t);
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
        m_slave = QByteArray(::ptsname(m_master));
        m_link = root.real(QStringLiteral("/dev/") + QLatin1String(name)).toLocal8Bit();
        ::symlink(m_slave.constData(), m_link.constData());
        // Held open so that the slave stays usable between the display's opens.
        m_spy = ::open(m_slave.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        m_thread = std::thread([this] { loop(); });
    }
    ~FakeReceiver()
    {
        // The thread must have ended before the descriptors are closed, since it reads and writes
        // the master until it sees the flag.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        unplug();
        if (m_spy >= 0)
            ::close(m_spy);
        if (m_master >= 0)
            ::close(m_master);
    }
    bool isValid() const { return m_spy >= 0; }
    // Only the link goes; the terminal pair stays open and readable, so the loss shows in the path
    // and not as a read error.
    void unplug() { ::unlink(m_link.constData()); }

    // The speed the receiver speaks at ("" = silent), and what it repeats.
    void speakAt(const char *speed, const QByteArray &line = sentence(RMC_A))
    {
        // Speed and line change under one lock, so the thread never sends the new line at the old
        // speed.
        std::lock_guard<std::mutex> g(m_mutex);
        m_speaks = speed;
        m_line = line;
    }
    // While this is off the thread leaves the display's bytes in the terminal, which then fills
    // up; it goes on speaking all the same.
    void setReading(bool reading) { m_reading = reading; }
    // Drops what waits on the display's side.
    void discard() { ::tcflush(m_spy, TCIFLUSH); }
    // Returns once the whole text has been taken. The master does not block, so a write may take
    // part of the text or nothing, and the rest is tried again after a millisecond. The caller's
    // thread does the writing without the lock; silence the receiver with speakAt("") first, or
    // its own line may land in the middle.
    void send(const QByteArray &bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n =
                ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else
                ::usleep(1000);
        }
    }
    // Hands out a copy, because the thread may append to the original as soon as the lock is
    // released.
    QByteArray heard()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_heard;
    }
    // How many bytes wait on the display's side.
    int waiting()
    {
        // Counts the bytes through the spy descriptor without taking them, so the display still
        // gets them all.
        int n = 0;
        return ::ioctl(m_spy, FIONREAD, &n) == 0 ? n : -1;
    }
    // True while bytes wait on the display's side.
    bool pending(int timeoutMs = 0)
    {
        pollfd p{m_spy, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }
    // Fills the display's way out until it takes no more.
    void fillOutput()
    {
        // Needs setReading(false) first, or the thread would keep emptying what is written here.
        // The descriptor is a separate non-blocking one, so a full terminal ends the inner loop
        // instead of hanging the test.
        const int fd = ::open(m_slave.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const QByteArray junk(4096, 'j');
        // The pty moves data along in the background: full is when no room
        // comes back for a while.
        for (;;) {
            while (::write(fd, junk.constData(), size_t(junk.size())) > 0) {
            }
            pollfd p{fd, POLLOUT, 0};
            // No room for 200 ms counts as full; if room does come back, the outer loop fills that
            // too.
            if (::poll(&p, 1, 200) == 0)
                break;
        }
        ::close(fd);
    }

private:
    void loop()
    {
        // Index of the first command not yet followed, so each recorded command takes effect once
        // and in order, even when several arrive between two rounds.
        int seen = 0;
        // The port's speed as the thread sees it. It starts equal to the default of m_speaks, so
        // the receiver talks before any command is recorded.
        QByteArray speed = "115200";
        while (!m_stop) {
            const QStringList commands = m_root.shell().commands();
            for (; seen < commands.size(); ++seen)
                follow(commands[seen].toLatin1(), &speed);
            if (m_reading) {
                char buf[512];
                ssize_t n;
                // The master does not block, so the loop ends when nothing is left and the thread
                // goes on to speak.
                while ((n = ::read(m_master, buf, sizeof(buf))) > 0) {
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_heard.append(buf, n);
                }
            }
            {
                // Held while writing, so nothing is sent once speakAt("") returns.
                std::lock_guard<std::mutex> g(m_mutex);
                // On a mismatch it stays silent. The result of the write is ignored: when the
                // display reads too slowly the line is cut short or lost, which is harmless as it
                // is repeated about every 10 ms.
                if (speed == m_speaks)
                    (void)::write(m_master, m_line.constData(), size_t(m_line.size()));
            }
            ::usleep(10000);
        }
    }
    void follow(const QByteArray &command, QByteArray *speed)
    {
        // Two forms occur. In "stty -F port speed 9600 raw ..." word 3 is "speed" and word 4 the
        // number; in "stty -F port 9600 raw ..." word 3 is the number itself.
        const QList<QByteArray> words = command.split(' ');
        if (words.size() < 4 || words[0] != "stty")
            return;
        // Only the form with both "speed" and "raw" is a probe step. Setting a speed outright must
        // not move the clock.
        const bool detecting = words[3] == "speed" && command.contains(" raw ");
        *speed = words[3] == "speed" ? words.value(4) : words[3];
        std::lock_guard<std::mutex> g(m_mutex);
        if (command.endsWith("speed 115200 2>&1 >/dev/null") && !command.contains(" raw "))
            m_speaks = "115200"; // told to change speed before the display follows
        // Three seconds in microseconds. With a receiver at 57600, the steps at 115200 and 9600
        // each move the clock and the third one does not, so no real time is spent on the wrong
        // speeds.
        if (detecting && *speed != m_speaks && platform::fakeClockActive())
            platform::advanceFakeClock(3000000);
    }

    // Held by reference and read by the thread, so the root must be made before the receiver and
    // outlive it.
    TempRoot &m_root;
    int m_master = -1;
    int m_spy = -1;
    QByteArray m_slave;
    QByteArray m_link;
    // Started in the constructor's body, by which time the members declared after it are
    // initialised too.
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reading{true};
    // Guards the speed, the line and the heard bytes below. The two flags above are atomic and
    // read without it.
    std::mutex m_mutex;
    QByteArray m_speaks = "115200";
    QByteArray m_line = sentence(RMC_A);
    QByteArray m_heard;
};

// Polls until `until` holds for the results so far; false on time-out.
bool pollUntil(gps &g, _nmeaINFO *info, FakeReceiver &rx, const std::function<bool(int)> &until)
{
    // At most 500 rounds of up to 10 ms, about five seconds of real time when nothing arrives. A
    // poll is made even when the wait found nothing, as staleness shows without any input.
    for (int i = 0; i < 500; ++i) {
        rx.pending(10);
        // The predicate sees every result, zero and negative ones included, so it can add up
        // sentences or wait for one particular code.
        if (until(g.run(info)))
            return true;
    }
    return false;
}

// The read calls this thread has made so far, as the kernel counts them
// (reading the count is one of them).
long readCalls()
{
    char text[512];
    // The thread's own counters, not the process's: the receiver's thread reads all the time and
    // would spoil the count.
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    if (n <= 0)
        return -1;
    // One byte of the buffer was kept back for this end mark, which strstr needs.
    text[n] = 0;
    const char *at = std::strstr(text, "syscr: ");
    // The 7 skips the label "syscr: " and leaves strtol at the number.
    return at ? std::strtol(at + 7, nullptr, 10) : -1;
}

// The diagnostic lines, each of them whole.
QList<QByteArray> wholeLines(const QByteArray &text)
{
    // Text that ends in a newline splits into one empty piece too many, which is dropped: "a\nb\n"
    // gives a and b. Empty lines in the middle stay, so that tests can object to them.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Builds the command as the display records it, with the port's real path inside the temporary
// root. It serves the ttyUSB0 port only.
QByteArray sttyLine(const TempRoot &root, const char *arguments)
{
    return "stty -F " + root.real("/dev/ttyUSB0").toLatin1() + " " + arguments;
}

} // namespace

class TestGps : public QObject {
    Q_OBJECT
private slots:
    // Chosen before the test body makes its receiver, whose thread checks for the fake clock
    // before advancing it.
    void init() { platform::useFakeClock(); }
    void cleanup() { platform::useRealClock(); }
    void parser_data();
    void parser();
    void lineBufferSkipsNoiseAndLongLines();
    void endlessLinesGiveUp();
    void pollReadsWhatArrivedInOneCall();
    void staleAndFreshOnTheMonotonicClock();
    void unpluggedPortIsLost();
    void findsReceiverAtThirdSpeed();
    void receiverTakingNoInputDoesNotHang();
    void probeSaysWhatItHeardInOneDebugLine_data();
    void probeSaysWhatItHeardInOneDebugLine();
    void acmReceiverGetsBinaryConfiguration();
    void noPortNoReceiver();
};

void TestGps::parser_data()
{
    QTest::addColumn<QByteArray>("before"); // sentence body parsed first
    QTest::addColumn<QByteArray>("raw");    // the sentence as sent
    // The result is 1 for a recognised sentence even when its content is refused; such rows tell
    // the refusal by mask=0.
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("expect"); // "field=value ..."

    // Latitude and longitude stay as sent, degrees and minutes run together: 4807.038 is 48
    // degrees 7.038 minutes.
    QTest::newRow("GGA") << QByteArray() << sentence(GGA_FIX) << 1
                         << QByteArray("mask=1 hour=12 minute=35 second=19 signal=1 hdop=0.9 "
                                       "elevation=545.4 lat=4807.038 lon=1131");
    // South and west turn the sign of the values.
    QTest::newRow("GGA south west")
        << QByteArray() << sentence("GPGGA,123519.25,4807.038,S,01131.000,W,2,08,0.9,545.4,M,,,,")
        << 1 << QByteArray("lat=-4807.038 lon=-1131 signal=2 hundredths=25");
    // Dropping the last two characters removes the carriage return and line feed, and the sentence
    // no longer counts as complete.
    QByteArray noEnd = sentence(GGA_FIX);
    noEnd.chop(2);
    QTest::newRow("GGA without line end")
        << QByteArray() << noEnd << 0 << QByteArray("mask=0 signal=0");
    QByteArray badSum = sentence(GGA_FIX);
    // Counted from the end, the line feed, the carriage return and then the last checksum digit.
    // Swapping it for a different digit makes the sum wrong whatever it was.
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    QTest::newRow("bad checksum") << QByteArray() << badSum << 0 << QByteArray("mask=0");
    QTest::newRow("second dollar")
        << QByteArray() << sentence("GPGGA,1$GPGGA," + GGA_FIX) << 0 << QByteArray("mask=0");
    QTest::newRow("unknown type") << QByteArray() << sentence("GPZDA,123519,04,07,2021,00,00") << 0
                                  << QByteArray("mask=0");
    // The sentence stops after the latitude's hemisphere, and the latitude reads 0, not the value
    // the earlier sentence left behind.
    QTest::newRow("long time field")
        << GGA_FIX << sentence("GPGGA,123519.000000000000000000000000000000000000,4807.038,N") << 1
        << QByteArray("mask=1 hour=12 minute=35 lat=0");
    // A number of 19 digits or more does not fit the reader's 64-bit
    // integer: the field is refused and the value stays zero.
    QTest::newRow("GGA 19-digit latitude")
        << QByteArray()
        << sentence("GPGGA,123519,99999999999999999999,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
        << 1 << QByteArray("mask=1 lat=0 lon=0");
    QTest::newRow("GGA 19-digit fraction")
        << QByteArray()
        << sentence("GPGGA,123519,4807.038,N,.9999999999999999999,E,1,08,0.9,545.4,M,46.9,M,,") << 1
        << QByteArray("mask=1 lat=4807.038 lon=0");
    // Four digits before the point and fourteen after it make 18, which still fits.
    QTest::newRow("GGA 18 digits")
        << QByteArray()
        << sentence("GPGGA,123519,4807.03800000000000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") << 1
        << QByteArray("mask=1 lat=4807.038 lon=1131");
    QTest::newRow("RMC valid raises fix") << QByteArray() << sentence(RMC_A) << 1
                                          << QByteArray("mask=8 signal=2 fix=2 direction=84.4");
    // A void sentence takes back the fix the earlier sentence gave, and still counts as a
    // recognised one.
    QTest::newRow("RMC void after GGA fix")
        << GGA_FIX << sentence("GPRMC,123520,V,4807.038,N,01131.000,E,0.0,0.0,230394,,,N") << 1
        << QByteArray("mask=8 signal=0 fix=1");
    // Knots become kilometres per hour: 10 x 1.852 = 18.52.
    QTest::newRow("RMC knots") << QByteArray()
                               << sentence(
                                      "GPRMC,123519,A,4807.038,N,01131.000,E,10.0,0.0,150321,,,A")
                               << 1 << QByteArray("speed=18.52");
    // Years count from 1900 and months from 0, as in the C library's struct tm: 150321 gives year
    // 121 and month 2.
    QTest::newRow("RMC date")
        << QByteArray()
        << sentence("GPRMC,081836.5,A,3751.65,S,14507.36,E,000.0,360.0,150321,011.8,W,A") << 1
        << QByteArray(
               "year=121 month=2 day=15 hour=8 minute=18 second=36 hundredths=5 lat=-3751.65");
    // Two-digit years are split between centuries: 94 stays 94 for 1994, while 21 in the row above
    // became 121.
    QTest::newRow("RMC last century")
        << QByteArray() << sentence(RMC_A) << 1 << QByteArray("year=94 month=2 day=23");
    QTest::newRow("GSV") << QByteArray() << sentence(GSV_4) << 1
                         << QByteArray("mask=4 inView=11 prn0=3 prn3=13 prn4=0");
    QTest::newRow("GSV index 0")
        << QByteArray()
        << sentence("GPGSV,3,0,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00") << 1
        << QByteArray("mask=0 inView=0 inUse=0 declination=0 prn0=0");
    // Each sentence fills four slots starting at (index - 1) x 4, so index 9 fills 32 to 35. The
    // 40 announced are cut to 36, the number the table has room for.
    QTest::newRow("GSV 40 in view")
        << QByteArray()
        << sentence("GPGSV,9,9,40,33,03,111,00,34,15,270,00,35,01,010,00,36,06,292,00") << 1
        << QByteArray("mask=4 inView=36 prn32=33 prn35=36");
    // Index 10 would start at slot 36, just past the end of the table.
    QTest::newRow("GSV past the table")
        << QByteArray()
        << sentence("GPGSV,10,10,40,37,03,111,00,38,15,270,00,39,01,010,00,40,06,292,00") << 1
        << QByteArray("mask=0 inView=0");
    // An index or count beyond one digit is refused before it is used to
    // find the satellites' place in the table.
    QTest::newRow("GSV huge index")
        << QByteArray()
        << sentence(
               "GPGSV,536870913,536870913,4,33,03,111,00,34,15,270,00,35,01,010,00,36,06,292,00")
        << 1 << QByteArray("mask=0 inView=0");
    QTest::newRow("GSV two-digit count")
        << QByteArray()
        << sentence("GPGSV,10,2,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00") << 1
        << QByteArray("mask=0 inView=0 prn4=0");
    // Index 3 of 2 would start at slot 8, which therefore must stay empty.
    QTest::newRow("GSV index past count")
        << QByteArray()
        << sentence("GPGSV,2,3,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00") << 1
        << QByteArray("mask=0 inView=0 prn8=0");
    // A short sentence keeps what it has: the second satellite's number is stored even though its
    // other fields are cut off.
    QTest::newRow("GSV too few fields") << QByteArray() << sentence("GPGSV,3,1,11,03,03,111,00,04")
                                        << 1 << QByteArray("mask=4 inView=11 prn0=3 prn1=4 prn2=0");
    // Satellites are matched by number against those in view: 04 sits in slot 1 and 13 in slot 3,
    // so those two are marked and slot 0 is not.
    QTest::newRow("GSA marks satellites in use")
        << GSV_4 << sentence("GPGSA,A,3,04,13,,,,,,,,,,,2.5,1.3,2.1") << 1
        << QByteArray("mask=2 fix=3 pdop=2.5 hdop=1.3 vdop=2.1 inUse=2 used0=0 used1=1 used3=1");
    // The speed comes from the kilometre field, 10.2, and not from the 5.5 knots before it.
    QTest::newRow("VTG") << QByteArray() << sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K") << 1
                         << QByteArray("mask=16 direction=54.7 declination=34.4 speed=10.2");
    QTest::newRow("VTG wrong unit")
        << QByteArray() << sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,X") << 1
        << QByteArray("mask=0 speed=0 direction=0");
}

void TestGps::parser()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expect);
    // Heap-allocated and exactly sized, so a write outside the record shows.
    auto info = std::make_unique<_nmeaINFO>();
    nmea_zero_INFO(info.get());
    if (!before.isEmpty())
        QCOMPARE(parse(sentence(before), info.get()), 1);
    // Cleared so that the mask tells what the second sentence alone contributed; the other fields
    // keep what the first one set.
    info->mask = 0;
    QTEST(parse(raw, info.get()), "result");
    for (const QByteArray &pair : expect.split(' ')) {
        const QList<QByteArray> kv = pair.split('=');
        const double got = field(*info, kv[0]);
        // A small tolerance, since scaled and decimal values such as 18.52 need not come out bit
        // for bit.
        QVERIFY2(qAbs(got - kv[1].toDouble()) < 1e-9,
                 (pair + " but got " + QByteArray::number(got, 'g', 12)).constData());
    }
}

void TestGps::lineBufferSkipsNoiseAndLongLines()
{
    TempRoot root;
    FakeReceiver rx(root);
    QVERIFY(rx.isValid());
    gps g;
    // The receiver already speaks at 115200, the first speed tried, so detection succeeds before
    // it is silenced.
    QVERIFY(g.initialize());
    rx.speakAt("");
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    // Takes out sentences sent before the silence, until none has waited for 50 ms; a leftover one
    // would be counted among those sent below.
    while (rx.pending(50))
        g.run(&info);

    int taken = 0;
    const auto count = [&](int r) {
        // Negative results add nothing, and the two sentences may come from one poll or from two.
        taken += qMax(r, 0);
        return taken >= 2;
    };
    // Noise, a broken sentence and a 300-byte line, then two good sentences.
    rx.send("\x01\xff garbage\r\n$GPRMC,12" + QByteArray(300, 'A') + "\r\n" + sentence(GGA_FIX) +
            "$$$" + QByteArray(300, 'B') + sentence(RMC_A));
    // The last good sentence follows the long line with no line end between them, so the reader
    // has to start afresh at its dollar sign.
    QVERIFY(pollUntil(g, &info, rx, count));
    QCOMPARE(info.mask, NMEA_MASK_GGA | NMEA_MASK_RMC);
    // The GGA sentence sets 1, and the valid RMC sentence after it leaves that in place.
    QCOMPARE(info.signal, 1);
    QVERIFY(g.isValid());
}

void TestGps::endlessLinesGiveUp()
{
    TempRoot root;
    FakeReceiver rx(root);
    gps g;
    QVERIFY(g.initialize());
    rx.speakAt("");
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    while (rx.pending(50))
        g.run(&info);

    // 255 bytes make one resynchronisation; 256 in a row are still borne.
    const QByteArray endless = "$" + QByteArray(254, 'x');
    // Keeps the lowest result seen; it stays 0 as long as the reader never gives up.
    int worst = 0;
    int taken = 0;
    for (int i = 0; i < 256; ++i) {
        rx.send(endless);
        worst = qMin(worst, g.run(&info));
    }
    rx.send(sentence(GGA_FIX));
    QVERIFY(pollUntil(g, &info, rx, [&](int r) {
        worst = qMin(worst, r);
        return (taken += qMax(r, 0)) > 0;
    }));
    // 256 overlong lines followed by a good one never gave a negative result.
    QCOMPARE(worst, 0);
    // The count starts again after a line; 257 in a row give up.
    for (int i = 0; i < 257; ++i) {
        rx.send(endless);
        worst = qMin(worst, g.run(&info));
    }
    // The terminal passes bytes on in the background, so the last of them may reach the reader
    // only after the loop; then the giving up is waited for here.
    if (worst == 0)
        QVERIFY(pollUntil(g, &info, rx, [&](int r) { return r == -2; }));
    else
        QCOMPARE(worst, -2);
}

// A poll never waits and takes what has arrived in one read of the port,
// however many bytes that is: the receiver's ten sentences a second cost
// the display ten reads, not one a byte.
void TestGps::pollReadsWhatArrivedInOneCall()
{
    TempRoot root;
    FakeReceiver rx(root);
    gps g;
    QVERIFY(g.initialize());
    rx.speakAt("");
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    while (rx.pending(50))
        g.run(&info);

    const QByteArray sentences = sentence(GGA_FIX) + sentence(RMC_A) + sentence(GSV_4);
    rx.send(sentences);
    // Every byte must have crossed the terminal first, or the poll would find only part of them
    // and return fewer than three.
    QVERIFY(waitUntil([&] { return rx.waiting() >= sentences.size(); }, 20000));
    const long counting = readCalls() - readCalls(); // the count's own read, negated
    const long before = readCalls();
    QCOMPARE(g.run(&info), 3);
    // If the poll reads once, the two counts differ by 2, its read and the count's own; adding -1
    // leaves 1.
    const long reads = readCalls() - before + counting;
    QVERIFY2(reads == 1, qPrintable(QStringLiteral("%1 reads").arg(reads)));
    QCOMPARE(info.mask, NMEA_MASK_GGA | NMEA_MASK_RMC | NMEA_MASK_GSV);
    // Nothing there: one read, which does not wait.
    const long idle = readCalls();
    QCOMPARE(g.run(&info), 0);
    QCOMPARE(readCalls() - idle + counting, 1L);
}

void TestGps::staleAndFreshOnTheMonotonicClock()
{
    TempRoot root;
    FakeReceiver rx(root);
    gps g;
    QVERIFY(g.initialize());
    rx.speakAt("");
    // Removes what was sent before the silence, so that no sentence can end the start grace early.
    rx.discard();
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    // Set by hand so that the resets on going stale can be seen.
    info.signal = 2;
    info.fix = 3;

    OutputCapture err;
    // Without any sentence the start grace holds: 10 s, then the usual 4 s.
    platform::advanceFakeClock(14000000);
    QCOMPARE(g.run(&info), 0);
    QCOMPARE(info.fix, 3);
    // Exactly 14 seconds was still in time; one millisecond more is too late.
    platform::advanceFakeClock(1000);
    QCOMPARE(g.run(&info), -1);
    QVERIFY(!g.isValid());
    // Stale is not lost: the port is still there and later sentences revive it, as the next step
    // shows.
    QVERIFY(g.isPresent());
    QCOMPARE(info.signal, 0);
    QCOMPARE(info.fix, 1);

    rx.send(sentence(RMC_A));
    QVERIFY(pollUntil(g, &info, rx, [](int r) { return r == 1; }));
    QVERIFY(g.isValid());
    QCOMPARE(err.text().count("+ GPS data ok\n"), 1);
    platform::advanceFakeClock(4000000);
    QCOMPARE(g.run(&info), 0);
    QVERIFY(g.isValid());
    platform::advanceFakeClock(1000);
    QCOMPARE(g.run(&info), -1);
    QCOMPARE(g.run(&info), -1);
    QVERIFY(!g.isValid());
    // Three polls have returned -1 by now, yet the message stands once: it is not repeated for
    // each stale poll.
    QCOMPARE(err.text().count("E GPS stale\n"), 1);

    // Sentences that cannot be used do not keep the data fresh.
    rx.send(sentence(RMC_A));
    QVERIFY(pollUntil(g, &info, rx, [](int r) { return r == 1; }));
    platform::advanceFakeClock(4001000);
    QByteArray bad = sentence(RMC_A);
    // Spoils the last letter of the sentence type, so the line is complete but cannot be used.
    bad[5] = 'X';
    rx.send(bad + bad);
    // The bytes do arrive, but only a usable sentence renews the time of the last data.
    QVERIFY(pollUntil(g, &info, rx, [](int r) { return r == -1; }));
    QCOMPARE(err.text().count("E GPS stale\n"), 2);
}

void TestGps::unpluggedPortIsLost()
{
    TempRoot root;
    FakeReceiver rx(root);
    gps g;
    QVERIFY(g.initialize());
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    QVERIFY(pollUntil(g, &info, rx, [](int r) { return r > 0; }));
    QCOMPARE(info.fix, 2);
    rx.unplug();
    OutputCapture err;
    // -2 means the port is gone, as against -1 for stale data, and comes on the very next poll
    // without the clock moving.
    QCOMPARE(g.run(&info), -2);
    QVERIFY(!g.isPresent());
    QVERIFY(!g.isValid());
    QCOMPARE(info.signal, 0);
    QCOMPARE(info.fix, 1);
    QVERIFY(err.text().startsWith("gps:m_file was "));
    // The loss lasts: later polls keep saying -2.
    QCOMPARE(g.run(&info), -2);
}

void TestGps::findsReceiverAtThirdSpeed()
{
    TempRoot root;
    FakeReceiver rx(root);
    // Set before initialize(), so the first two speeds tried meet silence.
    rx.speakAt("57600");
    gps g;
    OutputCapture err;
    QVERIFY(g.initialize());
    QVERIFY(g.isPresent());
    QCOMPARE(QByteArray(g.portPath()), QByteArray("/dev/ttyUSB0"));
    const char *detect = "raw -icrnl -opost inpck -ignpar -parmrk -echo 2>&1 >/dev/null";
    // Three probe steps in the order tried, then the plain command by which the display follows
    // the receiver to 115200.
    const QStringList expected = {
        sttyLine(root, "speed 115200 ") + detect, sttyLine(root, "speed 9600 ") + detect,
        sttyLine(root, "speed 57600 ") + detect, sttyLine(root, "speed 115200 2>&1 >/dev/null")};
    QCOMPARE(root.shell().commands(), expected);
    const QByteArray text = err.text();
    QVERIFY(
        text.contains("GPS:chk /dev/ttyUSB0\nGPS: chk 115200b\nGPS: chk 9600b\nGPS: chk 57600b\n"));
    QVERIFY(wholeLines(text).contains("GPS: receiver set up"));
    QVERIFY2(!wholeLines(text).contains(QByteArray()), text.constData());

    const QByteArray output = "$PMTK314,0,1,0,10,10,10,0,0,0,0,0,0,0,0,0,0,0*18\r\n";
    const QByteArray rate = "$PMTK220,100*2F\r\n";
    // The order is part of the check: one query, then the speed change, the output choice and the
    // rate, each sent twice.
    const QByteArray all = "\r\n$PMTK605*31\r\n\r\n$PMTK251,115200*1F\r\n$PMTK251,115200*1F\r\n" +
                           output + output + rate + rate;
    // The receiver's thread collects the bytes in its own time, so the comparison waits until
    // enough of them are there.
    QVERIFY(waitUntil([&] { return rx.heard().size() >= all.size(); }));
    QCOMPARE(rx.heard(), all);
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    // Sentences still arrive after the speed change, which shows that both sides moved to 115200
    // together.
    QVERIFY(pollUntil(g, &info, rx, [](int r) { return r > 0; }));
}

void TestGps::receiverTakingNoInputDoesNotHang()
{
    TempRoot root;
    FakeReceiver rx(root);
    // Must come before the filling, or the thread would empty the terminal again.
    rx.setReading(false);
    rx.fillOutput();
    gps g;
    OutputCapture err;
    QVERIFY(g.initialize());
    // The 15 bytes are the first query with its line ends: 2 + 11 + 2.
    QVERIFY2(err.text().contains("GPS: port does not take data, 15 bytes not sent\n"),
             err.text().constData());
    QVERIFY(wholeLines(err.text()).contains("GPS: receiver set up"));
}

// With diagnostics on, what the probe hears at each speed is one debug line,
// not a line a byte among the probe's own lines.
void TestGps::probeSaysWhatItHeardInOneDebugLine_data()
{
    QTest::addColumn<bool>("debugShown");
    QTest::newRow("debug lines shown") << true;
    QTest::newRow("debug lines filtered out") << false;
}

void TestGps::probeSaysWhatItHeardInOneDebugLine()
{
    QFETCH(bool, debugShown);
    TempRoot root;
    FakeReceiver rx(root);
    rx.speakAt("9600");
    QLoggingCategory::setFilterRules(debugShown ? QStringLiteral("veltra.sensors.debug=true")
                                                : QStringLiteral("veltra.sensors.debug=false"));
    // On in both rows, so the logging filter alone decides whether the debug line shows.
    g_debuggingenabled = 1;
    // A failed check returns from the test early, and the guard still puts the flag and the filter
    // rules back for the tests that follow.
    const auto restore = qScopeGuard([] {
        g_debuggingenabled = 0;
        QLoggingCategory::setFilterRules(QString());
    });
    gps g;
    OutputCapture err;
    QVERIFY(g.initialize());
    const QList<QByteArray> lines = wholeLines(err.text());
    int heard = 0;
    for (const QByteArray &line : lines) {
        // Catches output made piece by piece: stray empty lines, or lines that begin with a
        // bracket.
        QVERIFY2(!line.isEmpty() && !line.startsWith('['), line.constData());
        if (line.startsWith("GPS: at 9600b heard ")) {
            ++heard;
            QVERIFY2(line.contains("$GP"), line.constData());
        }
    }
    QCOMPARE(heard, debugShown ? 1 : 0);
    QVERIFY(lines.contains("GPS: receiver set up"));
}

void TestGps::acmReceiverGetsBinaryConfiguration()
{
    TempRoot root;
    FakeReceiver rx(root, "ttyACM0");
    gps g;
    QVERIFY(g.initialize());
    QCOMPARE(QByteArray(g.portPath()), QByteArray("/dev/ttyACM0"));
    const QByteArray port = root.real("/dev/ttyACM0").toLatin1();
    // No speeds are tried on this kind of port: it is set to 9600 and then to 115200. Neither
    // command has the word "speed", so the receiver does not take them for probe steps.
    QCOMPARE(root.shell().commands(),
             QStringList({"stty -F " + port + " 9600 raw -icrnl -opost -echo",
                          "stty -F " + port + " 115200"}));
    const QByteArray rate = QByteArray::fromHex("b562060806006400010001007a12");
    const QByteArray nav5 = QByteArray::fromHex("b56206242400ffff0403000000001027000005"
                                                "00fa00fa0064002c01") +
                            QByteArray(14, '\0') + QByteArray::fromHex("1498");
    // Guards the typed bytes themselves: 28 at the front, 14 zeros and 2 at the end.
    QCOMPARE(nav5.size(), 44);
    // The text command goes out once and first, before the two binary messages.
    const QByteArray all = "$PMTK251,115200*1F\r\n\r\n" + rate + nav5;
    QVERIFY(waitUntil([&] { return rx.heard().size() >= all.size(); }));
    QCOMPARE(rx.heard(), all);
}

void TestGps::noPortNoReceiver()
{
    TempRoot root;
    // A serial port does exist, but under a name that is not tried, so no receiver is found.
    QVERIFY(root.writeFile("/dev/ttyS0", ""));
    gps g;
    QVERIFY(!g.initialize());
    QVERIFY(!g.isPresent());
    QVERIFY(!g.isValid());
    _nmeaINFO info;
    nmea_zero_INFO(&info);
    QCOMPARE(info.fix, 1);
    QCOMPARE(g.run(&info), -2);
    // With no candidate port, no speed command may be issued at all.
    QVERIFY(root.shell().commands().isEmpty());
}

QTEST_GUILESS_MAIN(TestGps)
#include "tst_gps.moc"
