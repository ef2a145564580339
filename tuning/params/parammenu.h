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

// Choice rows (PARAM_KIND_CHOICE): the choices in editor order.
struct enum_validator : param_condition {
    const enum_item *items;
};

// Slider rows (PARAM_KIND_SLIDER). No row of the table uses one.
struct slider_array {
    uint32_t unused[3];
    float min;
    float max;
    int32_t decimals;
    float step;
    const char *format;
    const char *units;
};

// What a tap on a row does: the row's `kind`. The rows of the table give it
// as a number, one column among eleven others; the code and the tests use
// these names. Kinds 1, 5, 10, 23, 29 and those above 56 have no action: the
// editor reports them as unimplemented.
enum param_kind : int32_t {
    PARAM_KIND_NONE = 0, // a row that does nothing when tapped
    PARAM_KIND_SUBMENU = 2,
    PARAM_KIND_USER_MENU = 3,
    PARAM_KIND_INERT = 4,      // does nothing either
    PARAM_KIND_TRUE_FALSE = 6, // switches shown "True" / "False"
    PARAM_KIND_ENABLED = 7,    // switches shown "Enabled" / "Disabled"
    PARAM_KIND_CHOICE = 8,
    PARAM_KIND_NUMBER = 9,
    PARAM_KIND_SLIDER = 11,
    PARAM_KIND_CURVE_1_16 = 12,
    PARAM_KIND_GRID_8_16 = 13,
    PARAM_KIND_CLOSED_LOOP_LIMITS = 14,
    PARAM_KIND_GRID_8_8 = 15,
    PARAM_KIND_FUEL_TABLE = 16,
    PARAM_KIND_SPARK_TABLE = 17,
    PARAM_KIND_WM_TABLE = 18,
    PARAM_KIND_ADVANCED_1D = 19,
    PARAM_KIND_ADVANCED_2D = 20,
    PARAM_KIND_ADVANCED_1D_PER_GEAR = 21,
    PARAM_KIND_ADVANCED_2D_PER_GEAR = 22,
    PARAM_KIND_BOOST_BY_GEAR = 24,
    PARAM_KIND_SHIFT_GRAPH = 25,
    PARAM_KIND_TRACTION_REDUCTION = 26,
    PARAM_KIND_TRACTION_RATE = 27,
    PARAM_KIND_UNSIGNED = 28,
    PARAM_KIND_BOOST_PRESSURE = 30,
    PARAM_KIND_CYLINDER_FUEL = 31,
    PARAM_KIND_CYLINDER_TIMING = 32,
    PARAM_KIND_LINE_PRESSURE = 33,
    PARAM_KIND_TCC_LOCK_UNLOCK = 34,
    PARAM_KIND_ALPHA_N_IDLE_FUEL = 35,
    PARAM_KIND_NUMBER_TO_TRANS_RPM = 36, // at most the transmission's top engine speed
    PARAM_KIND_UNSIGNED_TO_TRANS_RPM = 37,
    PARAM_KIND_NUMBER_TO_MAX_RPM = 38,   // at most the system's top engine speed
    PARAM_KIND_NUMBER_IN_MAP_RANGE = 39, // within the sensor block's pressure range
    PARAM_KIND_GEAR = 40,                // at most the transmission's gears
    PARAM_KIND_NUMBER_IN_BOOST_RANGE = 41,
    PARAM_KIND_NUMBER_IN_MAP_PSI_RANGE = 42,
    PARAM_KIND_PEDAL_VS_THROTTLE = 43,
    PARAM_KIND_DWELL_TABLE = 44,
    PARAM_KIND_ENABLE = 45,  // switches shown "Enabled" / "Disabled"
    PARAM_KIND_DISABLE = 46, // switches shown "Disabled" when 1, "Enabled" otherwise
    PARAM_KIND_FILE_UTILITIES = 47,
    PARAM_KIND_CONFIGURATION_FILES = 48,
    PARAM_KIND_USB_RESET = 49,
    PARAM_KIND_BACKUP = 50,
    PARAM_KIND_RESTORE = 51,
    PARAM_KIND_TPS_AUTOSET = 52,
    PARAM_KIND_STATIC_TIMING = 53,
    PARAM_KIND_RESET_ODOMETER = 54,
    PARAM_KIND_PRESET_ODOMETER = 55, // names no distance: reported as unimplemented
    PARAM_KIND_SECURITY_SETTINGS = 56,
};

// One entry of a menu page.
struct param_menu_row {
    const char *label; // printf format with one string argument when it holds "%s"
    const char *title; // caption on user-menu pages; "" for none
    int32_t parentMenu;
    int32_t subMenu; // PARAM_KIND_SUBMENU: the menu the row opens
    int32_t reserved;
    uint32_t icfId; // configuration block, 0 for none
    int32_t offset; // from the start of the block's header
    int32_t size;
    int32_t ignitionCycle; // non-zero: takes effect after an ignition cycle
    int32_t kind;          // a param_kind
    int32_t flags;         // bit 0: read-only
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
