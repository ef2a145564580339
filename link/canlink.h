#pragma once
// The CAN link: the controller bus "can0" and the second bus "can1", the one
// receive thread that decodes the controller's broadcasts into Monitor,
// answers network management and queues frames addressed to the display for
// the command exchanges, and the transmit of single frames.
//
// Flags and counters shared between the receive thread and the main thread
// are atomics; the ones only the receive thread touches are plain.
#include "link/zarncanmsg.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <linux/can.h>
#include <thread>

// The display's own serial in CAN identifiers (11 bits), set at start-up.
extern uint32_t canid_serialnumber;

// The controller bus descriptor; 0 while can0 is closed.
extern int can_socket;
// The second bus descriptor; -1 while can1 is closed.
extern std::atomic<int> can2socket;

extern std::thread canrx_thread_p;
// 1 before the first start and to stop the receive thread.
extern std::atomic<int> canrx_threadshutdown;

// 1 from the controller's first clock broadcast until its broadcasts stop
// for more than 100 ticks.
extern std::atomic<int> zarncomms_ok;
// 10 ms ticks since the last controller clock broadcast / can1 frame.
extern std::atomic<uint32_t> CAN_BroadCastDataAgeTics;
extern std::atomic<uint32_t> CAN2_FrameRxInterval;
// Whole seconds of the monotonic clock: last announcement sent, last
// announce request answered.
extern time_t CAN_AnnounceRequestRtc;
extern time_t lastannreq_recd;
// While nonzero the periodic announcement is not sent.
extern std::atomic<int> firmware_update_detected;
// While nonzero the decoder raises no engine-speed or parameter notification.
extern std::atomic<int> bPauseGaugeUpdates;
// 1 while the display must not transmit on can0.
extern std::atomic<int> can_mute_tx;
// 1 after "start broadcast", 0 after "stop broadcast", 2 after "single".
extern std::atomic<int> can_sensor_broadcast_state;

extern std::atomic<uint32_t> canreceivedframes;       // extended data frames read on can0
extern std::atomic<uint32_t> candirectframes;         // frames queued for the command protocol
extern std::atomic<uint32_t> candroppedframes;        // frames lost to a full queue
extern std::atomic<uint32_t> canerrorframes;          // error frames
extern std::atomic<uint32_t> canannouncements;        // announcements heard
extern std::atomic<uint32_t> canannouncerequestsrecd; // announce requests heard
extern std::atomic<uint32_t> canrx_data_broadcasts;   // controller channel broadcasts taken
extern std::atomic<uint32_t> txretries;               // write retries of the transmit
// How long the receive thread chose to sleep at its last wait (ms) and how
// many waits it has made: what its pacing decided, apart from how long a
// loaded machine then took.
extern std::atomic<int> canrx_lastwaitms;
extern std::atomic<uint32_t> canrx_waits;

// Opens can0 (and can1), starts the receive thread and asks every device to
// announce itself. 0 on success, -1 when the port cannot be opened, -2 when
// the bind fails; errno then tells why. An open that fails again for the same
// reason as the one before prints nothing (the bridge tries again while the
// bus is away).
int CAN_Initialize();
// (Re)opens can1 in the second-bus mode of the own channel table. 0 on
// success, -1 when the mode is off or the port cannot be opened, -2 when the
// bind fails.
int CAN2_Initialize();
// Stops the receive thread and closes both buses. Returns 0.
int CAN_DeInitialize();
// Closes can1. Returns 0. While the receive thread runs it closes the old
// descriptor itself once it no longer waits on it.
int CAN2_DeInitialize();

// The receive thread's body; the argument is only printed.
void *canrx_thread(void *arg);
// Reads and dispatches one frame from can0. Returns 1 when a frame was read,
// 0 when none was waiting, -1 when the port has reached its end (the peer of
// a stand-in port went away).
int CAN_RX0_IRQHandler();
// Reads the frames waiting on can0, up to a batch, with one system call where
// the port allows it, and dispatches them in order. Returns the frames
// dispatched, 0 when none was waiting, -1 when the port has reached its end.
int CAN_RX0_ReadBatch();
// Dispatches one frame read from can0: decoding, network management, the
// device table and the hand-off of frames addressed to the display.
void canrx_dispatch(const can_frame *frame);
// Offers one can1 frame to each loaded plug-in in load order; the first
// nonzero answer stops the walk and is returned.
int processcan2frame(const can_frame *frame, long seconds, long microseconds);

// Sends one frame, retrying a full transmit queue for up to timeoutMs. 0 when
// the whole frame was written, 1 otherwise (also when can0 is closed or the
// transmitter is muted).
int CAN_Transmit_ZarnCanTxMsgOn(int socket, const ZarnCanMsg *msg, int timeoutMs);
int CAN_Transmit_ZarnCanTxMsg(const ZarnCanMsg *msg, int timeoutMs);

// Network management: one empty frame to all; 0 when sent, 1 otherwise.
int CAN_SendAnnounce();
int CAN_SendAnnounceRequest();
int CAN_SendStartBroadcast();
int CAN_SendStopBroadcast();

// Listen-only can0 (through the shell) and back. Both return 0.
int mute_can();
int unmute_can();
int is_can_muted();

// Notifications towards the bridge, raised on the receive thread: engine
// speed changed, and the live values changed (with the controller clock).
// They call whatever the bridge installed; nothing when none is.
void _RPM_updated(float rpm);
void _Parameters_updated(uint64_t clock);
using RpmNotification = void (*)(float);
using ParametersNotification = void (*)(uint64_t);
void setLinkNotifications(RpmNotification rpm, ParametersNotification parameters);
// Raised on the receive thread when can0 goes away under the open link (its
// bus process ended, its interface was removed); the link stays open, and
// deaf, until it is closed.
using LinkLostNotification = void (*)();
void setLinkLostNotification(LinkLostNotification lost);
// Why can0 of the open link went away (an errno value), 0 while it is there
// or the link is closed.
int CAN_Can0Lost();

// The display's own clock as milliseconds of local time since 1970 (the
// value the controller's clock broadcast carries).
uint64_t localClockMs(time_t seconds, long microseconds);

// Test hooks. The next open of `ifname` ("can0" or "can1") adopts `fd` (a
// canSocketPair end) instead of opening the interface; the link owns it from
// then on.
void CAN_UsePortForTests(const char *ifname, int fd);
// Returns the link's flags, counters and the receive queue to their start
// values; only while the link is closed.
void canlink_reset();
