#!/usr/bin/env bash
# Starts mkfreq on the sample data in the user's own scratch directory, emptied first.
# usage: scripts/run-example.sh [BUILD]
set -euo pipefail
build=${1:-build-run}
top=$(cd "$(dirname "$0")/.." && pwd)
hint="(the sample sorted.txt has 5 items per record; press Enter at the file name prompt)"

# One directory per user, used again by every run. In a directory that others may write, such as
# /tmp, another user can create the name first: only a real directory (not a link) that belongs
# to this user and that nobody else may enter is used.
private_directory() {
  local directory=$1
  mkdir -m 700 "$directory" 2>/dev/null || true
  [ ! -L "$directory" ] && [ -d "$directory" ] &&
    [ "$(stat -c '%u %a' "$directory")" = "$EUID 700" ]
}

if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] && [ ! -L "$XDG_RUNTIME_DIR" ] &&
  [ "$(stat -c '%u %a' "$XDG_RUNTIME_DIR")" = "$EUID 700" ]; then
  scratch="$XDG_RUNTIME_DIR/mkfreq-run"
else
  scratch="${TMPDIR:-/tmp}/mkfreq-run-$EUID"
fi
if ! private_directory "$scratch"; then
  echo "run: $scratch is not a directory of your own that only you may enter; remove it, or set" \
    "TMPDIR to another directory" >&2
  exit 1
fi
find "$scratch" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} +
cp "$top"/examples/* "$scratch"/

echo "Sample data copied to $scratch (emptied first)"
echo "The result will be written to $scratch/patterns.txt"
echo "$hint"
echo
cd "$scratch"
status=0
"$top/$build/mkfreq" || status=$?
echo
if [ "$status" -eq 0 ]; then
  echo "Result: $scratch/patterns.txt"
else
  echo "mkfreq ended with status $status (0 is a complete run); files in $scratch"
fi
echo "$hint"
