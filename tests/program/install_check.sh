#!/usr/bin/env bash
# make install and make uninstall in a fresh copy of the source tree, as a user without the
# test suite's packages runs them: the release tree is configured without the tests (so
# GoogleTest is never looked for), the programs are the optimised static build, and the four
# installed files land under DESTDIR and PREFIX and are removed again by make uninstall.
#
# usage: tests/program/install_check.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mkfreq-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=${JOBS:-4}

fail() {
  echo "install_check: $*" >&2
  exit 1
}

# The tree as a fresh clone has it: the tracked files (and new ones not ignored), no build trees.
tree=$work/tree
mkdir "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -co --exclude-standard -z |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -C "$tree" -xf -
else
  tar -C "$source_dir" --exclude='./build*' -cf - . | tar -C "$tree" -xf -
fi
[ ! -e "$tree/build-release" ] || fail "the copy holds a build tree"

expected="bin/mkfreq
bin/mkfreq-shell
share/man/man1/mkfreq-shell.1
share/man/man1/mkfreq.1"

# A package build: everything under DESTDIR, PREFIX as it will be on the target.
stage=$work/stage
make -C "$tree" --no-print-directory install DESTDIR="$stage" PREFIX=/usr JOBS="$jobs" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "make install failed"; }
found=$(cd "$stage/usr" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "DESTDIR holds: $found"
[ -z "$(cd "$stage" && find . -type f -not -path './usr/*')" ] || fail "files outside PREFIX"

cache=$tree/build-release/CMakeCache.txt
grep -q '^MKFREQ_TESTS:BOOL=OFF$' "$cache" || fail "the release tree builds the tests"
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$cache" || fail "the release tree is not optimised"
! grep -q '^GTest_DIR' "$cache" || fail "GoogleTest was looked for"

for program in mkfreq mkfreq-shell; do
  binary=$stage/usr/bin/$program
  [ -x "$binary" ] || fail "$program is not executable"
  # Fully static: no interpreter for shared libraries, nothing needed.
  if command -v readelf >/dev/null 2>&1; then
    ! readelf -d "$binary" 2>/dev/null | grep -q NEEDED || fail "$program needs shared libraries"
    ! readelf -l "$binary" | grep -q 'Requesting program interpreter' ||
      fail "$program is linked dynamically"
  fi
  [ "$("$binary" --version)" = "$program $(sed -n 's/^project(mkfreq VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")" ] ||
    fail "$program --version"
done
cmp "$stage/usr/share/man/man1/mkfreq.1" "$tree/doc/mkfreq.1" || fail "mkfreq.1 differs"
cmp "$stage/usr/share/man/man1/mkfreq-shell.1" "$tree/doc/mkfreq-shell.1" || fail "mkfreq-shell.1 differs"

# make uninstall removes exactly those files and nothing beside them.
touch "$stage/usr/bin/other-program"
make -C "$tree" --no-print-directory uninstall DESTDIR="$stage" PREFIX=/usr >/dev/null
left=$(cd "$stage" && find . -type f | sed 's|^\./||')
[ "$left" = "usr/bin/other-program" ] || fail "after make uninstall: $left"

# A user's own prefix, without DESTDIR: the build is not made again.
prefix=$work/home/.local
make -C "$tree" --no-print-directory install PREFIX="$prefix" JOBS="$jobs" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "make install PREFIX failed"; }
found=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "PREFIX holds: $found"
"$prefix/bin/mkfreq" --help | grep -q '^Usage: mkfreq$' || fail "the installed mkfreq --help"
make -C "$tree" --no-print-directory uninstall PREFIX="$prefix" >/dev/null
[ -z "$(find "$prefix" -type f)" ] || fail "make uninstall left files in PREFIX"
echo "install_check: make install and make uninstall as expected"
