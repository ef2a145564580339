#include "sensors/gps.h"
_nmeaINFO info;
