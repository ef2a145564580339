#!/usr/bin/env bash
# The board's start-up scripts, run in a temporary folder with stand-in
# programs: the session's exit status, its single word on a screen that will
# not start and its count of early failures; a stop passed on to the
# program; the init script's restart after a crash but not after a SIGTERM,
# and its log kept over starts.
#   session.sh <dist folder>
set -uo pipefail
dist="${1:?usage: session.sh <dist folder>}"
work=$(mktemp -d)
children=()
cleanup() {
  for p in "${children[@]}"; do kill "$p" 2>/dev/null; done
  [ ! -f "$work/pid" ] || kill "$(cat "$work/pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL ($step): $*"
  failures=$((failures + 1))
}
# Waits up to 20 s for a condition (a command line).
await() {
  local n=0
  until eval "$1"; do
    [ $n -lt 200 ] || return 1
    sleep 0.1
    n=$((n + 1))
  done
}

# The session with its places in the temporary folder.
sed -e "s|^PROGRAM=.*|PROGRAM=$work/program|" -e "s|^CAN_UP=.*|CAN_UP=$work/none|" \
  -e "s|^STATE=.*|STATE=$work/state|" -e "s|^CALIBRATION=.*|CALIBRATION=$work/none|" \
  "$dist/veltrastrand-session" >"$work/session"
chmod +x "$work/session"
program() { # the stand-in program's body
  printf '#!/bin/sh\n%s\n' "$1" >"$work/program"
  chmod +x "$work/program"
}
session() { QT_QPA_PLATFORM=${PLATFORM:-offscreen} "$work/session" 2>>"$work/session.err"; }

step="a program that crashes at once"
program 'exit 134'
session
[ $? -eq 134 ] || fail "status not passed on"
session
[ "$(cat "$work/state/failures")" = 2 ] || fail "early failures counted $(cat "$work/state/failures")"
[ "$(grep -c 'ended with status 134' "$work/session.err")" = 1 ] ||
  fail "said $(grep -c 'ended with status 134' "$work/session.err") times"

step="a deliberate quit"
program 'exit 0'
session
[ $? -eq 0 ] || fail "status not 0"
[ "$(cat "$work/state/failures")" = 2 ] || fail "counted as a failure"

step="an X server that does not start"
rm -rf "$work/state" "$work/session.err"
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/Xorg"
chmod +x "$work/bin/Xorg"
program 'exit 0'
PATH="$work/bin:$PATH" DISPLAY=:97 PLATFORM=xcb session
[ $? -eq 1 ] || fail "the session did not fail"
grep -q 'the X server on :97 did not start' "$work/session.err" || fail "not said why"
[ "$(cat "$work/state/failures")" = 1 ] || fail "not counted"

step="a stop while the program runs"
rm -rf "$work/state"
program "sleep 60 &
p=\$!
trap 'kill \$p; echo stopped >$work/stopped; exit 143' TERM
: >$work/ready
wait"
QT_QPA_PLATFORM=offscreen "$work/session" 2>>"$work/session.err" &
s=$!
children+=("$s")
await '[ -f "$work/ready" ]' || fail "the program did not start"
kill -TERM "$s"
wait "$s"
[ $? -eq 143 ] || fail "status not 143"
[ -f "$work/stopped" ] || fail "the program was not told to stop"

step="the init script"
sed -e "s|^SESSION=.*|SESSION=$work/fake-session|" -e "s|^PROGRAM=.*|PROGRAM=$work/fake-session|" \
  -e "s|^PIDFILE=.*|PIDFILE=$work/pid|" -e "s|^LOG=.*|LOG=$work/log|" \
  -e "s|/etc/default/veltrastrand|$work/default|g" "$dist/veltrastrand.init" >"$work/init"
chmod +x "$work/init"
# Crashes on its first run, is ended by a SIGTERM on its second.
cat >"$work/fake-session" <<EOF
#!/bin/sh
echo run >>"$work/runs"
[ "\$(wc -l <"$work/runs")" -ge 2 ] || exit 139
exit 143
EOF
chmod +x "$work/fake-session"
echo "the last start's output" >"$work/log"
"$work/init" start >/dev/null
await '! "$work/init" status >/dev/null' || fail "still running after a SIGTERM"
[ "$(wc -l <"$work/runs")" = 2 ] || fail "ran $(wc -l <"$work/runs") times, not twice"
grep -q "the last start's output" "$work/log" || fail "the log was emptied"
grep -q 'ended with status 139, starting again' "$work/log" || fail "the crash not logged"

if [ "$failures" -ne 0 ]; then
  echo "session: $failures failures"
  exit 1
fi
echo "session: passed"
