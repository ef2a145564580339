#pragma once
// What the grid and fuel table editors share: one exchange about a byte
// range of a block mirror, float access to the mirrors, and the plan a grid
// editor follows.
#include <QString>
#include <cstdint>
#include <functional>

class QDialog;
class QTableView;
class QWidget;
struct TableInfo_Struct;
struct param_menu_row;

// Sends bytes offset .. offset + length - 1 of the block's mirror to the
// controller in one write; the command's result code.
int writeIcfRange(uint32_t block, uint32_t offset, uint32_t length);
// Reads that range from the controller into the mirror; the result code.
int readIcfRange(uint32_t block, uint32_t offset, uint32_t length);

float mirrorFloat(const unsigned char *mirror, uint32_t offset);

// The title of a table's axis: the name of its input. An axis without an
// input (0, as a new table has it), or with one nothing names, says so
// rather than going untitled.
QString axisInputTitle(const TableInfo_Struct &axis, uint32_t input);
// The name a table the controller names goes by: the name field at `at` of
// the mirror, as the table's menu shows it; the row's title, or its label,
// where none is kept (the rows of such tables are all labelled "Table").
QString storedTableName(const unsigned char *mirror, uint32_t at, const param_menu_row &row);

// Gears the per-gear records are edited for: the advanced block's gear
// count, at most the eight slots a record holds.
int advancedGearsOffered();
void setMirrorFloat(unsigned char *mirror, uint32_t offset, float value);

// Where one member's table lies and how it is shown. Offsets are block
// offsets (header included) into the mirrors named.
struct GridPlan {
    uint32_t block = 0;
    unsigned char *mirror = nullptr; // the block's mirror
    int rows = 16;
    int cols = 16;
    bool sizeFromSparkWord = false; // 31 x 31 or 16 x 16 by the word at byte 12
    int fontPx = 10;
    double min = 0;
    double max = 100;
    int decimals = 1;
    // The table's name field in the row's block, which titles the heading
    // in place of the row's label.
    int nameOffset = -1;
    QString suffix;       // fixed heading suffix
    int colIdOffset = -1; // axis input ids in the row's block, for the suffix
    int rowIdOffset = -1;
    // The table-type word of an advanced record: its catalogue entry gives
    // the cells' range and decimals in place of min, max and decimals.
    int typeOffset = -1;
    bool decimalsFromAxisFormats = false;
    int rowHeaderDecimals = 0;
    int colHeaderDecimals = 0;
    uint32_t refreshOffset = 0;
    uint32_t refreshLength = 0;
    uint32_t writeOffset = 0;
    uint32_t writeLength = 0;
    uint32_t cellBase = 0;
    uint32_t cellStride = 0;
    const unsigned char *colAxis = nullptr; // first point
    uint32_t colAxisStep = 4;
    const unsigned char *rowAxis = nullptr;
    uint32_t rowAxisStep = 4;
    const char *readFailure = "";
    const char *writeFailure = nullptr; // none
    bool readErrorBox = false;
    bool hasHelp = false;
    QString help; // shown below the grid when not empty
    bool recordDialog = false;
    // Tables with one slot per gear: "Save" puts the cells into the slot of
    // the gear on show then, *gear slots of `gearStride` bytes past
    // `cellBase` (the cells are read from `cellBase`).
    const int *gear = nullptr;
    uint32_t gearStride = 0;
    // Run once the dialog and its view exist, before the model is set on
    // the view; a widget it returns (a child of the dialog) leads the
    // bottom row.
    std::function<QWidget *(QDialog *, QTableView *)> decorate;

    // Cells (stored row 0 at `cells`, rows `stride` bytes apart) and both
    // axes (one float a point) at these offsets of the row's block.
    void place(uint32_t cells, uint32_t stride, uint32_t colAxisAt, uint32_t rowAxisAt)
    {
        cellBase = cells;
        cellStride = stride;
        colAxis = mirror + colAxisAt;
        rowAxis = mirror + rowAxisAt;
    }
    // The axis input ids in the row's block, which name the axes in the
    // heading.
    void axisIds(uint32_t colIdAt, uint32_t rowIdAt)
    {
        colIdOffset = int(colIdAt);
        rowIdOffset = int(rowIdAt);
    }
};
