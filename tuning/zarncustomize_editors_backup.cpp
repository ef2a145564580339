// Backup and restore of the display's own settings and storage.
// Until its editor is built, each action says so and changes nothing.
#include "tuning/zarncustomize.h"

int zarnCustomize::doBackupConfiguration()
{
    return unimplemented(m_tappedRow);
}

int zarnCustomize::doRestoreConfiguration()
{
    return unimplemented(m_tappedRow);
}
