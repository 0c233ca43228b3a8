#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one: fuzz/run.sh [SECONDS_EACH]
# (default 10, a smoke run). New inputs go to build-fuzz/corpus, never to the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
scripts/build.sh build-fuzz -DCLI_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  echo "== ${name}_fuzz for ${seconds}s"
  log=build-fuzz/$name.log
  # Inputs past 64 KiB reach the line limit of the readers of lines.
  max_len=4096
  [[ $name == line_reader || $name == config_load ]] && max_len=70000
  if ! build-fuzz/fuzz/"${name}_fuzz" -max_total_time="$seconds" -max_len="$max_len" \
    -print_final_stats=1 \
    -artifact_prefix=build-fuzz/"$name"- "$work" "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "${name}_fuzz found a failure; the input is in build-fuzz/$name-*" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log"
done
