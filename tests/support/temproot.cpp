#include "support/temproot.h"

#include "platform/rootfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempRoot::TempRoot()
{
    m_hadRoot = qEnvironmentVariableIsSet("VELTRASTRAND_ROOT");
    m_oldRoot = qgetenv("VELTRASTRAND_ROOT");
    qputenv("VELTRASTRAND_ROOT", m_dir.path().toLocal8Bit());
    platform::reloadRoot();
    for (const char *d :
         {"/internal/logs", "/internal/images", "/home/root/.config/Talvor", "/tmp", "/media",
          "/opt/veltrand/content", "/opt/veltrand/plugins", "/sys", "/dev", "/proc", "/etc"})
        QDir().mkpath(real(QString::fromLatin1(d)));
    platform::setShellRunner(&m_shell);
}

TempRoot::~TempRoot()
{
    platform::setShellRunner(nullptr);
    if (m_hadRoot)
        qputenv("VELTRASTRAND_ROOT", m_oldRoot);
    else
        qunsetenv("VELTRASTRAND_ROOT");
    platform::reloadRoot();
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
