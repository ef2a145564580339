// Two-dimensional tables edited in the grid dialog. Every member follows one
// flow: refresh the row's range, copy cells and axes out of the mirror (the
// last stored row at the top), let the cell keypad change them, and on
// "Save" put the cells back and send the range in one write. A member is
// only its plan: sizes, where cells and axes lie, limits and texts.
#include "tuning/editor/zarncustomize.h"

#include "link/canprotocol.h"
#include "platform/log.h"
#include "tuning/editor/gridwiring.h"
#include "tuning/editor/zarncustomize_editors_grids.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/iohelper.h"
#include "tuning/widgets/matrixmodel.h"

#include <QDebug>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// Takes the bytes to send straight from the mirror, so a caller must store its changes there
// first. Returns -1 without sending if the block has no mirror or the range runs past its end;
// otherwise the result is CAN_Command's, which runGridEditor treats as success only when it is 0.
int writeIcfRange(uint32_t block, uint32_t offset, uint32_t length)
{
    unsigned char *mirror = getIcfPointer(int(block));
    if (!mirror || offset + length > icf_mirror_size(block))
        return -1;
    USBCommandHeaderStruct header =
        icf_range_header(icf_command(block, ICF_OP_WRITE), offset, length & 0xFFFF);
    return CAN_Command(&header, mirror + offset, length, 1, nullptr, 0, 1, 100, 2);
}

// The counterpart of writeIcfRange: the mirror is passed as the receive buffer instead of the send
// buffer, so changes in this range that were not yet written are replaced by the reply.
int readIcfRange(uint32_t block, uint32_t offset, uint32_t length)
{
    unsigned char *mirror = getIcfPointer(int(block));
    if (!mirror || offset + length > icf_mirror_size(block))
        return -1;
    USBCommandHeaderStruct header =
        icf_range_header(icf_command(block, ICF_OP_READ), offset, length & 0xFFFF);
    return CAN_Command(&header, nullptr, 0, 1, mirror + offset, length, 1, 100, 2);
}

// Copies four bytes rather than casting the pointer, because an offset need not be aligned for a
// float and a cast would break the aliasing rules. The bytes are taken in the host's own order.
float mirrorFloat(const unsigned char *mirror, uint32_t offset)
{
    float f;
    std::memcpy(&f, mirror + offset, 4);
    return f;
}

void setMirrorFloat(unsigned char *mirror, uint32_t offset, float value)
{
    std::memcpy(mirror + offset, &value, 4);
}

namespace {

// Decimals of a header from an axis format: the number after the first "."
// up to the first letter ("%.2f" gives 2); 0 without one.
int formatDecimals(const QString &format)
{
    const int dot = format.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    int value = 0;
    // Stops at the first character that is not a digit: "%.2f" has its dot at 1, reads "2" at 2
    // and ends at "f". The limit of 100 ends the loop after three significant digits, so a long
    // run of digits cannot overflow the int.
    for (int i = dot + 1; i < format.size() && format.at(i).isDigit() && value < 100; ++i)
        value = value * 10 + format.at(i).digitValue();
    return value;
}

const char *const kRpmVsMap = "  <small>(RPM vs MAP)</small>";

} // namespace

// Creates the wiring on first use and returns the same object afterwards. The callback is set at
// that moment, so the wiring can report a needed ignition cycle without knowing this class.
GridEditWiring *zarnCustomize::gridWiring()
{
    if (!m_gridWiring) {
        m_gridWiring = new GridEditWiring(this, this);
        m_gridWiring->ignitionCycleRequired = [this] { setIgnitionCycleRequired(); };
    }
    return m_gridWiring;
}

// Unlike the forwarding methods below, this does not create the wiring; before a grid has been
// opened it simply returns null, so callers must check the result.
QTableView *zarnCustomize::currentTableView() const
{
    return m_gridWiring ? m_gridWiring->currentTableView.data() : nullptr;
}

void zarnCustomize::handleDoubleClick(const QModelIndex &index)
{
    gridWiring()->handleDoubleClick(index);
}

void zarnCustomize::fuelTableSelectionChanged(const QItemSelection &selected,
                                              const QItemSelection &deselected)
{
    gridWiring()->fuelTableSelectionChanged(selected, deselected);
}

void zarnCustomize::closePersistentEditorDelegate(QWidget *cellEditor)
{
    gridWiring()->closePersistentEditorDelegate(cellEditor);
}

void zarnCustomize::setEditTableResult()
{
    gridWiring()->setEditTableResult();
}

// Falls back in two steps when the axis has no name: input 0 gives "No Axis Input", and input 7
// gives "Input 7". The text is not escaped here; runGridEditor does that before putting it into
// the heading.
QString axisInputTitle(const TableInfo_Struct &axis, uint32_t input)
{
    if (!axis.name.isEmpty())
        return axis.name;
    return input == 0 ? QStringLiteral("No Axis Input") : QStringLiteral("Input %1").arg(input);
}

// Prefers the name stored in the mirror, so the range must be refreshed first. A name that is
// empty or only blanks gives way to the row's title, and a null or empty title to its label.
QString storedTableName(const unsigned char *mirror, uint32_t at, const param_menu_row &row)
{
    const QString name = storedName(mirror + at, storedNameBytes).trimmed();
    if (!name.isEmpty())
        return name;
    return QString::fromLatin1(row.title && *row.title ? row.title : row.label);
}

// Returns 0 both after a successful save and after a cancel, so a caller cannot tell the two
// apart; any other value is the code of the failed read or write. The row is dereferenced without
// a check, which relies on startGridEdit having accepted it.
int zarnCustomize::runGridEditor(int row, GridPlan &plan)
{
    const param_menu_row &r = *rowAt(row);
    unsigned char *mirror = plan.mirror;
    GridEditWiring *wiring = gridWiring();

    auto dialog = std::make_unique<QDialog>(this);
    dialog->setObjectName(QStringLiteral("gridDialog"));
    dialog->setModal(true);
    dialog->setMinimumSize(800, 480);
    dialog->resize(800, 480);
    auto *heading = new QLabel(QString::fromLatin1(r.label), dialog.get());
    auto *save = new QPushButton(QStringLiteral("Save"), dialog.get());
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog.get());
    connect(save, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::close);
    if (plan.recordDialog)
        m_currentTableDialog = dialog.get();

    // The validator goes to the view before the read, while the pointer is kept so that a table
    // type found in the refreshed mirror can still replace its limits.
    auto *cellLimits = new QDoubleValidator(plan.min, plan.max, plan.decimals);
    QTableView *view = wiring->makeTableView(cellLimits, plan.fontPx);
    view->setParent(dialog.get());
    // Has to run on every way out once the view exists. It also clears m_currentTableDialog, which
    // would otherwise point to a dialog that is destroyed on return.
    auto release = [&] {
        wiring->releaseTableView(view);
        if (plan.recordDialog)
            m_currentTableDialog = nullptr;
    };

    // Everything taken from the mirror below, including type, size, names and axis ids, depends on
    // this refresh, so it comes first. On failure the dialog is never shown, and the message box
    // appears only if the plan asks for it.
    const int code = download_icf_data(plan.block, plan.refreshOffset, plan.refreshLength);
    if (code != 0) {
        qCDebug(lcTuning) << plan.readFailure;
        if (plan.readErrorBox)
            displayReadError(code, QString(), this);
        release();
        return code;
    }

    if (plan.typeOffset >= 0) {
        // What the table does sets what its cells may hold: a timing offset
        // is signed, a multiplier has its own decimals.
        const TableInfo_Struct type =
            m_advancedHelper.getTableTypeInfo(int(icf_word(mirror, uint32_t(plan.typeOffset))),
                                              icf_word(icf_boost, BOOST_UNIT_MODE_OFFSET));
        cellLimits->setRange(type.min, type.max, formatDecimals(type.format));
    }

    // A nonzero word at byte 12 means 31 by 31, zero means 16 by 16. This must precede the
    // vectors, which are sized from it. The row stride stays 124 bytes in both cases, so a
    // 16-column row leaves the rest of its space unused.
    if (plan.sizeFromSparkWord) {
        const int n = icf_word(mirror, 12) ? 31 : 16;
        plan.rows = plan.cols = n;
    }
    const int rows = plan.rows;
    const int cols = plan.cols;
    std::vector<double> cells(static_cast<size_t>(rows * cols));
    std::vector<double> rowHeaders(static_cast<size_t>(rows));
    std::vector<double> colHeaders(static_cast<size_t>(cols));
    for (int k = 0; k < rows; ++k) {
        // Turns the row order round. With 16 rows and a stride of 124, k = 0 reads from cellBase +
        // 1860 and k = 15 from cellBase itself. The row headers are turned the same way, so each
        // stays beside its cells; columns keep their order.
        const uint32_t stored = plan.cellBase + plan.cellStride * uint32_t(rows - 1 - k);
        for (int c = 0; c < cols; ++c)
            cells[size_t(k * cols + c)] = mirrorFloat(mirror, stored + 4 * uint32_t(c));
        rowHeaders[size_t(k)] =
            mirrorFloat(plan.rowAxis, plan.rowAxisStep * uint32_t(rows - 1 - k));
    }
    for (int c = 0; c < cols; ++c)
        colHeaders[size_t(c)] = mirrorFloat(plan.colAxis, plan.colAxisStep * uint32_t(c));

    // The heading is rich text, its axes in small print: the names the
    // controller keeps go into it escaped.
    if (plan.nameOffset >= 0)
        heading->setText(storedTableName(mirror, uint32_t(plan.nameOffset), r).toHtmlEscaped());
    // Axis ids in the mirror take precedence over a suffix set in the plan. The column axis is
    // named first, as in the fixed "RPM vs MAP" texts.
    if (plan.colIdOffset >= 0) {
        const uint32_t colId = icf_word(mirror, uint32_t(plan.colIdOffset));
        const uint32_t rowId = icf_word(mirror, uint32_t(plan.rowIdOffset));
        const TableInfo_Struct colInfo = m_advancedHelper.getAxisInfo(int(colId));
        const TableInfo_Struct rowInfo = m_advancedHelper.getAxisInfo(int(rowId));
        plan.suffix = QStringLiteral("  <small>(") +
                      axisInputTitle(colInfo, colId).toHtmlEscaped() + QStringLiteral(" vs ") +
                      axisInputTitle(rowInfo, rowId).toHtmlEscaped() + QStringLiteral(")</small>");
        if (plan.decimalsFromAxisFormats) {
            plan.rowHeaderDecimals = formatDecimals(rowInfo.format);
            plan.colHeaderDecimals = formatDecimals(colInfo.format);
        }
    }
    heading->setText(heading->text() + plan.suffix);

    auto *model = new MatrixModel;
    model->rows = rows;
    model->cols = cols;
    // The model gets bare pointers into the three vectors, so they must not be resized from here
    // on and must outlive its use. Cell edits land in this copy, not in the mirror.
    model->cells = cells.data();
    model->rowHeaderValues = rowHeaders.data();
    model->colHeaderValues = colHeaders.data();
    model->colourByRange = false;
    model->colourBySign = false;
    model->rowHeaderDecimals = plan.rowHeaderDecimals;
    model->colHeaderDecimals = plan.colHeaderDecimals;
    model->refreshLimits();
    // An optional hook that may add a widget at the lower left, beside the buttons. It runs before
    // the model is attached to the view.
    QWidget *lead = plan.decorate ? plan.decorate(dialog.get(), view) : nullptr;
    wiring->attachModel(view, model);

    auto *top = new QHBoxLayout;
    top->addWidget(heading);
    top->addStretch();
    auto *bottom = new QHBoxLayout;
    if (lead)
        bottom->addWidget(lead);
    bottom->addStretch();
    bottom->addWidget(save);
    bottom->addWidget(cancel);
    auto *layout = new QVBoxLayout(dialog.get());
    layout->addLayout(top);
    if (plan.hasHelp) {
        auto *help = new QTextEdit(dialog.get());
        help->setReadOnly(true);
        help->setFixedHeight(3 * QFontMetrics(help->font()).lineSpacing());
        help->setHtml(plan.help);
        // A plan may reserve the help box but have no text for it, as table type 0 of the 8 by 16
        // editor does; the box is then hidden.
        help->setVisible(!plan.help.isEmpty());
        layout->addWidget(view, 2);
        layout->addWidget(help, 0);
    } else {
        layout->addWidget(view, 1);
    }
    layout->addLayout(bottom);

    // Blocks until the dialog closes. The mirror is changed only after an accepted result, so
    // leaving in any other way discards the edited copy.
    const int result = dialog->exec();
    release();
    if (result != QDialog::Accepted)
        return 0;

    // The gear is read through its pointer only now, so a value changed while the dialog was open
    // decides where the cells go. Gear 2, for example, shifts the base by twice gearStride.
    const uint32_t saveBase =
        plan.cellBase + (plan.gear ? plan.gearStride * uint32_t(*plan.gear) : 0);
    // Undoes the row reversal of the load with the same formula; the two must change together or a
    // save would flip the table. Cells nobody edited keep their value, since a float widened to
    // double narrows back exactly.
    for (int k = 0; k < rows; ++k) {
        const uint32_t stored = saveBase + plan.cellStride * uint32_t(rows - 1 - k);
        for (int c = 0; c < cols; ++c)
            setMirrorFloat(mirror, stored + 4 * uint32_t(c), float(cells[size_t(k * cols + c)]));
    }
    // Sends the plan's whole write range, not just the cells, so axes and ids inside it go back as
    // they stand in the mirror.
    const int written = writeIcfRange(plan.block, plan.writeOffset, plan.writeLength);
    if (written != 0) {
        if (plan.writeFailure)
            qCDebug(lcTuning) << plan.writeFailure;
        displayWriteError(written, QString(), this);
        return written;
    }
    return 0;
}

namespace {

// The type word of a PARAM_KIND_GRID_8_16 or PARAM_KIND_GRID_8_8 row, or -1
// without a record.
int rowTableType(const param_menu_row &r)
{
    return r.validator ? int(r.validator->arg.value) : -1;
}

} // namespace

// Common start of every editor here: checks the row and fills the plan with its block, mirror and
// range. Null means the editor must stop, and each then returns -1. Editors call it first, because
// their own settings build on or replace what it fills in.
const param_menu_row *zarnCustomize::startGridEdit(int row, GridPlan &plan, int requiredSize,
                                                   const char *sizeMessage)
{
    m_currentEditRow = row;
    gridWiring()->editRow = row;
    const param_menu_row *r = rowAt(row);
    if (!r)
        return nullptr;
    unsigned char *mirror = getIcfPointer(int(r->icfId));
    if (!mirror)
        return nullptr;
    // Negative offsets and empty rows are refused before the sum is converted to unsigned, so the
    // comparison with the mirror size works on a real range.
    if (r->offset < 0 || r->size <= 0 || uint32_t(r->offset + r->size) > icf_mirror_size(r->icfId))
        return nullptr;
    // A requiredSize of zero or less skips this check. Otherwise the size must match exactly,
    // because the editor's fixed offsets assume that layout; sizeMessage needs one %d for the row.
    if (requiredSize > 0 && r->size != requiredSize) {
        vlog::info(lcTuning(), sizeMessage, row);
        return nullptr;
    }
    plan.block = r->icfId;
    plan.mirror = mirror;
    plan.refreshOffset = plan.writeOffset = uint32_t(r->offset);
    plan.refreshLength = plan.writeLength = uint32_t(r->size);
    plan.colAxis = plan.rowAxis = mirror;
    return r;
}

int zarnCustomize::doEditTableSpark(int row)
{
    GridPlan p;
    if (!startGridEdit(row, p))
        return -1;
    // The table and its axes lie outside the row's own range; refresh the
    // bytes that Save sends, size word included, before showing them.
    p.refreshOffset = p.writeOffset = 12;
    // Covers bytes 12 to 4108: the size word, 31 rows of 124 bytes from 16 to 3860, then two axes
    // of 124 bytes each at 3860 and 3984.
    p.refreshLength = p.writeLength = 4096;
    p.sizeFromSparkWord = true;
    p.fontPx = 9;
    p.min = -10;
    p.max = 60;
    p.suffix = QString::fromLatin1(kRpmVsMap);
    p.place(16, 124, 3984, 3860);
    p.readFailure = "Error reading spark icf";
    p.writeFailure = "Error writing spark icf";
    p.recordDialog = true;
    return runGridEditor(row, p);
}

int zarnCustomize::doEditTable_Adv2D(int row)
{
    GridPlan p;
    const param_menu_row *r = startGridEdit(row, p, 1248, "Error in 2D param table %d\n");
    if (!r)
        return -1;
    const uint32_t R = uint32_t(r->offset);
    // Cells start 224 bytes into the record, leaving 1024 of its 1248 bytes, or sixteen rows of
    // 64. The limits come from the type word at R + 24, so none are set here.
    p.place(R + 224, 64, R + 96, R + 160);
    p.axisIds(R + 28, R + 32);
    p.typeOffset = int(R + 24);
    p.nameOffset = int(R + 4);
    p.readFailure = "Error reading adv2d";
    return runGridEditor(row, p);
}

int zarnCustomize::doEditTable_ICFuel(int row)
{
    GridPlan p;
    const param_menu_row *r = startGridEdit(row, p, 2180, "Error in IC Fuel table %d\n");
    if (!r)
        return -1;
    const uint32_t R = uint32_t(r->offset);
    p.rows = 16;
    p.cols = 31;
    p.min = -50;
    p.max = 50;
    // The parts fill the 2180 bytes exactly: 16 rows of 124 make 1984, the 31-point column axis
    // ends at 2108, the 16-point row axis at 2172, and two 4-byte ids follow.
    p.place(R, 124, R + 1984, R + 2108);
    p.axisIds(R + 2172, R + 2176);
    p.decimalsFromAxisFormats = true;
    p.readFailure = "Error reading ic fuel";
    p.writeFailure = "Error writing icf";
    return runGridEditor(row, p);
}

int zarnCustomize::doEditTable_ICTiming(int row)
{
    GridPlan p;
    const param_menu_row *r = startGridEdit(row, p, 1160, "Error in IC Timing table %d\n");
    if (!r)
        return -1;
    const uint32_t R = uint32_t(r->offset);
    p.min = -45;
    p.max = 45;
    // Here the cells come first: 1024 bytes of them, two axes of 64 bytes, then the two ids, which
    // makes 1160.
    p.place(R, 64, R + 1024, R + 1088);
    p.axisIds(R + 1152, R + 1156);
    p.readFailure = "Error reading ic timing";
    p.writeFailure = "Error writing icf";
    return runGridEditor(row, p);
}

int zarnCustomize::doEditTable_AlphaNIdleFuel(int row)
{
    GridPlan p;
    // The table and its axes take 200 bytes from the row's offset.
    const param_menu_row *r = startGridEdit(row, p);
    if (!r || r->size < 200)
        return -1;
    const uint32_t R = uint32_t(r->offset);
    p.rows = p.cols = 6;
    p.max = 999;
    p.suffix = QStringLiteral("  <small>(RPM vs TPS)</small>");
    // Six rows of 24 bytes run from 8 to 152, and the two six-point axes end at 176 and 200, which
    // is why shorter rows are refused above.
    p.place(R + 8, 24, R + 152, R + 176);
    p.rowHeaderDecimals = formatDecimals(QStringLiteral("%.1f"));
    p.readFailure = "Error reading from ECU";
    p.writeFailure = "Error writing icf";
    return runGridEditor(row, p);
}

int zarnCustomize::doEditDwellTable(int row)
{
    GridPlan p;
    const param_menu_row *r = startGridEdit(row, p, 1160, "Error in timing param %d\n");
    if (!r)
        return -1;
    const uint32_t R = uint32_t(r->offset);
    p.max = 10;
    // Same 1160 bytes as the IC timing table but in another order: the two ids lead, so cells and
    // axes each lie 8 bytes further on.
    p.place(R + 8, 64, R + 1032, R + 1096);
    p.axisIds(R, R + 4);
    p.readFailure = "Error reading timing";
    p.writeFailure = "Error writing icf";
    return runGridEditor(row, p);
}

int zarnCustomize::doEditTable8_8(int row)
{
    GridPlan p;
    const param_menu_row *r = startGridEdit(row, p);
    if (!r)
        return -1;
    const int type = rowTableType(*r);
    // Only type 0 is handled, and a row without a record yields -1 and is refused too. Eight rows
    // of 32 bytes need the 256 bytes asked for.
    if (type != 0 || r->size < 256) {
        vlog::info(lcTuning(), "unhandled 8x8 table type %d at index %d\n", type, row);
        return -1;
    }
    const uint32_t R = uint32_t(r->offset);
    p.rows = p.cols = 8;
    p.max = 50;
    p.decimals = 0;
    p.suffix = QString::fromLatin1(kRpmVsMap);
    p.cellBase = R;
    p.cellStride = 32;
    // Every second break-point of two 16-point axes of the system block.
    p.colAxis = icf_system + 5640;
    // A step of 8 bytes skips every other float, so header k comes from point 2k: the last one, k
    // = 7, is point 14 at byte 56 of the axis.
    p.colAxisStep = 8;
    p.rowAxis = icf_system + 5160;
    p.rowAxisStep = 8;
    p.readFailure = "Error reading timing";
    p.writeFailure = "Error writing icf";
    return runGridEditor(row, p);
}

int zarnCustomize::doEditTable8_16(int row)
{
    GridPlan p;
    const param_menu_row *r = startGridEdit(row, p);
    if (!r)
        return -1;
    const int type = rowTableType(*r);
    // Both types share one layout of eight 64-byte rows, hence 512 bytes; the type only chooses
    // limits, decimals and help text.
    if ((type != 0 && type != 1) || r->size < 512) {
        vlog::info(lcTuning(), "unhandled 8x16 table type %d at index %d\n", type, row);
        return -1;
    }
    const uint32_t R = uint32_t(r->offset);
    p.rows = 8;
    p.cols = 16;
    if (type == 0) {
        p.min = 70;
        p.max = 200;
        p.decimals = 0;
    } else {
        p.min = -5;
        p.max = 5;
        p.decimals = 1;
        p.help = QStringLiteral("<small>A positive value makes the target A/F value learner, a "
                                "negative value makes it richer.  A value of 0.0 performs no "
                                "change.</small>");
    }
    p.hasHelp = true;
    p.suffix = QStringLiteral("  <small>(CTS vs MAP)</small>");
    p.cellBase = R;
    p.cellStride = 64;
    // The axes belong to other tables, one in the system block and one in the fuel block, so they
    // lie outside the range this editor writes.
    p.colAxis = icf_system + 5280;
    p.rowAxis = icf_fuel + 16024;
    p.readFailure = "Error reading timing";
    p.writeFailure = "Error writing icf";
    return runGridEditor(row, p);
}

int zarnCustomize::doEditTableWM(int row)
{
    GridPlan p;
    if (!startGridEdit(row, p))
        return -1;
    // The table lies at fixed places of the water/methanol block.
    p.place(52, 64, 1140, 1076);
    p.suffix = QString::fromLatin1(kRpmVsMap);
    p.readFailure = "Error reading wm icf";
    p.writeFailure = "Error writing wm icf";
    p.readErrorBox = true;
    return runGridEditor(row, p);
}
