// The closed-loop and learned fuel compensation limits: four 8 x 8 tables of
// the system block over engine speed and manifold pressure. The grid shows
// the table through a standard item model; its axes are eight equal bins up
// to the last break-points of the base fuel table, and its cells change only
// through the cell keypad (no cell editor opens).
#include "tuning/editor/zarncustomize.h"

#include "platform/log.h"
#include "tuning/editor/gridwiring.h"
#include "tuning/editor/zarncustomize_editors_grids.h"
#include "tuning/mirror/icf.h"
#include "tuning/widgets/tableeditordelegate.h"

#include <QDebug>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

namespace {

constexpr int kSide = 8;
constexpr uint32_t kTableBytes = kSide * kSide * 4;

// Start of the table of each type in the system block.
constexpr uint32_t kTableStart[4] = {7240, 7496, 6160, 6416};

// The last column (engine speed) and row (pressure) break-points of the base
// fuel table: 31 points when the fuel block's size word is set, else 16.
void fuelAxisMaxima(float *colMax, float *rowMax)
{
    *colMax = *rowMax = 0;
    const unsigned char *fuel = getIcfPointer(int(ICF_FUEL));
    if (!fuel)
        return;
    const uint32_t last = icf_word(fuel, 12) ? 30 : 15;
    *colMax = mirrorFloat(fuel, 3984 + 4 * last);
    *rowMax = mirrorFloat(fuel, 3860 + 4 * last);
}

// A bin bound, computed in single precision like the break-points it
// comes from, shown without decimals.
QString bound(float maximum, int eighths)
{
    return QString::number(double(maximum * float(eighths) * 0.125f), 'f', 0);
}

} // namespace

int zarnCustomize::doEditTableClosedLoopComp(int row)
{
    float colMax = 0, rowMax = 0;
    fuelAxisMaxima(&colMax, &rowMax);
    GridPlan plan;
    const param_menu_row *r = startGridEdit(row, plan);
    if (!r)
        return -1;
    unsigned char *mirror = plan.mirror;
    GridEditWiring *wiring = gridWiring();
    // The type is a 32-bit word: read as a signed number, a large one would
    // pass an "above 3" test and index before the table of starts.
    const uint32_t type = r->validator ? r->validator->arg.value : 0xFFFFFFFFu;
    if (type > 3) {
        qCDebug(lcTuning) << "invalid table type" << type;
        return -1;
    }
    const uint32_t T = kTableStart[type];
    if (T + kTableBytes > icf_mirror_size(r->icfId))
        return -1;

    // Everything made for this opening goes when the slot returns, on every
    // path: the dialog with its children, and (through the release) the
    // model, the selection model and the delegate.
    auto dialog = std::make_unique<QDialog>(this);
    dialog->setObjectName(QStringLiteral("closedLoopDialog"));
    dialog->setModal(true);
    dialog->setMinimumSize(800, 480);
    dialog->resize(800, 480);
    auto *heading =
        new QLabel(QString::fromLatin1(r->label) + QStringLiteral("  <small>(RPM vs MAP)</small>"),
                   dialog.get());
    auto *save = new QPushButton(QStringLiteral("Save"), dialog.get());
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog.get());
    connect(save, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::close);

    QTableView *view = wiring->makeTableView(new QDoubleValidator(0, 999, 0), 10);
    view->setParent(dialog.get());
    struct Release {
        GridEditWiring *wiring;
        QTableView *view;
        ~Release() { wiring->releaseTableView(view); }
    } release{wiring, view};
    // Cells change through the cell keypad only.
    if (auto *delegate = qobject_cast<tableEditorDelegate *>(view->itemDelegate()))
        delegate->setEditorDisabled(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *model = new QStandardItemModel(kSide, kSide, this);
    if (!view->verticalHeader()) {
        qCDebug(lcTuning) << "err, vertheader=0";
        delete model;
        return -1;
    }
    QItemSelectionModel *previous = view->selectionModel();
    view->setModel(model);
    delete previous;
    for (int c = 0; c < kSide; ++c)
        model->setHeaderData(c, Qt::Horizontal,
                             bound(colMax, c) + QStringLiteral(" -\n     ") + bound(colMax, c + 1),
                             Qt::EditRole);
    for (int k = 0; k < kSide; ++k)
        model->setHeaderData(k, Qt::Vertical,
                             bound(rowMax, 7 - k) + QLatin1Char('-') + bound(rowMax, 8 - k),
                             Qt::EditRole);

    const int code = download_icf_data(r->icfId, uint32_t(r->offset), uint32_t(r->size));
    if (code != 0) {
        qCDebug(lcTuning) << "Error reading cl comp";
        return code;
    }
    for (int k = 0; k < kSide; ++k)
        for (int c = 0; c < kSide; ++c) {
            const QModelIndex cell = model->index(k, c);
            model->setData(cell, mirrorFloat(mirror, T + 32 * uint32_t(7 - k) + 4 * uint32_t(c)),
                           Qt::EditRole);
            // Centred like the cells of the other grids.
            model->setData(cell, int(Qt::AlignCenter), Qt::TextAlignmentRole);
        }

    QItemSelectionModel *automatic = view->selectionModel();
    view->setSelectionModel(new QItemSelectionModel(model, view));
    delete automatic;
    view->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    ensurePolished();
    view->resizeColumnsToContents();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto *top = new QHBoxLayout;
    top->addWidget(heading);
    top->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(save);
    bottom->addWidget(cancel);
    auto *layout = new QVBoxLayout(dialog.get());
    layout->addLayout(top);
    layout->addWidget(view, 1);
    layout->addLayout(bottom);
    if (dialog->exec() != QDialog::Accepted)
        return 0;

    for (int k = 0; k < kSide; ++k)
        for (int c = 0; c < kSide; ++c)
            setMirrorFloat(mirror, T + 32 * uint32_t(7 - k) + 4 * uint32_t(c),
                           model->data(model->index(k, c), Qt::DisplayRole).toFloat());
    const int written = writeIcfRange(r->icfId, uint32_t(r->offset), uint32_t(r->size));
    if (written != 0) {
        qCDebug(lcTuning) << "Error writing icf";
        displayWriteError(written, QString(), this);
        return written;
    }
    qCDebug(lcTuning) << "updated.";
    return 0;
}
