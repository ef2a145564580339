// The closed-loop and learned fuel compensation limits.
// Until its editor is built, each action says so and changes nothing.
#include "tuning/zarncustomize.h"

int zarnCustomize::doEditTableClosedLoopComp(int row)
{
    return unimplemented(row);
}
