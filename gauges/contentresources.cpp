/*
 * Registers the compiled-in pictures with Qt, so that their paths open.
 */
#include "gauges/contentresources.h"

#include <QtCore/qresource.h>

void initContentResources()
{
    Q_INIT_RESOURCE(content);
}
