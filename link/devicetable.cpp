/*
 * Tracks bus devices in a fixed array, where a slot number is the handle passed between calls. The
 * lock is held for one call only, so a slot may change hands between two calls; that is why
 * lookups hand out copies and freeing checks the identity again. Searching raises the use count
 * that purging later compares. Saving neither looks for duplicates nor makes room, so a caller
 * searches first, and on -3 purges and saves again.
 */
#include "link/devicetable.h"

#include "link/canlink.h"
#include "link/zarncanmsg.h"
#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

CanLookupEntry CanLookupTable[CAN_LOOKUP_ENTRIES];

namespace {
// The receive thread writes the table while the command exchange reads it on
// the main thread.
std::mutex tableLock;
} // namespace

int16_t CAN_Lookup_Search(uint8_t type, uint16_t serial)
{
    if (type == CANDEV_DISPLAY && serial == canid_serialnumber)
        return -2;
    std::lock_guard<std::mutex> guard(tableLock);
    for (int16_t slot = 0; slot < CAN_LOOKUP_ENTRIES; ++slot) {
        CanLookupEntry &e = CanLookupTable[slot];
        if (!e.used || e.devicetype != type)
            continue;
        if (serial == 0)
            return slot;
        if (e.serial == serial) {
            // Holding at the maximum matters: a wrap to 0 would make the busiest device the next
            // one purged.
            if (e.usecount != 0xFFFFFFFFu)
                ++e.usecount;
            return slot;
        }
    }
    return -1;
}

CanLookupEntry CAN_Lookup_Get(int slot)
{
    if (slot < 0 || slot >= CAN_LOOKUP_ENTRIES)
        return CanLookupEntry{};
    std::lock_guard<std::mutex> guard(tableLock);
    return CanLookupTable[slot];
}

int16_t CAN_Lookup_Save(uint8_t type, uint16_t serial)
{
    std::lock_guard<std::mutex> guard(tableLock);
    for (int16_t slot = 0; slot < CAN_LOOKUP_ENTRIES; ++slot) {
        CanLookupEntry &e = CanLookupTable[slot];
        if (e.used)
            continue;
        // Only the low 11 bits are kept, so serial 0x801 is stored as 1 and later searches must
        // pass 1.
        e = CanLookupEntry{1, type, uint16_t(serial & 0x7FFu), CAN_LOOKUP_NEW_COUNT};
        return slot;
    }
    return -3;
}

int CAN_Lookup_Purge_oldest()
{
    std::lock_guard<std::mutex> guard(tableLock);
    int oldest = -1;
    for (int slot = 0; slot < CAN_LOOKUP_ENTRIES; ++slot) {
        const CanLookupEntry &e = CanLookupTable[slot];
        // The strict comparison keeps the earlier slot on a tie: counts 25, 20, 20 in slots 0 to 2
        // pick slot 1.
        if (e.used && (oldest < 0 || e.usecount < CanLookupTable[oldest].usecount))
            oldest = slot;
    }
    // With no used entry the last slot, 15, is cleared again, which changes no count.
    if (oldest < 0)
        oldest = CAN_LOOKUP_ENTRIES - 1;
    CanLookupEntry &e = CanLookupTable[oldest];
    vlog::info(lcLink(), "CAN_Lookup_Purge: Slot %d (%d:%d) purged\n", oldest, e.devicetype,
               e.serial);
    e = CanLookupEntry{0, 0, 0, 0};
    return 0;
}

void CAN_Lookup_Reset()
{
    std::lock_guard<std::mutex> guard(tableLock);
    std::memset(CanLookupTable, 0, sizeof(CanLookupTable));
}

int CAN_Lookup_Free(int slot, uint8_t type, uint16_t serial)
{
    if (slot < 0 || slot >= CAN_LOOKUP_ENTRIES)
        return 0;
    std::lock_guard<std::mutex> guard(tableLock);
    CanLookupEntry &e = CanLookupTable[slot];
    if (!e.used || e.devicetype != type || e.serial != serial)
        return 0;
    e = CanLookupEntry{0, 0, 0, 0};
    return 1;
}

int CAN_Lookup_GetCount()
{
    std::lock_guard<std::mutex> guard(tableLock);
    int used = 0;
    for (const CanLookupEntry &e : CanLookupTable)
        used += e.used ? 1 : 0;
    return used;
}

int CAN_Lookup_GetAvailableSlotsCount()
{
    // The count takes the lock itself; tableLock is not recursive, so it must not be held here.
    return CAN_LOOKUP_ENTRIES - CAN_Lookup_GetCount();
}

int printcanlookuptable(int p)
{
    return p;
}
