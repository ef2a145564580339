// Service functions: file utilities, USB reset, throttle auto-set and
// static timing.
// Until its editor is built, each action says so and changes nothing.
#include "tuning/zarncustomize.h"

int zarnCustomize::doFileManager()
{
    return unimplemented(m_tappedRow);
}

int zarnCustomize::doUSBReset()
{
    return unimplemented(m_tappedRow);
}

int zarnCustomize::doTPSAutoset()
{
    return unimplemented(m_tappedRow);
}

int zarnCustomize::doStaticTiming()
{
    return unimplemented(m_tappedRow);
}
