#include "link/monitor.h"

#include <cstring>

float_channel Monitor[MONITOR_ENTRIES];
float_channel pad;
uint64_t rawrtc = 0;
std::mutex monitoraccess_lock;

int invalidate_all_zarn_channels()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    for (int i = 1; i < MONITOR_ENTRIES; ++i)
        Monitor[i] = float_channel{0.0f, CHANNEL_STATUS_NODATA};
    return CHANNEL_STATUS_NODATA;
}

void monitor_reset()
{
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        std::memset(Monitor, 0, sizeof(Monitor));
        pad = float_channel{0.0f, 0};
        rawrtc = 0;
    }
    invalidate_all_zarn_channels();
}
