#include "link/canqueries.h"

ecu_info_t cached_ecu_info;
int nSpeedInputBroadcastIdx = 220;
uint8_t m_config[M_CONFIG_SIZE];
