#!/usr/bin/env bash
# Configures one build folder with Ninja when it is not configured yet.
# usage: scripts/configure.sh FOLDER [cmake options...]
set -euo pipefail
dir=$1; shift
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
