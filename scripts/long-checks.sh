#!/usr/bin/env bash
# Checks the link's liveness figures (internal/link/liveness.h) with the program's real
# timings: outages and a vanished host across an emulated wire, two to four minutes a case,
# all cases side by side, each in a private network namespace of its own. Prints one line
# per case with what it measured, and exits non-zero if any figure does not hold.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh || exit 1
scripts/build.sh build -DBUILD_TESTING=ON || exit 1
check=build/e2e/liveness_netns_check
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

mapfile -t cases < <("$check" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^ / { print suite $1 }')
pids=()
for name in "${cases[@]}"; do
  scripts/in-private-netns.sh "$check" --gtest_filter="$name" >"$logs/$name" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!cases[@]}"; do
  name=${cases[$i]}
  wait "${pids[$i]}"
  status=$?
  if ((status == 0)); then
    grep -v -e '^\[' -e '^Running main' -e '^Note: ' -e '^$' "$logs/$name"
  elif ((status == 77)) || grep -q '\[  SKIPPED \]' "$logs/$name"; then
    echo "$name: skipped (no private network namespace here)"
  else
    echo "$name: FAILED"
    tail -n 30 "$logs/$name"
    failed=1
  fi
done
exit "$failed"
