#include "link/canlink.h"

#include "link/crc32.h"

// First stage: declarations only; the receive thread follows.
uint32_t canid_serialnumber = 0;
int can_socket = 0;
std::atomic<int> can2socket{-1};
std::thread canrx_thread_p;
std::atomic<int> canrx_threadshutdown{1};
std::atomic<int> zarncomms_ok{0};
uint32_t CAN_BroadCastDataAgeTics = 0;
uint32_t CAN2_FrameRxInterval = 0;
time_t CAN_AnnounceRequestRtc = 0;
time_t lastannreq_recd = 0;
std::atomic<int> firmware_update_detected{0};
std::atomic<int> bPauseGaugeUpdates{0};
std::atomic<int> can_mute_tx{0};
std::atomic<int> can_sensor_broadcast_state{0};
std::atomic<uint32_t> canreceivedframes{0};
std::atomic<uint32_t> candirectframes{0};
std::atomic<uint32_t> candroppedframes{0};
std::atomic<uint32_t> canerrorframes{0};
std::atomic<uint32_t> canannouncements{0};
std::atomic<uint32_t> canannouncerequestsrecd{0};
std::atomic<uint32_t> canrx_data_broadcasts{0};
std::atomic<uint32_t> txretries{0};

int get_can_socket()
{
    return can_socket;
}
void set_can_socket(int socket)
{
    can_socket = socket;
}

int CAN_Initialize()
{
    return -1;
}
int CAN2_Initialize()
{
    return -1;
}
int CAN_DeInitialize()
{
    return 0;
}
int CAN2_DeInitialize()
{
    return 0;
}
void *canrx_thread(void *)
{
    return nullptr;
}
int CAN_RX0_IRQHandler()
{
    return 0;
}
int processcan2frame(const can_frame *, long, long)
{
    return 0;
}
int CAN_Transmit_ZarnCanTxMsgOn(int, const ZarnCanMsg *, int)
{
    return 1;
}
int CAN_Transmit_ZarnCanTxMsg(const ZarnCanMsg *msg, int timeoutMs)
{
    return CAN_Transmit_ZarnCanTxMsgOn(can_socket, msg, timeoutMs);
}
int CAN_SendAnnounce()
{
    return 1;
}
int CAN_SendAnnounceRequest()
{
    return 1;
}
int CAN_SendStartBroadcast()
{
    return 1;
}
int CAN_SendStopBroadcast()
{
    return 1;
}
int mute_can()
{
    return 0;
}
int unmute_can()
{
    return 0;
}
int is_can_muted()
{
    return can_mute_tx ? 1 : 0;
}
void _RPM_updated(float) {}
void _Parameters_updated(uint64_t) {}
void setLinkNotifications(RpmNotification, ParametersNotification) {}
uint64_t localClockMs(time_t seconds, long microseconds)
{
    return uint64_t(seconds) * 1000 + uint64_t(microseconds) / 1000;
}
void CAN_UsePortForTests(const char *, int) {}
void canlink_reset() {}
