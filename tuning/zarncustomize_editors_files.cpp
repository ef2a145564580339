// Whole controller configurations saved to and loaded from files.
// Until its editor is built, each action says so and changes nothing.
#include "tuning/zarncustomize.h"

void zarnCustomize::doGCF()
{
    unimplemented(m_tappedRow);
}
