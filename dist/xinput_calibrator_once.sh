#!/bin/sh
# Calibrates the display's touch screen: shows xinput_calibrator's targets on
# the running X display and, when the user touched them all, keeps the
# result in /etc/pointercal.xinput, which the display's session applies each
# time X starts (and which is applied here at once). Run by the
# Configuration's "Touchscreen" button; the button keeps the previous file
# when this leaves none (no touch within the calibrator's time-out, no X).
# From a shell (as root) it finds the display's X by itself: DISPLAY defaults
# to :0, and when that X refuses the authority the environment gives (none,
# as a plain shell has), the display's session's own authority file is used.
CALIBRATION=/etc/pointercal.xinput
AUTHORITY=/run/veltrastrand/Xauthority
export DISPLAY="${DISPLAY:-:0}"
if ! command -v xinput_calibrator >/dev/null 2>&1; then
    echo "xinput_calibrator_once.sh: xinput_calibrator is not installed (package xinput-calibrator)" >&2
    exit 1
fi
if ! command -v xinput >/dev/null 2>&1; then
    echo "xinput_calibrator_once.sh: xinput is not installed (package xinput)" >&2
    exit 1
fi
if [ -r "$AUTHORITY" ] && ! xinput list >/dev/null 2>&1; then
    export XAUTHORITY="$AUTHORITY"
fi
new="$CALIBRATION.new.$$"
trap 'rm -f "$new"' EXIT
{
    echo "# The touch screen's calibration, made by xinput_calibrator_once.sh on $(date -u '+%Y-%m-%d %H:%M UTC')."
    echo "# Applied by the display's session each time X starts."
    xinput_calibrator --output-type xinput | sed -n 's/^[[:space:]]*\(xinput set-[a-z-]*prop .*\)$/\1/p'
} >"$new" || exit 1
grep -q '^xinput set' "$new" || {
    echo "xinput_calibrator_once.sh: no calibration made" >&2
    exit 1
}
chmod 644 "$new"
mv -f "$new" "$CALIBRATION" || exit 1
sh "$CALIBRATION"
