#include "menus/dashsecurity.h"

#include "platform/rootfs.h"
#include "platform/shell.h"
#include "tuning/parammenu.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>

uint32_t security_config = 0;
dashpassword_t dashpassword = {};

const char *const DASH_SECURITY_FILE = "/home/root/.config/Talvor/dashopt.dat";
const char *const DASH_DEFAULT_PASSWORD = "brenik";

namespace {
// The scrambling only keeps the password from being read at a glance; the
// key must never change, or stored records can no longer be read.
const unsigned char scrambleKey = 0x5A;
} // namespace

dashSecurity::dashSecurity(QWidget *parent) : QDialog(parent) {}

dashSecurity::~dashSecurity() = default;

void dashSecurity::scramble(dashpassword_t &record)
{
    for (int i = 0; i < 31; ++i)
        record.password[i] = char(uint8_t(record.password[i]) ^ uint8_t(scrambleKey + i));
}

int dashSecurity::readSecurityFile(const char *path)
{
    // Read-only: a record on a read-only file system is still a record.
    QFile file(platform::sysPath(QString::fromLocal8Bit(path)));
    if (file.open(QIODevice::ReadOnly)) {
        dashpassword_t record;
        if (file.read(reinterpret_cast<char *>(&record), sizeof record) == qint64(sizeof record)) {
            scramble(record);
            record.password[31] = 0;
            dashpassword = record;
            security_config = record.lock_bits;
            return 1;
        }
    }
    security_config = 0;
    writeSecurityFile(DASH_SECURITY_FILE, DASH_DEFAULT_PASSWORD);
    return 0;
}

int dashSecurity::writeSecurityFile(const char *path, const char *password)
{
    dashpassword_t record = {};
    std::strncpy(record.password, password ? password : "", 31);
    record.lock_bits = security_config;
    dashpassword_t stored = record;
    scramble(stored);

    // Written beside the old file and renamed over it, so a power cut leaves
    // the old record or the new one.
    const QString real = platform::sysPath(QString::fromLocal8Bit(path));
    QDir().mkpath(QFileInfo(real).absolutePath());
    QSaveFile file(real);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (file.write(reinterpret_cast<const char *>(&stored), sizeof stored) !=
            qint64(sizeof stored) ||
        !file.commit())
        return 0;
    dashpassword = record;
    platform::shellSystem(QStringLiteral("sync"));
    return 1;
}

int dashSecurity::do_securitySettings()
{
    return 0;
}

int dashSecurity::adjustFirmwareUpdateScript()
{
    if (security_config & lock_firmware_update)
        return platform::shellSystem(QStringLiteral(
            "/usr/bin/test -f /etc/rc5.d/S??update-check && rm /etc/rc5.d/S??update-check"));
    return platform::shellSystem(
        QStringLiteral("/usr/bin/test ! -f /etc/rc5.d/S??update-check && /bin/ln -s "
                       "/etc/init.d/update-check /etc/rc5.d/S98update-check"));
}

int is_config_notprotected(const param_menu_row *row)
{
    if (!row || !row->validator)
        return 1;
    return (row->validator->arg.value & security_config) == 0 ? 1 : 0;
}
