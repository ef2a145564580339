/*
 * Fills a combo box in ascending type number, taking names for 0 to 20 from the catalogue and
 * building the later ones here.
 */
#include "tuning/widgets/tabletypecombo.h"

#include "tuning/mirror/icf.h"
#include "tuning/params/configadvancedhelper.h"

#include <QComboBox>

void setupTableTypeCombo(QComboBox *box)
{
    if (!box)
        return;
    // Emptying first keeps a repeated call from listing types twice.
    box->clear();
    ConfigAdvancedHelper catalogue;
    const unsigned mode = icf_word(icf_boost, BOOST_UNIT_MODE_OFFSET);
    for (int type = 0; type <= 20; ++type)
        box->addItem(catalogue.getTableTypeInfo(type, mode).name, type);
    // The per-cylinder types exist for 16 cylinders; a larger count in the
    // block would hand out numbers of other types.
    const int cylinders = int(qMin<uint32_t>(icf_word(icf_system, 16), 16u));
    // Timing offsets take 21 to 36 and fuel multipliers 37 to 52; with 8 cylinders, 29 to 36 are
    // skipped, so read the item data, not the index.
    for (int n = 1; n <= cylinders; ++n)
        box->addItem(QStringLiteral("Cylinder #%1 Timing Offset").arg(n), 20 + n);
    for (int n = 1; n <= cylinders; ++n)
        box->addItem(QStringLiteral("Cylinder #%1 Fuel Multiplier").arg(n), 36 + n);
    box->addItem(QStringLiteral("Injector End Angle Offset"), 53);
    box->addItem(QStringLiteral("Cranking Fuel Multiplier"), 54);
    box->addItem(QStringLiteral("Dwell Time Offset"), 55);
}
