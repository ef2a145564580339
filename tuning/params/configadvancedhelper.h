#pragma once
// The catalogue of the advanced tables' types and axes. Each freely
// assignable table of the advanced block carries a type word (0 to 69: what
// the table does to the engine) and one or two axis input ids; this turns a
// type or an axis id into a description the editors title, format and bound
// their cells and headers with. It keeps no state.
#include <QString>

struct TableInfo_Struct {
    QString help; // a sentence for the user; empty for an axis
    QString name;
    QString format; // printf format of one value, such as "%.1f"
    QString units;
    float min = 0;
    float max = 0;
};

// Where the type words of the advanced tables lie in the advanced block
// (k = 0 to 7), and the boost block's unit mode word (2: percent).
enum : unsigned {
    ADV_TYPE_1D = 68,
    ADV_STRIDE_1D = 220,
    ADV_TYPE_2D = 1828,
    ADV_STRIDE_2D = 1248,
    ADV_TYPE_1D_GEAR = 11812,
    ADV_STRIDE_1D_GEAR = 1116,
    ADV_TYPE_2D_GEAR = 20740,
    ADV_STRIDE_2D_GEAR = 9312,
    BOOST_UNIT_MODE_OFFSET = 24,
};

class ConfigAdvancedHelper {
public:
    ConfigAdvancedHelper() = default;

    // Type outside 0 to 69 (negative ones too): the "Unknown" record.
    TableInfo_Struct getTableTypeInfo(int type, unsigned int boostUnitMode);
    // An axis input: its I/O name, range, format and units; no help.
    TableInfo_Struct getAxisInfo(int inputId);
    // True when a launch input is set for any advanced table.
    bool isLaunchInputEnabled();
};
