#pragma once
// Pressure units and the editable range of boost values. The controller keeps
// pressures in absolute kPa; the display shows boost in gauge psi (100 kPa
// taken as the atmosphere). The ranges come from the mirrors as they stand,
// except the dome sensor's, whose I/O record is refreshed first.
#include <QString>

// The MAP sensor's range, kPa absolute.
float getMAPMin();
float getMAPMax();
// The same in psig, at least 0 and at least 1.
float getMAPPSIMin();
float getMAPPSIMax();

float convertKPAtoPSI(float fKPA);
float convertPSItoKPA(float fPSI);
float convertKPAtoINHG(float fKPA);

// By the boost target mode: boost pressure, dome pressure or duty cycle. The
// range of dome pressure is the dome sensor's, or with the dome limits off
// the MAP sensor's, as for boost pressure.
QString getBoostUnits();
QString getBoostName();
float getBoostMin();
float getBoostMax();

// The dome pressure sensor's calibrated range (psig when calibrated in kPa);
// 0 when dome limits are off or the sensor is not an analogue input.
float getMinDomePressure();
float getMaxDomePressure();

// Whether any value of the boost tables lies below fMin (above fMax).
bool areBoostValuesBelowMin(float fMin);
bool areBoostValuesAboveMax(float fMax);
