#pragma once
// The devices heard on the controller bus. The receive thread learns every
// device that sends a frame not addressed to the display; the command
// exchange finds the controller here.
#include <cstdint>

#pragma pack(push, 1)
struct CanLookupEntry {
    uint8_t used;       // 0 free, 1 used
    uint8_t devicetype; // source type of the identifier
    uint16_t serial;    // 11 significant bits
    uint32_t usecount;  // 20 when made, +1 per frame heard, held at 0xFFFFFFFF
};
#pragma pack(pop)
static_assert(sizeof(CanLookupEntry) == 8, "device table entry is 8 bytes");

enum { CAN_LOOKUP_ENTRIES = 16, CAN_LOOKUP_NEW_COUNT = 20 };

extern CanLookupEntry CanLookupTable[CAN_LOOKUP_ENTRIES];

// The slot of (type, serial), -1 when absent, -2 for the display itself.
// Serial 0 finds the first entry of the type and leaves its count alone;
// otherwise a match adds 1 to the count.
int16_t CAN_Lookup_Search(uint8_t type, uint16_t serial);
// A copy of a slot's entry, read under the table's lock (the receive thread
// may be writing it); a free entry for a slot out of range.
CanLookupEntry CAN_Lookup_Get(int slot);
// Fills the lowest free slot and returns it; -3 when the table is full.
int16_t CAN_Lookup_Save(uint8_t type, uint16_t serial);
// Frees the used entry with the lowest count (lowest slot on a tie). 0.
int CAN_Lookup_Purge_oldest();
// Marks every entry free with count 0.
void CAN_Lookup_Reset();
// Frees entry `slot` when it still holds the device (type, serial): the
// receive thread may have given the slot to another device since it was
// read. 1 when freed, else 0.
int CAN_Lookup_Free(int slot, uint8_t type, uint16_t serial);
// The number of used and of free entries (0 to 16).
int CAN_Lookup_GetCount();
int CAN_Lookup_GetAvailableSlotsCount();
// Kept for callers that dump the table: returns its argument, prints nothing.
int printcanlookuptable(int p);
