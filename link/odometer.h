#pragma once
// The display's odometer: integrates the vehicle speed of one chosen source
// into hundredths of a mile, shows it in own channel row 36 and keeps it in
// "dashodo.dat" across power cycles. The state is guarded by a lock of its own,
// so the main thread may reset or preset it while the receive thread feeds it.
#include <cstdint>

#pragma pack(push, 1)
// The 8-byte file: the controller's serial at the time of saving (for
// information only) and the distance in hundredths of a mile.
struct odostruct {
    uint32_t serial;
    uint32_t distance;
};
#pragma pack(pop)
static_assert(sizeof(odostruct) == 8, "the odometer file is 8 bytes");

#define ODOMETER_PATH "/home/root/.config/Talvor/dashodo.dat"

// Integrates one speed sample in miles per hour.
void update_odometer(float speed);
// Writes the file when the distance changed since the last save.
void saveOdometer();
// Loads the file.
void restoreOdoValue();
// Sets the distance to 0 and shows it.
void resetOdometer();
// Sets the distance to miles x 100 and shows it.
void presetOdometer(unsigned miles);
// The distance in miles, and in hundredths.
float odometerValue();
unsigned rawOdometerValue();
// Sets the distance in hundredths and clears the fraction.
void setRawOdometerValue(int hundredths);
// Sets the distance to miles x 100 without saving.
void updateOdometer(float miles);

// Clears all odometer state for tests.
void odometer_reset();
