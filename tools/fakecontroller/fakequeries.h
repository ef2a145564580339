#pragma once
// The controller's side of the display's fixed queries, plugged into a
// FakeController: system information (83), display configuration (66), the
// clock (75, 76), the soft switches (210, 211) and the logs the controller
// stores (37 to 41, 204, 205). The I/O definition is a configuration block:
// FakeBlocks answers its reads and CRC.
//
// Records are set in the display's order (host-order words) and held as the
// controller sends them (every word byte-reversed, FakeController::swapped),
// except text fields of the log records and names in log requests, which
// travel in plain byte order.
//
// Its handlers refer to it; on destruction they are replaced by ones that
// answer "unknown command", so it may go while the controller still runs.
#include "fakecontroller/fakecontroller.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class FakeQueries {
public:
    struct LogFile {
        QByteArray name; // at most 24 bytes
        QByteArray contents;
    };

    // Installs every handler and image: a controller of firmware 6.0, type 1,
    // with an empty display configuration, ten unassigned soft switches and no
    // logs.
    explicit FakeQueries(FakeController &ecu);
    ~FakeQueries();
    FakeQueries(const FakeQueries &) = delete;
    FakeQueries &operator=(const FakeQueries &) = delete;

    void setSystemInfo(uint32_t serial, uint32_t firmware, int32_t type, uint32_t datecode = 0);
    // One 32-bit word of the system information at byte `offset` (display's
    // order), keeping the rest of the record.
    void setSystemInfoWord(int offset, uint32_t value);
    // User input `number` (1 to 80) of the display configuration; also marks
    // the user inputs and outputs as configured.
    void setInput(int number, const QByteArray &name, bool inUse = true);
    // The units text of user input `number` (at most 16 bytes).
    void setInputUnits(int number, const QByteArray &units);
    // User output `number` (1 to 31), in use.
    void setOutput(int number, const QByteArray &name);
    // Word `word` (0 to 7) of the display configuration: channel-group flags.
    void setGroupFlag(int word, uint32_t value);
    void setSoftSwitchName(int channel, const QByteArray &name);

    // Switch `channel` (1 to 10): output identifier (0xFFFFFFFF unassigned), value.
    void setSoftSwitch(int channel, uint32_t identifier, float value);
    float softSwitchValue(int channel) const;

    // The controller's clock runs with the host's local time plus `skew` seconds.
    void setClockSkew(int64_t seconds);
    // The value of the last clock setting (command 76), 0 when none came.
    uint32_t lastClockSet() const;
    // Called, on the controller's thread, with each clock setting accepted.
    void setClockListener(std::function<void(uint32_t)> listener);

    void setLogs(const std::vector<LogFile> &files);
    // The number of files the log status claims; 0 (the default) claims the
    // files set with setLogs().
    void setClaimedLogCount(uint32_t count);
    std::vector<LogFile> logs() const;
    // While logging, the last file is the one being written: reading it is
    // refused with error 7.
    void setLogging(bool on);
    bool logging() const;
    void setLogRate(uint32_t framesPerSecond);
    // The log memory: `blocks` blocks of `blockSize` bytes.
    void setLogMemory(uint32_t blocks, uint32_t blockSize);
    // Answers the next `count` requests for a piece of a log with `error`.
    void failPieces(int count, uint32_t error);

    enum : uint32_t { ActiveLogError = 7 };

private:
    using Reply = FakeController::Reply;
    using Request = FakeController::Request;
    template <typename Edit> void editImage(uint32_t command, Edit edit);
    void install();
    Reply logStatus() const;
    Reply logFileInfo(const Request &r) const;
    Reply logDelete(const Request &r);
    Reply logPiece(const Request &r);
    Reply clock() const;
    Reply setClock(const Request &r);
    Reply writeSoftSwitch(const Request &r);
    int findLog(const QByteArray &wireName) const;

    FakeController &m_ecu;
    mutable std::mutex m_mutex;
    std::vector<LogFile> m_logs;
    uint32_t m_claimedLogs = 0;
    bool m_logging = false;
    uint32_t m_rate = 20;
    uint32_t m_blocks = 8192;
    uint32_t m_blockSize = 4096;
    int64_t m_clockSkew = 0;
    uint32_t m_lastClockSet = 0;
    int m_failPieces = 0;
    uint32_t m_pieceError = 0;
    std::function<void(uint32_t)> m_clockListener;
};
