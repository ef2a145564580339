// Frames from the controller bus through the receive dispatch: whatever
// arrives, a frame changes at most the live entry its index names for the
// active layout (and the vehicle speed it may feed), and a frame that is no
// whole channel value changes no entry at all.
//
// Input: the controller's firmware version word (4 bytes), the odometer's
// speed source (1 byte), then can_frame records of 16 bytes.
#include "fuzz/fuzzsupport.h"
#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/crc32.h"
#include "link/devicetable.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/rxqueue.h"
#include "link/zarncanmsg.h"
#include "platform/canport.h"

#include <cstring>
#include <mutex>

namespace {
int farEnd = -1;

void drain()
{
    can_frame f;
    while (platform::canRead(farEnd, &f) > 0) {
    }
}

// The entries this frame may change, or none.
void allowedEntries(const can_frame &f, uint32_t version, const float_channel *allowed[3])
{
    allowed[0] = allowed[1] = allowed[2] = nullptr;
    if ((f.can_id & (CAN_ERR_FLAG | CAN_RTR_FLAG)) || !(f.can_id & CAN_EFF_FLAG) || f.can_dlc > 8)
        return;
    const uint32_t id = f.can_id & CAN_EFF_MASK;
    if (!canid_data_bit(id) || canid_source_type(id) != CANDEV_CONTROLLER)
        return;
    const uint32_t index = canid_target_serial(id);
    if (index == 0) {
        allowed[0] = &Monitor[0];
        return;
    }
    if (f.can_dlc == 8 && int(index) < broadcastIndexCount(version)) {
        allowed[0] = getDecodedFloatchPtr(version, int(index));
        allowed[1] = &Monitor[258];
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    if (farEnd < 0) {
        int fds[2];
        if (platform::canSocketPair(fds) != 0)
            fuzz::fail("socket pair", __FILE__, __LINE__);
        set_can_socket(fds[0]);
        farEnd = fds[1];
        canid_serialnumber = 0x123;
    }
    if (size < 5)
        return 0;
    uint32_t version;
    std::memcpy(&version, data, 4);
    cached_ecu_info.firmwareversion = version;
    setOdometerSpeedSource(data[4] & 3);
    monitor_reset();
    CAN_Lookup_Reset();
    rxqueue_reset();
    for (size_t at = 5; at + sizeof(can_frame) <= size; at += sizeof(can_frame)) {
        can_frame f;
        std::memcpy(&f, data + at, sizeof f);
        float_channel before[MONITOR_ENTRIES];
        std::memcpy(before, Monitor, sizeof before);
        canrx_dispatch(&f);
        const float_channel *allowed[3];
        allowedEntries(f, version, allowed);
        for (int i = 0; i < MONITOR_ENTRIES; ++i) {
            if (&Monitor[i] == allowed[0] || &Monitor[i] == allowed[1])
                continue;
            FUZZ_CHECK(std::memcmp(&Monitor[i], &before[i], sizeof before[i]) == 0);
        }
        std::lock_guard<std::mutex> guard(lock);
        FUZZ_CHECK(RxQueue_FillIndex >= 0 && RxQueue_FillIndex < RXQUEUE_SIZE);
        FUZZ_CHECK(RxQueue_EmptyIndex >= 0 && RxQueue_EmptyIndex < RXQUEUE_SIZE);
    }
    drain();
    return 0;
}
