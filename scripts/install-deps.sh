#!/usr/bin/env bash
# Checks that the commands and libraries a make target needs are there, and installs the Debian
# packages that provide the missing ones.
#
# usage: scripts/install-deps.sh [--check] [--package NAME]... TARGET
#   TARGET     run (build the two programs), test (build and run the test suite), lint, format,
#              fuzz, bench, or ci (everything CI runs)
#   --check    only report: print the apt-get line for what is missing and exit 1
#   --package  also require the Debian package NAME (checked in the package database)
# MKFREQ_EXTRA_PACKAGES (names separated by blanks) adds packages as --package does.
#
# What is missing is installed with apt-get when this runs as root, or through sudo when sudo
# needs no password; otherwise the script prints the one apt-get line to run and exits 1.
set -euo pipefail

usage() {
  sed -n '5,10s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

check_only=0
extra=()
read -r -a extra <<<"${MKFREQ_EXTRA_PACKAGES:-}"
target=
while [ $# -gt 0 ]; do
  case $1 in
    --check) check_only=1 ;;
    --package)
      [ $# -ge 2 ] || usage
      extra+=("$2")
      shift
      ;;
    -*) usage ;;
    *)
      [ -z "$target" ] || usage
      target=$1
      ;;
  esac
  shift
done
[ -n "$target" ] || usage

missing=()  # Debian packages, each once
lacking=()  # what was looked for and not found, for the message
need() {  # PACKAGE WHAT: WHAT was not found, PACKAGE provides it
  lacking+=("$2")
  local package
  for package in "${missing[@]}"; do [ "$package" != "$1" ] || return 0; done
  missing+=("$1")
}
need_command() {  # COMMAND PACKAGE
  command -v "$1" >/dev/null 2>&1 || need "$2" "$1"
}
# A file found under any of the usual prefixes and multiarch directories.
any_file() {
  local pattern path
  for pattern in "$@"; do
    for path in $pattern; do [ -e "$path" ] && return 0; done
  done
  return 1
}
need_file() {  # PACKAGE WHAT PATTERN...
  local package=$1 what=$2
  shift 2
  any_file "$@" || need "$package" "$what"
}
need_package() {  # PACKAGE: only the package database can tell
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" ||
    need "$1" "package $1"
}

needs_build() {
  need_command cmake cmake
  need_command make make
  need_command g++ g++
}
needs_test() {
  needs_build
  need_file libgtest-dev "GoogleTest's CMake package" \
    '/usr/lib/*/cmake/GTest/GTestConfig.cmake' '/usr/lib/cmake/GTest/GTestConfig.cmake' \
    '/usr/local/lib/cmake/GTest/GTestConfig.cmake' '/usr/local/lib/*/cmake/GTest/GTestConfig.cmake'
  need_file libgtest-dev "gtest/gtest.h" /usr/include/gtest/gtest.h /usr/local/include/gtest/gtest.h
  need_file libgmock-dev "gmock/gmock.h" /usr/include/gmock/gmock.h /usr/local/include/gmock/gmock.h
  need_file libgmock-dev "the gmock library" '/usr/lib/*/libgmock.*' '/usr/lib/libgmock.*' \
    '/usr/local/lib/libgmock.*' '/usr/local/lib/*/libgmock.*'
  need_command tmux tmux
  need_command valgrind valgrind
  need_command python3 python3
  need_command groff groff-base
  # libvterm, the independent terminal of the display's tests.
  need_file libvterm-dev "libvterm's vterm.h" /usr/include/vterm.h /usr/local/include/vterm.h
  need_file libvterm-dev "the libvterm library" '/usr/lib/*/libvterm.so' '/usr/lib/libvterm.so' \
    '/usr/local/lib/libvterm.so' '/usr/local/lib/*/libvterm.so'
}
needs_lint() {
  needs_build
  need_command clang-tidy clang-tidy
  need_command run-clang-tidy clang-tidy
}
# One version of clang-format for everyone, so that the whole tree is formatted alike; the
# Makefile's CLANG_FORMAT names the same command.
ClangFormat=clang-format-14
needs_format() {
  need_command "$ClangFormat" "$ClangFormat"
}
needs_fuzz() {
  needs_build
  need_command clang++ clang
  local runtime
  runtime=$(clang++ --print-runtime-dir 2>/dev/null || true)
  need_file libclang-rt-14-dev "clang's fuzzer runtime" "${runtime:-/nonexistent}/libclang_rt.fuzzer*.a" \
    '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a'
}
needs_bench() {
  needs_build
  need_command python3 python3
  need_command tmux tmux
  need_command valgrind valgrind
  need_command cc gcc
}

case $target in
  run) needs_build ;;
  test) needs_test ;;
  lint) needs_lint ;;
  format) needs_format ;;
  fuzz) needs_fuzz ;;
  bench) needs_bench ;;
  ci)
    needs_test
    needs_lint
    needs_format
    needs_fuzz
    needs_bench
    ;;
  *) usage ;;
esac
for package in "${extra[@]}"; do need_package "$package"; done

[ ${#missing[@]} -gt 0 ] || exit 0

install_line="apt-get install -y ${missing[*]}"
echo "install-deps: 'make $target' needs ${lacking[*]}" >&2
echo "install-deps: Debian packages to install: ${missing[*]}" >&2

as_root=()
if [ "$EUID" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then as_root=(sudo -n); fi
fi
if [ "$check_only" -eq 1 ] || ! command -v apt-get >/dev/null 2>&1 ||
  { [ "$EUID" -ne 0 ] && [ ${#as_root[@]} -eq 0 ]; }; then
  echo "install-deps: install them as root, then run 'make $target' again:" >&2
  echo "  $install_line"
  exit 1
fi

# The keys of a piped 'make run' stay for the program: apt-get reads nothing from them.
echo "install-deps: running apt-get update and $install_line" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" </dev/null
