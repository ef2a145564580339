#include "link/plugins.h"

#include "link/monitor.h"

#include <cstring>
#include <mutex>

pluginfunctions_t pluginfunctions[PLUGIN_SLOTS];
int num_plugins_loaded = 0;
can2filter_t can2filters[CAN2_FILTERS];
int numcan2filters = 0;
plugin_channel_t plugin_channels[PLUGIN_CHANNELS];

int invalidate_all_can2_channels()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    for (plugin_channel_t &c : plugin_channels)
        c.status = CHANNEL_STATUS_NODATA;
    return CHANNEL_STATUS_NODATA;
}

void plugins_reset()
{
    std::memset(pluginfunctions, 0, sizeof(pluginfunctions));
    num_plugins_loaded = 0;
    std::memset(can2filters, 0, sizeof(can2filters));
    numcan2filters = 0;
    std::memset(plugin_channels, 0, sizeof(plugin_channels));
}
