#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each fuzz target and a
# smoke run of the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc)

# Runs the suite of one build folder, keeping ctest's report in DIR/ctest.log.
run_suite() {
  (cd "$1" && ctest --output-on-failure -j "$jobs") | tee "$1/ctest.log"
}

echo "== tests" >&2
scripts/build.sh build
run_suite build

echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer" >&2
scripts/build.sh build-asan -DCLI_SANITIZE=ON
run_suite build-asan

echo "== fuzz targets, briefly" >&2
fuzz/run.sh 5

echo "== benchmark, smoke run (its figures mean nothing here)" >&2
bench/run.sh --quick

# Both suites together, in one closing line.
cat build/ctest.log build-asan/ctest.log | awk '
  /tests passed, [0-9]+ tests failed out of/ { failed += $(NF - 5); total += $NF }
  /\(Skipped\)$/ { skipped++ }
  END { print "tests: " total - failed - skipped " passed, " failed + 0 " failed, " skipped + 0 " skipped" }'
