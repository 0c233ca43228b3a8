#!/usr/bin/env bash
# Builds everything, a compiler's warning failing the build, and runs every test: the plain
# build, the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer, a short
# run of each fuzz target and a smoke run of the benchmark (in the plain build's folder,
# whose setting of warnings it keeps). Every stage runs even when an earlier one failed;
# the output ends with each stage's result and time, then one line that counts the tests,
# and the exit status is non-zero if anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test || exit 1 # nothing else can run without the packages
jobs=$(nproc)
stages=()
failed_stages=0
uncounted=0    # failures that no ctest report counts: builds, fuzz targets, the benchmark
in_report=0    # set by a suite whose failing tests its ctest report counts

# Runs one stage, `stage NAME COMMAND...`, and notes its result and time.
stage() {
  local name=$1 started=$SECONDS result=ok
  shift
  echo "== $name" >&2
  in_report=0
  if ! "$@"; then
    result=FAILED
    ((failed_stages += 1))
    ((in_report)) || ((uncounted += 1))
  fi
  stages+=("$(printf '  %-46s %-6s %4d s' "$name" "$result" $((SECONDS - started)))")
}

# Builds DIR with the given CMake options and runs its suite, keeping ctest's report in
# DIR/ctest.log.
suite() {
  local dir=$1
  shift
  rm -f "$dir/ctest.log"
  scripts/build.sh "$dir" "$@" || return 1
  # The tests mostly wait, on timers and on their peers: twice as many as there are cores
  # leave the cores partly idle still.
  (cd "$dir" && ctest --output-on-failure -j $((2 * jobs))) | tee "$dir/ctest.log" && return 0
  grep -q "tests failed out of" "$dir/ctest.log" && in_report=1
  return 1
}

# A compiler's warning fails the build.
stage "tests" suite build -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
stage "tests with AddressSanitizer and UBSan" suite build-asan -DBUILD_TESTING=ON -DCLI_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
stage "fuzz targets, briefly" fuzz/run.sh 5
stage "benchmark, smoke run (figures mean nothing)" bench/run.sh --quick

echo "== summary"
printf '%s\n' "${stages[@]}"
# Both suites in one closing line; a failure outside them counts as one failed test more,
# so that the line never says all is well when the command fails.
cat build/ctest.log build-asan/ctest.log 2>/dev/null | awk -v uncounted="$uncounted" '
  /tests passed, [0-9]+ tests failed out of/ { failed += $(NF - 5); total += $NF }
  /\(Skipped\)$/ { skipped++ }
  END {
    print "tests: " total - failed - skipped " passed, " failed + uncounted " failed, " \
      skipped + 0 " skipped"
  }'
((failed_stages == 0))
