#!/usr/bin/env bash
# Configures one build folder with Ninja when it is not configured yet, or configures it
# again when it was configured with other options, so that an option given now (say the
# benchmarks of ./check after the plain release build of ./convert) is never dropped.
# Options given once stay in the folder's cache until they are given another value.
# usage: scripts/configure.sh FOLDER [cmake options...]
set -euo pipefail
dir=$1; shift
stamp="$dir/.configure-options"
options=$(printf '%s\n' "$@")
if [ ! -f "$dir/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$options" ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  printf '%s' "$options" >"$stamp"
fi
