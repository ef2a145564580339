/*
 * Finds the page's widgets by their object names, not by their position.
 */
#include "support/editorpage.h"

#include "gauges/smallwidgets.h"

#include <QLabel>

myScrollMenuButton *rowButton(QWidget *d, const QString &label)
{
    return d->findChild<myScrollMenuButton *>(QStringLiteral("submenuItem:") + label);
}

QStringList pageLabels(QWidget *d)
{
    QStringList out;
    // The prefix leaves out other buttons of this class; the text returned is the one displayed.
    for (auto *b : d->findChildren<myScrollMenuButton *>())
        if (b->objectName().startsWith(QLatin1String("submenuItem:")))
            out << b->text();
    return out;
}

QString crumb(QWidget *d)
{
    return d->findChild<QLabel *>(QStringLiteral("menulevel"))->text();
}
