// The fuel tables: base fuel, learn, target air-fuel ratio and phasing.
// Until its editor is built, each action says so and changes nothing.
#include "tuning/zarncustomize.h"

int zarnCustomize::doEditTableFuel(int map)
{
    return unimplemented(map);
}
