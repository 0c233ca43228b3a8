#!/usr/bin/env bash
# The checks too long for the test command, and what they print; exits non-zero if any
# fails:
#   - the link's liveness figures (internal/link/liveness.h): first the tables that
#     liveness-table computes from them, then the figures measured with the program's real
#     timings, each beside what was computed for it: outages and a vanished host across an
#     emulated wire, as shipped and where the system will not cap the gap between
#     retransmissions (Linux before 6.15), two to four minutes a case, all cases side by
#     side, each in a private network namespace of its own; one line per case;
#   - then, once those are over, that the shipped files rebuild bit for bit under
#     another path, umask, locale and time zone (scripts/package.sh --check-reproducible,
#     about nine minutes on two cores).
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test package || exit 1
scripts/build.sh build -DBUILD_TESTING=ON || exit 1
check=build/e2e/liveness_netns_check
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

build/internal/link/liveness-table
echo
echo "Measured with the real timings, 50 ms round trip:"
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

scripts/package.sh --check-reproducible || failed=1
exit "$failed"
