#pragma once
// The menu tree of the controller editor: one constant table, `myparamlist`,
// in which every entry of every menu page is one row (a link to a sub-menu, a
// value or table of a configuration block, a user menu or a service action),
// and the records its rows point to: limits and formats of numeric values,
// choice lists, visibility predicates and the validate functions that keep
// pairs of limits ordered.
//
// Row indices are stored in the settings file (the user menus keep lists of
// them), so the order of `myparamlist` is frozen: never insert, remove or
// reorder a row.
#include <cstdint>

struct param_menu_row;
struct float_validator;

// Visibility of a row: non-zero shows it. Reads the mirrors; a few refresh a
// block from the controller first.
using param_predicate = int (*)(const param_menu_row *row);

// Run before an edited value is written. `value` points at the new value as it
// will be written (a float for float rows, a uint32_t for unsigned rows).
// Returns 1 when the editor may write it; anything else drops the edit. When
// it returns something else and `result` is not null, *result is the result
// code of the controller exchange that failed (0 when the value was refused
// without one), so the editor can show it.
using param_validate = int (*)(const float_validator *record, void *value, int *result);

// The argument of a record: a small integer (icfId 0), or the 32-bit word at
// byte `value` of block `icfId`'s mirror.
struct param_arg {
    uint32_t icfId;
    uint32_t value;
};

// Which of the record layouts below a record is.
enum param_layout : uint32_t { PARAM_CONDITION = 0, PARAM_FLOAT = 1, PARAM_ENUM = 2 };

// A record that carries only a visibility predicate and/or an argument the
// editor reads (user-menu number, table type, gear or stage). The leading
// fields of every record.
struct param_condition {
    param_validate validate;
    param_predicate predicate;
    param_arg arg;
    param_layout layout;
};

// Numeric rows: limits, decimals, the button's printf format and the units.
struct float_validator : param_condition {
    float min;
    float max;
    int32_t decimals;
    const char *format;
    const char *units; // Latin-1; "" for none
};

// One choice of a list; a null label ends the list.
struct enum_item {
    const char *label;
    int32_t value;
};

// Choice rows (kind 8): the choices in editor order.
struct enum_validator : param_condition {
    const enum_item *items;
};

// Slider rows (kind 11). No row of the table uses one.
struct slider_array {
    uint32_t unused[3];
    float min;
    float max;
    int32_t decimals;
    float step;
    const char *format;
    const char *units;
};

// One entry of a menu page.
struct param_menu_row {
    const char *label; // printf format with one string argument when it holds "%s"
    const char *title; // caption on user-menu pages; "" for none
    int32_t parentMenu;
    int32_t subMenu; // kind 2: the menu the row opens
    int32_t reserved;
    uint32_t icfId; // configuration block, 0 for none
    int32_t offset; // from the start of the block's header
    int32_t size;
    int32_t ignitionCycle; // non-zero: takes effect after an ignition cycle
    int32_t kind;
    int32_t flags; // bit 0: read-only
    const param_condition *validator;
};

enum : int { PARAM_ROW_COUNT = 832, PARAM_FLAG_READONLY = 1 };

// PARAM_ROW_COUNT rows and an all-zero end row.
extern const param_menu_row myparamlist[PARAM_ROW_COUNT + 1];

// The row's record as a numeric or choice record, or null when it has none of
// that layout.
const float_validator *param_float_validator(const param_menu_row &row);
const enum_validator *param_enum_validator(const param_menu_row &row);

// Set by validators that moved another value of the page: the next refresh
// updates every value shown.
extern bool menuRefreshRequired;
// The next page build redraws the current page in place.
extern bool refreshmenubuttons;
