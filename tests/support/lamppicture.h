#pragma once
// The lamp pictures the gauge tests and benchmarks put in a temporary root.
#include <QColor>
#include <QString>

class TempRoot;

// Writes content/<name> under the root: a round lamp `side` pixels across,
// filled with `colour` without an outline on a transparent ground. False
// where the picture could not be saved.
bool writeLampPicture(const TempRoot &root, const QString &name, int side, const QColor &colour);
