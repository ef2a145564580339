#include "link/canqueries.h"

ecu_info_t cached_ecu_info;
int nSpeedInputBroadcastIdx = 220;
