#include "menus/shiftlightwidget.h"

const QString shiftlightWidget::lednames[4] = {QStringLiteral("A"), QStringLiteral("B"),
                                               QStringLiteral("C"), QStringLiteral("D")};
