#include "support/datalogfile.h"

#include "link/datalog.h"

#include <algorithm>
#include <cstring>

QByteArray dataLogStart(const QByteArray &channelMap)
{
    DataLogFileHeader h{};
    h.magic = DATALOG_MAGIC;
    h.majorversion = DATALOG_MAJOR_VERSION;
    h.minorversion = DATALOG_MINOR_VERSION;
    h.word3 = DATALOG_MINOR_VERSION;
    h.headersize = DATALOG_HEADER_SIZE;
    QByteArray text = "Veltrastrand Logfile";
    if (!channelMap.isEmpty())
        text += "\r\n\r\n--- do not edit below ---\r\ncHm:" + channelMap;
    std::memcpy(h.text, text.constData(), size_t(std::min<int>(text.size(), sizeof h.text - 1)));
    QByteArray log(reinterpret_cast<const char *>(&h), sizeof h);
    log += QByteArray(DATALOG_CONFIG_SIZE, '\0');
    return log;
}

QByteArray makeDataLog(int records, int stepMs, const QByteArray &channelMap)
{
    QByteArray log = dataLogStart(channelMap);
    for (int i = 0; i < records; ++i) {
        float_channel m[MONITOR_ENTRIES];
        for (float_channel &e : m)
            e = {0.0f, CHANNEL_STATUS_NODATA};
        const uint32_t clock = 1000u + uint32_t(i * stepMs);
        std::memcpy(&m[0].value, &clock, 4);
        m[0].status = 0;
        m[1] = {1000.0f + 100.0f * float(i), 0};
        if (!channelMap.isEmpty())
            for (int slot = 1; slot <= int(DATALOG_INPUT_SLOTS); ++slot)
                m[DATALOG_INPUT_ENTRY_BASE + slot] = {float(i), 0};
        log += QByteArray(reinterpret_cast<const char *>(m), sizeof m);
    }
    return log;
}
