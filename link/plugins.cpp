/*
 * Finds the plug-in libraries, resolves their entry points and shares one channel table and one
 * filter table among them. PluginsInit works in two passes: it opens every library first, then
 * lets each one claim the next free stretch of both tables, so slot order decides which channels a
 * library owns. The running totals are the fill positions and must be zeroed before a load.
 * Channel values pass both ways under monitoraccess_lock: libraries read live data through
 * get_monitor_data, and store_plugin_channel_data writes theirs.
 */
#include "link/plugins.h"

#include "link/localtozarn.h"
#include "link/monitor.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

pluginfunctions_t pluginfunctions[PLUGIN_SLOTS];
int num_plugins_loaded = 0;
int num_plugin_channels = 0;
can2filter_t can2filters[CAN2_FILTERS];
int numcan2filters = 0;
plugin_channel_t plugin_channels[PLUGIN_CHANNELS];

namespace {

// The trailing slash matters: file names are appended to this directly.
#define PLUGIN_FOLDER "/opt/veltrand/plugins/"

// The libraries' handles. A library is never unmapped: the receive thread may
// still be running its code.
void *libraries[PLUGIN_SLOTS];

void clearChannels()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    std::memset(plugin_channels, 0, sizeof(plugin_channels));
    // A zeroed status would not read as "no data", so each entry is marked explicitly until a
    // value is stored.
    for (plugin_channel_t &c : plugin_channels) {
        c.value = 0.0f;
        c.status = CHANNEL_STATUS_NODATA;
    }
}

template <typename Fn> Fn entry(void *library, const char *name)
{
    // The lookup takes the plain name, so a library must export its entries with C linkage. A
    // missing one yields null, which callers test before use.
    return reinterpret_cast<Fn>(::dlsym(library, name));
}

void resolve(pluginfunctions_t &p, void *library)
{
    p.load = entry<plugin_load_fn>(library, "load");
    p.unload = entry<plugin_unload_fn>(library, "unload");
    p.getcanfilters = entry<plugin_getcanfilters_fn>(library, "getcanfilters");
    p.initialize = entry<plugin_initialize_fn>(library, "initialize");
    p.getrequestrate = entry<plugin_getrequestrate_fn>(library, "getrequestrate");
    p.sendrequest = entry<plugin_sendrequest_fn>(library, "sendrequest");
    p.processFrame = entry<plugin_processframe_fn>(library, "processFrame");
    p.getdescription = entry<plugin_getdescription_fn>(library, "getdescription");
    p.configure = entry<plugin_configure_fn>(library, "configure");
    p.numdisplaywidgets = entry<plugin_numdisplaywidgets_fn>(library, "numdisplaywidgets");
    p.displayWidget = entry<plugin_displaywidget_fn>(library, "displayWidget");
    p.getchannelvalue = entry<plugin_getchannelvalue_fn>(library, "getchannelvalue");
}

void printDescription(pluginfunctions_t &p)
{
    char buffer[PLUGIN_DESCRIPTION_SIZE] = {};
    // A library may fill the buffer or return a string of its own; a null result is taken to mean
    // the buffer was used.
    const char *text = p.getdescription(buffer, int(sizeof(buffer)));
    // The library may fill the whole buffer without a terminator.
    buffer[sizeof(buffer) - 1] = 0;
    if (!text || text == buffer)
        vlog::info(lcLink(), " %s\n", buffer);
    else
        vlog::info(lcLink(), " %.2047s\n", text);
}

// The "lib..." entries of the plug-in folder in name order; false when the
// folder cannot be opened.
bool listLibraries(std::vector<std::string> *names)
{
    const std::string folder = platform::sysPathStd(PLUGIN_FOLDER);
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return false;
    while (const dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            std::strncmp(e->d_name, "lib", 3) == 0)
            names->emplace_back(e->d_name);
    }
    ::closedir(d);
    // readdir gives no particular order; sorting keeps slots and channel numbers the same from one
    // start to the next.
    std::sort(names->begin(), names->end());
    return true;
}

void loadChannels(int slot)
{
    pluginfunctions_t &p = pluginfunctions[slot];
    // Shares are contiguous. If the first library reports 30 channels, the second starts at index
    // 30 with room for 170, and a report of 180 is counted as 170.
    const int first = num_plugin_channels;
    const int room = PLUGIN_CHANNELS - first;
    int count = 0;
    if (p.load && room > 0) {
        // Called without monitoraccess_lock, because the getter handed over takes that lock and a
        // std::mutex cannot be locked twice by the same thread.
        count = p.load(&plugin_channels[first], get_monitor_data);
        if (count < 0)
            count = 0;
        if (count > room) {
            vlog::info(lcLink(), "plugin %d reported %d channels, only %d fit\n", slot, count,
                       room);
            count = room;
        }
    } else if (p.load) {
        vlog::info(lcLink(), "plugin %d: no channels left\n", slot);
    }
    // Set even when the library has no load entry or no room was left; its range is then empty.
    p.firstchannel = first;
    p.numchannels = count;
    num_plugin_channels += count;
    // Asked after the count is added, so the total covers this library and the slots before it,
    // but not later ones.
    const int rate = p.getrequestrate ? p.getrequestrate(num_plugin_channels) : 0;
    p.requestinterval = rate > 0 ? uint32_t(rate) : 0;
    if (p.getcanfilters) {
        vlog::info(lcLink(), "setting filters for plugin %d\n", slot);
        const int filterRoom = CAN2_FILTERS - numcan2filters;
        if (filterRoom > 0) {
            // The reported number is clamped to the room offered: with three filters in use, a
            // report of 2 still ends at 4.
            const int added = p.getcanfilters(&can2filters[numcan2filters], filterRoom);
            numcan2filters += std::min(std::max(added, 0), filterRoom);
        }
    }
}

// The restore of the own channel table loads the libraries.
struct InstallHook {
    // Constructed during static initialization, so the hook is in place before main runs.
    InstallHook()
    {
        local_settings_plugins_init = [] { PluginsInit(); };
    }
} installHook;

} // namespace

// Handles from an earlier run are forgotten, not closed. Returns 0 both for a folder that cannot
// be opened and for one where nothing loads.
int PluginsInit()
{
    clearChannels();
    std::memset(pluginfunctions, 0, sizeof(pluginfunctions));
    std::memset(libraries, 0, sizeof(libraries));
    std::memset(can2filters, 0, sizeof(can2filters));
    numcan2filters = 0;
    num_plugins_loaded = 0;
    num_plugin_channels = 0;

    std::vector<std::string> names;
    if (!listLibraries(&names))
        return 0;
    const std::string folder = platform::sysPathStd(PLUGIN_FOLDER);
    for (const std::string &name : names) {
        // The count rises only on success, so a library that fails to open uses up no slot.
        if (num_plugins_loaded >= PLUGIN_SLOTS)
            break;
        vlog::info(lcLink(), "Loading plugin:%s\n", name.c_str());
        // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
        // keeps the identically named entries of different libraries apart.
        void *library = ::dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            vlog::info(lcLink(), "error loading %s\n", name.c_str());
            const char *why = ::dlerror();
            qCDebug(lcLink) << QString::fromLocal8Bit(why ? why : "");
            continue;
        }
        pluginfunctions_t &p = pluginfunctions[num_plugins_loaded];
        // Short names are padded on the left: a 9-character name is stored behind 11 spaces, which
        // any comparison must allow for.
        std::snprintf(p.name, sizeof(p.name), "%20s", name.c_str());
        resolve(p, library);
        p.firstchannel = 0;
        p.numchannels = 0;
        if (p.getdescription)
            printDescription(p);
        p.loaded = 1;
        libraries[num_plugins_loaded++] = library;
    }
    if (num_plugins_loaded == 0)
        return 0;
    // Starts only when all libraries are open; ascending order is what makes each share begin
    // where the previous one ended.
    for (int i = 0; i < num_plugins_loaded; ++i)
        loadChannels(i);
    return num_plugins_loaded;
}

// Clears the request intervals, handles and library count. Entry points, filters and channel
// totals stay until the next PluginsInit or plugins_reset.
int PluginsDeInit()
{
    for (int i = 0; i < PLUGIN_SLOTS; ++i) {
        pluginfunctions[i].requestinterval = 0;
        libraries[i] = nullptr;
    }
    num_plugins_loaded = 0;
    return 0;
}

// Channel 1 reads Monitor[0] and 2001 reads own row 1; 2000 is refused. The outputs are untouched
// when 0 is returned, and the lock keeps value and status from the same update.
int get_monitor_data(int channel, float *value, unsigned *status)
{
    if (!value || !status)
        return 0;
    const float_channel *source = nullptr;
    if (channel >= 1 && channel <= 513)
        source = &Monitor[channel - 1];
    else if (channel >= 2001 && channel <= 2036)
        source = &local_to_zarn.records[channel - 2000].data;
    else
        return 0;
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    *value = source->value;
    *status = source->status;
    return 1;
}

int store_plugin_channel_data(unsigned index, float value, float status)
{
    // The index is unsigned, so a negative number passed by a library becomes huge and is refused.
    if (index >= unsigned(num_plugin_channels) || index >= unsigned(PLUGIN_CHANNELS))
        return 0;
    // Only a whole number the status word can hold converts.
    const bool usable = std::isfinite(status) && status >= 0.0f && status < 4294967296.0f;
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    // The value is stored as given even when the status is unusable. A fractional status is
    // truncated, 12.7 becoming 12; converting one outside the range would be undefined behaviour.
    plugin_channels[index].value = value;
    plugin_channels[index].status = usable ? uint32_t(status) : uint32_t(CHANNEL_STATUS_NODATA);
    return 1;
}

int plugin_configure(int slot)
{
    if (slot < 0 || slot >= num_plugins_loaded || !pluginfunctions[slot].configure)
        return 0;
    // The library receives the live record, not a copy, so what it changes there takes effect.
    return pluginfunctions[slot].configure(1, &pluginfunctions[slot],
                                           int(sizeof(pluginfunctions_t)));
}

int invalidate_all_can2_channels()
{
    std::lock_guard<std::mutex> guard(monitoraccess_lock);
    // Runs over the whole table, not just the filled part, and leaves the values alone.
    for (plugin_channel_t &c : plugin_channels)
        c.status = CHANNEL_STATUS_NODATA;
    return CHANNEL_STATUS_NODATA;
}

// Takes no lock and leaves statuses at 0 instead of 56, so no other thread may be using the
// tables.
void plugins_reset()
{
    std::memset(pluginfunctions, 0, sizeof(pluginfunctions));
    std::memset(libraries, 0, sizeof(libraries));
    num_plugins_loaded = 0;
    num_plugin_channels = 0;
    std::memset(can2filters, 0, sizeof(can2filters));
    numcan2filters = 0;
    std::memset(plugin_channels, 0, sizeof(plugin_channels));
}
