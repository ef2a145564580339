#include "link/candevices.h"

int openLocalSensors()
{
    return 0;
}

void closeLocalSensors() {}

void processLocalSensors() {}

void can_sensor_data(const ZarnCanMsg *) {}

void can_wbafr_packet(const ZarnCanMsg *) {}

void can_shiftlight_announced(uint16_t) {}

float acc_tilt_sin = 0.0f;
float acc_tilt_cos = 1.0f;

void localsensor_to_monitor() {}
