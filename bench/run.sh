#!/usr/bin/env bash
# Benchmark of an optimised mkfreq build: bench/run.sh [build directory]
# The build directory is taken relative to the current directory or to the top of the tree.
# Exit status 0 also when goals are missed; non-zero only when a run failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
if [[ -x "$build/mkfreq" ]]; then
  build=$(cd "$build" && pwd)
elif [[ -x "$top/$build/mkfreq" ]]; then
  build="$top/$build"
else
  echo "bench: no mkfreq binary in '$build'; build it first (make bench)" >&2
  exit 2
fi
for tool in python3 tmux uniq cat cc nproc valgrind; do
  command -v "$tool" >/dev/null || { echo "bench: '$tool' is missing" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mkfreq-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The launcher is linked statically where the C library allows it, to keep its own
# resident memory, the floor under every peak-memory figure, as small as possible.
cc -O2 -static -o "$scratch/launch" "$top/bench/launch.c" 2>/dev/null \
  || cc -O2 -o "$scratch/launch" "$top/bench/launch.c"
cc -O2 -o "$scratch/io_floor" "$top/bench/io_floor.c"
# The same floor linked statically where the C library allows it (else shared again).
cc -O2 -static -o "$scratch/static_floor" "$top/bench/io_floor.c" 2>/dev/null \
  || cc -O2 -o "$scratch/static_floor" "$top/bench/io_floor.c"
cc -O2 -o "$scratch/plain_job" "$top/bench/plain_job.c"
# The minimal job is linked statically, as mkfreq is, where the C library allows it.
cc -O2 -static -o "$scratch/minimal_job" "$top/bench/minimal_job.c" 2>/dev/null \
  || cc -O2 -o "$scratch/minimal_job" "$top/bench/minimal_job.c"

python3 "$top/bench/bench.py" --mkfreq "$build/mkfreq" --launch "$scratch/launch" \
  --io-floor "$scratch/io_floor" --static-floor "$scratch/static_floor" \
  --plain-job "$scratch/plain_job" --minimal-job "$scratch/minimal_job" \
  --scratch "$scratch" ${BENCH_REPEATS:+--repeats "$BENCH_REPEATS"} \
  ${BENCH_TERMINAL_RUNS:+--terminal-runs "$BENCH_TERMINAL_RUNS"}
