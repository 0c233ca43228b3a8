#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one, as many at a time as there are
# cores: fuzz/run.sh [SECONDS_EACH] (default 10, a smoke run). New inputs go to
# build-fuzz/corpus, never to the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
scripts/build.sh build-fuzz -DCLI_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

# Runs the target whose seeds are in $1 and prints its figures in one piece, or the end of
# its log if it found a failure.
run_target() {
  local seeds=$1 name work log max_len report
  name=$(basename "$seeds")
  work=build-fuzz/corpus/$name
  log=build-fuzz/$name.log
  mkdir -p "$work"
  # Inputs past 64 KiB reach the line limit of the readers of lines.
  max_len=4096
  [[ $name == line_reader || $name == config_load ]] && max_len=70000
  if ! build-fuzz/fuzz/"${name}_fuzz" -max_total_time="$seconds" -max_len="$max_len" \
    -print_final_stats=1 \
    -artifact_prefix=build-fuzz/"$name"- "$work" "$seeds" >"$log" 2>&1; then
    printf '%s\n' "$(tail -n 40 "$log")" \
      "${name}_fuzz found a failure; the input is in build-fuzz/$name-*" >&2
    return 1
  fi
  report=$(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log")
  printf '== %s for %ss\n%s\n' "${name}_fuzz" "$seconds" "$report"
}
export -f run_target
export seconds

printf '%s\n' fuzz/corpus/*/ | xargs -P "$(nproc)" -I '{}' bash -c 'run_target "$1"' _ '{}'
