#pragma once
// The longest text a screen layout holds in one field: a gauge's label and
// units, a screen label's and a switch's text. The keyboard editors accept
// no more, and a layout read from a file is cut to it, so that a layout from
// a stranger's stick cannot make every start-up and every paint crawl
// through a huge text.
enum { LAYOUT_TEXT_MAX = 128 };
