/*
 * Turns a status word into the text and colour a gauge can show. statusTextRow() comes first: it
 * checks the word against the table and returns a pointer into it, or null. A row it returns can
 * then go to statusText() and translateStatusColor(). The table is constant, so such a pointer
 * stays valid for the whole run.
 */
#include "gauges/statusmessage.h"

#include <cstring>

// Padding for rows without a text. Four blanks and the terminating zero fill shorttext[5] exactly.
#define BLANK7 "       "
#define BLANK4 "    "

// The position of a row is its status word, so rows can't be moved or dropped; unused texts keep
// blank placeholders. A text has at most nine characters: "Unplugged" and its zero take all ten
// bytes.
const StatusMessageStruct StatusMessage[STATUS_MESSAGE_ROWS] = {
    {0, 0, "No Err ", BLANK4},   // 0
    {0, 1, "Disabled", " ..."},  // 1
    {2, 1, "Init...", "In  "},   // 2
    {2, 1, "Heating", "H0  "},   // 3
    {0, 0, "Active ", BLANK4},   // 4
    {2, 0, "Cold!  ", "Cld "},   // 5
    {2, 0, "Hot!   ", "Hot "},   // 6
    {3, 1, "Unplugged", "UnP "}, // 7
    {3, 1, "Slow!  ", "Slo "},   // 8
    {2, 0, "Uncal! ", "Unc "},   // 9
    {3, 0, "Uncal! ", "Unc "},   // 10
    {3, 1, "Replace", "bAd "},   // 11
    {0, 1, "Disabled", " ..."},  // 12
    {3, 1, "Shortd!", "Sht "},   // 13
    {3, 1, "Open!  ", "OPn "},   // 14
    {2, 0, "OverRange", "HI  "}, // 15
    {2, 0, "UndrRange", "LO  "}, // 16
    {3, 1, "Undefined", "Und "}, // 17
    {3, 1, "Error! ", "Err "},   // 18
    {3, 1, "LOW Err", "LEr "},   // 19
    {3, 1, "HI Err ", "HEr "},   // 20
    {0, 0, BLANK7, BLANK4},      // 21
    {1, 0, BLANK7, BLANK4},      // 22
    {2, 0, BLANK7, BLANK4},      // 23
    {3, 0, BLANK7, BLANK4},      // 24
    {4, 0, BLANK7, BLANK4},      // 25
    {5, 0, BLANK7, BLANK4},      // 26
    {1, 1, BLANK7, BLANK4},      // 27
    {2, 1, BLANK7, BLANK4},      // 28
    {3, 1, BLANK7, BLANK4},      // 29
    {4, 1, BLANK7, BLANK4},      // 30
    {5, 1, BLANK7, BLANK4},      // 31
    {3, 1, "Stall! ", "Stl "},   // 32
    {0, 0, "Sync'd ", BLANK4},   // 33
    {2, 1, "Syncing ", "Snc "},  // 34
    {3, 1, "Error! ", "Err "},   // 35
    {3, 1, "Error! ", "Err "},   // 36
    {3, 1, "NeedCal", "CaL "},   // 37
    {4, 1, "OpenLp ", "OLP "},   // 38
    {1, 1, "CloseLp", "CLP "},   // 39
    {4, 1, "NoLearn", "nLn "},   // 40
    {1, 1, "Learng ", "Lrn "},   // 41
    {5, 1, BLANK7, "OFF "},      // 42
    {1, 1, BLANK7, "On  "},      // 43
    {5, 1, BLANK7, BLANK4},      // 44
    {3, 1, "RevLim ", "RLI "},   // 45
    {5, 1, BLANK7, BLANK4},      // 46
    {3, 1, "CutOff!", "Cut "},   // 47
    {5, 1, BLANK7, BLANK4},      // 48
    {3, 1, "Warning!", BLANK4},  // 49
    {2, 1, "Caution!", BLANK4},  // 50
    {0, 0, BLANK7, BLANK4},      // 51
    {1, 0, "Retard ", BLANK4},   // 52
    {2, 0, "Fixed  ", BLANK4},   // 53
    {2, 1, "Acq Sat", "Acq "},   // 54
    {3, 1, "No GPS ", "Err "},   // 55
    {3, 1, "No Data", "CAN?"},   // 56
};

QString statusText(const StatusMessageStruct &row)
{
    // Padding blanks are kept: row 4 gives "Active " with its trailing blank.
    return QString::fromLatin1(row.text, int(strnlen(row.text, sizeof row.text)));
}

QColor translateStatusColor(StatusMessageStruct row)
{
    switch (row.severity) {
    case 1:
        return Qt::green;
    case 2:
        return Qt::yellow;
    case 3:
        return Qt::red;
    case 4:
        return Qt::blue;
    case 5:
        return Qt::gray;
    default:
        return Qt::white;
    }
}

const StatusMessageStruct *statusTextRow(uint32_t status)
{
    // The range test must come first because the second test indexes the table. Status 7 gives the
    // "Unplugged" row; 25 (flag 0) and 57 (past the end) give null.
    if (status >= STATUS_MESSAGE_ROWS || !StatusMessage[status].showtext)
        return nullptr;
    return &StatusMessage[status];
}
