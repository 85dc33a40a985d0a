#!/usr/bin/env bash
# Starts mkfreq on the sample data in a fresh scratch directory.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mkfreq-run-XXXXXX")
cp "$top"/examples/* "$scratch"/
echo "Sample data copied to $scratch"
echo "The result will be written to $scratch/patterns.txt"
echo "(the sample sorted.txt has 5 items per record; press Enter at the file name prompt)"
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
