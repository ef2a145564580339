#!/usr/bin/env bash
# The package's life on a board, for this machine's architecture, in a
# throwaway root (dpkg --root; the maintainer scripts run outside it with
# DPKG_ROOT set and must change nothing of this machine): makes the package
# from a build folder with CPack (the program as that folder built it; no
# build here), installs it over the fixed version of earlier packages,
# upgrades it with the environment file edited, upgrades it again after the
# owner disabled it, removes it and installs it again with the owner's
# choice kept (disabled or enabled, also after a remove by last round's
# scripts), purges it and installs it again (enabled as a first install
# is), removes it and purges it, and looks at the tree after each step.
#   packagelife.sh <build folder>
set -uo pipefail
build="${1:?usage: packagelife.sh <build folder>}"
[ -f "$build/CPackConfig.cmake" ] && [ -x "$build/veltrastrand" ] || {
  echo "packagelife: no program and CPackConfig.cmake in $build" >&2
  exit 2
}
for tool in dpkg dpkg-deb cpack deb-systemd-helper readelf; do
  command -v "$tool" >/dev/null || {
    echo "packagelife: $tool is missing (scripts/setup installs it)" >&2
    exit 2
  }
done
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || {
    echo "packagelife: needs root or fakeroot" >&2
    exit 2
  }
  exec fakeroot -- "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
failures=0
fail() {
  echo "FAIL ($step): $*"
  failures=$((failures + 1))
}

# What this machine has of the package's places, before and after: the
# maintainer scripts must leave all of it as it was.
host_state() {
  ls -ld /internal /etc/default/veltrastrand /etc/init.d/veltrastrand /run/veltrastrand \
    /lib/systemd/system/veltrastrand.service /etc/systemd/system/*.wants/veltrastrand.service \
    /etc/rc?.d/[SK][0-9][0-9]veltrastrand /etc/rc5.d/S??update-check \
    /var/lib/systemd/deb-systemd-helper-enabled/veltrastrand.service* \
    /var/lib/systemd/deb-systemd-helper-masked/veltrastrand.service /var/lib/veltrastrand 2>/dev/null
}
host_before=$(host_state)

# ---- the packages: one made by CPack, the same at other versions ----
step=package
mkdir -p "$work/deb"
# Without the shared-library look-up (dpkg-shlibdeps: most of the time
# here, and the test build's sanitizer libraries are no board's anyway).
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" \
  -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$(ls "$work"/deb/veltrastrand_*.deb)
version=$(dpkg-deb --field "$deb" Version)
[[ "$version" =~ ^6\.0\+[0-9]{8}\.[0-9]+$ ]] || fail "version $version is not 6.0+<date>.<commits>"
dpkg --compare-versions "$version" gt 6.0 || fail "$version is not above 6.0"
dpkg-deb -R "$deb" "$work/tree"
at_version() { # version -> path of the package at that version
  sed -i "s/^Version: .*/Version: $1/" "$work/tree/DEBIAN/control"
  dpkg-deb -Znone -b "$work/tree" "$work/deb/veltrastrand_$1.deb" >/dev/null && echo "$work/deb/veltrastrand_$1.deb"
}
old_deb=$(at_version 6.0) || exit 1
next_deb=$(at_version "$version.1") || exit 1
last_deb=$(at_version "$version.2") || exit 1

fields=$(dpkg-deb --field "$deb" Depends Recommends)
for p in xserver-xorg-core xserver-xorg-input-evdev xinput-calibrator xinput util-linux-extra psmisc; do
  grep -q "^Recommends:.*\b$p\b" <<<"$fields" || fail "$p not recommended"
done
grep -q "^Depends:.*\binit-system-helpers\b" <<<"$fields" || fail "init-system-helpers not a dependency"
if readelf -S "$work/tree/opt/veltrand/bin/veltrastrand" | grep -q '\.symtab'; then
  fail "the program is not stripped"
fi
for s in opt/veltrand/bin/veltrastrand-session opt/veltrand/bin/veltrastrand-can-up \
  usr/bin/xinput_calibrator_once.sh etc/init.d/veltrastrand; do
  [ -x "$work/tree/$s" ] || fail "/$s is not an executable"
  sh -n "$work/tree/$s" || fail "/$s is no valid shell script"
done
grep -q 'systemd-udev-settle' "$work/tree/lib/systemd/system/veltrastrand.service" &&
  fail "the unit waits for udev to settle"

# ---- the throwaway root ----
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc/systemd/system"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# A throwaway root needs no sync after each file (on a busy disk most of
# the time here).
dpkg_root() {
  dpkg --root="$root" --force-unsafe-io --force-script-chrootless --force-depends --force-confdef \
    --force-confold --log=/dev/null "$@" >>"$work/dpkg.log" 2>&1 || {
    fail "dpkg $*"
    cat "$work/dpkg.log"
  }
}
wants() { ls "$root"/etc/systemd/system/*.wants/veltrastrand.service 2>/dev/null; }
expect_enabled() {
  local links
  links=$(wants | wc -l)
  [ "$links" -eq 2 ] || fail "$links .wants links, not 2 (graphical and multi-user)"
  for l in $(wants); do
    [ -f "$root$(readlink "$l")" ] || fail "$l points at nothing"
  done
}
# Links under the root's /etc that point at nothing in the root.
dangling() {
  local l t
  find "$root/etc" -type l 2>/dev/null | while read -r l; do
    t=$(readlink "$l")
    case "$t" in
    /*) t="$root$t" ;;
    *) t="$(dirname "$l")/$t" ;;
    esac
    [ -e "$t" ] || echo "$l"
  done
}
expect_no_wants() {
  [ -z "$(wants)" ] || fail "left: $(wants)"
  [ -z "$(dangling)" ] || fail "links to nothing: $(dangling)"
}
installed_version() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' veltrastrand; }
# What "systemctl enable veltrastrand" and "systemctl disable veltrastrand"
# do to the tree.
owner() { # enabled|disabled
  rm -f "$root"/etc/systemd/system/*.wants/veltrastrand.service
  [ "$1" = enabled ] || return 0
  for target in graphical multi-user; do
    mkdir -p "$root/etc/systemd/system/$target.target.wants"
    ln -s /lib/systemd/system/veltrastrand.service "$root/etc/systemd/system/$target.target.wants/"
  done
}
mask="$root/etc/systemd/system/veltrastrand.service"
program_files=(opt/veltrand/bin/veltrastrand opt/veltrand/bin/veltrastrand-session
  opt/veltrand/bin/veltrastrand-can-up usr/bin/xinput_calibrator_once.sh
  lib/systemd/system/veltrastrand.service lib/udev/rules.d/80-veltrastrand-can.rules
  usr/share/X11/xorg.conf.d/90-veltrastrand-touchscreen.conf)

step="install 6.0"
dpkg_root -i "$old_deb"
[ "$(installed_version)" = 6.0 ] || fail "6.0 not installed"

step="upgrade from 6.0"
dpkg_root -i "$deb"
[ "$(installed_version)" = "$version" ] || fail "$version not installed"
for f in "${program_files[@]}" etc/default/veltrastrand etc/init.d/veltrastrand; do
  [ -f "$root/$f" ] || fail "/$f missing"
done
[ -d "$root/internal" ] || fail "/internal not made"
expect_enabled
[ -L "$root/etc/rc5.d/S01veltrastrand" ] || fail "no run-level 5 start link"

step="upgrade with the environment file edited"
echo "VELTRASTRAND_OPTIONS=-d" >>"$root/etc/default/veltrastrand"
mkdir -p "$root/internal/logs" "$root/home/root/.config/Talvor"
echo "a log" >"$root/internal/logs/run.dl"
echo "settings" >"$root/home/root/.config/Talvor/Veltrastrand.conf"
dpkg_root -i "$next_deb"
[ "$(installed_version)" = "$version.1" ] || fail "$version.1 not installed"
grep -q '^VELTRASTRAND_OPTIONS=-d$' "$root/etc/default/veltrastrand" || fail "the edit is lost"
expect_enabled

step="upgrade after the owner disabled it"
owner disabled
dpkg_root -i "$last_deb"
[ "$(installed_version)" = "$version.2" ] || fail "$version.2 not installed"
[ -z "$(wants)" ] || fail "enabled again: $(wants)"

# The owner's choice kept over a remove and a new install: the remove masks
# the unit and leaves its links; last round's remove took the enabled
# unit's links and their marks (what its postrm did is done here by hand).
for scripts in "this package's" "last round's"; do
  for choice in disabled enabled; do
    step="$choice, removed by $scripts scripts"
    owner "$choice"
    dpkg_root -r veltrastrand
    for f in "${program_files[@]}"; do
      [ ! -e "$root/$f" ] || fail "/$f left"
    done
    [ -f "$root/etc/default/veltrastrand" ] || fail "the environment file went before the purge"
    [ "$(readlink "$mask")" = /dev/null ] || fail "the unit is not masked"
    if [ "$scripts" = "last round's" ]; then
      DPKG_ROOT="$root" DPKG_MAINTSCRIPT_PACKAGE=veltrastrand deb-systemd-helper unmask veltrastrand.service
      DPKG_ROOT="$root" DPKG_MAINTSCRIPT_PACKAGE=veltrastrand deb-systemd-helper disable veltrastrand.service
      rm -f "$root"/etc/systemd/system/*.wants/veltrastrand.service
    fi
    step="$choice, removed by $scripts scripts, installed again"
    dpkg_root -i "$deb"
    [ "$(installed_version)" = "$version" ] || fail "$version not installed"
    [ ! -L "$mask" ] || fail "still masked"
    if [ "$choice" = enabled ]; then
      expect_enabled
    else
      expect_no_wants
    fi
  done
done

step="purged while disabled, installed again"
owner disabled
dpkg_root -P veltrastrand
dpkg_root -i "$deb"
expect_enabled

step="remove and purge"
dpkg_root -r veltrastrand
dpkg_root -P veltrastrand
[ ! -e "$root/etc/default/veltrastrand" ] || fail "the environment file stays"
[ ! -e "$root/etc/init.d/veltrastrand" ] || fail "the init script stays"
[ -z "$(ls "$root"/etc/rc?.d/*veltrastrand 2>/dev/null)" ] || fail "run-level links stay"
[ ! -L "$mask" ] || fail "the mask stays"
expect_no_wants
[ -z "$(ls "$root"/var/lib/systemd/deb-systemd-helper-enabled/*veltrastrand* 2>/dev/null)" ] ||
  fail "the enablement record stays"
[ "$(cat "$root/internal/logs/run.dl" 2>/dev/null)" = "a log" ] || fail "a log was lost"
[ "$(cat "$root/home/root/.config/Talvor/Veltrastrand.conf" 2>/dev/null)" = settings ] ||
  fail "the settings were lost"

step="this machine"
[ "$(host_state)" = "$host_before" ] || fail "changed: $(diff <(echo "$host_before") <(host_state))"

if [ "$failures" -ne 0 ]; then
  echo "packagelife: $failures failures"
  exit 1
fi
echo "packagelife: passed ($version)"
