#pragma once
// Style sheets shared by the dialogs of the whole program, kept beside the
// widget style. They are built before main() runs, so every module from the
// gauges up may use them from its constructors.
#include <QString>

// List widgets of the channel picker and of parameter lists.
extern QString monitorParameterStyle;
// Message boxes.
extern QString messageBoxStyle;
// Progress dialogs.
extern QString progressStyle;
// Lists with a wide touch scroll bar.
extern QString vbarStyle;
// Message boxes and small dialogs throughout the program.
extern QString dialogExtrasStyle;
// Smaller dialogs.
extern QString dialogSmallerStyle;
// Press menus of gauges and screen widgets.
extern QString smallMenuStyle;
// Option editors of the customise dialogs and keypads.
extern QString parameterEditStyle;
// Colour dialogs of the option editors: the editor style in smaller text,
// so the whole dialog with its buttons fits the screen.
extern QString colorDialogStyle;
// Spin boxes a finger can step: "down" at the left, "up" at the right, each
// arrow a finger's size.
extern QString touchSpinBoxStyle;
// The check boxes' and radio buttons' indicator pictures alone, for dialogs
// whose own style would draw them dark on dark.
extern QString checkIndicatorStyle;
// The lists' wide touch scroll bar, for tables and other views.
extern QString touchScrollBarStyle;
// Both scroll bars of the tables, lists, graphs and scroll areas below a
// dialog, a finger wide, with finger-sized arrow buttons at their ends.
extern QString itemViewScrollBarStyle;
// Horizontal sliders with a handle a finger can take.
extern QString touchSliderStyle;
// Combo boxes of the gauge customise dialog.
extern QString comboboxStyle;
