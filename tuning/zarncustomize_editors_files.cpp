// Whole controller configurations saved to and loaded from files.
#include "tuning/zarncustomize.h"

#include "tuning/dlgglobalfolder.h"

#include <memory>

void zarnCustomize::doGCF()
{
    auto dialog = std::make_unique<dlgGlobalFolder>(this);
    if (dialog->isReady())
        dialog->exec();
}
