#pragma once
// The keys that switch inputs named for a key raise ("[ok]", "[up]", ...):
// the input scan shows no widget, so it hands them to the function installed
// here, which presses them for whatever has the input focus.

// Posts a key press and release of the Qt key `key` to the focus widget (or
// the active window) and delivers them at once; dropped when there is
// neither.
void pressKeyForFocus(int key);

// Hands the input scan's keys to pressKeyForFocus.
void installSwitchKeys();
