#pragma once
// The arithmetic behind the numeric editors, kept free of widgets: how every
// numeric field reads its text, the range the cell keypad accepts for each
// function, the mapping of a value onto the integer positions of a slider,
// and where a slider draws its tick marks.
#include <QLocale>
#include <QPalette>
#include <QString>
#include <QVector>
#include <optional>

class QDoubleValidator;
class QObject;

// The one rule by which every numeric field reads its text, whatever the
// system's locale and whether the text came from the keys or a keyboard:
// the whole text is one number in the C locale, an optional "-", digits, and
// where `decimals` is above 0 an optional "." with at most that many digits
// after it ("12." and ".5" read as 12 and 0.5). No group separator ("1,500"),
// no "+", exponent or spaces. It must lie within bottom..top; a limit held in
// single precision (0.1f) counts as the number it stands for, never as the
// next step of the last decimal. Anything else gives no number: it is
// refused, never read as 0 and never clamped.
std::optional<double> readNumber(const QString &text, double bottom, double top, int decimals);

// Whether `value` lies within bottom..top by the rule above (a limit held in
// single precision counts as the number it stands for); NaN never does.
bool withinRange(double value, double bottom, double top, int decimals);

// A limit of a field with `decimals` as the keypads show it: the shortest
// plain number (no exponent, no trailing zeros) that reads back as the limit
// itself; a limit held in single precision (99.99f) shows as the number it
// stands for. "-1000000000", "0.5", "99.99". A limit with more decimals than
// the field takes shows as the last number within it that can be typed,
// toward the inside of the range (a `top` 29.0075 with 1 decimal as "29").
QString limitText(double limit, int decimals, bool top);

// How many decimals a number may have, as the keypads say it beside their
// limits ("1 decimal", "2 decimals"), so that digits the keypad drops past
// them are explained; empty for whole numbers.
QString decimalsText(int decimals);

// The locale the numeric fields' validators type in: C, refusing group
// separators, so that a keyboard cannot put text into a field that the rule
// above would not read.
QLocale numberLocale();

// A validator for a numeric field in that locale, in standard notation.
QDoubleValidator *numberValidator(double bottom, double top, int decimals,
                                  QObject *parent = nullptr);

struct NumericRange {
    double bottom = 0.0;
    double top = 0.0;
    int decimals = 0;
};

// The range the cell keypad accepts while `function` (a
// numericTableKeyboard::functions code) is chosen, given the cells' own
// bottom, top and decimals. Codes without a range of their own (the block
// actions and unknown codes) get the cells' range with 2 decimals.
NumericRange tableFunctionRange(int function, double bottom, double top, int decimals);

// `value` x 10^decimals, cut toward zero to a whole number and held inside
// the int range. A product that lies within rounding noise of a whole number
// (33.3f x 10 = 332.99999...) counts as that number; NaN gives 0.
int scaledToSteps(double value, int decimals);

struct SliderMapping {
    int minimum = 0;
    int maximum = 0;
    int singleStep = 1;
    int pageStep = 0;
};

// The slider of the parameter editor: one position per last decimal, a single
// step of one whole unit and a page step of a tenth of the range.
SliderMapping parameterSliderMapping(double bottom, double top, int decimals);

// The x of each tick mark of a horizontal slider `width` pixels wide whose
// handle is `handleWidth` wide: one per `step` from minimum to maximum. A step
// of 0 or less, or an empty range, has no ticks.
QVector<int> sliderTickPositions(int width, int handleWidth, int minimum, int maximum, int step);

// `normal` with the Text role solid red in every colour group: how a numeric
// display shows a value that cannot be confirmed.
QPalette refusedPalette(QPalette normal);
