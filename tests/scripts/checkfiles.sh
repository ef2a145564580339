#!/usr/bin/env bash
# Runs scripts/check-files (its path is the first argument) on a small tree:
# one by-name open or change of every kind it must catch, planted in a
# module, each named with its line; the same calls by descriptor, in
# platform/, in the tests and in comments pass; a planted line listed with
# its reason passes, and one listed without a reason still fails.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

root="$work/tree"
mkdir -p "$root/menus" "$root/platform" "$root/tests/menus" "$root/scripts"
# Every kind, one a line.
planted=(
  'QFile file(path);'
  'QFile::remove(real);'
  'QFile::rename(from, to);'
  'log.setFileName(real);'
  'QSettings settings(real, QSettings::IniFormat);'
  'FILE *f = std::fopen(name, "rb");'
  'const int fd = ::open(name, O_RDONLY);'
  'fd = open(name, O_RDONLY);'
  'std::ifstream in(name);'
  'std::fstream io(name);'
  'QDir(folder).removeRecursively();'
  'QDir().mkpath(real);'
  'QDir(folder).remove(name);'
  'runTool(QStringLiteral("rm"), {real});'
  'runTool(QStringLiteral("/bin/mkdir"), {real});'
  'shellSystem(QStringLiteral("rm -f /internal/x"));'
  'shellRunArgs(QStringLiteral("tar"), {QStringLiteral("czf"), real, "."});'
  'if (std::rename(temp.c_str(), path.c_str()) != 0)'
  '::rename(from, to);'
  'ok = rename(from, to) == 0;'
  '::unlink(real.constData());'
  'std::remove(QFile::encodeName(real).constData());'
  '::remove(real);'
  'const int fd = ::mkstemp(temp.data());'
  'fd = mkostemp(temp.data(), O_CLOEXEC);'
  '::symlink(target, real);'
  '::link(from, to);'
  '::mkdir(real, 0755);'
  '::rmdir(real);'
  'truncate(real, 0);'
  'args << QStringLiteral("-C") << folder;'
  'shellRun(QStringLiteral("tar xzf - -C %1").arg(folder));'
  'shellRun(QStringLiteral("ls -lR %1/* | wc -l").arg(folder));'
)
clean=(
  'const int fd = ::openat(dir, name, O_RDONLY);'
  'if (!file.open(QIODevice::ReadOnly))'
  'bool accelerometer::open(QString device);'
  'qCDebug(lcMenus) << "mkdir" << name << "failed";'
  'QFile in;'
  '// QFile::remove(real) was how it was done'
  'QSettings *s = userSettings();'
  '::renameat(dir, from, dir, to);'
  '::unlinkat(dir, name, 0);'
  'names.erase(std::remove(names.begin(), names.end(), x), names.end());'
  'list.remove(item);'
  '::ftruncate(fd, 0);'
  'text.truncate(5);'
  '::mkdirat(dir, name, 0755);'
  'platform::removeFileAt(real);'
  'shellRunArgs(QStringLiteral("ls"), {QStringLiteral("-l")});'
)
{
  for line in "${planted[@]}"; do echo "    $line"; done
  for line in "${clean[@]}"; do echo "    $line"; done
} >"$root/menus/bad.cpp"
for dir in platform tests/menus; do
  for line in "${planted[@]}"; do echo "$line"; done >"$root/$dir/any.cpp"
done

run() {
  out=$("$script" "$root" 2>&1)
  rc=$?
}

# 1. Every planted line is named with its file and line, nothing else.
run
[ "$rc" -eq 1 ] || fail "planted: exit $rc"
n=0
for line in "${planted[@]}"; do
  n=$((n + 1))
  grep -qF "menus/bad.cpp:$n: " <<<"$out" || fail "not named: $line"
done
named=$(grep -c . <<<"$out")
[ "$named" -eq "${#planted[@]}" ] || fail "${#planted[@]} planted, $named named:
$out"

# 2. Listed with a reason, every line passes; a line listed without a
# reason is named still.
for line in "${planted[@]}"; do
  printf 'menus/bad.cpp\t%s\tthe board'"'"'s own device\n' "$line"
done >"$root/scripts/check-files.allow"
run
[ "$rc" -eq 0 ] || fail "all listed: exit $rc: $out"
[ -z "$out" ] || fail "all listed: said $out"
printf 'menus/bad.cpp\t%s\t\n' "${planted[0]}" >"$root/scripts/check-files.allow"
run
[ "$rc" -eq 1 ] || fail "listed without a reason: exit $rc"
grep -qF "menus/bad.cpp:1: " <<<"$out" || fail "listed without a reason: not named"

exit $failed
