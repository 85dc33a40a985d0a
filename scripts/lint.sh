#!/usr/bin/env bash
# clang-tidy over every source and test file of a configured build tree, showing only what it
# found: clang-tidy's count of the warnings it suppressed in system headers ("NNNN warnings
# generated.") and the command line of each file are left out. Any finding fails. Colours only
# when the output is a terminal.
#
# usage: scripts/lint.sh BUILD [JOBS]
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD [JOBS]" >&2
  exit 2
fi
build=$1
jobs=${2:-$(nproc)}
top=$(cd "$(dirname "$0")/.." && pwd)

# run-clang-tidy has clang-tidy colour its output whatever it is written to; the colours are kept
# for a terminal only, so that a log holds plain text. A colour code may stand before the count
# on its line.
colour=$'\x1b''\[[0-9;]*m'
if [ -t 1 ]; then keep_colours=(cat); else keep_colours=(sed -u "s/$colour//g"); fi
leftOut="^($colour)*([0-9]+ warnings? generated\\.|clang-tidy(-[0-9]+)? .*-p=.*)($colour)*\$"
run-clang-tidy -p "$build" -j "$jobs" -quiet "$top/(src|tests)/" 2>&1 | "${keep_colours[@]}" |
  grep -Ev "$leftOut"
status=("${PIPESTATUS[@]}")
# grep's 1 only says that every line was left out.
[ "${status[2]}" -le 1 ] || exit "${status[2]}"
[ "${status[1]}" -eq 0 ] || exit "${status[1]}"
exit "${status[0]}"
