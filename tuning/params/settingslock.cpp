/*
 * Holds the lock mask, initially 0 so that nothing is hidden, and tests rows against it.
 */
#include "tuning/params/settingslock.h"

#include "tuning/params/paramrecords.h"

uint32_t security_config = 0;

int is_config_notprotected(const param_menu_row *row)
{
    if (!row || !row->validator)
        return 1;
    return (row->validator->arg.value & security_config) == 0 ? 1 : 0;
}
