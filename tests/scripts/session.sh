#!/usr/bin/env bash
# The board's start-up scripts, run in a temporary folder with stand-in
# programs whose logs tell what the scripts did: the session's exit status,
# its single word on a screen that will not start, its count of early
# failures (a stop is none, a run that worked clears it) and its doubling
# back-off; its own X server (command line, authority file, calibration,
# ended with the program), and, where Xvfb is installed, a real server that
# keeps the calibration until the program reads it; its frame-buffer wait;
# a stop passed on to the program; the calibration script run from a shell,
# which finds the session's authority file; the init script's restart two
# seconds after a crash but not after a SIGTERM, and its log kept over
# starts; can0 brought up at the rate the environment file gives, left
# alone when it is up, and a bad rate refused with a word that says what
# became of can0.
#   session.sh <dist folder>
set -uo pipefail
dist="${1:?usage: session.sh <dist folder>}"
work=$(mktemp -d)
children=()
cleanup() {
  for p in "${children[@]}"; do kill "$p" 2>/dev/null; done
  [ ! -f "$work/pid" ] || kill "$(cat "$work/pid")" 2>/dev/null
  [ ! -f "$work/tmp/.X97-lock" ] || kill "$(tr -d ' ' <"$work/tmp/.X97-lock")" 2>/dev/null
  [ ! -f "$work/xvfb.pid" ] || kill "$(cat "$work/xvfb.pid")" 2>/dev/null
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
step="the stand-ins"
# The session with its places in the temporary folder; the time since boot
# is a file the stand-in program moves on.
sed -e "s|^PROGRAM=.*|PROGRAM=$work/program|" -e "s|^CAN_UP=.*|CAN_UP=$work/none|" \
  -e "s|^STATE=.*|STATE=$work/state|" -e "s|^CALIBRATION=.*|CALIBRATION=$work/pointercal|" \
  -e "s|/proc/uptime|$work/uptime|g" -e "s|/tmp/\\.X|$work/tmp/.X|g" \
  "$dist/veltrastrand-session" >"$work/session"
chmod +x "$work/session"
grep -q "$work/tmp/.X11-unix" "$work/session" && ! grep -q '"/tmp/\.X\|/proc/uptime' "$work/session" ||
  fail "the session's places not all moved"
mkdir -p "$work/tmp/.X11-unix"
echo "100.25 80.00" >"$work/uptime"
# A sleep that only notes how long it was asked to wait.
mkdir -p "$work/wait"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/sleeps" >"$work/wait/sleep"
chmod +x "$work/wait/sleep"
sleeps() { [ ! -e "$work/sleeps" ] || tr '\n' ' ' <"$work/sleeps"; }
program() { # the stand-in program's body
  printf '#!/bin/sh\n%s\n' "$1" >"$work/program"
  chmod +x "$work/program"
}
session() { QT_QPA_PLATFORM=${PLATFORM:-offscreen} "$work/session" 2>>"$work/session.err"; }
# The session in the background, which must end by itself with its program,
# and well.
session_to_its_end() {
  session &
  local s=$!
  children+=("$s")
  await "! kill -0 $s 2>/dev/null" || fail "the session did not end with the program"
  kill "$s" 2>/dev/null
  wait "$s"
  [ $? -eq 0 ] || fail "the session failed: $(cat "$work/session.err")"
}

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

step="a stop"
program 'exit 143'
session
[ $? -eq 143 ] || fail "status not 143"
[ "$(cat "$work/state/failures")" = 2 ] || fail "counted as a failure"
! grep -q 'status 143' "$work/session.err" || fail "complained of a stop"

step="a run that worked"
program "echo '160.50 90.00' >$work/uptime
exit 1"
session
[ $? -eq 1 ] || fail "status not passed on"
[ ! -e "$work/state/failures" ] || fail "failures still counted: $(cat "$work/state/failures")"
[ ! -e "$work/state/reason" ] || fail "the last reason kept: $(cat "$work/state/reason")"
echo "100.25 80.00" >"$work/uptime"

step="the back-off"
rm -rf "$work/state" "$work/sleeps"
program 'exit 1'
for _ in 1 2 3 4 5 6 7 8; do PATH="$work/wait:$PATH" session; done
[ "$(sleeps)" = "1 2 4 8 16 32 60 60 " ] || fail "waited $(sleeps)"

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

step="the display's own X server"
rm -rf "$work/state" "$work/sleeps"
mkdir -p "$work/x"
# An X server that notes its command line, makes its socket and lock as
# Xorg does and notes its end.
cat >"$work/x/Xorg" <<XORG
#!/bin/sh
echo "\$*" >"$work/xorg.args"
trap 'echo "X ended" >>"$work/order"; rm -f "$work/tmp/.X97-lock" "$work/tmp/.X11-unix/X97"; exit 0' TERM
perl -MSocket -e 'socket(S, PF_UNIX, SOCK_STREAM, 0) && bind(S, pack_sockaddr_un(\$ARGV[0])) or die' \
  "$work/tmp/.X11-unix/X97" || exit 1
printf '%10d\n' \$\$ >"$work/tmp/.X97-lock"
while :; do /bin/sleep 1 & wait \$!; done
XORG
printf '#!/bin/sh\necho "xrandr $* on $DISPLAY with $XAUTHORITY" >>"%s"\n' "$work/order" >"$work/x/xrandr"
chmod +x "$work/x/Xorg" "$work/x/xrandr"
echo 'echo "calibrated on $DISPLAY with $XAUTHORITY" >>'"$work/order" >"$work/pointercal"
program "echo \"program on \$DISPLAY with \$XAUTHORITY\" >>$work/order"
PATH="$work/x:$PATH" DISPLAY=:97 PLATFORM=xcb VELTRASTRAND_ROTATE=left XAUTHORITY= session_to_its_end
auth="$work/state/Xauthority"
[ "$(cat "$work/xorg.args" 2>/dev/null)" = ":97 vt7 -auth $auth -nocursor -nolisten tcp -s 0 -dpms -novtswitch -noreset" ] ||
  fail "X started as: $(cat "$work/xorg.args" 2>/dev/null)"
[ "$(stat -c %a "$auth" 2>/dev/null)" = 600 ] || fail "the authority file's mode is $(stat -c %a "$auth" 2>/dev/null)"
# Family "wild", no address, display "97", the cookie's name and 16 bytes.
[ "$(head -c 30 "$auth" 2>/dev/null | od -An -c | tr -s ' \n' ' ')" = \
  " 377 377 \\0 \\0 \\0 002 9 7 \\0 022 M I T - M A G I C - C O O K I E - 1 \\0 020 " ] &&
  [ "$(stat -c %s "$auth")" = 46 ] || fail "the authority file: $(od -An -c "$auth" 2>/dev/null)"
expected="xrandr -o left on :97 with $auth
calibrated on :97 with $auth
program on :97 with $auth
X ended"
[ "$(cat "$work/order" 2>/dev/null)" = "$expected" ] || fail "ran: $(cat "$work/order" 2>/dev/null)"
[ ! -e "$work/tmp/.X97-lock" ] || fail "X left running"

step="a real X server keeps what the session set"
# Only where Xvfb and xinput are installed: Xvfb plays Xorg, and the touch
# screen's calibration is a matrix on Xvfb's own pointer. The stand-in
# program reads it back, calibrates again as from a root shell (no
# XAUTHORITY) and reads it once more. (Xvfb cannot turn its screen.)
if command -v Xvfb >/dev/null && command -v xinput >/dev/null; then
  rm -rf "$work/state" "$work/matrix"
  mkdir -p "$work/xvfb" "$work/shell"
  n=$((200 + RANDOM % 400)) # a display no server of this machine holds
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  # Xvfb with what it takes of Xorg's command line; its socket and lock seen
  # where the session looks for them.
  cat >"$work/xvfb/Xorg" <<XORG
#!/usr/bin/env bash
echo \$\$ >"$work/xvfb.pid"
ln -sf /tmp/.X11-unix/X$n "$work/tmp/.X11-unix/X$n"
ln -sf /tmp/.X$n-lock "$work/tmp/.X$n-lock"
args=()
for a in "\$@"; do
  case "\$a" in vt[0-9]* | -novtswitch) ;; *) args+=("\$a") ;; esac
done
exec Xvfb "\${args[@]}" -screen 0 800x480x24
XORG
  chmod +x "$work/xvfb/Xorg"
  calibration() { # a matrix scaled by $1, as xinput takes it
    echo "xinput set-prop \"Virtual core XTEST pointer\" \"Coordinate Transformation Matrix\" $1 0 0 0 $1 0 0 0 1"
  }
  calibration 2 >"$work/pointercal"
  sed -e "s|^CALIBRATION=.*|CALIBRATION=$work/shell/pointercal|" \
    -e "s|^AUTHORITY=.*|AUTHORITY=$work/state/Xauthority|" "$dist/xinput_calibrator_once.sh" >"$work/shell/calibrate"
  printf '#!/bin/sh\ncat <<"EOF"\n\t%s\nEOF\n' "$(calibration 3)" >"$work/shell/xinput_calibrator"
  chmod +x "$work/shell/xinput_calibrator"
  cat >"$work/program" <<PROGRAM
#!/bin/sh
scale() {
  xinput list-props "Virtual core XTEST pointer" |
    sed -n 's/.*Coordinate Transformation Matrix ([0-9]*):[[:space:]]*\([0-9]*\).*/\1/p'
}
echo "started with \$(scale)" >>"$work/matrix"
env -u XAUTHORITY HOME="$work/shell" PATH="$work/shell:\$PATH" sh "$work/shell/calibrate" 2>>"$work/matrix.err"
echo "calibrated from a shell: \$?" >>"$work/matrix"
echo "then \$(scale)" >>"$work/matrix"
PROGRAM
  chmod +x "$work/program"
  PATH="$work/xvfb:$PATH" DISPLAY=":$n" PLATFORM=xcb XAUTHORITY= session_to_its_end
  expected="started with 2
calibrated from a shell: 0
then 3"
  [ "$(cat "$work/matrix" 2>/dev/null)" = "$expected" ] ||
    fail "saw: $(cat "$work/matrix" "$work/matrix.err" 2>/dev/null)"
  ! kill -0 "$(cat "$work/xvfb.pid")" 2>/dev/null || fail "X left running"
  rm -f "$work/xvfb.pid"
else
  echo "session: skipped \"$step\": no Xvfb or xinput"
fi

step="the calibration from a shell"
# A calibrator and an xinput that note the authority they were given; the
# display's X takes the file "accepted" names.
mkdir -p "$work/cal"
sed -e "s|^CALIBRATION=.*|CALIBRATION=$work/cal/pointercal|" \
  -e "s|^AUTHORITY=.*|AUTHORITY=$work/cal/session|" "$dist/xinput_calibrator_once.sh" >"$work/cal/calibrate"
cat >"$work/cal/xinput" <<XINPUT
#!/bin/sh
[ "\$1" != list ] || { [ "\$XAUTHORITY" = "\$(cat "$work/cal/accepted")" ]; exit; }
echo "applied on \$DISPLAY with \${XAUTHORITY-none}" >>"$work/cal/log"
XINPUT
printf '#!/bin/sh\necho "calibrated on $DISPLAY with ${XAUTHORITY-none}" >>"%s"\necho "  xinput set-prop 7 8 1"\n' \
  "$work/cal/log" >"$work/cal/xinput_calibrator"
chmod +x "$work/cal/xinput" "$work/cal/xinput_calibrator"
# Each case: the environment's XAUTHORITY ("-" for none), whether the
# session's file is there, the file the X server accepts, and the one used.
while IFS='|' read -r given there accepted used; do
  step="the calibration from a shell: XAUTHORITY=$given, session's file $there, accepts $accepted"
  rm -f "$work/cal/log" "$work/cal/session" "$work/cal/pointercal"
  [ "$there" = no ] || : >"$work/cal/session"
  echo "${accepted/session/$work/cal/session}" >"$work/cal/accepted"
  if [ "$given" = - ]; then
    env -u XAUTHORITY -u DISPLAY PATH="$work/cal:$PATH" sh "$work/cal/calibrate" 2>/dev/null
  else
    env -u DISPLAY XAUTHORITY="${given/session/$work/cal/session}" PATH="$work/cal:$PATH" \
      sh "$work/cal/calibrate" 2>/dev/null
  fi
  rc=$?
  [ $rc -eq 0 ] || fail "exit $rc"
  used=${used/session/$work/cal/session}
  [ "$(cat "$work/cal/log" 2>/dev/null)" = "calibrated on :0 with $used
applied on :0 with $used" ] || fail "ran: $(cat "$work/cal/log" 2>/dev/null)"
done <<'CASES'
-|yes|session|session
session|yes|session|session
/home/user/.Xauthority|yes|session|session
/home/user/.Xauthority|yes|/home/user/.Xauthority|/home/user/.Xauthority
-|no|session|none
CASES

step="a frame buffer"
rm -rf "$work/state" "$work/sleeps" "$work/ran"
program ": >$work/ran"
PATH="$work/wait:$PATH" PLATFORM=linuxfb:fb=/dev/null:size=800x480 session
[ $? -eq 0 ] && [ -e "$work/ran" ] || fail "the program did not run on /dev/null"
[ -z "$(sleeps)" ] || fail "waited $(sleeps) for a frame buffer that is there"
rm -f "$work/ran"
echo 3 >"$work/state/failures"
PATH="$work/wait:$PATH" PLATFORM="linuxfb:fb=$work/fb9" session
[ $? -eq 1 ] || fail "no failure without a frame buffer"
[ ! -e "$work/ran" ] || fail "the program ran without a frame buffer"
[ "$(sleeps)" = "$(printf '1 %.0s' $(seq 30))8 " ] || fail "waited $(sleeps)"
grep -q "no frame buffer $work/fb9 for QT_QPA_PLATFORM=linuxfb:fb=$work/fb9" "$work/session.err" ||
  fail "not said why"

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
rm -f "$work/sleeps"
PATH="$work/wait:$PATH" "$work/init" start >/dev/null
await '! "$work/init" status >/dev/null' || fail "still running after a SIGTERM"
[ "$(wc -l <"$work/runs")" = 2 ] || fail "ran $(wc -l <"$work/runs") times, not twice"
[ "$(sleeps)" = "2 " ] || fail "waited $(sleeps) between the runs"
grep -q "the last start's output" "$work/log" || fail "the log was emptied"
grep -q 'ended with status 139, starting again' "$work/log" || fail "the crash not logged"

step="can0"
mkdir -p "$work/can/bin"
sed -e "s|^DEFAULTS=.*|DEFAULTS=$work/can/default|" -e "s|^IP=.*|IP=$work/can/bin/ip|" \
  -e "s|/sys/class/net|$work/can/net|g" "$dist/veltrastrand-can-up" >"$work/can/can-up"
chmod +x "$work/can/can-up"
grep -q "$work/can/net" "$work/can/can-up" || fail "the interfaces' place not moved"
# An ip that notes what it is asked to set and shows can0 up or down.
cat >"$work/can/bin/ip" <<IP
#!/bin/sh
[ "\$1 \$2" != "link show" ] || {
  [ -e "$work/can/up" ] && echo "3: can0: <NOARP,UP,LOWER_UP,ECHO> mtu 16 qdisc pfifo_fast" ||
    echo "3: can0: <NOARP,ECHO> mtu 16 qdisc noop"
  exit 0
}
echo "\$*" >>"$work/can/set"
IP
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/can/logged" >"$work/can/bin/logger"
chmod +x "$work/can/bin/ip" "$work/can/bin/logger"
# Each case: the environment file's line ("-" for no file), whether can0 is
# there and whether it is up, the argument, and the rate set (none, or
# "refused" and what the word says of can0).
while IFS='|' read -r line there up arg expected; do
  step="can0: $line, there=$there up=$up $arg"
  rm -rf "$work/can/net" "$work/can/up" "$work/can/set" "$work/can/logged" "$work/can/default"
  [ "$line" = - ] || printf '%s\n' "QT_QPA_PLATFORM=xcb" "$line" "VELTRASTRAND_OPTIONS=" >"$work/can/default"
  [ "$there" = no ] || mkdir -p "$work/can/net/can0"
  [ "$up" = no ] || : >"$work/can/up"
  # shellcheck disable=SC2086
  PATH="$work/can/bin:$PATH" "$work/can/can-up" $arg 2>"$work/can/err"
  rc=$?
  case "$expected" in
  refused:*)
    [ $rc -ne 0 ] || fail "a bad rate not refused"
    [ ! -e "$work/can/set" ] || fail "set: $(cat "$work/can/set")"
    grep -q "VELTRASTRAND_CAN0_BITRATE.*no bit rate up to 1000000; ${expected#refused:}\$" \
      "$work/can/logged" 2>/dev/null || fail "logged: $(cat "$work/can/logged" 2>/dev/null)"
    grep -q "; ${expected#refused:}\$" "$work/can/err" || fail "said: $(cat "$work/can/err")"
    ;;
  '')
    [ $rc -eq 0 ] || fail "exit $rc"
    [ ! -e "$work/can/set" ] || fail "set: $(cat "$work/can/set")"
    ;;
  *)
    [ $rc -eq 0 ] || fail "exit $rc"
    [ "$(cat "$work/can/set" 2>/dev/null)" = "link set can0 up type can bitrate $expected restart-ms 50" ] ||
      fail "set: $(cat "$work/can/set" 2>/dev/null)"
    ;;
  esac
done <<'CASES'
-|yes|no||1000000
#VELTRASTRAND_CAN0_BITRATE=500000|yes|no||1000000
VELTRASTRAND_CAN0_BITRATE=|yes|no|can0|1000000
VELTRASTRAND_CAN0_BITRATE=500000|yes|no||500000
VELTRASTRAND_CAN0_BITRATE="500000"|yes|no||500000
VELTRASTRAND_CAN0_BITRATE='250000'  # the bus's rate|yes|no||250000
VELTRASTRAND_CAN0_BITRATE=125000 # slower bus|yes|no||125000
VELTRASTRAND_CAN0_BITRATE=1000000|yes|no||1000000
VELTRASTRAND_CAN0_BITRATE=500 kbit|yes|no||refused:can0 left down
VELTRASTRAND_CAN0_BITRATE=fast|yes|no||refused:can0 left down
VELTRASTRAND_CAN0_BITRATE=2000000|yes|no||refused:can0 left down
VELTRASTRAND_CAN0_BITRATE=0500000|yes|no||refused:can0 left down
VELTRASTRAND_CAN0_BITRATE=fast|yes|yes||refused:can0 left up at the rate it has
VELTRASTRAND_CAN0_BITRATE=fast|no|no||
VELTRASTRAND_CAN0_BITRATE=500000|yes|yes||
VELTRASTRAND_CAN0_BITRATE=500000|no|no||
VELTRASTRAND_CAN0_BITRATE=500000|yes|no|can1|
CASES

if [ "$failures" -ne 0 ]; then
  echo "session: $failures failures"
  exit 1
fi
echo "session: passed"
