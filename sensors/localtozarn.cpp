/*
 * Defines the shared local_to_zarn table and a plug-in hook that starts null; local_to_zarn_reset
 * clears the whole table, names and io types included.
 */
#include "sensors/localtozarn.h"

#include "menus/shiftlight.h"

#include <cstring>

local_to_zarn_struct local_to_zarn;
void (*local_settings_plugins_init)() = nullptr;

int save_local_settings()
{
    return 0;
}

int restore_local_settings()
{
    return 0;
}

void local_setting_update_v4_to_v5() {}
void local_setting_update_v5_to_v6() {}
void local_setting_update_v6_to_v7() {}
void local_settings_defaults() {}

void local_to_zarn_reset()
{
    std::memset(&local_to_zarn, 0, sizeof(local_to_zarn));
}
