#include "link/cancommunications.h"

#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/playback.h"
#include "link/runmode.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/safesave.h"
#include "platform/shell.h"

#include <QDebug>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <strings.h>

soft_switch_record lcdSoftSwitches[10];
CanCommunications *cancommptr = nullptr;

namespace {

// Guards cancommptr for the notifying threads and the counters below. A
// receiver connected directly may acknowledge from inside the emission, so
// the lock may be taken again by the thread that holds it. A standard mutex
// rather than Qt's, whose locking happens inside a library the thread
// checker cannot look into.
std::recursive_mutex mutex;
bool m_rpmUpdatePosted = false;
bool m_parameterUpdatePosted = false;
uint32_t m_missedRPMUpdates = 0;
uint32_t m_missedUpdates = 0;
uint32_t m_lastMissedRPMUpdates = 0;
uint32_t m_lastMissedUpdates = 0;

constexpr int kAnnounceIntervalMs = 15000;
// A bus that is not there at start (its interface comes up late, or the bus
// process starts after the display) is looked for again this often.
constexpr int kReopenIntervalMs = 1000;
constexpr uint32_t kPieceSize = 2032;
constexpr int kResultActiveLog = 107;
constexpr int kResultAborted = 254;
constexpr int kResultWriteFailed = 255;

void printTime(const char *label, time_t t)
{
    char text[32];
    vlog::info(lcLink(), "%s%s", label, ctime_r(&t, text));
}

// The offset of local time from UTC at `t`, seconds east.
long localOffset(time_t t)
{
    tzset();
    tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

constexpr int kSearchAborted = -2;

// The log `name` ignoring case: first the record at `index` (where the list
// showed it) with one request, then, when that record holds another log now,
// the controller's records one by one, skipping those it refuses as the list
// does, under `progress`. Without a name, the record at `index` whatever it
// holds. The index found, -1 when none can be had, kSearchAborted when the
// user stopped the search.
int findLogFile(const char *name, int index, uint32_t files, zarn_log_file_info *info,
                LogRetrievalProgress *progress)
{
    const bool named = name && *name;
    auto matches = [&](const zarn_log_file_info &record) {
        return strncasecmp(record.name, name, sizeof record.name) == 0;
    };
    if (index >= 0 && uint32_t(index) < files) {
        const int r = CAN_LOG_GetLogFileInfo(info, uint32_t(index));
        if (r == 0 && (!named || matches(*info)))
            return index;
        if (r != 0)
            vlog::info(lcLink(), " CAN_LOG_SaveLogFile() could not retrieve info at index %d\n",
                       index);
        if (!named)
            return -1;
    }
    if (!named)
        return -1;
    const uint32_t records = std::min<uint32_t>(files, LOG_FILES_MAX);
    const QString shown = QString::fromLatin1(name, qsizetype(strnlen(name, sizeof info->name)));
    int found = -1;
    CAN_LOG_WalkLogFiles(files, LOG_WALK_SKIP_REFUSED,
                         [&](uint32_t i, int r, const zarn_log_file_info &record) {
                             if (r == 0 && matches(record)) {
                                 *info = record;
                                 found = int(i);
                                 return false;
                             }
                             if (progress && !progress->searching(shown, i + 1, records)) {
                                 found = kSearchAborted;
                                 return false;
                             }
                             return true;
                         });
    return found;
}

// The request of one piece: the log's name (plain byte order on the wire),
// the position and the length.
struct PieceRequest {
    char name[24];
    uint32_t position;
    uint32_t length;
};
static_assert(sizeof(PieceRequest) == 32, "piece request is 32 bytes");

void parametersFromLink(uint64_t clock)
{
    CanCommunications::updateParameters(clock);
}

// On the receive thread: the bus is rejoined from the main thread.
void linkLostFromLink()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // By the slot's name: the call is then made up inside the toolkit's own
    // queue, which the thread checker sees as handed over whole.
    if (CanCommunications *bridge = cancommptr)
        QMetaObject::invokeMethod(bridge, "rejoinLostBus", Qt::QueuedConnection);
}

} // namespace

CanCommunications::CanCommunications(QObject *parent)
    : QObject(parent), m_announceTimer(new QTimer(this)), m_reopenTimer(new QTimer(this))
{
    m_reopenTimer->setInterval(kReopenIntervalMs);
    connect(m_reopenTimer, &QTimer::timeout, this, &CanCommunications::retryOpen);
    std::lock_guard<std::recursive_mutex> guard(mutex);
    cancommptr = this;
    m_parameterUpdatePosted = false;
    m_missedUpdates = 0;
}

CanCommunications::~CanCommunications()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (cancommptr == this)
        cancommptr = nullptr;
}

int CanCommunications::Initialize()
{
    setLinkNotifications(&CanCommunications::updateRPM, &parametersFromLink);
    setLinkLostNotification(&linkLostFromLink);
    if (CAN_Initialize() != 0) {
        const QString why = QStringLiteral("can0: ") + QString::fromLocal8Bit(std::strerror(errno));
        if (why != m_openFailure)
            qCDebug(lcLink) << " Cannot initialize CAN interface";
        m_openFailure = why;
        m_reopenTimer->start();
        return -1;
    }
    m_reopenTimer->stop();
    m_openFailure.clear();
    m_socket = can_socket;
    if (m_socket == 0) {
        qCDebug(lcLink) << " Can't open socket";
        return -1;
    }
    pollfd p{m_socket, POLLIN, 0};
    qCDebug(lcLink) << (::poll(&p, 1, 100) > 0 ? " CAN data already in buffer..."
                                               : " CAN bus is idle...");
    connect(m_announceTimer, &QTimer::timeout, this, &CanCommunications::sendAnnounceRequest,
            Qt::UniqueConnection); // opened again, it must not announce twice
    if (g_standalone_enabled) {
        sendAnnounceRequest();
        m_announceTimer->start(kAnnounceIntervalMs);
    }
    return 0;
}

void CanCommunications::retryOpen()
{
    // A log playing fills the live tables itself; the link opens after it.
    if (logPlaying())
        return;
    if (Initialize() == 0)
        emit linkOpened();
}

void CanCommunications::rejoinLostBus()
{
    // Only for the link that is open now, whose bus is gone.
    const int lost = CAN_Can0Lost();
    if (m_socket == 0 || lost == 0)
        return;
    CAN_DeInitialize();
    m_socket = 0;
    m_openFailure = QStringLiteral("can0: ") + QString::fromLocal8Bit(std::strerror(lost));
    qCDebug(lcLink) << " CAN bus lost, joining it again";
    // As at start-up: at once, then about once a second while it cannot;
    // a log playing fills the live tables itself and the link waits for it.
    if (logPlaying()) {
        m_reopenTimer->start();
        return;
    }
    retryOpen();
}

void CanCommunications::DeInitialize()
{
    m_reopenTimer->stop();
    m_openFailure.clear();
    CAN_DeInitialize();
    qCDebug(lcLink) << "can0:DeInitialized";
    m_socket = 0;
}

int CanCommunications::InitSimulator(QString path)
{
    qCDebug(lcLink) << "Starting Simulator :" << path;
    if (!cansimulator_open(path.toLocal8Bit().constData())) {
        qCDebug(lcLink) << " cansimulator_open failed";
        return -1;
    }
    return 0;
}

int CanCommunications::DeInitSimulator()
{
    return cansimulator_close();
}

unsigned long CanCommunications::getSimulatorTotRecords()
{
    return cansim_totalrecords;
}

unsigned long CanCommunications::getSimulatorRecordsRead()
{
    return cansim_recordsread;
}

unsigned long CanCommunications::getSimulatorFilePos()
{
    return cansim_filepos;
}

unsigned long CanCommunications::getSimulatorFileSize()
{
    return cansim_filesize;
}

QString CanCommunications::channel_name(int)
{
    return QStringLiteral("not done yet");
}

void CanCommunications::sendAnnounceRequest()
{
    CAN_SendAnnounceRequest();
}

void CanCommunications::rpmUpdateProcessed()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    m_rpmUpdatePosted = false;
}

void CanCommunications::parameterUpdateProcessed()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    m_parameterUpdatePosted = false;
}

unsigned int CanCommunications::missedUpdates()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return m_lastMissedUpdates;
}

unsigned int CanCommunications::missedRPMUpdates()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return m_lastMissedRPMUpdates;
}

// The lock is held across the emission so that the object cannot go away in
// between; a queued emission only posts an event.
void CanCommunications::updateRPM(float value)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!cancommptr) {
        qCDebug(lcLink) << "updateRPM, cancommptr not initialized";
        return;
    }
    if (m_rpmUpdatePosted) {
        ++m_missedRPMUpdates;
    } else {
        m_rpmUpdatePosted = true;
        m_lastMissedRPMUpdates = m_missedRPMUpdates; // a total since start
    }
    emit cancommptr->RPMupdated(value);
}

void CanCommunications::updateParameters(unsigned long long clock)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!cancommptr) {
        qCDebug(lcLink) << "updateParameters, cancommptr not initialized";
        return;
    }
    if (m_parameterUpdatePosted) {
        ++m_missedUpdates;
    } else {
        m_parameterUpdatePosted = true;
        m_lastMissedUpdates = m_missedUpdates; // the misses of the last interval
        m_missedUpdates = 0;
    }
    emit cancommptr->Parameters_updated(clock);
}

void CanCommunications::simulatorShutdown(int code)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!cancommptr) {
        qCDebug(lcLink) << "simulatorShutdown, cancommptr not initialized";
        return;
    }
    emit cancommptr->Simulator_shutdown(code);
}

void cancommunications_reset()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    m_rpmUpdatePosted = m_parameterUpdatePosted = false;
    m_missedRPMUpdates = m_missedUpdates = 0;
    m_lastMissedRPMUpdates = m_lastMissedUpdates = 0;
    std::memset(lcdSoftSwitches, 0, sizeof lcdSoftSwitches);
}

void _Simulator_Shutdown(int code)
{
    CanCommunications::simulatorShutdown(code);
}

int CanCommunications::setZARN_Clock()
{
    uint32_t zarnTime = 0;
    int r = zarnExchange(CMD_GET_CLOCK, 4, 0, 4, nullptr, 0, &zarnTime, 4, 1000, 2);
    if (r != 0) {
        vlog::info(lcLink(), "error, get clock returned %d\n", r);
        return r;
    }
    // The controller counts seconds of local time.
    const time_t now = time(nullptr);
    const long offset = localOffset(now);
    printTime("Current ZARN time: ", time_t(zarnTime) - offset);
    const uint32_t newTime = uint32_t(now + offset + 1);
    QThread::msleep(675);
    printTime("Setting ZARN time: ", time(nullptr));
    r = zarnExchange(CMD_SET_CLOCK, 5, 0, 4, &newTime, 4, nullptr, 0, 1000, 2);
    if (r != 0) {
        vlog::info(lcLink(), "set clock returned %d \n", r);
        std::fflush(stdout);
    }
    return r;
}

void CanCommunications::changeOutputRequest(int channel, float value)
{
    if (channel < 1 || channel > 10) {
        qCDebug(lcLink) << "zarn channel output request out of range:" << channel;
        return;
    }
    soft_switch_record &record = lcdSoftSwitches[channel - 1];
    const float previous = record.value;
    record.value = value;
    const uint32_t n = uint32_t(channel);
    const int written = zarnExchange(CMD_WRITE_SOFT_SWITCH, 0x4FF + n, 12 * n - 4, 4, &record.value,
                                     4, nullptr, 0, 1000, 2);
    soft_switch_record readBack;
    const int r = zarnExchange(CMD_READ_SOFT_SWITCH, 0x5FF + n, 12 * (n - 1), 12, nullptr, 0,
                               &readBack, 12, 200, 2);
    if (r == 0) {
        record = readBack;
        if (g_debuggingenabled) {
            if (record.identifier == 0xFFFFFFFFu)
                qCDebug(lcLink) << "output" << channel << "unassigned, value" << record.value;
            else
                qCDebug(lcLink) << "output" << channel << "ID" << record.identifier << "="
                                << record.value;
        }
    } else {
        vlog::info(lcLink(), "(E) error %d reading back switch status", r);
        // Without a read-back the switch shows what the controller accepted.
        record.value = written == 0 ? value : previous;
    }
    emit changeOutputProcessed(channel, record.value);
}

int CanCommunications::RetrieveLogFile(const char *pFileName, int index)
{
    return RetrieveLogFile(pFileName, index, QDir::currentPath());
}

int CanCommunications::RetrieveLogFile(const char *pFileName, int index, const QString &folder,
                                       LogRetrievalProgress *progress)
{
    m_retrieveFailure.clear();
    zarn_log_status status;
    int r = CAN_LOG_GetStatus(&status);
    if (r != 0)
        return r;
    zarn_log_file_info info;
    const int found = findLogFile(pFileName, index, status.numfiles, &info, progress);
    if (found < 0) {
        r = found == kSearchAborted ? kResultAborted : -1;
        if (r == -1)
            m_retrieveFailure = QStringLiteral("the log file was not found on the ECU");
        if (progress)
            progress->end(r);
        return r;
    }
    const QString name = localLogFileName(info.name, sizeof info.name);
    const uint32_t size = info.size;

    bPauseGaugeUpdates = 1;
    const int64_t startUs = platform::monotonicUs();
    vlog::info(lcLink(), " retrieving filename %s", name.toLatin1().constData());
    // Written beside its final name and renamed only when complete.
    platform::SafeSaveFile file(QDir(folder).filePath(name));
    if (name.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        m_retrieveFailure =
            name.isEmpty() ? QStringLiteral("the log file has no usable name")
                           : QStringLiteral("the file could not be made: ") + file.errorString();
        bPauseGaugeUpdates = 0;
        return -1;
    }

    if (progress)
        progress->begin(name, size);

    PieceRequest request{};
    std::memcpy(request.name, info.name, sizeof request.name);
    swapTextWords(request.name, sizeof request.name);
    QByteArray piece(int(kPieceSize), '\0');
    uint32_t pieceSize = kPieceSize;
    uint32_t position = 0;
    int errors = 0;
    r = 0;
    while (position < size) {
        const uint32_t n = std::min(pieceSize, size - position);
        request.position = position;
        request.length = n;
        // Every piece is asked with the same command word: its position rides
        // in the tag, which the controller echoes, so that a late or repeated
        // answer to an earlier piece is not taken for this one.
        r = zarnExchange(CMD_LOG_READ_PIECE, position, position, sizeof request, &request,
                         sizeof request, piece.data(), n, 500, 2);
        if (r == kResultActiveLog)
            break;
        if (r == 0) {
            if (file.write(piece.constData(), n) != qint64(n)) {
                vlog::info(lcLink(), " error writing chunk to file\n");
                r = kResultWriteFailed;
                break;
            }
            vlog::info(lcLink(), " want %u bytes at %u ... rec'd\n", n, position);
            position += n;
            errors = 0;
        } else {
            vlog::info(lcLink(), " want %u bytes at %u ... err can_command retval is %d\n", n,
                       position, r);
            if (pieceSize > 1024)
                pieceSize /= 2;
            if (errors > 2)
                break;
            ++errors;
        }
        if (progress && !progress->advance(position, size)) {
            vlog::info(lcLink(), " cancelled by user\n");
            r = kResultAborted;
            break;
        }
    }
    if (r == 0 && !file.commit())
        r = kResultWriteFailed;
    if (r == kResultWriteFailed)
        m_retrieveFailure = QStringLiteral("the file could not be written: ") + file.errorString();
    if (r != 0)
        file.cancelWriting();
    platform::shellSystem(QStringLiteral("sync"));
    const double seconds = double(platform::monotonicUs() - startUs) / 1e6;
    vlog::info(lcLink(), "done: received %d bytes in %f seconds (%f kB/sec) (%d)\n", int(size),
               seconds, seconds > 0 ? position / 1024.0 / seconds : 0.0, r);
    bPauseGaugeUpdates = 0;
    if (progress)
        progress->end(r);
    return r;
}

QString localLogFileName(const char *field, size_t size)
{
    QString name = QString::fromLatin1(field, qsizetype(strnlen(field, size)));
    for (QChar &c : name) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    }
    // No hidden files and no "." or "..", also behind leading blanks.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front().isSpace()))
        name.remove(0, 1);
    return name.trimmed();
}
