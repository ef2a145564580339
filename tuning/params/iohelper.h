#pragma once
// The controller's I/O catalogue. Every value that can drive a table axis,
// and every input and output the controller has, is known by a numeric I/O
// identifier; this answers, for an identifier, its name, value range, number
// format and units, and lists the input and output records configured in the
// block mirrors. It only reads the mirrors and keeps no state.
//
// Identifiers: 1 to 71 controller functions (named by their records), 72 to
// 151 user inputs 1 to 80, 152 to 213 user outputs 1 to 62, 214 to 315 fixed
// engine values with built-in names (280 to 311 the outputs of the advanced
// tables), 331 to 353 further values known only by their range.
#include <QString>
#include <cstdint>

// The head of every input/output record the controller keeps in its blocks
// (68 bytes; only the identifier and the name are read here).
#pragma pack(push, 1)
struct InputOutput {
    uint32_t id;
    char name[64]; // zero-terminated within its first IO_NAME_SIZE bytes
};
#pragma pack(pop)
static_assert(sizeof(InputOutput) == 68, "InputOutput is a block record");

enum : int {
    IO_NAME_SIZE = 18,   // the name field of a record
    IO_UNITS_SIZE = 6,   // units of a user input, at +104
    IO_FORMAT_SIZE = 10, // number format of a user input, at +110
    IO_MAX_INPUTS = 124, // records getIO can list, by kind
    IO_MAX_OUTPUTS = 112,
};

class ioHelper {
public:
    ioHelper() = default;

    // Fills `list` with the configured records of the present blocks and
    // returns their number; the caller gives room for IO_MAX_INPUTS and/or
    // IO_MAX_OUTPUTS pointers.
    int getIO(InputOutput **list, bool inputs, bool outputs);
    // The first listed record carrying `id`, or null.
    InputOutput *getIOByID(int id);
    // The name of that record; else the built-in name (214 to 315); else "".
    QString getIONameByID(int id);
    // Range, format and units of `id`; 1, or 0 (with 0, 1, "%.0f", "") for
    // an identifier not catalogued. Null pointers are skipped.
    int getIOSetting(int id, float *min, float *max, QString *format, QString *units);
    int getIOSetting(const InputOutput *io, float *min, float *max, QString *format,
                     QString *units);

    float getIOMinByID(int id);
    float getIOMaxByID(int id);
    QString getIOFormatByID(int id);
    QString getIOUnitsByID(int id);
    // Editing step from the format's first decimal digit: 1 -> 0.1, 2 -> 0.01,
    // anything else 1.
    float getIOIncrementByID(int id);
    // Decimals: that digit when it is 0, 1 or 2, else 1.
    int getIOPrecisionByID(int id);

    // The MAP sensor's range (kPa) from the sensor block.
    float getMAPMin();
    float getMAPMax();

    // The channel under which the controller broadcasts `id`, or -1.
    int getChannelByID(int id);
};

// The record's name, read within its field as Latin-1.
QString ioRecordName(const InputOutput *io);
