#!/usr/bin/env bash
# Configures a build tree, and configures it again whenever one of the cache entries asked for
# (-DNAME=VALUE) differs from what the tree's cache holds, so that `make build WERROR=ON` on a
# tree configured without it does turn warnings into errors.
#
# usage: scripts/configure.sh BUILD [-DNAME=VALUE | other cmake argument]...
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD [-DNAME=VALUE]..." >&2
  exit 2
fi
build=$1
shift
top=$(cd "$(dirname "$0")/.." && pwd)
cache="$build/CMakeCache.txt"

# The value a cache entry holds, whatever its type; empty when there is none.
cached() {
  sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1
}

stale=0
if [ ! -f "$cache" ]; then
  stale=1
else
  for argument in "$@"; do
    case $argument in
      -D*=*)
        entry=${argument#-D}
        name=${entry%%=*}
        name=${name%%:*}  # -DNAME:TYPE=VALUE
        value=${entry#*=}
        if [ "$(cached "$name")" != "$value" ]; then
          echo "configure: $build: $name changes from '$(cached "$name")' to '$value'"
          stale=1
        fi
        ;;
    esac
  done
fi
[ "$stale" -eq 1 ] || exit 0
exec cmake -S "$top" -B "$build" "$@"
