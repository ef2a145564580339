#include "menus/shiftlight.h"

#include <cstring>

shiftlight_icf_struct shiftlight_icf;
unsigned char g_dash_drives_shiftlight = 0;

void set_shiftlight_defaults() {}
int write_shiftlight_icf(FILE *)
{
    return 0;
}
void update_shiftlight_icf_index(int row)
{
    shiftlight_icf.row = row;
}
void shiftlight_reset()
{
    std::memset(&shiftlight_icf, 0, sizeof(shiftlight_icf));
    g_dash_drives_shiftlight = 0;
}
