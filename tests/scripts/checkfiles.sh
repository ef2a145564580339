#!/usr/bin/env bash
# Runs scripts/check-files on a small tree and its compiled objects.
# Arguments: the check, the C++ compiler, then the flags that find Qt's
# headers. Every by-name open or change it must catch is planted alone in a
# module's source and compiled, so that each is seen by what its object
# calls, however it is spelt; those a symbol cannot show (AT_FDCWD, shell
# commands) are planted in sources alone. The look-alikes by descriptor,
# and the same calls in platform/, in the tests and in comments, pass; a
# use listed with its reason passes, and one listed without a reason still
# fails.
set -uo pipefail
script=$1
cxx=$2
shift 2
qtflags=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

root="$work/tree"
objects="$work/objects"
mkdir -p "$root/menus" "$root/platform" "$root/tests/menus" "$root/scripts" \
  "$objects/menus" "$objects/platform" "$objects/tests/menus"

# What the planted lines use. Qt's headers and the standard library's
# files take most of a compile, so only a source that names them has them.
cat >"$work/plant.h" <<'EOF'
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(PLANT_STD) || defined(PLANT_QT)
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>
extern const std::filesystem::path path;
#endif
#ifdef PLANT_GUI
#include <QImage>
#endif
#ifdef PLANT_QT
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
extern const QString qpath;
#endif
extern const char *name;
extern int dir;
extern int *fd;
extern FILE **out;
extern char *buffer;
extern bool ok;
EOF

# Calls the objects show, one a line, each planted and compiled alone:
# [extra compiler flags TAB] code, where \n splits a call over two lines.
planted=(
  'QFile\n    file(qpath);'
  'FILE *f = std::fopen(name, "rb");'
  '*out = std::fopen(name, "we");'
  '*fd = ::open(name, O_RDONLY);'
  '*fd = open(\n    name, O_RDONLY);'
  $'-U_FILE_OFFSET_BITS\t*fd = ::open(name, O_RDONLY);'
  $'-O2 -D_FORTIFY_SOURCE=2\t*fd = ::open(name, *fd);'
  '*fd = creat(name, 0644);'
  'std::ifstream in(name);'
  'std::filesystem::remove(path);'
  'std::filesystem::rename(path, path);'
  'std::filesystem::create_directory(path);'
  'if (std::rename(name, name) != 0)\n    return;'
  '::rename(name,\n         name);'
  'ok = rename(name, name) == 0;'
  '::unlink(name);'
  'std::remove(name);'
  'remove(name);'
  '::remove(name);'
  '*fd = ::mkstemp(buffer);'
  '*fd = mkostemp(buffer, O_CLOEXEC);'
  '::symlink(name, name);'
  '::link(name, name);'
  '::mkdir(name, 0755);'
  '::rmdir(name);'
  'truncate(name, 0);'
  'FILE *f = freopen(name, "w", stdout);'
  '::syscall(0, name);'
)
# The other kinds, together in one source (Qt's headers are most of a
# compile, and this runs beside the suite on a busy machine): the name the
# check gives each TAB the call.
kinds=(
  $'QFile(path)\tQFile file(qpath);'
  $'QFile::remove\tQFile::remove(qpath);'
  $'QFile::rename\tQFile::rename(qpath, qpath);'
  $'QFile::copy\tQFile::copy(qpath, qpath);'
  $'QFile::link\tQFile::link(qpath, qpath);'
  $'QFile::setFileName\tQFile log; log.setFileName(qpath);'
  $'QSaveFile\tQSaveFile file(qpath);'
  $'QLockFile\tQLockFile lock(qpath);'
  $'QTemporaryFile\tQTemporaryFile file(qpath);'
  $'QDir::remove\tQDir folder(qpath);\n    folder.remove(QStringLiteral("x"));'
  $'QDir::mkpath\tQDir folder;\n    folder.mkpath(qpath);'
  $'QSettings\tQSettings settings(qpath, QSettings::IniFormat);'
  $'QDir::removeRecursively\tQDir(qpath).removeRecursively();'
  $'QDir::mkdir\tQDir().mkdir(qpath);'
  $'QDir::rmdir\tQDir(qpath).rmdir(qpath);'
  $'QDir::rename\tQDir().rename(qpath, qpath);'
  $'QImage::save\tQImage(1, 1, QImage::Format_RGB32).save(qpath);'
  $'std::fstream\tstd::fstream io(name); std::ofstream os; os.open(name);'
  $'std::filesystem\tstd::filesystem::remove_all(path); std::filesystem::copy_file(path, path);'
)
# What only the source shows, one a line, each planted alone.
written=(
  '*fd = ::openat(AT_FDCWD, name, O_WRONLY | O_CREAT, 0644);'
  '::renameat(AT_FDCWD, name, AT_FDCWD, name);'
  'unlinkat(AT_FDCWD, name, 0);'
  '::mkdirat(dir, name, 0755); ::symlinkat(name,\n    AT_FDCWD, name);'
  '*fd = ::openat(AT_FDCWD, name, O_RDONLY);'
  'const char *from = "/*"; *fd = ::openat(AT_FDCWD, from, O_RDONLY); // */'
  'run(QStringLiteral("rm"), {qpath});'
  'run(QStringLiteral("/bin/mkdir"), {qpath});'
  'run(QStringLiteral("rm -f /internal/x"), {});'
  'run(QStringLiteral("tar"), {QStringLiteral("czf"), qpath, "."});'
  'QStringList args; args << QStringLiteral("-C") << qpath;'
  'run(QStringLiteral("tar xzf - -C %1").arg(qpath), {});'
  'run(QStringLiteral("ls -lR %1/* | wc -l").arg(qpath), {});'
)
# Look-alikes, all in one source.
clean=(
  '*fd = ::openat(dir, name, O_RDONLY);'
  '::renameat(dir, name, dir, name);'
  '::unlinkat(dir, name, 0);'
  '::mkdirat(dir, name, 0755);'
  'QFile in; in.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);'
  'ok = QFile::exists(qpath) && QDir(qpath).entryList().isEmpty();'
  'std::vector<int> v; v.erase(std::remove(v.begin(), v.end(), 1), v.end());'
  'QStringList list; list.removeAll(qpath);'
  '::ftruncate(*fd, 0);'
  'QString text; text.truncate(5);'
  'FILE *f = ::fdopen(*fd, "r");'
  'void run(const QString &, const QStringList &); run(QStringLiteral("ls"), {QStringLiteral("-l")});'
  '// QFile::remove(qpath) and ::openat(AT_FDCWD, ...) were how it was done'
  '/* ::openat(AT_FDCWD, name, O_RDONLY)\n * AT_FDCWD; "rm -f x" */'
)

# Writes the function holding the lines $2..., each in a block of its own,
# as the source $1.
plant() {
  local file=$1 line
  shift
  {
    echo '#include "plant.h"'
    echo 'void planted()'
    echo '{'
    for line in "$@"; do printf '    {\n    %b\n    }\n' "$line"; done
    echo '}'
  } >"$file"
}
# The plant.h parts that the lines $2... use, as flags set in $1.
parts() {
  local -n into=$1
  shift
  into=()
  [[ $* =~ (^|[^A-Za-z0-9_])Q[A-Z] ]] && into+=(-DPLANT_QT "${qtflags[@]}")
  [[ $* =~ std::(filesystem|[a-z]*fstream|vector) ]] && into+=(-DPLANT_STD)
  [[ $* =~ QImage ]] && into+=(-DPLANT_GUI)
}

# The compiles, one a line, run as many at a time as there are cores.
compile() {
  local file=$1 extra=$2
  shift 2
  # shellcheck disable=SC2086 # the extra flags are words
  printf '%q ' "$cxx" -std=c++17 -fPIC -D_FILE_OFFSET_BITS=64 -w "$@" $extra -I "$work" \
    -c "$root/$file" -o "$objects/$file.o"
  printf '|| echo %q >>%q\n' "$file does not compile" "$work/errors"
}
use=()
n=0
for entry in "${planted[@]}"; do
  n=$((n + 1))
  code=${entry#*$'\t'}
  extra=
  [ "$code" = "$entry" ] || extra=${entry%%$'\t'*}
  plant "$root/menus/p$n.cpp" "$code"
  parts use "$code"
  compile "menus/p$n.cpp" "$extra" "${use[@]}"
done >"$work/compile"
together=()
for entry in "${kinds[@]}"; do together+=("${entry#*$'\t'}"); done
plant "$root/menus/kinds.cpp" "${together[@]}"
all=("${together[@]}")
for entry in "${planted[@]}"; do all+=("${entry#*$'\t'}"); done
plant "$root/platform/any.cpp" "${all[@]}"
cp "$root/platform/any.cpp" "$root/tests/menus/any.cpp"
plant "$root/menus/clean.cpp" "${clean[@]}"
parts use "${all[*]}"
{
  compile menus/kinds.cpp "" "${use[@]}"
  compile platform/any.cpp "" "${use[@]}"
  compile menus/clean.cpp "" "${use[@]}"
} >>"$work/compile"
n=0
for code in "${written[@]}"; do
  n=$((n + 1))
  plant "$root/menus/w$n.cpp" "$code"
done
xargs -d '\n' -P "$(nproc)" -I{} bash -c {} <"$work/compile"
[ ! -s "$work/errors" ] || fail "$(cat "$work/errors")"
cp "$objects/platform/any.cpp.o" "$objects/tests/menus/any.cpp.o"
# A left-over object whose source is gone is not read.
cp "$objects/menus/p1.cpp.o" "$objects/menus/gone.cpp.o"

run() {
  out=$("$script" --objects "$objects" "$root" 2>&1)
  rc=$?
}

# 1. Each planted use, alone in its source, is named; nothing else is.
run
[ "$rc" -eq 1 ] || fail "planted: exit $rc"
for n in $(seq ${#planted[@]}); do
  grep -qE "^menus/p$n\.cpp: calls " <<<"$out" || fail "not named: ${planted[n - 1]}"
done
for n in $(seq ${#written[@]}); do
  grep -qE "^menus/w$n\.cpp:[0-9]+: " <<<"$out" || fail "not named: ${written[n - 1]}"
done
for entry in "${kinds[@]}"; do
  grep -qF "menus/kinds.cpp: calls ${entry%%$'\t'*} (" <<<"$out" || fail "not named: ${entry#*$'\t'}"
done
others=$(grep -vE '^menus/([pw][0-9]+|kinds)\.cpp[:]' <<<"$out")
[ -z "$others" ] || fail "named besides the planted uses:
$others"

# 2. Listed with a reason, every use passes; a use listed without a reason
# is named still.
sed -E 's/^([^:]*): calls ([^ ]*) .*/\1\t\2/; s/^([^:]*):[0-9]+: [^:]*: (.*)/\1\t\2/' <<<"$out" |
  sed 's/$/\tthe board'"'"'s own device/' >"$root/scripts/check-files.allow"
run
[ "$rc" -eq 0 ] || fail "all listed: exit $rc: $out"
[ -z "$out" ] || fail "all listed: said $out"
printf 'menus/p1.cpp\tQFile(path)\t\n' >"$root/scripts/check-files.allow"
run
[ "$rc" -eq 1 ] || fail "listed without a reason: exit $rc"
grep -qF "menus/p1.cpp: calls" <<<"$out" || fail "listed without a reason: not named"

# 3. The look-alikes pass alone; a folder holding none of the modules'
# objects fails rather than pass.
mkdir -p "$work/clean/tree/menus" "$work/clean/objects/menus" "$work/clean/none"
cp "$root/menus/clean.cpp" "$work/clean/tree/menus/"
cp "$objects/menus/clean.cpp.o" "$work/clean/objects/menus/"
out=$("$script" --objects "$work/clean/objects" "$work/clean/tree" 2>&1)
rc=$?
{ [ "$rc" -eq 0 ] && [ -z "$out" ]; } || fail "look-alikes: exit $rc: $out"
out=$("$script" --objects "$work/clean/none" "$work/clean/tree" 2>&1)
rc=$?
[ "$rc" -ne 0 ] || fail "no objects: passed"

exit $failed
