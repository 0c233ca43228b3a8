#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc)

echo "== tests" >&2
scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")

echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer" >&2
scripts/build.sh build-asan -DCLI_SANITIZE=ON
(cd build-asan && ctest --output-on-failure -j "$jobs")

echo "== fuzz targets, briefly" >&2
fuzz/run.sh 5

echo "== benchmark, smoke run (its figures mean nothing here)" >&2
bench/run.sh --quick
