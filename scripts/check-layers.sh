#!/usr/bin/env bash
# Holds the layers to their order. Each folder may include only its own layer and the layers
# below it:
#
#   src/main.cpp           everything
#   src/tool/              tool, services
#   src/shell/             services, platform
#   src/console/           console, services, platform
#   src/services/          services, platform
#   src/platform/          platform
#
# and only src/platform/ includes a system header of the POSIX layer, and the tool names no type
# of the platform (none reaches it through a service's header). Then each layer is linked
# once as a shared library with every symbol resolved (--no-undefined) against only the layers
# below it, so a call that runs upwards fails even without an include.
#
# usage: scripts/check-layers.sh [--includes-only]
set -euo pipefail
cd "$(dirname "$0")/.."

allowed_for() {
  case "$1" in
    src/main.cpp) echo "tool console services platform" ;;
    src/tool/*) echo "tool services" ;;
    src/shell/*) echo "services platform" ;;
    src/console/*) echo "console services platform" ;;
    src/services/*) echo "services platform" ;;
    src/platform/*) echo "platform" ;;
  esac
}

layer_of_include() {  # tool/x.h -> tool
  echo "${1%%/*}"
}

# The system headers that only the Linux layer may include.
posix_headers='^(unistd|fcntl|poll|signal|termios|dirent|pty|pwd|grp|spawn|sys/[a-z_]+|linux/[a-z_]+)\.h$'

failures=0
while IFS= read -r file; do
  allowed=$(allowed_for "$file")
  while IFS= read -r include; do
    layer=$(layer_of_include "$include")
    if [[ " $allowed " != *" $layer "* ]]; then
      echo "$file: includes \"$include\", above its layer (${allowed// /, } only)" >&2
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  if [[ $file != src/platform/* ]]; then
    while IFS= read -r header; do
      if [[ $header =~ $posix_headers ]]; then
        echo "$file: includes <$header>, which only src/platform/ may" >&2
        failures=$((failures + 1))
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
  fi
done < <(find src -name '*.cpp' -o -name '*.h' | sort)

# The tool works in the services' terms alone: a platform type that reaches it through a
# service's header is an include of the platform in all but name.
while IFS= read -r line; do
  echo "$line: the tool names a platform type" >&2
  failures=$((failures + 1))
done < <(grep -n 'platform::' src/tool/*.cpp src/tool/*.h || true)

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures finding(s) against the layers" >&2
  exit 1
fi
echo "check-layers: every include keeps to its layer"

[ "${1:-}" = --includes-only ] && exit 0

build=build-layers
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DMKFREQ_TESTS=OFF -DMKFREQ_LAYER_CHECK=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target layer_check >/dev/null
echo "check-layers: every layer links against the layers below it alone"
