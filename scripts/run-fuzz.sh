#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for SECONDS each, JOBS at a time, and prints one line per
# target: executions, corpus size, result. Inputs that crash a target are kept under
# build/fuzz/findings/TARGET/; the corpus grows in build/fuzz/corpus/TARGET/ from run to run.
#
#   scripts/run-fuzz.sh [SECONDS [JOBS]]      (defaults: 30 s, all targets at once)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build/fuzz
targets=()
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build (make fuzz builds them)" >&2; exit 2; }
jobs=${2:-${#targets[@]}}
logs="$build/logs"
mkdir -p "$logs"

run_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  # Exit 0: nothing found in the time; anything else: a finding (its input is in findings/).
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$build/fuzz/seeds/$t" \
      >"$logs/$t.log" 2>&1; then
    echo ok >"$logs/$t.result"
  else
    echo FINDING >"$logs/$t.result"
  fi
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-10s %12s %8s  %s\n' target executions corpus result
for t in "${targets[@]}"; do
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  result=$(cat "$logs/$t.result")
  printf '%-10s %12s %8s  %s\n' "$t" "${execs:-?}" "$corpus" "$result"
  if [ "$result" != ok ]; then
    failed=1
    grep -m1 -E 'ERROR: |runtime error|deadly signal' "$logs/$t.log" | sed 's/^/    /' || true
    ls "$build/findings/$t" | sed 's/^/    input: /'
  fi
done
exit $failed
