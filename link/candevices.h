#pragma once
// CAN sensor devices and the display's own sensors sampled on the receive
// thread. Only the hooks the receive thread calls so far; they do nothing
// until the devices are mapped into the own channel table.
#include "link/zarncanmsg.h"

#include <cstdint>

// Opened and closed by the receive thread at its start and end.
int openLocalSensors();
void closeLocalSensors();
// One accelerometer step on every 10 ms tick while no playback runs.
void processLocalSensors();

// A sensor device's data broadcast with index 72 to 95.
void can_sensor_data(const ZarnCanMsg *msg);
// A wide-band air-fuel packet (network management index 144, target type 0,
// 8 data bytes).
void can_wbafr_packet(const ZarnCanMsg *msg);
// A sensor device of sub-type 1 announced itself: a shift light to adopt.
void can_shiftlight_announced(uint16_t serial);

// Rotation of the accelerometer's axes, set by its calibration.
extern float acc_tilt_sin;
extern float acc_tilt_cos;

// Copies the display's logged own channels into Monitor before a record is
// written without a controller.
void localsensor_to_monitor();
