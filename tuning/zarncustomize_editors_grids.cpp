// Two-dimensional tables edited in the grid dialog.
// Until its editor is built, each action says so and changes nothing.
#include "tuning/zarncustomize.h"

int zarnCustomize::doEditTable8_16(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTable8_8(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTableSpark(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTableWM(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTable_Adv2D(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTable_ICFuel(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTable_ICTiming(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTable_AlphaNIdleFuel(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditDwellTable(int row)
{
    return unimplemented(row);
}
