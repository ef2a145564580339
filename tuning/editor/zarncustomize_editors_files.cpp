// Whole controller configurations saved to and loaded from files.
#include "tuning/editor/zarncustomize.h"

#include "tuning/files/dlgglobalfolder.h"

#include <memory>

void zarnCustomize::doGCF()
{
    auto dialog = std::make_unique<dlgGlobalFolder>(this);
    if (dialog->isReady())
        dialog->exec();
}
