/*
 * Builds the shared style sheets as global strings, joining literal rules with blocks that several
 * sheets have in common. Two functions generate scroll bar rules, one for any vertical bar and one
 * limited to bars below a named class, and a constant array holds the indicator rules. The strings
 * are initialised from top to bottom, so a sheet that includes another must stand below it. A
 * static object in another source file can't rely on them in its own initialiser, because the
 * order between source files is not fixed.
 */
#include "gauges/stylesheets.h"

// Colours with an alpha value are written rgba(...): Qt 6 ignores a fourth
// value in rgb(...) and falls back to the default colour.

namespace {

// The touch scroll bar of the lists: a wide grey bar with white-framed arrow
// buttons at both ends; arrowSize is the size of the arrow heads.
QString listScrollBarRules(int arrowHeight, int arrowWidth)
{
    // The rules name no owner, so they reach every vertical scroll bar below the widget that wears
    // the sheet; horizontal bars are not covered. The 22px margins keep the handle's track clear
    // of both ends, where the arrow buttons sit because their origin is the margin. The first
    // arg() fills %1, the height, and the second %2, the width, so the order of the two calls
    // matters.
    return QStringLiteral(
               "QScrollBar:vertical { width: 30px; border: 2px solid white; background: #a0a0a0; "
               "margin: 22px 0px 22px 0px; } "
               "QScrollBar::handle:vertical { min-height: 40px; background: #808080; } "
               "QScrollBar::add-line:vertical { border: 2px solid white; height: 20px; "
               "background: grey; subcontrol-position: bottom; subcontrol-origin: margin; } "
               "QScrollBar::sub-line:vertical { border: 2px solid white; height: 20px; "
               "background: grey; subcontrol-position: top; subcontrol-origin: margin; } "
               "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { height: %1px; "
               "width: %2px; background: white; } "
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; "
               "} ")
        .arg(arrowHeight)
        .arg(arrowWidth);
}

// Radio buttons wear the check boxes' indicator, so a choice reads the same
// whichever kind of button offers it.
const char checkIndicatorRules[] =
    "QCheckBox::indicator, QRadioButton::indicator { width: 25px; height: 25px; } "
    "QCheckBox::indicator:unchecked, QRadioButton::indicator:unchecked { "
    "image: url(:/content/unchecked.png); } "
    "QCheckBox::indicator:checked, QRadioButton::indicator:checked { "
    "image: url(:/content/checked.png); } ";

// Both scroll bars of the views below `owner`, a finger wide, with finger-sized
// arrow buttons at their ends.
QString fingerScrollBarRules(const char *owner)
{
    // One arg() call replaces every %1, so "QScrollArea" gives "QScrollArea QScrollBar:vertical"
    // and so on. The owner must be repeated after each comma, or that selector would match scroll
    // bars everywhere. A button is 26px plus two 2px borders, 30px in all, which is just the
    // margin left for it at each end; change these numbers together.
    return QStringLiteral(
               "%1 QScrollBar:vertical { width: 30px; border: 2px solid white; "
               "background: #a0a0a0; margin: 30px 0px 30px 0px; } "
               "%1 QScrollBar::handle:vertical { min-height: 40px; background: #808080; } "
               "%1 QScrollBar::add-line:vertical { border: 2px solid white; height: 26px; "
               "background: grey; subcontrol-position: bottom; subcontrol-origin: margin; } "
               "%1 QScrollBar::sub-line:vertical { border: 2px solid white; height: 26px; "
               "background: grey; subcontrol-position: top; subcontrol-origin: margin; } "
               "%1 QScrollBar::up-arrow:vertical, "
               "%1 QScrollBar::down-arrow:vertical { height: 14px; width: 18px; "
               "background: white; } "
               "%1 QScrollBar:horizontal { height: 30px; border: 2px solid white; "
               "background: #a0a0a0; margin: 0px 30px 0px 30px; } "
               "%1 QScrollBar::handle:horizontal { min-width: 40px; background: #808080; } "
               "%1 QScrollBar::add-line:horizontal { border: 2px solid white; width: 26px; "
               "background: grey; subcontrol-position: right; subcontrol-origin: margin; } "
               "%1 QScrollBar::sub-line:horizontal { border: 2px solid white; width: 26px; "
               "background: grey; subcontrol-position: left; subcontrol-origin: margin; } "
               "%1 QScrollBar::left-arrow:horizontal, "
               "%1 QScrollBar::right-arrow:horizontal { height: 18px; width: 14px; "
               "background: white; } "
               "%1 QScrollBar::add-page, %1 QScrollBar::sub-page { "
               "background: none; } ")
        .arg(QLatin1String(owner));
}

} // namespace

// Both parts are complete rules with selectors, so they can simply be joined. The alternate
// background shows only in a view that has alternating row colours switched on.
QString monitorParameterStyle =
    QStringLiteral("QListView,QListWidget { color: white; background: black; "
                   "alternate-background-color: #303030; border: 1px solid #808080; } ") +
    listScrollBarRules(14, 18);

// The grey 64,64,64 with alpha 255 is opaque and equals the #404040 of progressStyle (hex 40 is
// 64). Change both to keep the dialogs alike.
QString messageBoxStyle = QStringLiteral(
    "font-size: 24px; font-family: \"Roboto\"; background: rgba(64,64,64,255); color: white; "
    "QMessageBox {font: 24px; border: 2px solid white; border-radius: 4px; margin: 2px} ");

QString progressStyle = QStringLiteral(
    "font: 24px; font-family: \"Roboto\"; background: #404040; color: white; selection-color: "
    "white; QProgressBar { selection-color: white; background: #202020; } QMessageBox {border: "
    "2px solid white; border-radius: 4px; margin: 2px} ");

// The arrow heads are 10 by 10 pixels here, smaller than the 14 by 18 of monitorParameterStyle;
// the bar and its buttons are the same.
QString vbarStyle = QStringLiteral("font: 24px; font-family: \"Roboto\"; "
                                   "QListView { color: white; background: black; "
                                   "alternate-background-color: #202020; } ") +
                    listScrollBarRules(10, 10);

// The "*" rule stands late but has the lowest weight, so it only fills gaps: QListWidget names no
// text colour and takes white from it, while QPushButton keeps its own values. The indicator rules
// must stay a separate piece because they come from the shared array.
QString dialogExtrasStyle =
    QStringLiteral(
        "QMessageBox { font-size: 24px; font-family: \"Roboto\"; color: white; border: 2px solid "
        "black; border-radius: 4px; margin: 2px; background: rgba(64,64,64,255); } "
        "QListWidget { font: 24px; font-family: \"Roboto\"; min-width: 200px; border: 2px solid "
        "white; padding: 10px; } "
        "QPushButton { font: 24px; font-family: \"Roboto\"; height: 50px; min-width: 90px; "
        "background: rgba(64,64,64,255); color: white; border: 1px solid black; border-radius: "
        "4px; margin: 5px; } "
        "QLabel { font: 24px; color: white; background: rgba(64,64,64,255); } "
        "QDialog { background: rgba(64,64,64,255); border: 2px solid black; } ") +
    QLatin1String(checkIndicatorRules) +
    QStringLiteral("* { font: 24px; font-family: \"Roboto\"; color: white; } "
                   "font: 24px; font-family: \"Roboto\"; background: rgba(64,64,64,255); "
                   "color: white; ");

QString dialogSmallerStyle = QStringLiteral(
    "font: 18px; font-family: \"Roboto\"; background: rgba(64,64,64,255); color: white; "
    "QMessageBox {border: 2px solid white; border-radius: 4px; margin: 2px} QListWidget {border: "
    "2px solid white; padding: 10px; } QPushButton {height: 100px; } ");

QString smallMenuStyle = QStringLiteral(
    "font: 24px; font-family: \"Roboto\"; background: rgba(64,64,64,255); color: white; "
    "QMessageBox {border: 2px solid white; border-radius: 4px; margin: 2px} ");

// Type selectors outweigh the closing "*" rule, so QLineEdit and QComboBox stay black while
// QSpinBox, which names no background, takes the grey 64,64,64. In the same way
// QPushButton:disabled outweighs plain QPushButton and dims the text from white to 150.
// colorDialogStyle starts with a copy of this sheet, so a change here shows there too.
QString parameterEditStyle =
    QStringLiteral(
        "QLabel { font: 24px; font-family: \"Roboto\"; color: white; background: rgb(64,64,64); } "
        "QLineEdit { font: 24px; font-family: \"Roboto\"; color: white; background: black; } "
        "QPushButton { font: 24px; font-family: \"Roboto\"; color: white; background: "
        "rgb(128,128,128); height: 50px; } "
        // An Ok that cannot confirm what the fields hold looks it.
        "QPushButton:disabled { color: rgb(150,150,150); background: rgb(88,88,88); } "
        "QCheckBox, QRadioButton { font: 24px; font-family: \"Roboto\"; color: white; spacing: "
        "8px; background: rgb(64,64,64); } ") +
    QLatin1String(checkIndicatorRules) +
    QStringLiteral(
        "QComboBox { font: 24px; font-family: \"Roboto\"; color: white; background: black; } "
        "QMessageBox { border: 2px solid white; border-radius: 4px; margin: 2px; } "
        "QScrollBar:vertical { width: 20px; border: 2px solid white; background: #a0a0a0; "
        "margin: 40px 0px 40px 0px; } "
        "QScrollBar::handle:vertical { min-height: 40px; background: #808080; } "
        "QScrollBar::add-line:vertical { height: 40px; background: grey; border: 2px solid white; "
        "subcontrol-position: bottom; subcontrol-origin: margin; } "
        "QScrollBar::sub-line:vertical { height: 40px; background: grey; border: 2px solid white; "
        "subcontrol-position: top; subcontrol-origin: margin; } "
        "QScrollBar:up-arrow:vertical { width: 25px; height: 25px; } "
        "QSpinBox { color: white; border: 1px solid gray; font: 30px; font-family: \"Roboto\"; } "
        "QSlider::handle { height: 50px; } "
        "QSpinBox::up-button { width: 25px; image: url(:/content/arrow-up.png); } "
        "QSpinBox::down-button { width: 25px; image: url(:/content/arrow-dn.png); } "
        "* { background: rgb(64,64,64); } ");

// Must stay below parameterEditStyle, which it copies while the globals are being initialised. The
// added selectors name two classes and so outweigh the copied ones with a single class: labels go
// from 24px to 18px, spin boxes from 30px to 18px and buttons from 50px to 36px high.
QString colorDialogStyle =
    parameterEditStyle +
    QStringLiteral("QColorDialog QLabel, QColorDialog QPushButton, QColorDialog QLineEdit { "
                   "font: 18px; } "
                   "QColorDialog QSpinBox { font: 18px; } "
                   "QColorDialog QPushButton { height: 36px; } ");

// The base class selector reaches QSpinBox, QDoubleSpinBox and the date and time editors alike. At
// the minimum height the box is 36px plus two 1px borders, 38px, so a centred 32px button leaves
// 3px above and below.
QString touchSpinBoxStyle = QStringLiteral(
    "QAbstractSpinBox { min-height: 36px; border: 1px solid gray; } "
    "QAbstractSpinBox::up-button { subcontrol-origin: border; subcontrol-position: center right; "
    "width: 36px; height: 32px; image: url(:/content/arrow-up.png); } "
    "QAbstractSpinBox::down-button { subcontrol-origin: border; subcontrol-position: center left; "
    "width: 36px; height: 32px; image: url(:/content/arrow-dn.png); } ");

// Made from the same array as the indicators in dialogExtrasStyle and parameterEditStyle, so an
// edit to the pictures or their size reaches all three.
QString checkIndicatorStyle = QLatin1String(checkIndicatorRules);

// Uses the same arrow size as monitorParameterStyle, so tables and parameter lists get matching
// bars. It styles vertical bars only; itemViewScrollBarStyle covers both directions.
QString touchScrollBarStyle = listScrollBarRules(14, 18);

// Two sets are needed because QScrollArea is not an item view: the classes share only a more
// general base. Naming them leaves other scroll bars, such as those of a text editor, as they
// were.
QString itemViewScrollBarStyle =
    fingerScrollBarRules("QAbstractItemView") + fingerScrollBarRules("QScrollArea");

// The negative margin lets the handle stick out of the thin groove: 8px plus 15px above and below
// makes it 38px high, which fits the 40px minimum height of the slider. A taller handle needs a
// larger minimum, or it would be cut off.
QString touchSliderStyle = QStringLiteral(
    "QSlider { min-height: 40px; } "
    "QSlider::groove:horizontal { height: 8px; background: #a0a0a0; border-radius: 4px; } "
    "QSlider::sub-page:horizontal { background: #4080c0; border-radius: 4px; } "
    "QSlider::handle:horizontal { width: 36px; margin: -15px 0px; background: #d0d0d0; "
    "border: 1px solid white; border-radius: 6px; } ");

QString comboboxStyle = QStringLiteral(
    "QComboBox { border: 1px solid gray; border-radius: 3px; padding: 1px 3px 1px 3px; "
    "min-width: 6em; } QComboBox:on { padding-top: 3px; padding-left: 4px; } "
    "QComboBox::drop-down { subcontrol-origin: padding; width:30px; } QComboBox "
    "QAbstractItemView { color: white; }; ");
