#include "link/odometer.h"

uint32_t (*odometer_serial_source)() = nullptr;

void update_odometer(float) {}
void saveOdometer() {}
void restoreOdoValue() {}
void resetOdometer() {}
void presetOdometer(unsigned) {}
float odometerValue()
{
    return 0.0f;
}
unsigned rawOdometerValue()
{
    return 0;
}
void setRawOdometerValue(int) {}
void updateOdometer(float) {}
void odometer_reset() {}
