#include "support/temproot.h"

#include "platform/rootfs.h"
#include "platform/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace {

// The roots alive, the one in force last. A fixture may make its next root
// before it drops the last one (`m_root = std::make_unique<TempRoot>()`), so
// roots do not always go in the reverse order they came.
std::vector<TempRoot *> &liveRoots()
{
    static std::vector<TempRoot *> roots;
    return roots;
}

// What the first root found, put back when the last one goes.
bool g_hadRoot = false;
QByteArray g_oldRoot;

// The settings files' read bound while a root holds a file past it: a file
// of some 64 KiB is refused just as one past the program's own bound, and
// takes no time to make and read on a loaded machine.
constexpr qint64 kSettingsBoundInTests = 64 * 1024;

} // namespace

TempRoot::TempRoot()
{
    if (liveRoots().empty()) {
        g_hadRoot = qEnvironmentVariableIsSet("VELTRASTRAND_ROOT");
        g_oldRoot = qgetenv("VELTRASTRAND_ROOT");
    }
    liveRoots().push_back(this);
    activate();
    for (const char *d :
         {"/internal/logs", "/internal/images", "/home/root/.config/Talvor", "/tmp", "/media",
          "/opt/veltrand/content", "/opt/veltrand/plugins", "/sys", "/dev", "/proc", "/etc"})
        QDir().mkpath(real(QString::fromLatin1(d)));
}

TempRoot::~TempRoot()
{
    auto &roots = liveRoots();
    const bool inForce = roots.back() == this;
    roots.erase(std::find(roots.begin(), roots.end(), this));
    if (!inForce)
        return;
    if (!roots.empty()) {
        roots.back()->activate();
        return;
    }
    platform::setShellRunner(nullptr);
    if (g_hadRoot)
        qputenv("VELTRASTRAND_ROOT", g_oldRoot);
    else
        qunsetenv("VELTRASTRAND_ROOT");
    platform::reloadRoot();
    platform::setSettingsFileLimit(0);
}

void TempRoot::activate()
{
    qputenv("VELTRASTRAND_ROOT", m_dir.path().toLocal8Bit());
    platform::reloadRoot();
    platform::setShellRunner(&m_shell);
}

QString TempRoot::real(const QString &logical) const
{
    return m_dir.path() + logical;
}

bool TempRoot::writeFile(const QString &logical, const QByteArray &contents) const
{
    const QString p = real(logical);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(contents) == contents.size();
}

QByteArray TempRoot::readFile(const QString &logical) const
{
    QFile f(real(logical));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray TempRoot::settingsPastTheReadBound() const
{
    platform::setSettingsFileLimit(kSettingsBoundInTests);
    const QByteArray bytes = "[Defaults]\nScreen=1\nnumScreens=4\n\n[Pad]\nx=" +
                             QByteArray(int(platform::settingsFileLimit()), 'x') + "\n";
    return writeFile(platform::logicalPath(platform::settingsFilePath()), bytes) ? bytes
                                                                                 : QByteArray();
}
