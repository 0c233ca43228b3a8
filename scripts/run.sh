#!/usr/bin/env bash
# Builds the console and runs it. Arguments go to the console as they are. With none, a
# simulated daemon is started on 127.0.0.1:50051 (unless something listens there already)
# and the console opens on it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh run
# The console and the simulated daemon alone: the tests and the benchmark need packages
# that only the test command installs (it switches them on again in this folder).
scripts/build.sh build -DBUILD_TESTING=OFF -DCLI_BENCHMARK=OFF

if (($# > 0)); then
  exec build/cmd/cli/receiver-cli "$@"
fi

address=127.0.0.1:50051
if ! (exec 3<>/dev/tcp/127.0.0.1/50051) 2>/dev/null; then
  build/sim/receiver-sim --listen="$address" >build/receiver-sim.log 2>&1 &
  sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
fi
build/cmd/cli/receiver-cli -addr "$address"
