// Two-dimensional advanced tables with one grid per gear. A record holds a
// 96-byte head (type, axis ids) and eight gear slots of 1152 bytes: the
// column axis, the row axis and the 16 x 16 cells of that gear. The grid
// dialog shows one gear at a time; a selector in its bottom row reloads the
// grid from the mirror, and "Save" puts the grid into the slot of the gear
// on show and sends the whole record.
#include "tuning/editor/zarncustomize.h"

#include "tuning/editor/zarncustomize_editors_grids.h"
#include "tuning/mirror/icf.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QTableView>
#include <algorithm>

namespace {

constexpr int kRecordSize = 9312;
constexpr uint32_t kGearSlot = 1152;
// The record has room for this many gears, whatever the block's count says.
constexpr int kMaxGears = 8;

} // namespace

int advancedGearsOffered()
{
    const unsigned char *advanced = getIcfPointer(int(ICF_ADVANCED));
    return advanced ? int(std::min<uint32_t>(icf_word(advanced, 12), kMaxGears)) : 0;
}

int zarnCustomize::doEditTable_Adv2DPerGear(int row)
{
    GridPlan p;
    const param_menu_row *r = startGridEdit(row, p, kRecordSize, "Error in 2D param table %d\n");
    if (!r)
        return -1;
    const uint32_t R = uint32_t(r->offset);
    // The grid opens on the first gear; Save uses the gear on show then.
    m_currentGear = 0;
    p.place(R + 224, 64, R + 96, R + 160);
    p.axisIds(R + 28, R + 32);
    p.typeOffset = int(R + 24);
    p.nameOffset = int(R + 4);
    p.gear = &m_currentGear;
    p.gearStride = kGearSlot;
    p.readFailure = "Error reading adv2d";
    p.writeFailure = "Error writing icf";
    const int gears = advancedGearsOffered();
    p.decorate = [this, gears](QDialog *dialog, QTableView *view) {
        auto *selector = new QComboBox(dialog);
        for (int i = 0; i < gears; ++i)
            selector->addItem(QStringLiteral("Gear %1").arg(i + 1), i);
        selector->setCurrentIndex(0);
        m_currentGear = 0;
        connect(selector, &QComboBox::currentIndexChanged, this,
                &zarnCustomize::Adv2DPerGear_handleGearChanged);
        m_perGearTableView = view;
        return selector;
    };
    return runGridEditor(row, p);
}

void zarnCustomize::Adv2DPerGear_handleGearChanged(int gear)
{
    // An emptied selector reports -1; no gear lies beyond the record's slots.
    if (gear < 0 || gear >= kMaxGears || !m_perGearTableView)
        return;
    QAbstractItemModel *model = m_perGearTableView->model();
    const param_menu_row *r = rowAt(m_currentEditRow);
    const unsigned char *mirror = r ? getIcfPointer(int(r->icfId)) : nullptr;
    if (!model || !mirror || r->size != kRecordSize || r->offset < 0 ||
        uint32_t(r->offset) + kRecordSize > icf_mirror_size(r->icfId))
        return;
    m_currentGear = gear;
    // The gear's slot as the mirror holds it: edits to the gear shown before
    // are dropped.
    const uint32_t slot = uint32_t(r->offset) + kGearSlot * uint32_t(gear);
    for (int i = 0; i < 16; ++i) {
        model->setHeaderData(15 - i, Qt::Vertical,
                             mirrorFloat(mirror, slot + 160 + 4 * uint32_t(i)), Qt::EditRole);
        model->setHeaderData(i, Qt::Horizontal, mirrorFloat(mirror, slot + 96 + 4 * uint32_t(i)),
                             Qt::EditRole);
    }
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 16; ++c)
            model->setData(
                model->index(k, c),
                mirrorFloat(mirror, slot + 224 + 64 * uint32_t(15 - k) + 4 * uint32_t(c)),
                Qt::EditRole);
}
