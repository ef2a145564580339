#include "support/widgetfind.h"

#include <QPushButton>

QPushButton *buttonWithText(QWidget *w, const QString &text)
{
    for (auto *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}
