#pragma once
// The one Qt object through which the main window uses the CAN link: it opens
// and closes the link, carries the notifications of the receive thread and of
// the playback thread into the main thread as queued signals, counts the
// notifications the main window had not yet acknowledged, and offers the
// controller operations of the running display: setting the controller's
// clock, switching a soft switch, copying a stored log off the controller and
// starting and stopping a log playback.
#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>

class QTimer;

#pragma pack(push, 1)
// One of the controller's soft switches.
struct soft_switch_record {
    uint32_t identifier; // 0xFFFFFFFF when the switch drives no output
    uint32_t word2;
    float value; // 0 off, 1 on
};
#pragma pack(pop)
static_assert(sizeof(soft_switch_record) == 12, "soft switch record is 12 bytes");

// Switch channels 1 to 10 of the screens.
extern soft_switch_record lcdSoftSwitches[10];

// How a log retrieval shows its progress. The link shows nothing itself:
// the caller that shows a dialog passes one of these.
class LogRetrievalProgress {
public:
    virtual ~LogRetrievalProgress() = default;
    // Before the first piece: the local file name and the log's size.
    virtual void begin(const QString &name, uint32_t size) = 0;
    // After each piece: the bytes received so far; false when the user
    // aborts.
    virtual bool advance(uint32_t received, uint32_t size) = 0;
    // When the retrieval ended, with its result code.
    virtual void end(int result) = 0;
    // While the log is looked for by its name (its record no longer holds
    // it): the records looked at so far of `records`; false when the user
    // aborts.
    virtual bool searching(const QString &name, uint32_t looked, uint32_t records) = 0;
};

class CanCommunications : public QObject {
    Q_OBJECT

public:
    explicit CanCommunications(QObject *parent = nullptr);
    ~CanCommunications() override;

    // Opens the link; 0, or -1 when it cannot be opened. A link that does not
    // open (no can0 yet, no bus process) is tried again about once a second
    // until it opens, or until DeInitialize; meanwhile openFailure() says why.
    // A bus that goes away after it opened is joined again the same way.
    int Initialize();
    void DeInitialize();
    int getSocket() const { return m_socket; }
    // Why can0 is not open ("can0: No such device"), empty while it is open
    // or was never asked to open.
    QString openFailure() const { return m_openFailure; }

    // Starts and stops a log playback; 0 or -1.
    int InitSimulator(QString path);
    int DeInitSimulator();

    QString channel_name(int channel);

    // The main window's acknowledgements of the two notifications.
    void rpmUpdateProcessed();
    void parameterUpdateProcessed();

    // Notifications; called on the receive thread or the playback thread.
    static void updateRPM(float value);
    static void updateParameters(unsigned long long clock);
    static void simulatorShutdown(int code);

    // Copies a stored log of the controller into `folder` under a cleaned
    // form of its name. The log is file `index` when that record holds
    // pFileName (ignoring case) or no name is given; else the one named
    // pFileName, searched for over the controller's records. 0 when done,
    // 107 when the log is still being written, 254 when the user aborted,
    // 255 when the local file could not be written, -1 when the log or the
    // local file cannot be had, else the exchange's code. Nothing is left
    // under the name unless the whole log arrived. `progress`, when given,
    // is told of the search and of every piece, and can abort both.
    int RetrieveLogFile(const char *pFileName, int index, const QString &folder,
                        LogRetrievalProgress *progress = nullptr);
    // Why the last RetrieveLogFile failed, in words, when the display could
    // tell (the log not found, the local file not made or not written);
    // empty after a success or a code of the controller's.
    QString retrieveFailure() const { return m_retrieveFailure; }

signals:
    // can0 opened on a later try, after Initialize had failed.
    void linkOpened();
    void RPMupdated(float);
    void Parameters_updated(unsigned long long);
    void Simulator_shutdown(int);
    void downloadProgress(float);
    void changeOutputProcessed(int channel, float value);

public slots:
    unsigned long getSimulatorTotRecords();
    unsigned long getSimulatorRecordsRead();
    unsigned long getSimulatorFilePos();
    unsigned long getSimulatorFileSize();
    // The same into the working directory.
    int RetrieveLogFile(const char *pFileName, int index);
    unsigned int missedUpdates();
    unsigned int missedRPMUpdates();
    // Sets the controller's clock to the display's local time; the code of
    // the exchange that failed, or 0.
    int setZARN_Clock();
    // Sets soft switch `channel` (1 to 10) and confirms the state the
    // controller reports, or else the one it is believed to have.
    void changeOutputRequest(int channel, float value);
    void sendAnnounceRequest();

    // Closes a link whose bus went away and joins the bus again as at
    // Initialize; nothing while the link is closed or its bus is there.
    Q_INVOKABLE void rejoinLostBus();

private:
    void retryOpen();

    QTimer *m_announceTimer;
    QTimer *m_reopenTimer;
    QString m_openFailure;
    QString m_retrieveFailure;
    int m_socket = 0;
};

// The one instance; null before it is made and after it is gone.
extern CanCommunications *cancommptr;

// Test hook: clears the notification counters and the soft-switch records.
void cancommunications_reset();

// The playback thread's end-of-playback notification.
void _Simulator_Shutdown(int code);

// A name for the local copy of a stored log: the controller's text field
// (bounded by its size, Latin-1) with everything that could leave the folder
// or confuse a shell or file dialog replaced by "_". Empty when nothing usable
// remains.
QString localLogFileName(const char *field, size_t size);
