#!/usr/bin/env bash
# Configures and builds into a folder: scripts/build.sh DIR [CMAKE_OPTION...]
# Progress goes to DIR/build.log; it is shown only if the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$1
shift
mkdir -p "$dir"
if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$(nproc)"; } >"$dir/build.log" 2>&1; then
  tail -n 60 "$dir/build.log" >&2
  echo "Build failed; the whole log is in $dir/build.log" >&2
  exit 1
fi
