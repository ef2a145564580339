#pragma once
// Whether a real path lies within a folder, judged on where both really lead
// now: a link inside a stick that leads out of it is outside, and so is a
// sibling whose name merely starts with the folder's ("/media/sda1x" beside
// "/media/sda1").
#include <QString>

namespace platform {

// How a path that leads nowhere (missing, or a link whose target is missing)
// is judged.
enum class WhereMissing {
    Outside,      // it is not within anything
    NearestFolder // by the nearest folder above it that exists: a name about to be made
};

// True when the real path `path` is the real folder `folder` itself or lies
// below it, both followed through the links that exist now. A folder that
// leads nowhere holds nothing.
bool realPathWithin(const QString &path, const QString &folder,
                    WhereMissing missing = WhereMissing::Outside);

} // namespace platform
