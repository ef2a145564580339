/*
 * Resolves both paths to canonical form and compares them as strings. Nothing is held open, so the
 * answer describes only the moment of the call.
 */
#include "platform/pathwithin.h"

#include <QFileInfo>

namespace platform {

namespace {
QString resolved(const QString &path, WhereMissing missing)
{
    QString probe = path;
    QString canonical = QFileInfo(probe).canonicalFilePath();
    // Stops at "/" or ".", whose parent would be itself.
    while (missing == WhereMissing::NearestFolder && canonical.isEmpty() && probe.size() > 1) {
        probe = QFileInfo(probe).path();
        canonical = QFileInfo(probe).canonicalFilePath();
    }
    return canonical;
}
} // namespace

bool realPathWithin(const QString &path, const QString &folder, WhereMissing missing)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString real = resolved(path, missing);
    const QString within = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || within.isEmpty())
        return false;
    // The root already ends in a slash; "//" would match nothing below it.
    const QString prefix = within.endsWith('/') ? within : within + '/';
    return real == within || real.startsWith(prefix);
}

} // namespace platform
