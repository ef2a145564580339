#pragma once
// What the curve editors share: one run of the curve dialog over curves of a
// block mirror, from filling it to writing the range back.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class tableEditorWidget;
class zarnCustomize;
struct param_menu_row;

struct CurveAxis {
    QString units;
    QString valueFormat = QStringLiteral("%.0f");
    QString labelFormat = QStringLiteral("%.0f");
    float min = 0;
    float max = 100;
    int divisor = 1;
    bool autoRange = false; // Y only
    // X only: the 16 breakpoints shown; null lets the dialog spread them.
    float *breakpoints = nullptr;
};

struct CurveEdit {
    // The dialog's heading; the row's label when empty.
    QString title;
    QString xTitle;
    QString yTitle;
    CurveAxis x;
    CurveAxis y;
    // Mirror offsets of the curves shown, 16 floats each, in series order.
    std::vector<uint32_t> series;
    // How many of them (from the first) go back to the mirror on Set; the
    // rest are shown for reference only. -1: all.
    int savedSeries = -1;
    // Buttons for the first names.size() series; none when empty.
    QStringList names;
    // Extra dressing of the filled dialog (appearances, reference line).
    std::function<void(tableEditorWidget &)> decorate;
    // Changes the values of a single curve before they are stored.
    std::function<void(float *)> fixUp;
    // Why fixUp changes values. When given, a Set whose values fixUp would
    // change first asks, naming each point with its value before and after
    // and this reason; No writes nothing. Without it the change is silent.
    QString fixUpReason;
    // The units the values are named with in that question.
    QString fixUpUnits;
    // With breakpoints given: the dialog's X column goes back into them and
    // into the mirror at xOffset.
    bool saveX = false;
    uint32_t xOffset = 0;
    // The block of the curves; the row's when -1.
    int block = -1;
    // The range written on Set; the row's own when the length is 0.
    uint32_t writeOffset = 0;
    uint32_t writeLength = 0;
    // A failed write shows the write-error box; else it is only logged.
    bool writeErrorBox = true;
};

// Refreshes the row's range into the mirror (CRC-compared pieces); a failure
// goes to standard error only. The result code.
int refreshRowQuietly(const param_menu_row &row);

// The argument of a curve row's validator (the curve type or series count),
// 0 without one.
uint32_t curveRowArgument(const param_menu_row &row);

// Shows the curves in the dialog titled as the edit says; on Set the
// saved curves go back into the mirror and the write range is sent. 0 when
// cancelled or written, else the write's result code; -1 (nothing shown)
// when a curve or the write range lies outside the block's mirror.
// *accepted, when given, tells whether Set was pressed.
int runCurveEdit(zarnCustomize *editor, const param_menu_row &row, const CurveEdit &edit,
                 bool *accepted = nullptr);
