#pragma once
// The controller's status texts, indexed by the status word of a live value
// (a float_channel). A row with its show-text flag set replaces the value on
// a gauge; its severity picks the colour.
#include <QColor>
#include <QString>
#include <cstdint>

#pragma pack(push, 1)
struct StatusMessageStruct {
    uint8_t severity; // 0 to 5
    uint8_t showtext; // 1: gauges show the text instead of the value
    char text[10];    // zero-terminated
    char shorttext[5];
};
#pragma pack(pop)
static_assert(sizeof(StatusMessageStruct) == 17, "a status row is 17 bytes");

enum { STATUS_MESSAGE_ROWS = 57 };

extern const StatusMessageStruct StatusMessage[STATUS_MESSAGE_ROWS];

// The row's text, never read past its field.
QString statusText(const StatusMessageStruct &row);

// Severity colour: 1 green, 2 yellow, 3 red, 4 blue, 5 gray, anything else
// white.
QColor translateStatusColor(StatusMessageStruct row);

// The row a gauge shows in place of its value for this status word, or null
// when the value is to be shown (no such row, or the row shows no text).
const StatusMessageStruct *statusTextRow(uint32_t status);
