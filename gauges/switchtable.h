#pragma once
// The three switch skins: style number, name and picture. Each picture holds
// the frames off, on and disabled side by side. The row order is not the
// style order: row 1 holds style 2 and row 2 holds style 1.
#include <QString>

struct switchtable_st {
    int switchstyle;
    QString name;
    QString picture; // logical path
};

enum { SWITCH_SKINS = 3 };
extern const switchtable_st switchtable[SWITCH_SKINS];
