#!/usr/bin/env bash
# Runs every fuzz target for SECONDS, all at once, each on a copy of its seed corpus (so the
# committed corpus never grows) together with its saved regressions. Prints the executions and
# the findings of each target and exits non-zero when any target found something.
#
# usage: tests/fuzz/run.sh BUILD SECONDS [TARGET...]
set -u

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD SECONDS [TARGET...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(parse_integer short_fields read_channel kept_lines file_names line_editor key_decoder
    whole_run)

# Findings are kept under the build directory, where they outlive this script.
findings_root="$build/fuzz-findings"
work=$(mktemp -d "${TMPDIR:-/tmp}/mkfreq-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The targets make their scratch directories under TMPDIR: inside the work directory, they go
# with it.
export TMPDIR="$work"

start_target() {
  local name=$1 binary="$build/tests/fuzz/$1"
  if [ ! -x "$binary" ]; then
    echo "$name: no binary at $binary" >&2
    return 1
  fi
  mkdir -p "$work/$name/corpus" "$findings_root/$name"
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/$name/corpus/"; fi
  # Saved findings run first, as further corpus directories that libFuzzer only reads.
  local regressions=()
  if [ -d "$here/regressions/$name" ]; then regressions=("$here/regressions/$name"); fi
  # The target runs in its own directory: libFuzzer may leave files in the working directory.
  (cd "$work/$name" &&
    exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings_root/$name/" \
      corpus "${regressions[@]}" >log 2>&1) &
  pids[$name]=$!
}

declare -A pids
for name in "${targets[@]}"; do start_target "$name" || exit 2; done

failed=0
printf '%-14s %12s %9s  %s\n' target executions findings status
for name in "${targets[@]}"; do
  wait "${pids[$name]}"
  status=$?
  log="$work/$name/log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  artifacts=$(grep -cE '^artifact_prefix=|Test unit written to' "$log")
  findings=$artifacts
  verdict=ok
  if [ "$status" -ne 0 ] || [ "$artifacts" -gt 0 ]; then
    [ "$findings" -gt 0 ] || findings=1
    verdict="exit $status, see $findings_root/$name/log"
    cp "$log" "$findings_root/$name/log"
    failed=1
  fi
  printf '%-14s %12s %9s  %s\n' "$name" "${executions:-?}" "$findings" "$verdict"
done
exit $failed
