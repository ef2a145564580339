#include "platform/rootfs.h"

#include <QSettings>
#include <QtGlobal>
#include <mutex>

namespace platform {

namespace {
std::mutex rootMutex;
QString cachedRoot;
bool loaded = false;

QString currentRoot()
{
    std::lock_guard<std::mutex> guard(rootMutex);
    if (!loaded) {
        QString r = qEnvironmentVariable("VELTRASTRAND_ROOT");
        while (r.size() > 1 && r.endsWith('/'))
            r.chop(1);
        cachedRoot = r;
        loaded = true;
    }
    return cachedRoot;
}
} // namespace

bool hostMode()
{
    return !currentRoot().isEmpty();
}

QString rootFolder()
{
    return currentRoot();
}

QString sysPath(const QString &logical)
{
    const QString root = currentRoot();
    if (root.isEmpty() || !logical.startsWith('/'))
        return logical;
    if (logical.startsWith(root + '/') || logical == root)
        return logical; // already real
    return root + logical;
}

std::string sysPathStd(const char *logical)
{
    return sysPath(QString::fromLocal8Bit(logical ? logical : "")).toStdString();
}

QString logicalPath(const QString &real)
{
    const QString root = currentRoot();
    if (root.isEmpty())
        return real;
    if (real == root)
        return QStringLiteral("/");
    if (real.startsWith(root + '/'))
        return real.mid(root.size());
    return real;
}

void reloadRoot()
{
    {
        std::lock_guard<std::mutex> guard(rootMutex);
        loaded = false;
    }
    const QString root = currentRoot();
    if (!root.isEmpty())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           root + QStringLiteral("/home/root/.config"));
}

} // namespace platform
