#!/usr/bin/env bash
# A default brain_split run against the bundled daemon beside the floor under
# it (bench_polling_floor: the same runner, tests and process starts with a
# single 50 ms poll, see polling_floor.cpp). Rounds are interleaved, one run
# of each per round, so a noisy stretch of the machine hits both alike; each
# wall time is taken from outside the process. Prints both sets of sorted
# wall times with their medians, and judges brain_split against the target:
# median <= 80 ms and no run above 100 ms.
# Environment:
#   BENCH_FLOOR_RUNS  runs of each (default 40)
#   BENCH_BUILD_DIR   an already configured build tree (default: build/, configured
#                     with the default preset if needed); only the targets measured
#                     here are built
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${BENCH_FLOOR_RUNS:-40}
build=${BENCH_BUILD_DIR:-$root/build}

unset TESTRUN_THREADS TESTRUN_NOCAPTURE TESTRUN_SHUFFLE TESTRUN_SHUFFLE_SEED TESTRUN_MIN_STACK \
  TESTRUN_TIME_UNIT TESTRUN_TIME_INTEGRATION TESTRUN_TIME_DOCTEST TESTRUN_UNSTABLE VANT_FAULT

cd "$root"
[[ -n ${BENCH_BUILD_DIR:-} || -f $build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --build "$build" --target brain_split vant taskkill bench_polling_floor >/dev/null
bin=$build/bin

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# measure <label> <program>: one run, output thrown away; its wall time in
# ms goes to $scratch/<label>. A failing run stops the script.
measure() {
  local label=$1 program=$2 start end status=0
  start=$(date +%s%N)
  "$program" >/dev/null 2>"$scratch/$label.err" || status=$?
  end=$(date +%s%N)
  if ((status != 0)); then
    echo "error: $label exited with status $status:" >&2
    tail -n 20 "$scratch/$label.err" >&2
    exit 1
  fi
  awk -v ns=$((end - start)) 'BEGIN { printf "%.1f\n", ns / 1e6 }' >>"$scratch/$label"
}

summary() {
  sort -g "$scratch/$1" | awk -v label="$2" '
    { v[NR] = $1 }
    END {
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      above = 0
      for (i = 1; i <= NR; i++) if (v[i] > 100) above++
      printf "%-24s median %6.1f ms  min %6.1f  max %6.1f  above 100 ms: %d of %d\n", label, median, v[1], v[NR], above, NR
      line = "  sorted:"
      for (i = 1; i <= NR; i++) {
        if (length(line) > 100) { print line; line = "         " }
        line = line " " v[i]
      }
      print line
    }'
}

echo "brain_split vs its polling floor: $runs runs each, interleaved, wall ms"
echo "machine: $(nproc) hardware threads, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 0; round < runs; round++)); do
  measure floor "$bin/bench_polling_floor"
  measure brain_split "$bin/brain_split"
done
summary floor "polling floor"
summary brain_split "brain_split"
sort -g "$scratch/brain_split" | awk '
  { v[NR] = $1 }
  END {
    median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    ok = median <= 80 && v[NR] <= 100
    printf "target (median <= 80 ms, no run above 100 ms): %s\n", ok ? "ok" : "OVER"
  }'
