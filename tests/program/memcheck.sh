#!/usr/bin/env bash
# A whole run of 32,766 records of 30 items under valgrind's memcheck: no error, no leak.
set -euo pipefail
binary=$1
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir/sorted.txt" <<'PY'
import random, sys
rng = random.Random(32766)
records = sorted(tuple(rng.randrange(10) if i < 3 else rng.randrange(2) for i in range(30))
                 for _ in range(32766))
with open(sys.argv[1], "w", newline="") as out:
    out.write("".join(" ".join(map(str, r)) + "\r\n" for r in records))
PY
cd "$dir"
printf '30\r\r\r' > keys
valgrind --quiet --leak-check=full --errors-for-leak-kinds=all --error-exitcode=9 \
  "$binary" < keys > transcript.txt
test "$(head -c 1 patterns.txt)" = " "
test ! -e tempxx.001
echo "memcheck: no errors, no leaks; $(head -n 1 patterns.txt | tr -d '\r') runs"
