// Switches, choice lists, numbers and the slider: the pages that edit one
// value of a configuration block.
// Until its editor is built, each action says so and changes nothing.
#include "tuning/zarncustomize.h"

int zarnCustomize::doToggleBool(int map)
{
    return unimplemented(map);
}

void zarnCustomize::doEditCombo(int map)
{
    unimplemented(map);
}

int zarnCustomize::doEditNumeric(int map, const float_validator *limits)
{
    (void)limits;
    return unimplemented(map);
}

int zarnCustomize::doEditu32(int map, const float_validator *limits)
{
    (void)limits;
    return unimplemented(map);
}

int zarnCustomize::doEditSlider(int map, const slider_array *limits)
{
    (void)limits;
    return unimplemented(map);
}
