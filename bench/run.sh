#!/usr/bin/env bash
# Builds what the benchmark needs and prints its table: bench/run.sh [--quick]
# Inside a private network namespace when one can be made, so that discovery is measured
# with a real broadcast; everything else talks to 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test
scripts/build.sh build -DCLI_BENCHMARK=ON
if unshare --net -- true 2>/dev/null; then
  exec scripts/in-private-netns.sh build/bench/bench "$@"
fi
exec build/bench/bench "$@"
