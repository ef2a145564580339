// One-dimensional curves of the fuel, boost, drive-by-wire, transmission
// and traction blocks.
// Until its editor is built, each action says so and changes nothing.
#include "tuning/zarncustomize.h"

int zarnCustomize::doEditTable1_16(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTable_Adv1D(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTable_Adv1DPerGear(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTableBoostGearRPMandManual(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditDBWPedalvsThrottle(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTransLinePressure(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTransShiftGraphN_16(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTransLockUnlockGraph(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTractionReduction(int row)
{
    return unimplemented(row);
}

int zarnCustomize::doEditTractionRate(int row)
{
    return unimplemented(row);
}
