#!/usr/bin/env bash
# Runs scripts/check-layers (its path is the first argument) on small trees
# laid out from the level table below, which states the rule independently of
# the script, so that a folder moved to a wrong level, or left unread, fails.
#
# The clean tree has every module folder include a header of every folder on
# its own level or below (a folder put too high or too low flags one of them).
# The tree with faults adds, in every folder, includes of every folder one
# level up, in both include forms and as a path relative to the file; each of
# them must be named, and nothing else.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A level=(
  [platform]=0
  [link]=1
  [sensors]=2 [tuning/mirror]=2 [tuning/params]=2
  [gauges]=3 [input]=3
  [menus]=4 [tuning/widgets]=4 [tuning/editor]=4 [tuning/files]=4
  [mainwindow]=5)

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Lays out the clean tree in $1.
clean_tree() {
  local root=$1 dir other form=0
  for dir in "${!level[@]}"; do
    mkdir -p "$root/$dir"
    : >"$root/$dir/part.h"
  done
  for dir in "${!level[@]}"; do
    {
      echo '#include <QString>'
      echo '#include <linux/can.h>'
      echo "#include \"part.h\""
      for other in "${!level[@]}"; do
        [ "${level[$other]}" -le "${level[$dir]}" ] || continue
        if ((form++ % 2)); then echo "#include <$other/part.h>"; else echo "#include \"$other/part.h\""; fi
      done
    } >"$root/$dir/clean.cpp"
  done
  # Folders outside the program may include anything.
  for dir in tests tools bench fuzz; do
    mkdir -p "$root/$dir/sub"
    echo '#include "mainwindow/part.h"' >"$root/$dir/sub/any.cpp"
  done
  # An include of a header the tree does not hold is not the project's.
  echo '#include <gauges/none.h>' >>"$root/platform/clean.cpp"
}

# Runs the script on $1; sets $out and $rc.
run() {
  out=$("$script" "$1" 2>&1)
  rc=$?
}

# 1. The clean tree passes silently.
clean_tree "$work/clean"
run "$work/clean"
[ "$rc" -eq 0 ] || fail "clean tree: exit $rc"
[ -z "$out" ] || fail "clean tree: said $out"

# Plants, in every folder of the tree $1, includes of every folder one level
# up, in both include forms and as a path relative to the file, alternately
# in a source and a header; sets $expected to the lines that must name them.
plant_upward() {
  local root=$1 dir other line n ext form=0
  expected=()
  for dir in "${!level[@]}"; do
    n=0
    for other in "${!level[@]}"; do
      [ "${level[$other]}" -eq $((level[$dir] + 1)) ] || continue
      case $((form % 3)) in
        0) line="#include \"$other/part.h\"" ;;
        1) line="#  include <$other/part.h>" ;;
        2) line="#include \"$(realpath -m --relative-to="$dir" "$other")/part.h\"" ;;
      esac
      if ((form++ % 2)); then ext=h; else ext=cpp; fi
      echo "$line" >"$root/$dir/up$n.$ext"
      expected+=("$dir/up$n.$ext includes $other/part.h")
      n=$((n + 1))
    done
  done
}

# Runs the script on $1 and checks that it names exactly $expected.
expect_named() {
  local what=$1 e named
  run "$2"
  [ "$rc" -eq 1 ] || fail "$what: exit $rc"
  for e in "${expected[@]}"; do
    grep -qF "$e" <<<"$out" || fail "$what: not named: $e"
  done
  named=$(grep -c . <<<"$out")
  [ "$named" -eq "${#expected[@]}" ] || fail "$what: ${#expected[@]} planted, $named lines:
$out"
}

# 2. Every upward include is named, whichever way it is written; a build
# folder that .gitignore leaves out is not read.
root="$work/up"
clean_tree "$root"
plant_upward "$root"
printf '/build-*/\n' >"$root/.gitignore"
mkdir -p "$root/build-test/link"
echo '#include "mainwindow/part.h"' >"$root/build-test/link/moc_x.cpp"
expect_named "upward includes" "$root"

# 2a. The same in a git tree, where the listing comes from git: tracked
# files and one that git does not know yet are read, the ignored build
# folder is not.
root="$work/git"
clean_tree "$root"
plant_upward "$root"
printf '/build-*/\n' >"$root/.gitignore"
mkdir -p "$root/build-test/link"
echo '#include "mainwindow/part.h"' >"$root/build-test/link/moc_x.cpp"
untracked=$(printf '%s\n' "${expected[@]}" | sed -n '1s/ includes .*//p')
(cd "$root" && git init -q && git add -A && git reset -q -- "$untracked" &&
  git -c user.name=t -c user.email=t@t commit -qm tree) || fail "git tree: not made"
[ -z "$(cd "$root" && git ls-files -- "$untracked")" ] || fail "git tree: $untracked is tracked"
expect_named "upward includes in a git tree" "$root"

# 2b. Program code never includes a header of the tests, the tools, the
# benchmarks or the fuzzers.
root="$work/outside"
clean_tree "$root"
: >"$root/tests/sub/helper.h"
: >"$root/tools/sub/fake.h"
: >"$root/bench/sub/timing.h"
: >"$root/fuzz/sub/corpus.h"
echo '#include "tests/sub/helper.h"' >>"$root/link/clean.cpp"
echo '#include <tools/sub/fake.h>' >>"$root/gauges/part.h"
echo '#include "bench/sub/timing.h"' >>"$root/menus/clean.cpp"
echo '#include <fuzz/sub/corpus.h>' >>"$root/platform/part.h"
expected=("link/clean.cpp includes tests/sub/helper.h" "gauges/part.h includes tools/sub/fake.h"
  "menus/clean.cpp includes bench/sub/timing.h" "platform/part.h includes fuzz/sub/corpus.h")
expect_named "headers outside the program" "$root"

# 3. A folder of program sources with no level is named, at the top and
# inside tuning/, and its includes are not judged.
root="$work/unknown"
clean_tree "$root"
mkdir -p "$root/extras" "$root/tuning/newpart"
echo '#include "mainwindow/part.h"' >"$root/extras/x.cpp"
: >"$root/tuning/newpart/y.h"
run "$root"
[ "$rc" -eq 1 ] || fail "folders without a level: exit $rc"
for e in "extras/ has no level" "tuning/newpart/ has no level"; do
  grep -qF "$e" <<<"$out" || fail "not named: $e"
done
[ "$(grep -c . <<<"$out")" -eq 2 ] || fail "folders without a level: said $out"

exit $failed
