/*
 * Holds the service mode flag, which starts as 0, meaning off.
 */
#include "tuning/params/servicemode.h"

unsigned char g_service_mode_available = 0;
