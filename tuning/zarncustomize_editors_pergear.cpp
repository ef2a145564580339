// Two-dimensional advanced tables with one grid per gear.
// Until its editor is built, each action says so and changes nothing.
#include "tuning/zarncustomize.h"

int zarnCustomize::doEditTable_Adv2DPerGear(int row)
{
    return unimplemented(row);
}
