#pragma once
// CAN sensor devices and the display's own sensors sampled on the receive
// thread. Exhaust-gas temperature modules, wide-band air-fuel modules and the
// shift light are mapped into the CAN rows 26 to 35 of the own channel table;
// the accelerometer is sampled into rows 0 to 2 and can be sent on the bus as
// if the display were a sensor device.
//
// Rows are filled and values written under monitoraccess_lock; none of these
// functions may be called with that lock held.
#include "link/zarncanmsg.h"

#include <atomic>
#include <cstdint>

// Io types of the CAN rows.
enum {
    CANROW_IOTYPE_WBAFR = 20,
    CANROW_IOTYPE_SHIFTLIGHT = 21,
    CANROW_IOTYPE_EGT = 25,
};

// Status of a temperature channel whose module has no reading.
enum { CANSENSOR_STATUS_NOREADING = 14 };

// Sub-types of sensor devices (the first byte of their announcement).
enum {
    CANSENSOR_SHIFTLIGHT = 1,
    CANSENSOR_EGT1 = 9,
    CANSENSOR_EGT4 = 10,
    CANSENSOR_EGT8 = 11,
};

// Opened and closed by the receive thread at its start and end: the
// accelerometer's sample file. 0 when open, -1 otherwise.
int openLocalSensors();
void closeLocalSensors();
// One accelerometer step on every 10 ms tick while no playback runs: every
// period (row 0's word B) ticks the sample is read into rows 0 to 2 and, when
// enabled, sent on the bus.
void processLocalSensors();

// A sensor device's data broadcast with index 72 to 95.
void can_sensor_data(const ZarnCanMsg *msg);
// A wide-band air-fuel packet (network management index 144, target type 0,
// 8 data bytes).
void can_wbafr_packet(const ZarnCanMsg *msg);
// A sensor device of sub-type 1 announced itself: a shift light to adopt
// while the display drives one.
void can_shiftlight_announced(uint16_t serial);

// Maps a temperature module (sub-type 9, 10 or 11) into free CAN rows, one
// per channel not mapped yet, and asks the devices to start broadcasting.
// `idWord` is the identifier word (29-bit identifier shifted left by 3) of a
// frame of the module; only its serial is used. 0 when done (also when
// everything was mapped already or the sub-type is not a temperature module),
// -1 when there are not enough free rows: then nothing is changed.
int add_device_to_can_sensor_map(uint32_t idWord, int subtype);

// Sends one frame as a sensor device: broadcast index group x 8 + channel,
// `length` bytes of `data`. 0 when sent, 1 when muted or not sent, -1 for a
// channel outside 0 to 7.
int broadcast_sensor_data(int group, int channel, int length, const uint8_t *data);

// While 0 the accelerometer's axes are not sent on the bus; cleared while the
// whole controller configuration is uploaded.
extern std::atomic<int> bsensorBroadcastEnable;
// Clear or set bsensorBroadcastEnable; both return x.
int muteSensorBroadcast(int x);
int unmuteSensorBroadcast(int x);

// 10 ms ticks since the accelerometer was last read (receive thread only).
extern int acc_10_ms_units;

// Rotation of the accelerometer's axes, set by its calibration.
extern float acc_tilt_sin;
extern float acc_tilt_cos;

// Copies the display's logged own channels into Monitor (entry 373 + the
// row's log input number 1 to 79) before a record is written without a
// controller.
void localsensor_to_monitor();

// Closes the sample file and returns the broadcast switch, the tick counter
// and the rotation to their start values, for tests.
void candevices_reset();
