// The fuel tables: base fuel, learn, target air-fuel ratio and injector end
// angle, each in the full-screen grid; the learn table can be folded into
// the base table or cleared. Also the fuel arithmetic the editor offers:
// smoothing, the engine's total injector flow, and conversions between
// volumetric efficiency and fuel flow.
#include "tuning/editor/zarncustomize.h"

#include "gauges/stylesheets.h"
#include "link/canprotocol.h"
#include "platform/log.h"
#include "sensors/sensorconvert.h"
#include "tuning/editor/gridwiring.h"
#include "tuning/editor/zarncustomize_editors_grids.h"
#include "tuning/mirror/icf.h"
#include "tuning/widgets/matrixmodel.h"

#include <QCheckBox>
#include <QDebug>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Fuel block (0xA0) layout.
enum : uint32_t {
    // These are byte offsets into the block, not indices. The 31 x 31 base table fills 16 to 3860
    // (31 * 31 * 4 = 3844 bytes), and the two axes follow it without a gap.
    FUEL_POINTS_FLAG = 12, // non-zero: 31-point base and learn tables and axes
    FUEL_BASE = 16,        // 31 x 31 floats, row stride 124 bytes
    FUEL_ROW_AXIS = 3860,  // load, 31 floats
    FUEL_COL_AXIS = 3984,  // engine speed, 31 floats
    FUEL_LEARN = 11796,    // 31 x 31 floats, percent
    FUEL_LEARN_BYTES = 3844,
    FUEL_TARGET_AFR = 17420, // 16 x 16 floats
    // This range starts at the size flag and ends at 12 + 4096 = 4108, just past the speed axis
    // (3984 + 31 * 4). One transfer therefore carries flag, base table and both axes together.
    FUEL_BASE_RANGE = 12,
    FUEL_BASE_RANGE_BYTES = 4096,
    // An offset in the system block, unlike the fuel block offsets above.
    SYSTEM_FUEL_MAP_MODE = 28,
    CMD_CLEAR_FUEL_LEARN = 0x50,
};

// Bounds a base cell in two places: the grid's validator and the clamp applied when learned
// corrections are folded in.
constexpr float kMaxBaseFuel = 99999;

// Answers from the mirror, so it is only as fresh as the last read of the fuel block. The editor
// asks again after its own read for that reason.
bool fullSizeFuelTables()
{
    return icf_word(icf_fuel, FUEL_POINTS_FLAG) != 0;
}

// Modes 2 and 4 count as alpha-N and modes 3 and 4 as volumetric efficiency; see
// isFuelMAPUseAlphaN and isFuelMAPVE.
uint32_t systemFuelMapMode()
{
    return icf_word(icf_system, SYSTEM_FUEL_MAP_MODE);
}

// Asks Yes or No in a box of its own; true for Yes.
bool askYes(const QString &title, const QString &text)
{
    QMessageBox box;
    box.setStyleSheet(dialogExtrasStyle);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(title);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Anything other than the Yes button counts as a refusal.
    return box.exec() == QMessageBox::Yes;
}

// Acts on the controller only and returns 0 on success. The mirror's learn table is untouched, so
// each caller has to bring it into line.
int clearLearnOnController()
{
    USBCommandHeaderStruct header{CMD_CLEAR_FUEL_LEARN, 0, 0, 0};
    return CAN_Command(&header, nullptr, 0, 1, nullptr, 0, 1, 100, 2);
}

// The controller's learn table as it is now, into `learn` (the mirror is
// left alone, so a failed read cannot leave half a table in it).
int readLearnFromController(std::vector<unsigned char> &learn)
{
    // The buffer starts out as zeros, which is also what a cleared table looks like. The result
    // code must be checked before the contents are judged with allZero.
    learn.assign(FUEL_LEARN_BYTES, 0);
    USBCommandHeaderStruct header =
        icf_range_header(icf_command(ICF_FUEL, ICF_OP_READ), FUEL_LEARN, FUEL_LEARN_BYTES);
    return CAN_Command(&header, nullptr, 0, 1, learn.data(), FUEL_LEARN_BYTES, 1, 100, 2);
}

// Compares bytes rather than floats: 0.0f is four zero bytes, so a cleared table passes, while one
// non-zero correction fails it.
bool allZero(const std::vector<unsigned char> &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

// The flow of an injector at `pressure` from its rating at `rated`; 0 for a
// missing rating.
float scaledFlow(float flow, float pressure, float rated)
{
    // Written as a negated comparison so that a NaN rating is caught along with zero and negative
    // ones.
    if (!(rated > 0))
        return 0;
    // Flow grows with the square root of pressure: 40 rated at 36 and run at 49 gives 40 * 7 / 6,
    // about 46.7. A negative pressure yields NaN, which getTotalSystemFuelFlow turns into 0.
    return float(double(flow) * std::sqrt(double(pressure)) / std::sqrt(double(rated)));
}

// Where one of the four fuel tables lies in its block, how its cells are
// bounded, and what its title says.
struct FuelTable {
    // The defaults describe the base table, so argument 19 has only its title to set.
    uint32_t offset = FUEL_BASE_RANGE; // the range read and written
    uint32_t length = FUEL_BASE_RANGE_BYTES;
    // Counted from the start of the block, not from `offset`.
    uint32_t cells = FUEL_BASE; // the first stored row
    // 31 floats of 4 bytes. A 16-point base or learn table keeps this stride and uses just the
    // first 16 floats of each stored row.
    uint32_t stride = 124;      // bytes from one stored row to the next
    double min = 0;
    double max = kMaxBaseFuel;
    int n = 16;       // rows and columns shown
    int axisStep = 1; // a 16-point table over a 31-point axis takes every second point
    QString title;
};

// The table a row's argument (19 to 22) names; false for a row that names
// none, or an end-angle row whose range the mirror does not hold.
bool fuelTableOf(const param_menu_row &r, int argument, bool convert, FuelTable *t)
{
    const bool full = fullSizeFuelTables();
    // Holds for the base and learn tables; the other two are 16 x 16 whatever the flag says and
    // set n back below.
    t->n = full ? 31 : 16;
    switch (argument) {
    case 19:
        // The mode decides which quantity the stored cells stand for, and `convert` swaps the
        // title to the other one. Mode 1 has a single title.
        switch (systemFuelMapMode()) {
        case 0:
        case 2:
            t->title = convert ? QStringLiteral("Volumetric Efficiency (%)")
                               : QStringLiteral("Base System Fuel Flow Rate (lb/hr)");
            break;
        case 1:
            t->title = QStringLiteral("Base System Fuel Flow Rate (lb/hr)");
            break;
        case 3:
        case 4:
            t->title = convert ? QStringLiteral("Base System Fuel Flow Rate (lb/hr)")
                               : QStringLiteral("Volumetric Efficiency (%)");
            break;
        default:
            t->title = QString::fromLatin1(r.label);
            break;
        }
        return true;
    case 20:
        // 12 + 15628 = 15640, the end of the learn table (11796 + 3844). Starting at the flag
        // brings the base table and axes up to date as well, and the transfer to base works on
        // those.
        t->length = 15628;
        t->cells = FUEL_LEARN;
        t->min = -999;
        t->max = 999;
        t->title = QStringLiteral("Learn Table (%)");
        return true;
    case 21:
        t->offset = t->cells = FUEL_TARGET_AFR;
        t->length = 1024;
        t->stride = 64;
        t->min = 2;
        t->max = 20;
        t->n = 16;
        // With 31-point axes the 16 columns use points 0, 2, up to 30, so both ends of the axis
        // are kept.
        t->axisStep = full ? 2 : 1;
        t->title = QStringLiteral("Target Air/Fuel Ratio");
        return true;
    case 22:
        // Place and size come from the row itself, and the row's block may differ from the fuel
        // block that supplies the axes.
        t->offset = t->cells = uint32_t(r.offset);
        t->length = uint32_t(r.size);
        t->stride = 64;
        t->min = -720;
        t->max = 720;
        t->n = 16;
        t->axisStep = full ? 2 : 1;
        t->title = QStringLiteral("Injector End Angle (%1)").arg(QChar(0xB0));
        // 16 x 16 floats need 1024 bytes, and the range must end inside the mirror, since the
        // cells are read from it and stored to it by offset.
        return t->length >= 1024 && t->offset + t->length <= icf_mirror_size(r.icfId);
    default:
        return false;
    }
}

// The cells shown, the last stored row at the top, and both axes (always
// the fuel block's).
struct FuelCells {
    std::vector<double> values, rowHeaders, colHeaders;
};

// Copies the cells out as doubles, so edits in the grid do not reach the mirror until
// storeFuelCells runs.
FuelCells readFuelCells(const unsigned char *mirror, const FuelTable &t)
{
    const int n = t.n;
    FuelCells c;
    c.values.resize(size_t(n * n));
    c.rowHeaders.resize(size_t(n));
    c.colHeaders.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        // Turns the table upside down so that the highest load is on top. With n = 16, shown row 0
        // is stored row 15, which for the base table starts at 16 + 124 * 15 = 1876.
        const uint32_t stored = t.cells + t.stride * uint32_t(n - 1 - i);
        for (int j = 0; j < n; ++j)
            c.values[size_t(i * n + j)] = mirrorFloat(mirror, stored + 4 * uint32_t(j));
        // The load axis is flipped in the same way as the rows, or the headers would name the
        // wrong loads. With n = 16 and axisStep 2, shown row 0 takes point 30.
        c.rowHeaders[size_t(i)] =
            mirrorFloat(icf_fuel, FUEL_ROW_AXIS + 4 * uint32_t((n - 1 - i) * t.axisStep));
        // Speeds run left to right in stored order, so this index is not flipped.
        c.colHeaders[size_t(i)] =
            mirrorFloat(icf_fuel, FUEL_COL_AXIS + 4 * uint32_t(i * t.axisStep));
    }
    return c;
}

// The cells back into their stored places; the axes stay as they are.
void storeFuelCells(unsigned char *mirror, const FuelTable &t, const std::vector<double> &values)
{
    const int n = t.n;
    for (int i = 0; i < n; ++i) {
        // Must be the same flip as in readFuelCells; a mismatch would write the table back upside
        // down.
        const uint32_t stored = t.cells + t.stride * uint32_t(n - 1 - i);
        for (int j = 0; j < n; ++j)
            setMirrorFloat(mirror, stored + 4 * uint32_t(j), float(values[size_t(i * n + j)]));
    }
}

// Fuel flows and air-fuel ratios are coloured by their range, learned
// corrections by their sign; efficiencies and end angles are not coloured.
void colourFuelModel(MatrixModel &model, int argument, uint32_t mode, bool converted)
{
    switch (argument) {
    case 21:
        model.colourByRange = true;
        model.maxValue = 20;
        model.minValue = 2;
        break;
    case 20:
        model.colourBySign = true;
        break;
    case 19:
        // True for just those combinations in which fuelTableOf gives the table its flow title, so
        // the two conditions have to change together.
        if (mode == 1 || ((mode == 0 || mode == 2) && !converted) ||
            ((mode == 3 || mode == 4) && converted)) {
            model.colourByRange = true;
            model.refreshLimits();
        }
        break;
    default:
        break;
    }
}

} // namespace

// Builds the dialog, reads the range from the controller, fills the grid, runs the dialog and on
// Save writes the range back. Returns -1 for a row that names no fuel table, 0 when cancelled or
// saved, and otherwise the code of the failed read or write.
int zarnCustomize::doEditTableFuel(int map)
{
    m_currentEditRow = map;
    GridEditWiring *wiring = gridWiring();
    wiring->editRow = map;
    m_fuelDialogFinished = false;
    const param_menu_row *r = rowAt(map);
    // A missing row or validator becomes -1, which the range check below rejects before `r` is
    // dereferenced.
    const int argument = r && r->validator ? int(r->validator->arg.value) : -1;
    FuelTable table;
    if (argument < 19 || argument > 22)
        return -1;
    unsigned char *mirror = getIcfPointer(int(r->icfId));
    if (!mirror || !fuelTableOf(*r, argument, m_convertFuelTable, &table))
        return -1;
    const uint32_t mode = systemFuelMapMode();

    // The dialog: the title over the grid, the table's own buttons, Save
    // and Cancel below.
    auto dialog = std::make_unique<QDialog>(this);
    dialog->setObjectName(QStringLiteral("fuelTableDialog"));
    dialog->setModal(true);
    dialog->setMinimumSize(800, 480);
    dialog->resize(800, 480);
    // Lets the transfer and clear slots close this dialog. It is reset in `release`, so it does
    // not outlive the dialog.
    m_currentTableDialog = dialog.get();
    auto *titleLabel = new QLabel(QString::fromLatin1(r->label), dialog.get());
    auto *save = new QPushButton(QStringLiteral("Save"), dialog.get());
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog.get());
    connect(save, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    // close() ends exec() with Rejected, so nothing is stored.
    connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::close);

    auto *layout = new QVBoxLayout(dialog.get());
    auto *top = new QHBoxLayout;
    layout->addLayout(top);
    top->addWidget(titleLabel);
    top->addStretch();
    QCheckBox *conversion = nullptr;
    if (argument == 19 && mode != 1) {
        conversion = new QCheckBox(QStringLiteral("Conversion"), dialog.get());
        conversion->setChecked(m_convertFuelTable);
        connect(conversion, &QCheckBox::clicked, this, &zarnCustomize::convertFuelTable);
        top->addWidget(conversion);
        conversion->hide();
    }
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    QWidget *bottomRow = new QWidget(dialog.get());
    bottomRow->setLayout(bottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    // Both slots work on the mirror and the controller, not on the grid's cells, so corrections
    // typed here but not yet saved are not part of a transfer.
    if (argument == 20) {
        auto *transfer = new QPushButton(QStringLiteral("Transfer Learning to Base"), dialog.get());
        auto *clear = new QPushButton(QStringLiteral("Clear Table"), dialog.get());
        connect(transfer, &QPushButton::clicked, this, &zarnCustomize::editFuelTableXferToBase);
        connect(clear, &QPushButton::clicked, this, &zarnCustomize::editFuelTableClearLearn);
        bottom->addWidget(transfer);
        bottom->addWidget(clear);
    } else {
        auto *smooth = new QPushButton(QStringLiteral("Smooth"), dialog.get());
        connect(smooth, &QPushButton::clicked, this, &zarnCustomize::dosmoothfueltable);
        bottom->addWidget(smooth);
    }
    bottom->addWidget(save);
    bottom->addWidget(cancel);

    QTableView *view = wiring->makeTableView(new QDoubleValidator(table.min, table.max, 1), 10);
    view->setParent(dialog.get());
    titleLabel->setText(table.title);
    // Runs on both ways out, after a failed read and after exec(), while the dialog that is the
    // view's parent still exists.
    auto release = [&] {
        wiring->releaseTableView(view);
        m_currentTableDialog = nullptr;
    };

    // The table as the controller has it now.
    const int code = readIcfRange(r->icfId, table.offset, table.length);
    // The dialog has not been shown at this point, so the user sees the read error alone.
    if (code != 0) {
        qCDebug(lcTuning) << "Error reading fuel icf";
        displayReadError(code, QString(), this);
        release();
        return code;
    }
    // The read may have brought another table size.
    if (argument == 19 || argument == 20)
        table.n = fullSizeFuelTables() ? 31 : 16;
    else
        table.axisStep = fullSizeFuelTables() ? 2 : 1;
    // Taken after the size has been settled again. Cells read with the old n would not match the
    // table the controller has now.
    FuelCells cells = readFuelCells(mirror, table);

    auto *model = new MatrixModel;
    model->rows = model->cols = table.n;
    // The model works directly on the vectors in `cells`, so edits land there and are what gets
    // stored on Save. `cells` must not be resized or destroyed while the view uses the model.
    model->cells = cells.values.data();
    model->rowHeaderValues = cells.rowHeaders.data();
    model->colHeaderValues = cells.colHeaders.data();
    model->refreshLimits();
    model->colourByRange = false;
    model->colourBySign = false;
    model->rowHeaderDecimals = 0;
    model->colHeaderDecimals = 0;
    if (argument == 19)
        qCDebug(lcTuning) << "total fuel flow" << getTotalSystemFuelFlow();
    // `conversion` exists for the base table alone, hence the null test.
    colourFuelModel(*model, argument, mode, conversion && conversion->isChecked());
    wiring->attachModel(view, model);

    layout->addWidget(view, 1);
    layout->addWidget(bottomRow);

    const int result = dialog->exec();
    // The view is released before the result is looked at. The edits survive this because they are
    // in `cells`, not in the view.
    release();
    // Transfer and Clear also end here, since they use close(). The grid's cells are out of date
    // by then, and storing them would undo what those slots did.
    if (result != QDialog::Accepted)
        return 0;

    // Save: the whole range read goes back, with the cells as edited.
    storeFuelCells(mirror, table, cells.values);
    const int written = writeIcfRange(r->icfId, table.offset, table.length);
    if (written != 0) {
        qCDebug(lcTuning) << "Error writing fuel icf";
        displayWriteError(written, QString(), this);
        return written;
    }
    return 0;
}

// Replaces each selected cell by the mean of itself and its neighbours. It changes the grid's
// cells only; the mirror follows on Save.
void zarnCustomize::dosmoothfueltable()
{
    QTableView *view = currentTableView();
    if (!view || !view->selectionModel())
        return;
    auto *model = dynamic_cast<MatrixModel *>(view->model());
    if (!model || !model->cells)
        return;
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : selected) {
        const int row = index.row();
        const int col = index.column();
        float sum = 0;
        int count = 0;
        // Neighbours outside the grid are skipped, so a corner averages 4 cells, an edge 6 and an
        // inner cell 9. A corner of 10 with neighbours 20, 30 and 40 becomes 25.
        for (int r = row - 1; r <= row + 1; ++r)
            for (int c = col - 1; c <= col + 1; ++c)
                if (r >= 0 && r < model->rows && c >= 0 && c < model->cols) {
                    sum += float(model->cells[r * model->cols + c]);
                    ++count;
                }
        // `count` is at least 1 because the cell itself is inside the grid. The mean is stored in
        // place, so cells smoothed later in the selection already see it.
        model->cells[row * model->cols + col] = double(sum / float(count));
        // The cell was changed behind the view's back; this makes the view show the new value.
        emit model->dataChanged(index, index);
    }
}

// The same 3 x 3 mean as dosmoothfueltable, but on the base table in the mirror and in stored row
// order. The transfer uses it before the base is written.
void zarnCustomize::smoothFuelTable(int nRow, int nCol)
{
    // With 16 points in use, cells beyond the first 16 rows and columns are neither smoothed nor
    // counted as neighbours.
    const int w = fullSizeFuelTables() ? 31 : 16;
    if (nRow < 0 || nRow >= w || nCol < 0 || nCol >= w)
        return;
    // Rows are 31 floats apart for either size: cell (1, 0) lies at 16 + 124 = 140.
    auto at = [](int r, int c) { return FUEL_BASE + uint32_t(r * 31 + c) * 4; };
    float sum = 0;
    int count = 0;
    for (int r = nRow - 1; r <= nRow + 1; ++r)
        for (int c = nCol - 1; c <= nCol + 1; ++c)
            if (r >= 0 && r < w && c >= 0 && c < w) {
                sum += mirrorFloat(icf_fuel, at(r, c));
                ++count;
            }
    setMirrorFloat(icf_fuel, at(nRow, nCol), sum / float(count));
}

// Folds the learned percentages into the base in the mirror, optionally smooths, writes the base,
// then clears the learn table on the controller. The order matters: clearing first would lose the
// corrections if the base write then failed.
void zarnCustomize::editFuelTableXferToBase()
{
    // Nothing may be lost when the controller refuses a step: the mirror's
    // tables are kept until the base is written and the learn table cleared.
    std::vector<unsigned char> oldBase(icf_fuel + FUEL_BASE_RANGE,
                                       icf_fuel + FUEL_BASE_RANGE + FUEL_BASE_RANGE_BYTES);
    std::vector<unsigned char> oldLearn(icf_fuel + FUEL_LEARN,
                                        icf_fuel + FUEL_LEARN + FUEL_LEARN_BYTES);
    // Remembers which cells had a notable correction, because the learn values are zeroed in the
    // same pass and smoothing comes later.
    bool marked[31][31] = {};
    for (int r = 0; r < 31; ++r)
        for (int c = 0; c < 31; ++c) {
            const uint32_t cell = uint32_t(r * 31 + c) * 4;
            const float learn = mirrorFloat(icf_fuel, FUEL_LEARN + cell);
            // A learned 5 makes a base of 100 into 105. A learned -150 would give a negative
            // value, which is clamped to 0 below.
            const float fraction = learn / 100.0f;
            double base = double(mirrorFloat(icf_fuel, FUEL_BASE + cell)) * (1.0 + fraction);
            if (base > kMaxBaseFuel)
                base = kMaxBaseFuel;
            if (base < 0)
                base = 0;
            setMirrorFloat(icf_fuel, FUEL_BASE + cell, float(base));
            // Corrections of up to 2 percent either way do not mark a cell, so smoothing leaves
            // its value alone.
            marked[r][c] = std::fabs(learn) > 2.0f;
            setMirrorFloat(icf_fuel, FUEL_LEARN + cell, 0);
        }
    // Asked after the folding is done. No skips the smoothing but does not call off the transfer.
    if (askYes(QStringLiteral("Smooth Fuel Base"),
               QStringLiteral("Do you want to smooth the fuel table with the learned values?"))) {
        qCDebug(lcTuning) << "smoothing table";
        // Smoothing is in place, so each marked cell averages neighbours that may already be
        // smoothed; another loop order would give slightly different values.
        for (int r = 30; r >= 0; --r)
            for (int c = 0; c <= 30; ++c)
                if (marked[r][c])
                    smoothFuelTable(r, c);
    }

    const int written = writeIcfRange(ICF_FUEL, FUEL_BASE_RANGE, FUEL_BASE_RANGE_BYTES);
    if (written != 0) {
        qCDebug(lcTuning) << "Error writing fuel icf";
        // Nothing has been cleared on the controller yet, so putting both tables back returns the
        // mirror to its state before the transfer. The dialog stays open.
        std::memcpy(icf_fuel + FUEL_BASE_RANGE, oldBase.data(), oldBase.size());
        std::memcpy(icf_fuel + FUEL_LEARN, oldLearn.data(), oldLearn.size());
        displayWriteError(written, QString(), this);
        return;
    }
    const int cleared = clearLearnOnController();
    if (cleared != 0) {
        qCDebug(lcTuning) << "Error clearing fuel learn";
        learnNotCleared(cleared, oldBase, oldLearn);
    }
    // Reached whether or not the clear worked, because the grid no longer shows the current learn
    // values.
    if (m_currentTableDialog)
        m_currentTableDialog->close();
}

// Called with the new base written and the clear reported as failed. It reads the learn table
// back: all zero completes the transfer, anything else sends the old base back, and a failed read
// leaves the new base in place with a warning.
void zarnCustomize::learnNotCleared(int cleared, const std::vector<unsigned char> &oldBase,
                                    const std::vector<unsigned char> &oldLearn)
{
    // The base with the corrections folded in is on the controller. A clear
    // whose replies were lost may have been carried out all the same: what
    // the learn table holds now decides whether the old base goes back, so
    // the corrections are neither applied twice nor lost.
    std::vector<unsigned char> learnNow;
    const int read = readLearnFromController(learnNow);
    if (read != 0) {
        // What the controller holds is unknown here, so the mirror shows the old corrections
        // rather than the zeros the transfer put there.
        std::memcpy(icf_fuel + FUEL_LEARN, oldLearn.data(), oldLearn.size());
        displayWriteError(
            cleared,
            QStringLiteral("Clearing the learn table was not confirmed, and reading it back failed "
                           "(error %1). The base now holds the learned corrections; if the learn "
                           "table was not cleared, the engine runs with both corrections. Check "
                           "the learn table before driving.\n\n")
                .arg(read),
            this);
        return;
    }
    // From here on the mirror's learn table is what the controller really has, whichever way the
    // rest goes.
    std::memcpy(icf_fuel + FUEL_LEARN, learnNow.data(), learnNow.size());
    if (allZero(learnNow)) {
        qCDebug(lcTuning) << "learn table found cleared";
        return; // cleared after all: the transfer is complete
    }
    // writeIcfRange takes no data and sends the mirror's range, so the old base must be copied in
    // before the write. This copy lets the mirror return to the new base if that write fails.
    const std::vector<unsigned char> newBase(icf_fuel + FUEL_BASE_RANGE,
                                             icf_fuel + FUEL_BASE_RANGE + FUEL_BASE_RANGE_BYTES);
    std::memcpy(icf_fuel + FUEL_BASE_RANGE, oldBase.data(), oldBase.size());
    const int back = writeIcfRange(ICF_FUEL, FUEL_BASE_RANGE, FUEL_BASE_RANGE_BYTES);
    if (back != 0) {
        qCDebug(lcTuning) << "Error writing the old fuel base back";
        std::memcpy(icf_fuel + FUEL_BASE_RANGE, newBase.data(), newBase.size());
        displayWriteError(
            cleared,
            QStringLiteral("The learn table was not cleared, and writing the old base back failed "
                           "(error %1). The engine now runs with both corrections: the learned "
                           "values folded into the base and the learn table as well. Clear the "
                           "learn table before driving.\n\n")
                .arg(back),
            this);
        return;
    }
    // The code passed on is that of the failed clear, since the write of the old base succeeded.
    displayWriteError(cleared,
                      QStringLiteral("The learn table was not cleared. The old base was written "
                                     "back, so nothing changed.\n\n"),
                      this);
}

void zarnCustomize::editFuelTableClearLearn()
{
    if (!askYes(QStringLiteral("Clear Learn Table"),
                QStringLiteral("Do you want to clear the learn table?")))
        return;
    const int cleared = clearLearnOnController();
    if (cleared != 0) {
        qCDebug(lcTuning) << "Error clearing fuel learn";
        displayWriteError(cleared, QString(), this);
        return;
    }
    // Zeroed only once the controller has confirmed the clear, so a failure leaves the mirror's
    // corrections as they were.
    std::memset(icf_fuel + FUEL_LEARN, 0, FUEL_LEARN_BYTES);
    if (m_currentTableDialog)
        m_currentTableDialog->close();
}

void zarnCustomize::convertFuelTable(bool checked)
{
    // Read while the dialog is being built, so a grid already open keeps its title and colours.
    m_convertFuelTable = checked;
}

void zarnCustomize::fuelDialogFinished(int result)
{
    m_fuelDialogFinished = true;
    qCDebug(lcTuning) << "fuel dialog finished, result" << result;
}

bool zarnCustomize::isFuelMAPVE()
{
    const uint32_t mode = systemFuelMapMode();
    return mode == 3 || mode == 4;
}

bool zarnCustomize::isFuelMAPUseAlphaN()
{
    const uint32_t mode = systemFuelMapMode();
    // Mode 4 satisfies this and isFuelMAPVE as well; the two tests are independent.
    return mode == 2 || mode == 4;
}

// The flow of one injector of the set at the pressure shared by all sets (offset 52). Set 1 takes
// its flow from 284 and its rating from 296. An index outside 0 to 2 gives 0.
float zarnCustomize::getMultiportTotalInjectorFlow(int nInjectorSet)
{
    if (nInjectorSet < 0 || nInjectorSet > 2)
        return 0;
    const uint32_t k = uint32_t(nInjectorSet);
    return scaledFlow(mirrorFloat(icf_system, 280 + 4 * k), mirrorFloat(icf_system, 52),
                      mirrorFloat(icf_system, 292 + 4 * k));
}

float zarnCustomize::getCustomTotalInjectorFlow(int nInjectorSet)
{
    if (nInjectorSet < 0 || nInjectorSet > 2)
        return 0;
    // Each custom set has its own 200-byte record with its own pressure: set 1 has flow at 468,
    // rating at 472 and pressure at 476.
    const uint32_t at = 200 * uint32_t(nInjectorSet);
    return scaledFlow(mirrorFloat(icf_system, 268 + at), mirrorFloat(icf_system, 276 + at),
                      mirrorFloat(icf_system, 272 + at));
}

float zarnCustomize::getTotalSystemFuelFlow()
{
    // Brings bytes 16 to 1928 of the system block up to date, which covers every field used below,
    // including those the two injector helpers read from the mirror.
    const int code = download_icf_data(ICF_SYSTEM, 16, 1912);
    if (code != 0) {
        qCDebug(lcTuning) << "Error reading system icf";
        return float(code);
    }
    float total = 0;
    // The same offsets mean different things per type: 264 is a flow for a throttle body but an
    // injector count for a custom system. The type must be known before they are read.
    switch (icf_word(icf_system, 44)) {
    case 0: // throttle body
        total = scaledFlow(mirrorFloat(icf_system, 264), mirrorFloat(icf_system, 52),
                           mirrorFloat(icf_system, 268)) *
                float(icf_word(icf_system, 260));
        if (icf_word(icf_system, 276))
            total *= 2;
        break;
    case 1: { // multiport
        const uint32_t sets = icf_word(icf_system, 256);
        total = getMultiportTotalInjectorFlow(0);
        if (sets > 1)
            total += getMultiportTotalInjectorFlow(1);
        if (sets > 2)
            total += getMultiportTotalInjectorFlow(2);
        // The sets' single-injector flows are added first and multiplied once by a common count,
        // whereas custom sets each have their own.
        total *= float(icf_word(icf_system, 16));
        break;
    }
    case 2: { // custom
        const uint32_t sets = icf_word(icf_system, 252);
        // The count lies in the set's record just before its flow: 264, 464 and 664.
        total = getCustomTotalInjectorFlow(0) * float(icf_word(icf_system, 264));
        if (sets > 1)
            total += getCustomTotalInjectorFlow(1) * float(icf_word(icf_system, 464));
        if (sets > 2)
            total += getCustomTotalInjectorFlow(2) * float(icf_word(icf_system, 664));
        break;
    }
    default:
        break;
    }
    return std::isnan(total) ? 0 : total;
}

IndexType zarnCustomize::CalculateIndex1D_float(float *table, uint32_t num_elements,
                                                float target_value)
{
    // The leading :: picks the free function; without it the member would call itself without end.
    return ::CalculateIndex1D_float(table, num_elements, target_value);
}

// Interpolates along x in the two rows around y, then between the rows. Values 12 and 14 at x
// fraction 0.25 give 12.5; with 13.5 from the next row and y fraction 0.5 the result is 13.
// x_array_size is the stored row length, which may exceed the points in use.
float zarnCustomize::LookupAFR(float *xytable, float *xtable, float *ytable,
                               uint32_t x_num_elements, uint32_t x_array_size,
                               uint32_t y_num_elements, uint32_t y_array_size, float x_target_value,
                               float y_target_value)
{
    (void)y_array_size;
    // A count of 0 would also wrap round in the `- 1` comparisons below.
    if (!xytable || x_num_elements == 0 || y_num_elements == 0)
        return 0;
    const IndexType x = CalculateIndex1D_float(xtable, x_num_elements, x_target_value);
    const IndexType y = CalculateIndex1D_float(ytable, y_num_elements, y_target_value);
    auto rowValue = [&](int iy) {
        const float *row = xytable + size_t(iy) * x_array_size;
        float v = row[x.index];
        // The last point has no right-hand neighbour, so its value is used as it is instead of
        // reading past the row.
        if (uint32_t(x.index) != x_num_elements - 1)
            v += (row[x.index + 1] - v) * x.fraction;
        return v;
    };
    const float first = rowValue(y.index);
    // On the last row both values are the same, so the y fraction has no effect.
    const float second = uint32_t(y.index) != y_num_elements - 1 ? rowValue(y.index + 1) : first;
    return first + (second - first) * y.fraction;
}

namespace {

// The target air-fuel ratio at (rpm, map) from the 16 x 16 target table.
float targetAfr(float rpm, float map)
{
    // The target table has 16 points each way, so 31-point axes are read at every second point, as
    // in the grid.
    const int step = fullSizeFuelTables() ? 2 : 1;
    float table[256];
    float speeds[16];
    float loads[16];
    // Copied in stored order, without the grid's flip, so row i belongs to loads[i].
    std::memcpy(table, icf_fuel + FUEL_TARGET_AFR, sizeof table);
    for (int i = 0; i < 16; ++i) {
        speeds[i] = mirrorFloat(icf_fuel, FUEL_COL_AXIS + 4 * uint32_t(i * step));
        loads[i] = mirrorFloat(icf_fuel, FUEL_ROW_AXIS + 4 * uint32_t(i * step));
    }
    return zarnCustomize::LookupAFR(table, speeds, loads, 16, 16, 16, 16, rpm, map);
}

} // namespace

// Fuel is the air figure divided by the target ratio at this speed and load. With VE 80, 3000 rpm,
// MAP 100, 5 at system offset 20 and a target of 12, it is 4548 / 3780, about 1.2.
float zarnCustomize::convertVEtoFuelFlow(float fRPM, float fMAP, float fVE)
{
    const float afr = targetAfr(fRPM, fMAP);
    const float product = fVE * fRPM * fMAP * mirrorFloat(icf_system, 20);
    return float(double(product) * 3.79e-5 / (double(afr) * 315.0));
}

float zarnCustomize::convertFuelFlowtoVE(float fRPM, float fMAP, float fFuelFlow)
{
    // Either zero would make the divisor zero, so 99999 is returned in place of an infinite
    // result.
    if (fRPM == 0 || fMAP == 0)
        return 99999;
    const float afr = targetAfr(fRPM, fMAP);
    const double air = double(fRPM * fMAP * mirrorFloat(icf_system, 20)) * 3.79e-5;
    // Still possible with speed and load given, when the system value at offset 20 is 0.
    if (air == 0)
        return 99999;
    // The inverse of convertVEtoFuelFlow with the same constants: its example flow of about 1.2
    // divided by 56.85 and multiplied by 3780 gives back 80. A constant changed in one must change
    // in the other.
    return float(double(fFuelFlow) / air * (double(afr) * 315.0));
}
